// Turns a channel code into the reading of the input pins it names.
#include "devicelib/InputRouting.h"

namespace zentavo::sim {

namespace {

constexpr int noPin = 0xF;

} // namespace

double inputVoltage(unsigned char channelCode, const PinVoltage& pinVoltage) {
    const int pinA = channelCode & 0x0F;
    const int pinB = channelCode >> 4;
    const bool hasA = pinA != noPin;
    const bool hasB = pinB != noPin;
    if ((hasA && pinA >= pinsPerBank) || (hasB && pinB >= pinsPerBank)) {
        return 0.0;
    }
    if (hasA && hasB) {
        const double high = pinVoltage(Bank::A, pinA);
        const double low = pinVoltage(Bank::B, pinB);
        return high - low;
    }
    if (hasA) {
        return pinVoltage(Bank::A, pinA);
    }
    if (hasB) {
        return pinVoltage(Bank::B, pinB);
    }
    return 0.0;
}

} // namespace zentavo::sim
