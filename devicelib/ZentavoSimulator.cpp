// libZentavo.so: a simulated I/O card behind the ten device library functions.
//
// Without a configuration it is a healthy card in a loopback connection box:
//
//   call                          result                           configured by
//   enableDLLmessages_OstrelInit  1                                driver = missing: 0
//   InitZentavoDevice             1                                device = missing: 0
//   IsZentavoInitialized          1                                device = missing|not-ready: 0
//   DeInitZentavo                 1
//   GetUDC                        5 (Vcc)                          vcc = VOLTS
//   GetADRefVoltage               2.5 (Vref)                       vref = VOLTS
//   putDAVolt                     1; outputs 1 and 2 drive aout1/aout2, others are ignored (0)
//   getADV                        the pins named by the channel code, see InputVoltage()
//                                 bank A as in defaultBankA below, bank B 0 V   a0..a11, b0..b11
//                                 answers at once                  latency_us = N
//   SetDigitalPortP0              1; the value is kept for P1
//   GetDigitalPortP1              the last P0 value, 0 before any  p1 = 0..255 | loopback
//
// The card keeps no open/closed state: the panel still writes its outputs after a failed
// start, and those writes must land as on a card that is merely not initialised.
#include "device/ZentavoLibrary.h"
#include "devicelib/InputRouting.h"
#include "devicelib/Signal.h"
#include "devicelib/SimConfig.h"
#include "devicelib/trace/TraceRecorder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

namespace {

using namespace zentavo;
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

struct Card {
    SimConfig config = LoadConfig();
    TraceRecorder trace;
    std::array<double, 2> outputVolts{};
    unsigned char p0 = 0;
};

// The environment is read at the first call, not at load, so a program may still set it
// before using the card. The holder itself exists from load on, so it is destroyed only
// after every static object of the program that might call the card on its way out.
std::optional<Card> card;

Card& TheCard() {
    if (!card) {
        card.emplace();
    }
    return *card;
}

} // namespace

extern "C" {

int enableDLLmessages_OstrelInit(int showMessages) {
    auto& sim = TheCard();
    const int result = sim.config.driver == DriverState::Ok ? 1 : 0;
    sim.trace.Record(
        {"enableDLLmessages_OstrelInit", {TraceNumber(showMessages)}, TraceNumber(result)});
    return result;
}

int InitZentavoDevice(int selector) {
    auto& sim = TheCard();
    const int result = sim.config.device == DeviceState::Missing ? 0 : 1;
    sim.trace.Record({"InitZentavoDevice", {TraceNumber(selector)}, TraceNumber(result)});
    return result;
}

int IsZentavoInitialized(void) {
    auto& sim = TheCard();
    const int result = sim.config.device == DeviceState::Ok ? 1 : 0;
    sim.trace.Record({"IsZentavoInitialized", {}, TraceNumber(result)});
    return result;
}

int DeInitZentavo(void) {
    TheCard().trace.Record({"DeInitZentavo", {}});
    return 1;
}

double GetUDC(void) {
    auto& sim = TheCard();
    sim.trace.Record({"GetUDC", {}, TraceNumber(sim.config.vcc)});
    return sim.config.vcc;
}

double GetADRefVoltage(void) {
    auto& sim = TheCard();
    sim.trace.Record({"GetADRefVoltage", {}, TraceNumber(sim.config.vref)});
    return sim.config.vref;
}

int putDAVolt(int output, float volts, int mode) {
    auto& sim = TheCard();
    sim.trace.Record({"putDAVolt", {TraceNumber(output), TraceNumber(volts), TraceNumber(mode)}});
    if (output != 1 && output != 2) {
        return 0;
    }
    sim.outputVolts[static_cast<std::size_t>(output - 1)] = volts;
    return 1;
}

double getADV(int mode, unsigned char channelCode) {
    auto& sim = TheCard();
    // Signals run on the trace's clock, so that a traced reading can be recomputed.
    const std::int64_t milliseconds = MillisecondsSinceLoad();
    if (sim.config.latencyUs > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(sim.config.latencyUs));
    }
    // Whole milliseconds, the same as the trace shows, so a reading can be recomputed from it.
    const double seconds = static_cast<double>(milliseconds) / 1000.0;
    const double volts = InputVoltage(channelCode, [&](Bank bank, int pin) {
        const auto& signals = bank == Bank::A ? sim.config.bankA : sim.config.bankB;
        return SignalValue(signals[static_cast<std::size_t>(pin)], seconds, sim.outputVolts);
    });
    sim.trace.RecordAt(
        milliseconds,
        {"getADV", {TraceNumber(mode), TraceChannelCode(channelCode)}, TraceNumber(volts)});
    return volts;
}

unsigned char GetDigitalPortP1(void) {
    auto& sim = TheCard();
    const unsigned char result = sim.config.p1.value_or(sim.p0);
    sim.trace.Record({"GetDigitalPortP1", {}, TraceNumber(result)});
    return result;
}

int SetDigitalPortP0(unsigned char value) {
    auto& sim = TheCard();
    sim.trace.Record({"SetDigitalPortP0", {TraceNumber(value)}});
    sim.p0 = value;
    return 1;
}

} // extern "C"
