// Writes JSON strings that strict parsers accept, for every JSON the command-line program writes.
#include "cli/JsonText.h"

#include "common/Utf8Sequence.h"

#include <cstdio>

// Walks the text once from left to right; each branch moves the index past what it consumed, so
// every input byte is copied, escaped or replaced, and the loop ends.
void AppendJsonString(std::string& json, std::string_view text) {
    json += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            json += '\\';
            json += static_cast<char>(byte);
            ++i;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
            ++i;
        } else if (byte < 0x80) {
            json += static_cast<char>(byte);
            ++i;
        } else if (const std::size_t length = zentavo::Utf8SequenceLength(text.substr(i))) {
            json.append(text.substr(i, length));
            i += length;
        } else {
            // One byte is skipped, so a valid sequence right after a stray byte is still read: FF
            // 41 becomes U+FFFD and then A.
            json += "\xEF\xBF\xBD";
            ++i;
        }
    }
    json += '"';
}

std::string JsonString(std::string_view text) {
    std::string json;
    AppendJsonString(json, text);
    return json;
}
