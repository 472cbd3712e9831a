// Build-time tool: writes the program's VS_VERSIONINFO block as C++ source (or raw bytes).
//
//   MakeVersionBlock --cpp OUTPUT.cpp FILE_VERSION PRODUCT_VERSION
//   MakeVersionBlock --raw OUTPUT.bin FILE_VERSION PRODUCT_VERSION
//
// Versions are four dot-separated numbers below 65536, e.g. 1.0.4.0.
#include "support/VersionInfo.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// German (0407) with the Western European code page 1252 (04E4).
constexpr std::uint16_t language = 0x0407;
constexpr std::uint16_t codePage = 0x04E4;
// The same language and code page as the two constants above, spelled as eight hex digits. The
// table's key and the Translation value both name this pair, so a change to one needs the other.
constexpr std::string_view stringTableKey = "040704E4";

constexpr std::uint32_t fixedInfoStructVersion = 0x00010000;
constexpr std::uint32_t allFileFlags = 0x3F;
constexpr std::uint32_t windows32 = 0x00000004;
constexpr std::uint32_t application = 0x00000001;

constexpr std::uint16_t binaryType = 0;
constexpr std::uint16_t textType = 1;

struct Version {
    std::array<std::uint16_t, 4> parts;
    std::string text;

    std::uint32_t High() const { return std::uint32_t{parts[0]} << 16 | parts[1]; }
    std::uint32_t Low() const { return std::uint32_t{parts[2]} << 16 | parts[3]; }
};

std::optional<Version> ParseVersion(std::string_view text) {
    Version version{{}, std::string(text)};
    const char* position = text.data();
    const char* const end = text.data() + text.size();
    for (std::size_t i = 0; i < version.parts.size(); ++i) {
        if (i > 0) {
            if (position == end || *position != '.') {
                return std::nullopt;
            }
            ++position;
        }
        // For an unsigned target from_chars takes neither sign nor leading space, and it reports
        // 65536 as out of range, so "1.-2.0.0" and "1.65536.0.0" both fail here.
        const auto [next, error] = std::from_chars(position, end, version.parts[i]);
        if (error != std::errc{}) {
            return std::nullopt;
        }
        position = next;
    }
    if (position != end) {
        return std::nullopt;
    }
    return version;
}

// Appends to one growing buffer and aligns by offset from its start. Nested nodes must therefore
// go into the same writer as their parent; a separate writer serves only to prepare a value.
class BlockWriter {
public:
    std::vector<std::uint8_t> bytes;

    // Writes a node whose children the callback writes; wLength is filled in afterwards.
    template <typename Children>
    void Node(std::string_view key, std::uint16_t type, std::uint16_t valueLength,
              const std::vector<std::uint8_t>& value, Children&& children) {
        // Padding comes before the start is noted, so it counts towards the enclosing node's
        // length but not towards this node's.
        PadTo4();
        const std::size_t begin = bytes.size();
        Word(0);
        Word(valueLength);
        Word(type);
        Text(key);
        PadTo4();
        bytes.insert(bytes.end(), value.begin(), value.end());
        children();
        // Covers header, key, value and children, but no padding after the last child. The start
        // is kept as an index because the children may make the vector reallocate.
        const std::size_t length = bytes.size() - begin;
        bytes[begin] = static_cast<std::uint8_t>(length & 0xFF);
        bytes[begin + 1] = static_cast<std::uint8_t>(length >> 8);
    }

    void Node(std::string_view key, std::uint16_t type, std::uint16_t valueLength,
              const std::vector<std::uint8_t>& value) {
        Node(key, type, valueLength, value, [] {});
    }

    void StringValue(std::string_view key, std::string_view text) {
        BlockWriter value;
        value.Text(text);
        Node(key, textType, static_cast<std::uint16_t>(text.size() + 1), value.bytes);
    }

    void Word(std::uint16_t word) {
        bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    }

    void DoubleWord(std::uint32_t word) {
        Word(static_cast<std::uint16_t>(word & 0xFFFF));
        Word(static_cast<std::uint16_t>(word >> 16));
    }

    // ASCII text as UTF-16 with its terminator.
    void Text(std::string_view text) {
        for (const char c : text) {
            // Going through uint8_t keeps a negative char from being sign-extended to 0xFFxx.
            Word(static_cast<std::uint8_t>(c));
        }
        Word(0);
    }

    void PadTo4() {
        while (bytes.size() % 4 != 0) {
            bytes.push_back(0);
        }
    }
};

std::vector<std::uint8_t> MakeBlock(const Version& fileVersion, const Version& productVersion) {
    BlockWriter fixedInfo;
    // Thirteen fields of four bytes make 52, in the order of the structure. Their total must equal
    // sizeof(FixedFileInfo), which is written below as the value's length.
    for (const std::uint32_t field :
         {fixedFileInfoSignature, fixedInfoStructVersion, fileVersion.High(), fileVersion.Low(),
          productVersion.High(), productVersion.Low(), allFileFlags, std::uint32_t{0}, windows32,
          application, std::uint32_t{0}, std::uint32_t{0}, std::uint32_t{0}}) {
        fixedInfo.DoubleWord(field);
    }
    BlockWriter translation;
    translation.Word(language);
    translation.Word(codePage);

    BlockWriter block;
    block.Node("VS_VERSION_INFO", binaryType, sizeof(FixedFileInfo), fixedInfo.bytes, [&] {
        // The callbacks run while the outer nodes are still open, so each level's length is filled
        // in from the innermost outwards.
        block.Node("StringFileInfo", textType, 0, {}, [&] {
            block.Node(stringTableKey, textType, 0, {}, [&] {
                block.StringValue("CompanyName", "");
                block.StringValue("FileDescription", "");
                block.StringValue("FileVersion", fileVersion.text);
                block.StringValue("InternalName", "");
                block.StringValue("LegalCopyright", "");
                block.StringValue("LegalTrademarks", "");
                block.StringValue("OriginalFilename", "");
                block.StringValue("ProductName", "");
                block.StringValue("ProductVersion", productVersion.text);
                block.StringValue("Comments", "");
            });
        });
        block.Node("VarFileInfo", textType, 0, {}, [&] {
            block.Node("Translation", binaryType,
                       static_cast<std::uint16_t>(translation.bytes.size()), translation.bytes);
        });
    });
    return block.bytes;
}

std::string CppSource(const std::vector<std::uint8_t>& block) {
    // The array has internal linkage and nothing refers to it, so gnu::used is what makes the
    // compiler keep it.
    std::string source =
        "// Generated at build time by MakeVersionBlock: the program's version resource.\n"
        "namespace {\n"
        "[[gnu::section(\"" +
        std::string(versionSectionName) +
        "\"), gnu::used]] const unsigned char versionResource[] = {";
    for (std::size_t i = 0; i < block.size(); ++i) {
        // "0xFF," and its terminator take six characters.
        char number[8];
        std::snprintf(number, sizeof number, "0x%02X,", block[i]);
        source += i % 12 == 0 ? "\n    " : " ";
        source += number;
    }
    source += "\n};\n} // namespace\n";
    return source;
}

int Usage() {
    std::cerr << "usage: MakeVersionBlock --cpp|--raw OUTPUT FILE_VERSION PRODUCT_VERSION\n"
                 "       versions are four numbers below 65536, e.g. 1.0.4.0\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        return Usage();
    }
    const std::string_view format = argv[1];
    const auto fileVersion = ParseVersion(argv[3]);
    const auto productVersion = ParseVersion(argv[4]);
    // All arguments are checked before the output is opened, so a wrong call leaves an existing
    // file untouched.
    if ((format != "--cpp" && format != "--raw") || !fileVersion || !productVersion) {
        return Usage();
    }

    const auto block = MakeBlock(*fileVersion, *productVersion);
    // The outermost node spans the whole block, so this one check also covers each nested length.
    // Leading zeros in a version can make its text this long.
    if (block.size() > 0xFFFF) {
        std::cerr << "MakeVersionBlock: the block does not fit its 16-bit length\n";
        return 1;
    }
    std::ofstream output(argv[2], std::ios::binary);
    if (format == "--cpp") {
        output << CppSource(block);
    } else {
        output.write(reinterpret_cast<const char*>(block.data()),
                     static_cast<std::streamsize>(block.size()));
    }
    // Closing first flushes the buffer, so the test below catches a failed open, write or final
    // flush alike.
    output.close();
    if (!output) {
        std::cerr << "MakeVersionBlock: cannot write " << argv[2] << '\n';
        return 1;
    }
    return 0;
}
