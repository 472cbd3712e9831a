// The self-test's judging on made-up measurements, and the JSON strings every report writes.
#include "NamedRow.h"
#include "cli/JsonText.h"
#include "cli/selftest/JudgeLines.h"
#include "cli/selftest/LikelyCauseText.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        readings.pinA[0] = step.output == AnalogOutput::One ? step.volts : 0;
        readings.pinA[1] = step.output == AnalogOutput::Two ? step.volts : 0;
        change(readings, step);
        for (std::size_t pin = 0; pin < readings.differential.size(); ++pin) {
            readings.differential[pin] = readings.pinA[pin] - readings.pinB[pin];
        }
        measured.readings.push_back(readings);
    }
    for (const auto pattern : SelfTestPatterns()) {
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
    ASSERT_EQ(failures.size(), 2U);
    EXPECT_EQ(failures[0], "A0 follows output 1 with a gain of 0.500 and an offset of 0.000 V: "
                           "calibration, or a divider in the box?");
}

TEST(SelfTestJudging, CrossedP1LinesAreNamed) {
    // D0 and D1 swapped between P0 and P1.
    const auto failures =
        Failures(Loopback([](StepReadings&, const OutputStep&) {},
                          [](std::uint8_t written) {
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
    const CauseCase cases[] = {
        {"ShortToTheWiredPin",
         [](StepReadings& readings, const OutputStep&) { readings.pinA[5] = readings.pinA[0]; },
         {{"A5", {Kind::ShortTo, {a0}}}}},
        {"WireOnAnotherPin",
         [](StepReadings& readings, const OutputStep&) {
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

struct JsonCase {
    const char* name;
    std::string text;
    std::string json;
};

class JsonStrings : public testing::TestWithParam<JsonCase> {};

TEST_P(JsonStrings, AreEscapedAndValidUtf8) {
    EXPECT_EQ(JsonString(GetParam().text), GetParam().json);
}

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
