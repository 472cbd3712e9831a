// A setpoint's float in its shortest decimal form, as text and as the number that text reads as.
#include "common/ShortestFloatNumber.h"

#include "common/ShortestNumber.h"

#include <charconv>
#include <cmath>

namespace zentavo {

std::string ShortestFloatNumber(double value) {
    const auto kept = static_cast<float>(value);
    return ShortestNumber(kept == 0 ? 0.0F : kept);
}

double ShortestFloatValue(double value) {
    const auto kept = static_cast<float>(value);
    if (kept == 0 || !std::isfinite(kept)) {
        return kept == 0 ? 0.0 : kept;
    }
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, kept);
    double decimal = kept;
    std::from_chars(text, written.ptr, decimal);
    return decimal;
}

} // namespace zentavo
