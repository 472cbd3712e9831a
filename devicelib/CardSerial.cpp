// Serial numbers that stay the same on every start: made from names, never from time or chance.
#include "devicelib/CardSerial.h"

#include <cstdint>
#include <cstdio>

namespace zentavo {

namespace {

// FNV-1a: a fixed, well-known hash, so that a serial does not change with the compiler or the
// standard library as std::hash may.
std::uint32_t Fnv1a(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (const char byte : text) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

std::string SimulatedCardSerial(std::string_view folder, int number) {
    // A trailing slash names the same folder.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.remove_suffix(1);
    }
    char hash[9];
    std::snprintf(hash, sizeof hash, "%08x", static_cast<unsigned>(Fnv1a(folder)));
    return "sim-" + std::string(hash) + "-" + std::to_string(number);
}

std::string ComediCardSerial(std::string_view boardName, std::string_view devicePath,
                             int selector) {
    std::size_t digits = devicePath.size();
    while (digits > 0 && devicePath[digits - 1] >= '0' && devicePath[digits - 1] <= '9') {
        --digits;
    }
    const std::string number = digits < devicePath.size() ? std::string(devicePath.substr(digits))
                                                          : std::to_string(selector);
    return SerialText(boardName.empty() ? "comedi" : boardName) + "-" + number;
}

} // namespace zentavo
