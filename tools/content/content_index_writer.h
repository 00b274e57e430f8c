// The content index table (archive file 3, or entry 0 of the main content package): a 32-bit count, 12
// reserved bytes, then 16-byte entries {s32 key (a resource row), s32 content package index (negative:
// not from a package), s32 entry index in that package, 32 reserved bits}.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

inline constexpr std::uint32_t kContentIndexFileId = 3;
inline constexpr std::uint32_t kContentIndexEntryBytes = 16;

struct SContentIndexEntry {
    std::int32_t key;
    std::int32_t package;
    std::int32_t entry;
};

std::vector<std::uint8_t> WriteContentIndex(const std::vector<SContentIndexEntry>& entries);

}  // namespace content
