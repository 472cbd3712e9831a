// The table's words: the heading names the card, the wiring and the steps; the end sums up.
#include "cli/selftest/SelfTestTableReport.h"

#include "cli/SignalName.h"
#include "cli/selftest/LikelyCauseText.h"
#include "cli/selftest/MeasureCard.h"
#include "common/ShortestFloatNumber.h"
#include "common/ShortestNumber.h"

#include <utility>

using zentavo::ShortestNumber;

// Keeps a reference to the options, not a copy, so the caller's object must outlive this report.
SelfTestTableReport::SelfTestTableReport(const SelfTestOptions& options, Write write)
    : SelfTestReport(std::move(write)), m_options(options) {}

// Leaves its steps argument unused and reads the voltages from the options, because the steps go
// through the same voltages once per output and the heading should name each setting once.
std::string SelfTestTableReport::HeadingText(const std::vector<OutputStep>&) const {
    std::string volts;
    for (const double step : m_options.stepVolts) {
        // The comma goes in front of each value but the first, so -9, 0 and 9 become "-9, 0, 9"
        // with nothing to trim.
        volts += (volts.empty() ? "" : ", ") + zentavo::ShortestFloatNumber(step);
    }
    return "Self-test of card " + std::to_string(m_options.card) + ", wiring: " +
           (m_options.wiringPath.empty() ? "the loopback box (A0 on output 1, A1 on "
                                           "output 2, P1 reading P0)"
                                         : m_options.wiringPath) +
           "\nEach output stepped over " + volts + " V, the other at 0 V; tolerance " +
           ShortestNumber(m_options.toleranceVolts) + " V.\n";
}

std::string TableLineWords(const CheckedLine& line) {
    if (line.cause.kind == LikelyCause::Kind::None) {
        return line.text;
    }
    return line.text + ": " + LikelyCauseText(line.cause);
}

std::string SelfTestTableReport::LineText(const CheckedLine& line) const {
    // PASS and FAIL are equally long and carry the same two spaces, so the findings line up in one
    // column.
    return (line.passed ? "PASS  " : "FAIL  ") + TableLineWords(line) + '\n';
}

std::string SelfTestTableReport::EndText(int stopSignal) const {
    std::string text;
    if (stopSignal != 0) {
        text = std::string("Stopped by ") + SignalName(stopSignal) +
               " before every line was checked.\n";
    }
    text += restoredText;
    text += '\n';
    const int failed = FailedLines();
    const int lines = WrittenLines();
    // Asked before the failure count, so that a run cut short without failures says "0 of the 5
    // lines checked failed" and can't claim that all lines passed.
    if (stopSignal != 0) {
        text += std::to_string(failed) + " of the " + std::to_string(lines) +
                " lines checked failed.\n";
    } else if (failed == 0) {
        text += "All " + std::to_string(lines) + " lines passed.\n";
    } else {
        text += std::to_string(failed) + " of " + std::to_string(lines) + " lines failed.\n";
    }
    return text;
}
