// The serial number serve gives in *IDN? and wherever it is found: the user's, the card's, or
// one made from the host and the card number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The longest --serial taken: IEEE 488.2 sets no limit, but an mDNS TXT string holds 255 bytes
// with its key, and a bench's label far fewer.
constexpr std::size_t serialNumberLimit = 64;

// Whether text may be given as --serial: 1 to serialNumberLimit letters, digits, '-', '_', '.'.
bool IsServeSerialNumber(std::string_view text);

// chosen (--serial) if given, else the card library's serial, else HOST-cardN: the card library
// may be one from elsewhere that can't tell, and the host and card number still tell this
// bench from another.
std::string ServeSerialNumber(const std::string& chosen, const std::string& cardSerial,
                              const std::string& host, std::uint16_t card);

// The machine's host name, "localhost" when it has none.
std::string HostName();
