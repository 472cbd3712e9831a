// Reading a key that names an input pin, "a0" to "b11": the cards' settings and the box's wiring.
#pragma once

#include "common/ConfigProblem.h"
#include "contract/ChannelPins.h"

#include <optional>
#include <string_view>

namespace zentavo {

// An input pin named by a key: "a0" to "a11" for bank A, "b0" to "b11" for bank B.
struct PinKey {
    Bank bank = Bank::A;
    int pin = 0;
};

// The pin a key "a<N>" or "b<N>" names, N written as a plain whole number (no "+", no leading
// zero: "a01" is no pin key but an unknown one). Empty for a key that is no pin key, and for a
// pin the card lacks ("a12", "b-1"), which sets problem: "no input pin 'a12' (pins are 0 to 11)".
std::optional<PinKey> ParsePinKey(std::string_view key, ConfigProblem& problem);

} // namespace zentavo
