// Simulated input signals as functions of time: levels, sines, ramps and the output wiring.
#include "NamedRow.h"
#include "devicelib/Signal.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>

namespace {

using namespace zentavo::sim;

constexpr std::array<double, 2> noOutputs{0.0, 0.0};

struct SignalCase {
    const char* name;
    Signal signal;
    double seconds;
    double expected;
};

class SignalValues : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalValues, AtAGivenTime) {
    const auto& param = GetParam();
    EXPECT_NEAR(SignalValue(param.signal, param.seconds, noOutputs), param.expected, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SignalValues,
    testing::Values(SignalCase{"LevelAtStart", Level{-7.5}, 0.0, -7.5},
                    SignalCase{"LevelLater", Level{3.3}, 1234.5, 3.3},
                    SignalCase{"SineStartsAtOffset", Sine{2.0, 0.5, 1.0}, 0.0, 1.0},
                    SignalCase{"SineQuarterPeriod", Sine{2.0, 0.5, 1.0}, 0.5, 3.0},
                    SignalCase{"SineThreeQuarters", Sine{2.0, 0.5, 1.0}, 1.5, -1.0},
                    SignalCase{"SineEighthPeriod", Sine{4.0, 0.25, 0.0}, 0.5, 4.0 * std::sqrt(0.5)},
                    SignalCase{"SineZeroHertz", Sine{4.0, 0.0, -2.0}, 17.0, -2.0},
                    SignalCase{"RampStartsLow", Ramp{-8.0, 8.0, 10.0}, 0.0, -8.0},
                    SignalCase{"RampQuarter", Ramp{-8.0, 8.0, 10.0}, 2.5, -4.0},
                    SignalCase{"RampJustBeforeTheTop", Ramp{-8.0, 8.0, 10.0}, 9.999, 7.9984},
                    SignalCase{"RampStartsAgain", Ramp{-8.0, 8.0, 10.0}, 10.0, -8.0},
                    SignalCase{"RampSecondPeriod", Ramp{-8.0, 8.0, 10.0}, 12.5, -4.0},
                    SignalCase{"RampFalling", Ramp{5.0, 1.0, 2.0}, 1.0, 3.0},
                    SignalCase{"RampZeroPeriodStaysLow", Ramp{1.0, 2.0, 0.0}, 3.0, 1.0}),
    RowName());

TEST(SignalOutputWire, FollowsItsOwnOutput) {
    const std::array<double, 2> outputs{0.1f, -9.5};

    EXPECT_EQ(SignalValue(OutputWire{1}, 3.0, outputs), static_cast<double>(0.1f));
    EXPECT_EQ(SignalValue(OutputWire{2}, 3.0, outputs), -9.5);
}

TEST(SignalLevel, PassesNonFiniteReadingsThrough) {
    constexpr double inf = std::numeric_limits<double>::infinity();

    EXPECT_TRUE(std::isnan(SignalValue(Level{std::nan("")}, 1.0, noOutputs)));
    EXPECT_EQ(SignalValue(Level{inf}, 1.0, noOutputs), inf);
    EXPECT_EQ(SignalValue(Level{-inf}, 1.0, noOutputs), -inf);
}

} // namespace
