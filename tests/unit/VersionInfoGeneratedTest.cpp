// The block the build puts into an executable (this test carries one), read back field by field.
#include "support/VersionInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

// The fixed info's two words of a version text "a.b.c.d": a.b and c.d, 16 bits each.
std::pair<std::uint32_t, std::uint32_t> VersionWords(const char* text) {
    unsigned parts[4] = {};
    EXPECT_EQ(std::sscanf(text, "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]), 4)
        << text;
    return {parts[0] << 16 | parts[1], parts[2] << 16 | parts[3]};
}

// Each test gets a freshly read m_buffer. It isn't const in the tests because lookups may write
// their text copies into it.
class GeneratedBlock : public testing::Test {
protected:
    void SetUp() override {
        // /proc/self/exe is the running test program itself, so the block under test is the one
        // linked into it.
        const std::size_t size = FileVersionInfoSize("/proc/self/exe");
        ASSERT_GT(size, 0u);
        // One byte more than the size asked for; the block length test subtracts it again.
        m_buffer.resize(size + 1);
        ASSERT_TRUE(ReadFileVersionInfo("/proc/self/exe", m_buffer));
    }

    // memcpy avoids an unaligned or aliasing read through a cast pointer. The offset isn't
    // checked: two bytes must remain from there.
    std::uint16_t WordAt(std::size_t offset) const {
        std::uint16_t word;
        std::memcpy(&word, m_buffer.data() + offset, sizeof word);
        return word;
    }

    std::vector<std::byte> m_buffer;
};

TEST_F(GeneratedBlock, StartsWithTheVersionInfoHeaderAndFixedInfo) {
    // The reported size is the block plus equal room for copies, so a buffer of 1201 bytes means a
    // block of 600.
    const std::size_t blockLength = (m_buffer.size() - 1) / 2;
    EXPECT_EQ(WordAt(0), blockLength);
    EXPECT_EQ(WordAt(2), sizeof(FixedFileInfo));
    EXPECT_EQ(WordAt(4), 0) << "binary root";
    const std::u16string key = u"VS_VERSION_INFO";
    // The loop runs one past the key to check its zero terminator as well.
    for (std::size_t i = 0; i <= key.size(); ++i) {
        EXPECT_EQ(WordAt(6 + 2 * i), i < key.size() ? key[i] : 0) << "key unit " << i;
    }
    // 6 + 32 bytes of key, padded to 40.
    const auto root = QueryVersionValue(m_buffer, "\\");
    ASSERT_TRUE(root);
    // Comparing addresses, not contents, shows that the fixed info is returned in place and not
    // copied.
    EXPECT_EQ(root->data, m_buffer.data() + 40);
}

TEST_F(GeneratedBlock, FixedInfoCarriesBothVersionsAndNoFlags) {
    const auto root = QueryVersionValue(m_buffer, "\\");
    ASSERT_TRUE(root);
    // A fatal check, since the memcpy below reads a whole FixedFileInfo from the returned address.
    ASSERT_EQ(root->length, sizeof(FixedFileInfo));
    FixedFileInfo info;
    std::memcpy(&info, root->data, sizeof info);

    EXPECT_EQ(info.signature, fixedFileInfoSignature);
    EXPECT_EQ(info.strucVersion, 0x00010000u);
    const auto [fileMS, fileLS] = VersionWords(ZENTAVO_FILE_VERSION);
    const auto [productMS, productLS] = VersionWords(ZENTAVO_PRODUCT_VERSION);
    EXPECT_EQ(info.fileVersionMS, fileMS);
    EXPECT_EQ(info.fileVersionLS, fileLS);
    EXPECT_EQ(info.productVersionMS, productMS);
    EXPECT_EQ(info.productVersionLS, productLS);
    EXPECT_EQ(info.fileFlagsMask, 0x3Fu);
    EXPECT_EQ(info.fileFlags, 0u);
    EXPECT_EQ(info.fileOS, 4u);   // 32-bit Windows
    EXPECT_EQ(info.fileType, 1u); // application
    EXPECT_EQ(info.fileSubtype, 0u);
    EXPECT_EQ(info.fileDateMS, 0u);
    EXPECT_EQ(info.fileDateLS, 0u);
}

TEST_F(GeneratedBlock, TranslationIsGermanWithCodePage1252) {
    const auto translation = QueryVersionValue(m_buffer, "\\VarFileInfo\\Translation");
    ASSERT_TRUE(translation);
    ASSERT_EQ(translation->length, 4u);
    std::uint16_t words[2];
    std::memcpy(words, translation->data, sizeof words);
    // The language comes first, then the code page; in hex, the two together form the string
    // table's key 040704E4.
    EXPECT_EQ(words[0], 0x0407);
    EXPECT_EQ(words[1], 0x04E4);
}

TEST_F(GeneratedBlock, StringTableHoldsBothVersionsAndEmptyStandardStrings) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"CompanyName", ""},
        {"FileDescription", ""},
        {"FileVersion", ZENTAVO_FILE_VERSION},
        {"InternalName", ""},
        {"LegalCopyright", ""},
        {"LegalTrademarks", ""},
        {"OriginalFilename", ""},
        {"ProductName", ""},
        {"ProductVersion", ZENTAVO_PRODUCT_VERSION},
        {"Comments", ""},
    };
    for (const auto& [key, text] : expected) {
        const auto value = QueryVersionValue(m_buffer, "\\StringFileInfo\\040704E4\\" + key);
        // Stops the whole loop at the first missing key, as the lines below dereference the value.
        ASSERT_TRUE(value) << key;
        EXPECT_EQ(static_cast<const char*>(value->data), text) << key;
        // The length includes the terminator, so the empty strings report 1, not 0.
        EXPECT_EQ(value->length, text.size() + 1) << key;
    }
}

} // namespace
