// A byte as two upper-case hex digits: channel codes in the trace, escaped bytes in messages.
#pragma once

#include <cstdint>
#include <string>

namespace zentavo {

// "0F".
std::string HexByte(std::uint8_t byte);

} // namespace zentavo
