// Which serial serve gives: the user's, the card's made safe, or the host's and the card number.
#include "cli/serve/ServeSerial.h"

#include "NamedRow.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks two functions through two tables. The first table gives ServeSerialNumber a chosen text,
// a card serial, a host name and a card number and compares what comes back; that result then goes
// to IsServeSerialNumber, so a serial built from odd input must pass the check too. The second
// table tests the check by itself, on texts it takes and texts it refuses.
struct SerialCase {
    const char* name;
    std::string chosen;
    std::string cardSerial;
    std::string host;
    std::uint16_t card;
    std::string serial;
};

class ServeSerialTest : public testing::TestWithParam<SerialCase> {};

TEST_P(ServeSerialTest, PicksTheFirstThatIsThere) {
    const auto& c = GetParam();
    const std::string serial = ServeSerialNumber(c.chosen, c.cardSerial, c.host, c.card);
    EXPECT_EQ(serial, c.serial);
    EXPECT_TRUE(IsServeSerialNumber(serial)) << "whatever is picked stands in *IDN? as it is";
}

// The rows follow the precedence: chosen text, card serial, then host with card number. In "SN
// 12,34" the space and the comma each become a hyphen. The long host is cut to 52 characters,
// which with the 10 of "-card65535" makes 62, so the card number stays whole.
INSTANTIATE_TEST_SUITE_P(
    Sources, ServeSerialTest,
    testing::Values(SerialCase{"ChosenWins", "BENCH-7", "sim-1a2b3c4d-0", "bench", 0, "BENCH-7"},
                    SerialCase{"CardsSerial", "", "sim-1a2b3c4d-3", "bench", 3, "sim-1a2b3c4d-3"},
                    SerialCase{"ForeignCardSerialMadeSafe", "", "SN 12,34", "bench", 0, "SN-12-34"},
                    SerialCase{"HostAndCardWithoutOne", "", "", "bench", 2, "bench-card2"},
                    SerialCase{"HostNameMadeSafe", "", "", "lab bench;1", 0, "lab-bench-1-card0"},
                    SerialCase{"LongHostStillFits", "", "", std::string(100, 'h'), 65535,
                               std::string(52, 'h') + "-card65535"}),
    RowName());

struct ChosenCase {
    const char* name;
    std::string text;
    bool taken;
};

class ServeSerialOptionTest : public testing::TestWithParam<ChosenCase> {};

TEST_P(ServeSerialOptionTest, TakesOnlyWhatStandsUnquoted) {
    EXPECT_EQ(IsServeSerialNumber(GetParam().text), GetParam().taken);
}

// A text of 64 characters is taken and one of 65 refused. The last row ends in one letter written
// as two UTF-8 bytes.
INSTANTIATE_TEST_SUITE_P(Texts, ServeSerialOptionTest,
                         testing::Values(ChosenCase{"AssetTag", "BENCH-7.b_2", true},
                                         ChosenCase{"Longest", std::string(64, 'x'), true},
                                         ChosenCase{"TooLong", std::string(65, 'x'), false},
                                         ChosenCase{"Empty", "", false},
                                         ChosenCase{"Comma", "a,b", false},
                                         ChosenCase{"Semicolon", "a;b", false},
                                         ChosenCase{"Space", "a b", false},
                                         ChosenCase{"Markup", "<a>", false},
                                         ChosenCase{"NotAscii", "caf\xc3\xa9", false}),
                         RowName());

} // namespace
