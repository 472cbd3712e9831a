// An input pin of the box as a value (bank and number), so that a line is found by its pin and a
// cause can name pins without carrying their text.
#pragma once

#include <string>

struct BoxPin {
    // 'A' or 'B'.
    char bank = 'A';
    int pin = 0;

    bool operator==(const BoxPin&) const = default;
};

// "A0", "B11".
inline std::string PinName(BoxPin pin) {
    return std::string(1, pin.bank) + std::to_string(pin.pin);
}
