// The shortest text that reads back to the same number, with one spelling of NaN.
#include "common/ShortestNumber.h"

#include <charconv>
#include <cmath>

namespace zentavo {

namespace {

template <typename Number> std::string ShortestText(Number value) {
    // to_chars writes a NaN with its sign bit set as "-nan"; a reader needs only one spelling.
    if (std::isnan(value)) {
        return "nan";
    }
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc{} ? std::string(buffer, end) : std::string("?");
}

} // namespace

std::string ShortestNumber(double value) {
    return ShortestText(value);
}

std::string ShortestNumber(float value) {
    return ShortestText(value);
}

} // namespace zentavo
