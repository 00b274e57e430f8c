// A stream set: the kept bytes of a stream-set file (its head and the streams' start positions) and the
// stream file the set's streams are played from. A stream that plays from the set holds the set alive.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"
#include "sound/engine/sound_stream_file.h"

namespace zuno {

class IMemoryAllocator;

class CSoundStreamset : public CSafeResource {
public:
    // The set's file: its first reference adds one to the set, its last drops it again.
    class CMySoundStreamFile : public CSoundStreamFile {
    public:
        explicit CMySoundStreamFile(CSoundStreamset* owner) : owner(owner) {}

    protected:
        void OnFirstReference() override;
        void OnLastReference() override;

    private:
        CSoundStreamset* owner;
    };

    void Destroy() override;

    CSoundStreamFile* GetFile() { return &file; }
    // The kept bytes: the 24-byte head, then the start positions and whatever else the kept size covers.
    const std::uint8_t* GetData() const { return data; }
    std::uint32_t GetKeptSize() const { return keptSize; }
    std::uint32_t GetTotalSize() const;
    // The head's stream count, as far as the kept bytes hold start positions.
    std::uint32_t GetStreamCount() const;
    // Stream index's start in the set's file and its bytes up to the next start (the last: to the end of
    // the file); false for an index past the count or a start beyond its end.
    bool GetStreamRange(std::uint32_t index, std::uint32_t* start, std::uint32_t* bytes) const;

private:
    friend class CSoundDevice;
    CSoundStreamset(IMemoryAllocator* allocator, std::uint8_t* data, std::uint32_t keptSize)
        : allocator(allocator), data(data), keptSize(keptSize), file(this) {}
    ~CSoundStreamset() override = default;

    std::uint32_t Word(std::uint32_t offset) const;

    IMemoryAllocator* allocator;
    std::uint8_t* data;
    std::uint32_t keptSize;
    CMySoundStreamFile file;
};

}  // namespace zuno
