// What a transport strips off the end of a message before the session runs it.
#include "instrument/MessageTerminator.h"
#include "NamedRow.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TerminatorCase {
    std::string name;
    std::string received;
    std::string message;
};

class Terminators : public testing::TestWithParam<TerminatorCase> {};

TEST_P(Terminators, OneIsRemoved) {
    // WithoutTerminator takes off at most one ending, so whatever stands before it reaches the
    // session unchanged.
    EXPECT_EQ(WithoutTerminator(GetParam().received), GetParam().message);
}

// A carriage return goes only together with the newline after it: "*IDN?\r\r\n" loses its last two
// bytes and keeps the first \r, while "*IDN?\r" keeps everything. A bare "\r\n" becomes an empty
// message.
INSTANTIATE_TEST_SUITE_P(
    Ends, Terminators,
    testing::Values(TerminatorCase{"Newline", "*IDN?\n", "*IDN?"},
                    TerminatorCase{"CarriageReturnNewline", "*IDN?\r\n", "*IDN?"},
                    TerminatorCase{"None", "*IDN?", "*IDN?"},
                    TerminatorCase{"OnlyOne", "*IDN?\n\n", "*IDN?\n"},
                    TerminatorCase{"LoneCarriageReturnStays", "*IDN?\r", "*IDN?\r"},
                    TerminatorCase{"OnlyOneCarriageReturn", "*IDN?\r\r\n", "*IDN?\r"},
                    TerminatorCase{"NewlineInsideStays", "A\nB", "A\nB"},
                    TerminatorCase{"EmptyMessage", "\r\n", ""}),
    RowName());

} // namespace
