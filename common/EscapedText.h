// Showing a text in a message: escaped so a terminal shows it as it is, and quoted as a value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zentavo {

// Longer texts are cut in messages: a whole line of a binary file helps nobody.
constexpr std::size_t maxQuotedBytes = 60;

// The text as every message of every program shows it on a terminal: control bytes, bytes that
// are not UTF-8 and C1 controls written as \xNN, and Unicode's invisible format and
// bidirectional controls (U+202E turns the rest of a line around, U+FEFF shows nothing) as \uXXXX
// or \UXXXXXXXX; the rest as it is. What it writes is printable, so escaping twice changes
// nothing. Cut with "…" once maxBytes of the text are shown.
std::string EscapedText(std::string_view text, std::size_t maxBytes = std::string_view::npos);

// A value in a message: 'text', escaped as above and cut after maxQuotedBytes.
std::string Quoted(std::string_view text);

} // namespace zentavo
