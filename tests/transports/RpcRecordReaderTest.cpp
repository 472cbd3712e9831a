// Record marking read back: fragments joined, records split anywhere by TCP, and an announced
// length beyond the limit refused before anything of it is held.
#include "transports/vxi11/RpcRecordReader.h"

#include <gtest/gtest.h>

namespace {

// Packs the four-byte mark by hand, most significant byte first, which keeps the input independent
// of RecordMarked. The top bit flags a record's last fragment, leaving 31 bits for the length:
// Mark(3, true) gives 80 00 00 03.
std::string Mark(std::uint32_t length, bool last) {
    const std::uint32_t mark = length | (last ? 0x8000'0000U : 0);
    return {static_cast<char>(mark >> 24), static_cast<char>((mark >> 16) & 0xFF),
            static_cast<char>((mark >> 8) & 0xFF), static_cast<char>(mark & 0xFF)};
}

TEST(RpcRecordReader, JoinsFragmentsAndSplitsRecordsHoweverTheBytesCome) {
    const std::string stream =
        Mark(3, false) + "abc" + Mark(2, true) + "de" + Mark(0, true) + Mark(4, true) + "wxyz";
    // Piece sizes run from one byte to the whole 25-byte stream, so cuts fall inside marks as well
    // as inside bodies.
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        RpcRecordReader reader(100);
        std::vector<std::string> records;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            ASSERT_TRUE(reader.Add(std::string_view(stream).substr(at, piece)));
            // One Add can complete several records, all three when the piece is the whole stream,
            // so the reader is drained before the next Add.
            while (auto record = reader.NextRecord()) {
                records.push_back(*record);
            }
        }
        EXPECT_EQ(records, (std::vector<std::string>{"abcde", "", "wxyz"}));
        EXPECT_FALSE(reader.HoldsPartialRecord());
    }
}

TEST(RpcRecordReader, RefusesARecordBeyondTheLimitAtItsMark) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each row passes the limit of 10 at a mark with no body behind it; in the last one 6 + 6
    // makes 12, although either fragment alone would fit.
    const Case cases[] = {
        {"one fragment of 2 GiB", Mark(0x7FFF'FFF0U, true)},
        {"one fragment one byte too long", Mark(11, true)},
        {"fragments that add up beyond it", Mark(6, false) + "abcdef" + Mark(6, true)},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        RpcRecordReader reader(10);
        EXPECT_FALSE(reader.Add(each.bytes));
        EXPECT_TRUE(reader.Failed());
        EXPECT_FALSE(reader.NextRecord());
        // A refusal is final: even a well-formed one-byte record is turned away afterwards.
        EXPECT_FALSE(reader.Add(Mark(1, true) + "a"));
    }
    RpcRecordReader atLimit(10);
    EXPECT_TRUE(atLimit.Add(Mark(10, true) + "0123456789"));
    EXPECT_EQ(atLimit.NextRecord(), "0123456789");
}

TEST(RpcRecordReader, HoldsARecordCutShort) {
    RpcRecordReader reader(100);
    EXPECT_TRUE(reader.Add(Mark(5, true) + "ab"));
    EXPECT_FALSE(reader.NextRecord());
    EXPECT_TRUE(reader.HoldsPartialRecord());
}

TEST(RpcRecordReader, MarkedBodiesReadBack) {
    RpcRecordReader reader(100);
    EXPECT_TRUE(reader.Add(RecordMarked("hello") + RecordMarked("")));
    EXPECT_EQ(reader.NextRecord(), "hello");
    // An empty body is still a record, distinct from the empty optional that means none is left.
    EXPECT_EQ(reader.NextRecord(), "");
    EXPECT_FALSE(reader.NextRecord());
}

} // namespace
