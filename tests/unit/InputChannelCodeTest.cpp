// Channel codes for every input mode, including channel numbers outside each mode's range.
#include "device/InputChannelCode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Checks InputChannelCode() in three input modes against one table. Each row names a channel and
// the code expected in each mode, and three tests read one column apiece, so a new row has to be
// right in all of them. One list holds the channels in ordinary use, the other the numbers at and
// beyond the ends of the ranges.
struct ChannelCodes {
    std::uint8_t channel;
    // Both hex digits hold the channel's index from 0: channel 3 gives 0x22.
    std::uint8_t differential;
    // Channels 1 to 12 put the index in the low digit and F in the high one; 13 to 24 swap the
    // two. Channel 12 gives 0xFB, channel 13 0x0F.
    std::uint8_t sequential;  // single-ended, "BNC-Box"
    // Channels go in pairs that share an index, the odd one with F first: channels 3 and 4 give
    // 0xF1 and 0x1F.
    std::uint8_t interleaved; // single-ended, any other box
};

class InputChannelCodeTest : public testing::TestWithParam<ChannelCodes> {};

TEST_P(InputChannelCodeTest, Differential) {
    const ChannelCodes row = GetParam();
    EXPECT_EQ(InputChannelCode(row.channel, InputMode::Differential), row.differential);
}

TEST_P(InputChannelCodeTest, SingleEndedSequential) {
    const ChannelCodes row = GetParam();
    EXPECT_EQ(InputChannelCode(row.channel, InputMode::SingleEndedSequential), row.sequential);
}

TEST_P(InputChannelCodeTest, SingleEndedInterleaved) {
    const ChannelCodes row = GetParam();
    EXPECT_EQ(InputChannelCode(row.channel, InputMode::SingleEndedInterleaved), row.interleaved);
}

// The twelve channels the panel reads.
INSTANTIATE_TEST_SUITE_P(
    PanelChannels, InputChannelCodeTest,
    testing::Values(ChannelCodes{1, 0x00, 0xF0, 0xF0}, ChannelCodes{2, 0x11, 0xF1, 0x0F},
                    ChannelCodes{3, 0x22, 0xF2, 0xF1}, ChannelCodes{4, 0x33, 0xF3, 0x1F},
                    ChannelCodes{5, 0x44, 0xF4, 0xF2}, ChannelCodes{6, 0x55, 0xF5, 0x2F},
                    ChannelCodes{7, 0x66, 0xF6, 0xF3}, ChannelCodes{8, 0x77, 0xF7, 0x3F},
                    ChannelCodes{9, 0x88, 0xF8, 0xF4}, ChannelCodes{10, 0x99, 0xF9, 0x4F},
                    ChannelCodes{11, 0xAA, 0xFA, 0xF5}, ChannelCodes{12, 0xBB, 0xFB, 0x5F}),
    [](const testing::TestParamInfo<ChannelCodes>& info) {
        // GoogleTest refuses two tests of the same name, so a channel may stand only once in a
        // list.
        return "Channel" + std::to_string(info.param.channel);
    });

// Differential mode knows 12 channels, single-ended 24; anything else reads channel 1.
INSTANTIATE_TEST_SUITE_P(
    RangeEdges, InputChannelCodeTest,
    testing::Values(ChannelCodes{0, 0x00, 0xF0, 0xF0}, ChannelCodes{13, 0x00, 0x0F, 0xF6},
                    ChannelCodes{14, 0x00, 0x1F, 0x6F}, ChannelCodes{24, 0x00, 0xBF, 0xBF},
                    ChannelCodes{25, 0x00, 0xF0, 0xF0}, ChannelCodes{255, 0x00, 0xF0, 0xF0}),
    [](const testing::TestParamInfo<ChannelCodes>& info) {
        return "Channel" + std::to_string(info.param.channel);
    });

} // namespace
