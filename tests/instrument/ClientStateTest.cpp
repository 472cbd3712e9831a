// The status byte summed up from each of a client's registers, and the service request of each.
#include "instrument/ClientState.h"
#include "NamedRow.h"
#include "instrument/StatusBits.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace {

// One row of the summary tests: happen brings a fresh client into a state that raises a single
// summary, and bit is where that summary must appear in the status byte. Lambdas in the table fit
// the plain function pointer because they capture nothing.
struct SummaryCase {
    const char* name;
    void (*happen)(ClientState& client);
    int bit;
};

class StatusSummary : public testing::TestWithParam<SummaryCase> {};

// Each summary bit asks for service once *SRE enables it, and only then.
TEST_P(StatusSummary, RequestsServiceWhenEnabled) {
    ClientState client;
    GetParam().happen(client);
    // Every bit but the tested one is enabled, so the summary must show without a service request;
    // for bit 4 the mask is 0xFB.
    client.serviceEnable = static_cast<std::uint8_t>(0xFF & ~GetParam().bit);
    EXPECT_EQ(client.StatusByte(), GetParam().bit);
    client.serviceEnable = static_cast<std::uint8_t>(GetParam().bit);
    EXPECT_EQ(client.StatusByte(), GetParam().bit | statusRequestSummary);
}

INSTANTIATE_TEST_SUITE_P(
    Bits, StatusSummary,
    testing::Values(
        SummaryCase{"ErrorAvailable", [](ClientState& c) { c.errors.Push({-113, {}}); },
                    statusErrorAvailable},
        SummaryCase{"Questionable",
                    [](ClientState& c) {
                        c.questionable.enable = questionableVoltage;
                        // One infinity among good readings is enough to raise the voltage event.
                        c.NoteReadings({1.0, std::numeric_limits<double>::infinity()});
                    },
                    statusQuestionableSummary},
        SummaryCase{"EventStatus",
                    [](ClientState& c) {
                        c.eventEnable = statusCommandError;
                        c.eventStatus = statusCommandError;
                    },
                    statusEventSummary},
        SummaryCase{"Operation",
                    [](ClientState& c) {
                        c.operation.enable = 0x10;
                        c.operation.Occurs(0x10);
                    },
                    statusOperationSummary}),
    RowName());

TEST(StatusSummary, NeedsAnEnabledEvent) {
    ClientState client;
    client.serviceEnable = 0xFF;
    // 0x7FFE leaves out bit 0, the voltage bit that the NaN below raises. The operation register
    // has all its conditions set but no event has occurred, so neither register may reach the
    // byte, although every service bit is enabled.
    client.questionable.enable = 0x7FFE;
    client.NoteReadings({std::numeric_limits<double>::quiet_NaN()});
    client.operation.condition = 0x7FFF;
    client.operation.enable = 0x7FFF;
    EXPECT_EQ(client.StatusByte(), 0);
}

} // namespace
