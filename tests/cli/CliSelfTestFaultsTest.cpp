// zentavo-cli selftest against each fault the simulated card's configuration can put into the box.
#include "CliProcess.h"
#include "NamedRow.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct FaultCase {
    std::string name;
    // The simulated card's configuration that makes the fault.
    std::string simConfig;
    // Each FAIL line the report must hold, whole; every other line must PASS.
    std::vector<std::string> failures;
};

// The loopback box has 24 pins, two differential pairs in use and eight P1 lines.
constexpr std::size_t loopbackBoxLines = 34;

std::vector<std::string> LinesWith(const std::string& output, const std::string& verdict) {
    std::vector<std::string> lines;
    for (const auto& line : Lines(output)) {
        if (line.starts_with(verdict + "  ")) {
            lines.push_back(line.substr(verdict.size() + 2));
        }
    }
    return lines;
}

class SelfTestFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(SelfTestFaults, FailTheRightLineWithTheRightCause) {
    const auto& fault = GetParam();
    CliProcess cli(fault.simConfig);
    cli.run({"selftest"});

    EXPECT_EQ(cli.exitStatus(), 1) << cli.errors();
    auto failed = LinesWith(cli.output(), "FAIL");
    auto expected = fault.failures;
    std::sort(failed.begin(), failed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(failed, expected) << cli.output();
    EXPECT_EQ(LinesWith(cli.output(), "PASS").size(), loopbackBoxLines - expected.size())
        << cli.output();
}

// Noise and gain are measured, so their lines are matched up to the figures.
INSTANTIATE_TEST_SUITE_P(
    InTheConfiguration, SelfTestFaults,
    testing::Values(
        FaultCase{
            "P1LineStuckHigh", "p1.d3 = 1\n", {"P1 line D3 stays at 1: stuck high or shorted"}},
        FaultCase{"P1LineStuckLow",
                  "p1.d6 = 0\n",
                  {"P1 line D6 stays at 0: stuck low, an open line, or a dead P0 line?"}},
        FaultCase{"P1LinesCrossed",
                  "p1.d2 = p0.d5\np1.d5 = p0.d2\n",
                  {"P1 line D2 follows P0 line D5: lines crossed?",
                   "P1 line D5 follows P0 line D2: lines crossed?"}},
        FaultCase{"P0LineDead",
                  "p0.d4 = dead\n",
                  {"P1 line D4 stays at 0: stuck low, an open line, or a dead P0 line?"}},
        // Well within what a card shows at 0.98 and 0.01 V: a fit, not a noisy input.
        FaultCase{"OutOfCalibration",
                  "a0 = aout1 gain 0.98 offset 0.01\n",
                  {"A0 follows output 1 with a gain of 0.980 and an offset of 0.010 V: "
                   "calibration, or a divider in the box?",
                   "A0-B0 follows output 1 with a gain of 0.980 and an offset of 0.010 V: as A0 "
                   "above"}},
        FaultCase{"WiredPinShortedToAnUnwiredOne",
                  "a5 = a0\n",
                  {"A5 follows output 1, wired to no output: short to A0?"}},
        FaultCase{"TwoWiredPinsShorted",
                  "a1 = a0\n",
                  {"A1 follows output 1, not output 2: short to A0?",
                   "A1-B1 does not follow output 2: reads -9.000 to 9.000 V: as A1 above"}},
        FaultCase{"MinusInputShortedToPlus",
                  "b0 = a0\n",
                  {"B0 follows output 1, wired to no output: short to A0?",
                   "A0-B0 does not follow output 1: reads 0.000 V at every step: as B0 above"}},
        // A short fails by moving with the output, not by equalling it: gain and offset on
        // the way change what it reads, not that it follows.
        FaultCase{"ShortWithAGain",
                  "a5 = a0 gain 0.98\n",
                  {"A5 follows output 1 with a gain of 0.980 and an offset of 0.000 V, wired to "
                   "no output: short to A0?"}},
        FaultCase{"ShortToAPinOutOfCalibration",
                  "a0 = aout1 gain 0.98 offset 0.01\na5 = a0\n",
                  {"A0 follows output 1 with a gain of 0.980 and an offset of 0.010 V: "
                   "calibration, or a divider in the box?",
                   "A0-B0 follows output 1 with a gain of 0.980 and an offset of 0.010 V: as A0 "
                   "above",
                   "A5 follows output 1 with a gain of 0.980 and an offset of 0.010 V, wired to "
                   "no output: short to A0?"}},
        FaultCase{"OutputOnAnUnwiredPinWithAnOffset",
                  "a5 = aout2 offset 0.1\n",
                  {"A5 follows output 2 with a gain of 1.000 and an offset of 0.100 V, wired to "
                   "no output: short to A1?"}},
        FaultCase{"OutputOnAnUnwiredPinWithAGain",
                  "a2 = aout1 gain 1.2\n",
                  {"A2 follows output 1 with a gain of 1.200 and an offset of 0.000 V, wired to "
                   "no output: short to A0?"}},
        FaultCase{"MinusInputOnADividedShort",
                  "b1 = a0 gain 0.5\n",
                  {"B1 follows output 1 with a gain of 0.500 and an offset of 0.000 V, wired to "
                   "no output: short to A0 through a divider?",
                   "A1-B1 strays up to 4.500 V from output 2 (tolerance 0.050 V): as B1 above"}},
        FaultCase{"MinusInputAtAnotherLevel",
                  "b0 = 5\n",
                  {"A0-B0 follows output 1 with a gain of 1.000 and an offset of -5.000 V: B0 not "
                   "at 0 V: wired to another signal?"}}),
    RowName());

// Noise of 0.2 V RMS strays beyond the 0.05 V tolerance at some of ten steps, however the
// readings fall; its figures depend on the moments they are taken at.
TEST(SelfTestNoise, OnAWiredPinIsANoisyInput) {
    CliProcess cli("a0 = aout1 noise 0.2 seed 7\n");
    cli.run({"selftest"});

    EXPECT_EQ(cli.exitStatus(), 1);
    const auto failed = LinesWith(cli.output(), "FAIL");
    ASSERT_EQ(failed.size(), 2U) << cli.output();
    const auto cause = [&](const std::string& start, const std::string& end) {
        return std::any_of(failed.begin(), failed.end(), [&](const std::string& line) {
            return line.starts_with(start) && line.ends_with(end);
        });
    };
    EXPECT_TRUE(cause("A0 strays up to ", " V from output 1 (tolerance 0.050 V): a noisy input or "
                                          "a loose contact?"))
        << cli.output();
    EXPECT_TRUE(cause("A0-B0 strays up to ", ": as A0 above")) << cli.output();
}

// Noise on a short does not hide it: the pin still moves with the output.
TEST(SelfTestNoise, OnAShortToAWiredPinIsStillAShort) {
    CliProcess cli("a5 = a0 noise 0.2 seed 7\n");
    cli.run({"selftest"});

    EXPECT_EQ(cli.exitStatus(), 1);
    const auto failed = LinesWith(cli.output(), "FAIL");
    ASSERT_EQ(failed.size(), 1U) << cli.output();
    EXPECT_TRUE(failed[0].starts_with("A5 follows output 1 with a gain of ") &&
                failed[0].ends_with(", wired to no output: short to A0?"))
        << cli.output();
}

// Noise well within the tolerance, and two unwired pins shorted together, are no fault of the
// box the self-test checks.
TEST(SelfTestNoise, WithinTheToleranceAndShortsOfUnwiredPinsPass) {
    CliProcess cli("a1 = aout2 noise 0.005 seed 3\na3 = a2\n");
    cli.run({"selftest"});

    EXPECT_EQ(cli.exitStatus(), 0) << cli.output();
    EXPECT_EQ(LinesWith(cli.output(), "PASS").size(), loopbackBoxLines) << cli.output();
}

} // namespace
