// What one simulated input pin carries: a voltage as a function of time.
#pragma once

#include <array>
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

using Signal = std::variant<Level, Sine, Ramp, OutputWire>;

// outputVolts[0] and [1] are what analog outputs 1 and 2 drive at that moment.
double SignalValue(const Signal& signal, double seconds, const std::array<double, 2>& outputVolts);

} // namespace zentavo::sim
