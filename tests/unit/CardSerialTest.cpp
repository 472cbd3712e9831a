// The serials our cards make: stable for one card, different for two, safe to stand unquoted.
#include "devicelib/CardSerial.h"

#include "NamedRow.h"

#include <gtest/gtest.h>

#include <string>

namespace zentavo {
namespace {

// Checks how serials are built, from a simulated card's folder and selector on one side and from a
// comedi board's name and device number on the other. The character filter is tested first by
// itself, and the simulated serial is then passed back through it to show that it needs no further
// change. The comedi serials run as a table of cases, compared with their exact text.
TEST(CardSerialTest, SerialTextKeepsOnlyCharactersSafeEverywhere) {
    EXPECT_EQ(SerialText("ni_pcimio-6221.b"), "ni_pcimio-6221.b");
    // Replacement works byte by byte and does not merge runs: the last four dashes stand for >, &
    // and the two bytes of one UTF-8 letter.
    EXPECT_EQ(SerialText("a,b;c \"d\"<e>&\xc3\xa9"), "a-b-c--d--e----");
}

TEST(CardSerialTest, SimulatedSerialIsTheSameForOneCardAndDiffersForAnother) {
    const std::string card = SimulatedCardSerial("/run/user/1000/zentavo-sim", 0);
    EXPECT_EQ(card, SimulatedCardSerial("/run/user/1000/zentavo-sim", 0));
    EXPECT_EQ(card, SimulatedCardSerial("/run/user/1000/zentavo-sim/", 0))
        << "a trailing slash names the same folder";
    EXPECT_NE(card, SimulatedCardSerial("/run/user/1000/zentavo-sim", 1));
    EXPECT_NE(card, SimulatedCardSerial("/run/user/1001/zentavo-sim", 0));
    // Card 1 of one folder must not meet card 11 of another through the joined text.
    EXPECT_NE(SimulatedCardSerial("/tmp/a", 11), SimulatedCardSerial("/tmp/a1", 1));
    EXPECT_EQ(SerialText(card), card);
}

struct ComediSerialCase {
    const char* name;
    const char* board;
    const char* path;
    int selector;
    const char* serial;
};

class ComediSerialTest : public testing::TestWithParam<ComediSerialCase> {};

// The number at the end of the path comes before the selector: /dev/comedi3 with selector 0 gives
// 3, while /dev/daq has no number and takes selector 2. An empty board name becomes "comedi", so
// the serial doesn't start with a dash.
TEST_P(ComediSerialTest, IsTheBoardAndItsDeviceNumber) {
    const auto& c = GetParam();
    EXPECT_EQ(ComediCardSerial(c.board, c.path, c.selector), c.serial);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, ComediSerialTest,
    testing::Values(
        ComediSerialCase{"Selected", "comedi_test", "/dev/comedi0", 0, "comedi_test-0"},
        ComediSerialCase{"ConfiguredPathNumberWins", "ni_pcimio", "/dev/comedi3", 0, "ni_pcimio-3"},
        ComediSerialCase{"PathWithoutNumberTakesSelector", "pcl711", "/dev/daq", 2, "pcl711-2"},
        ComediSerialCase{"UnsafeBoardName", "pci 6221/b", "/dev/comedi1", 1, "pci-6221-b-1"},
        ComediSerialCase{"NamelessBoard", "", "/dev/comedi5", 5, "comedi-5"}),
    RowName());

} // namespace
} // namespace zentavo
