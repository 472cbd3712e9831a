// The voltage and time settings both cards know, read and refused in the same words.
#pragma once

#include "common/ConfigProblem.h"

#include <optional>
#include <string>
#include <string_view>

namespace zentavo {

// What a card could really show: a voltage beyond this is a typing mistake.
constexpr double maxSettingVolts = 100.0;
// "-100 to 100 V", for messages.
std::string SettingVoltsRange();
// A voltage setting: a finite number within maxSettingVolts of 0. Empty with problem set
// ("'5V' is not a voltage", "'230' is outside -100 to 100 V") otherwise.
std::optional<double> SettingVolts(std::string_view word, ConfigProblem& problem);

// A time setting in whole microseconds, 0 to maxSettingMicroseconds (a second).
constexpr unsigned maxSettingMicroseconds = 1'000'000;
ConfigProblem ApplyMicroseconds(std::string_view key, std::string_view value, unsigned& target);

} // namespace zentavo
