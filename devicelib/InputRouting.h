// Which input pins a channel code connects to the converter, and what it then reads.
#pragma once

#include <functional>

namespace zentavo::sim {

constexpr int pinsPerBank = 12;

enum class Bank { A, B };

using PinVoltage = std::function<double(Bank bank, int pin)>;

// The low nibble names a pin of bank A, the high nibble one of bank B, 0xF names none.
// Both named: A[low] - B[high]; one named: that pin against ground; none, or a nibble
// naming a pin beyond 11 that the card does not have: 0 V. Only the named pins are read.
double inputVoltage(unsigned char channelCode, const PinVoltage& pinVoltage);

} // namespace zentavo::sim
