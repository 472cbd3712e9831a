// Evaluates a simulated input signal at a moment of the card's clock.
#include "devicelib/Signal.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace zentavo::sim {

namespace {

struct ValueAt {
    double seconds;
    const std::array<double, 2>& outputVolts;

    double operator()(const Level& level) const { return level.volts; }

    double operator()(const Sine& sine) const {
        return sine.offset +
               sine.amplitude * std::sin(2.0 * std::numbers::pi * sine.hertz * seconds);
    }

    double operator()(const Ramp& ramp) const {
        // The configuration accepts only positive periods; a zero one still must not divide.
        if (!(ramp.seconds > 0.0)) {
            return ramp.low;
        }
        const double phase = std::fmod(seconds, ramp.seconds) / ramp.seconds;
        return ramp.low + (ramp.high - ramp.low) * phase;
    }

    double operator()(const OutputWire& wire) const {
        return wire.output == 2 ? outputVolts[1] : outputVolts[0];
    }

    double operator()(const PinShort& /*other*/) const {
        return std::numeric_limits<double>::quiet_NaN();
    }
};

// SplitMix64's finaliser: every bit of the result depends on every bit of the key.
std::uint64_t Mix(std::uint64_t key) {
    key += 0x9E3779B97F4A7C15ULL;
    key = (key ^ (key >> 30)) * 0xBF58476D1CE4E5B9ULL;
    key = (key ^ (key >> 27)) * 0x94D049BB133111EBULL;
    return key ^ (key >> 31);
}

// (0, 1]: never 0, so that its logarithm is finite.
double UnitInterval(std::uint64_t bits) {
    return (static_cast<double>(bits >> 11) + 1.0) * 0x1.0p-53;
}

const PinSignal& PinOf(const PinBank& bankA, const PinBank& bankB, Bank bank, int pin) {
    return (bank == Bank::A ? bankA : bankB)[static_cast<std::size_t>(pin)];
}

} // namespace

double SignalValue(const Signal& signal, double seconds, const std::array<double, 2>& outputVolts) {
    return std::visit(ValueAt{seconds, outputVolts}, signal);
}

double NoiseAt(std::uint64_t seed, Bank bank, int pin, double seconds) {
    // A counter-based generator: the value depends on the moment only, never on the readings
    // taken before, so every program sees the same noise at the same moment.
    const auto microsecond = static_cast<std::uint64_t>(std::llround(std::floor(seconds * 1e6)));
    const auto pinNumber = static_cast<std::uint64_t>((bank == Bank::A ? 0 : pinsPerBank) + pin);
    const std::uint64_t key = Mix(Mix(seed) ^ pinNumber) ^ microsecond;
    const double radius = std::sqrt(-2.0 * std::log(UnitInterval(Mix(key))));
    const double angle = 2.0 * std::numbers::pi * UnitInterval(Mix(key ^ 0xD1B54A32D192ED03ULL));
    return radius * std::cos(angle);
}

double PinVolts(const PinBank& bankA, const PinBank& bankB, Bank bank, int pin, double seconds,
                const std::array<double, 2>& outputVolts) {
    const PinSignal& read = PinOf(bankA, bankB, bank, pin);
    // The pins a short leads to, one after another; more steps than pins is a ring.
    Bank sourceBank = bank;
    int sourcePin = pin;
    double volts = 0.0;
    for (int step = 0; step <= 2 * pinsPerBank; ++step) {
        const PinSignal& source = PinOf(bankA, bankB, sourceBank, sourcePin);
        if (const auto* other = std::get_if<PinShort>(&source.source)) {
            sourceBank = other->bank;
            sourcePin = other->pin;
            continue;
        }
        volts = SignalValue(source.source, seconds, outputVolts);
        // The pin shorted to keeps its own distortion: the short carries what it reads.
        if (&source != &read) {
            volts = volts * source.distortion.gain + source.distortion.offset;
        }
        break;
    }
    const Distortion& distortion = read.distortion;
    volts = volts * distortion.gain + distortion.offset;
    if (distortion.noiseRms > 0.0) {
        volts += distortion.noiseRms * NoiseAt(distortion.seed, bank, pin, seconds);
    }
    return volts;
}

} // namespace zentavo::sim
