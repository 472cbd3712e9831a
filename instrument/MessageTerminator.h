// A transport's message without its terminator, so every transport hands the session the same
// program message for the same bytes.
#pragma once

#include <string_view>

// The message with one terminator at its end removed: "\n" or "\r\n". The transport says where
// a message ends (the raw socket at each '\n', VXI-11 at its END flag, which may or may not
// follow a "\n" or "\r\n"); this removes what is left of the terminator. Anything else stays,
// a lone '\r' too, and is refused by the session as an invalid character.
std::string_view WithoutTerminator(std::string_view message);
