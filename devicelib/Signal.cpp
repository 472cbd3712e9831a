// Evaluates a simulated input signal at a moment since the library was loaded.
#include "devicelib/Signal.h"

#include <cmath>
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
};

} // namespace

double SignalValue(const Signal& signal, double seconds, const std::array<double, 2>& outputVolts) {
    return std::visit(ValueAt{seconds, outputVolts}, signal);
}

} // namespace zentavo::sim
