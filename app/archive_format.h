// The four content archives "LINKDATA_EU_OS_EUNA.A" to ".D" under "LINKDATA_DX9/", little-endian. Each
// starts with a header read whole with a fixed length: u32 magic, a word written 0, u32 block size, a word
// written 0, then one 16-byte entry per file id of the archive's range {u64 block index, u32 stored size,
// u32 unpacked size (0: stored plain)}. An entry's data starts at its block index x the block size.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kArchiveMagic = 73300;
inline constexpr std::uint32_t kArchiveBlockSize = 2048;
inline constexpr std::uint32_t kLastArchiveFileId = 17402;
inline constexpr int kArchiveCount = 4;
inline constexpr const char* kArchiveFolder = "LINKDATA_DX9";

struct SArchiveHeaderLayout {
    static constexpr std::uint32_t kMagic = 0;
    static constexpr std::uint32_t kBlockSize = 8;
    // The entries follow.
    static constexpr std::uint32_t kBytes = 16;
};

struct SArchiveEntryLayout {
    static constexpr std::uint32_t kBlockIndex = 0;
    static constexpr std::uint32_t kStoredSize = 8;
    static constexpr std::uint32_t kUnpackedSize = 12;
    static constexpr std::uint32_t kBytes = 16;
};

struct SArchiveLayout {
    const char* fileName;  // in kArchiveFolder
    std::uint32_t firstId;
    std::uint32_t lastId;
    std::uint32_t headerReadBytes;
};

inline constexpr SArchiveLayout kArchiveLayouts[kArchiveCount] = {
    {"LINKDATA_EU_OS_EUNA.A", 0, 3024, 49152},
    {"LINKDATA_EU_OS_EUNA.B", 3025, 3537, 10240},
    {"LINKDATA_EU_OS_EUNA.C", 3538, 14593, 178176},
    {"LINKDATA_EU_OS_EUNA.D", 14594, 17402, 45056},
};

// Every header read holds the entries of its range and ends on a block boundary.
constexpr bool ArchiveHeadersHoldTheirEntries() {
    for (const SArchiveLayout& layout : kArchiveLayouts) {
        const std::uint32_t entries = layout.lastId - layout.firstId + 1;
        if (SArchiveHeaderLayout::kBytes + entries * SArchiveEntryLayout::kBytes > layout.headerReadBytes)
            return false;
        if (layout.headerReadBytes % kArchiveBlockSize != 0) return false;
    }
    return kArchiveLayouts[kArchiveCount - 1].lastId == kLastArchiveFileId;
}
static_assert(ArchiveHeadersHoldTheirEntries());
