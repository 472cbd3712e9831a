// Reading the simulated card's key = value file: every key and signal kind, and bad lines.
#include "NamedRow.h"
#include "devicelib/SimConfig.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <unistd.h>

namespace {

using namespace zentavo::sim;
using zentavo::Bank;
using namespace std::string_view_literals;

// Checks what the simulated card's configuration parser makes of a text or a file, both in the
// settings it returns and in the messages it reports. ParseText and ReadFile gather the two into
// one ParsedConfig, which the tests compare with an expected SimConfig and an expected list of
// messages. Table rows drive most of the checks: a good row edits a default configuration into the
// expected one, a bad row names the one message that must come while the base stays as it was.
// Single tests at the end cover several lines together, a base that shows through, and files on
// disk.
constexpr double inf = std::numeric_limits<double>::infinity();

// The settings and every message, in the order they were reported.
struct ParsedConfig {
    SimConfig config;
    // Stays empty for a good text. The tests compare the whole vector, so an extra message or a
    // changed order fails as surely as a missing one.
    std::vector<std::string> errors;
};

// The fileName given here comes back as the start of a message, as in "bench.conf:1: unknown key
// 'vcx'", so the expected texts depend on it.
ParsedConfig ParseText(std::string_view text, std::string_view fileName, const SimConfig& base) {
    ParsedConfig parsed;
    // The lambda holds parsed by reference and fills errors while the parser still runs; config is
    // assigned once it returns. The two are separate members, so neither overwrites the other.
    parsed.config = ParseSimConfig(text, fileName, base, [&](const std::string& message) {
        parsed.errors.push_back(message);
    });
    return parsed;
}

// Faults of the file itself, such as a missing one, arrive through the same callback as faults of
// its lines, so errors holds both kinds.
ParsedConfig ReadFile(const std::string& path, const SimConfig& base) {
    ParsedConfig parsed;
    parsed.config = ReadSimConfigFile(
        path, base, [&](const std::string& message) { parsed.errors.push_back(message); });
    return parsed;
}

struct GoodCase {
    const char* name;
    const char* text;
    // Applied to a default SimConfig to get the expected one. An empty body says that the text
    // must end at the defaults, as in LaterLineWins, where "driver = ok" undoes the "missing"
    // before it.
    std::function<void(SimConfig&)> expectedChange;
};

// Instantiated twice, by EveryKey and by Faults, so plain keys and fault keys go through the same
// test body.
class GoodConfigLines : public testing::TestWithParam<GoodCase> {};

// Comparing the whole configuration also catches a line that sets its own key and disturbs
// another. A NaN setting can't be a row here, since NaN compares unequal even to itself.
TEST_P(GoodConfigLines, ChangeExactlyWhatTheyName) {
    const auto& param = GetParam();
    SimConfig expected;
    param.expectedChange(expected);

    // Parsing starts from the same defaults as expected does, so a difference can come from the
    // text or the row's change alone.
    const auto result = ParseText(param.text, "sim.conf", SimConfig{});

    EXPECT_EQ(result.errors, std::vector<std::string>{});
    EXPECT_EQ(result.config, expected);
}

// Several rows sit on the last value still accepted: 100 and -100 V, 1000000 microseconds, 255 for
// p1. Their partners among the bad lines lie just beyond, as 100.5 V, 1000001 and 256 do, so move
// both when a limit moves.
INSTANTIATE_TEST_SUITE_P(
    EveryKey, GoodConfigLines,
    testing::Values(
        GoodCase{"DriverMissing", "driver = missing",
                 [](SimConfig& c) { c.driver = DriverState::Missing; }},
        GoodCase{"LaterLineWins", "driver = missing\ndriver = ok\n", [](SimConfig&) {}},
        GoodCase{"DeviceMissing", "device = missing",
                 [](SimConfig& c) { c.device = DeviceState::Missing; }},
        GoodCase{"DeviceNotReady", "device = not-ready",
                 [](SimConfig& c) { c.device = DeviceState::NotReady; }},
        GoodCase{"Vcc", "vcc = 4.75", [](SimConfig& c) { c.vcc = 4.75; }},
        GoodCase{"VrefInfinite", "vref = -inf", [](SimConfig& c) { c.vref = -inf; }},
        GoodCase{"DcOnFirstPin", "a0 = 1.5", [](SimConfig& c) { c.bankA[0] = Level{1.5}; }},
        GoodCase{"DcOnLastPinOfBankB", "b11 = -3e-1",
                 [](SimConfig& c) { c.bankB[11] = Level{-0.3}; }},
        GoodCase{"SineWithoutOffset", "a5 = sine 2 0.5",
                 [](SimConfig& c) {
                     // The three values are amplitude, hertz and offset; an offset left out of the
                     // line is 0.
                     c.bankA[5] = Sine{2.0, 0.5, 0.0};
                 }},
        GoodCase{"SineWithOffset", "b6 = sine 2 0.5 -1",
                 [](SimConfig& c) {
                     c.bankB[6] = Sine{2.0, 0.5, -1.0};
                 }},
        GoodCase{"Ramp", "a7 = ramp -1 1 2.5",
                 [](SimConfig& c) {
                     // Low, high and seconds, in the order of the line.
                     c.bankA[7] = Ramp{-1.0, 1.0, 2.5};
                 }},
        GoodCase{"OutputOne", "b2 = aout1", [](SimConfig& c) { c.bankB[2] = OutputWire{1}; }},
        GoodCase{"OutputTwo", "a1 = aout2", [](SimConfig& c) { c.bankA[1] = OutputWire{2}; }},
        GoodCase{"PositiveInfinity", "a2 = inf", [](SimConfig& c) { c.bankA[2] = Level{inf}; }},
        GoodCase{"NegativeInfinity", "a3 = -inf", [](SimConfig& c) { c.bankA[3] = Level{-inf}; }},
        GoodCase{"P1Lowest", "p1 = 0", [](SimConfig& c) { c.p1 = FixedP1(0); }},
        GoodCase{"P1Highest", "p1 = 255", [](SimConfig& c) { c.p1 = FixedP1(255); }},
        GoodCase{"P1BackToLoopback", "p1 = 7\np1 = loopback", [](SimConfig&) {}},
        GoodCase{"Latency", "latency_us = 1500", [](SimConfig& c) { c.latencyUs = 1500; }},
        GoodCase{"LongestLatency", "latency_us = 1000000",
                 [](SimConfig& c) { c.latencyUs = 1'000'000; }},
        GoodCase{"HighestLevel", "a0 = 100", [](SimConfig& c) { c.bankA[0] = Level{100.0}; }},
        GoodCase{"LowestVcc", "vcc = -100", [](SimConfig& c) { c.vcc = -100.0; }},
        GoodCase{"SineAtTheEdges", "b1 = sine -50 1e6 50",
                 [](SimConfig& c) {
                     // An amplitude may be negative. What counts is the swing: 50 V either side of
                     // an offset of 50 runs from 0 to 100 V and just fits.
                     c.bankB[1] = Sine{-50.0, 1e6, 50.0};
                 }},
        GoodCase{"StandingSine", "b2 = sine 1 0",
                 [](SimConfig& c) {
                     // 0 Hz is the lowest frequency accepted, unlike a ramp, whose period of 0
                     // seconds is refused.
                     c.bankB[2] = Sine{1.0, 0.0, 0.0};
                 }},
        GoodCase{"RampAtTheEdges", "a8 = ramp 100 -100 86400",
                 [](SimConfig& c) {
                     // LOW may lie above HIGH, so the range check has to look at both ends and
                     // must not demand an order. 86400 seconds is the longest period.
                     c.bankA[8] = Ramp{100.0, -100.0, 86400.0};
                 }},
        GoodCase{"FastestRamp", "a9 = ramp 0 1 1e-6",
                 [](SimConfig& c) {
                     // The shortest period accepted; a row of the bad lines shows 1e-7 refused.
                     c.bankA[9] = Ramp{0.0, 1.0, 1e-6};
                 }},
        GoodCase{"ByteOrderMark", "\xEF\xBB\xBFvref = 2.048", [](SimConfig& c) { c.vref = 2.048; }},
        GoodCase{"Utf8InAComment", "vcc = 5 # Versorgungsspannung, gemessen: 4,98 V",
                 [](SimConfig& c) { c.vcc = 5.0; }},
        GoodCase{"TabsAndNoSpaces", "\tvcc\t=3.3\t\na4=2.5",
                 [](SimConfig& c) {
                     // Tabs count as blanks before the key, around the equals sign and at the
                     // line's end, and the last line needs no newline.
                     c.vcc = 3.3;
                     c.bankA[4] = Level{2.5};
                 }},
        GoodCase{"CommentsBlankLinesAndCrLf", "# card on the bench\r\n\r\n  vref = 2 # volts\r\n",
                 [](SimConfig& c) { c.vref = 2.0; }}),
    RowName());

// The faults of a box and card that a self-test must find, beside the keys above.
INSTANTIATE_TEST_SUITE_P(
    Faults, GoodConfigLines,
    testing::Values(
        GoodCase{"P1LineStuckHigh", "p1.d3 = 1",
                 [](SimConfig& c) {
                     // The first value is the P0 line that this P1 line follows, here its own
                     // number; the second, when there is one, is the level it is stuck at.
                     c.p1[3] = {3, true};
                 }},
        GoodCase{"P1LineStuckLow", "p1.d0 = 0",
                 [](SimConfig& c) {
                     // False is a level, stuck low, and not the same as no level: with
                     // std::nullopt the line would follow P0.
                     c.p1[0] = {0, false};
                 }},
        GoodCase{"P1LinesCrossed", "p1.d2 = p0.d5\np1.d5 = p0.d2",
                 [](SimConfig& c) {
                     c.p1[2] = {5, std::nullopt};
                     c.p1[5] = {2, std::nullopt};
                 }},
        GoodCase{"P1LineBackToItsOwn", "p1.d7 = 0\np1.d7 = p0.d7", [](SimConfig&) {}},
        GoodCase{"P1LineOfAFixedPort", "p1 = 0\np1.d1 = p0.d1",
                 [](SimConfig& c) {
                     c.p1 = FixedP1(0);
                     c.p1[1] = {1, std::nullopt};
                 }},
        GoodCase{"WholePortAfterALine", "p1.d4 = 1\np1 = loopback", [](SimConfig&) {}},
        GoodCase{"P0LineDead", "p0.d4 = dead", [](SimConfig& c) { c.deadP0 = 0x10; }},
        GoodCase{"P0LinesDeadThenOneOk", "p0.d0 = dead\np0.d7 = dead\np0.d0 = ok",
                 [](SimConfig& c) { c.deadP0 = 0x80; }},
        GoodCase{"NoisyOutputWire", "a0 = aout1 noise 0.2 seed 7",
                 [](SimConfig& c) {
                     // The inner braces hold gain, offset, noise and seed, whatever their order in
                     // the text. Words left out give a gain of 1 and 0 for the rest.
                     c.bankA[0] = {OutputWire{1}, {1.0, 0.0, 0.2, 7}};
                 }},
        // No noise is still a noise a pin may have: the bound is "0 V or more".
        GoodCase{"NoNoise", "a0 = aout1 noise 0",
                 [](SimConfig& c) {
                     c.bankA[0] = {OutputWire{1}, {1.0, 0.0, 0.0, 0}};
                 }},
        GoodCase{"NoiseWithoutSeed", "b3 = 1.5 noise 0.01",
                 [](SimConfig& c) {
                     // Noise needs no seed, and the seed is then 0; the reverse, a seed without
                     // noise, is an error.
                     c.bankB[3] = {Level{1.5}, {1.0, 0.0, 0.01, 0}};
                 }},
        GoodCase{"OutOfCalibration", "a0 = aout1 gain 0.98 offset 0.01",
                 [](SimConfig& c) {
                     c.bankA[0] = {OutputWire{1}, {0.98, 0.01, 0.0, 0}};
                 }},
        GoodCase{"DistortionInAnyOrder", "a1 = aout2 seed 3 offset -0.5 noise 1 gain -1",
                 [](SimConfig& c) {
                     // Here the seed stands before the noise it needs, so that rule can be judged
                     // only once the last word is read. Gain and offset may be negative, noise may
                     // not.
                     c.bankA[1] = {OutputWire{2}, {-1.0, -0.5, 1.0, 3}};
                 }},
        GoodCase{"SineWithAGainError", "a2 = sine 1 50 0.5 gain 2",
                 [](SimConfig& c) {
                     // The 0.5 is the sine's own offset, because it comes before the first
                     // distortion word; the distortion's offset stays 0.
                     c.bankA[2] = {Sine{1.0, 50.0, 0.5}, {2.0, 0.0, 0.0, 0}};
                 }},
        GoodCase{"PinsShorted", "a3 = a2",
                 [](SimConfig& c) {
                     // The short is kept on the pin left of the equals sign; the setting of a2
                     // doesn't change.
                     c.bankA[3] = PinShort{Bank::A, 2};
                 }},
        GoodCase{"ShortAcrossBanks", "b0 = a0",
                 [](SimConfig& c) {
                     // The same number in the other bank is another pin, so this is no short of a
                     // pin to itself, which "a2 = a2" is.
                     c.bankB[0] = PinShort{Bank::A, 0};
                 }},
        GoodCase{"LargestSeed", "a5 = 0 noise 1 seed 18446744073709551615",
                 [](SimConfig& c) {
                     // This is 2 to the power of 64, less 1, the largest 64-bit seed. It has to be
                     // read as an integer: a double would round it up to 2 to the power of 64.
                     c.bankA[5] = {Level{0.0}, {1.0, 0.0, 1.0, 18446744073709551615ULL}};
                 }},
        GoodCase{"PlainSignalUndoesDistortion", "a0 = aout1 gain 0.5\na0 = aout1",
                 [](SimConfig& c) { c.bankA[0] = OutputWire{1}; }}),
    RowName());

// Kept apart from the table because its results need std::isnan. A pin and a supply voltage may be
// nan, while a number inside a sine may not.
TEST(ConfigNotANumber, IsAcceptedAsAConstantReading) {
    const auto result = ParseText("a9 = nan\nvcc = nan", "sim.conf", SimConfig{});

    ASSERT_TRUE(result.errors.empty());
    // An assertion that ends the test, since std::get on another kind of signal would throw.
    ASSERT_TRUE(std::holds_alternative<Level>(result.config.bankA[9].source));
    EXPECT_TRUE(std::isnan(std::get<Level>(result.config.bankA[9].source).volts));
    EXPECT_TRUE(std::isnan(result.config.vcc));
}

// Both settings of the base differ from what the text names, so a parser that began from the
// defaults instead would lose them and fail here.
TEST(ConfigBase, IsKeptWhereTheFileSaysNothing) {
    SimConfig base;
    base.bankA[0] = OutputWire{1};
    base.vref = 2.048;

    const auto result = ParseText("a1 = 1", "sim.conf", base);

    SimConfig expected = base;
    expected.bankA[1] = Level{1.0};
    EXPECT_EQ(result.config, expected);
}

struct BadCase {
    const char* name;
    // A plain literal turned into a view ends at its first NUL, so the NulByte row needs the sv
    // suffix to keep its last character.
    std::string_view text; // a view, so that a row may hold a NUL byte
    // The full message, with file name and line number; lines count from 1.
    const char* error;
};

class BadConfigLines : public testing::TestWithParam<BadCase> {};

TEST_P(BadConfigLines, AreReportedWithTheirLineAndChangeNothing) {
    const auto& param = GetParam();
    SimConfig base;
    // Many rows try to set a0. Giving it a signal beforehand shows whether a refused line cleared
    // the pin or set it halfway.
    base.bankA[0] = Sine{1.0, 1.0, 0.0};

    const auto result = ParseText(param.text, "bench.conf", base);

    // One message for a bad line, not one for each thing wrong with it.
    EXPECT_EQ(result.errors, std::vector<std::string>{param.error});
    EXPECT_EQ(result.config, base);
}

// Which message comes tells how far a line got. "a12" and "b-1" are taken for pins and get the pin
// range, while "a01" and "c1" are unknown keys. SineLeavesRange breaks the limit at the low end
// only: an offset of -41 less an amplitude of 60 is -101 V.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, BadConfigLines,
    testing::Values(
        BadCase{"NoEqualsSign", "vcc 5", "bench.conf:1: expected 'key = value'"},
        BadCase{"NoKey", "# one\n= 5", "bench.conf:2: expected 'key = value'"},
        BadCase{"NoValue", "\n\nvcc =   # later", "bench.conf:3: no value for 'vcc'"},
        BadCase{"UnknownKey", "vcx = 5", "bench.conf:1: unknown key 'vcx'"},
        BadCase{"KeysAreCaseSensitive", "VCC = 5", "bench.conf:1: unknown key 'VCC'"},
        BadCase{"UnitAfterNumber", "vcc = 5V", "bench.conf:1: '5V' is not a voltage"},
        BadCase{"TwoNumbers", "vref = 2.5 2.5", "bench.conf:1: '2.5 2.5' is not a voltage"},
        BadCase{"PlusSign", "vcc = +5", "bench.conf:1: '+5' is not a voltage"},
        BadCase{"PinAboveEleven", "a12 = 1", "bench.conf:1: no input pin 'a12' (pins are 0 to 11)"},
        BadCase{"NegativePin", "b-1 = 1", "bench.conf:1: no input pin 'b-1' (pins are 0 to 11)"},
        BadCase{"PinWithLeadingZero", "a01 = 1", "bench.conf:1: unknown key 'a01'"},
        BadCase{"BankC", "c1 = 1", "bench.conf:1: unknown key 'c1'"},
        BadCase{"SineTooShort", "a0 = sine 1", "bench.conf:1: sine needs AMPLITUDE HERTZ [OFFSET]"},
        BadCase{"SineTooLong", "a0 = sine 1 2 3 4",
                "bench.conf:1: sine needs AMPLITUDE HERTZ [OFFSET]"},
        BadCase{"SineWord", "a0 = sine 1 fast", "bench.conf:1: 'fast' is not a number"},
        BadCase{"SineNotANumber", "a0 = sine nan 1", "bench.conf:1: 'nan' is not a number"},
        BadCase{"RampTooShort", "a0 = ramp 0 1", "bench.conf:1: ramp needs LOW HIGH SECONDS"},
        BadCase{"RampZeroPeriod", "a0 = ramp 0 1 0",
                "bench.conf:1: ramp SECONDS must be from 1e-06 to 86400"},
        BadCase{"RampNegativePeriod", "a0 = ramp 0 1 -2",
                "bench.conf:1: ramp SECONDS must be from 1e-06 to 86400"},
        BadCase{"OutputThree", "a0 = aout3",
                "bench.conf:1: 'aout3' is not a signal (volts, sine, ramp, aout1, aout2, a pin, "
                "nan, inf, -inf)"},
        BadCase{"OutputWithArgument", "a0 = aout1 2", "bench.conf:1: unexpected '2' after 'aout1'"},
        BadCase{"OtherNanSpelling", "a0 = NaN",
                "bench.conf:1: 'NaN' is not a signal (volts, sine, ramp, aout1, aout2, a pin, nan, "
                "inf, -inf)"},
        BadCase{"OtherInfinitySpelling", "vcc = infinity",
                "bench.conf:1: 'infinity' is not a voltage"},
        BadCase{"DriverWord", "driver = yes",
                "bench.conf:1: driver must be ok or missing, not 'yes'"},
        BadCase{"DeviceWord", "device = ready",
                "bench.conf:1: device must be ok, missing or not-ready, not 'ready'"},
        BadCase{"P1TooLarge", "p1 = 256",
                "bench.conf:1: p1 must be loopback or 0 to 255, not '256'"},
        BadCase{"P1Negative", "p1 = -1", "bench.conf:1: p1 must be loopback or 0 to 255, not '-1'"},
        BadCase{"P1Hex", "p1 = 0x10", "bench.conf:1: p1 must be loopback or 0 to 255, not '0x10'"},
        BadCase{"LatencyFraction", "latency_us = 1.5",
                "bench.conf:1: latency_us must be a whole number of microseconds from 0 to "
                "1000000, not "
                "'1.5'"},
        BadCase{"LatencyBeyondUnsigned", "latency_us = 99999999999",
                "bench.conf:1: latency_us must be a whole number of microseconds from 0 to "
                "1000000, not "
                "'99999999999'"},
        // Finite numbers that no card could show, or that give infinite or NaN readings.
        BadCase{"LevelAboveRange", "a5 = 100.5", "bench.conf:1: '100.5' is outside -100 to 100 V"},
        BadCase{"LevelHuge", "b0 = -1e308", "bench.conf:1: '-1e308' is outside -100 to 100 V"},
        BadCase{"VccAboveRange", "vcc = 230", "bench.conf:1: '230' is outside -100 to 100 V"},
        BadCase{"VrefHuge", "vref = 1e300", "bench.conf:1: '1e300' is outside -100 to 100 V"},
        BadCase{"RampHuge", "a5 = ramp -1e308 1e308 1",
                "bench.conf:1: ramp must stay within -100 to 100 V"},
        BadCase{"RampHighAboveRange", "a5 = ramp 0 101 1",
                "bench.conf:1: ramp must stay within -100 to 100 V"},
        BadCase{"RampPeriodTooShort", "a5 = ramp 0 1 1e-7",
                "bench.conf:1: ramp SECONDS must be from 1e-06 to 86400"},
        BadCase{"RampPeriodTooLong", "a5 = ramp 0 1 86401",
                "bench.conf:1: ramp SECONDS must be from 1e-06 to 86400"},
        BadCase{"SineHugeFrequency", "a6 = sine 1 1e308",
                "bench.conf:1: sine HERTZ must be from 0 to 1000000"},
        BadCase{"SineNegativeFrequency", "a6 = sine 1 -1",
                "bench.conf:1: sine HERTZ must be from 0 to 1000000"},
        BadCase{"SineLeavesRange", "a6 = sine 60 1 -41",
                "bench.conf:1: sine must stay within -100 to 100 V"},
        BadCase{"SineHugeAmplitude", "a6 = sine 1e308 1",
                "bench.conf:1: sine must stay within -100 to 100 V"},
        BadCase{"LatencyOfMinutes", "latency_us = 4294967295",
                "bench.conf:1: latency_us must be a whole number of microseconds from 0 to "
                "1000000, not "
                "'4294967295'"},
        BadCase{"LatencyAboveASecond", "latency_us = 1000001",
                "bench.conf:1: latency_us must be a whole number of microseconds from 0 to "
                "1000000, not "
                "'1000001'"},
        // What a message shows of the line: control bytes escaped, long values cut.
        BadCase{"NulByte", "vcc = 5\0V"sv, "bench.conf:1: '5\\x00V' is not a voltage"},
        BadCase{"TerminalEscape", "\x1b[2Jvcc = 1", "bench.conf:1: unknown key '\\x1B[2Jvcc'"},
        BadCase{"LongValue",
                "driver = 0123456789012345678901234567890123456789012345678901234567890123",
                "bench.conf:1: driver must be ok or missing, not "
                "'012345678901234567890123456789012345678901234567890123456789…'"}),
    RowName());

// Limits are reported by kind: an offset is a voltage and gets the message for volts, a gain gets
// one of its own. P0 has settings for its single lines but none for the whole port, so "p0" is an
// unknown key.
INSTANTIATE_TEST_SUITE_P(
    FaultMistakes, BadConfigLines,
    testing::Values(
        BadCase{"P1LineBeyondSeven", "p1.d8 = 1",
                "bench.conf:1: no line 'p1.d8' (lines are d0 to d7)"},
        BadCase{"P1LineLevelTwo", "p1.d3 = 2",
                "bench.conf:1: p1.d3 must be 0, 1 or a line of P0 (p0.d0 to p0.d7), not '2'"},
        BadCase{"P1LineFromP1", "p1.d3 = p1.d4",
                "bench.conf:1: p1.d3 must be 0, 1 or a line of P0 (p0.d0 to p0.d7), not 'p1.d4'"},
        BadCase{"P1LineFromP0LineNine", "p1.d3 = p0.d9",
                "bench.conf:1: p1.d3 must be 0, 1 or a line of P0 (p0.d0 to p0.d7), not 'p0.d9'"},
        BadCase{"P0LineWord", "p0.d4 = broken",
                "bench.conf:1: p0.d4 must be dead or ok, not 'broken'"},
        BadCase{"P0LineNegative", "p0.d-1 = dead",
                "bench.conf:1: no line 'p0.d-1' (lines are d0 to d7)"},
        BadCase{"WholeP0", "p0 = dead", "bench.conf:1: unknown key 'p0'"},
        BadCase{"DistortionWithoutSignal", "a0 = gain 2",
                "bench.conf:1: 'gain' needs a signal before it"},
        BadCase{"GainWithoutValue", "a0 = aout1 gain", "bench.conf:1: 'gain' needs a value"},
        BadCase{"GainTwice", "a0 = aout1 gain 1 gain 2", "bench.conf:1: 'gain' is given twice"},
        BadCase{"GainNotANumber", "a0 = aout1 gain x",
                "bench.conf:1: gain must be a number from -100 to 100, not 'x'"},
        BadCase{"GainHuge", "a0 = aout1 gain 1e9",
                "bench.conf:1: gain must be a number from -100 to 100, not '1e9'"},
        BadCase{"OffsetBeyondRange", "a0 = aout1 offset 101",
                "bench.conf:1: '101' is outside -100 to 100 V"},
        BadCase{"NegativeNoise", "a0 = aout1 noise -0.1",
                "bench.conf:1: noise must be 0 V or more, not '-0.1'"},
        BadCase{"SeedWithoutNoise", "a0 = aout1 seed 7", "bench.conf:1: seed needs noise"},
        BadCase{"SeedNegative", "a0 = aout1 noise 1 seed -7",
                "bench.conf:1: seed must be a whole number from 0 to 18446744073709551615, not "
                "'-7'"},
        BadCase{"UnknownWordAfterNoise", "a0 = aout1 noise 1 hum 2",
                "bench.conf:1: 'hum' is not a way to distort a signal (gain, offset, noise, seed)"},
        BadCase{"ShortToItself", "a2 = a2", "bench.conf:1: a pin can't be shorted to itself"},
        BadCase{"ShortToAMissingPin", "a2 = b12",
                "bench.conf:1: no input pin 'b12' (pins are 0 to 11)"}),
    RowName());

TEST(ConfigErrors, CountLinesOverCommentsAndKeepTheGoodLines) {
    // The bad lines are the third and the fifth, counted with the comment and the blank line. The
    // third ends in CR LF, and the CR must not show up in the quoted 'x'.
    const auto result =
        ParseText("# bench\nvcc = 4\nvcc = x\r\n\np1 = 300\nvref = 2\n", "bench.conf", SimConfig{});

    // The parentheses around the vector are needed: the macro would otherwise split its arguments
    // at the comma between the two messages.
    EXPECT_EQ(result.errors, (std::vector<std::string>{
                                 "bench.conf:3: 'x' is not a voltage",
                                 "bench.conf:5: p1 must be loopback or 0 to 255, not '300'"}));
    EXPECT_EQ(result.config.vcc, 4.0);
    // Set on the last line, after both errors, so reading goes on past a bad line.
    EXPECT_EQ(result.config.vref, 2.0);
    EXPECT_EQ(result.config.p1, LoopbackP1());
}

TEST(ConfigFile, IsReadFromDisk) {
    // An array and not a pointer to a literal, because mkstemp writes the name it picked over the
    // six X's.
    char path[] = "/tmp/SimulatedDeviceConfigXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = "vcc = 4.5\nbogus = 1\n";
    // A short write would leave out the bad second line and make the checks below fail for the
    // wrong reason.
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);

    const auto result = ReadFile(path, SimConfig{});
    // Removed before the checks, so that a failed one leaves no file behind; result already holds
    // all they need.
    std::remove(path);

    EXPECT_EQ(result.config.vcc, 4.5);
    EXPECT_EQ(result.errors,
              std::vector<std::string>{std::string(path) + ":2: unknown key 'bogus'"});
}

// The base's 3.0 V is not the default, so falling back to the defaults would show.
TEST(ConfigFile, ThatIsMissingIsOneErrorAndLeavesTheBase) {
    SimConfig base;
    base.vcc = 3.0;

    const auto result = ReadFile("/nonexistent/sim.conf", base);

    // The message has no line number, as no line was read; its end is the system's text for the
    // error.
    EXPECT_EQ(result.errors, std::vector<std::string>{
                                 "/nonexistent/sim.conf: cannot read: No such file or directory"});
    EXPECT_EQ(result.config, base);
}

// On Linux a directory can be opened for reading, so a successful open alone doesn't prove that
// there is a file to parse.
TEST(ConfigFile, ThatIsADirectoryIsOneError) {
    const auto result = ReadFile("/tmp", SimConfig{});

    EXPECT_EQ(result.errors, std::vector<std::string>{"/tmp: not a regular file"});
}

} // namespace
