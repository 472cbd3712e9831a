// Range choice and conversions, on libcomedi's own converters (no kernel involved).
#include "devicelib/comedi/VoltRange.h"

#include <algorithm>

namespace zentavo::comedi {

namespace {

constexpr double panelVolts = 10.0;

// libcomedi's default turns the range's two ends (raw 0 and the full scale) into NaN, so
// exactly -10 V or a clipped reading would show as broken. The setting is libcomedi's own,
// for the whole process; in the panel this library is libcomedi's only user.
const auto outOfRangeBehaviour = comedi_set_global_oor_behavior(COMEDI_OOR_NUMBER);

} // namespace

std::optional<int> ChooseVoltRange(const std::vector<comedi_range>& ranges) {
    std::optional<int> best;
    const auto span = [&](int index) {
        const auto& range = ranges[static_cast<std::size_t>(index)];
        return range.max - range.min;
    };
    const auto holdsPanel = [&](int index) {
        const auto& range = ranges[static_cast<std::size_t>(index)];
        return range.min <= -panelVolts && range.max >= panelVolts;
    };
    for (int index = 0; index < static_cast<int>(ranges.size()); ++index) {
        if (ranges[static_cast<std::size_t>(index)].unit != UNIT_volt) {
            continue;
        }
        if (!best) {
            best = index;
        } else if (holdsPanel(index) != holdsPanel(*best)) {
            best = holdsPanel(index) ? index : *best;
        } else if (holdsPanel(index) ? span(index) < span(*best) : span(index) > span(*best)) {
            best = index;
        }
    }
    return best;
}

double ToVolts(lsampl_t data, const Conversion& conversion) {
    if (conversion.toVolts) {
        return comedi_to_physical(data, &*conversion.toVolts);
    }
    static_cast<void>(outOfRangeBehaviour);
    comedi_range range = conversion.range;
    return comedi_to_phys(data, &range, conversion.maxData);
}

lsampl_t FromVolts(double volts, const Conversion& conversion) {
    const double clamped = std::clamp(volts, conversion.range.min, conversion.range.max);
    if (conversion.fromVolts) {
        return std::min(comedi_from_physical(clamped, &*conversion.fromVolts), conversion.maxData);
    }
    comedi_range range = conversion.range;
    return comedi_from_phys(clamped, &range, conversion.maxData);
}

} // namespace zentavo::comedi
