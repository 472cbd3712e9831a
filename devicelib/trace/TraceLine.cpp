// Formats and parses the lines of the device call trace.
#include "devicelib/trace/TraceLine.h"

#include "common/HexByte.h"
#include "common/ShortestNumber.h"

#include <algorithm>
#include <charconv>

namespace zentavo {

namespace {

// Keeps empty words: "5  f" gives "5", "" and "f", and an empty text gives one empty word.
// ParseTraceLine relies on this to refuse doubled or outer spaces. The words are views into the
// caller's text.
std::vector<std::string_view> SplitAtSpaces(std::string_view text) {
    std::vector<std::string_view> words;
    while (true) {
        const auto space = text.find(' ');
        words.push_back(text.substr(0, space));
        if (space == std::string_view::npos) {
            return words;
        }
        text.remove_prefix(space + 1);
    }
}

} // namespace

std::string TraceNumber(double value) {
    return ShortestNumber(value);
}
std::string TraceNumber(float value) {
    return ShortestNumber(value);
}
std::string TraceNumber(int value) {
    return std::to_string(value);
}
// to_string takes the byte as a number, so 65 is written "65", not "A".
std::string TraceNumber(unsigned char value) {
    return std::to_string(value);
}

std::string TraceChannelCode(std::uint8_t code) {
    return "0x" + HexByte(code);
}

// Joins the texts unescaped, so ParseTraceLine gives the same call back only if each text is
// non-empty, holds no space or control byte, and is not "=".
std::string TraceCall::Text() const {
    std::string text = name;
    for (const auto& argument : arguments) {
        text += ' ';
        text += argument;
    }
    if (result) {
        text += " = ";
        text += *result;
    }
    return text;
}

std::string FormatTraceLine(const TraceLine& line) {
    return std::to_string(line.milliseconds) + ' ' + line.call.Text();
}

TraceLine DroppedLinesNote(std::int64_t milliseconds, std::int64_t count) {
    return {milliseconds, {"#", {std::to_string(count), count == 1 ? "line" : "lines", "dropped"}}};
}

// Accepts only the wording DroppedLinesNote writes: "1 line" and "17 lines" pass, "1 lines" and "0
// lines" don't.
std::optional<std::int64_t> DroppedLinesCount(const TraceCall& call) {
    if (call.name != "#" || call.arguments.size() != 3 || call.result ||
        call.arguments[2] != "dropped") {
        return std::nullopt;
    }
    const std::string& text = call.arguments[0];
    std::int64_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // from_chars stops at the first character that is no digit, so the check of end refuses "17x";
    // a count too large for 64 bits sets error.
    if (error != std::errc{} || end != text.data() + text.size() || count < 1 ||
        call.arguments[1] != (count == 1 ? "line" : "lines")) {
        return std::nullopt;
    }
    return count;
}

std::optional<TraceLine> ParseTraceLine(std::string_view text) {
    const auto words = SplitAtSpaces(text);
    if (words.size() < 2) {
        return std::nullopt;
    }
    // Two spaces in a row, a space at either end, or a control byte (a second line, a tab).
    for (const auto word : words) {
        const bool hasControl = std::any_of(word.begin(), word.end(), [](char c) {
            // Where char is signed, a UTF-8 byte from 0x80 up would be negative and pass for a
            // control byte without this cast.
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7F;
        });
        if (word.empty() || hasControl) {
            return std::nullopt;
        }
    }

    TraceLine line;
    // Not empty, as the loop above made sure, so front() below has a character to read.
    const auto time = words[0];
    const auto [end, error] =
        std::from_chars(time.data(), time.data() + time.size(), line.milliseconds);
    // from_chars would also take a leading minus.
    if (time.front() == '-' || error != std::errc{} || end != time.data() + time.size() ||
        words[1] == "=") {
        return std::nullopt;
    }
    line.call.name = words[1];
    for (std::size_t i = 2; i < words.size(); ++i) {
        if (words[i] == "=") {
            // "=" must be the last word but one. In "5 f = 2" it is word 2 of 4, and 2 + 2
            // matches; in "5 f =" the sum is 4 against 3 words, which returns before words[i + 1]
            // is read past the end.
            if (i + 2 != words.size() || words[i + 1] == "=") {
                return std::nullopt;
            }
            line.call.result = std::string(words[i + 1]);
            break;
        }
        line.call.arguments.emplace_back(words[i]);
    }
    return line;
}

} // namespace zentavo
