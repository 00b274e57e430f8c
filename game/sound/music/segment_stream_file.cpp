/*
 * Serves reads from a borrowed memory block first and passes what is left to the base stream file,
 * with one optional lock guarding the block's pointer and length.
 */
#include "game/sound/music/segment_stream_file.h"

#include <cstring>

#include "engine/core/dx9_critical_section.h"

// The data is not copied, so it must outlive its use here; null data forces length 0, which sends
// reads to the file.
void SegmentStreamFile::SetPrefix(const void* data, std::uint64_t length) {
    if (lock != nullptr) lock->Enter();
    prefix = static_cast<const std::uint8_t*>(data);
    prefixLength = data != nullptr ? length : 0;
    if (lock != nullptr) lock->Leave();
}

int SegmentStreamFile::Close(std::uint32_t* error) {
    const int result = zuno::CSoundStreamFile::Close(error);
    ClearPrefix();
    return result;
}

int SegmentStreamFile::Read(void* buffer, std::uint32_t bytes, std::uint64_t position, std::uint32_t* error) {
    std::uint32_t served = 0;
    if (lock != nullptr) lock->Enter();
    if (position < prefixLength) {
        const std::uint64_t available = prefixLength - position;
        // With a prefix of 100 bytes, 32 bytes at 90 take 10 here and 22 from the file at 100.
        served = available < bytes ? static_cast<std::uint32_t>(available) : bytes;
        std::memcpy(buffer, prefix + position, served);
    }
    if (lock != nullptr) lock->Leave();
    if (served == bytes) return 0;
    return zuno::CSoundStreamFile::Read(static_cast<std::uint8_t*>(buffer) + served, bytes - served,
                                        position + served, error);
}
