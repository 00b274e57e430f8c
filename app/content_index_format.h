// The content index (archive file 3, or entry 0 of the main content package), with the game database's
// header (a u32 entry count in 16 bytes), then 16-byte entries {s32 key (a resource row), s32 content
// package (negative: none), s32 entry in that package, 32 reserved bits}.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kContentIndexFileId = 3;

struct SContentIndexEntryLayout {
    static constexpr std::uint32_t kKey = 0;
    static constexpr std::uint32_t kPackage = 4;
    static constexpr std::uint32_t kEntry = 8;
    static constexpr std::uint32_t kBytes = 16;
};
