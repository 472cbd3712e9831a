// Turns a channel code into the reading of the input pins it names.
#include "devicelib/InputRouting.h"

namespace zentavo::sim {

double InputVoltage(std::uint8_t channelCode, const PinVoltage& pinVoltage) {
    const ChannelPins pins = DecodeChannelCode(channelCode);
    const bool hasA = pins.pinA != noPin;
    const bool hasB = pins.pinB != noPin;
    if ((hasA && !IsCardPin(pins.pinA)) || (hasB && !IsCardPin(pins.pinB))) {
        return 0.0;
    }
    if (hasA && hasB) {
        const double plus = pinVoltage(Bank::A, pins.pinA);
        const double minus = pinVoltage(Bank::B, pins.pinB);
        return plus - minus;
    }
    if (hasA) {
        return pinVoltage(Bank::A, pins.pinA);
    }
    if (hasB) {
        return pinVoltage(Bank::B, pins.pinB);
    }
    return 0.0;
}

} // namespace zentavo::sim
