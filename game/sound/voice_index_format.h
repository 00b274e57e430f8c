// The voice index (archive file 12913) over the voice archive (file 12912): 8-byte entries
// {offset, size}, little-endian; entry 0's first word is the voice count, entry id + 1 places voice id's
// bytes in the archive.
#pragma once

#include <cstdint>
#include <span>

struct SVoiceIndexLayout {
    static constexpr std::uint32_t kIndexFileId = 12913;
    static constexpr std::uint32_t kArchiveFileId = 12912;
    static constexpr std::uint32_t kEntryBytes = 8;
    static constexpr std::uint32_t kMaxVoices = 22333;
};

struct SVoiceFileEntry {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// The count the index can back: its first word cut to the entries the image holds.
std::uint32_t GetVoiceCount(std::span<const std::uint8_t> index);

// Places voice id in the archive. False (and a zero entry) for an id at or beyond min(count, 22333) or
// an entry whose bytes leave an archive of archiveBytes.
bool GetVoiceFileEntry(std::span<const std::uint8_t> index, std::int32_t id, std::uint64_t archiveBytes,
                       SVoiceFileEntry* entry);
