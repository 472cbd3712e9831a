// Turns a channel code's pin nibbles into converter readings, by the configured pin channels.
#include "devicelib/comedi/InputPlan.h"

namespace zentavo::comedi {

// Works out, without touching the card, which channels a channel code needs and against what
// reference. Each named pin is looked up in its configured bank; one pin gives a ground reading,
// two give a differential reading, a subtraction or NaN, by the card's ability and the policy.
InputPlan PlanInput(std::uint8_t channelCode, const ComediConfig& config, int channelCount,
                    bool cardHasDifferential) {
    const ChannelPins pins = DecodeChannelCode(channelCode);
    const bool hasA = IsCardPin(pins.pinA);
    const bool hasB = IsCardPin(pins.pinB);
    if (!hasA && !hasB) {
        return {};
    }
    const auto channelOf = [&](const std::array<int, pinsPerBank>& bank, int pin) {
        const int channel = bank[static_cast<std::size_t>(pin)];
        // With 16 channels, B4's default channel 16 counts as no channel, so the plan becomes Nan.
        return channel >= 0 && channel < channelCount ? channel : noChannel;
    };
    const int channelA = hasA ? channelOf(config.bankA, pins.pinA) : noChannel;
    const int channelB = hasB ? channelOf(config.bankB, pins.pinB) : noChannel;
    const InputPlan nan{InputPlan::Kind::Nan, noChannel, noChannel};
    if (!hasA || !hasB) {
        const int channel = hasA ? channelA : channelB;
        return channel == noChannel ? nan : InputPlan{InputPlan::Kind::Ground, channel, noChannel};
    }
    if (channelA == noChannel || channelB == noChannel) {
        return nan;
    }
    const bool useCard = cardHasDifferential && config.differential != DifferentialPolicy::Subtract;
    if (useCard) {
        // B's channel had to exist, but the plan carries only A's.
        return {InputPlan::Kind::Differential, channelA, noChannel};
    }
    if (config.differential == DifferentialPolicy::Nan) {
        return nan;
    }
    return {InputPlan::Kind::Subtract, channelA, channelB};
}

} // namespace zentavo::comedi
