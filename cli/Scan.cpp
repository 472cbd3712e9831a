// Reads one scan through the device library and writes it as a table, CSV or JSON.
#include "cli/Scan.h"

#include "cli/JsonText.h"
#include "common/ShortestNumber.h"
#include "contract/ChannelPins.h"
#include "contract/ZentavoLibrary.h"
#include "support/EndingSignals.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <locale.h>

using zentavo::DecodeChannelCode;
using zentavo::IsCardPin;

// Reads the card's analog inputs and digital port into a Scan and turns it into text. ReadScan is
// where the card is read; the formatters work from the values it returns, with the voltage of a
// channel at index channel minus one. ScanTable, ScanCsv and ScanJson return one scan as a
// complete text. CsvHeader and the two row functions serve a running log and append to the
// caller's string, which the caller clears between rows.
Scan ReadScan(InputMode mode, ScanStop stop) {
    Scan scan;
    for (int channel = 1; channel <= inputChannels; ++channel) {
        scan.volts[static_cast<std::size_t>(channel - 1)] =
            getADV(1, InputChannelCode(static_cast<std::uint8_t>(channel), mode));
        // With AfterReading an ending signal is noticed after each channel, and the remaining
        // channels and the port are not read. AfterScan, which the log uses, finishes the scan so
        // that its row is whole.
        if (stop == ScanStop::AfterReading && EndingSignal() != 0) {
            return scan;
        }
    }
    scan.portP1 = GetDigitalPortP1();
    return scan;
}

// Decodes the same channel code that ReadScan passes to getADV, so the pins shown are those that
// were measured. A pin that is not on the card is left out, and the dash appears only between two
// pins.
std::string ChannelPinsText(int channel, InputMode mode) {
    const auto pins = DecodeChannelCode(InputChannelCode(static_cast<std::uint8_t>(channel), mode));
    const bool hasA = IsCardPin(pins.pinA);
    const bool hasB = IsCardPin(pins.pinB);
    std::string text;
    if (hasA) {
        text = "A" + std::to_string(pins.pinA);
    }
    if (hasA && hasB) {
        text += '-';
    }
    if (hasB) {
        text += "B" + std::to_string(pins.pinB);
    }
    return text.empty() ? "none" : text;
}

// These names go into the JSON output and the log's header line, so changing one changes what
// programs read there.
const char* InputModeName(InputMode mode) {
    switch (mode) {
    case InputMode::Differential:
        return "differential";
    case InputMode::SingleEndedSequential:
        return "single-ended bnc";
    case InputMode::SingleEndedInterleaved:
        return "single-ended other";
    }
    return "";
}

void AppendNumber(std::string& text, double value) {
    text += zentavo::ShortestNumber(value);
}

// JSON has no form for NaN or infinity, so such a reading becomes null and the line still parses.
void AppendJsonNumber(std::string& text, double value) {
    if (std::isfinite(value)) {
        AppendNumber(text, value);
    } else {
        text += "null";
    }
}

std::string IsoTimeUtc(std::int64_t unixMilliseconds) {
    // Division rounds toward zero, so a time before 1970 is lowered by 999 first to round down:
    // -1500 gives -2499 / 1000 = -2 seconds and leaves 500 milliseconds. Plain division would
    // leave -500, which the digits below cannot show.
    const std::time_t seconds = static_cast<std::time_t>(
        unixMilliseconds >= 0 ? unixMilliseconds / 1000 : (unixMilliseconds - 999) / 1000);
    const int milliseconds = static_cast<int>(unixMilliseconds - std::int64_t{seconds} * 1000);
    // A log writes many rows a second: the date and time of day are made once per second.
    thread_local std::time_t cachedSecond = -1;
    thread_local std::string cachedText;
    if (seconds != cachedSecond) {
        std::tm parts{};
        ::gmtime_r(&seconds, &parts);
        char text[96];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.", parts.tm_year + 1900,
                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
        cachedSecond = seconds;
        cachedText = text;
    }
    std::string text = cachedText;
    // The remainder is 0 to 999 and takes three digits with leading zeros: 45 gives 0, 4 and 5.
    text += static_cast<char>('0' + milliseconds / 100);
    text += static_cast<char>('0' + milliseconds / 10 % 10);
    text += static_cast<char>('0' + milliseconds % 10);
    text += 'Z';
    return text;
}

namespace {

// The decimal separator of the user's locale (LC_ALL, LC_NUMERIC, LANG), as the panel follows
// it; asked without setlocale, so that machine output keeps its '.' whatever the locale says.
std::string LocaleDecimalPoint() {
    const locale_t locale = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) {
        return ".";
    }
    const char* point = ::nl_langinfo_l(RADIXCHAR, locale);
    // Copied before the locale is freed, since the pointer may lead into the locale's own data.
    std::string text = point != nullptr && *point != '\0' ? point : ".";
    ::freelocale(locale);
    return text;
}

// "1.500" with the locale's separator instead of '.'.
std::string WithDecimalPoint(const char* text, const std::string& point) {
    std::string result = text;
    if (const auto dot = result.find('.'); dot != std::string::npos && point != ".") {
        result.replace(dot, 1, point);
    }
    return result;
}

} // namespace

std::string ScanTable(const Scan& scan, InputMode mode) {
    const std::string point = LocaleDecimalPoint();
    std::string table;
    char line[400];
    for (int channel = 1; channel <= inputChannels; ++channel) {
        const double volts = scan.volts[static_cast<std::size_t>(channel - 1)];
        const std::string pins = ChannelPinsText(channel, mode);
        // Three decimals as the panel shows them, with the locale's separator.
        if (std::isnan(volts)) {
            std::snprintf(line, sizeof line, "ANIN%-2d  %-7s  %9s V\n", channel, pins.c_str(),
                          "nan");
        } else {
            char number[64];
            std::snprintf(number, sizeof number, "%.3f", volts);
            // Padded by characters, not bytes: a separator may take more than one byte.
            const std::string text = WithDecimalPoint(number, point);
            // Measured before the separator is replaced, while it is one byte: "1.500" is 5 wide
            // and gets 4 spaces, whatever the separator. A number of 9 or more characters gets
            // none, as the subtraction would wrap.
            const std::size_t width = std::strlen(number);
            std::snprintf(line, sizeof line, "ANIN%-2d  %-7s  %*s%s V\n", channel, pins.c_str(),
                          width < 9 ? static_cast<int>(9 - width) : 0, "", text.c_str());
        }
        table += line;
    }
    char bits[9] = {};
    for (int bit = 7; bit >= 0; --bit) {
        // Bit 7 goes to index 0, so D7 is read first: 5 shows as 00000101. The ninth element stays
        // zero and ends the string.
        bits[7 - bit] = (scan.portP1 >> bit) & 1 ? '1' : '0';
    }
    std::snprintf(line, sizeof line, "P1      D7..D0  %s  (%d)\n", bits, scan.portP1);
    table += line;
    return table;
}

// The columns must keep the order in which AppendCsvRow writes its values.
std::string CsvHeader() {
    std::string header = "time,seconds";
    for (int channel = 1; channel <= inputChannels; ++channel) {
        header += ",ANIN" + std::to_string(channel);
    }
    return header + ",P1\n";
}

namespace {

// Shared by the single scan and the log row, so it adds neither a time nor a line end.
void AppendCsvValues(std::string& row, const Scan& scan) {
    for (const double volts : scan.volts) {
        AppendNumber(row, volts);
        row += ',';
    }
    row += std::to_string(scan.portP1);
}

// Here a channel is known only by its place in the array, so a NaN must still take its place, as
// null.
void AppendJsonInputs(std::string& row, const Scan& scan) {
    row += '[';
    for (std::size_t i = 0; i < scan.volts.size(); ++i) {
        if (i > 0) {
            row += ',';
        }
        AppendJsonNumber(row, scan.volts[i]);
    }
    row += ']';
}

} // namespace

std::string ScanCsv(const Scan& scan) {
    std::string csv;
    for (int channel = 1; channel <= inputChannels; ++channel) {
        csv += "ANIN" + std::to_string(channel) + ',';
    }
    csv += "P1\n";
    AppendCsvValues(csv, scan);
    return csv + '\n';
}

std::string ScanJson(const Scan& scan, InputMode mode) {
    std::string json = "{\"mode\":";
    AppendJsonString(json, InputModeName(mode));
    json += ",\"inputs\":[";
    for (int channel = 1; channel <= inputChannels; ++channel) {
        if (channel > 1) {
            json += ',';
        }
        json += "{\"channel\":" + std::to_string(channel) + ",\"pins\":";
        AppendJsonString(json, ChannelPinsText(channel, mode));
        json += ",\"volts\":";
        AppendJsonNumber(json, scan.volts[static_cast<std::size_t>(channel - 1)]);
        json += '}';
    }
    json += "],\"p1\":" + std::to_string(scan.portP1) + "}\n";
    return json;
}

// Appends one line with its end, ready to be handed to a single write.
void AppendCsvRow(std::string& row, const std::string& time, double seconds, const Scan& scan) {
    row += time;
    row += ',';
    AppendNumber(row, seconds);
    row += ',';
    AppendCsvValues(row, scan);
    row += '\n';
}

void AppendJsonlRow(std::string& row, const std::string& time, double seconds, const Scan& scan) {
    row += "{\"time\":";
    AppendJsonString(row, time);
    row += ",\"seconds\":";
    // The seconds come from a whole count of microseconds and are finite, so they need no null
    // case, unlike the voltages.
    AppendNumber(row, seconds);
    row += ",\"inputs\":";
    AppendJsonInputs(row, scan);
    row += ",\"p1\":" + std::to_string(scan.portP1) + "}\n";
}
