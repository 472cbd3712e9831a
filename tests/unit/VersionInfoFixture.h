// Hand-made version blocks and small ELF files carrying them, for the reader's and label's tests.
#pragma once

#include "support/VersionInfo.h"

#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fixture {

// One node of a block, written in the Windows layout by Serialize.
struct Node {
    std::u16string key;
    std::uint16_t type = 1;
    std::uint16_t valueLength = 0;
    std::vector<std::byte> value;
    std::vector<Node> children;
    // Written as wLength instead of the node's true length, for broken blocks.
    std::optional<std::uint16_t> lengthOverride;
};

std::vector<std::byte> Serialize(const Node& root);

// A text value with its terminator.
Node Text(std::u16string key, std::u16string text);
Node Binary(std::u16string key, std::vector<std::byte> value);
Node Group(std::u16string key, std::vector<Node> children);

FixedFileInfo ExampleFixedInfo(std::uint32_t fileFlags = 0);
Node Root(const FixedFileInfo& info, std::vector<Node> children);
// "VarFileInfo" with a "Translation" of one language and code page.
Node Translation(std::uint16_t language, std::uint16_t codePage);

using Strings = std::vector<std::pair<std::u16string, std::u16string>>;
// The string table 040704E4, a translation 0407/04E4 and the given flags.
Node ExampleTree(const Strings& strings, std::uint32_t fileFlags = 0);
// FileVersion "1.0.4.0", ProductVersion "1.0.0.0", CompanyName "".
std::vector<std::byte> ExampleBlock(std::uint32_t fileFlags = 0);

// The block followed by as many bytes of fill: the room ReadFileVersionInfo leaves for copies.
std::vector<std::byte> WithCopyRoom(std::vector<std::byte> block, std::byte fill = std::byte{0});

std::vector<std::byte> Bytes(const FixedFileInfo& info);

struct ElfSection {
    std::string name;
    std::vector<std::byte> data;
    std::uint32_t type = SHT_PROGBITS;
};

enum class ElfClass { Elf32, Elf64 };

// Header, section headers, the name table, then the sections' data in order: cutting the file
// short loses the last section's data first.
std::vector<std::byte> ElfImage(const std::vector<ElfSection>& sections,
                                ElfClass elfClass = ElfClass::Elf64);
void WriteFile(const std::filesystem::path& path, const std::vector<std::byte>& bytes);
// An ELF file whose version section holds block.
void WriteVersionElf(const std::filesystem::path& path, const std::vector<std::byte>& block);

} // namespace fixture
