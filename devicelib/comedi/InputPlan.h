// Which converter readings a channel code takes on a comedi card: channels and references.
#pragma once

#include "devicelib/comedi/ComediConfig.h"

#include <cstdint>

namespace zentavo::comedi {

struct InputPlan {
    enum class Kind {
        // No pin named, or a pin the connection box does not have: 0 V, as on the simulated card.
        Zero,
        // A named pin has no channel, or the card can't make this reading: NaN.
        Nan,
        // One channel against ground (AREF_GROUND).
        Ground,
        // The card's own differential reading of the A pin's channel (AREF_DIFF).
        Differential,
        // Two ground-referenced readings, A's channel minus B's.
        Subtract,
    };
    Kind kind = Kind::Zero;
    int channel = noChannel;
    // Only for Subtract: the channel subtracted.
    int minusChannel = noChannel;

    bool operator==(const InputPlan&) const = default;
};

// channelCount: the analog input subdevice's channels; cardHasDifferential: it has SDF_DIFF.
InputPlan PlanInput(std::uint8_t channelCode, const ComediConfig& config, int channelCount,
                    bool cardHasDifferential);

} // namespace zentavo::comedi
