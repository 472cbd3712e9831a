// Escapes texts for messages: what a terminal would act on or hide is written out.
#include "common/EscapedText.h"

#include "common/HexByte.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace zentavo {

namespace {

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence that starts text, 0 if there is none. ASCII
// and C1 control characters count as none: they go to the terminal escaped.
std::size_t Utf8Sequence(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return lead >= 0x20 && lead != 0x7F ? 1 : 0;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        // U+0080 to U+009F are the C1 controls.
        if (lead == 0xC2) {
            low = 0xA0;
        }
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 0 || text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!IsContinuation(byte(i))) {
            return 0;
        }
    }
    return length;
}

char32_t CodePoint(std::string_view sequence) {
    const auto lead = static_cast<unsigned char>(sequence.front());
    if (sequence.size() == 1) {
        return lead;
    }
    char32_t value = lead & (0x7F >> sequence.size());
    for (std::size_t i = 1; i < sequence.size(); ++i) {
        value = (value << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
    }
    return value;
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
        const std::size_t length = Utf8Sequence(rest);
        if (length == 0) {
            const auto byte = static_cast<unsigned char>(rest.front());
            shown += "\\x" + HexByte(byte);
            ++taken;
            continue;
        }
        const std::string_view sequence = rest.substr(0, length);
        const char32_t c = CodePoint(sequence);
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
