// The 8-bit selector that tells getADV which input pins to read for a channel.
#pragma once

#include <cstdint>

// Low nibble: an input of the first pin group, high nibble: one of the second, 0xF: none.
// A channel outside the mode's range reads channel 1 rather than an undefined pin.
std::uint8_t InputChannelCode(std::uint8_t channel, bool differential, bool alternate);
