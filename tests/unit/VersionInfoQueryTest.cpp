// Lookups by path in hand-made version blocks, well-formed and broken.
#include "NamedRow.h"
#include "VersionInfoFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

namespace {

using fixture::Node;

// Checks QueryVersionValue against blocks built with the fixture: found paths, missing paths, text
// conversion, broken lengths and truncated blocks. A test serializes a tree, usually doubles the
// buffer with WithCopyRoom, and looks up a path. Binary values are compared as bytes, while texts
// are read as zero-terminated 8-bit strings from the copy the lookup leaves in the buffer's spare
// room. For that reason buffers are not const, and a block without room can't answer for a text.
// Broken cases change one node before serializing, so the surrounding lengths stay consistent.
std::string TextOf(const VersionValue& value) {
    return static_cast<const char*>(value.data);
}

// Takes one byte per char and adds no terminator, so "abc" becomes exactly 3 bytes.
std::vector<std::byte> Latin1(std::string_view text) {
    std::vector<std::byte> bytes;
    for (const char c : text) {
        bytes.push_back(static_cast<std::byte>(c));
    }
    return bytes;
}

TEST(VersionQuery, RootIsTheFixedFileInfo) {
    auto buffer = fixture::WithCopyRoom(fixture::ExampleBlock(FileFlagDebug));

    const auto root = QueryVersionValue(buffer, "\\");

    ASSERT_TRUE(root);
    // Also guards the memcmp, which reads as many bytes as expected holds.
    ASSERT_EQ(root->length, sizeof(FixedFileInfo));
    const auto expected = fixture::Bytes(fixture::ExampleFixedInfo(FileFlagDebug));
    EXPECT_EQ(std::memcmp(root->data, expected.data(), expected.size()), 0);
}

TEST(VersionQuery, TranslationIsItsBytes) {
    auto buffer = fixture::WithCopyRoom(fixture::Serialize(
        fixture::Root(fixture::ExampleFixedInfo(), {fixture::Translation(0x0409, 0x04B0)})));

    const auto translation = QueryVersionValue(buffer, "\\VarFileInfo\\Translation");

    ASSERT_TRUE(translation);
    ASSERT_EQ(translation->length, 4u);
    std::uint16_t words[2];
    std::memcpy(words, translation->data, sizeof words);
    EXPECT_EQ(words[0], 0x0409);
    EXPECT_EQ(words[1], 0x04B0);
}

struct TextCase {
    const char* name;
    const char* path;
    std::string text;
    std::size_t length;
};

class VersionTextQuery : public testing::TestWithParam<TextCase> {};

// The room is not zeroed: a copy has to bring its own terminator.
constexpr std::byte unclearedRoom{0xEE};

TEST_P(VersionTextQuery, GivesEightBitTextAndCharactersWithTerminator) {
    auto buffer = fixture::WithCopyRoom(fixture::ExampleBlock(), unclearedRoom);

    const auto value = QueryVersionValue(buffer, GetParam().path);

    ASSERT_TRUE(value);
    EXPECT_EQ(TextOf(*value), GetParam().text);
    EXPECT_EQ(value->length, GetParam().length);
}

// An inner node is found but has no value: it gives empty text with length 0, unlike the empty
// CompanyName, whose terminator makes it 1. Extra, missing or trailing backslashes don't change
// the path.
INSTANTIATE_TEST_SUITE_P(
    Paths, VersionTextQuery,
    testing::Values(
        TextCase{"FileVersion", "\\StringFileInfo\\040704E4\\FileVersion", "1.0.4.0", 8},
        TextCase{"ProductVersion", "\\StringFileInfo\\040704E4\\ProductVersion", "1.0.0.0", 8},
        TextCase{"EmptyValue", "\\StringFileInfo\\040704E4\\CompanyName", "", 1},
        TextCase{"KeysIgnoreCase", "\\stringfileinfo\\040704e4\\FILEVERSION", "1.0.4.0", 8},
        TextCase{"NoLeadingBackslash", "StringFileInfo\\040704E4\\FileVersion", "1.0.4.0", 8},
        TextCase{"DoubledBackslashes", "\\\\StringFileInfo\\\\040704E4\\FileVersion\\", "1.0.4.0",
                 8},
        TextCase{"InnerNodeHasNoValue", "\\StringFileInfo", "", 0}),
    RowName());

struct MissingCase {
    const char* name;
    const char* path;
};

class VersionMissingQuery : public testing::TestWithParam<MissingCase> {};

// The block is well-formed and has room for copies, so only the path can make the lookup fail.
TEST_P(VersionMissingQuery, Fails) {
    auto buffer = fixture::WithCopyRoom(fixture::ExampleBlock());

    EXPECT_FALSE(QueryVersionValue(buffer, GetParam().path));
}

// KeyPrefix and KeyLonger require a key to match over its full length, not just up to the shorter
// of the two. BelowALeaf goes one step past a node without children.
INSTANTIATE_TEST_SUITE_P(
    Paths, VersionMissingQuery,
    testing::Values(MissingCase{"OtherStringTable", "\\StringFileInfo\\040904B0\\FileVersion"},
                    MissingCase{"UnknownKey", "\\StringFileInfo\\040704E4\\LegalTrademarks"},
                    MissingCase{"KeyPrefix", "\\StringFileInfo\\040704E4\\FileVersio"},
                    MissingCase{"KeyLonger", "\\StringFileInfo\\040704E4\\FileVersionX"},
                    MissingCase{"KeyAtWrongDepth", "\\FileVersion"},
                    MissingCase{"BelowALeaf", "\\VarFileInfo\\Translation\\0"}),
    RowName());

TEST(VersionQuery, TextBecomesLatin1WithQuestionMarksForTheRest) {
    auto buffer = fixture::WithCopyRoom(
        fixture::Serialize(fixture::ExampleTree({{u"FileDescription", u"Prüfgerät 5 €"}})));

    const auto value = QueryVersionValue(buffer, "\\StringFileInfo\\040704E4\\FileDescription");

    ASSERT_TRUE(value);
    // The literal is split because a hex escape takes in every hex digit after it: the "f" would
    // otherwise join \xFC. The euro sign, U+20AC, doesn't fit in 8 bits and becomes "?".
    EXPECT_EQ(TextOf(*value), "Pr\xFC"
                              "fger\xE4t 5 ?");
    // 13 characters and the terminator: one byte for each original character, including the
    // umlauts.
    EXPECT_EQ(value->length, 14u);
}

// All three results are read only after the last lookup, so a copy that overwrote an earlier one
// would show up here. Asking for the same text twice must not disturb the other copy either.
TEST(VersionQuery, CopiesOfTwoTextsStayIntact) {
    auto buffer = fixture::WithCopyRoom(fixture::ExampleBlock());
    const char* const filePath = "\\StringFileInfo\\040704E4\\FileVersion";

    const auto first = QueryVersionValue(buffer, filePath);
    const auto product = QueryVersionValue(buffer, "\\StringFileInfo\\040704E4\\ProductVersion");
    const auto again = QueryVersionValue(buffer, filePath);

    ASSERT_TRUE(first && product && again);
    EXPECT_EQ(TextOf(*first), "1.0.4.0");
    EXPECT_EQ(TextOf(*product), "1.0.0.0");
    EXPECT_EQ(TextOf(*again), "1.0.4.0");
}

TEST(VersionQuery, TextNeedsRoomForItsCopyButBinaryDoesNot) {
    // No WithCopyRoom: the buffer ends with the block. The text has nowhere to put its 8-bit copy,
    // while the translation is returned in place.
    auto buffer = fixture::ExampleBlock();

    EXPECT_FALSE(QueryVersionValue(buffer, "\\StringFileInfo\\040704E4\\FileVersion"));
    EXPECT_TRUE(QueryVersionValue(buffer, "\\VarFileInfo\\Translation"));
}

TEST(VersionQuery, OddLengthSiblingIsSteppedOverToTheNextAlignedNode) {
    // Key "Odd" ends the header at 14, the value starts at 16 and its 3 bytes end at 19.
    auto buffer = fixture::WithCopyRoom(fixture::Serialize(fixture::Root(
        fixture::ExampleFixedInfo(),
        {fixture::Group(u"VarFileInfo", {fixture::Binary(u"Odd", Latin1("abc")),
                                         fixture::Binary(u"Translation", Latin1("wxyz"))})})));

    // "Odd" has length 19 and the next node starts at 20. A walk that added only the length would
    // read the next header one byte early.
    const auto value = QueryVersionValue(buffer, "\\VarFileInfo\\Translation");

    ASSERT_TRUE(value);
    ASSERT_EQ(value->length, 4u);
    EXPECT_EQ(std::memcmp(value->data, "wxyz", 4), 0);
}

TEST(VersionQuery, TextWithoutTerminatorIsCutAtItsLength) {
    Node version = fixture::Text(u"FileVersion", u"1.0.4.0");
    // Drops the final zero unit, two bytes, and the next line lowers the count from 8 to 7 to
    // match. The node ends the block, so what follows the text is 0xEE fill, not a zero that could
    // pass for a terminator.
    version.value.erase(version.value.end() - 2, version.value.end());
    version.valueLength = 7;
    auto buffer = fixture::WithCopyRoom(
        fixture::Serialize(fixture::Root(
            fixture::ExampleFixedInfo(),
            {fixture::Group(u"StringFileInfo", {fixture::Group(u"040704E4", {version})})})),
        unclearedRoom);

    const auto value = QueryVersionValue(buffer, "\\StringFileInfo\\040704E4\\FileVersion");

    ASSERT_TRUE(value);
    EXPECT_EQ(TextOf(*value), "1.0.4.0");
    // Only the 7 characters count here, although TextOf above still needs a zero after the copy.
    EXPECT_EQ(value->length, 7u);
}

// ---- broken blocks: every lookup along the broken part fails ----

struct BrokenCase {
    const char* name;
    // A function, so the block is built when its test runs and each run gets a buffer of its own.
    std::function<std::vector<std::byte>()> buffer;
    const char* path;
};

class BrokenBlock : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenBlock, LookupFails) {
    auto buffer = GetParam().buffer();

    EXPECT_FALSE(QueryVersionValue(buffer, GetParam().path));
}

// The example tree with one node changed; the string table and translation are reachable.
std::vector<std::byte> ExampleWith(const std::function<void(Node& root)>& change) {
    // The tree holds a single string, which keeps FileVersion at index 0 of the table. The change
    // comes before Serialize, so added or removed bytes would be reflected in the ancestors'
    // lengths, while an override falsifies just one field.
    Node root = fixture::ExampleTree({{u"FileVersion", u"1.0.4.0"}});
    change(root);
    return fixture::WithCopyRoom(fixture::Serialize(root));
}

Node& FileVersionNode(Node& root) {
    // StringFileInfo, then the table 040704E4, then its only string. The reference points into
    // root and is valid only as long as root's child vectors aren't changed.
    return root.children[0].children[0].children[0];
}
Node& TranslationNode(Node& root) {
    // VarFileInfo is the root's second child, and Translation is its only child.
    return root.children[1].children[0];
}

std::vector<std::byte> HeaderWithUnterminatedKey() {
    // wLength 10: the header and the key "AB" without its zero unit.
    return {std::byte{10}, std::byte{0},   std::byte{0}, std::byte{0},   std::byte{0},
            std::byte{0},  std::byte{'A'}, std::byte{0}, std::byte{'B'}, std::byte{0}};
}

const char* const fileVersionPath = "\\StringFileInfo\\040704E4\\FileVersion";

// Each path runs through the broken node or needs to step past it. The value lengths exceed what
// their nodes hold: 200 units against a text of 16 bytes, and 40 bytes against a translation of 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenBlock,
    testing::Values(
        BrokenCase{"Empty", [] { return std::vector<std::byte>{}; }, "\\"},
        BrokenCase{"ShorterThanAHeader", [] { return std::vector<std::byte>(5, std::byte{0x10}); },
                   "\\"},
        BrokenCase{"RootLengthBelowAHeader",
                   [] { return ExampleWith([](Node& root) { root.lengthOverride = 4; }); }, "\\"},
        BrokenCase{"RootLengthPastTheBuffer",
                   [] { return ExampleWith([](Node& root) { root.lengthOverride = 0xFFFF; }); },
                   "\\"},
        BrokenCase{"BlockCutShort",
                   [] {
                       auto block = fixture::ExampleBlock();
                       // One byte is missing, so the root's length exceeds the buffer by one. No
                       // copy room is added, because with it the claimed length would fit again.
                       block.pop_back();
                       return block;
                   },
                   "\\"},
        BrokenCase{"RootKeyWithoutTerminator", HeaderWithUnterminatedKey, "\\"},
        BrokenCase{"RootValueLongerThanTheRoot",
                   [] { return ExampleWith([](Node& root) { root.valueLength = 0xFFF0; }); }, "\\"},
        BrokenCase{"ChildLengthPastItsParent",
                   [] {
                       return ExampleWith(
                           [](Node& root) { root.children[0].lengthOverride = 0x7FFF; });
                   },
                   fileVersionPath},
        // Inside the block, so only the parent's own end can stop it; a reader that let it
        // through would read the next sibling's bytes as this node's, or past the block.
        BrokenCase{"ChildEndsJustPastItsParent",
                   [] {
                       return ExampleWith([](Node& root) {
                           // The table is its parent's last child, so both normally end at the
                           // same byte. The table takes 24 bytes of header and key and 48 for
                           // FileVersion, 72 in all; claiming 74 puts its end at 36 + 74 = 110
                           // within a parent of 108. The translation branch follows, so those two
                           // bytes still exist in the block.
                           Node& table = root.children[0].children[0];
                           table.lengthOverride =
                               static_cast<std::uint16_t>(fixture::Serialize(table).size() + 2);
                       });
                   },
                   fileVersionPath},
        BrokenCase{
            "ChildLengthZero",
            [] { return ExampleWith([](Node& root) { root.children[0].lengthOverride = 0; }); },
            fileVersionPath},
        BrokenCase{
            "TextLengthPastItsNode",
            [] { return ExampleWith([](Node& root) { FileVersionNode(root).valueLength = 200; }); },
            fileVersionPath},
        BrokenCase{
            "BinaryLengthPastItsNode",
            [] { return ExampleWith([](Node& root) { TranslationNode(root).valueLength = 40; }); },
            "\\VarFileInfo\\Translation"},
        BrokenCase{"NodeEndsInsideItsKey",
                   [] {
                       // After the 6-byte header, 12 leaves room for three key units, "Fil", so
                       // the key's terminator lies outside the node.
                       return ExampleWith(
                           [](Node& root) { FileVersionNode(root).lengthOverride = 12; });
                   },
                   fileVersionPath},
        BrokenCase{"BrokenSiblingHidesTheRest",
                   [] {
                       // A length of 3 can't even cover the header, so there is no reliable place
                       // to look for the next sibling. The intact translation must therefore be
                       // reported as missing, not searched for.
                       return ExampleWith([](Node& root) {
                           root.children[0].lengthOverride = 3; // the translation comes after
                       });
                   },
                   "\\VarFileInfo\\Translation"}),
    RowName());

// ---- whatever a lookup returns lies inside the buffer ----

bool InsideBuffer(const std::vector<std::byte>& buffer, const VersionValue& value, bool text) {
    const auto* begin = reinterpret_cast<const char*>(buffer.data());
    const auto* end = begin + buffer.size();
    const auto* data = static_cast<const char*>(value.data);
    // A pointer equal to end is allowed here, since a binary value of length 0 may sit there.
    if (data < begin || data > end) {
        return false;
    }
    if (text) {
        // For text the terminator has to lie in the buffer, as callers read up to it; value.length
        // is not checked. At end the search covers 0 bytes and finds none, so text there is
        // refused.
        return std::memchr(data, 0, static_cast<std::size_t>(end - data)) != nullptr;
    }
    return value.length <= static_cast<std::size_t>(end - data);
}

TEST(VersionQuery, EveryCutOfABlockAnswersInsideTheBuffer) {
    const auto block = fixture::Serialize(fixture::ExampleTree(
        {{u"CompanyName", u""}, {u"FileVersion", u"1.0.4.0"}, {u"Comments", u"Prüfung"}},
        FileFlagPrivateBuild));
    // The flag says whether the path leads to text, which decides the check InsideBuffer makes.
    const std::vector<std::pair<const char*, bool>> paths = {
        {"\\", false},
        {"\\VarFileInfo\\Translation", false},
        {"\\StringFileInfo\\040704E4\\CompanyName", true},
        {"\\StringFileInfo\\040704E4\\FileVersion", true},
        {"\\StringFileInfo\\040704E4\\Comments", true},
    };

    // Includes length 0 and the uncut block.
    for (std::size_t length = 0; length <= block.size(); ++length) {
        // Both a cut the root's length still claims to cover and one it agrees with.
        for (const bool rootAgrees : {false, true}) {
            std::vector<std::byte> buffer(block.begin(), block.begin() + length);
            // Below two bytes there is no complete length field to overwrite.
            if (rootAgrees && length >= 2) {
                // Low byte first, as in the block: length 300, 0x012C, is stored as 2C 01.
                buffer[0] = static_cast<std::byte>(length & 0xFF);
                buffer[1] = static_cast<std::byte>(length >> 8);
            }
            // The room is as long as the cut, so from half the block upwards the original root
            // length fits in the buffer again. The lookup then walks into zero fill where nodes
            // used to be.
            buffer = fixture::WithCopyRoom(buffer);
            for (const auto& [path, text] : paths) {
                const auto value = QueryVersionValue(buffer, path);
                // A failed lookup is accepted at every length; only an answer that reaches outside
                // the buffer fails the test.
                if (value) {
                    EXPECT_TRUE(InsideBuffer(buffer, *value, text))
                        << path << " at length " << length;
                }
            }
        }
    }
}

} // namespace
