// libFuzzer target: lookups by path in arbitrary bytes stay inside the buffer.
#include "support/VersionInfo.h"

#include <vector>

namespace {

const char* const paths[] = {
    "\\",
    "\\VarFileInfo\\Translation",
    "\\StringFileInfo\\040704E4\\FileVersion",
    "\\StringFileInfo\\040704E4\\ProductVersion",
    "\\StringFileInfo\\040704E4\\CompanyName",
    "\\StringFileInfo",
    "\\\\VarFileInfo\\\\",
};

// Checks that a value starts inside the buffer and reads every byte it promises (length bytes; a
// text copy has its terminator beyond them), so that the sanitizer sees any that lie outside the
// buffer.
void QueryAll(std::vector<std::byte> buffer) {
    volatile unsigned sum = 0;
    for (const char* path : paths) {
        if (const auto value = QueryVersionValue(buffer, path)) {
            const auto* data = static_cast<const std::byte*>(value->data);
            if (data < buffer.data() || data > buffer.data() + buffer.size()) {
                __builtin_trap();
            }
            const auto* bytes = static_cast<const unsigned char*>(value->data);
            for (std::size_t i = 0; i < value->length; ++i) {
                sum = sum + bytes[i];
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const std::byte*>(data);
    // As the reader lays it out (block, then room for copies), and the bare bytes.
    std::vector<std::byte> withRoom(bytes, bytes + size);
    withRoom.resize(2 * size);
    QueryAll(std::move(withRoom));
    QueryAll(std::vector<std::byte>(bytes, bytes + size));
    return 0;
}
