// The loopback self-test of a card and its box: what it measures and how it judges each line.
#pragma once

#include "cli/AnalogOutput.h"
#include "cli/BoxPin.h"
#include "cli/CliOptions.h"
#include "cli/LikelyCause.h"
#include "cli/Wiring.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One output held at a voltage while the other is at 0 V.
struct OutputStep {
    AnalogOutput output = AnalogOutput::One;
    double volts = 0;
};

struct StepReadings {
    // Each pin single-ended, and the twelve differential channels A(n-1) - B(n-1).
    std::array<double, zentavo::pinsPerBank> pinA{};
    std::array<double, zentavo::pinsPerBank> pinB{};
    std::array<double, zentavo::pinsPerBank> differential{};
};

struct PortReading {
    std::uint8_t written = 0;
    std::uint8_t read = 0;
};

struct SelfTestMeasurements {
    std::vector<OutputStep> steps;
    // One per step.
    std::vector<StepReadings> readings;
    // Settings the card refused (putDAVolt returned 0).
    std::vector<OutputStep> refusedSteps;
    std::vector<PortReading> ports;
};

// One line of the report.
struct CheckedLine {
    // "A0", "B3", "A0-B0", "P1 D3", "output 1".
    std::string name;
    // What the wiring says the line does: "output 1", "no output", "P0 D3".
    std::string expected;
    bool passed = false;
    // The finding in words, with the measured values that show it.
    std::string text;
    // For a failure, the likely cause; Kind::None otherwise.
    LikelyCause cause;
    std::vector<double> measured;
    std::vector<double> expectedValues;
    // The pin of a single-pin line, by which the pairs and the causes find it.
    std::optional<BoxPin> pin;
    // A pin on no output that follows one: that output; a pin that does not follow its output
    // at all: true. Together they tell a wire on the wrong pin from a short.
    std::optional<AnalogOutput> followsOutput;
    bool ignoresOutput = false;
    // The output a pin is wired to; none for any other line.
    std::optional<AnalogOutput> wiredToOutput;
};

// "output 1 = -9 V": how the report names a step.
std::string StepText(const OutputStep& step);

// Output 1 over the step voltages, then output 2; walking one, then walking zero over P0.
std::vector<OutputStep> SelfTestSteps(const std::vector<double>& stepVolts);
std::vector<std::uint8_t> SelfTestPatterns();

// Judges the measurements against the wiring; no device calls. The analog lines (refused
// settings, pins, pairs) need every step; the P1 lines the walk over P0.
std::vector<CheckedLine>
JudgeAnalogLines(const Wiring& wiring, const SelfTestMeasurements& measured, double toleranceVolts);
std::vector<CheckedLine> JudgePortLines(const Wiring& wiring, const SelfTestMeasurements& measured);
// Both, in the report's order.
std::vector<CheckedLine> JudgeSelfTest(const Wiring& wiring, const SelfTestMeasurements& measured,
                                       double toleranceVolts);

// Runs the self-test on the opened card; the exit status.
int RunSelfTest(const SelfTestOptions& options);

// The self-test for a program that keeps the card open (serve): measures, sets both outputs
// back to 0 V and P0 to 255, judges. The table report and how many lines failed; nothing when
// an ending signal cut it short.
struct OpenCardSelfTest {
    std::string report;
    int failedLines = 0;
};
std::optional<OpenCardSelfTest> RunSelfTestOnOpenCard(const Wiring& wiring,
                                                      const SelfTestOptions& options);
