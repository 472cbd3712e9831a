// Why a setting was not applied: the reason a key = value reader reports with the line.
#pragma once

#include <optional>
#include <string>

namespace zentavo {

// Empty when the setting was applied.
using ConfigProblem = std::optional<std::string>;

} // namespace zentavo
