// Builds getADV's channel code from a channel number and the panel's two input-mode settings.
#include "device/InputChannelCode.h"

namespace {

constexpr int noPin = 0xF;

std::uint8_t PinPair(int high, int low) {
    return static_cast<std::uint8_t>(16 * high + low);
}

} // namespace

std::uint8_t InputChannelCode(std::uint8_t channel, bool differential, bool alternate) {
    if (differential) {
        // A differential pair uses the same index in both groups, so only 12 pairs exist;
        // the box type does not change how pairs are wired.
        const int index = (channel >= 1 && channel <= 12) ? channel - 1 : 0;
        return PinPair(index, index);
    }

    const int single = (channel >= 1 && channel <= 24) ? channel : 1;
    if (alternate) {
        // Boxes other than the BNC box wire the two groups' pins in turn.
        const int index = (single - 1) / 2;
        return single % 2 == 1 ? PinPair(noPin, index) : PinPair(index, noPin);
    }
    if (single <= 12) {
        return PinPair(noPin, single - 1);
    }
    return PinPair(single - 13, noPin);
}
