// Reads finite numbers that make up the whole word.
#include "common/WholeNumber.h"

#include <cmath>

namespace zentavo {

std::optional<double> FiniteNumber(std::string_view word) {
    const auto value = WholeNumber<double>(word);
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace zentavo
