// Choosing a channel's range and converting between volts and the converter's numbers.
#pragma once

#include <comedilib.h>

#include <optional>
#include <vector>

namespace zentavo::comedi {

// The range the panel's ±10 V fit in best: the narrowest volt range holding -10..10 V, else
// the widest volt range (readings beyond it are clipped by the card); empty without a volt range.
std::optional<int> ChooseVoltRange(const std::vector<comedi_range>& ranges);

// How one channel's numbers map to volts: the card's soft calibration where it has one,
// else the range's straight line.
struct Conversion {
    // The chosen range: its number on the channel, and its limits.
    int rangeIndex = 0;
    comedi_range range{};
    lsampl_t maxData = 0;
    std::optional<comedi_polynomial_t> toVolts;
    std::optional<comedi_polynomial_t> fromVolts;
};

// Every number of the range is a reading, the two ends too: -10 V is not NaN.
double ToVolts(lsampl_t data, const Conversion& conversion);
// volts clamped to the range first; the nearest number the converter can make.
lsampl_t FromVolts(double volts, const Conversion& conversion);

} // namespace zentavo::comedi
