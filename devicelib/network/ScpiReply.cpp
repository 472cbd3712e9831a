// Takes replies apart without trusting them: every field is checked whole before it is used.
#include "devicelib/network/ScpiReply.h"

#include "common/WholeNumber.h"

#include <algorithm>
#include <limits>

namespace zentavo::network {

namespace {

// Turns a server's reply text into typed values, or into nothing. A line is cut at ';' into one
// field per query, and each field can then go to the reader for its kind. Separators are counted
// before a text is split, and one bad reading voids its whole list. The fields are views into the
// caller's text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        // For the last field `end` is npos, and substr cuts the oversized count to what is left.
        // Empty fields are kept: "a,,b" gives three and an empty text gives one, in step with
        // separators plus one.
        fields.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return fields;
        }
        start = end + 1;
    }
}

bool IsPrintable(char c) {
    return c >= 0x20 && c < 0x7F;
}

} // namespace

std::optional<std::vector<std::string_view>> SplitReplies(std::string_view line,
                                                          std::size_t expected) {
    // ServerLink::ReadLine tests its buffer before adding a block, so a line somewhat over the
    // limit can still arrive here.
    if (line.size() > maxReplyBytes) {
        return std::nullopt;
    }
    // Counted before splitting: a line of 60000 ';' must not make 60000 fields.
    if (static_cast<std::size_t>(std::count(line.begin(), line.end(), ';')) + 1 != expected) {
        return std::nullopt;
    }
    return Split(line, ';');
}

std::optional<double> ReplyReading(std::string_view text) {
    // Matched as text before any parsing, because 9.91E+37 is itself a finite double.
    if (text == "9.91E+37") {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (text == "9.9E+37") {
        return std::numeric_limits<double>::infinity();
    }
    if (text == "-9.9E+37") {
        return -std::numeric_limits<double>::infinity();
    }
    return FiniteNumber(text);
}

std::optional<std::vector<double>> ReplyReadings(std::string_view text, std::size_t expected) {
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1 != expected) {
        return std::nullopt;
    }
    std::vector<double> readings;
    readings.reserve(expected);
    for (const auto field : Split(text, ',')) {
        const auto reading = ReplyReading(field);
        if (!reading) {
            return std::nullopt;
        }
        readings.push_back(*reading);
    }
    return readings;
}

std::optional<int> ReplyWholeNumber(std::string_view text, int low, int high) {
    const auto number = WholeNumber<int>(text);
    if (!number || *number < low || *number > high) {
        return std::nullopt;
    }
    return number;
}

bool ReplySaysNoError(std::string_view text) {
    // Compared as text, so "00" or "+0" does not count as success.
    return text == "0";
}

std::optional<ServerIdentity> ReplyIdentity(std::string_view text) {
    if (!std::all_of(text.begin(), text.end(), IsPrintable) ||
        std::count(text.begin(), text.end(), ',') != 3) {
        return std::nullopt;
    }
    const auto fields = Split(text, ',');
    // Three commas were counted, so fields 0 to 3 exist. The strings are copies and may outlive
    // the reply.
    return ServerIdentity{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                          std::string(fields[3])};
}

} // namespace zentavo::network
