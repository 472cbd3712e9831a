// Reading program messages: headers, every parameter form, and the messages that can't be read.
#include "instrument/ScpiProgram.h"
#include "NamedRow.h"
#include "instrument/HeaderPattern.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ScpiProgram, ReadsHeaderForms) {
    // Leading blanks are skipped and the question mark becomes a flag instead of part of the node.
    // The common header keeps its star and is given in capitals, while the nodes of the rooted
    // header below keep the case they were written in.
    const auto common = ParseProgramUnit("  *idn?");
    ASSERT_EQ(common.error.code, 0);
    EXPECT_TRUE(common.unit.common);
    EXPECT_TRUE(common.unit.query);
    EXPECT_EQ(common.unit.nodes, std::vector<std::string>{"*IDN"});

    const auto rooted = ParseProgramUnit(":Sour:volt2:LEV 1");
    ASSERT_EQ(rooted.error.code, 0);
    EXPECT_TRUE(rooted.unit.rooted);
    EXPECT_FALSE(rooted.unit.query);
    EXPECT_EQ(rooted.unit.nodes, (std::vector<std::string>{"Sour", "volt2", "LEV"}));
}

TEST(ScpiProgram, ReadsEveryParameterForm) {
    // Holds ten parameters although it has more commas than that: those inside the quoted string,
    // the channel list and the block separate nothing. The block #15a;b,c has one length digit, 5,
    // so its data is the five bytes "a;b,c" and the next comma ends it.
    const auto parsed = ParseProgramUnit(
        "X +2.5E-1 mV, -.5,#hFf,#q17,#B1010,diff,\"a\"\"b;c\",(@1, 3:5,12:10),#15a;b,c, 7");
    ASSERT_EQ(parsed.error.code, 0) << parsed.error.detail;
    const auto& p = parsed.unit.parameters;
    ASSERT_EQ(p.size(), 10U);
    EXPECT_EQ(p[0].kind, ParameterKind::Decimal);
    EXPECT_EQ(p[0].number, 0.25);
    EXPECT_EQ(p[0].suffix, "MV");
    EXPECT_EQ(p[1].number, -0.5);
    EXPECT_EQ(p[1].suffix, "");
    EXPECT_EQ(p[2].kind, ParameterKind::NonDecimal);
    EXPECT_EQ(p[2].number, 255);
    EXPECT_EQ(p[3].number, 15);
    EXPECT_EQ(p[4].number, 10);
    EXPECT_EQ(p[5].kind, ParameterKind::Character);
    EXPECT_EQ(p[5].text, "diff");
    EXPECT_EQ(p[6].kind, ParameterKind::String);
    EXPECT_EQ(p[6].text, "a\"b;c");
    EXPECT_EQ(p[7].kind, ParameterKind::ChannelList);
    using Range = std::pair<std::int64_t, std::int64_t>;
    // Ranges stay as written: a single channel becomes a pair of equal ends, and 12:10 keeps its
    // downward order, which later decides the order of the readings.
    EXPECT_EQ(p[7].channelRanges, (std::vector<Range>{{1, 1}, {3, 5}, {12, 10}}));
    EXPECT_EQ(p[8].kind, ParameterKind::Block);
    // Unlike the string, whose quotes are taken off and whose doubled quote becomes one, the block
    // keeps its #15 head in the text.
    EXPECT_EQ(p[8].text, "#15a;b,c");
    EXPECT_EQ(p[9].kind, ParameterKind::Decimal);
    EXPECT_EQ(p[9].number, 7);
}

TEST(ScpiProgram, NumbersTooLargeForADoubleAreInfinite) {
    // An overflowing number still parses without an error and turns into an infinity, so a range
    // check further on can refuse it. The hexadecimal one has 20 digits, 80 bits, and is expected
    // as infinity too.
    const auto parsed = ParseProgramUnit("X 1E999,-1E999,#HFFFFFFFFFFFFFFFFFFFF");
    ASSERT_EQ(parsed.error.code, 0) << parsed.error.detail;
    EXPECT_EQ(parsed.unit.parameters[0].number, HUGE_VAL);
    EXPECT_EQ(parsed.unit.parameters[1].number, -HUGE_VAL);
    EXPECT_EQ(parsed.unit.parameters[2].number, HUGE_VAL);
}

// Too small for a double is 0, with the number's sign; which side a number falls on is its
// first digit's power of ten, its exponent beyond 64 bits included.
TEST(ScpiProgram, NumbersBeyondADoubleAreZeroOrInfinite) {
    // The written exponent alone does not decide. 0.0005E-321 is 5E-325, too small for a double,
    // and 100E307 is 1E309, too large for one. The last two exponents have twenty digits, so they
    // don't fit a 64-bit integer either.
    const auto parsed = ParseProgramUnit("X 1E-400,-1e-400,0.0005E-321,100E307,-12.5e308,"
                                         "1E-99999999999999999999,1E+99999999999999999999");
    ASSERT_EQ(parsed.error.code, 0) << parsed.error.detail;
    const auto& p = parsed.unit.parameters;
    ASSERT_EQ(p.size(), 7U);
    EXPECT_EQ(p[0].number, 0);
    // The sign is checked apart because -0.0 compares equal to 0.
    EXPECT_FALSE(std::signbit(p[0].number));
    EXPECT_EQ(p[1].number, 0);
    EXPECT_TRUE(std::signbit(p[1].number));
    EXPECT_EQ(p[2].number, 0);
    EXPECT_EQ(p[3].number, HUGE_VAL);
    EXPECT_EQ(p[4].number, -HUGE_VAL);
    EXPECT_EQ(p[5].number, 0);
    EXPECT_EQ(p[6].number, HUGE_VAL);
}

TEST(ScpiProgram, SplitsAtSemicolonsOutsideStringsAndBlocks) {
    // In "#12;;" the 1 announces one length digit and the 2 two data bytes, so both semicolons
    // belong to the block and only the third ends the unit. The semicolon at the very end gives a
    // last, empty unit.
    const auto units = SplitProgramMessage("A 'x;y';B #12;;;C;");
    EXPECT_EQ(units, (std::vector<std::string_view>{"A 'x;y'", "B #12;;", "C", ""}));
}

struct BadUnit {
    std::string name;
    std::string text;
};

class UnreadableUnits : public testing::TestWithParam<BadUnit> {};

TEST_P(UnreadableUnits, AreSyntaxErrors) {
    const auto parsed = ParseProgramUnit(GetParam().text);
    EXPECT_EQ(parsed.error.code, -102) << GetParam().text;
}

// Some rows break off early: #15ab promises five bytes and has two, and (@1:) lacks the end of its
// range. Others hold one thing too many or too few between commas, such as "X 1,,2" and "X 1 2".
INSTANTIATE_TEST_SUITE_P(
    Units, UnreadableUnits,
    testing::Values(BadUnit{"Empty", "  "}, BadUnit{"EmptyNode", "MEAS::VOLT?"},
                    BadUnit{"NodeStartsWithDigit", "1MEAS?"}, BadUnit{"LoneStar", "*?"},
                    BadUnit{"EmptyParameter", "X 1,,2"}, BadUnit{"TrailingComma", "X 1,"},
                    BadUnit{"MissingComma", "X 1 2"}, BadUnit{"OpenString", "X 'abc"},
                    BadUnit{"ShortBlock", "X #15ab"}, BadUnit{"ChannelWord", "X (@a)"},
                    BadUnit{"OpenChannelList", "X (@1,2"}, BadUnit{"OpenRange", "X (@1:)"},
                    BadUnit{"BadHexDigit", "X #HFG"}, BadUnit{"NoHexDigits", "X #H"},
                    BadUnit{"StrayByte", "X $"}, BadUnit{"SignOnly", "X -"}),
    RowName());

// Each a header run into what follows it: the error says a space is missing there.
TEST(ScpiProgram, HeaderWithoutSpaceIsASeparatorError) {
    // The -111 must win over -102 here, since what follows the header would often be readable by
    // itself.
    for (const char* text :
         {"MEAS:VOLT:DC?(@1)", "*ESE#H20", "SOUR:VOLT-1,(@1)", "SYST:VERS?X", "INP:MODE\"SING\""}) {
        const auto parsed = ParseProgramUnit(text);
        EXPECT_EQ(parsed.error.code, -111) << text;
    }
    EXPECT_EQ(ParseProgramUnit("MEAS?(@1)").error.detail, "no space between the header and '('");
}

TEST(ScpiProgram, FindsBytesOutsidePrintableAscii) {
    // A tab passes although it is a control character. The result is the index of the first bad
    // byte: DEL follows the five characters of "*IDN?", so it is at 5.
    EXPECT_EQ(FindInvalidByte("MEAS? (@1)\t"), std::string_view::npos);
    EXPECT_EQ(FindInvalidByte("*IDN?\x7F"), 5U);
    EXPECT_EQ(FindInvalidByte("\xC3\xA9"), 0U);
    // The length is given because a view made from the bare literal would end at the NUL and hold
    // only "A".
    EXPECT_EQ(FindInvalidByte(std::string_view("A\0B", 3)), 1U);
}

// One header match: nodes are already split at their colons, as ParseProgramUnit gives them. The
// result has three values, so that a known header with a bad number can be told from an unknown
// one.
struct HeaderCase {
    std::string name;
    std::string pattern;
    std::vector<std::string> nodes;
    HeaderMatch expected;
};

class HeaderPatterns : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderPatterns, Match) {
    EXPECT_EQ(HeaderPattern(GetParam().pattern).Match(GetParam().nodes), GetParam().expected);
}

// The capitals of a node are its short form and the whole word its long form, with nothing between
// accepted. Brackets mark what may be left out, and [1|2] lists the numbers a node may carry.
const std::string sourceVoltage = "SOURce:VOLTage[:LEVel][:IMMediate][:AMPLitude]";
const std::string numberedSource = "[SOURce[1|2]:]VOLTage[:LEVel]";

// SuffixOutOfRange needs a header that fits apart from its number: CURR2 is just No, because CURR
// is no node of the pattern. A node without a list takes 1, the same as no number, and refuses 0
// and 13. A list is no range: [1|12] refuses 2.
INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderPatterns,
    testing::Values(
        HeaderCase{"ShortForms", sourceVoltage, {"SOUR", "VOLT"}, HeaderMatch::Yes},
        HeaderCase{"LongFormsAnyCase", sourceVoltage, {"source", "Voltage"}, HeaderMatch::Yes},
        HeaderCase{"EveryOptionalNode",
                   sourceVoltage,
                   {"SOUR", "VOLT", "LEV", "IMM", "AMPL"},
                   HeaderMatch::Yes},
        HeaderCase{"SomeOptionalNodes", sourceVoltage, {"SOUR", "VOLT", "AMPL"}, HeaderMatch::Yes},
        HeaderCase{"OptionalNodesOutOfOrder",
                   sourceVoltage,
                   {"SOUR", "VOLT", "AMPL", "LEV"},
                   HeaderMatch::No},
        HeaderCase{"NeitherShortNorLong", sourceVoltage, {"SOURC", "VOLT"}, HeaderMatch::No},
        HeaderCase{"MandatoryNodeLeftOut", sourceVoltage, {"VOLT"}, HeaderMatch::No},
        HeaderCase{"ExtraNode", "SYSTem:VERSion", {"SYST", "VERS", "X"}, HeaderMatch::No},
        HeaderCase{"SuffixOne", "MEASure:VOLTage[:DC]", {"MEAS1", "VOLT"}, HeaderMatch::Yes},
        HeaderCase{
            "SuffixTwo", "MEASure:VOLTage[:DC]", {"MEAS", "VOLT13"}, HeaderMatch::SuffixOutOfRange},
        HeaderCase{
            "SuffixZero", "MEASure:VOLTage[:DC]", {"MEAS0", "VOLT"}, HeaderMatch::SuffixOutOfRange},
        HeaderCase{
            "SuffixOnUnknownNode", "MEASure:VOLTage[:DC]", {"MEAS", "CURR2"}, HeaderMatch::No},
        HeaderCase{"Common", "*IDN", {"*idn"}, HeaderMatch::Yes},
        HeaderCase{"DefaultNodeLeftOut", numberedSource, {"volt"}, HeaderMatch::Yes},
        HeaderCase{"DefaultNodeWritten", numberedSource, {"SOURCE", "VOLT"}, HeaderMatch::Yes},
        HeaderCase{"ListedSuffix", numberedSource, {"SOUR2", "VOLT"}, HeaderMatch::Yes},
        HeaderCase{
            "SuffixNotListed", numberedSource, {"SOUR3", "VOLT"}, HeaderMatch::SuffixOutOfRange},
        HeaderCase{"SuffixOnANodeWithoutList",
                   numberedSource,
                   {"SOUR2", "VOLT2"},
                   HeaderMatch::SuffixOutOfRange},
        HeaderCase{"TwoDigitSuffix", "OUTPut[1|12]:STATe", {"OUTP12", "STAT"}, HeaderMatch::Yes},
        HeaderCase{"OnlyTheListedNumbers",
                   "OUTPut[1|12]:STATe",
                   {"OUTP2", "STAT"},
                   HeaderMatch::SuffixOutOfRange}),
    RowName());

TEST(HeaderPattern, GivesTheSuffixOfItsNumberedNode) {
    const HeaderPattern pattern(numberedSource);
    // Splits the suffixes off the nodes first, then asks the pattern which listed number was
    // written.
    const auto suffixOf = [&](std::vector<std::string> nodes) {
        return pattern.ListedSuffix(ReadWrittenHeader(nodes));
    };
    EXPECT_EQ(suffixOf({"SOUR2", "VOLT"}), 2);
    // The suffix is read as a number, so 01 is 1.
    EXPECT_EQ(suffixOf({"SOURCE01", "VOLT", "LEV"}), 1);
    // No value comes back when the node has no number, when it is left out, or when the header
    // does not match at all, as with CURR. A caller can thus tell a written 1 from none.
    EXPECT_EQ(suffixOf({"SOUR", "VOLT"}), std::nullopt);
    EXPECT_EQ(suffixOf({"VOLT"}), std::nullopt);
    EXPECT_EQ(suffixOf({"SOUR2", "CURR"}), std::nullopt);
}

} // namespace
