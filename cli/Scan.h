// One scan of the card: the twelve inputs in an input mode and port P1, and how it is written.
#pragma once

#include "contract/CardFacts.h"
#include "device/InputChannelCode.h"

#include <array>
#include <cstdint>
#include <string>

constexpr int inputChannels = zentavo::analogInputCount;

struct Scan {
    std::array<double, inputChannels> volts{};
    std::uint8_t portP1 = 0;
};

enum class ScanStop {
    // An ending signal ends the scan after the reading under way; the scan is then incomplete.
    AfterReading,
    // The scan is completed first, so that its row is whole.
    AfterScan,
};

// The thirteen calls of a scan, in the panel's order: channels 1 to 12, then P1.
Scan ReadScan(InputMode mode, ScanStop stop);

// "A0-B0", "A3", "B11": the pins a channel reads in the mode.
std::string ChannelPinsText(int channel, InputMode mode);
// "differential", "single-ended bnc", "single-ended other".
const char* InputModeName(InputMode mode);

// The shortest text that reads back to the same value, with '.' whatever the locale; JSON
// has no NaN or infinity, so those are null there.
void AppendNumber(std::string& text, double value);
void AppendJsonNumber(std::string& text, double value);

// Wall-clock time as ISO 8601 in UTC with milliseconds: "2026-12-16T13:45:01.123Z".
std::string IsoTimeUtc(std::int64_t unixMilliseconds);

// read --format table|csv|json.
std::string ScanTable(const Scan& scan, InputMode mode);
std::string ScanCsv(const Scan& scan);
std::string ScanJson(const Scan& scan, InputMode mode);

// log: the header line and one row per scan, csv or jsonl.
std::string CsvHeader();
void AppendCsvRow(std::string& row, const std::string& time, double seconds, const Scan& scan);
void AppendJsonlRow(std::string& row, const std::string& time, double seconds, const Scan& scan);
