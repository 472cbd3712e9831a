// How a configuration message shows a text: quoted, control bytes escaped, long texts cut.
#include "devicelib/config/ConfigValue.h"
#include "NamedRow.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace zentavo;
using namespace std::string_view_literals;

// Compares what Quoted() returns with the exact expected characters, one test for each row of a
// table. A row holds the text and how it must be shown, and the single test body joins the two, so
// a new case needs a row and no new code. The rows cover ordinary text, control bytes, byte
// sequences that are not valid UTF-8 and the cut of long texts.
struct QuoteCase {
    const char* name;
    // A view rather than a C string, so that a row can hold a NUL byte: "5\0V"sv has three
    // characters, where a const char* would end after the 5.
    std::string_view text;
    const char* shown;
};

class QuotedText : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuotedText, IsSafeToPrint) {
    EXPECT_EQ(Quoted(GetParam().text), GetParam().shown);
}

// The SixtyBytes row keeps only a view of this string, so it has to live as long as the tests do.
const std::string sixtyBytes(60, 'x');

// Sixty bytes are shown whole, and of sixty-one the last gives way to the ellipsis. The C1Control
// literal is written in two pieces because a hex escape takes in all hex digits that follow, so
// \x9B and the 2 would run together.
INSTANTIATE_TEST_SUITE_P(
    Texts, QuotedText,
    testing::Values(QuoteCase{"Plain", "2.5 V", "'2.5 V'"}, QuoteCase{"Empty", "", "''"},
                    QuoteCase{"NulByte", "5\0V"sv, "'5\\x00V'"},
                    QuoteCase{"TerminalEscape", "\x1b]0;owned\x07", "'\\x1B]0;owned\\x07'"},
                    QuoteCase{"TabAndDelete", "a\tb\x7f", "'a\\x09b\\x7F'"},
                    QuoteCase{"Umlauts", "Gerät", "'Gerät'"},
                    QuoteCase{"ByteOrderMarkInside", "a\xEF\xBB\xBF", "'a\xEF\xBB\xBF'"},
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

} // namespace
