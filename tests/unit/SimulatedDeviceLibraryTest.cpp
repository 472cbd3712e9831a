// The built libZentavo.so through its ten functions, with a configuration and trace per test.
#include "NamedRow.h"
#include "TemporaryFolder.h"
#include "contract/HeldOutputs.h"
#include "contract/ZentavoLibrary.h"
#include "devicelib/SharedSimCard.h"
#include "devicelib/trace/TraceLine.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Loaded afresh for each test, so every test starts with the card's state and environment
// as a newly started program would see them.
class SimulatedDeviceLibrary : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(dlopen(ZENTAVO_LIBRARY_FILE, RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "an earlier test left the library loaded";
        unsetenv("ZENTAVO_SIM_CONFIG");
        unsetenv("ZENTAVO_TRACE");
        unsetenv("ZENTAVO_SIM_TRACE");
        ASSERT_TRUE(m_folder.IsValid());
        m_configPath = m_folder.FilePath("sim.conf");
        m_tracePath = m_folder.FilePath("trace.txt");
        // A card of the test's own: a new card, never the user's nor another test's.
        m_cardFolder = m_folder.FilePath("card");
        setenv("ZENTAVO_SIM_DIR", m_cardFolder.c_str(), 1);
    }

    void TearDown() override {
        if (m_library != nullptr) {
            EXPECT_EQ(dlclose(m_library), 0);
            EXPECT_EQ(dlopen(ZENTAVO_LIBRARY_FILE, RTLD_NOW | RTLD_NOLOAD), nullptr)
                << "the library stays loaded and would carry its state into the next test";
        }
        unsetenv("ZENTAVO_SIM_CONFIG");
        unsetenv("ZENTAVO_TRACE");
        unsetenv("ZENTAVO_SIM_TRACE");
        unsetenv("ZENTAVO_SIM_DIR");
    }

    void WriteConfig(const std::string& text) {
        std::ofstream(m_configPath) << text;
        setenv("ZENTAVO_SIM_CONFIG", m_configPath.c_str(), 1);
    }

    void TraceTo(const std::string& path) { setenv("ZENTAVO_TRACE", path.c_str(), 1); }

    template <typename Function> Function* LoadFunction(const char* name) {
        void* address = dlsym(m_library, name);
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<Function*>(address);
    }

    void Load() {
        m_library = dlopen(ZENTAVO_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << dlerror();
        enableDLLmessages_OstrelInit =
            LoadFunction<decltype(::enableDLLmessages_OstrelInit)>("enableDLLmessages_OstrelInit");
        InitZentavoDevice = LoadFunction<decltype(::InitZentavoDevice)>("InitZentavoDevice");
        IsZentavoInitialized =
            LoadFunction<decltype(::IsZentavoInitialized)>("IsZentavoInitialized");
        DeInitZentavo = LoadFunction<decltype(::DeInitZentavo)>("DeInitZentavo");
        GetUDC = LoadFunction<decltype(::GetUDC)>("GetUDC");
        GetADRefVoltage = LoadFunction<decltype(::GetADRefVoltage)>("GetADRefVoltage");
        putDAVolt = LoadFunction<decltype(::putDAVolt)>("putDAVolt");
        getADV = LoadFunction<decltype(::getADV)>("getADV");
        GetDigitalPortP1 = LoadFunction<decltype(::GetDigitalPortP1)>("GetDigitalPortP1");
        SetDigitalPortP0 = LoadFunction<decltype(::SetDigitalPortP0)>("SetDigitalPortP0");
    }

    // Ends the "program": the library unloaded, as at a program's end.
    void Unload() {
        ASSERT_EQ(dlclose(m_library), 0);
        m_library = nullptr;
    }

    // The card's state as its file holds it now.
    zentavo::sim::SimCardState CardState() {
        std::ifstream file(m_cardFolder + "/card0.state");
        std::ostringstream text;
        text << file.rdbuf();
        std::string problem;
        const auto state = zentavo::sim::ParseSimCardState(text.str(), problem);
        EXPECT_TRUE(state) << problem;
        return state.value_or(zentavo::sim::SimCardState{});
    }

    // Loads the driver and initialises the card, as a program does before it reads.
    void Open() {
        ASSERT_EQ(enableDLLmessages_OstrelInit(0), 1);
        ASSERT_EQ(InitZentavoDevice(0), 1);
    }

    // The trace's lines with the leading milliseconds checked and taken off.
    std::vector<std::string> TraceCalls() {
        std::ifstream file(m_tracePath);
        std::vector<std::string> calls;
        std::int64_t previous = 0;
        for (std::string text; std::getline(file, text);) {
            const auto line = zentavo::ParseTraceLine(text);
            if (!line) {
                ADD_FAILURE() << "unreadable trace line: " << text;
                continue;
            }
            EXPECT_GE(line->milliseconds, previous) << text;
            previous = line->milliseconds;
            calls.push_back(line->call.Text());
        }
        return calls;
    }

    void* m_library = nullptr;
    TemporaryFolder m_folder;
    std::string m_configPath;
    std::string m_tracePath;
    std::string m_cardFolder;

    // The loaded library's functions, under their own names so that tests read as calls.
    // NOLINTBEGIN(readability-identifier-naming)
    decltype(::enableDLLmessages_OstrelInit)* enableDLLmessages_OstrelInit = nullptr;
    decltype(::InitZentavoDevice)* InitZentavoDevice = nullptr;
    decltype(::IsZentavoInitialized)* IsZentavoInitialized = nullptr;
    decltype(::DeInitZentavo)* DeInitZentavo = nullptr;
    decltype(::GetUDC)* GetUDC = nullptr;
    decltype(::GetADRefVoltage)* GetADRefVoltage = nullptr;
    decltype(::putDAVolt)* putDAVolt = nullptr;
    decltype(::getADV)* getADV = nullptr;
    decltype(::GetDigitalPortP1)* GetDigitalPortP1 = nullptr;
    decltype(::SetDigitalPortP0)* SetDigitalPortP0 = nullptr;
    // NOLINTEND(readability-identifier-naming)
};

TEST_F(SimulatedDeviceLibrary, WithoutConfigurationIsAHealthyCardInALoopbackBox) {
    TraceTo(m_tracePath);
    Load();

    EXPECT_EQ(GetDigitalPortP1(), 0);
    EXPECT_EQ(enableDLLmessages_OstrelInit(0), 1);
    EXPECT_EQ(InitZentavoDevice(0), 1);
    EXPECT_EQ(IsZentavoInitialized(), 1);
    EXPECT_EQ(GetUDC(), 5.0);
    EXPECT_EQ(GetADRefVoltage(), 2.5);
    putDAVolt(1, 0.1f, 1);
    putDAVolt(2, -2.5f, 1);
    SetDigitalPortP0(0xA5);
    // The loopback carries 0.1 as it was set, not the float's 0.10000000149011612.
    EXPECT_EQ(getADV(1, 0xF0), 0.1);
    EXPECT_EQ(getADV(1, 0xF1), -2.5);
    EXPECT_EQ(getADV(1, 0x00), 0.1) << "bank B is at 0 V";
    EXPECT_EQ(GetDigitalPortP1(), 0xA5);
    DeInitZentavo();

    EXPECT_EQ(TraceCalls(), (std::vector<std::string>{
                                "GetDigitalPortP1 = 0",
                                "enableDLLmessages_OstrelInit 0 = 1",
                                "InitZentavoDevice 0 = 1",
                                "IsZentavoInitialized = 1",
                                "GetUDC = 5",
                                "GetADRefVoltage = 2.5",
                                "putDAVolt 1 0.1 1",
                                "putDAVolt 2 -2.5 1",
                                "SetDigitalPortP0 165",
                                "getADV 1 0xF0 = 0.1",
                                "getADV 1 0xF1 = -2.5",
                                "getADV 1 0x00 = 0.1",
                                "GetDigitalPortP1 = 165",
                                "DeInitZentavo",
                            }));
}

TEST_F(SimulatedDeviceLibrary, WithoutConfigurationCarriesTestSignalsOnBankAOnly) {
    Load();
    Open();

    for (unsigned char pin = 2; pin < 12; ++pin) {
        const double volts = getADV(1, static_cast<unsigned char>(0xF0 | pin));
        EXPECT_TRUE(std::isfinite(volts) && std::abs(volts) <= 9.5) << int(pin) << ": " << volts;
        EXPECT_EQ(getADV(1, static_cast<unsigned char>(pin << 4 | 0xF)), 0.0) << int(pin);
    }
}

TEST_F(SimulatedDeviceLibrary, ConfiguredInputsRouteByChannelCode) {
    const std::string config = "vcc = 4.75\nvref = nan\na3 = 1.25\nb3 = 0.5\nb7 = aout2\n"
                               "a11 = -inf\np1 = 66\n";
    WriteConfig(config);
    Load();
    Open();

    EXPECT_EQ(GetUDC(), 4.75);
    EXPECT_TRUE(std::isnan(GetADRefVoltage()));
    EXPECT_EQ(getADV(1, 0x33), 0.75);
    EXPECT_EQ(getADV(1, 0xF3), 1.25);
    EXPECT_EQ(getADV(1, 0x3F), 0.5);
    EXPECT_EQ(getADV(1, 0xFB), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(getADV(1, 0xFC), 0.0);
    putDAVolt(2, 7.0f, 1);
    putDAVolt(3, -7.0f, 1);
    EXPECT_EQ(getADV(1, 0x7F), 7.0) << "an output the card lacks changes nothing";
    SetDigitalPortP0(0x01);
    EXPECT_EQ(GetDigitalPortP1(), 66);

    std::ifstream file(m_configPath);
    std::ostringstream afterwards;
    afterwards << file.rdbuf();
    EXPECT_EQ(afterwards.str(), config);
}

struct StartCase {
    const char* name;
    const char* config;
    int driver;
    int device;
    int ready;
    // A card that failed to initialise takes no output and reads nothing, as a real card.
    bool drivesOutputs;
};

class SimulatedDeviceStart : public SimulatedDeviceLibrary,
                             public testing::WithParamInterface<StartCase> {};

TEST_P(SimulatedDeviceStart, ReportsTheConfiguredFailure) {
    WriteConfig(GetParam().config);
    Load();

    EXPECT_EQ(enableDLLmessages_OstrelInit(0), GetParam().driver);
    EXPECT_EQ(InitZentavoDevice(0), GetParam().device);
    EXPECT_EQ(IsZentavoInitialized(), GetParam().ready);
    const bool drives = GetParam().drivesOutputs;
    EXPECT_EQ(putDAVolt(1, 3.5f, 1), drives ? 1 : 0);
    EXPECT_EQ(SetDigitalPortP0(0x3C), drives ? 1 : 0);
    if (drives) {
        EXPECT_EQ(getADV(1, 0xF0), 3.5);
        EXPECT_EQ(GetDigitalPortP1(), 0x3C);
    } else {
        EXPECT_TRUE(std::isnan(getADV(1, 0xF0)));
        EXPECT_EQ(GetDigitalPortP1(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, SimulatedDeviceStart,
    testing::Values(StartCase{"Healthy", "", 1, 1, 1, true},
                    StartCase{"DriverMissing", "driver = missing", 0, 1, 1, true},
                    StartCase{"DeviceMissing", "device = missing", 1, 0, 0, false},
                    StartCase{"DeviceNotReady", "device = not-ready", 1, 1, 0, true}),
    RowName());

std::int64_t Nanoseconds(std::chrono::steady_clock::time_point moment) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(moment.time_since_epoch()).count();
}

// The card's clock is one for every program (CLOCK_MONOTONIC from the moment the card was made):
// a reading is the signal at the moment it starts on that clock, to the nanosecond.
TEST_F(SimulatedDeviceLibrary, ReadsSignalsAtTheirMomentOnTheCardsClock) {
    WriteConfig("a4 = sine 5 0.7 1\n");
    TraceTo(m_tracePath);
    Load();
    Open();
    // Away from the start, where the sine would still sit at its offset.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const auto before = std::chrono::steady_clock::now();
    const double volts = getADV(1, 0xF4);
    const auto after = std::chrono::steady_clock::now();

    std::ifstream file(m_tracePath);
    std::optional<zentavo::TraceLine> reading;
    for (std::string text; std::getline(file, text);) {
        reading = zentavo::ParseTraceLine(text);
    }
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->call.Text(), "getADV 1 0xF4 = " + zentavo::TraceNumber(volts));
    const std::int64_t start = CardState().clockStartNs;
    const double from = static_cast<double>(Nanoseconds(before) - start) * 1e-9;
    const double to = static_cast<double>(Nanoseconds(after) - start) * 1e-9;
    ASSERT_GE(from, 0.05);
    const double steepest = 5.0 * 2.0 * std::numbers::pi * 0.7;
    EXPECT_NEAR(volts, 1.0 + 5.0 * std::sin(2.0 * std::numbers::pi * 0.7 * from),
                steepest * (to - from) + 1e-9);
}

// A program's end is not the card's: the next program finds the outputs, P0 and the clock as
// the last one left them, and a ramp of one volt a second shows the clock ran on meanwhile.
TEST_F(SimulatedDeviceLibrary, OutlivesTheProgram) {
    WriteConfig("a9 = ramp 0 100 100\n");
    Load();
    Open();
    putDAVolt(1, 2.5f, 1);
    putDAVolt(2, -7.0f, 1);
    SetDigitalPortP0(0x5A);
    const double firstClock = getADV(1, 0xF9);
    DeInitZentavo();
    Unload();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    Load();
    Open();

    EXPECT_EQ(getADV(1, 0xF0), 2.5);
    EXPECT_EQ(getADV(1, 0xF1), -7.0);
    EXPECT_EQ(GetDigitalPortP1(), 0x5A);
    const double secondClock = getADV(1, 0xF9);
    EXPECT_GE(secondClock - firstClock, 0.3) << "the card's clock began again";
    EXPECT_LT(secondClock - firstClock, 10.0);
}

// The next program is told what the outputs hold without setting them (a read-only server);
// a closed card, and a null pointer, get nothing told and nothing written.
TEST_F(SimulatedDeviceLibrary, TellsTheNextProgramWhatTheOutputsHold) {
    Load();
    Open();
    putDAVolt(1, 7.0f, 1);
    putDAVolt(2, -0.1f, 1);
    SetDigitalPortP0(15);
    DeInitZentavo();
    Unload();

    TraceTo(m_tracePath);
    Load();
    const auto heldOutputs = LoadFunction<decltype(::ZentavoHeldOutputs)>("ZentavoHeldOutputs");
    float volts1 = 99.0f;
    float volts2 = 99.0f;
    unsigned char p0 = 99;
    EXPECT_EQ(heldOutputs(&volts1, &volts2, &p0), 0) << "before the card is opened";
    Open();
    EXPECT_EQ(heldOutputs(nullptr, &volts2, &p0), 0);
    EXPECT_EQ(heldOutputs(&volts1, nullptr, &p0), 0);
    EXPECT_EQ(heldOutputs(&volts1, &volts2, nullptr), 0);
    EXPECT_EQ(volts1, 99.0f);
    EXPECT_EQ(volts2, 99.0f);
    EXPECT_EQ(p0, 99);

    EXPECT_EQ(heldOutputs(&volts1, &volts2, &p0), 1);
    EXPECT_EQ(volts1, 7.0f);
    EXPECT_EQ(volts2, -0.1f);
    EXPECT_EQ(p0, 15);
    DeInitZentavo();
    EXPECT_EQ(heldOutputs(&volts1, &volts2, &p0), 0) << "once the card is closed";

    const auto calls = TraceCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ZentavoHeldOutputs = 1"), 1);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) {
                                return call.starts_with("putDAVolt") ||
                                       call.starts_with("SetDigitalPortP0");
                            }),
              0)
        << "asking changed the outputs";
}

// One holder at a time: here the test itself holds the card's lock, as another program would.
TEST_F(SimulatedDeviceLibrary, IsRefusedWhileAnotherHoldsItAndSaysWho) {
    ASSERT_EQ(mkdir(m_cardFolder.c_str(), 0700), 0);
    const std::string lockPath = m_cardFolder + "/card0.lock";
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    Load();
    ASSERT_EQ(enableDLLmessages_OstrelInit(0), 1);

    testing::internal::CaptureStderr();
    const int refused = InitZentavoDevice(0);
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(refused, 0);
    const auto cardHolder = LoadFunction<int()>("ZentavoCardHolder");
    EXPECT_EQ(cardHolder(), getpid()) << "the program is told who holds the card";
    EXPECT_EQ(IsZentavoInitialized(), 0);
    EXPECT_EQ(putDAVolt(1, 1.0f, 1), 0) << "a refused card takes no output";
    EXPECT_EQ(errors, "zentavo-sim: simulated card 0 (" + m_cardFolder + "): in use by process " +
                          std::to_string(getpid()) + " (" + name +
                          "), which holds its lock: two programs would override each other's "
                          "outputs\n");
    EXPECT_EQ(InitZentavoDevice(1), 1) << "card 1 is another card";
    EXPECT_EQ(cardHolder(), 0);

    close(lock);
    EXPECT_EQ(InitZentavoDevice(0), 1) << "free once its holder let go";
}

// The serial is what tells benches apart: the same card gives the same one after a restart of
// the program, another card of the machine another one, and a closed card none.
TEST_F(SimulatedDeviceLibrary, SerialNamesTheOpenCard) {
    Load();
    const auto cardSerial = LoadFunction<int(char*, int)>("ZentavoCardSerial");
    char serial[64] = "untouched";
    EXPECT_EQ(cardSerial(serial, sizeof serial), 0) << "no card open yet";
    EXPECT_STREQ(serial, "untouched");

    Open();
    const int length = cardSerial(nullptr, 0);
    ASSERT_GT(length, 0);
    std::string first(static_cast<std::size_t>(length) + 1, '?');
    EXPECT_EQ(cardSerial(first.data(), length), length) << "no room for the NUL: nothing written";
    EXPECT_EQ(first.find_first_not_of('?'), std::string::npos);
    EXPECT_EQ(cardSerial(first.data(), length + 1), length);
    first.resize(static_cast<std::size_t>(length));
    EXPECT_EQ(first.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      "0123456789-_."),
              std::string::npos)
        << first;

    ASSERT_EQ(InitZentavoDevice(1), 1);
    const int otherLength = cardSerial(serial, sizeof serial);
    ASSERT_EQ(otherLength, static_cast<int>(std::strlen(serial)));
    EXPECT_NE(serial, first) << "card 1 is another card";

    ASSERT_EQ(DeInitZentavo(), 1);
    EXPECT_EQ(cardSerial(serial, sizeof serial), 0);
    ASSERT_EQ(dlclose(m_library), 0);
    m_library = nullptr;
    Load();
    Open();
    ASSERT_EQ(cardSerial(serial, sizeof serial), length);
    EXPECT_EQ(serial, first) << "card 0 again, in a newly loaded library";
}

// A lock file that is no longer the folder's lets another program take the card: its holder
// must notice, let go of the card, and be as a card that went away until it opens it again.
struct LostLockCase {
    const char* name;
    void (*takeAway)(const std::string& folder);
};

class SimulatedDeviceLostLock : public SimulatedDeviceLibrary,
                                public testing::WithParamInterface<LostLockCase> {};

TEST_P(SimulatedDeviceLostLock, LetsGoOfTheCard) {
    Load();
    Open();
    GetParam().takeAway(m_cardFolder);

    testing::internal::CaptureStderr();
    const int ready = IsZentavoInitialized();
    const int output = putDAVolt(1, 7.0f, 1);
    const int port = SetDigitalPortP0(0x5A);
    const double reading = getADV(1, 0xF0);
    const int p1 = GetDigitalPortP1();
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(ready, 0);
    EXPECT_EQ(output, 0);
    EXPECT_EQ(port, 0);
    EXPECT_TRUE(std::isnan(reading)) << reading;
    EXPECT_EQ(p1, 0);
    EXPECT_EQ(errors, "zentavo-sim: simulated card 0 (" + m_cardFolder + "): its lock " +
                          m_cardFolder +
                          "/card0.lock was removed or replaced, so another program may hold the "
                          "card now; this program lets go of it (open it again to go on)\n");
    if (access((m_cardFolder + "/card0.state").c_str(), F_OK) == 0) {
        EXPECT_EQ(CardState().outputVolts[0], 0.0) << "the card was written after it was lost";
    }
    EXPECT_EQ(InitZentavoDevice(0), 1) << "opened again";
    EXPECT_EQ(IsZentavoInitialized(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SimulatedDeviceLostLock,
    testing::Values(LostLockCase{"LockRemoved",
                                 [](const std::string& folder) {
                                     EXPECT_EQ(unlink((folder + "/card0.lock").c_str()), 0);
                                 }},
                    LostLockCase{"LockReplaced",
                                 [](const std::string& folder) {
                                     std::ofstream(folder + "/other.lock") << "";
                                     EXPECT_EQ(rename((folder + "/other.lock").c_str(),
                                                      (folder + "/card0.lock").c_str()),
                                               0);
                                 }},
                    // As logind empties /run/user/UID at the user's last logout.
                    LostLockCase{"FolderRemoved",
                                 [](const std::string& folder) {
                                     EXPECT_GT(std::filesystem::remove_all(folder), 0U);
                                 }},
                    LostLockCase{"FolderMoved",
                                 [](const std::string& folder) {
                                     EXPECT_EQ(rename(folder.c_str(), (folder + "-old").c_str()),
                                               0);
                                 }}),
    RowName());

// A program that only reads looks at its lock less often, but still lets go of the card.
TEST_F(SimulatedDeviceLibrary, AProgramThatOnlyReadsLetsGoOfALostCardToo) {
    Load();
    Open();
    EXPECT_EQ(getADV(1, 0xF0), 0.0);
    ASSERT_EQ(unlink((m_cardFolder + "/card0.lock").c_str()), 0);
    // Longer than the card waits between two looks at its lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    testing::internal::CaptureStderr();
    const double reading = getADV(1, 0xF0);
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(std::isnan(reading)) << reading;
    EXPECT_NE(errors.find("/card0.lock was removed or replaced"), std::string::npos) << errors;
}

// A state cut short or edited, and one from before the machine restarted, are no card any
// more: the card starts afresh, its outputs at 0 V and P0 at 0.
struct KeptStateCase {
    const char* name;
    const char* text;
    // What standard error says after "zentavo-sim: FOLDER/card0.state: ", or nothing.
    const char* note;
};

class SimulatedDeviceKeptState : public SimulatedDeviceLibrary,
                                 public testing::WithParamInterface<KeptStateCase> {};

TEST_P(SimulatedDeviceKeptState, ThatIsNoCardStartsAfresh) {
    ASSERT_EQ(mkdir(m_cardFolder.c_str(), 0700), 0);
    std::ofstream(m_cardFolder + "/card0.state") << GetParam().text;
    Load();

    testing::internal::CaptureStderr();
    Open();
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(getADV(1, 0xF0), 0.0);
    EXPECT_EQ(GetDigitalPortP1(), 0);
    const std::string note = GetParam().note;
    EXPECT_EQ(errors, note.empty() ? ""
                                   : "zentavo-sim: " + m_cardFolder + "/card0.state: " + note +
                                         "; simulated card 0 starts afresh\n");
    EXPECT_EQ(CardState().p0, 0) << "the fresh state is saved whole";
}

INSTANTIATE_TEST_SUITE_P(
    States, SimulatedDeviceKeptState,
    testing::Values(
        KeptStateCase{"EarlierBoot",
                      "boot = 00000000-0000-0000-0000-000000000000\nclock_ns = 1\naout1 = 5\n"
                      "aout2 = 5\np0 = 255\n",
                      ""},
        KeptStateCase{"CutShort", "boot = x\nclock_ns = 1\naout1 = 5\n",
                      "not all of boot, clock_ns, aout1, aout2 and p0"},
        KeptStateCase{"OutputOutOfRange",
                      "boot = x\nclock_ns = 1\naout1 = 1e300\naout2 = 5\np0 = 255\n",
                      "line 3: aout1 is not -10 to 10 V"},
        KeptStateCase{"Garbage",
                      "\x7F"
                      "ELF",
                      "line 1: expected 'key = value'"}),
    RowName());

// A setting the card can't save did not stick: refused as a real card refuses a setting, the
// card keeps what it had, and no new file is left behind.
struct SaveFailureCase {
    const char* name;
    // Breaks the saving of the card in folder, once it is open.
    void (*breakSaving)(const std::string& folder);
    // The calls made under a file-size limit one byte short of the new state.
    bool fileSizeLimit;
    const char* reason;
};

class SimulatedDeviceSaveFailure : public SimulatedDeviceLibrary,
                                   public testing::WithParamInterface<SaveFailureCase> {};

TEST_P(SimulatedDeviceSaveFailure, RefusesTheSetting) {
    Load();
    Open();
    ASSERT_EQ(putDAVolt(2, -1.0f, 1), 1);
    const zentavo::sim::SimCardState before = CardState();
    GetParam().breakSaving(m_cardFolder);
    rlimit unlimited{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    // One byte short of the new state; the message on the captured standard error is shorter.
    rlimit limited = unlimited;
    limited.rlim_cur = zentavo::sim::SimCardStateText(before, 0).size() - 1;

    testing::internal::CaptureStderr();
    if (GetParam().fileSizeLimit) {
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    const int output = putDAVolt(1, 7.0f, 1);
    const int port = SetDigitalPortP0(0x5A);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(output, 0);
    EXPECT_EQ(port, 0);
    EXPECT_EQ(getADV(1, 0xF0), 0.0) << "output 1 kept its 0 V";
    EXPECT_EQ(getADV(1, 0xF1), -1.0);
    EXPECT_EQ(GetDigitalPortP1(), 0);
    EXPECT_EQ(errors, "zentavo-sim: " + m_cardFolder +
                          "/card0.state: cannot save the card's "
                          "state: " +
                          GetParam().reason +
                          "; the card refuses each setting it cannot save (said once until a "
                          "save succeeds)\n");
    struct stat status {};
    EXPECT_NE(lstat((m_cardFolder + "/card0.state.new").c_str(), &status), 0)
        << "a new file left behind";
}

INSTANTIATE_TEST_SUITE_P(Ways, SimulatedDeviceSaveFailure,
                         testing::Values(SaveFailureCase{"StateIsAFolder",
                                                         [](const std::string& folder) {
                                                             const std::string state =
                                                                 folder + "/card0.state";
                                                             EXPECT_EQ(unlink(state.c_str()), 0);
                                                             EXPECT_EQ(mkdir(state.c_str(), 0700),
                                                                       0);
                                                         },
                                                         false, "Is a directory"},
                                         // As a full disk: the new file is cut short.
                                         SaveFailureCase{"FileSizeLimit", [](const std::string&) {},
                                                         true, "File too large"}),
                         RowName());

// Once the state can be saved again, the next setting sticks and is said nothing of.
TEST_F(SimulatedDeviceLibrary, SavesAgainOnceItCan) {
    Load();
    Open();
    const std::string state = m_cardFolder + "/card0.state";
    ASSERT_EQ(unlink(state.c_str()), 0);
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(putDAVolt(1, 7.0f, 1), 0);
    ASSERT_EQ(rmdir(state.c_str()), 0);

    EXPECT_EQ(putDAVolt(1, 7.0f, 1), 1);
    EXPECT_EQ(getADV(1, 0xF0), 7.0);
    EXPECT_EQ(CardState().outputVolts[0], 7.0);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

// Whatever lies under the name of the state's new file (a program killed while saving, or a
// mistake) is never opened nor followed: the card saves past it.
struct LeftOverCase {
    const char* name;
    // Puts something at path; the file a link there leads to is outside.
    void (*leave)(const std::string& path, const std::string& outside);
};

class SimulatedDeviceLeftOver : public SimulatedDeviceLibrary,
                                public testing::WithParamInterface<LeftOverCase> {};

TEST_P(SimulatedDeviceLeftOver, IsSavedPast) {
    ASSERT_EQ(mkdir(m_cardFolder.c_str(), 0700), 0);
    const std::string outside = m_folder.FilePath("outside");
    std::ofstream(outside) << "not the card's\n";
    GetParam().leave(m_cardFolder + "/card0.state.new", outside);
    Load();

    testing::internal::CaptureStderr();
    Open();
    const int written = putDAVolt(1, 2.5f, 1);
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(written, 1);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(CardState().outputVolts[0], 2.5);
    std::ifstream kept(outside);
    std::string line;
    std::getline(kept, line);
    EXPECT_EQ(line, "not the card's") << "a link was followed";
    struct stat status {};
    EXPECT_NE(lstat((m_cardFolder + "/card0.state.new").c_str(), &status), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SimulatedDeviceLeftOver,
    testing::Values(LeftOverCase{"Fifo",
                                 [](const std::string& path, const std::string&) {
                                     EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
                                 }},
                    LeftOverCase{"LinkToAFile",
                                 [](const std::string& path, const std::string& outside) {
                                     EXPECT_EQ(symlink(outside.c_str(), path.c_str()), 0);
                                 }},
                    LeftOverCase{"HalfWrittenFile",
                                 [](const std::string& path, const std::string&) {
                                     std::ofstream(path) << "boot = x\nclock";
                                 }}),
    RowName());

// nobody, on Debian.
constexpr uid_t otherUser = 65534;

// A state that is no file, and can't be saved over either: two lines, each its own message.
TEST_F(SimulatedDeviceLibrary, SaysEachLineOfItsStartNoteWithItsName) {
    const std::string state = m_cardFolder + "/card0.state";
    ASSERT_EQ(mkdir(m_cardFolder.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    Load();

    testing::internal::CaptureStderr();
    Open();
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(errors, "zentavo-sim: " + state +
                          ": not a card's state file; simulated card 0 starts afresh\n"
                          "zentavo-sim: " +
                          state +
                          ": cannot save the card's state: Is a directory; the card refuses each "
                          "setting it cannot save (said once until a save succeeds)\n");
}

// The folder of the card must be the user's alone: a link, or a folder others may write into,
// could let another user plant the card's state or hold its lock.
struct FolderCase {
    const char* name;
    // Makes the folder below path (or not) and returns the path to name.
    std::string (*make)(const std::string& path);
    const char* problem;
    // Giving the folder to another user needs root.
    bool needsRoot = false;
};

class SimulatedDeviceFolder : public SimulatedDeviceLibrary,
                              public testing::WithParamInterface<FolderCase> {};

TEST_P(SimulatedDeviceFolder, ThatIsNotTheUsersAloneIsRefused) {
    if (GetParam().needsRoot && geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    const std::string named = GetParam().make(m_cardFolder);
    setenv("ZENTAVO_SIM_DIR", named.c_str(), 1);
    Load();
    ASSERT_EQ(enableDLLmessages_OstrelInit(0), 1);

    testing::internal::CaptureStderr();
    const int opened = InitZentavoDevice(0);
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(opened, 0);
    EXPECT_EQ(errors, "zentavo-sim: " + named + ": " + GetParam().problem + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SimulatedDeviceFolder,
    testing::Values(
        FolderCase{"SymbolicLink",
                   [](const std::string& path) {
                       EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
                       const std::string link = path + "-link";
                       EXPECT_EQ(symlink(path.c_str(), link.c_str()), 0);
                       return link;
                   },
                   "a symbolic link, not a folder of your own"},
        FolderCase{"WritableByAll",
                   [](const std::string& path) {
                       EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
                       EXPECT_EQ(chmod(path.c_str(), 01777), 0);
                       return path;
                   },
                   "others may write into it (mode 1777): they could plant your card's state; "
                   "make it yours alone (chmod 700)"},
        FolderCase{"WritableByTheGroup",
                   [](const std::string& path) {
                       EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
                       EXPECT_EQ(chmod(path.c_str(), 0770), 0);
                       return path;
                   },
                   "others may write into it (mode 0770): they could plant your card's state; "
                   "make it yours alone (chmod 700)"},
        FolderCase{"AnotherUsers",
                   [](const std::string& path) {
                       EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
                       EXPECT_EQ(chown(path.c_str(), otherUser, otherUser), 0);
                       return path;
                   },
                   "belongs to uid 65534, not to you: another user may have made it to hold or "
                   "plant your card",
                   true},
        FolderCase{"AFile",
                   [](const std::string& path) {
                       std::ofstream(path) << "card\n";
                       return path;
                   },
                   "cannot open the simulated card's folder: Not a directory"},
        FolderCase{"BelowAMissingFolder",
                   [](const std::string& path) { return path + "/missing/card"; },
                   "cannot make the simulated card's folder: No such file or directory"}),
    RowName());

TEST_F(SimulatedDeviceLibrary, MakesItsFolderForTheUserAlone) {
    Load();
    Open();

    struct stat status {};
    ASSERT_EQ(lstat(m_cardFolder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700U);
    EXPECT_EQ(status.st_uid, geteuid());
}

// Read at whole milliseconds, a 1 kHz sine would show one value for ever and 999 Hz a slow
// 1 Hz wave; read at the real time, successive readings spread over the whole swing.
TEST_F(SimulatedDeviceLibrary, FastSinesDoNotAliasToTheMillisecond) {
    WriteConfig("a2 = sine 9 1000\na3 = sine 9 999\n");
    Load();
    Open();

    for (const unsigned char code : {0xF2, 0xF3}) {
        std::vector<double> readings;
        for (int i = 0; i < 200; ++i) {
            readings.push_back(getADV(1, code));
            std::this_thread::sleep_for(std::chrono::microseconds(137));
        }
        const auto [lowest, highest] = std::minmax_element(readings.begin(), readings.end());
        EXPECT_LT(*lowest, -4.5) << int(code);
        EXPECT_GT(*highest, 4.5) << int(code);
    }
}

// The rules every card follows, so that a program tried on the simulated card meets a real
// card's refusals there too.
TEST_F(SimulatedDeviceLibrary, RefusesWhatARealCardRefuses) {
    Load();
    EXPECT_EQ(IsZentavoInitialized(), 0) << "before InitZentavoDevice";
    EXPECT_EQ(putDAVolt(1, 1.0f, 1), 0);
    EXPECT_EQ(SetDigitalPortP0(0x0F), 0);
    EXPECT_TRUE(std::isnan(getADV(1, 0xF0)));
    EXPECT_EQ(GetDigitalPortP1(), 0);

    Open();
    EXPECT_EQ(IsZentavoInitialized(), 1);
    const float infinity = std::numeric_limits<float>::infinity();
    struct Refused {
        int output;
        float volts;
        int mode;
    };
    for (const Refused& call :
         {Refused{1, std::nanf(""), 1}, Refused{1, infinity, 1}, Refused{2, -infinity, 1},
          Refused{0, 1.0f, 1}, Refused{3, 1.0f, 1}, Refused{1, 1.0f, 0}, Refused{1, 1.0f, 2}}) {
        EXPECT_EQ(putDAVolt(call.output, call.volts, call.mode), 0)
            << call.output << " " << call.volts << " " << call.mode;
    }
    EXPECT_EQ(getADV(1, 0xF0), 0.0) << "a refused call leaves the output as it was";
    EXPECT_EQ(putDAVolt(1, 1e30f, 1), 1);
    EXPECT_EQ(getADV(1, 0xF0), 10.0) << "clamped to the outputs' range";
    EXPECT_EQ(putDAVolt(2, -12.5f, 1), 1);
    EXPECT_EQ(getADV(1, 0xF1), -10.0);

    DeInitZentavo();
    EXPECT_EQ(IsZentavoInitialized(), 0) << "after DeInitZentavo";
    EXPECT_EQ(putDAVolt(1, 1.0f, 1), 0);
    EXPECT_TRUE(std::isnan(getADV(1, 0xF0)));
}

TEST_F(SimulatedDeviceLibrary, ReportsBadConfigLinesAndKeepsTheRest) {
    WriteConfig("vcc = 4\nbogus = 1\nvref = 2.5 V\n");

    testing::internal::CaptureStderr();
    Load();
    const double vcc = GetUDC();
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(vcc, 4.0);
    EXPECT_EQ(GetADRefVoltage(), 2.5);
    EXPECT_EQ(errors, m_configPath + ":2: unknown key 'bogus'\n" + m_configPath +
                          ":3: '2.5 V' is not a voltage\n");
}

struct UnreadableConfigCase {
    const char* name;
    // Makes the file at the path and returns the path to name, or empty to name the path.
    std::string (*make)(const std::string& path);
    const char* reason;
};

class SimulatedDeviceUnreadableConfig : public SimulatedDeviceLibrary,
                                        public testing::WithParamInterface<UnreadableConfigCase> {};

// None of these may hold up the program: a FIFO without a writer or an endless device would
// otherwise block the first call or fill the memory.
TEST_P(SimulatedDeviceUnreadableConfig, IsReportedAndTheCardRunsWithDefaults) {
    std::string named = GetParam().make(m_configPath);
    if (named.empty())
        named = m_configPath;
    setenv("ZENTAVO_SIM_CONFIG", named.c_str(), 1);

    testing::internal::CaptureStderr();
    Load();
    const double vcc = GetUDC();
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(vcc, 5.0);
    EXPECT_EQ(errors, named + ": " + GetParam().reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Files, SimulatedDeviceUnreadableConfig,
    testing::Values(
        UnreadableConfigCase{"Missing", [](const std::string&) { return std::string(); },
                             "cannot read: No such file or directory"},
        UnreadableConfigCase{"Fifo",
                             [](const std::string& path) {
                                 EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
                                 return std::string();
                             },
                             "not a regular file"},
        UnreadableConfigCase{"EndlessDevice",
                             [](const std::string&) { return std::string("/dev/zero"); },
                             "not a regular file"},
        UnreadableConfigCase{"Huge",
                             [](const std::string& path) {
                                 std::ofstream(path) << "vcc = 4\n";
                                 EXPECT_EQ(truncate(path.c_str(), 100'000'000), 0);
                                 return std::string();
                             },
                             "larger than 1048576 bytes"}),
    RowName());

TEST_F(SimulatedDeviceLibrary, WorksWithoutATraceThatCannotBeOpened) {
    const std::string unreachable = m_folder.FilePath("missing/trace.txt");
    TraceTo(unreachable);

    testing::internal::CaptureStderr();
    Load();
    const int driver = enableDLLmessages_OstrelInit(0);
    GetUDC();
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(driver, 1);
    EXPECT_EQ(errors, unreachable + ": cannot open trace file: No such file or directory\n");
}

TEST_F(SimulatedDeviceLibrary, AppendsToAnExistingTrace) {
    std::ofstream(m_tracePath) << "0 DeInitZentavo\n";
    TraceTo(m_tracePath);
    Load();

    SetDigitalPortP0(7);

    EXPECT_EQ(TraceCalls(), (std::vector<std::string>{"DeInitZentavo", "SetDigitalPortP0 7"}));
}

TEST_F(SimulatedDeviceLibrary, StillTracesToTheOlderVariablesFile) {
    setenv("ZENTAVO_SIM_TRACE", m_tracePath.c_str(), 1);
    Load();

    SetDigitalPortP0(9);

    EXPECT_EQ(TraceCalls(), (std::vector<std::string>{"SetDigitalPortP0 9"}));
}

TEST_F(SimulatedDeviceLibrary, TakesTheConfiguredTimeForEachReading) {
    WriteConfig("latency_us = 20000\n");
    Load();
    Open();

    const auto start = std::chrono::steady_clock::now();
    getADV(1, 0xF5);
    getADV(1, 0xF6);
    const auto taken = std::chrono::steady_clock::now() - start;

    EXPECT_GE(taken, std::chrono::milliseconds(40));
}

} // namespace
