// Reading the stage's files: a windowed reader per file that fetches aligned windows through the file read
// manager and inflates "BTSC" images chunk by chunk (game/stage/stage_format.h), byte ranges of a reader,
// input streams over them, and the section tables that cut files and sections into ranges.
#pragma once

#include <cstdint>

#include "engine/core/input_stream.h"
#include "game/stage/stage_format.h"

namespace zuno {
class IMemoryAllocator;
}

// Where the stage's file bytes come from. The game's source is the file read manager; tests hand the
// loader a source of their own.
class IStageFileSource {
public:
    // The entry's size in bytes; 0 for an empty or unknown entry.
    virtual std::uint32_t GetFileSize(std::uint32_t fileId) = 0;
    // count bytes at offset of the entry into the destination, waited for; false when any of it failed.
    virtual bool ReadFile(std::uint32_t fileId, void* destination, std::uint32_t offset,
                          std::uint32_t count) = 0;
    // The whole entry as LoadFileById delivers it (free it on the allocator), or null.
    virtual void* LoadFile(std::uint32_t fileId, zuno::IMemoryAllocator* allocator,
                           std::uint32_t* sizeOut) = 0;

protected:
    ~IStageFileSource() = default;
};

// The source the stage reads through: the file read manager's unless a test set another.
IStageFileSource& GetStageFileSource();
// Null restores the file read manager's.
void SetStageFileSource(IStageFileSource* source);

// One open stage file read through a window of the loader's buffer.
class CStageFileReader {
public:
    // Opens the file over a window of the buffer (windowSize rounded up to 2,048; a compressed image reads
    // through a window of one 4 MB chunk): reads its first word and, for a "BTSC" image, its header. False,
    // with the reader empty, for an empty or unknown file, a failed read, a window larger than the buffer, or
    // a compressed image whose header cannot be right (over 500 chunks, a chunk past the file).
    // inflateAllocator gives the inflate buffers (tag 43).
    bool Open(std::uint32_t fileId, std::uint8_t* windowBuffer, std::uint32_t bufferBytes,
              std::uint32_t windowSize, zuno::IMemoryAllocator* inflateAllocator);
    // Back to the empty state: every read returns 0 bytes.
    void Close();
    // Copies up to count bytes at offset; the rest of a read that a failed window load cut short is zeroed.
    // Answers the bytes copied: fewer when the logical size ends first, 0 after a failed window load.
    std::uint32_t Read(void* destination, std::uint32_t offset, std::uint32_t count);
    // The file's size, or a compressed image's uncompressed size; 0 after a failed window load.
    std::uint32_t GetSize() const { return logicalSize; }
    bool IsCompressed() const { return compressed != 0; }
    std::uint32_t GetFileId() const { return fileId; }
    // The window's first byte in the file, -1 while none is loaded.
    std::int64_t GetWindowStart() const { return windowStart; }
    std::int32_t GetCurrentChunk() const { return currentChunk; }

private:
    bool LoadWindow(std::uint32_t position);
    bool InflateChunk(std::uint32_t chunk);

    std::uint32_t fileId = 0;
    std::uint8_t* windowBuffer = nullptr;
    std::uint32_t windowSize = 0;
    std::int64_t windowStart = -1;
    std::uint32_t logicalSize = 0;
    std::uint8_t header[SStageCompressedLayout::kHeaderBytes] = {};
    std::int32_t compressed = 0;
    std::int32_t currentChunk = -1;
    // The stored entry's size: where the last chunk's stream ends.
    std::uint32_t fileSize = 0;
    zuno::IMemoryAllocator* inflateAllocator = nullptr;
};

// A byte range of an open reader; an empty range has size 0.
struct SStageSection {
    CStageFileReader* reader;
    std::uint32_t start;
    std::uint32_t size;
};

// An input stream over a section: reads and skips are clipped to the range's end.
class CStageSectionStream : public zuno::IInputStream {
public:
    CStageSectionStream() = default;
    explicit CStageSectionStream(const SStageSection& section);

    std::uint64_t GetRemaining() const override { return end - position; }
    std::uint32_t Skip(std::uint32_t count) override;
    std::int32_t ReadByte(std::uint8_t* out) override;
    std::uint32_t Read(void* destination, std::uint32_t offset, std::uint32_t count) override;

private:
    CStageFileReader* reader = nullptr;
    std::uint32_t end = 0;
    std::uint32_t position = 0;
};

// A section table over a range: section i runs from its offset to the next one's, the last to the range's
// end. A table whose count or offsets cannot be read, or whose offsets fall outside the range or go
// backwards, has count 0.
class CStageSectionTable {
public:
    static constexpr std::uint32_t kFixedRoom = 4;

    // Reads a table of fixed room (at most kFixedRoom): false, with count 0, when the table is damaged or
    // holds more than room sections.
    bool ReadFixed(const SStageSection& range, std::uint32_t room);
    // A table with its offsets in an allocated array (tag 43), for tables of any size; null when the table
    // is damaged or memory runs out. Release it with Release.
    static CStageSectionTable* Create(CStageFileReader* reader, std::uint32_t start, std::uint32_t length,
                                      zuno::IMemoryAllocator* allocator);
    static void Release(CStageSectionTable* table);

    std::uint32_t GetCount() const { return count; }
    // The section's range; empty for an index not below the count.
    SStageSection GetSection(std::uint32_t index) const;

private:
    bool ReadOffsets(std::uint32_t* destination, std::uint32_t room);

    SStageSection range = {nullptr, 0, 0};
    std::uint32_t count = 0;
    std::uint32_t* offsets = nullptr;
    std::uint32_t fixedOffsets[kFixedRoom] = {};
    zuno::IMemoryAllocator* allocator = nullptr;
};

// A section table of an image in memory (the main data and its sections are used in place): the same rules.
class CStageImageSectionTable {
public:
    // False, with count 0, for a damaged table.
    bool Read(const std::uint8_t* image, std::uint32_t size);

    std::uint32_t GetCount() const { return count; }
    // The section's first byte and size; null and 0 for an index not below the count.
    const std::uint8_t* GetSection(std::uint32_t index, std::uint32_t* sizeOut) const;

private:
    const std::uint8_t* image = nullptr;
    std::uint32_t size = 0;
    std::uint32_t count = 0;
};

// Section `index` of a sectioned block in memory (its table checked as above), and the forms for sections 0
// and 2: null, with size 0, when the table is damaged or the block has no such section.
const std::uint8_t* GetSection(const std::uint8_t* block, std::uint32_t size, std::uint32_t index,
                               std::uint32_t* sizeOut);
const std::uint8_t* GetSection0(const std::uint8_t* block, std::uint32_t size, std::uint32_t* sizeOut);
const std::uint8_t* GetSection2(const std::uint8_t* block, std::uint32_t size, std::uint32_t* sizeOut);
