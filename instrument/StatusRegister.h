// One of SCPI's two status registers, STATus:OPERation or STATus:QUEStionable, as a client sees it.
#pragma once

#include <cstdint>

struct StatusRegister {
    // Bits 0 to 14 as :ENABle takes them: bit 15 is always 0, so a register reads as a
    // positive 16-bit number.
    static constexpr int largestMask = 0x7FFF;

    // What holds now (:CONDition?).
    std::uint16_t condition = 0;
    // What happened since the register was last read (:EVENt?, which clears it) or *CLS.
    std::uint16_t event = 0;
    // Which events the status byte sums up (:ENABle); STATus:PRESet sets it to 0.
    std::uint16_t enable = 0;

    // An occurrence of the bits: the condition holds them, and each occurrence is an event, so
    // a client reading the events after every command sees each one, even while it lasts.
    void Occurs(std::uint16_t bits) {
        condition |= bits;
        event |= bits;
    }
    void Ends(std::uint16_t bits) { condition &= static_cast<std::uint16_t>(~bits); }
    bool Summary() const { return (event & enable) != 0; }
};
