// The comedi library against the kernel's comedi_test and comedi_parport drivers, in the test VM.
//
// comedi-scenario.sh runs each suite in the state it expects: NoComediCore before the core is
// loaded, the others with comedi_test on /dev/comedi0 and comedi_parport on /dev/comedi1,
// Permission as a user who may not open the devices.
#include "contract/ZentavoLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// One step of comedi_test's 16-bit converters over their ±10 V range.
constexpr double oneBit = 20.0 / 65535.0;

// What the call wrote on standard error; shown in the VM's log as well, for the reader.
std::string StandardErrorOf(int (*call)(int), int argument, int& result) {
    testing::internal::CaptureStderr();
    result = call(argument);
    const auto message = testing::internal::GetCapturedStderr();
    std::fputs(message.c_str(), stdout);
    return message;
}

TEST(NoComediCore, DriverCheckFailsAndSaysWhatToLoad) {
    int result = -1;
    const auto message = StandardErrorOf(enableDLLmessages_OstrelInit, 0, result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(message.find("modprobe comedi"), std::string::npos) << message;
}

TEST(NoDevice, InitFailsAndNamesTheDevice) {
    ASSERT_NE(enableDLLmessages_OstrelInit(0), 0);
    // /dev/comedi3: a legacy minor with no board attached; /dev/comedi9: no such node.
    for (const int selector : {3, 9}) {
        int result = -1;
        const auto message = StandardErrorOf(InitZentavoDevice, selector, result);
        EXPECT_EQ(result, 0) << selector;
        EXPECT_NE(message.find("/dev/comedi" + std::to_string(selector) + ": "), std::string::npos)
            << message;
        EXPECT_EQ(IsZentavoInitialized(), 0);
    }
}

TEST(Permission, InitFailsAndNamesTheGroup) {
    ASSERT_NE(enableDLLmessages_OstrelInit(0), 0);
    int result = -1;
    const auto message = StandardErrorOf(InitZentavoDevice, 0, result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(message.find("/dev/comedi0: permission denied"), std::string::npos) << message;
    EXPECT_NE(message.find("iocard"), std::string::npos) << message;
    EXPECT_EQ(IsZentavoInitialized(), 0);
}

class Loopback : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(enableDLLmessages_OstrelInit(0), 0);
        ASSERT_NE(InitZentavoDevice(0), 0);
        ASSERT_NE(IsZentavoInitialized(), 0);
    }
    void TearDown() override { DeInitZentavo(); }
};

TEST_F(Loopback, ConfiguredSupplyAndReference) {
    EXPECT_EQ(GetUDC(), 5.0);
    EXPECT_EQ(GetADRefVoltage(), 2.5);
}

TEST_F(Loopback, EachOutputReadsBackOnItsPinWithinOneBit) {
    struct Case {
        float written;
        double read;
    };
    // Both ends of the range too: raw 0 and the full scale are readings, not NaN; beyond the
    // range an output is clamped to it.
    const Case cases[] = {{-10.0F, -10.0}, {-5.5F, -5.5},  {-0.1F, -0.1}, {0.0F, 0.0},
                          {0.1F, 0.1},     {3.3F, 3.3},    {9.9F, 9.9},   {10.0F, 10.0},
                          {12.5F, 10.0},   {-11.0F, -10.0}};
    for (const int output : {1, 2}) {
        // The pin looped back to this output, against ground: A0 or A1, no B pin.
        const auto code = static_cast<unsigned char>(0xF0 | (output - 1));
        for (const auto& c : cases) {
            ASSERT_EQ(putDAVolt(output, c.written, 1), 1) << output << " " << c.written;
            EXPECT_NEAR(getADV(1, code), c.read, oneBit) << "output " << output << " " << c.written;
        }
    }
}

TEST_F(Loopback, TwoPinsReadTheirDifference) {
    ASSERT_EQ(putDAVolt(1, 3.0F, 1), 1);
    ASSERT_EQ(putDAVolt(2, -2.0F, 1), 1);
    // comedi_test offers no differential reading: A0 and B0 are read one after the other.
    EXPECT_NEAR(getADV(1, 0x00), 5.0, 2 * oneBit);
    EXPECT_NEAR(getADV(1, 0x11), -5.0, 2 * oneBit);
    // B2 has no channel in this configuration.
    EXPECT_TRUE(std::isnan(getADV(1, 0x22)));
    EXPECT_EQ(getADV(1, 0xFF), 0.0);
}

TEST_F(Loopback, PortP1ReadsBackP0) {
    for (const unsigned value : {0U, 1U, 0x55U, 0xAAU, 0x80U, 255U}) {
        ASSERT_EQ(SetDigitalPortP0(static_cast<unsigned char>(value)), 1);
        EXPECT_EQ(GetDigitalPortP1(), value);
    }
}

TEST_F(Loopback, DeInitClosesTheCard) {
    DeInitZentavo();
    EXPECT_EQ(IsZentavoInitialized(), 0);
    EXPECT_EQ(putDAVolt(1, 1.0F, 1), 0);
    EXPECT_TRUE(std::isnan(getADV(1, 0xF0)));
    ASSERT_NE(InitZentavoDevice(0), 0) << "the card opens again after DeInitZentavo";
}

} // namespace
