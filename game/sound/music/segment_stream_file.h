// The file of one queued music segment: a window of the stream set's file, with an in-memory prefix that
// serves the reads below its length before the file does.
#pragma once

#include <cstdint>

#include "sound/engine/sound_stream_file.h"

namespace zuno {
class CDX9CriticalSection;
}

class SegmentStreamFile : public zuno::CSoundStreamFile {
public:
    SegmentStreamFile() = default;

    // Closes the file and clears the prefix.
    int Close(std::uint32_t* error) override;
    // The part of the request below the prefix length comes from the prefix, the rest from the file.
    int Read(void* buffer, std::uint32_t bytes, std::uint64_t position, std::uint32_t* error) override;

    void SetLock(zuno::CDX9CriticalSection* section) { lock = section; }
    zuno::CDX9CriticalSection* GetLock() const { return lock; }
    // Under the file's lock.
    void SetPrefix(const void* data, std::uint64_t length);
    void ClearPrefix() { SetPrefix(nullptr, 0); }

private:
    const std::uint8_t* prefix = nullptr;
    std::uint64_t prefixLength = 0;
    zuno::CDX9CriticalSection* lock = nullptr;
};
