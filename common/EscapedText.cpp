// Escapes texts for messages: what a terminal would act on or hide is written out.
#include "common/EscapedText.h"

#include "common/HexByte.h"
#include "common/Utf8Sequence.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace zentavo {

namespace {

// The characters a terminal acts on instead of showing: C0 controls, DEL and the C1 controls.
bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Unicode's format characters (general category Cf) and the line and paragraph separators: each
// is invisible, reorders the text around it, or breaks the line a message is meant to be.
bool IsFormatControl(char32_t c) {
    struct Range {
        char32_t first;
        char32_t last;
    };
    static constexpr Range ranges[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
        {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
        {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
        {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
        {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [c](const Range& range) { return c >= range.first && c <= range.last; });
}

std::string CodePointEscape(char32_t c) {
    std::string escape = c > 0xFFFF ? "\\U" : "\\u";
    for (int shift = c > 0xFFFF ? 24 : 8; shift >= 0; shift -= 8) {
        escape += HexByte(static_cast<std::uint8_t>(c >> shift));
    }
    return escape;
}

} // namespace

std::string EscapedText(std::string_view text, std::size_t maxBytes) {
    std::string shown;
    std::size_t taken = 0;
    while (taken < text.size() && taken < maxBytes) {
        const std::string_view rest = text.substr(taken);
        const std::size_t length = Utf8SequenceLength(rest);
        const std::string_view sequence = rest.substr(0, length);
        const char32_t c = length > 0 ? Utf8CodePoint(sequence) : 0;
        // Byte by byte, as bytes that are not UTF-8: a C1 control's two bytes are two escapes,
        // and the cut after maxBytes may fall between them.
        if (length == 0 || IsControl(c)) {
            const auto byte = static_cast<unsigned char>(rest.front());
            shown += "\\x" + HexByte(byte);
            ++taken;
            continue;
        }
        if (IsFormatControl(c)) {
            shown += CodePointEscape(c);
        } else {
            shown += sequence;
        }
        taken += length;
    }
    if (taken < text.size()) {
        shown += "…";
    }
    return shown;
}

std::string Quoted(std::string_view text) {
    return '\'' + EscapedText(text, maxQuotedBytes) + '\'';
}

} // namespace zentavo
