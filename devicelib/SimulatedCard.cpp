// The simulated I/O card: the card behind the simulated libZentavo.so.
//
// Without a configuration it is a healthy card in a loopback connection box:
//
//   call                          result                           configured by
//   enableDLLmessages_OstrelInit  1                                driver = missing: 0
//   InitZentavoDevice             1                                device = missing: 0
//   IsZentavoInitialized          1                                device = not-ready: 0
//   GetUDC                        5 (Vcc)                          vcc = VOLTS
//   GetADRefVoltage               2.5 (Vref)                       vref = VOLTS
//   putDAVolt                     outputs 1 and 2 drive aout1/aout2
//   getADV                        the pins named by the channel code, see InputVoltage()
//                                 bank A as in defaultBankA below, bank B 0 V   a0..a11, b0..b11
//                                 answers at once                  latency_us = N
//   SetDigitalPortP0              the value is kept for P1
//   GetDigitalPortP1              the last P0 value, 0 before any  p1 = 0..255 | loopback
//
// What every card does alike (results before InitZentavoDevice, arguments refused) is the
// exported functions' business, not the card's.
#include "devicelib/Card.h"
#include "devicelib/InputRouting.h"
#include "devicelib/Signal.h"
#include "devicelib/SimConfig.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace zentavo {

namespace {

using namespace zentavo::sim;

// Input pins of bank A: the two outputs looped back, then slow signals that all differ, so
// a new user sees every bar of the panel move its own way. All stay within about +-9 V.
const std::array<Signal, pinsPerBank> defaultBankA = {
    OutputWire{1},         // A0
    OutputWire{2},         // A1
    Sine{9.0, 0.05, 0.0},  // A2: full swing over 20 s
    Sine{4.0, 0.2, 2.0},   // A3
    Ramp{-8.0, 8.0, 10.0}, // A4
    Level{3.3},            // A5
    Sine{2.0, 0.5, -5.0},  // A6
    Level{-7.5},           // A7
    Sine{6.0, 0.1, 1.0},   // A8
    Ramp{0.0, 5.0, 4.0},   // A9
    Level{1.234},          // A10
    Sine{0.5, 1.0, 8.0},   // A11
};

SimConfig LoadConfig() {
    SimConfig config;
    config.bankA = defaultBankA;
    const char* path = ConfigPathFromEnvironment("ZENTAVO_SIM_CONFIG");
    if (path == nullptr) {
        return config;
    }
    return ReadSimConfigFile(path, config, [](const std::string& message) {
        std::fprintf(stderr, "%s\n", message.c_str());
    });
}

class SimulatedCard final : public Card {
public:
    bool LoadDriver() override { return m_config.driver == DriverState::Ok; }
    bool Open(int /*selector*/) override { return m_config.device != DeviceState::Missing; }
    bool IsReady() override { return m_config.device == DeviceState::Ok; }
    void Close() override {}

    double SupplyVolts() override { return m_config.vcc; }
    double ReferenceVolts() override { return m_config.vref; }

    bool WriteOutput(int output, double volts) override {
        m_outputVolts[static_cast<std::size_t>(output - 1)] = volts;
        return true;
    }

    // The signals are taken at the moment the reading starts, to the nanosecond: taken at whole
    // milliseconds, a 1 kHz sine would always read the same value.
    double ReadInput(std::uint8_t channelCode, double seconds) override {
        if (m_config.latencyUs > 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(m_config.latencyUs));
        }
        return InputVoltage(channelCode, [&](Bank bank, int pin) {
            const auto& signals = bank == Bank::A ? m_config.bankA : m_config.bankB;
            return SignalValue(signals[static_cast<std::size_t>(pin)], seconds, m_outputVolts);
        });
    }

    bool WriteP0(std::uint8_t value) override {
        m_p0 = value;
        return true;
    }
    std::uint8_t ReadP1() override { return m_config.p1.value_or(m_p0); }

private:
    SimConfig m_config = LoadConfig();
    std::array<double, 2> m_outputVolts{};
    std::uint8_t m_p0 = 0;
};

} // namespace

std::unique_ptr<Card> MakeCard() {
    return std::make_unique<SimulatedCard>();
}

} // namespace zentavo
