// Reads the cards' voltage and time settings, and says why one is refused.
#include "devicelib/config/VoltsAndMicroseconds.h"

#include "common/EscapedText.h"
#include "common/ShortestNumber.h"
#include "common/WholeNumber.h"

#include <cmath>

namespace zentavo {

std::string SettingVoltsRange() {
    return ShortestNumber(-maxSettingVolts) + " to " + ShortestNumber(maxSettingVolts) + " V";
}

// problem is written only on refusal; on success it keeps what the caller had in it.
std::optional<double> SettingVolts(std::string_view word, ConfigProblem& problem) {
    const auto volts = FiniteNumber(word);
    if (!volts) {
        problem = Quoted(word) + " is not a voltage";
        return std::nullopt;
    }
    // NaN would pass this comparison, so FiniteNumber has to refuse it first. The limits
    // themselves are accepted: -100 passes, 100.5 doesn't.
    if (std::abs(*volts) > maxSettingVolts) {
        problem = Quoted(word) + " is outside " + SettingVoltsRange();
        return std::nullopt;
    }
    return volts;
}

// target changes only when the value is accepted, so a refused line leaves the earlier setting in
// place. "-1" and "1.5" already fail in WholeNumber.
ConfigProblem ApplyMicroseconds(std::string_view key, std::string_view value, unsigned& target) {
    const auto number = WholeNumber<unsigned>(value);
    if (!number || *number > maxSettingMicroseconds) {
        return std::string(key) + " must be a whole number of microseconds from 0 to " +
               std::to_string(maxSettingMicroseconds) + ", not " + Quoted(value);
    }
    target = *number;
    return std::nullopt;
}

} // namespace zentavo
