// Reads a VS_VERSIONINFO block from a named ELF section of an executable and looks values up in it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The block is the Windows binary layout (little-endian, UTF-16 keys and texts, 32-bit
// alignment) so that paths, lengths and failures mean what they mean on Windows.
static_assert(std::endian::native == std::endian::little,
              "the block's words are read in place, as stored by the build");

// Where the build puts the block in the executable.
inline constexpr std::string_view versionSectionName = ".zentavo_version";

inline constexpr std::uint32_t fixedFileInfoSignature = 0xFEEF04BD;

// The value at the root of the block, field for field as stored.
struct FixedFileInfo {
    std::uint32_t signature;
    std::uint32_t strucVersion;
    std::uint32_t fileVersionMS;
    std::uint32_t fileVersionLS;
    std::uint32_t productVersionMS;
    std::uint32_t productVersionLS;
    std::uint32_t fileFlagsMask;
    std::uint32_t fileFlags;
    std::uint32_t fileOS;
    std::uint32_t fileType;
    std::uint32_t fileSubtype;
    std::uint32_t fileDateMS;
    std::uint32_t fileDateLS;
};
static_assert(sizeof(FixedFileInfo) == 52);

// Bits of FixedFileInfo::fileFlags.
enum FileFlag : std::uint32_t {
    FileFlagDebug = 0x01,
    FileFlagPreRelease = 0x02,
    FileFlagPatched = 0x04,
    FileFlagPrivateBuild = 0x08,
    FileFlagInfoInferred = 0x10,
    FileFlagSpecialBuild = 0x20,
};

// Bytes a buffer needs for ReadFileVersionInfo: the block, then as many bytes again for the
// 8-bit copies of its strings that QueryVersionValue hands out (as the Windows "A" functions
// do). 0 when the file has no block or is not a readable ELF file.
std::size_t FileVersionInfoSize(const std::filesystem::path& executable);

// Fills the buffer as FileVersionInfoSize describes. False when there is no block or the
// buffer is smaller than FileVersionInfoSize.
bool ReadFileVersionInfo(const std::filesystem::path& executable, std::span<std::byte> buffer);

// What FileVersionInfoSize and ReadFileVersionInfo give together, from one opening of the file:
// the filled buffer, or an empty one when there is no block.
std::vector<std::byte> LoadFileVersionInfo(const std::filesystem::path& executable);

struct VersionValue {
    // Into the buffer. Text values are 8-bit (Latin-1, '?' for what it lacks) and always end
    // with a zero byte; other values are the stored bytes.
    const void* data;
    // Characters including the terminator, as stored, for text values; bytes otherwise.
    std::size_t length;
};

// Looks a value up by path: "\" for the FixedFileInfo, "\VarFileInfo\Translation",
// "\StringFileInfo\040704E4\FileVersion". Keys compare without regard to ASCII case.
// The buffer is what ReadFileVersionInfo filled; a text lookup writes its 8-bit copy into the
// buffer's second half. Nothing outside the buffer is ever read or written: a block that is
// truncated or malformed along the path, or too little room for the copy, gives nullopt.
std::optional<VersionValue> QueryVersionValue(std::span<std::byte> buffer, std::string_view path);
