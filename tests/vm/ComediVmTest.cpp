// The comedi library against the kernel's comedi_test and comedi_parport drivers, in the test VM.
//
// comedi-scenario.sh runs each suite in the state it expects: NoComediCore before the core is
// loaded, the others with comedi_test on /dev/comedi0 and comedi_parport on /dev/comedi1,
// Permission as a user who may not open the devices. Settling and BadConfig run once per
// configuration file, with the environment saying what that file holds.
#include "contract/ZentavoLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// Calls from eight threads at once, opening and closing the card among them, take turns: none
// sees the card half opened or half closed, and the card still works afterwards.
TEST_F(Loopback, CallsFromManyThreadsTakeTurns) {
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([thread] {
            for (int round = 0; round < 20; ++round) {
                InitZentavoDevice(0);
                putDAVolt(1 + thread % 2, static_cast<float>(round) / 4.0F, 1);
                getADV(1, static_cast<unsigned char>(0xF0 | thread % 2));
                SetDigitalPortP0(static_cast<unsigned char>(thread * round));
                GetDigitalPortP1();
                IsZentavoInitialized();
                DeInitZentavo();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_NE(InitZentavoDevice(0), 0);
    ASSERT_EQ(putDAVolt(1, 2.5F, 1), 1);
    EXPECT_NEAR(getADV(1, 0xF0), 2.5, oneBit);
}

TEST_F(Loopback, DeInitClosesTheCard) {
    DeInitZentavo();
    EXPECT_EQ(IsZentavoInitialized(), 0);
    EXPECT_EQ(putDAVolt(1, 1.0F, 1), 0);
    EXPECT_TRUE(std::isnan(getADV(1, 0xF0)));
    ASSERT_NE(InitZentavoDevice(0), 0) << "the card opens again after DeInitZentavo";
}

// The settling time of this run's configuration, in SETTLING_US.
TEST(Settling, PassesBeforeEachReadingAndReadsTheRightValue) {
    const char* configured = std::getenv("SETTLING_US");
    ASSERT_NE(configured, nullptr);
    const double settlingSeconds = std::stod(configured) / 1e6;
    ASSERT_NE(enableDLLmessages_OstrelInit(0), 0);
    ASSERT_NE(InitZentavoDevice(0), 0);
    ASSERT_EQ(putDAVolt(1, 3.3F, 1), 1);
    testing::internal::CaptureStderr();
    constexpr int readings = 3;
    const auto start = std::chrono::steady_clock::now();
    for (int reading = 0; reading < readings; ++reading) {
        EXPECT_NEAR(getADV(1, 0xF0), 3.3, oneBit) << reading;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Only a lower bound: an emulated machine may take any time longer.
    EXPECT_GE(took.count(), readings * settlingSeconds);
    std::printf("%d readings at settling_us = %s took %.6f s\n", readings, configured,
                took.count());
    DeInitZentavo();
}

// A configuration that can't be read or has a mistake; BAD_CONFIG_MESSAGE is what stderr must
// show, and InitZentavoDevice must not touch the card.
TEST(BadConfig, InitFailsNamingTheFileAndItsFirstMistake) {
    const char* expected = std::getenv("BAD_CONFIG_MESSAGE");
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(enableDLLmessages_OstrelInit(0), 0);
    int result = -1;
    const auto message = StandardErrorOf(InitZentavoDevice, 0, result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(message.find(expected), std::string::npos) << message;
    EXPECT_EQ(message.find("/dev/comedi"), std::string::npos) << message;
    EXPECT_EQ(IsZentavoInitialized(), 0);
    EXPECT_EQ(putDAVolt(1, 5.0F, 1), 0);
}

// A second process; it holds a lock until told to let go, then waits for the end of the test.
class LockHolder {
public:
    // holdCard: the child opens the card through the library; otherwise it flocks path only.
    LockHolder(const char* name, bool holdCard, const char* path) {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            close(toChild[1]);
            close(fromChild[0]);
            prctl(PR_SET_NAME, name);
            int fd = -1;
            bool held = false;
            if (holdCard) {
                held = enableDLLmessages_OstrelInit(0) != 0 && InitZentavoDevice(0) != 0;
            } else {
                fd = open(path, O_RDWR | O_CLOEXEC);
                held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
            }
            char step = held ? 'h' : 'x';
            if (write(fromChild[1], &step, 1) == 1 && read(toChild[0], &step, 1) == 1) {
                if (holdCard) {
                    DeInitZentavo();
                } else {
                    close(fd);
                }
                step = 'r';
                if (write(fromChild[1], &step, 1) == 1) {
                    static_cast<void>(read(toChild[0], &step, 1));
                }
            }
            _exit(0);
        }
        close(toChild[0]);
        close(fromChild[1]);
        m_toChild = toChild[1];
        m_fromChild = fromChild[0];
    }
    ~LockHolder() {
        close(m_toChild);
        close(m_fromChild);
        if (m_pid > 0) {
            waitpid(m_pid, nullptr, 0);
        }
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    pid_t Pid() const { return m_pid; }
    // 'h' once the child holds the lock, 'x' when it could not take it.
    char Held() { return Next(); }
    // Lets go of the lock; 'r' once released, with the child still running.
    char Release() {
        const char go = 'g';
        return write(m_toChild, &go, 1) == 1 ? Next() : '?';
    }

private:
    char Next() {
        char step = '?';
        return read(m_fromChild, &step, 1) == 1 ? step : '?';
    }

    pid_t m_pid = -1;
    int m_toChild = -1;
    int m_fromChild = -1;
};

TEST(Lock, ASecondProgramOnTheCardIsRefusedAndToldWhoHoldsIt) {
    ASSERT_NE(enableDLLmessages_OstrelInit(0), 0);
    LockHolder holder("cardholder", true, nullptr);
    ASSERT_GT(holder.Pid(), 0);
    ASSERT_EQ(holder.Held(), 'h');
    int result = -1;
    const auto message = StandardErrorOf(InitZentavoDevice, 0, result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(message.find("/dev/comedi0: in use by process " + std::to_string(holder.Pid()) +
                           " (cardholder)"),
              std::string::npos)
        << message;
    EXPECT_EQ(IsZentavoInitialized(), 0);
    ASSERT_EQ(holder.Release(), 'r');
    EXPECT_EQ(InitZentavoDevice(0), 1) << "DeInitZentavo let go of the lock";
    DeInitZentavo();
}

TEST(Lock, ThePortsDeviceIsLockedTooAndAFailedStartLetsGoOfTheCard) {
    ASSERT_NE(enableDLLmessages_OstrelInit(0), 0);
    LockHolder holder("portholder", false, "/dev/comedi1");
    ASSERT_GT(holder.Pid(), 0);
    ASSERT_EQ(holder.Held(), 'h');
    int result = -1;
    const auto message = StandardErrorOf(InitZentavoDevice, 0, result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(message.find("/dev/comedi1: in use by process " + std::to_string(holder.Pid()) +
                           " (portholder)"),
              std::string::npos)
        << message;
    const int card = open("/dev/comedi0", O_RDWR | O_CLOEXEC);
    ASSERT_GE(card, 0);
    EXPECT_EQ(flock(card, LOCK_EX | LOCK_NB), 0) << "/dev/comedi0 is still locked";
    close(card);
    ASSERT_EQ(holder.Release(), 'r');
    EXPECT_EQ(InitZentavoDevice(0), 1);
    DeInitZentavo();
}

} // namespace
