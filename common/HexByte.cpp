// Writes a byte as two upper-case hex digits.
#include "common/HexByte.h"

namespace zentavo {

std::string HexByte(std::uint8_t byte) {
    constexpr char hexDigits[] = "0123456789ABCDEF";
    return {hexDigits[byte >> 4], hexDigits[byte & 0x0F]};
}

} // namespace zentavo
