// Serial numbers kept to characters that need no quoting anywhere they are shown.
#include "common/SerialText.h"

namespace zentavo {

bool IsSerialCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

std::string SerialText(std::string_view text) {
    std::string serial(text);
    for (char& c : serial) {
        if (!IsSerialCharacter(c)) {
            c = '-';
        }
    }
    return serial;
}

} // namespace zentavo
