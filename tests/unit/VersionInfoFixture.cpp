// Hand-made version blocks and small ELF files carrying them, for the reader's and label's tests.
#include "VersionInfoFixture.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace fixture {

namespace {

// Builds version blocks as trees of Node values and turns them into bytes, alone or as a section
// of a minimal ELF file. Text, Binary, Group and the functions built on them only fill in nodes;
// Serialize hands the root to Append, which recurses through the children and patches in each
// length once the node's bytes are written. MakeElf wraps finished section data in headers, and
// WriteFile stores the image. Words go out low byte first, whatever the host's byte order.
void PutWord(std::vector<std::byte>& out, std::uint16_t word) {
    out.push_back(static_cast<std::byte>(word & 0xFF));
    out.push_back(static_cast<std::byte>(word >> 8));
}

void PadTo4(std::vector<std::byte>& out) {
    while (out.size() % 4 != 0) {
        out.push_back(std::byte{0});
    }
}

void Append(std::vector<std::byte>& out, const Node& node) {
    PadTo4(out);
    const std::size_t begin = out.size();
    // Placeholder for wLength, which is known only after the value and all children are written.
    PutWord(out, 0);
    PutWord(out, node.valueLength);
    PutWord(out, node.type);
    for (const char16_t unit : node.key) {
        PutWord(out, unit);
    }
    PutWord(out, 0);
    PadTo4(out);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const Node& child : node.children) {
        Append(out, child);
    }
    // An override changes only these two bytes: the node's own bytes and its ancestors' lengths
    // still follow the real size. Without one the size must fit in 16 bits, as the cast drops
    // higher bits.
    const auto length =
        node.lengthOverride.value_or(static_cast<std::uint16_t>(out.size() - begin));
    out[begin] = static_cast<std::byte>(length & 0xFF);
    out[begin + 1] = static_cast<std::byte>(length >> 8);
}

// Copies the object's memory as it lies, so T must be trivially copyable and its fields come out
// in the host's byte order.
template <typename T> void AppendRaw(std::vector<std::byte>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const std::byte*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

template <typename Ehdr, typename Shdr>
std::vector<std::byte> MakeElf(const std::vector<ElfSection>& sections, unsigned char elfClass) {
    // Offset 0 holds an empty name, which the zeroed null section refers to. A single section
    // "abc" then gets name offset 1, and ".shstrtab" lands at 5.
    std::string names(1, '\0');
    std::vector<std::uint32_t> nameOffsets;
    for (const ElfSection& section : sections) {
        nameOffsets.push_back(static_cast<std::uint32_t>(names.size()));
        names += section.name;
        names += '\0';
    }
    const auto namesOffset = static_cast<std::uint32_t>(names.size());
    names += ".shstrtab";
    names += '\0';

    // Section 0 is the null section, the last one the name table.
    const std::size_t sectionCount = sections.size() + 2;
    // With one section there are three headers: 64 + 3 * 64 = 256 for ELF64, 52 + 3 * 40 = 172 for
    // ELF32.
    const std::size_t headersEnd = sizeof(Ehdr) + sectionCount * sizeof(Shdr);

    Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = elfClass;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_shoff = sizeof(Ehdr);
    header.e_ehsize = sizeof(Ehdr);
    header.e_shentsize = sizeof(Shdr);
    header.e_shnum = static_cast<std::uint16_t>(sectionCount);
    header.e_shstrndx = static_cast<std::uint16_t>(sectionCount - 1);

    // The name table's data comes first, so the last section's data ends the file.
    std::vector<Shdr> headers(sectionCount);
    std::vector<std::byte> data;
    for (const char c : names) {
        data.push_back(static_cast<std::byte>(c));
    }
    Shdr& namesHeader = headers.back();
    namesHeader.sh_name = namesOffset;
    namesHeader.sh_type = SHT_STRTAB;
    namesHeader.sh_offset = headersEnd;
    namesHeader.sh_size = names.size();
    // Header 0 is skipped and stays zeroed as the null section, hence i + 1.
    for (std::size_t i = 0; i < sections.size(); ++i) {
        Shdr& shdr = headers[i + 1];
        shdr.sh_name = nameOffsets[i];
        shdr.sh_type = sections[i].type;
        // Must be computed before this section's data is appended, while data.size() is still its
        // start. Nothing is aligned, and an empty section shares its offset with the next one.
        shdr.sh_offset = headersEnd + data.size();
        shdr.sh_size = sections[i].data.size();
        data.insert(data.end(), sections[i].data.begin(), sections[i].data.end());
    }

    std::vector<std::byte> image;
    AppendRaw(image, header);
    for (const Shdr& shdr : headers) {
        AppendRaw(image, shdr);
    }
    image.insert(image.end(), data.begin(), data.end());
    return image;
}

} // namespace

std::vector<std::byte> Serialize(const Node& root) {
    std::vector<std::byte> out;
    Append(out, root);
    return out;
}

Node Text(std::u16string key, std::u16string text) {
    Node node{std::move(key), 1, static_cast<std::uint16_t>(text.size() + 1), {}, {}, {}};
    for (const char16_t unit : text) {
        PutWord(node.value, unit);
    }
    PutWord(node.value, 0);
    return node;
}

Node Binary(std::u16string key, std::vector<std::byte> value) {
    // Binary lengths count bytes. The size is taken before value is moved into the node.
    const auto length = static_cast<std::uint16_t>(value.size());
    return Node{std::move(key), 0, length, std::move(value), {}, {}};
}

Node Group(std::u16string key, std::vector<Node> children) {
    return Node{std::move(key), 1, 0, {}, std::move(children), {}};
}

FixedFileInfo ExampleFixedInfo(std::uint32_t fileFlags) {
    return FixedFileInfo{fixedFileInfoSignature,
                         0x00010000,
                         0x00010000,
                         0x00040000,
                         0x00010000,
                         0,
                         0x3F,
                         fileFlags,
                         4,
                         1,
                         0,
                         0,
                         0};
}

std::vector<std::byte> Bytes(const FixedFileInfo& info) {
    std::vector<std::byte> bytes;
    AppendRaw(bytes, info);
    return bytes;
}

Node Root(const FixedFileInfo& info, std::vector<Node> children) {
    Node root = Binary(u"VS_VERSION_INFO", Bytes(info));
    root.children = std::move(children);
    return root;
}

Node Translation(std::uint16_t language, std::uint16_t codePage) {
    std::vector<std::byte> value;
    PutWord(value, language);
    PutWord(value, codePage);
    return Group(u"VarFileInfo", {Binary(u"Translation", value)});
}

Node ExampleTree(const Strings& strings, std::uint32_t fileFlags) {
    std::vector<Node> values;
    for (const auto& [key, text] : strings) {
        values.push_back(Text(key, text));
    }
    // The string branch is child 0 and the translation child 1; tests that change a single node
    // reach it by these indexes.
    return Root(
        ExampleFixedInfo(fileFlags),
        {Group(u"StringFileInfo", {Group(u"040704E4", values)}), Translation(0x0407, 0x04E4)});
}

std::vector<std::byte> ExampleBlock(std::uint32_t fileFlags) {
    return Serialize(ExampleTree(
        {{u"CompanyName", u""}, {u"FileVersion", u"1.0.4.0"}, {u"ProductVersion", u"1.0.0.0"}},
        fileFlags));
}

std::vector<std::byte> WithCopyRoom(std::vector<std::byte> block, std::byte fill) {
    // resize keeps the block and fills only the added half, so the root's length still describes
    // the first half. An empty block stays empty.
    block.resize(2 * block.size(), fill);
    return block;
}

std::vector<std::byte> ElfImage(const std::vector<ElfSection>& sections, ElfClass elfClass) {
    return elfClass == ElfClass::Elf64 ? MakeElf<Elf64_Ehdr, Elf64_Shdr>(sections, ELFCLASS64)
                                       : MakeElf<Elf32_Ehdr, Elf32_Shdr>(sections, ELFCLASS32);
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::byte>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the stream, so the check below also catches a write that fails only then, as
    // well as a failed open.
    file.close();
    if (!file) {
        throw std::runtime_error("cannot write fixture " + path.string());
    }
}

void WriteVersionElf(const std::filesystem::path& path, const std::vector<std::byte>& block) {
    WriteFile(path, ElfImage({{std::string(versionSectionName), block}}));
}

} // namespace fixture
