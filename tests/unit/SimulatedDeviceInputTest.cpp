// Which pins a channel code reads on the simulated card, and with which sign.
#include "NamedRow.h"
#include "devicelib/InputRouting.h"

#include <gtest/gtest.h>

#include <ostream>

#include <utility>
#include <vector>

namespace {

using namespace zentavo;
using namespace zentavo::sim;

using PinRead = std::pair<Bank, int>;

struct RoutingCase {
    const char* name;
    // The low four bits pick the pin of bank A, the high four that of bank B, and 0xF means no pin
    // of that bank. So 0x35 is A5 against B3, and 0xF0 is A0 alone.
    unsigned char code;
    double expected;
    // In the order of the calls, bank A first. Empty where one half names a pin from 12 to 14: the
    // valid pin beside it isn't read either.
    std::vector<PinRead> reads;
};

class InputRouting : public testing::TestWithParam<RoutingCase> {};

// Every pin carries a different voltage, so a wrong pin, bank or sign shows in the result.
TEST_P(InputRouting, ReadsTheNamedPins) {
    const auto& param = GetParam();
    std::vector<PinRead> reads;
    const auto pinVoltage = [&](Bank bank, int pin) {
        reads.emplace_back(bank, pin);
        // Bank A gives 1 to 12 V and bank B 100 to 210 V, so 0x35 must give 6 - 130 = -124.
        return bank == Bank::A ? 1.0 + pin : 100.0 + 10.0 * pin;
    };

    EXPECT_EQ(InputVoltage(param.code, pinVoltage), param.expected);
    // Catches a needless read that the voltage alone would hide.
    EXPECT_EQ(reads, param.reads);
}

INSTANTIATE_TEST_SUITE_P(
    ChannelCodes, InputRouting,
    testing::Values(
        RoutingCase{"DifferentialFirstPair", 0x00, 1.0 - 100.0, {{Bank::A, 0}, {Bank::B, 0}}},
        RoutingCase{"DifferentialLastPair", 0xBB, 12.0 - 210.0, {{Bank::A, 11}, {Bank::B, 11}}},
        RoutingCase{"DifferentialMixedPins", 0x35, 6.0 - 130.0, {{Bank::A, 5}, {Bank::B, 3}}},
        RoutingCase{"SingleEndedBankAFirst", 0xF0, 1.0, {{Bank::A, 0}}},
        RoutingCase{"SingleEndedBankALast", 0xFB, 12.0, {{Bank::A, 11}}},
        RoutingCase{"SingleEndedBankBFirst", 0x0F, 100.0, {{Bank::B, 0}}},
        RoutingCase{"SingleEndedBankBLast", 0xBF, 210.0, {{Bank::B, 11}}},
        RoutingCase{"NoPin", 0xFF, 0.0, {}}, RoutingCase{"BankAPinTwelve", 0xFC, 0.0, {}},
        RoutingCase{"BankBPinFourteen", 0xEF, 0.0, {}},
        RoutingCase{"PinTwelveAgainstValidPin", 0x0C, 0.0, {}},
        RoutingCase{"ValidPinAgainstPinTwelve", 0xC0, 0.0, {}}),
    RowName());

} // namespace
