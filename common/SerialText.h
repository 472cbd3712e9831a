// The characters a serial number may hold, the same for the card libraries and serve's --serial.
#pragma once

#include <string>
#include <string_view>

namespace zentavo {

// Letters, digits, '-', '_' and '.': a serial stands unquoted in *IDN?'s reply, an mDNS TXT
// record, an XML element and a VISA resource's neighbourhood, so none of their special
// characters may be in it.
bool IsSerialCharacter(char c);
// The text with every other byte made a '-'.
std::string SerialText(std::string_view text);

} // namespace zentavo
