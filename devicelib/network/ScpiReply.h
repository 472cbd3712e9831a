// Reads what a server answers, strictly: anything that is not exactly what was asked for is no
// answer, so a hostile or confused server can at worst give wrong readings.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentavo::network {

// A reply line is bounded: the longest we ask for (a cycle of readings) is a few KiB, and a
// server that sends more is not one we understand.
constexpr std::size_t maxReplyBytes = 64 * 1024;

// The replies of one line's queries, split at ';'; nothing unless there are exactly `expected`.
std::optional<std::vector<std::string_view>> SplitReplies(std::string_view line,
                                                          std::size_t expected);

// One reading as the server writes it: a finite number, or SCPI's 9.91E+37 (NaN), 9.9E+37 and
// -9.9E+37 (infinities) written exactly so.
std::optional<double> ReplyReading(std::string_view text);

// `expected` readings, comma-separated.
std::optional<std::vector<double>> ReplyReadings(std::string_view text, std::size_t expected);

// A whole number from low to high, decimal, a '-' allowed before it.
std::optional<int> ReplyWholeNumber(std::string_view text, int low, int high);

// What SYSTem:ERRor:CODE:ALL? says after a write: true only for "0", no error at all.
bool ReplySaysNoError(std::string_view text);

// *IDN?'s four fields.
struct ServerIdentity {
    std::string maker;
    std::string model;
    std::string serial;
    std::string version;
};

// Exactly four comma-separated fields, each of printable ASCII.
std::optional<ServerIdentity> ReplyIdentity(std::string_view text);

} // namespace zentavo::network
