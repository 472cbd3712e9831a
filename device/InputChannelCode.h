// The 8-bit selector that tells getADV which input pins to read for a channel.
#pragma once

#include <cstdint>

// How the inputs are wired, as the panel's "Single-ended" and "Box-Typ" settings choose.
enum class InputMode {
    // Channel n is the pair A(n-1) - B(n-1); channels 1 to 12, whatever the box.
    Differential,
    // Single-ended on the BNC box: channels 1 to 12 are A0..A11, 13 to 24 are B0..B11.
    SingleEndedSequential,
    // Single-ended on the other boxes: the banks' pins in turn, A0, B0, A1, B1, ...
    SingleEndedInterleaved,
};

// A channel outside the mode's range reads channel 1 rather than an undefined pin.
std::uint8_t InputChannelCode(std::uint8_t channel, InputMode mode);
