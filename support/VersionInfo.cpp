// Finds the version block in an executable's ELF section and answers lookups by path.
#include "support/VersionInfo.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// wLength, wValueLength and wType.
constexpr std::size_t nodeHeaderSize = 6;
constexpr std::uint16_t textType = 1;

// ---- the ELF file ----

struct FileRange {
    std::uint64_t offset;
    std::uint64_t size;
};

class ElfFile {
public:
    explicit ElfFile(const std::filesystem::path& path) : m_stream(path, std::ios::binary) {
        if (m_stream.seekg(0, std::ios::end)) {
            const auto end = m_stream.tellg();
            m_fileSize = end < 0 ? 0 : static_cast<std::uint64_t>(end);
        }
    }

    // Only what lies wholly inside the file is read.
    bool ReadAt(std::uint64_t offset, void* out, std::uint64_t size) {
        if (!Contains(offset, size)) {
            return false;
        }
        m_stream.clear();
        m_stream.seekg(static_cast<std::streamoff>(offset));
        m_stream.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
        return static_cast<bool>(m_stream);
    }

    bool Contains(std::uint64_t offset, std::uint64_t size) const {
        return offset <= m_fileSize && size <= m_fileSize - offset;
    }

    template <typename Ehdr, typename Shdr>
    std::optional<FileRange> FindSection(std::string_view name) {
        Ehdr header;
        if (!ReadAt(0, &header, sizeof header) || header.e_shentsize != sizeof(Shdr) ||
            header.e_shstrndx == SHN_UNDEF || header.e_shstrndx >= header.e_shnum) {
            return std::nullopt;
        }
        // Every size below is checked against the file before anything is allocated or read:
        // a header's claim is only a claim, and a sparse file makes a huge claim cheap.
        const std::uint64_t headersSize = std::uint64_t{header.e_shnum} * sizeof(Shdr);
        if (!Contains(header.e_shoff, headersSize)) {
            return std::nullopt;
        }
        std::vector<Shdr> sections(header.e_shnum);
        if (!ReadAt(header.e_shoff, sections.data(), headersSize)) {
            return std::nullopt;
        }
        const Shdr& namesSection = sections[header.e_shstrndx];
        if (namesSection.sh_type == SHT_NOBITS ||
            !Contains(namesSection.sh_offset, namesSection.sh_size)) {
            return std::nullopt;
        }
        // Only the name sought and its terminator are read, at each section's name: the table
        // may claim any size, what is read stays this small.
        std::string candidate(name.size() + 1, '\0');
        for (const Shdr& section : sections) {
            if (section.sh_type == SHT_NOBITS || section.sh_name >= namesSection.sh_size ||
                namesSection.sh_size - section.sh_name < candidate.size() ||
                !ReadAt(namesSection.sh_offset + section.sh_name, candidate.data(),
                        candidate.size())) {
                continue;
            }
            if (candidate.back() == '\0' &&
                std::string_view(candidate).substr(0, name.size()) == name) {
                return FileRange{section.sh_offset, section.sh_size};
            }
        }
        return std::nullopt;
    }

    std::optional<FileRange> FindSection(std::string_view name) {
        unsigned char ident[EI_NIDENT];
        if (!ReadAt(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
            ident[EI_DATA] != ELFDATA2LSB || ident[EI_VERSION] != EV_CURRENT) {
            return std::nullopt;
        }
        switch (ident[EI_CLASS]) {
        case ELFCLASS64:
            return FindSection<Elf64_Ehdr, Elf64_Shdr>(name);
        case ELFCLASS32:
            return FindSection<Elf32_Ehdr, Elf32_Shdr>(name);
        default:
            return std::nullopt;
        }
    }

private:
    std::ifstream m_stream;
    std::uint64_t m_fileSize = 0;
};

std::uint16_t Word(std::span<const std::byte> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[offset]) |
                                      std::to_integer<unsigned>(bytes[offset + 1]) << 8);
}

// The block as stored, cut to its own length (the section may carry padding after it).
std::optional<std::vector<std::byte>> ReadVersionBlock(const std::filesystem::path& executable) {
    ElfFile file(executable);
    const auto section = file.FindSection(versionSectionName);
    if (!section || section->size < nodeHeaderSize) {
        return std::nullopt;
    }
    std::vector<std::byte> block(2);
    if (!file.ReadAt(section->offset, block.data(), block.size())) {
        return std::nullopt;
    }
    const std::size_t length = Word(block, 0);
    if (length < nodeHeaderSize || length > section->size) {
        return std::nullopt;
    }
    block.resize(length);
    if (!file.ReadAt(section->offset, block.data(), block.size())) {
        return std::nullopt;
    }
    return block;
}

// ---- the block ----

constexpr std::size_t AlignedTo4(std::size_t offset) {
    return (offset + 3) & ~std::size_t{3};
}

// Offsets into the block; everything up to `end` has been checked to lie inside it.
struct Node {
    std::size_t end;
    std::size_t keyBegin;
    std::size_t keyUnits;
    bool isText;
    std::uint16_t valueLength;
    std::size_t valueBegin;
    std::size_t valueBytes;
    std::size_t childrenBegin;
};

// The node at `begin`, which has to end by `limit`.
std::optional<Node> ReadNode(std::span<const std::byte> block, std::size_t begin,
                             std::size_t limit) {
    if (begin > limit || limit - begin < nodeHeaderSize) {
        return std::nullopt;
    }
    const std::size_t length = Word(block, begin);
    if (length < nodeHeaderSize || length > limit - begin) {
        return std::nullopt;
    }
    Node node{};
    node.end = begin + length;
    node.valueLength = Word(block, begin + 2);
    node.isText = Word(block, begin + 4) == textType;
    node.keyBegin = begin + nodeHeaderSize;

    std::size_t terminator = node.keyBegin;
    for (;; terminator += 2) {
        if (node.end - terminator < 2) {
            return std::nullopt;
        }
        if (Word(block, terminator) == 0) {
            break;
        }
    }
    node.keyUnits = (terminator - node.keyBegin) / 2;

    // Text lengths count UTF-16 units. The padding before an empty value may lie past the end.
    node.valueBytes = node.isText ? std::size_t{node.valueLength} * 2 : node.valueLength;
    node.valueBegin = std::min(AlignedTo4(terminator + 2), node.end);
    if (node.valueBytes > node.end - node.valueBegin) {
        return std::nullopt;
    }
    node.childrenBegin = AlignedTo4(node.valueBegin + node.valueBytes);
    return node;
}

bool KeyEquals(std::span<const std::byte> block, const Node& node, std::string_view key) {
    if (node.keyUnits != key.size()) {
        return false;
    }
    const auto folded = [](unsigned unit) { return unit >= 'A' && unit <= 'Z' ? unit + 32 : unit; };
    for (std::size_t i = 0; i < key.size(); ++i) {
        const unsigned stored = Word(block, node.keyBegin + 2 * i);
        if (folded(stored) != folded(static_cast<unsigned char>(key[i]))) {
            return false;
        }
    }
    return true;
}

std::optional<Node> FindChild(std::span<const std::byte> block, const Node& parent,
                              std::string_view key) {
    for (std::size_t begin = parent.childrenBegin;
         begin < parent.end && parent.end - begin >= nodeHeaderSize;) {
        const auto child = ReadNode(block, begin, parent.end);
        // Past a broken sibling there is no telling where the next one starts.
        if (!child) {
            return std::nullopt;
        }
        if (KeyEquals(block, *child, key)) {
            return child;
        }
        begin = AlignedTo4(child->end);
    }
    return std::nullopt;
}

// Each UTF-16 unit becomes one byte, so a value at block offset o copied to blockLength + o / 2
// never meets another value's copy, and copy plus terminator fit in the second half.
std::optional<VersionValue> EightBitCopy(std::span<std::byte> buffer, std::size_t blockLength,
                                         const Node& node) {
    const std::size_t units = node.valueBytes / 2;
    const std::size_t copyBegin = blockLength + node.valueBegin / 2;
    if (copyBegin > buffer.size() || units + 1 > buffer.size() - copyBegin) {
        return std::nullopt;
    }
    std::size_t count = 0;
    for (; count < units; ++count) {
        const unsigned unit = Word(buffer, node.valueBegin + 2 * count);
        if (unit == 0) {
            break;
        }
        buffer[copyBegin + count] = static_cast<std::byte>(unit <= 0xFF ? unit : '?');
    }
    buffer[copyBegin + count] = std::byte{0};
    return VersionValue{buffer.data() + copyBegin, node.valueLength};
}

} // namespace

std::size_t FileVersionInfoSize(const std::filesystem::path& executable) {
    const auto block = ReadVersionBlock(executable);
    return block ? 2 * block->size() : 0;
}

bool ReadFileVersionInfo(const std::filesystem::path& executable, std::span<std::byte> buffer) {
    const auto block = ReadVersionBlock(executable);
    if (!block || buffer.size() < 2 * block->size()) {
        return false;
    }
    const auto copyEnd = std::copy(block->begin(), block->end(), buffer.begin());
    std::fill(copyEnd, buffer.end(), std::byte{0});
    return true;
}

std::vector<std::byte> LoadFileVersionInfo(const std::filesystem::path& executable) {
    const auto block = ReadVersionBlock(executable);
    if (!block) {
        return {};
    }
    std::vector<std::byte> buffer(2 * block->size());
    std::copy(block->begin(), block->end(), buffer.begin());
    return buffer;
}

std::optional<VersionValue> QueryVersionValue(std::span<std::byte> buffer, std::string_view path) {
    auto node = ReadNode(buffer, 0, buffer.size());
    if (!node) {
        return std::nullopt;
    }
    const std::size_t blockLength = node->end;

    std::size_t position = 0;
    while (position < path.size()) {
        auto next = path.find('\\', position);
        if (next == std::string_view::npos) {
            next = path.size();
        }
        if (next > position) {
            node = FindChild(std::span<const std::byte>(buffer.first(blockLength)), *node,
                             path.substr(position, next - position));
            if (!node) {
                return std::nullopt;
            }
        }
        position = next + 1;
    }

    if (node->isText) {
        return EightBitCopy(buffer, blockLength, *node);
    }
    return VersionValue{buffer.data() + node->valueBegin, node->valueBytes};
}
