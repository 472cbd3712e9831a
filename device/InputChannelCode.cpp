// Builds getADV's channel code from a channel number and the input mode.
#include "device/InputChannelCode.h"

#include "contract/ChannelPins.h"

using zentavo::ChannelPins;
using zentavo::EncodeChannelPins;
using zentavo::noPin;
using zentavo::pinsPerBank;

std::uint8_t InputChannelCode(std::uint8_t channel, InputMode mode) {
    if (mode == InputMode::Differential) {
        // A differential pair uses the same index in both banks, so only 12 pairs exist.
        const int index = (channel >= 1 && channel <= pinsPerBank) ? channel - 1 : 0;
        return EncodeChannelPins({.pinA = index, .pinB = index});
    }

    const int single = (channel >= 1 && channel <= 2 * pinsPerBank) ? channel : 1;
    if (mode == InputMode::SingleEndedInterleaved) {
        const int index = (single - 1) / 2;
        return single % 2 == 1 ? EncodeChannelPins({.pinA = index, .pinB = noPin})
                               : EncodeChannelPins({.pinA = noPin, .pinB = index});
    }
    if (single <= pinsPerBank) {
        return EncodeChannelPins({.pinA = single - 1, .pinB = noPin});
    }
    return EncodeChannelPins({.pinA = noPin, .pinB = single - pinsPerBank - 1});
}
