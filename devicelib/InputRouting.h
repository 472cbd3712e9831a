// Which input pins a channel code connects to the converter, and what it then reads.
#pragma once

#include "contract/ChannelPins.h"

#include <cstdint>
#include <functional>

namespace zentavo::sim {

using PinVoltage = std::function<double(Bank bank, int pin)>;

// Both pins named: A minus B; one named: that pin against ground; none, or a nibble naming
// a pin the card does not have: 0 V. Only the named pins are read.
double InputVoltage(std::uint8_t channelCode, const PinVoltage& pinVoltage);

} // namespace zentavo::sim
