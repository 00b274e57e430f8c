// The four archives the game reads its content from, "LINKDATA_EU_OS_EUNA.A" to ".D" under
// "LINKDATA_DX9/". Each starts with a header that the game reads whole with a fixed length: word 73300,
// a word written 0, block size 2,048, a word written 0, then one 16-byte entry per file id of the
// archive's range {u64 block index, u32 stored size, u32 unpacked size, 0 = plain}. Entry data follows
// from the first block after the header length, each entry from a block boundary.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace content {

inline constexpr std::uint32_t kArchiveMagic = 73300;
inline constexpr std::uint32_t kArchiveBlockSize = 2048;
inline constexpr std::uint32_t kArchiveEntryBytes = 16;
inline constexpr std::uint32_t kArchiveHeaderBytes = 16;
inline constexpr std::uint32_t kLastArchiveFileId = 17402;
inline constexpr int kArchiveCount = 4;
inline constexpr const char* kArchiveFolder = "LINKDATA_DX9";

struct SArchiveLayout {
    const char* fileName;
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

struct SArchiveEntry {
    std::vector<std::uint8_t> bytes;
    // Stored as a compressed image (tools/content/compressed_image_writer.h) with its unpacked size;
    // an empty entry is always stored plain, since an unpacked size of 0 means plain.
    bool compressed = false;
};

// File id -> entry; ids without an entry get an empty one.
using ArchiveContent = std::map<std::uint32_t, SArchiveEntry>;

// The file image of archive 0 to 3 (A to D) with the entries of its id range, in id order. Empty when
// an entry of the range is too large for its 32-bit sizes.
std::vector<std::uint8_t> BuildArchiveImage(int archive, const ArchiveContent& content);

// Writes the four archives into the folder (made when missing); false for an id above 17402, an entry
// too large, or a file that cannot be written.
bool WriteArchives(const std::string& folder, const ArchiveContent& content);

}  // namespace content
