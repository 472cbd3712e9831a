// The serial numbers our cards make from what tells one card of the machine from another.
#pragma once

#include "common/SerialText.h"

#include <string>
#include <string_view>

namespace zentavo {

// "sim-" and a hash of the card folder, then the card number: the folder tells apart the
// users (and ZENTAVO_SIM_DIR's private cards) of a machine, the number their cards.
std::string SimulatedCardSerial(std::string_view folder, int number);

// The board's name and the comedi device number (the N of /dev/comediN, or the selector when
// the configured path ends in none): two boards of one kind differ in their number.
std::string ComediCardSerial(std::string_view boardName, std::string_view devicePath, int selector);

} // namespace zentavo
