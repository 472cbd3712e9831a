// The built libZentavo.so through its ten functions, with a configuration and trace per test.
#include "device/ZentavoLibrary.h"

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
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
        unsetenv("ZENTAVO_SIM_TRACE");
        char pattern[] = "/tmp/SimulatedDeviceLibraryXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        configPath = directory + "/sim.conf";
        tracePath = directory + "/trace.txt";
    }

    void TearDown() override {
        if (library != nullptr) {
            EXPECT_EQ(dlclose(library), 0);
            EXPECT_EQ(dlopen(ZENTAVO_LIBRARY_FILE, RTLD_NOW | RTLD_NOLOAD), nullptr)
                << "the library stays loaded and would carry its state into the next test";
        }
        unsetenv("ZENTAVO_SIM_CONFIG");
        unsetenv("ZENTAVO_SIM_TRACE");
        std::remove(configPath.c_str());
        std::remove(tracePath.c_str());
        rmdir(directory.c_str());
    }

    void writeConfig(const std::string& text) {
        std::ofstream(configPath) << text;
        setenv("ZENTAVO_SIM_CONFIG", configPath.c_str(), 1);
    }

    void traceTo(const std::string& path) { setenv("ZENTAVO_SIM_TRACE", path.c_str(), 1); }

    template <typename Function> Function* function(const char* name) {
        void* address = dlsym(library, name);
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<Function*>(address);
    }

    void load() {
        library = dlopen(ZENTAVO_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        enableDLLmessages_OstrelInit =
            function<decltype(::enableDLLmessages_OstrelInit)>("enableDLLmessages_OstrelInit");
        InitZentavoDevice = function<decltype(::InitZentavoDevice)>("InitZentavoDevice");
        IsZentavoInitialized = function<decltype(::IsZentavoInitialized)>("IsZentavoInitialized");
        DeInitZentavo = function<decltype(::DeInitZentavo)>("DeInitZentavo");
        GetUDC = function<decltype(::GetUDC)>("GetUDC");
        GetADRefVoltage = function<decltype(::GetADRefVoltage)>("GetADRefVoltage");
        putDAVolt = function<decltype(::putDAVolt)>("putDAVolt");
        getADV = function<decltype(::getADV)>("getADV");
        GetDigitalPortP1 = function<decltype(::GetDigitalPortP1)>("GetDigitalPortP1");
        SetDigitalPortP0 = function<decltype(::SetDigitalPortP0)>("SetDigitalPortP0");
    }

    // The trace's lines with the leading milliseconds checked and taken off.
    std::vector<std::string> traceCalls() {
        std::ifstream file(tracePath);
        std::vector<std::string> calls;
        long previous = 0;
        for (std::string line; std::getline(file, line);) {
            const auto space = line.find(' ');
            const long milliseconds = std::stol(line.substr(0, space));
            EXPECT_GE(milliseconds, previous) << line;
            previous = milliseconds;
            calls.push_back(line.substr(space + 1));
        }
        return calls;
    }

    void* library = nullptr;
    std::string directory;
    std::string configPath;
    std::string tracePath;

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
};

TEST_F(SimulatedDeviceLibrary, WithoutConfigurationIsAHealthyCardInALoopbackBox) {
    traceTo(tracePath);
    load();

    EXPECT_EQ(GetDigitalPortP1(), 0);
    EXPECT_EQ(enableDLLmessages_OstrelInit(0), 1);
    EXPECT_EQ(InitZentavoDevice(0), 1);
    EXPECT_EQ(IsZentavoInitialized(), 1);
    EXPECT_EQ(GetUDC(), 5.0);
    EXPECT_EQ(GetADRefVoltage(), 2.5);
    putDAVolt(1, 0.1f, 1);
    putDAVolt(2, -2.5f, 1);
    SetDigitalPortP0(0xA5);
    EXPECT_EQ(getADV(1, 0xF0), static_cast<double>(0.1f));
    EXPECT_EQ(getADV(1, 0xF1), -2.5);
    EXPECT_EQ(getADV(1, 0x00), static_cast<double>(0.1f)) << "bank B is at 0 V";
    EXPECT_EQ(GetDigitalPortP1(), 0xA5);
    DeInitZentavo();

    EXPECT_EQ(traceCalls(), (std::vector<std::string>{
                                "GetDigitalPortP1 = 0",
                                "enableDLLmessages_OstrelInit 0 = 1",
                                "InitZentavoDevice 0 = 1",
                                "IsZentavoInitialized = 1",
                                "GetUDC = 5",
                                "GetADRefVoltage = 2.5",
                                "putDAVolt 1 0.1 1",
                                "putDAVolt 2 -2.5 1",
                                "SetDigitalPortP0 165",
                                "getADV 1 0xF0 = 0.10000000149011612",
                                "getADV 1 0xF1 = -2.5",
                                "getADV 1 0x00 = 0.10000000149011612",
                                "GetDigitalPortP1 = 165",
                                "DeInitZentavo",
                            }));
}

TEST_F(SimulatedDeviceLibrary, WithoutConfigurationCarriesTestSignalsOnBankAOnly) {
    load();

    for (unsigned char pin = 2; pin < 12; ++pin) {
        const double volts = getADV(1, static_cast<unsigned char>(0xF0 | pin));
        EXPECT_TRUE(std::isfinite(volts) && std::abs(volts) <= 9.5) << int(pin) << ": " << volts;
        EXPECT_EQ(getADV(1, static_cast<unsigned char>(pin << 4 | 0xF)), 0.0) << int(pin);
    }
}

TEST_F(SimulatedDeviceLibrary, ConfiguredInputsRouteByChannelCode) {
    const std::string config = "vcc = 4.75\nvref = nan\na3 = 1.25\nb3 = 0.5\nb7 = aout2\n"
                               "a11 = -inf\np1 = 66\n";
    writeConfig(config);
    load();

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

    std::ifstream file(configPath);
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
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const StartCase& row, std::ostream* out) {
    *out << row.name;
}

class SimulatedDeviceStart : public SimulatedDeviceLibrary,
                             public testing::WithParamInterface<StartCase> {};

TEST_P(SimulatedDeviceStart, ReportsTheConfiguredFailureAndStillDrivesOutputs) {
    writeConfig(GetParam().config);
    load();

    EXPECT_EQ(enableDLLmessages_OstrelInit(0), GetParam().driver);
    EXPECT_EQ(InitZentavoDevice(0), GetParam().device);
    EXPECT_EQ(IsZentavoInitialized(), GetParam().ready);
    putDAVolt(1, 3.5f, 1);
    SetDigitalPortP0(0x3C);
    EXPECT_EQ(getADV(1, 0xF0), 3.5);
    EXPECT_EQ(GetDigitalPortP1(), 0x3C);
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, SimulatedDeviceStart,
    testing::Values(StartCase{"Healthy", "", 1, 1, 1},
                    StartCase{"DriverMissing", "driver = missing", 0, 1, 1},
                    StartCase{"DeviceMissing", "device = missing", 1, 0, 0},
                    StartCase{"DeviceNotReady", "device = not-ready", 1, 1, 0}),
    [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

TEST_F(SimulatedDeviceLibrary, ReadsSignalsAtTheTracedMillisecond) {
    writeConfig("a4 = sine 5 0.7 1\n");
    traceTo(tracePath);
    load();
    // Away from the start, where the sine would still sit at its offset.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const double volts = getADV(1, 0xF4);

    std::ifstream file(tracePath);
    long milliseconds = -1;
    std::string call, mode, code, equals;
    double traced = 0.0;
    file >> milliseconds >> call >> mode >> code >> equals >> traced;
    EXPECT_EQ(call + " " + mode + " " + code + " " + equals, "getADV 1 0xF4 =");
    EXPECT_EQ(traced, volts);
    ASSERT_GE(milliseconds, 50);
    const double seconds = static_cast<double>(milliseconds) / 1000.0;
    EXPECT_DOUBLE_EQ(volts, 1.0 + 5.0 * std::sin(2.0 * std::numbers::pi * 0.7 * seconds));
}

TEST_F(SimulatedDeviceLibrary, ReportsBadConfigLinesAndKeepsTheRest) {
    writeConfig("vcc = 4\nbogus = 1\nvref = 2.5 V\n");

    testing::internal::CaptureStderr();
    load();
    const double vcc = GetUDC();
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(vcc, 4.0);
    EXPECT_EQ(GetADRefVoltage(), 2.5);
    EXPECT_EQ(errors, configPath + ":2: unknown key 'bogus'\n" + configPath +
                          ":3: '2.5 V' is not a voltage\n");
}

TEST_F(SimulatedDeviceLibrary, ReportsAMissingConfigFileAndRunsWithDefaults) {
    setenv("ZENTAVO_SIM_CONFIG", configPath.c_str(), 1);

    testing::internal::CaptureStderr();
    load();
    const double vcc = GetUDC();
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(vcc, 5.0);
    EXPECT_EQ(errors, configPath + ": cannot read: No such file or directory\n");
}

TEST_F(SimulatedDeviceLibrary, WorksWithoutATraceThatCannotBeOpened) {
    const std::string unreachable = directory + "/missing/trace.txt";
    traceTo(unreachable);

    testing::internal::CaptureStderr();
    load();
    const int driver = enableDLLmessages_OstrelInit(0);
    GetUDC();
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(driver, 1);
    EXPECT_EQ(errors, unreachable + ": cannot open trace file: No such file or directory\n");
}

TEST_F(SimulatedDeviceLibrary, AppendsToAnExistingTrace) {
    std::ofstream(tracePath) << "0 DeInitZentavo\n";
    traceTo(tracePath);
    load();

    SetDigitalPortP0(7);

    EXPECT_EQ(traceCalls(), (std::vector<std::string>{"DeInitZentavo", "SetDigitalPortP0 7"}));
}

TEST_F(SimulatedDeviceLibrary, TakesTheConfiguredTimeForEachReading) {
    writeConfig("latency_us = 20000\n");
    load();

    const auto start = std::chrono::steady_clock::now();
    getADV(1, 0xF5);
    getADV(1, 0xF6);
    const auto taken = std::chrono::steady_clock::now() - start;

    EXPECT_GE(taken, std::chrono::milliseconds(40));
}

} // namespace
