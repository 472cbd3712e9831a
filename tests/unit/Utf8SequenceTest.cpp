// The one UTF-8 check that escaped messages and JSON share: where well-formed UTF-8 begins and
// ends.
#include "common/Utf8Sequence.h"
#include "NamedRow.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using namespace zentavo;
using namespace std::string_view_literals;

// Runs a table of byte texts through the length check and, where a character was found, through
// the decoder. A length of 0 means that the text is empty or does not begin with a well-formed
// character. The decoder is given exactly the bytes that were measured, so the two functions are
// tested in the order they depend on each other.
struct SequenceCase {
    const char* name;
    std::string_view text;
    std::size_t length;
    // Of the first character, when there is one.
    char32_t codePoint;
};

class Utf8Sequences : public testing::TestWithParam<SequenceCase> {};

TEST_P(Utf8Sequences, AreMeasuredAndDecoded) {
    const auto& c = GetParam();
    const std::size_t length = Utf8SequenceLength(c.text);
    // Stops the row on a wrong length, since decoding a wrongly cut sequence would say nothing.
    ASSERT_EQ(length, c.length);
    if (length > 0) {
        // For C3 A4 followed by "rest", only two bytes are passed on: 3 * 64 + 0x24 is 0xE4.
        EXPECT_EQ(Utf8CodePoint(c.text.substr(0, length)), c.codePoint);
    }
}

// The rows sit on both sides of each limit. E0 9F BF would decode to 0x7FF, which fits in two
// bytes, so it is overlong; F4 90 80 80 would be 0x110000, one past the last code point. The Nul
// row needs the sv suffix, because a plain literal would end at its zero byte and be empty. The
// last row splits its literal so that the A is not read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Sequences,
    testing::Values(SequenceCase{"Ascii", "A", 1, 0x41},
                    // Controls are well-formed: the caller decides whether to show them.
                    SequenceCase{"Nul", "\0"sv, 1, 0x00}, SequenceCase{"Escape", "\x1b", 1, 0x1B},
                    SequenceCase{"OnlyTheFirstCharacter", "\xC3\xA4rest", 2, 0xE4},
                    SequenceCase{"TwoBytesLowest", "\xC2\x80", 2, 0x80},
                    SequenceCase{"TwoBytesHighest", "\xDF\xBF", 2, 0x7FF},
                    SequenceCase{"ThreeBytesLowest", "\xE0\xA0\x80", 3, 0x800},
                    SequenceCase{"BeforeTheSurrogates", "\xED\x9F\xBF", 3, 0xD7FF},
                    SequenceCase{"ThreeBytesHighest", "\xEF\xBF\xBF", 3, 0xFFFF},
                    SequenceCase{"FourBytesLowest", "\xF0\x90\x80\x80", 4, 0x10000},
                    SequenceCase{"LastCodePoint", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
                    SequenceCase{"Empty", "", 0, 0}, SequenceCase{"LoneContinuation", "\x80", 0, 0},
                    SequenceCase{"OverlongTwoBytes", "\xC1\xBF", 0, 0},
                    SequenceCase{"OverlongThreeBytes", "\xE0\x9F\xBF", 0, 0},
                    SequenceCase{"OverlongFourBytes", "\xF0\x8F\xBF\xBF", 0, 0},
                    SequenceCase{"Surrogate", "\xED\xA0\x80", 0, 0},
                    SequenceCase{"BeyondUnicode", "\xF4\x90\x80\x80", 0, 0},
                    SequenceCase{"LeadPastF4", "\xF5\x80\x80\x80", 0, 0},
                    SequenceCase{"CutSequence", "\xE2\x82", 0, 0},
                    SequenceCase{"AsciiForAContinuation",
                                 "\xE2\x82"
                                 "A",
                                 0, 0}),
    RowName());

} // namespace
