// What a channel code means: which input pin of bank A and of bank B a reading connects.
#pragma once

#include <cstdint>

namespace zentavo {

// Each bank has the input pins 0 to 11 (A0..A11, B0..B11).
constexpr int pinsPerBank = 12;
// The nibble value that names no pin of its bank.
constexpr int noPin = 0xF;

enum class Bank { A, B };

// The low nibble of a channel code names a pin of bank A, the high nibble one of bank B.
// Both named: the reading is A minus B; one named: that pin against ground. A nibble may
// also name 12 to 14, pins the card does not have.
struct ChannelPins {
    int pinA = noPin;
    int pinB = noPin;

    bool operator==(const ChannelPins&) const = default;
};

constexpr std::uint8_t EncodeChannelPins(ChannelPins pins) {
    return static_cast<std::uint8_t>((pins.pinB & 0x0F) << 4 | (pins.pinA & 0x0F));
}

constexpr ChannelPins DecodeChannelCode(std::uint8_t code) {
    return {code & 0x0F, code >> 4};
}

// A pin number of 0 to 11, not noPin nor a pin beyond the bank.
constexpr bool IsCardPin(int pin) {
    return pin >= 0 && pin < pinsPerBank;
}

} // namespace zentavo
