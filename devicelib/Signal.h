// What one simulated input pin carries: a voltage as a function of time.
#pragma once

#include "contract/ChannelPins.h"

#include <array>
#include <cstdint>
#include <utility>
#include <variant>

namespace zentavo::sim {

// A fixed voltage; NaN and the infinities stand for a broken converter reading.
struct Level {
    double volts = 0.0;
    bool operator==(const Level&) const = default;
};

struct Sine {
    double amplitude = 0.0;
    double hertz = 0.0;
    double offset = 0.0;
    bool operator==(const Sine&) const = default;
};

// A sawtooth rising from low to high within seconds, then starting again at low.
struct Ramp {
    double low = 0.0;
    double high = 0.0;
    double seconds = 1.0;
    bool operator==(const Ramp&) const = default;
};

// The pin is wired to analog output 1 or 2, as in a loopback connection box.
struct OutputWire {
    int output = 1;
    bool operator==(const OutputWire&) const = default;
};

// The pin is shorted to another input pin and reads what that one reads.
struct PinShort {
    Bank bank = Bank::A;
    int pin = 0;
    bool operator==(const PinShort&) const = default;
};

using Signal = std::variant<Level, Sine, Ramp, OutputWire, PinShort>;

// What happens to a signal on its way to the converter: a card out of calibration (gain and
// offset), and noise, seeded so that a run repeats.
struct Distortion {
    double gain = 1.0;
    double offset = 0.0;
    // Gaussian noise of this RMS, a new value every microsecond of the card's clock.
    double noiseRms = 0.0;
    std::uint64_t seed = 0;
    bool operator==(const Distortion&) const = default;
};

// One input pin: its signal and what distorts it.
struct PinSignal {
    Signal source;
    Distortion distortion;

    PinSignal() = default;
    // From any signal, undistorted, so that a table of pins reads as a table of signals.
    template <typename Kind>
    PinSignal(Kind kind, Distortion distorted = {}) // NOLINT(google-explicit-constructor)
        : source(std::move(kind)), distortion(distorted) {}
    bool operator==(const PinSignal&) const = default;
};

using PinBank = std::array<PinSignal, pinsPerBank>;

// outputVolts[0] and [1] are what analog outputs 1 and 2 drive at that moment. A PinShort
// reads NaN here: only PinVolts knows the other pins.
double SignalValue(const Signal& signal, double seconds, const std::array<double, 2>& outputVolts);

// The noise of a pin at a moment of the card's clock: the same seed, pin and microsecond give
// the same value in every program; standard normal, scaled by the caller.
double NoiseAt(std::uint64_t seed, Bank bank, int pin, double seconds);

// What pin of bank reads at that moment: its signal, then its distortion. A shorted pin's
// signal is what the named pin reads at that moment, whole (that pin's own short, gain, offset
// and noise included); in a ring of shorts that nothing drives, the pin that closes the ring
// reads 0 V before its distortion.
double PinVolts(const PinBank& bankA, const PinBank& bankB, Bank bank, int pin, double seconds,
                const std::array<double, 2>& outputVolts);

} // namespace zentavo::sim
