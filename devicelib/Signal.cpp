// Evaluates a simulated input signal at a moment of the card's clock.
#include "devicelib/Signal.h"

#include <array>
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
    // The pins a short leads through, from the one read to the one driven; a short reads what
    // the pin it names reads, whole, so each pin's distortion applies on the way back.
    struct PinRef {
        Bank bank;
        int pin;
    };
    std::array<PinRef, 2 * pinsPerBank> path{};
    std::array<int, 2 * pinsPerBank> placeOnPath;
    placeOnPath.fill(-1);
    std::size_t length = 0;
    double volts = 0.0;
    for (PinRef at{bank, pin};;) {
        const auto id = static_cast<std::size_t>((at.bank == Bank::A ? 0 : pinsPerBank) + at.pin);
        if (placeOnPath[id] >= 0) {
            // A ring nothing drives: the pin where it closes reads 0 V and its own distortion.
            length = static_cast<std::size_t>(placeOnPath[id]) + 1;
            break;
        }
        placeOnPath[id] = static_cast<int>(length);
        path[length++] = at;
        const Signal& source = PinOf(bankA, bankB, at.bank, at.pin).source;
        if (const auto* other = std::get_if<PinShort>(&source)) {
            at = {other->bank, other->pin};
            continue;
        }
        volts = SignalValue(source, seconds, outputVolts);
        break;
    }
    while (length > 0) {
        const PinRef& at = path[--length];
        const Distortion& distortion = PinOf(bankA, bankB, at.bank, at.pin).distortion;
        volts = volts * distortion.gain + distortion.offset;
        if (distortion.noiseRms > 0.0) {
            volts += distortion.noiseRms * NoiseAt(distortion.seed, at.bank, at.pin, seconds);
        }
    }
    return volts;
}

} // namespace zentavo::sim
