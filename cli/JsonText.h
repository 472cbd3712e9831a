// Text as a JSON string: escaped, and always valid UTF-8 whatever bytes it is given.
#pragma once

#include <string>
#include <string_view>

// Appends the text as a quoted JSON string. '"', '\' and control bytes are escaped; a byte
// that does not belong to a valid UTF-8 sequence (a file name in Latin-1, a cut sequence) is
// written as U+FFFD, the replacement character, so that every strict parser takes the result.
void AppendJsonString(std::string& json, std::string_view text);

// The same, as a new string.
std::string JsonString(std::string_view text);
