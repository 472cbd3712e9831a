// The self-test's steps and patterns, and the name a step has in the report.
#include "cli/selftest/SelfTestSteps.h"

#include "contract/CardFacts.h"
#include "common/ShortestFloatNumber.h"

// Lists what the self-test drives, in the order the measuring follows and the JSON heading shows.
std::string StepText(const OutputStep& step) {
    return OutputName(step.output) + " = " + zentavo::ShortestFloatNumber(step.volts) + " V";
}

std::vector<OutputStep> SelfTestSteps(const std::vector<double>& stepVolts) {
    std::vector<OutputStep> steps;
    // All of one output's steps come together, so MeasureAnalog sets the other output to 0 V once
    // per group.
    for (const AnalogOutput output : {AnalogOutput::One, AnalogOutput::Two}) {
        for (const double volts : stepVolts) {
            steps.push_back({output, volts});
        }
    }
    return steps;
}

std::vector<std::uint8_t> SelfTestPatterns() {
    std::vector<std::uint8_t> patterns;
    for (int bit = 0; bit < zentavo::portLineCount; ++bit) {
        patterns.push_back(static_cast<std::uint8_t>(1u << bit));
    }
    for (int bit = 0; bit < zentavo::portLineCount; ++bit) {
        // The cast keeps the low byte of the inverted value: bit 0 gives 254, one line low among
        // high ones.
        patterns.push_back(static_cast<std::uint8_t>(~(1u << bit)));
    }
    return patterns;
}
