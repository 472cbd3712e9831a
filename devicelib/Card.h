// The one interface a card library implements; the ten exported functions are built on it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace zentavo {

struct TraceLine;

// What a card does, without the rules every card follows (which calls need an open card, which
// arguments are refused): those live once, in the exported functions. Calls arrive one at a
// time, never from two threads at once.
class Card {
public:
    virtual ~Card() = default;

    virtual bool LoadDriver() = 0;
    virtual bool Open(int selector) = 0;
    // After an Open that failed because another program holds the card: that program's process
    // id, or -1 when it can't be told; 0 after an Open that failed otherwise.
    virtual int HolderProcess() const { return 0; }
    virtual bool IsReady() = 0;
    // While open: the card's serial number (devicelib/CardSerial.h); empty when it has none.
    virtual std::string SerialNumber() const { return {}; }
    virtual void Close() = 0;

    virtual double SupplyVolts() = 0;
    virtual double ReferenceVolts() = 0;

    // output is 1 or 2 and volts a finite value within the outputs' range.
    virtual bool WriteOutput(int output, double volts) = 0;
    // Called at `seconds` since the library was loaded, the time the reading is taken at.
    virtual double ReadInput(std::uint8_t channelCode, double seconds) = 0;
    virtual bool WriteP0(std::uint8_t value) = 0;
    virtual std::uint8_t ReadP1() = 0;

    // What the outputs and P0 hold now, whoever set them; false when the card can't tell, as a
    // real card whose converters only take values.
    virtual bool HeldOutputs(std::array<float, 2>& /*volts*/, std::uint8_t& /*p0*/) {
        return false;
    }

    // Each call as the trace writes it, once it has returned: a card that keeps its calls (the
    // tests' recording fake) takes them here.
    virtual void Called(const TraceLine& /*line*/) {}
};

// The card of this library, made at the first call of any exported function, so that a program
// may still set the environment before. Each card library defines it once.
std::unique_ptr<Card> MakeCard();

} // namespace zentavo
