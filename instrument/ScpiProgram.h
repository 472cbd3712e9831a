// A SCPI program message taken apart: its units, each a header and its parameters.
#pragma once

#include "instrument/ScpiError.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class ParameterKind {
    // 2.5, -1E-3, 5 V: the number, and its unit suffix in upper case if one follows.
    Decimal,
    // #HFF, #B1010, #Q17.
    NonDecimal,
    // DIFF, MAXimum: a word.
    Character,
    // "text" or 'text'.
    String,
    // (@1,3:5): single channels and ranges, as written (a range may run downwards).
    ChannelList,
    // #15hello, #0...: arbitrary block data.
    Block,
};

struct ScpiParameter {
    ParameterKind kind = ParameterKind::Decimal;
    // As written.
    std::string text;
    // Decimal and NonDecimal; a non-decimal number too large for 64 bits is infinity.
    double number = 0;
    std::string suffix;
    // ChannelList: first and last channel of each entry, equal for a single channel.
    std::vector<std::pair<std::int64_t, std::int64_t>> channelRanges;
};

struct ProgramUnit {
    // "*IDN" for a common command; otherwise the header's nodes as written, "MEAS", "VOLT".
    std::vector<std::string> nodes;
    bool common = false;
    // A header starting with ':' starts again at the root of the command tree.
    bool rooted = false;
    bool query = false;
    std::vector<ScpiParameter> parameters;
};

// The units of a program message at each ';' that is not inside a string or a block.
std::vector<std::string_view> SplitProgramMessage(std::string_view message);

// One unit, or why it can't be read (error.code not 0). An empty unit is an empty header.
struct ParsedUnit {
    ProgramUnit unit;
    ScpiError error;
};
ParsedUnit ParseProgramUnit(std::string_view text);

// The first byte that may not appear in a program message (printable ASCII and tab only), or
// npos.
std::size_t FindInvalidByte(std::string_view message);
