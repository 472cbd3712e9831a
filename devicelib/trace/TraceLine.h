// One line of the device call trace, "MILLISECONDS NAME ARGS... [= RESULT]": written and read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentavo {

// A call's argument or result as the trace writes it: a number in its shortest form
// (ShortestNumber: "2.5", "0.1", "nan", "-inf"; putDAVolt's 0.1f as "0.1"), a whole number as is.
std::string TraceNumber(double value);
std::string TraceNumber(float value);
std::string TraceNumber(int value);
std::string TraceNumber(unsigned char value);

// Two upper-case hex digits, so the two pin nibbles can be read off: "0xF0".
std::string TraceChannelCode(std::uint8_t code);

// One call of a device function, as its texts.
struct TraceCall {
    std::string name;
    std::vector<std::string> arguments = {};
    // Only on the calls whose result the program uses.
    std::optional<std::string> result = std::nullopt;

    // "NAME ARGS... [= RESULT]", the line without its time.
    std::string Text() const;
    bool operator==(const TraceCall&) const = default;
};

struct TraceLine {
    // Whole milliseconds since the device library was loaded.
    std::int64_t milliseconds = 0;
    TraceCall call;

    bool operator==(const TraceLine&) const = default;
};

// "MILLISECONDS NAME ARGS... [= RESULT]", without a newline.
std::string FormatTraceLine(const TraceLine& line);

// The line the trace file puts in for lines it dropped because its reader did not keep up,
// "MILLISECONDS # 17 lines dropped": a line whose name is "#", so every reader of trace lines
// reads it, and a reader of calls sees a name no call has.
TraceLine DroppedLinesNote(std::int64_t milliseconds, std::int64_t count);
// How many lines such a note says were dropped; empty for any other line.
std::optional<std::int64_t> DroppedLinesCount(const TraceCall& call);

// Empty unless the text is one whole line of that form: words separated by single spaces,
// a time of digits, a name, and after "=" exactly one result.
std::optional<TraceLine> ParseTraceLine(std::string_view text);

} // namespace zentavo
