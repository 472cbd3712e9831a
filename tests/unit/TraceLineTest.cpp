// Trace lines: number texts, channel codes, whole lines written and read back.
#include "devicelib/trace/TraceLine.h"
#include "NamedRow.h"

#include <gtest/gtest.h>

#include <ostream>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace zentavo;

// Checks the text form of trace lines in both directions, mostly through tables of rows. Single
// numbers and channel codes come first, then whole lines, then the notes about dropped lines, then
// texts the reader must refuse. The rows of whole lines are used twice, once to write and once to
// read, so each row's text and line must be exact counterparts. Note rows go through the line
// reader before their count is taken, because a note has to be a readable trace line too.
constexpr double inf = std::numeric_limits<double>::infinity();

struct DoubleCase {
    const char* name;
    double value;
    const char* text;
};

class TraceDouble : public testing::TestWithParam<DoubleCase> {};

TEST_P(TraceDouble, IsTheShortestText) {
    EXPECT_EQ(TraceNumber(GetParam().value), GetParam().text);
}

// A float widened to double keeps its rounding error, so 0.1f becomes 0.10000000149011612 and not
// 0.1. The sign survives on zero and on infinity but is dropped from a NaN, so both NaN rows
// expect the same text. A negative exponent below ten has two digits, as in 1e-07.
INSTANTIATE_TEST_SUITE_P(
    Values, TraceDouble,
    testing::Values(
        DoubleCase{"Whole", 5.0, "5"}, DoubleCase{"Half", 2.5, "2.5"}, DoubleCase{"Zero", 0.0, "0"},
        DoubleCase{"NegativeZero", -0.0, "-0"}, DoubleCase{"Tenth", 0.1, "0.1"},
        DoubleCase{"Third", 1.0 / 3.0, "0.3333333333333333"},
        DoubleCase{"WidenedFloatTenth", 0.1f, "0.10000000149011612"},
        DoubleCase{"Tiny", 1e-7, "1e-07"}, DoubleCase{"Negative", -9.875, "-9.875"},
        DoubleCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), "nan"},
        DoubleCase{"NegativeNotANumber",
                   std::copysign(std::numeric_limits<double>::quiet_NaN(), -1.0), "nan"},
        DoubleCase{"Infinity", inf, "inf"}, DoubleCase{"NegativeInfinity", -inf, "-inf"}),
    RowName());

TEST(TraceDoubleText, ReadsBackToTheSameValue) {
    // Values where too few digits would show: 0.1 + 0.2 is not the double nearest 0.3, 5e-324 is
    // the smallest positive double, and 9.999999999999998 must not become 10.
    for (const double value : {0.1 + 0.2, 1e300, 5e-324, std::numeric_limits<double>::max(),
                               -1.0 / 7.0, 9.999999999999998}) {
        const std::string text = TraceNumber(value);
        // No value in the list is zero, so a text that from_chars cannot read leaves 0.0 here and
        // fails the comparison.
        double readBack = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), readBack);
        EXPECT_EQ(readBack, value) << text;
    }
}

TEST(TraceFloat, IsWrittenAsTheFloatItIs) {
    EXPECT_EQ(TraceNumber(std::copysign(std::numeric_limits<float>::quiet_NaN(), -1.0f)), "nan");
    // The same float gives a longer text once it is widened to double, so TraceNumber must format
    // a float as a float.
    EXPECT_EQ(TraceNumber(0.1f), "0.1");
    EXPECT_EQ(TraceNumber(-9.9f), "-9.9");
    EXPECT_EQ(TraceNumber(10.0f), "10");
    EXPECT_EQ(TraceNumber(0.0f), "0");
}

TEST(TraceIntegers, AreDecimal) {
    EXPECT_EQ(TraceNumber(-1), "-1");
    // An unsigned char must come out as its number, not as the character with that code.
    EXPECT_EQ(TraceNumber(static_cast<unsigned char>(255)), "255");
}

TEST(TraceChannelCode, IsTwoUpperCaseHexDigits) {
    EXPECT_EQ(TraceChannelCode(0x00), "0x00");
    // Small codes are padded to two digits. Together with 0xF0 below, this also catches swapped
    // halves of the byte.
    EXPECT_EQ(TraceChannelCode(0x0F), "0x0F");
    EXPECT_EQ(TraceChannelCode(0xF0), "0xF0");
    EXPECT_EQ(TraceChannelCode(0xAB), "0xAB");
}

struct LineCase {
    const char* name;
    TraceLine line;
    const char* text;
};

class TraceLines : public testing::TestWithParam<LineCase> {};

TEST_P(TraceLines, AreWrittenInTheirForm) {
    EXPECT_EQ(FormatTraceLine(GetParam().line), GetParam().text);
}

TEST_P(TraceLines, ReadBackToTheSameCall) {
    // ParseTraceLine returns an optional. An empty one never equals a line, so a refused text
    // fails here without being dereferenced.
    EXPECT_EQ(ParseTraceLine(GetParam().text), GetParam().line);
}

// The time 9007199254740993 is 2^53 + 1, which a double cannot hold, so it must stay an integer on
// the way out and back. Arguments are kept as texts, which is why 0x00 does not turn into 0. The
// two note rows build their line with DroppedLinesNote and so tie its wording to the reader.
INSTANTIATE_TEST_SUITE_P(
    Calls, TraceLines,
    testing::Values(
        LineCase{
            "ArgumentsAndResult", {335, {"getADV", {"1", "0x00"}, "0"}}, "335 getADV 1 0x00 = 0"},
        LineCase{
            "OnlyAResult", {0, {"IsZentavoInitialized", {}, "1"}}, "0 IsZentavoInitialized = 1"},
        LineCase{"OnlyArguments",
                 {1, {"putDAVolt", {"1", "-0.1", "1"}, std::nullopt}},
                 "1 putDAVolt 1 -0.1 1"},
        LineCase{"NameAlone", {2410, {"DeInitZentavo", {}, std::nullopt}}, "2410 DeInitZentavo"},
        LineCase{
            "NonFiniteResult", {7, {"GetADRefVoltage", {}, "-inf"}}, "7 GetADRefVoltage = -inf"},
        LineCase{"LongRun", {9007199254740993, {"GetUDC", {}, "5"}}, "9007199254740993 GetUDC = 5"},
        LineCase{"NoteOfLinesDropped", DroppedLinesNote(4520, 17), "4520 # 17 lines dropped"},
        LineCase{"NoteOfOneLineDropped", DroppedLinesNote(4520, 1), "4520 # 1 line dropped"}),
    RowName());

TEST(TraceCallText, IsTheLineWithoutItsTime) {
    const TraceCall call{"getADV", {"1", "0xF0"}, "2.5"};
    EXPECT_EQ(call.Text(), "getADV 1 0xF0 = 2.5");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((TraceCall{"SetDigitalPortP0", {"255"}, std::nullopt}.Text()),
              "SetDigitalPortP0 255");
}

struct NoteCase {
    const char* name;
    const char* text;
    // Empty when the line is a readable trace line but not a note of dropped lines.
    std::optional<std::int64_t> count;
};

class DroppedLinesNotes : public testing::TestWithParam<NoteCase> {};

TEST_P(DroppedLinesNotes, SayHowManyLinesWereDropped) {
    const auto line = ParseTraceLine(GetParam().text);
    // Rows that are no notes must parse as well; the check also guards the dereference below.
    ASSERT_TRUE(line) << "a reader of trace lines would fail on it";
    EXPECT_EQ(DroppedLinesCount(line->call), GetParam().count);
}

// Only the exact wording counts as a note: "1 line" but "17 lines", so "2 line" is refused, and so
// are a count of zero and a note that carries a result.
INSTANTIATE_TEST_SUITE_P(
    Notes, DroppedLinesNotes,
    testing::Values(NoteCase{"Many", "4520 # 17 lines dropped", 17},
                    NoteCase{"One", "4520 # 1 line dropped", 1},
                    NoteCase{"ACall", "4520 GetUDC = 5", std::nullopt},
                    NoteCase{"CountNotANumber", "4520 # x lines dropped", std::nullopt},
                    NoteCase{"NoLines", "4520 # 0 lines dropped", std::nullopt},
                    NoteCase{"WrongNumber", "4520 # 2 line dropped", std::nullopt},
                    NoteCase{"SomeOtherNote", "4520 # 17 lines kept", std::nullopt},
                    NoteCase{"NoteWithAResult", "4520 # 17 lines dropped = 1", std::nullopt}),
    RowName());

class UnreadableTraceLines : public testing::TestWithParam<const char*> {};

TEST_P(UnreadableTraceLines, AreRefused) {
    EXPECT_EQ(ParseTraceLine(GetParam()), std::nullopt);
}

// The form is strict: one space between parts, none at either end, no tab, no line end, a time of
// plain digits, and exactly one word after the equals sign. The time 99999999999999999999 has 20
// digits and overflows a 64-bit integer, so it is refused rather than clamped.
INSTANTIATE_TEST_SUITE_P(Texts, UnreadableTraceLines,
                         testing::Values("", "335", "GetUDC = 5", "-1 GetUDC = 5", "+1 GetUDC = 5",
                                         "1.5 GetUDC = 5", "1x GetUDC = 5",
                                         "99999999999999999999 GetUDC", "1  GetUDC = 5",
                                         "1 GetUDC = 5 ", " 1 GetUDC", "1 GetUDC =",
                                         "1 GetUDC = 5 6", "1 GetUDC = =", "1 = 5", "1 GetUDC\t= 5",
                                         "1 GetUDC = 5\n2 GetUDC = 5", "1 GetUDC = 5\r"));

} // namespace
