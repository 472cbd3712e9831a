// Simulated input signals as functions of time: levels, sines, ramps and the output wiring.
#include "NamedRow.h"
#include "devicelib/Signal.h"
#include "devicelib/SimConfig.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

namespace {

using namespace zentavo::sim;

// Checks simulated signals and pins by calling functions directly: SignalValue gives the volts of
// one signal at a time, PinVolts reads a pin of a bank with its distortion, noise and shorts, and
// ReadP1Lines turns driven P0 bits into P1 bits. The table tests take their cases from rows, with
// RowName supplying the test names. Pin tests fill a bank first, then read it with a time and the
// two output voltages. The P1 tests parse configuration text first and clear dead P0 lines before
// reading. No test leaves state for another.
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
    // The tolerance absorbs floating-point rounding: 9.999 s into the ramp gives -8 + 16 x 0.9999
    // = 7.9984, which binary doubles cannot hold exactly.
    EXPECT_NEAR(SignalValue(param.signal, param.seconds, noOutputs), param.expected, 1e-12);
}

// Sine holds amplitude, hertz and offset: at 0.5 Hz a period lasts 2 s, so 0.5 s is the crest, 1 +
// 2 = 3. Ramp holds start, end and period: 2.5 s of 10 s gives -8 + 16 x 0.25 = -4. The end value
// is not reached, since at 10 s the ramp is back at its start. A zero period must give the start
// value, as there is no period to divide by.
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
    // The float 0.1f widens to a double slightly above 0.1, so the exact comparison below shows
    // that the wire passes the value on unrounded.
    const std::array<double, 2> outputs{0.1f, -9.5};

    // Wires count outputs from 1 while the array counts from 0: OutputWire{1} reads outputs[0].
    EXPECT_EQ(SignalValue(OutputWire{1}, 3.0, outputs), static_cast<double>(0.1f));
    EXPECT_EQ(SignalValue(OutputWire{2}, 3.0, outputs), -9.5);
}

TEST(SignalLevel, PassesNonFiniteReadingsThrough) {
    constexpr double inf = std::numeric_limits<double>::infinity();

    // NaN compares unequal even to itself, so this needs isnan where the infinities can use
    // EXPECT_EQ.
    EXPECT_TRUE(std::isnan(SignalValue(Level{std::nan("")}, 1.0, noOutputs)));
    EXPECT_EQ(SignalValue(Level{inf}, 1.0, noOutputs), inf);
    EXPECT_EQ(SignalValue(Level{-inf}, 1.0, noOutputs), -inf);
}

// The faults of a pin: a card out of calibration, noise, and a short to another pin.
struct PinCase {
    const char* name;
    // What A0 to A3 carry; the rest of both banks is at 0 V.
    std::array<PinSignal, 4> pins;
    // Volts read on A0 with the outputs at 5 V and -3 V, which OutputWire{1} and OutputWire{2} in
    // the rows stand for.
    double expectedA0;
};

class PinFaults : public testing::TestWithParam<PinCase> {};

TEST_P(PinFaults, DistortAndShortTheSignal) {
    PinBank bankA{};
    const PinBank bankB{};
    std::copy(GetParam().pins.begin(), GetParam().pins.end(), bankA.begin());
    const std::array<double, 2> outputs{5.0, -3.0};

    EXPECT_NEAR(PinVolts(bankA, bankB, zentavo::Bank::A, 0, 2.0, outputs), GetParam().expectedA0,
                1e-12);
}

// The braces after a signal hold gain, offset, noise rms and seed; gain applies before offset, so
// 5 V reads 5 x 0.98 + 0.01 = 4.91 V. The order along a short matters too: ShortThenGain gives (1
// x 3) x 2 + 0.5 = 6.5, while applying A0's distortion first would give 7.5. Noise stays at zero
// in these rows so that the results are exact sums.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PinFaults,
    testing::Values(
        PinCase{"Healthy", {OutputWire{1}, Level{1}, Level{2}, Level{3}}, 5.0},
        PinCase{"OutOfCalibration",
                {PinSignal{OutputWire{1}, {0.98, 0.01, 0.0, 0}}, Level{1}, Level{2}, Level{3}},
                5.0 * 0.98 + 0.01},
        PinCase{
            "ShortedToAPin", {PinShort{zentavo::Bank::A, 2}, Level{1}, Level{2}, Level{3}}, 2.0},
        PinCase{"ShortedToAnOutputsPin",
                {PinShort{zentavo::Bank::A, 1}, OutputWire{2}, Level{2}, Level{3}},
                -3.0},
        // The pin shorted to keeps its own distortion; the short's pin adds its own.
        PinCase{"ShortThenGain",
                {PinSignal{PinShort{zentavo::Bank::A, 1}, {2.0, 0.5, 0.0, 0}},
                 PinSignal{Level{1}, {3.0, 0.0, 0.0, 0}}, Level{2}, Level{3}},
                (1.0 * 3.0) * 2.0 + 0.5},
        // Each pin along a chain adds its own distortion: A0 reads (1 x 3) x 2.
        PinCase{"ChainKeepsEveryPinsDistortion",
                {PinSignal{PinShort{zentavo::Bank::A, 1}, {2.0, 0.0, 0.0, 0}},
                 PinSignal{PinShort{zentavo::Bank::A, 2}, {3.0, 0.0, 0.0, 0}}, Level{1}, Level{3}},
                6.0},
        PinCase{"ChainOfShorts",
                {PinShort{zentavo::Bank::A, 1}, PinShort{zentavo::Bank::A, 2},
                 PinShort{zentavo::Bank::A, 3}, Level{7}},
                7.0},
        // Nothing drives a ring of shorted pins.
        PinCase{"RingOfShorts",
                {PinShort{zentavo::Bank::A, 1}, PinShort{zentavo::Bank::A, 0}, Level{2}, Level{3}},
                0.0},
        // A1 closes the ring A1-A2 and reads 0 V with its gain and offset; A0 reads that.
        PinCase{"ShortIntoARing",
                {PinSignal{PinShort{zentavo::Bank::A, 1}, {1.0, 0.5, 0.0, 0}},
                 PinSignal{PinShort{zentavo::Bank::A, 2}, {2.0, 1.0, 0.0, 0}},
                 PinShort{zentavo::Bank::A, 1}, Level{3}},
                (0.0 * 2.0 + 1.0) + 0.5},
        PinCase{
            "ShortToBankB", {PinShort{zentavo::Bank::B, 0}, Level{1}, Level{2}, Level{3}}, 0.0}),
    RowName());

// A short carries the named pin's noise as that pin reads it, not a clean copy of its signal.
TEST(PinNoise, IsCarriedByAShortToTheNoisyPin) {
    PinBank bankA{};
    bankA[0] = PinSignal{OutputWire{1}, {1.0, 0.0, 0.5, 7}};
    // A5 adds nothing of its own, so it must match A0 exactly; A6 adds 1 V, which shows that its
    // own distortion comes on top of A0's reading.
    bankA[5] = PinShort{zentavo::Bank::A, 0};
    bankA[6] = PinSignal{PinShort{zentavo::Bank::A, 0}, {1.0, 1.0, 0.0, 0}};
    const std::array<double, 2> outputs{3.0, 0.0};

    int noisy = 0;
    for (int microsecond = 0; microsecond < 100; ++microsecond) {
        const double seconds = 2.0 + microsecond * 1e-6;
        // bankA also stands in for bank B; the shorts here name bank A only, so the second bank
        // has no effect.
        const double a0 = PinVolts(bankA, bankA, zentavo::Bank::A, 0, seconds, outputs);
        // Noise depends on the pin, so drawing it afresh for A5 would give another value; equality
        // holds only if A0's own reading is carried over.
        EXPECT_EQ(PinVolts(bankA, bankA, zentavo::Bank::A, 5, seconds, outputs), a0);
        EXPECT_EQ(PinVolts(bankA, bankA, zentavo::Bank::A, 6, seconds, outputs), a0 + 1.0)
            << "the shorted pin adds its own offset to what A0 reads";
        noisy += std::abs(a0 - 3.0) > 0.01 ? 1 : 0;
    }
    // Without this check the equalities above would also pass if there were no noise at all. Up to
    // nine of the 100 samples may fall within 0.01 V of the 3 V signal by chance.
    EXPECT_GT(noisy, 90) << "A0 is noisy, so the pins shorted to it are too";
}

TEST(PinNoise, RepeatsAtTheSameMomentAndHasItsRms) {
    constexpr double rms = 0.2;
    PinBank bankA{};
    bankA[0] = PinSignal{OutputWire{1}, {1.0, 0.0, rms, 7}};
    const std::array<double, 2> outputs{1.0, 0.0};

    double sumOfSquares = 0.0;
    std::set<double> values;
    constexpr int samples = 20000;
    for (int microsecond = 0; microsecond < samples; ++microsecond) {
        const double seconds = 10.0 + microsecond * 1e-6;
        const double volts = PinVolts(bankA, bankA, zentavo::Bank::A, 0, seconds, outputs);
        // An assertion that stops the test keeps one broken repeat from printing thousands of
        // failures.
        ASSERT_EQ(volts, PinVolts(bankA, bankA, zentavo::Bank::A, 0, seconds, outputs))
            << "the same moment reads the same";
        // Deviations are taken from the 1 V signal, not from the samples' mean, so a constant bias
        // in the noise would raise the result as well.
        sumOfSquares += (volts - 1.0) * (volts - 1.0);
        values.insert(volts);
    }
    EXPECT_NEAR(std::sqrt(sumOfSquares / samples), rms, rms * 0.05);
    // 20000 x 99 / 100 is 19800, so at most 199 samples may repeat an earlier value. The unsigned
    // divisor makes the comparison with size() unsigned on both sides.
    EXPECT_GT(values.size(), samples * 99 / 100U) << "a new value every microsecond";
}

TEST(PinNoise, DiffersBySeedAndPin) {
    const double seconds = 3.25;
    const double seven = NoiseAt(7, zentavo::Bank::A, 0, seconds);

    // The repeat comes first because a generator that changed on every call would pass all the
    // inequalities below.
    EXPECT_EQ(seven, NoiseAt(7, zentavo::Bank::A, 0, seconds));
    EXPECT_NE(seven, NoiseAt(8, zentavo::Bank::A, 0, seconds));
    EXPECT_NE(seven, NoiseAt(7, zentavo::Bank::A, 1, seconds));
    EXPECT_NE(seven, NoiseAt(7, zentavo::Bank::B, 0, seconds));
    EXPECT_NE(seven, NoiseAt(7, zentavo::Bank::A, 0, seconds + 1e-6));
}

struct P1Case {
    const char* name;
    const char* config;
    // The byte written to P0, before dead lines are cleared from it.
    std::uint8_t p0;
    std::uint8_t expectedP1;
};

class P1Faults : public testing::TestWithParam<P1Case> {};

TEST_P(P1Faults, ReadP0ThroughTheBox) {
    // Any message from the parser fails the test, so a mistyped row cannot pass on the defaults
    // alone.
    const SimConfig config =
        ParseSimConfig(GetParam().config, "sim.conf", SimConfig{},
                       [](const std::string& message) { ADD_FAILURE() << message; });
    // deadP0 has a bit set for each dead line: with d4 dead, 0xFF & ~0x10 leaves 0xEF. Clearing
    // must come before the read so that a P1 line wired to a dead P0 line sees 0 too. The cast
    // undoes the promotion to int.
    const auto driven = static_cast<std::uint8_t>(GetParam().p0 & ~config.deadP0);

    EXPECT_EQ(ReadP1Lines(config.p1, driven), GetParam().expectedP1);
}

// Lines not named in the text keep following the P0 line of the same number. OneLineOnTwo
// therefore sets both d0 and d1 from P0's d0, giving 0x03. In DeadLineCrossedOver, 0x11 loses d4
// and becomes 0x01; P1's d0 follows the dead d4 and d4 itself is dead, so nothing is left.
INSTANTIATE_TEST_SUITE_P(
    Lines, P1Faults,
    testing::Values(P1Case{"Loopback", "", 0xA5, 0xA5}, P1Case{"Fixed", "p1 = 170", 0x0F, 0xAA},
                    P1Case{"StuckHigh", "p1.d3 = 1", 0x00, 0x08},
                    P1Case{"StuckLow", "p1.d0 = 0", 0xFF, 0xFE},
                    P1Case{"Crossed", "p1.d2 = p0.d5\np1.d5 = p0.d2", 0x04, 0x20},
                    P1Case{"CrossedOtherWay", "p1.d2 = p0.d5\np1.d5 = p0.d2", 0x20, 0x04},
                    P1Case{"OneLineOnTwo", "p1.d1 = p0.d0", 0x01, 0x03},
                    P1Case{"DeadP0Line", "p0.d4 = dead", 0xFF, 0xEF},
                    P1Case{"DeadLineCrossedOver", "p0.d4 = dead\np1.d0 = p0.d4", 0x11, 0x00}),
    RowName());

} // namespace
