// Writes reply numbers with the one shortest-number writer, so a log, a trace and a reply agree.
#include "instrument/ScpiNumber.h"

#include "common/ShortestNumber.h"

#include <cmath>

std::string ScpiNumber(double value) {
    if (std::isnan(value)) {
        return "9.91E+37";
    }
    if (std::isinf(value)) {
        return value > 0 ? "9.9E+37" : "-9.9E+37";
    }
    return zentavo::ShortestNumber(value);
}

std::string ScpiNumbers(const std::vector<double>& values) {
    std::string numbers;
    for (const double value : values) {
        numbers += numbers.empty() ? "" : ",";
        numbers += ScpiNumber(value);
    }
    return numbers;
}
