// The device connection against the recording device: call order, outcomes, closing.
#include "NamedRow.h"
#include "RecordingDevice.h"
#include "device/Zentavo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class DeviceConnection : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        CloseDevice();
        fake::ClearCalls();
    }
    void TearDown() override { CloseDevice(); }
};

struct OpenCase {
    const char* name;
    int driverResult;
    int initResult;
    int initializedResult;
    OpenOutcome outcome;
    bool ready;
    Lines calls; // OpenDevice(0), IsDeviceReady(), then the close at program end
    // What the library says holds the card after a refusal, and what DeviceHolderProcess says.
    int holderProcess = 0;
    int expectedHolderProcess = 0;
};

class DeviceConnectionCases : public DeviceConnection,
                              public ::testing::WithParamInterface<OpenCase> {};

TEST_P(DeviceConnectionCases, OpensReportsAndClosesInOrder) {
    const OpenCase& c = GetParam();
    fake::Settings().driverResult = c.driverResult;
    fake::Settings().initResult = c.initResult;
    fake::Settings().initializedResult = c.initializedResult;
    fake::Settings().holderProcess = c.holderProcess;

    EXPECT_EQ(OpenDevice(0), c.outcome);
    EXPECT_EQ(DeviceHolderProcess(), c.expectedHolderProcess);
    EXPECT_EQ(IsDeviceReady(), c.ready);
    CloseDevice();

    EXPECT_EQ(fake::Calls(), c.calls);
    EXPECT_FALSE(DeviceOpened());
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, DeviceConnectionCases,
    ::testing::Values(OpenCase{"Healthy",
                               1,
                               1,
                               1,
                               OpenOutcome::Opened,
                               true,
                               {"enableDLLmessages_OstrelInit 0", "InitZentavoDevice 0",
                                "IsZentavoInitialized", "DeInitZentavo"}},
                      // The library is never asked whether a device is ready that was never
                      // initialised, and nothing is undone at the end.
                      OpenCase{"DriverMissing",
                               0,
                               1,
                               1,
                               OpenOutcome::DriverMissing,
                               false,
                               {"enableDLLmessages_OstrelInit 0"}},
                      // The initialisation was called, so it is undone at the end although it
                      // failed. The library is still asked, and a card is never ready after a
                      // failed initialisation, whatever it would say of itself.
                      OpenCase{"DeviceMissing",
                               1,
                               0,
                               1,
                               OpenOutcome::DeviceMissing,
                               false,
                               {"enableDLLmessages_OstrelInit 0", "InitZentavoDevice 0",
                                "IsZentavoInitialized", "DeInitZentavo"}},
                      // Refused because another program holds the card: as a card not found, but
                      // the program may name the holder.
                      OpenCase{"DeviceInUse",
                               1,
                               0,
                               1,
                               OpenOutcome::DeviceInUse,
                               false,
                               {"enableDLLmessages_OstrelInit 0", "InitZentavoDevice 0",
                                "IsZentavoInitialized", "DeInitZentavo"},
                               4321,
                               4321},
                      OpenCase{"DeviceInUseByAProgramUnknown",
                               1,
                               0,
                               1,
                               OpenOutcome::DeviceInUse,
                               false,
                               {"enableDLLmessages_OstrelInit 0", "InitZentavoDevice 0",
                                "IsZentavoInitialized", "DeInitZentavo"},
                               -1,
                               -1},
                      // A holder only counts for a refused initialisation.
                      OpenCase{"OpenedWhatever",
                               1,
                               1,
                               1,
                               OpenOutcome::Opened,
                               true,
                               {"enableDLLmessages_OstrelInit 0", "InitZentavoDevice 0",
                                "IsZentavoInitialized", "DeInitZentavo"},
                               4321,
                               0},
                      OpenCase{"NotReady",
                               1,
                               1,
                               0,
                               OpenOutcome::Opened,
                               false,
                               {"enableDLLmessages_OstrelInit 0", "InitZentavoDevice 0",
                                "IsZentavoInitialized", "DeInitZentavo"}}),
    RowName());

TEST_F(DeviceConnection, SecondOpenUndoesTheFirstBeforeLoadingTheDriverAgain) {
    ASSERT_EQ(OpenDevice(0), OpenOutcome::Opened);
    ASSERT_EQ(OpenDevice(7), OpenOutcome::Opened);
    CloseDevice();
    CloseDevice();

    const Lines expected = {
        "enableDLLmessages_OstrelInit 0", "InitZentavoDevice 0", "DeInitZentavo",
        "enableDLLmessages_OstrelInit 0", "InitZentavoDevice 7", "DeInitZentavo"};
    EXPECT_EQ(fake::Calls(), expected);
}

TEST_F(DeviceConnection, SelectorKeepsAllSixteenBits) {
    ASSERT_EQ(OpenDevice(0xFFFF), OpenOutcome::Opened);
    EXPECT_EQ(fake::Calls().at(1), "InitZentavoDevice 65535");
}

} // namespace
