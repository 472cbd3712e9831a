// Splits, converts and quotes the values of key = value settings.
#include "devicelib/config/ConfigValue.h"

#include <algorithm>
#include <cmath>

namespace zentavo {

// The result is a view into text, not a copy, so it is valid only as long as the caller's
// characters are. Empty or all-blank text gives an empty view.
std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(configBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(configBlanks);
    return text.substr(first, last - first + 1);
}

std::vector<std::string_view> SplitWords(std::string_view text) {
    std::vector<std::string_view> words;
    while (true) {
        const auto first = text.find_first_not_of(configBlanks);
        if (first == std::string_view::npos) {
            return words;
        }
        text.remove_prefix(first);
        // The last word has no blank after it: find_first_of then gives npos, and min turns that
        // into the end of the text, so remove_prefix stays within the view.
        const auto end = std::min(text.find_first_of(configBlanks), text.size());
        words.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
}

namespace {

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence that starts text, 0 if there is none. ASCII
// and C1 control characters count as none: they go to the terminal escaped.
std::size_t PrintableSequence(std::string_view text) {
    // Reading the lead byte needs a non-empty text; Quoted calls this only while bytes are left.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return lead >= 0x20 && lead != 0x7F ? 1 : 0;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        // U+0080 to U+009F are the C1 controls.
        if (lead == 0xC2) {
            low = 0xA0;
        }
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0, a second byte below A0 would be an overlong form; after ED, one above 9F would
        // be a surrogate, U+D800 to U+DFFF.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0, a second byte below 90 is overlong; after F4, one above 8F lies beyond
        // U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    // The size is compared before byte(1) is read, so a sequence cut off by the end of the text is
    // refused without reading past it.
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

} // namespace

std::string Quoted(std::string_view text) {
    constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string shown = "'";
    std::size_t taken = 0;
    // The limit counts bytes of text, not of the result, and a sequence is never split: a
    // four-byte one starting at byte 59 is still taken whole, 63 bytes in all.
    while (taken < text.size() && taken < maxQuotedBytes) {
        const std::string_view rest = text.substr(taken);
        const std::size_t length = PrintableSequence(rest);
        if (length == 0) {
            const auto byte = static_cast<unsigned char>(rest.front());
            // One byte is escaped and the scan resumes at the next: 0x1B gives the digits 1 and B,
            // so \x1B.
            shown += {'\\', 'x', hexDigits[byte >> 4], hexDigits[byte & 0x0F]};
            ++taken;
        } else {
            shown += rest.substr(0, length);
            taken += length;
        }
    }
    if (taken < text.size()) {
        shown += "…";
    }
    return shown + '\'';
}

std::optional<double> FiniteNumber(std::string_view word) {
    const auto value = WholeNumber<double>(word);
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace zentavo
