// Finding and reading the version block in ELF files made by the test.
#include "NamedRow.h"
#include "TemporaryFolder.h"
#include "VersionInfoFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Writes small ELF images to a temporary folder and checks how the version block is found in them
// by section name and read out. A caller either asks for the size, provides a buffer and reads
// into it, or lets the load function do both. A file without a usable block gives size zero, a
// failed read and an empty load. Most bad files are made by damaging a good image, and the last
// table patches a section header to claim a huge name table.
class VersionFile : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running without a folder.
        ASSERT_TRUE(m_folder.IsValid());
        m_directory = m_folder.Path();
    }

    fs::path Write(const std::vector<std::byte>& bytes) {
        // The name is fixed, so a test works with one file at a time.
        const fs::path path = m_directory / "program";
        fixture::WriteFile(path, bytes);
        return path;
    }

    TemporaryFolder m_folder;
    fs::path m_directory;
};

// Puts a .text section in front, so the block has to be found by its section's name and not by
// being first. The version section must stay last, because a case below cuts off the file's final
// byte to damage it.
std::vector<std::byte> VersionSection(const std::vector<std::byte>& block,
                                      fixture::ElfClass elfClass = fixture::ElfClass::Elf64) {
    return fixture::ElfImage(
        {{".text", std::vector<std::byte>(16, std::byte{0x90})}, {".zentavo_version", block}},
        elfClass);
}

class VersionFileOfClass : public VersionFile,
                           public testing::WithParamInterface<fixture::ElfClass> {};

TEST_P(VersionFileOfClass, BlockIsReadWithRoomForCopies) {
    const auto block = fixture::ExampleBlock();
    const auto path = Write(VersionSection(block, GetParam()));

    const std::size_t size = FileVersionInfoSize(path);
    // The size asked for is twice the block: a block of 100 bytes needs a buffer of 200, the
    // second half being the room for copies.
    ASSERT_EQ(size, 2 * block.size());
    // One byte more than needed, and filled with a value other than zero, so that bytes the read
    // leaves untouched show up below.
    std::vector<std::byte> buffer(size + 1, std::byte{0xEE});
    ASSERT_TRUE(ReadFileVersionInfo(path, buffer));

    EXPECT_TRUE(std::equal(block.begin(), block.end(), buffer.begin()));
    // Everything behind the block must be cleared, including the extra byte past the reported
    // size.
    EXPECT_TRUE(std::all_of(buffer.begin() + block.size(), buffer.end(),
                            [](std::byte b) { return b == std::byte{0}; }));
    const auto value = QueryVersionValue(buffer, "\\StringFileInfo\\040704E4\\FileVersion");
    ASSERT_TRUE(value);
    EXPECT_STREQ(static_cast<const char*>(value->data), "1.0.4.0");
}

TEST_P(VersionFileOfClass, LoadGivesTheBufferThatSizeAndReadGive) {
    const auto path = Write(VersionSection(fixture::ExampleBlock(), GetParam()));
    // The filler makes any byte that the read skips differ from the loaded buffer.
    std::vector<std::byte> read(FileVersionInfoSize(path), std::byte{0xEE});
    ASSERT_TRUE(ReadFileVersionInfo(path, read));

    EXPECT_EQ(LoadFileVersionInfo(path), read);
}

// The two classes have headers of different layout and size, so each needs its own pass through
// the reader. The parameters are bare enum values without a name field, hence the name function
// here.
INSTANTIATE_TEST_SUITE_P(Classes, VersionFileOfClass,
                         testing::Values(fixture::ElfClass::Elf64, fixture::ElfClass::Elf32),
                         [](const auto& info) {
                             return info.param == fixture::ElfClass::Elf64 ? "Elf64" : "Elf32";
                         });

TEST_F(VersionFile, PaddingAfterTheBlockIsNotPartOfIt) {
    const auto block = fixture::ExampleBlock();
    auto padded = block;
    // The size must follow the length the block states, not the section's. With a block of 100
    // bytes the section has 113, and the answer is still 200.
    padded.resize(block.size() + 13, std::byte{0xAB});
    const auto path = Write(VersionSection(padded));

    EXPECT_EQ(FileVersionInfoSize(path), 2 * block.size());
}

TEST_F(VersionFile, BufferSmallerThanTheSizeIsNotFilled) {
    const auto path = Write(VersionSection(fixture::ExampleBlock()));
    // One byte short of the size still has room for the block itself, but the read must refuse it
    // all the same.
    std::vector<std::byte> buffer(FileVersionInfoSize(path) - 1);

    EXPECT_FALSE(ReadFileVersionInfo(path, buffer));
}

struct NoBlockCase {
    const char* name;
    // A function rather than the bytes, so the image is built when its test runs and not when the
    // table is registered.
    std::function<std::vector<std::byte>()> file;
};

class FileWithoutBlock : public VersionFile, public testing::WithParamInterface<NoBlockCase> {};

TEST_P(FileWithoutBlock, HasSizeZeroAndCannotBeRead) {
    const auto path = Write(GetParam().file());
    // Not empty, so the refusal below does not come from a buffer without room.
    std::vector<std::byte> buffer(4096);

    EXPECT_EQ(FileVersionInfoSize(path), 0u);
    EXPECT_FALSE(ReadFileVersionInfo(path, buffer));
    EXPECT_TRUE(LoadFileVersionInfo(path).empty());
}

// Drops bytes from the end; the count must not exceed the size, or the subtraction wraps around.
std::vector<std::byte> Cut(std::vector<std::byte> bytes, std::size_t dropped) {
    bytes.resize(bytes.size() - dropped);
    return bytes;
}

// Keeps the front of the bytes. A count above the size would append zero bytes instead of cutting.
std::vector<std::byte> Keep(std::vector<std::byte> bytes, std::size_t kept) {
    bytes.resize(kept);
    return bytes;
}

// Overwrites the block's own length, stored low byte first in its first two bytes: 260 is 0x0104
// and becomes 04 01. The block's real size does not change.
std::vector<std::byte> WithRootLength(std::vector<std::byte> block, std::uint16_t length) {
    block[0] = static_cast<std::byte>(length & 0xFF);
    block[1] = static_cast<std::byte>(length >> 8);
    return block;
}

std::vector<std::byte> Text(std::string_view text) {
    std::vector<std::byte> bytes;
    for (const char c : text) {
        bytes.push_back(static_cast<std::byte>(c));
    }
    return bytes;
}

// The cases go from no ELF file at all, through ELF files whose headers or section data are
// missing, to blocks whose length cannot be right. A length of 4 is refused because it does not
// even cover the block's header, and so is a section of only 4 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileWithoutBlock,
    testing::Values(
        NoBlockCase{"EmptyFile", [] { return std::vector<std::byte>{}; }},
        NoBlockCase{"NotElf", [] { return Text("#!/bin/sh\necho Zentavo\n"); }},
        NoBlockCase{"ElfWithoutTheSection",
                    [] {
                        // The block is intact but sits in another section, so it must not be found
                        // by its contents.
                        return fixture::ElfImage({{".data", fixture::ExampleBlock()}});
                    }},
        NoBlockCase{"SectionWithoutFileData",
                    [] {
                        // The section has the right name, but this type means that it occupies no
                        // bytes in the file.
                        return fixture::ElfImage(
                            {{".zentavo_version", fixture::ExampleBlock(), SHT_NOBITS}});
                    }},
        NoBlockCase{"SectionRunsPastTheFileEnd",
                    [] {
                        // The version section's data comes last.
                        return Cut(VersionSection(fixture::ExampleBlock()), 1);
                    }},
        NoBlockCase{"SectionHeadersCutOff",
                    [] {
                        // Leaves 64 + 64 bytes: the file header is whole and still points to a
                        // section header table that is no longer all there.
                        return Keep(VersionSection(fixture::ExampleBlock()),
                                    sizeof(Elf64_Ehdr) + sizeof(Elf64_Shdr));
                    }},
        NoBlockCase{"OnlyTheElfIdentification",
                    [] { return Keep(VersionSection(fixture::ExampleBlock()), EI_NIDENT); }},
        NoBlockCase{"BlockLongerThanItsSection",
                    [] {
                        const auto block = fixture::ExampleBlock();
                        // The block claims 4 bytes more than its section holds, though the section
                        // itself is intact.
                        return VersionSection(
                            WithRootLength(block, static_cast<std::uint16_t>(block.size() + 4)));
                    }},
        NoBlockCase{"BlockShorterThanAHeader",
                    [] { return VersionSection(WithRootLength(fixture::ExampleBlock(), 4)); }},
        NoBlockCase{"SectionShorterThanAHeader",
                    [] { return VersionSection(std::vector<std::byte>(4)); }}),
    RowName());

// A name table whose header claims far more than any program holds. In a sparse file the claim
// lies inside the file, so only the size of what is read, never the claim, may bound memory.
struct HugeNameTableCase {
    const char* name;
    // Where the table starts, counted from where the image puts it.
    std::uint64_t moveBy;
    // Whether the file is stretched to the table's claimed end by a hole, which takes no disk.
    bool sparseToTheEnd;
    // Whether the version section's name can still be read, and with it the block.
    bool blockFound;
};

class HugeNameTable : public VersionFile, public testing::WithParamInterface<HugeNameTableCase> {};

// 100 GiB, so a reader that allocated what the header claims would stand out at once.
constexpr std::uint64_t claimedNamesSize = std::uint64_t{100} << 30;

TEST_P(HugeNameTable, IsNeverReadWhole) {
    const HugeNameTableCase& row = GetParam();
    const auto block = fixture::ExampleBlock();
    auto image = VersionSection(block);
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    // The file header gives the start of the section headers and the index of the one for the
    // names. With a start of 1000 and index 3, it lies at 1000 + 3 * 64 = 1192.
    const std::size_t namesHeaderAt = header.e_shoff + header.e_shstrndx * sizeof(Elf64_Shdr);
    Elf64_Shdr namesHeader;
    // The header is copied out, changed and copied back, since the image is a plain byte array
    // with no promise of alignment for the struct.
    std::memcpy(&namesHeader, image.data() + namesHeaderAt, sizeof namesHeader);
    namesHeader.sh_offset += row.moveBy;
    namesHeader.sh_size = claimedNamesSize;
    std::memcpy(image.data() + namesHeaderAt, &namesHeader, sizeof namesHeader);
    const auto path = Write(image);
    if (row.sparseToTheEnd) {
        // Must come after the write, which puts the real bytes in place. Growing the file then
        // only moves its end, so the claimed range lies inside it.
        fs::resize_file(path, namesHeader.sh_offset + namesHeader.sh_size);
    }

    const std::size_t size = FileVersionInfoSize(path);
    // At least one byte, so the read is also tried with a real buffer when the size is zero.
    std::vector<std::byte> buffer(std::max<std::size_t>(size, 1));
    if (row.blockFound) {
        EXPECT_EQ(size, 2 * block.size());
        ASSERT_TRUE(ReadFileVersionInfo(path, buffer));
        EXPECT_TRUE(std::equal(block.begin(), block.end(), buffer.begin()));
    } else {
        EXPECT_EQ(size, 0u);
        EXPECT_FALSE(ReadFileVersionInfo(path, buffer));
    }
}

// The first row shows that a huge claim alone is no reason to refuse, as long as the names can be
// read. The second moves the table 1 GiB on, into the hole. In the third the names are still in
// place, but the claimed end lies far past the end of the file, so the block must not be found.
INSTANTIATE_TEST_SUITE_P(
    Cases, HugeNameTable,
    testing::Values(
        // The names are where the image wrote them, at the start of the claimed table.
        HugeNameTableCase{"SparseFileWithTheNamesAtTheStart", 0, true, true},
        // All names read as zero bytes from a hole: no section has a name.
        HugeNameTableCase{"SparseFileWithTheTableInAHole", std::uint64_t{1} << 30, true, false},
        HugeNameTableCase{"SmallFileThatClaimsIt", 0, false, false}),
    RowName());

// Neither path may raise an error: both answer like a file without a block.
TEST_F(VersionFile, MissingFileAndDirectoryHaveSizeZero) {
    EXPECT_EQ(FileVersionInfoSize(m_directory / "missing"), 0u);
    EXPECT_EQ(FileVersionInfoSize(m_directory), 0u);
    EXPECT_TRUE(LoadFileVersionInfo(m_directory / "missing").empty());
    EXPECT_TRUE(LoadFileVersionInfo(m_directory).empty());
}

} // namespace
