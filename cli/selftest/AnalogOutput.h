// The card's two analog outputs as a value, so that judging never compares names or numbers.
#pragma once

#include <string>

enum class AnalogOutput { One = 1, Two = 2 };

// The number the card library and the reports use: 1 or 2.
constexpr int OutputNumber(AnalogOutput output) {
    return static_cast<int>(output);
}

// The card's other analog output: two for one, one for two.
constexpr AnalogOutput OtherOutput(AnalogOutput output) {
    return output == AnalogOutput::One ? AnalogOutput::Two : AnalogOutput::One;
}

// "output 1": how the reports name an output.
std::string OutputName(AnalogOutput output);
