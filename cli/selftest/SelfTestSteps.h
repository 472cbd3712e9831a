// What the self-test drives: the analog outputs' steps and the patterns walked over P0.
#pragma once

#include "cli/selftest/AnalogOutput.h"

#include <cstdint>
#include <string>
#include <vector>

// One output held at a voltage while the other is at 0 V.
struct OutputStep {
    AnalogOutput output = AnalogOutput::One;
    double volts = 0;
};

// "output 1 = -9 V": how the report names a step.
std::string StepText(const OutputStep& step);

// Output 1 over the step voltages, then output 2.
std::vector<OutputStep> SelfTestSteps(const std::vector<double>& stepVolts);

// Walking one, then walking zero over P0.
std::vector<std::uint8_t> SelfTestPatterns();
