// Replies as the server writes them are read; anything else is no reply.
#include "devicelib/network/ScpiReply.h"

#include "NamedRow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zentavo::network {
namespace {

// Each test hands literal reply texts to one or two parsers and checks both the values read and
// the refusals. The caller states what it expects, such as a count of readings or replies or a
// range of whole numbers, and a text that doesn't fit yields an empty optional, never a partial
// result. Values are dereferenced only after ASSERT_TRUE has shown that they exist.
TEST(ScpiReply, ReadingsAsTheServerWritesThem) {
    const double infinity = std::numeric_limits<double>::infinity();
    const auto readings = ReplyReadings("1.5,-0.25,1e-07,0,9.9E+37,-9.9E+37,-10", 7);
    ASSERT_TRUE(readings.has_value());
    EXPECT_EQ(*readings, (std::vector<double>{1.5, -0.25, 1e-7, 0, infinity, -infinity, -10}));
    // NaN is not equal even to itself, so this reading can't join the vector compared above and is
    // checked with isnan.
    const auto notANumber = ReplyReading("9.91E+37");
    ASSERT_TRUE(notANumber.has_value());
    EXPECT_TRUE(std::isnan(*notANumber));
}

struct BadCase {
    std::string name;
    std::string text;
};

class BadReadings : public testing::TestWithParam<BadCase> {};

// Two readings are asked for each time, so "1.5" is one short and "1,2,3" one over. Texts such as
// "1,nan" have the right count and a good first field, so only the second can be the cause of the
// refusal.
TEST_P(BadReadings, AreNoReadings) {
    EXPECT_EQ(ReplyReadings(GetParam().text, 2), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Texts, BadReadings,
                         testing::Values(BadCase{"TooFew", "1.5"}, BadCase{"TooMany", "1,2,3"},
                                         BadCase{"Empty", ""}, BadCase{"EmptyField", "1,"},
                                         BadCase{"Word", "1,nan"}, BadCase{"Infinity", "1,inf"},
                                         BadCase{"Overflow", "1,1E999"}, BadCase{"Unit", "1,2V"},
                                         BadCase{"Space", "1, 2"}, BadCase{"Plus", "1,+2"},
                                         BadCase{"Hex", "1,0x10"}, BadCase{"Semicolon", "1;2"},

                                         BadCase{"Nul", std::string("1,2\0", 4)}),
                         RowName());

// Semicolons part replies and commas stay inside them: "1.5,2;165" is two replies, not three.
// Asking for one or for two must match exactly. The last two texts are one byte over the length
// limit, and 60000 separators where one is expected.
TEST(ScpiReply, RepliesOfALineAreCountedExactly) {
    const auto replies = SplitReplies("1.5,2;165", 2);
    ASSERT_TRUE(replies.has_value());
    EXPECT_EQ(*replies, (std::vector<std::string_view>{"1.5,2", "165"}));
    EXPECT_EQ(SplitReplies("1.5,2;165", 1), std::nullopt);
    EXPECT_EQ(SplitReplies("165", 2), std::nullopt);
    EXPECT_EQ(SplitReplies(std::string(maxReplyBytes + 1, '1'), 1), std::nullopt);
    EXPECT_EQ(SplitReplies(std::string(60000, ';'), 2), std::nullopt);
}

TEST(ScpiReply, WholeNumbersWithinTheirRange) {
    EXPECT_EQ(ReplyWholeNumber("165", 0, 255), 165);
    EXPECT_EQ(ReplyWholeNumber("0", 0, 255), 0);
    // 256 is one past the upper bound and -1 one below the lower. "#HFF" is refused although FF in
    // hexadecimal would be in range, and the last number is too large even for 64 bits.
    for (const char* bad : {"256", "-1", "1.0", "", " 1", "#HFF", "99999999999999999999"}) {
        EXPECT_EQ(ReplyWholeNumber(bad, 0, 255), std::nullopt) << bad;
    }
}

TEST(ScpiReply, OnlyNoErrorAtAllSaysAWriteTook) {
    EXPECT_TRUE(ReplySaysNoError("0"));
    // "0,-222" starts with a zero but carries a second code, and "00" is zero only as a number, so
    // neither a prefix nor the numeric value may decide. An empty reply doesn't count as success
    // either.
    for (const char* codes : {"-203", "-240", "-241", "0,-222", "", "00"}) {
        EXPECT_FALSE(ReplySaysNoError(codes)) << codes;
    }
}

TEST(ScpiReply, IdentityHasFourPrintableFields) {
    const auto identity = ReplyIdentity("Zentavo,ZentavoTest,rack-1,1.0.4.0");
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->maker, "Zentavo");
    EXPECT_EQ(identity->model, "ZentavoTest");
    EXPECT_EQ(identity->serial, "rack-1");
    EXPECT_EQ(identity->version, "1.0.4.0");
    // Three fields, then five, then four with a tab or an escape character inside one of them.
    for (const char* bad : {"Zentavo,ZentavoTest,1", "Zentavo,ZentavoTest,1,2,3",
                            "Zentavo,Zentavo\tTest,1,2", "Zentavo,ZentavoTest,\x1b[2J,2"}) {
        EXPECT_EQ(ReplyIdentity(bad).has_value(), false) << bad;
    }
}

} // namespace
} // namespace zentavo::network
