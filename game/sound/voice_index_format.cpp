/*
 * Reads a voice index whose first entry starts with the voice count, and checks counts and file
 * ranges against the bytes given.
 */
#include "game/sound/voice_index_format.h"

#include <algorithm>

namespace {

// Little-endian on any host and at any alignment; the caller guarantees four bytes from at.
std::uint32_t ReadWord(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

std::uint32_t GetVoiceCount(std::span<const std::uint8_t> index) {
    const std::size_t entries = index.size() / SVoiceIndexLayout::kEntryBytes;
    if (entries == 0) return 0;
    // The first entry is the header, so 10 whole entries allow at most 9 voices.
    return static_cast<std::uint32_t>(std::min<std::size_t>(ReadWord(index, 0), entries - 1));
}

bool GetVoiceFileEntry(std::span<const std::uint8_t> index, std::int32_t id, std::uint64_t archiveBytes,
                       SVoiceFileEntry* entry) {
    *entry = {};
    const std::uint32_t limit = std::min(GetVoiceCount(index), SVoiceIndexLayout::kMaxVoices);
    if (id < 0 || static_cast<std::uint32_t>(id) >= limit) return false;
    const std::size_t at = (static_cast<std::size_t>(id) + 1) * SVoiceIndexLayout::kEntryBytes;
    const SVoiceFileEntry found = {ReadWord(index, at), ReadWord(index, at + 4)};
    // The sum is 64-bit, so a large offset plus size cannot wrap past the check.
    if (static_cast<std::uint64_t>(found.offset) + found.size > archiveBytes) return false;
    *entry = found;
    return true;
}
