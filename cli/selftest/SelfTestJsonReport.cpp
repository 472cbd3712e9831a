// The JSON's parts: the heading opens the object and its "lines" array, each line is one
// element, the end closes both; a reading that is no number is null.
#include "cli/selftest/SelfTestJsonReport.h"

#include "cli/JsonText.h"
#include "cli/SignalName.h"
#include "cli/selftest/LikelyCauseText.h"
#include "common/ShortestFloatNumber.h"
#include "common/ShortestNumber.h"

#include <cmath>
#include <utility>

using zentavo::ShortestNumber;

namespace {

// Builds the self-test's JSON as strings, which the base class writes out one by one. The pieces
// form valid JSON only in the order heading, lines, end, and a stopped test needs its end too.
// Commas and the final verdict rest on the base class's counts of written and failed lines.
void AppendJsonValues(std::string& json, const std::vector<double>& values) {
    json += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        json += i > 0 ? "," : "";
        // JSON has no NaN or infinity. The null keeps the value's place, so later values keep
        // their index.
        json += std::isfinite(values[i]) ? ShortestNumber(values[i]) : "null";
    }
    json += ']';
}

} // namespace

// The options are held by reference and must outlive the report.
SelfTestJsonReport::SelfTestJsonReport(const SelfTestOptions& options, Write write)
    : SelfTestReport(std::move(write)), m_options(options) {}

std::string SelfTestJsonReport::HeadingText(const std::vector<OutputStep>& steps) const {
    std::string text = "{\"card\":" + std::to_string(m_options.card) + ",\"wiring\":" +
                       (m_options.wiringPath.empty() ? "null" : JsonString(m_options.wiringPath)) +
                       ",\"tolerance\":" + ShortestNumber(m_options.toleranceVolts) +
                       ",\"steps\":[";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The same number form as in StepText, so a step's volts read alike in both.
        text += (i > 0 ? ",{\"output\":" : "{\"output\":") +
                std::to_string(OutputNumber(steps[i].output)) +
                ",\"volts\":" + zentavo::ShortestFloatNumber(steps[i].volts) + "}";
    }
    text += "],\"patterns\":[";
    const auto patterns = SelfTestPatterns();
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        // to_string takes the byte as an int, so 254 comes out as digits, not as a character.
        text += (i > 0 ? "," : "") + std::to_string(patterns[i]);
    }
    text += "],\"lines\":[";
    return text;
}

std::string SelfTestJsonReport::LineText(const CheckedLine& line) const {
    const bool hasCause = line.cause.kind != LikelyCause::Kind::None;
    // The base class counts a line after writing it: the count is 0 for the first line, which gets
    // no comma, and no comma trails the last.
    std::string text = WrittenLines() > 0 ? ",\n" : "\n";
    text += "{\"line\":" + JsonString(line.name) + ",\"expected\":" + JsonString(line.expected) +
            ",\"verdict\":" + (line.passed ? "\"PASS\"" : "\"FAIL\"") +
            ",\"text\":" + JsonString(line.text) + ",\"cause\":" +
            (hasCause ? JsonString(LikelyCauseText(line.cause)) : std::string("null")) +
            ",\"measured\":";
    AppendJsonValues(text, line.measured);
    text += ",\"expected_values\":";
    AppendJsonValues(text, line.expectedValues);
    text += '}';
    return text;
}

// Passed needs a full run: a stop after three good lines still gives false. The restored values
// are fixed text, not read back, and must match what RestoreOutputs sets.
std::string SelfTestJsonReport::EndText(int stopSignal) const {
    return std::string("],\n\"passed\":") +
           (FailedLines() == 0 && stopSignal == 0 ? "true" : "false") +
           ",\"stopped\":" + (stopSignal == 0 ? "null" : JsonString(SignalName(stopSignal))) +
           ",\"restored\":{\"aout1\":0,\"aout2\":0,\"p0\":255}}\n";
}
