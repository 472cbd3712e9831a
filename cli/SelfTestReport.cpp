// Writes each part of the self-test's report with its own write, as soon as it is known.
#include "cli/SelfTestReport.h"

#include "cli/JsonText.h"
#include "cli/LikelyCauseText.h"
#include "cli/SignalName.h"
#include "devicelib/config/ShortestNumber.h"

#include <cmath>
#include <utility>

using zentavo::ShortestNumber;

namespace {

// Formats the self-test's report as text or as one JSON object and hands it piece by piece to the
// write function. In JSON the heading opens the object and its "lines" array, each judged line
// adds an element and the end closes both, so the calls must come in the order Heading, Lines as
// often as needed, End. The counts of written and failed lines run across all calls and supply the
// separators and the final verdict. Values that are not finite become null, as JSON has no way to
// write them.
void AppendJsonValues(std::string& json, const std::vector<double>& values) {
    json += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        json += i > 0 ? "," : "";
        json += std::isfinite(values[i]) ? ShortestNumber(values[i]) : "null";
    }
    json += ']';
}

} // namespace

// Keeps a reference to the options, not a copy, so they must outlive the report. The write
// function is moved in and owned.
StreamedReport::StreamedReport(const SelfTestOptions& options, Write write)
    : m_options(options), m_write(std::move(write)), m_json(options.format == OutputFormat::Json) {}

bool StreamedReport::Heading(const std::vector<OutputStep>& steps) {
    std::string text;
    if (m_json) {
        text = "{\"card\":" + std::to_string(m_options.card) + ",\"wiring\":" +
               (m_options.wiringPath.empty() ? "null" : JsonString(m_options.wiringPath)) +
               ",\"tolerance\":" + ShortestNumber(m_options.toleranceVolts) + ",\"steps\":[";
        // Steps go out in the order they are measured, so the n-th entry here belongs to the n-th
        // value of each analog line's "measured" list. The patterns below match the port lines in
        // the same way.
        for (std::size_t i = 0; i < steps.size(); ++i) {
            text += (i > 0 ? ",{\"output\":" : "{\"output\":") +
                    std::to_string(OutputNumber(steps[i].output)) +
                    ",\"volts\":" + ShortestNumber(steps[i].volts) + "}";
        }
        text += "],\"patterns\":[";
        const auto patterns = SelfTestPatterns();
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            text += (i > 0 ? "," : "") + std::to_string(patterns[i]);
        }
        text += "],\"lines\":[";
    } else {
        std::string volts;
        // Takes the voltages from the options and not from the steps, which repeat them for each
        // output.
        for (const double step : m_options.stepVolts) {
            volts += (volts.empty() ? "" : ", ") + ShortestNumber(step);
        }
        text = "Self-test of card " + std::to_string(m_options.card) + ", wiring: " +
               (m_options.wiringPath.empty() ? "the loopback box (A0 on output 1, A1 on "
                                               "output 2, P1 reading P0)"
                                             : m_options.wiringPath) +
               "\nEach output stepped over " + volts + " V, the other at 0 V; tolerance " +
               ShortestNumber(m_options.toleranceVolts) + " V.\n";
    }
    return m_write(text);
}

bool StreamedReport::Lines(const std::vector<CheckedLine>& lines) {
    for (const auto& line : lines) {
        const bool hasCause = line.cause.kind != LikelyCause::Kind::None;
        std::string text;
        if (m_json) {
            // The separator goes before an element, since it is not known whether another will
            // follow. It depends on the running count and not on the position in this list, so the
            // port lines join on correctly after the analog ones.
            text = m_lines > 0 ? ",\n" : "\n";
            text += "{\"line\":" + JsonString(line.name) +
                    ",\"expected\":" + JsonString(line.expected) +
                    ",\"verdict\":" + (line.passed ? "\"PASS\"" : "\"FAIL\"") +
                    ",\"text\":" + JsonString(line.text) + ",\"cause\":" +
                    (hasCause ? JsonString(LikelyCauseText(line.cause)) : std::string("null")) +
                    ",\"measured\":";
            AppendJsonValues(text, line.measured);
            text += ",\"expected_values\":";
            AppendJsonValues(text, line.expectedValues);
            text += '}';
        } else {
            text = line.passed ? "PASS  " : "FAIL  ";
            text += line.text;
            if (hasCause) {
                text += ": " + LikelyCauseText(line.cause);
            }
            text += '\n';
        }
        // A line counts only once it has been written, so the totals match what the reader has
        // seen. The first failed write ends the report, and the remaining lines are dropped.
        if (!m_write(text)) {
            return false;
        }
        ++m_lines;
        m_failed += line.passed ? 0 : 1;
    }
    return true;
}

// stopSignal: the signal that stopped the test before every line was judged, or 0.
bool StreamedReport::End(int stopSignal) {
    std::string text;
    if (m_json) {
        // A stopped test is never "passed", even with no failed line, because some lines were not
        // judged. The restored values are fixed text and not read back, so the caller has to put
        // the outputs back before calling End.
        text = std::string("],\n\"passed\":") +
               (m_failed == 0 && stopSignal == 0 ? "true" : "false") +
               ",\"stopped\":" + (stopSignal == 0 ? "null" : JsonString(SignalName(stopSignal))) +
               ",\"restored\":{\"aout1\":0,\"aout2\":0,\"p0\":255}}\n";
    } else {
        if (stopSignal != 0) {
            text = std::string("Stopped by ") + SignalName(stopSignal) +
                   " before every line was checked.\n";
        }
        text += restoredText;
        text += '\n';
        // After a stop the total covers only the lines judged so far, hence the different wording:
        // "2 of the 7 lines checked failed."
        if (stopSignal != 0) {
            text += std::to_string(m_failed) + " of the " + std::to_string(m_lines) +
                    " lines checked failed.\n";
        } else if (m_failed == 0) {
            text += "All " + std::to_string(m_lines) + " lines passed.\n";
        } else {
            text +=
                std::to_string(m_failed) + " of " + std::to_string(m_lines) + " lines failed.\n";
        }
    }
    return m_write(text);
}
