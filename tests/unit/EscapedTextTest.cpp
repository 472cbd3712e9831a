// How a configuration message shows a text: quoted, control bytes escaped, long texts cut.
#include "common/EscapedText.h"
#include "NamedRow.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace zentavo;
using namespace std::string_view_literals;

// Checks how Quoted() and EscapedText() write texts that could disturb a terminal or mislead a
// reader. A table of rows feeds one test body, which compares Quoted() with the exact expected
// text; a separate test runs EscapedText() over its own result. The rows show three treatments:
// control codes and bytes that are not valid UTF-8 come out as \xNN, invisible or
// direction-changing characters as their code points, and ordinary characters unchanged. Long
// texts are cut and end in an ellipsis.
struct QuoteCase {
    const char* name;
    // Carries its own length, so the NulByte row keeps the V after the zero byte.
    std::string_view text;
    const char* shown;
};

class QuotedText : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuotedText, IsSafeToPrint) {
    EXPECT_EQ(Quoted(GetParam().text), GetParam().shown);
}

// Must outlive the tests, since its row only views it.
const std::string sixtyBytes(60, 'x');

INSTANTIATE_TEST_SUITE_P(
    Texts, QuotedText,
    testing::Values(QuoteCase{"Plain", "2.5 V", "'2.5 V'"}, QuoteCase{"Empty", "", "''"},
                    QuoteCase{"NulByte", "5\0V"sv, "'5\\x00V'"},
                    QuoteCase{"TerminalEscape", "\x1b]0;owned\x07", "'\\x1B]0;owned\\x07'"},
                    QuoteCase{"TabAndDelete", "a\tb\x7f", "'a\\x09b\\x7F'"},
                    QuoteCase{"Umlauts", "Gerät", "'Gerät'"},
                    // Invisible, or turning the text around: shown by their code points.
                    QuoteCase{"ByteOrderMarkInside", "a\xEF\xBB\xBF", "'a\\uFEFF'"},
                    QuoteCase{"RightToLeftOverride", "\xE2\x80\xAE evil", "'\\u202E evil'"},
                    QuoteCase{"RightToLeftIsolate",
                              "a\xE2\x81\xA7"
                              "b\xE2\x81\xA9",
                              "'a\\u2067b\\u2069'"},
                    QuoteCase{"ZeroWidthSpace",
                              "v\xE2\x80\x8B"
                              "cc",
                              "'v\\u200Bcc'"},
                    QuoteCase{"LineSeparator",
                              "a\xE2\x80\xA8"
                              "b",
                              "'a\\u2028b'"},
                    QuoteCase{"SoftHyphen", "a\xC2\xAD", "'a\\u00AD'"},
                    QuoteCase{"ArabicLetterMark", "\xD8\x9C", "'\\u061C'"},
                    QuoteCase{"TagCharacter", "\xF3\xA0\x81\x81", "'\\U000E0041'"},
                    // Their neighbours in the tables are ordinary characters.
                    QuoteCase{"Printable", "\xE2\x80\x90\xE2\x80\xB0\xEF\xBB\xBE\xF0\x9F\x94\x8C",
                              "'\xE2\x80\x90\xE2\x80\xB0\xEF\xBB\xBE\xF0\x9F\x94\x8C'"},
                    QuoteCase{"C1Control",
                              "a\xC2\x9B"
                              "2J",
                              "'a\\xC2\\x9B2J'"},
                    QuoteCase{"NotUtf8", "\xFF\xFE", "'\\xFF\\xFE'"},
                    QuoteCase{"TruncatedSequence", "\xE2\x82", "'\\xE2\\x82'"},
                    QuoteCase{"OverlongSlash", "\xC0\xAF", "'\\xC0\\xAF'"},
                    QuoteCase{"Surrogate", "\xED\xA0\x80", "'\\xED\\xA0\\x80'"},
                    QuoteCase{"SixtyBytes", sixtyBytes,
                              "'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'"},
                    QuoteCase{"SixtyOneBytes",
                              "0123456789012345678901234567890123456789012345678901234567890",
                              "'012345678901234567890123456789012345678901234567890123456789…'"},
                    // The cut never splits a character: the last one is shown whole.
                    QuoteCase{"CutAfterAWholeCharacter",
                              "01234567890123456789012345678901234567890123456789012345678ää",
                              "'01234567890123456789012345678901234567890123456789012345678ä…'"}),
    RowName());

// Messages escape what they show and the place that writes them escapes the whole message again:
// the second pass must change nothing.
TEST(EscapedText, TwiceIsOnce) {
    // The \\x41 here is already four plain characters. It must come through as it is, because a
    // backslash that was itself escaped would grow with each pass.
    const std::string_view text = "a\x1b[2J \xE2\x80\xAE \xFF \\x41 \xC3\xA4 \xF3\xA0\x81\x81"sv;
    const std::string once = EscapedText(text);
    // Compared with a literal first: a function that returned its input unchanged would also
    // satisfy the comparison below.
    EXPECT_EQ(once, "a\\x1B[2J \\u202E \\xFF \\x41 \xC3\xA4 \\U000E0041");
    EXPECT_EQ(EscapedText(once), once);
}

} // namespace
