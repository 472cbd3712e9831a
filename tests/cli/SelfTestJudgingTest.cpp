// The self-test's judging on made-up measurements, and the JSON strings every report writes.
#include "NamedRow.h"
#include "cli/JsonText.h"
#include "cli/selftest/JudgeLines.h"
#include "cli/selftest/LikelyCauseText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace {

// What the loopback box reads at each step, with a fault put in by `change`.
SelfTestMeasurements Loopback(const std::function<void(StepReadings&, const OutputStep&)>& change,
                              const std::function<std::uint8_t(std::uint8_t)>& p1 = {}) {
    SelfTestMeasurements measured;
    measured.steps = SelfTestSteps({-9, -5, 0, 5, 9});
    for (const auto& step : measured.steps) {
        StepReadings readings;
        // One output is driven at a time and the other rests at 0 V, so a pin that moves in the
        // five steps of one output and not in the other five shows which output it follows.
        readings.pinA[0] = step.output == AnalogOutput::One ? step.volts : 0;
        readings.pinA[1] = step.output == AnalogOutput::Two ? step.volts : 0;
        change(readings, step);
        // The pairs are computed after the fault is put in, so a faulty pin shows in its pair too:
        // with A0 halved at 9 V, A0-B0 reads 4.5 V. A change made to readings.differential itself
        // would be overwritten here.
        for (std::size_t pin = 0; pin < readings.differential.size(); ++pin) {
            readings.differential[pin] = readings.pinA[pin] - readings.pinB[pin];
        }
        measured.readings.push_back(readings);
    }
    for (const auto pattern : SelfTestPatterns()) {
        // Without a p1 function P1 returns each pattern as written, which is the healthy loopback;
        // an empty std::function converts to false.
        measured.ports.push_back({pattern, p1 ? p1(pattern) : pattern});
    }
    return measured;
}

std::vector<std::string> Failures(const SelfTestMeasurements& measured) {
    std::vector<std::string> failures;
    for (const auto& line : JudgeSelfTest(LoopbackBoxWiring(), measured, 0.05)) {
        if (!line.passed) {
            failures.push_back(line.text + ": " + LikelyCauseText(line.cause));
        }
    }
    return failures;
}

TEST(SelfTestJudging, DividerIsAGainNotStrays) {
    const auto failures = Failures(
        Loopback([](StepReadings& readings, const OutputStep&) { readings.pinA[0] /= 2; }));
    // A0 and its pair A0-B0 both fail, and the count is asserted because failures[0] must exist.
    // At 9 V the pin reads 4.5 V, far outside the tolerance, but the error grows in step with the
    // output and is therefore expected as a gain.
    ASSERT_EQ(failures.size(), 2U);
    EXPECT_EQ(failures[0], "A0 follows output 1 with a gain of 0.500 and an offset of 0.000 V: "
                           "calibration, or a divider in the box?");
}

TEST(SelfTestJudging, CrossedP1LinesAreNamed) {
    // D0 and D1 swapped between P0 and P1.
    const auto failures =
        Failures(Loopback([](StepReadings&, const OutputStep&) {},
                          [](std::uint8_t written) {
                              // Bit 0 goes to bit 1 and bit 1 to bit 0, while & ~3 keeps D2 to D7:
                              // 0x01 comes back as 0x02, and 0x03 as itself.
                              const int low = written & 1;
                              const int next = (written >> 1) & 1;
                              return static_cast<std::uint8_t>((written & ~3) | (low << 1) | next);
                          }));
    EXPECT_EQ(failures,
              (std::vector<std::string>{"P1 line D0 follows P0 line D1: lines crossed?",
                                        "P1 line D1 follows P0 line D0: lines crossed?"}));
}

TEST(SelfTestJudging, PairWithAnUncheckedPinIsLeftOut) {
    Wiring wiring = LoopbackBoxWiring();
    wiring.bankB[0] = uncheckedPin;
    // B0 reads 7 V throughout, so A0-B0 would read 2 V with output 1 at 9 V and fail if it were
    // judged. With B0 unchecked, neither may appear, and the lines that are left must pass.
    const auto lines = JudgeSelfTest(
        wiring, Loopback([](StepReadings& readings, const OutputStep&) { readings.pinB[0] = 7; }),
        0.05);
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const CheckedLine& line) {
        return line.name == "A0-B0" || line.name == "B0";
    }));
    EXPECT_TRUE(std::all_of(lines.begin(), lines.end(),
                            [](const CheckedLine& line) { return line.passed; }));
}

struct CauseCase {
    const char* name;
    std::function<void(StepReadings&, const OutputStep&)> change;
    // Each failed line and its cause, in the report's order.
    std::vector<std::pair<std::string, LikelyCause>> failed;
};

// The judge decides a cause and the pins it names from the readings alone; the words come later.
TEST(SelfTestJudging, CausesAreValuesNamingTheirPins) {
    using Kind = LikelyCause::Kind;
    const BoxPin a0{'A', 0};
    const BoxPin a1{'A', 1};
    const BoxPin a7{'A', 7};
    // The same copied voltage gets a different cause depending on the other pins. An extra pin
    // that follows output 1 is a short while A0 follows too, but has A0's wire once A0 is dead. A1
    // following output 1 means swapped outputs if A0 follows output 2, and a short to A0 if A0 is
    // still right. A pair that fails with its pin points back to that pin.
    const CauseCase cases[] = {
        {"ShortToTheWiredPin",
         [](StepReadings& readings, const OutputStep&) { readings.pinA[5] = readings.pinA[0]; },
         {{"A5", {Kind::ShortTo, {a0}}}}},
        {"WireOnAnotherPin",
         [](StepReadings& readings, const OutputStep&) {
             // Copied before A0 is cleared; the other way round A7 would be dead as well and
             // nothing would follow output 1.
             readings.pinA[7] = readings.pinA[0];
             readings.pinA[0] = 0;
         },
         {{"A0", {Kind::WireIsOn, {a7}}},
          {"A7", {Kind::WireMeantFor, {a0}}},
          {"A0-B0", {Kind::AsPinAbove, {a0}}}}},
        {"OutputsSwapped",
         [](StepReadings& readings, const OutputStep&) {
             std::swap(readings.pinA[0], readings.pinA[1]);
         },
         {{"A0", {Kind::OutputsSwapped}},
          {"A1", {Kind::OutputsSwapped}},
          {"A0-B0", {Kind::AsPinAbove, {a0}}},
          {"A1-B1", {Kind::AsPinAbove, {a1}}}}},
        {"WiredPinOnTheOtherOutputsPin",
         [](StepReadings& readings, const OutputStep&) { readings.pinA[1] = readings.pinA[0]; },
         {{"A1", {Kind::ShortTo, {a0}}}, {"A1-B1", {Kind::AsPinAbove, {a1}}}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, LikelyCause>> failed;
        std::string listed;
        for (const auto& line : JudgeSelfTest(LoopbackBoxWiring(), Loopback(c.change), 0.05)) {
            if (!line.passed) {
                failed.emplace_back(line.name, line.cause);
                listed += "\n" + line.name + ": " + LikelyCauseText(line.cause);
            }
        }
        EXPECT_TRUE(failed == c.failed) << c.name << listed;
    }
}

// The step's place in the loopback box's ten: output 1's five, then output 2's.
double StepIndex(const OutputStep& step) {
    // Exact comparison works because these are the same whole numbers that Loopback gives its
    // steps. Output 2 at 0 V gives 2 + 5 = 7. A level not in this list would get position 5 and
    // clash with output 2's first step, so the two lists have to be kept equal.
    const std::vector<double> volts = {-9, -5, 0, 5, 9};
    const auto position = std::find(volts.begin(), volts.end(), step.volts) - volts.begin();
    return static_cast<double>(position + (step.output == AnalogOutput::Two ? 5 : 0));
}

// A FAIL line's words: it starts and ends with these.
struct FailedWords {
    std::string start;
    std::string end;
};

struct TrackingCase {
    const char* name;
    std::function<void(StepReadings&, const OutputStep&)> change;
    // Every failed line, in the report's order; none: every line passes.
    std::vector<FailedWords> failed;
};

// A pin on no output fails when it moves with an output, whatever gain, offset or noise lies on
// the way; how it moves names the cause. One that moves on its own passes.
TEST(SelfTestJudging, UnwiredPinsThatTrackAnOutputFail) {
    // Noise of up to 0.2 V that does not repeat over the steps.
    const auto noise = [](const OutputStep& step) { return 0.2 * std::sin(2.7 * StepIndex(step)); };
    // The expected words depend on the gain: 0.98 or 1.2 is a plain short, 0.5 a short through a
    // divider, and a negative gain a coupling through other parts. Noise shifts the fitted
    // numbers, so ShortWithNoise leaves them open and checks the text around them.
    const TrackingCase cases[] = {
        {"ShortToAPinOutOfCalibration",
         [](StepReadings& readings, const OutputStep&) {
             // A0 is changed first and A5 copies the result, so both share one error: at 9 V each
             // reads 8.83 V, 0.17 V off. With the two lines exchanged, A5 would follow the output
             // exactly.
             readings.pinA[0] = readings.pinA[0] * 0.98 + 0.01;
             readings.pinA[5] = readings.pinA[0];
         },
         {{"A0 follows output 1 with a gain of 0.980 and an offset of 0.010 V: calibration, or a "
           "divider in the box?",
           ""},
          {"A5 follows output 1 with a gain of 0.980 and an offset of 0.010 V, wired to no "
           "output: short to A0?",
           ""},
          {"A0-B0 follows output 1", ": as A0 above"}}},
        {"ShortWithItsOwnGain",
         [](StepReadings& readings, const OutputStep&) {
             readings.pinA[5] = readings.pinA[0] * 0.98;
         },
         {{"A5 follows output 1 with a gain of 0.980 and an offset of 0.000 V, wired to no "
           "output: short to A0?",
           ""}}},
        {"ShortWithNoise",
         [noise](StepReadings& readings, const OutputStep& step) {
             readings.pinA[5] = readings.pinA[0] + noise(step);
         },
         {{"A5 follows output 1 with a gain of ", ", wired to no output: short to A0?"}}},
        {"ShortToOutput2WithAnOffset",
         [](StepReadings& readings, const OutputStep&) {
             readings.pinA[5] = readings.pinA[1] + 0.1;
         },
         {{"A5 follows output 2 with a gain of 1.000 and an offset of 0.100 V, wired to no "
           "output: short to A1?",
           ""}}},
        {"ShortAboveTheOutput",
         [](StepReadings& readings, const OutputStep&) {
             readings.pinA[2] = readings.pinA[0] * 1.2;
         },
         {{"A2 follows output 1 with a gain of 1.200 and an offset of 0.000 V, wired to no "
           "output: short to A0?",
           ""}}},
        {"DividerOnAShortOfTheMinusPin",
         [](StepReadings& readings, const OutputStep&) {
             // A1-B1 then reads output 2 minus half of output 1, which is -4.5 V with output 1 at
             // 9 V, although A1 itself is right. The pair's line therefore points to B1.
             readings.pinB[1] = readings.pinA[0] * 0.5;
         },
         {{"B1 follows output 1 with a gain of 0.500 and an offset of 0.000 V, wired to no "
           "output: short to A0 through a divider?",
           ""},
          {"A1-B1 ", ": as B1 above"}}},
        {"Inverted",
         [](StepReadings& readings, const OutputStep&) {
             // 9 V on output 2 gives -1.5 V and -9 V gives 7.5 V: the pin falls as the output
             // rises.
             readings.pinA[6] = -0.5 * readings.pinA[1] + 3;
         },
         {{"A6 follows output 2 with a gain of -0.500 and an offset of 3.000 V, wired to no "
           "output: coupled to A1 through other parts of the box?",
           ""}}},
        {"ShortToAnOpenPinHasItsWire",
         [](StepReadings& readings, const OutputStep&) {
             // A7 has to be set while A0 still holds the output. 9 V becomes 8.93 V, and this gain
             // and offset must not keep A7 from being matched to the dead A0.
             readings.pinA[7] = readings.pinA[0] * 0.97 + 0.2;
             readings.pinA[0] = 0;
         },
         {{"A0 does not follow output 1: reads 0.000 V at every step: its wire is on A7?", ""},
          {"A7 follows output 1 with a gain of 0.970 and an offset of 0.200 V, wired to no "
           "output: the wire meant for A0?",
           ""},
          {"A0-B0 ", ": as A0 above"}}},
        // The pin of the pair on no output passes at any steady level; the pair names it.
        {"MinusPinAtAnotherLevel",
         [](StepReadings& readings, const OutputStep&) { readings.pinB[0] = 5; },
         {{"A0-B0 follows output 1 with a gain of 1.000 and an offset of -5.000 V: B0 not at 0 "
           "V: wired to another signal?",
           ""}}},
        // A sawtooth that starts again between output 1's steps and output 2's, on a drift, and
        // a noisy level: signals of their own, not tracking.
        {"SignalsOfTheirOwn",
         [noise](StepReadings& readings, const OutputStep& step) {
             // A4 climbs from 7.5 to 9.1 V over output 1's steps and from -6 to -4.4 V over output
             // 2's. Within each run it rises with the output, yet it must pass: it climbs in both
             // runs, where a pin tracking one output would rest during the other's.
             readings.pinA[4] =
                 (step.output == AnalogOutput::One ? 7.5 : -8) + 0.4 * StepIndex(step);
             readings.pinA[9] = 2.5 + 10 * noise(step);
             readings.pinB[7] = std::sin(0.9 * StepIndex(step)) * 9;
         },
         {}},
        // An offset that rounds to zero is written without a sign.
        {"OffsetRoundedToZero",
         [](StepReadings& readings, const OutputStep&) {
             // At 0 V the pin reads -0.0004 V, which three decimals would show as -0.000 if the
             // sign were kept.
             readings.pinA[1] = readings.pinA[1] / 2 - 0.0004;
         },
         {{"A1 follows output 2 with a gain of 0.500 and an offset of 0.000 V: calibration, or a "
           "divider in the box?",
           ""},
          {"A1-B1 ", ": as A1 above"}}},
    };
    for (const auto& c : cases) {
        const auto failures = Failures(Loopback(c.change));
        std::string listed;
        for (const auto& failure : failures) {
            listed += "\n" + failure;
        }
        // Asserted since the loop below indexes both lists with one counter, which also makes the
        // order of the lines count.
        ASSERT_EQ(failures.size(), c.failed.size()) << c.name << listed;
        for (std::size_t i = 0; i < failures.size(); ++i) {
            EXPECT_TRUE(failures[i].starts_with(c.failed[i].start) &&
                        failures[i].ends_with(c.failed[i].end))
                << c.name << ": '" << c.failed[i].start << "...' '..." << c.failed[i].end << "'"
                << listed;
        }
    }
}

struct JsonCase {
    const char* name;
    std::string text;
    std::string json;
};

class JsonStrings : public testing::TestWithParam<JsonCase> {};

TEST_P(JsonStrings, AreEscapedAndValidUtf8) {
    EXPECT_EQ(JsonString(GetParam().text), GetParam().json);
}

// Invalid bytes are replaced one by one: the four bytes beyond Unicode give four U+FFFD, and a cut
// sequence of two gives two. ControlBytes passes its length of 4 because its last byte is a NUL,
// at which a string built from the bare literal would end.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonStrings,
    testing::Values(JsonCase{"Plain", "A0-B0", "\"A0-B0\""},
                    JsonCase{"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
                    JsonCase{"ControlBytes", std::string("\n\x1b\x7f\0", 4),
                             "\"\\u000a\\u001b\\u007f\\u0000\""},
                    JsonCase{"ValidUtf8", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x94\x8C",
                             "\"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x94\x8C\""},
                    JsonCase{"Latin1", "box\xE9", "\"box\xEF\xBF\xBD\""},
                    JsonCase{"Overlong", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
                    JsonCase{"Surrogate", "\xED\xA0\x80",
                             "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
                    JsonCase{"BeyondUnicode", "\xF4\x90\x80\x80",
                             "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
                    JsonCase{"CutSequence", "\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""}),
    RowName());

} // namespace
