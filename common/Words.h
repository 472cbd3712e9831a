// Words of a setting: a text trimmed of its blanks, and split at them.
#pragma once

#include <string_view>
#include <vector>

namespace zentavo {

// The blanks that separate words and surround keys and values.
constexpr std::string_view configBlanks = " \t\r\f\v";

std::string_view TrimBlanks(std::string_view text);
std::vector<std::string_view> SplitWords(std::string_view text);

} // namespace zentavo
