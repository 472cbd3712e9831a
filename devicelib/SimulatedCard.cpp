// The simulated I/O card: the card behind the simulated libZentavo.so.
//
// Without a configuration it is a healthy card in a loopback connection box:
//
//   call                          result                           configured by
//   enableDLLmessages_OstrelInit  1                                driver = missing: 0
//   InitZentavoDevice             1; 0 while another program holds device = missing: 0
//                                 the card (SharedSimCard)
//   IsZentavoInitialized          1; 0 once the card's lock was    device = not-ready: 0
//                                 taken away (see Held())
//   GetUDC                        5 (Vcc)                          vcc = VOLTS
//   GetADRefVoltage               2.5 (Vref)                       vref = VOLTS
//   putDAVolt                     outputs 1 and 2 drive aout1/aout2;
//                                 0 when the card's state can't be saved
//   getADV                        the pins named by the channel code, see InputVoltage()
//                                 bank A as in defaultBankA below, bank B 0 V   a0..a11, b0..b11
//                                 (a signal, a short to a pin, gain, offset, noise)
//                                 answers at once                  latency_us = N
//   SetDigitalPortP0              the value is kept for P1 (0 when p0.d0..p0.d7 = dead
//                                 it can't be saved)
//   GetDigitalPortP1              the last P0 value, 0 before any  p1 = 0..255 | loopback,
//                                                                  p1.d0..p1.d7 = 0 | 1 | p0.dN
//   ZentavoHeldOutputs            1 with the outputs and P0 as the
//                                 card keeps them, whichever
//                                 program set them
//
// The card is one card of the machine (SharedSimCard): InitZentavoDevice takes card N of the
// user, refused while another program holds it; its outputs, P0 and clock outlive the program.
// The configuration is the program's own: how it sees the box wired, and the box's faults.
//
// What every card does alike (results before InitZentavoDevice, arguments refused) is the
// exported functions' business, not the card's.
#include "common/ShortestFloatNumber.h"
#include "devicelib/Card.h"
#include "devicelib/CardSerial.h"
#include "devicelib/InputRouting.h"
#include "devicelib/SharedSimCard.h"
#include "devicelib/Signal.h"
#include "devicelib/SimConfig.h"
#include "devicelib/trace/TraceRecorder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

namespace zentavo {

namespace {

using namespace zentavo::sim;

// Input pins of bank A: the two outputs looped back, then slow signals that all differ, so
// a new user sees every bar of the panel move its own way. All stay within about +-9 V.
const PinBank defaultBankA = {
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

// Every refusal and trouble of the card goes to standard error as lines starting
// "zentavo-sim: ", as the comedi card's start "zentavo-comedi: ": a message of several lines
// (a start note and a failed save) has the prefix on each, so that each can be told apart.
void Say(const std::string& message) {
    std::size_t start = 0;
    while (start < message.size()) {
        const std::size_t end = std::min(message.find('\n', start), message.size());
        std::fprintf(stderr, "zentavo-sim: %.*s\n", static_cast<int>(end - start),
                     message.data() + start);
        start = end + 1;
    }
}

class SimulatedCard final : public Card {
public:
    bool LoadDriver() override { return m_config.driver == DriverState::Ok; }

    bool Open(int selector) override {
        m_holderProcess = 0;
        if (m_config.device == DeviceState::Missing) {
            return false;
        }
        std::string problem;
        m_card = SharedSimCard::Open(selector, problem, m_holderProcess);
        Say(problem);
        if (!m_card) {
            return false;
        }
        Say(m_card->StartNote());
        KeepWireVolts();
        // Where the library's load lies on the card's clock: a reading's moment comes as the
        // time since the load, and one addition then puts it on the card's clock.
        m_loadOnCardClock = m_card->CardSeconds(LoadTime());
        return true;
    }
    int HolderProcess() const override { return m_holderProcess; }
    bool IsReady() override { return m_config.device == DeviceState::Ok && Held(); }
    std::string SerialNumber() const override {
        return m_card ? SimulatedCardSerial(m_card->Folder(), m_card->Number()) : std::string();
    }
    void Close() override { m_card.reset(); }

    double SupplyVolts() override { return m_config.vcc; }
    double ReferenceVolts() override { return m_config.vref; }

    bool WriteOutput(int output, double volts) override {
        if (!Held()) {
            return false;
        }
        std::string problem;
        // The volts came as putDAVolt's float.
        const bool saved = m_card->SetOutput(output, static_cast<float>(volts), problem);
        Say(problem);
        KeepWireVolts();
        return saved;
    }

    // The signals are taken at the moment the reading starts, to the nanosecond, on the card's
    // clock: taken at whole milliseconds, a 1 kHz sine would always read the same value.
    double ReadInput(std::uint8_t channelCode, double seconds) override {
        if (!HeldWhileReading(seconds)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        const double cardSeconds = m_loadOnCardClock + seconds;
        if (m_config.latencyUs > 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(m_config.latencyUs));
        }
        // One capture: it fits in std::function's own room, and a reading allocates nothing.
        const struct {
            const SimConfig& config;
            double seconds;
            const std::array<double, 2>& outputs;
        } at{m_config, cardSeconds, m_wireVolts};
        return InputVoltage(channelCode, [&at](Bank bank, int pin) {
            return PinVolts(at.config.bankA, at.config.bankB, bank, pin, at.seconds, at.outputs);
        });
    }

    bool WriteP0(std::uint8_t value) override {
        if (!Held()) {
            return false;
        }
        std::string problem;
        const bool saved = m_card->SetP0(value, problem);
        Say(problem);
        return saved;
    }
    std::uint8_t ReadP1() override {
        if (!HeldWhileReading(std::chrono::duration<double>(TimeSinceLoad()).count())) {
            return 0;
        }
        const auto driven = static_cast<std::uint8_t>(m_card->State().p0 & ~m_config.deadP0);
        return ReadP1Lines(m_config.p1, driven);
    }

    // The card's state is read when it is opened and only this program changes it while it
    // holds the card, so the state is what the outputs hold.
    bool HeldOutputs(std::array<float, 2>& volts, std::uint8_t& p0) override {
        if (!Held()) {
            return false;
        }
        volts = m_card->State().outputVolts;
        p0 = m_card->State().p0;
        return true;
    }

private:
    // Whether this program still holds the card. One that lost its lock lets go of the card at
    // once, says so, and from then on is as a card that went away: not ready, every setting
    // refused, readings NaN, P1 0, until the card is opened again.
    bool Held() {
        std::string problem;
        if (m_card && !m_card->StillHeld(problem)) {
            Say(problem);
            m_card.reset();
        }
        return m_card != nullptr;
    }

    // The same for a reading, looked at no more than every tenth of a second: a look is a
    // system call, many times a reading's cost, and a reading changes nothing on the card.
    // Settings and the ready test look every time.
    bool HeldWhileReading(double seconds) {
        if (m_card && seconds - m_heldSeenAt < heldLookSeconds) {
            return true;
        }
        m_heldSeenAt = seconds;
        return Held();
    }

    // A loopback wire carries an output as it was set, the shortest decimal of the card's
    // float (0.1, not 0.10000000149011612): a reading of it is written as the setpoint is.
    void KeepWireVolts() {
        for (std::size_t i = 0; i < m_wireVolts.size(); ++i) {
            m_wireVolts[i] = ShortestFloatValue(m_card->State().outputVolts[i]);
        }
    }

    // When the library was loaded, on the steady clock: the exported functions give a reading's
    // moment as the time since then.
    static std::chrono::steady_clock::time_point LoadTime() {
        static const auto loaded = std::chrono::steady_clock::now() - TimeSinceLoad();
        return loaded;
    }

    SimConfig m_config = LoadConfig();
    std::unique_ptr<SharedSimCard> m_card;
    std::array<double, 2> m_wireVolts{};
    double m_loadOnCardClock = 0.0;
    int m_holderProcess = 0;
    static constexpr double heldLookSeconds = 0.1;
    // When a reading last looked at the lock, in seconds since the load; never at first.
    double m_heldSeenAt = -heldLookSeconds;
};

} // namespace

std::unique_ptr<Card> MakeCard() {
    return std::make_unique<SimulatedCard>();
}

} // namespace zentavo
