// Finding the characters of a UTF-8 text: the one check of what is well-formed UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

namespace zentavo {

// The length of the well-formed UTF-8 sequence that starts text: 1 for an ASCII byte, 2 to 4
// for a character beyond it, 0 when none starts there (an empty text, a continuation byte, a
// cut sequence, an overlong form such as C0 AF for '/', a surrogate, a code point past
// U+10FFFF). Control characters are well-formed too: what to do with them is the caller's.
std::size_t Utf8SequenceLength(std::string_view text);

// The code point of a sequence that Utf8SequenceLength measured as well-formed.
char32_t Utf8CodePoint(std::string_view sequence);

} // namespace zentavo
