/*
 * Serves byte-offset reads of stage files from a window buffer, loading or inflating a new window
 * when a read leaves the current one, and cuts the bytes into checked sections. Open must succeed
 * before Read yields bytes; Read calls LoadWindow, which calls InflateChunk for compressed images,
 * and both fetch from the source selected at that moment. Section streams and section tables refer
 * to the reader by pointer, so it must stay open while they are in use. A failed load sets the
 * reader's logical size to 0, so later reads through those layers come back short. Blocks already
 * in memory get the same offset checks without a reader.
 */
#include "game/stage/stage_file_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <zlib.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"

namespace {

// Assembles the word from single bytes, so neither the host's byte order nor the pointer's
// alignment matters. The bytes 42 54 53 43 in hex give 0x43535442.
std::uint32_t ReadU32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Holds no state of its own and only forwards to the file read functions, so one shared instance
// can serve all readers.
class CStageArchiveSource final : public IStageFileSource {
public:
    std::uint32_t GetFileSize(std::uint32_t fileId) override {
        // Answering 0 for a missing manager or a compressed entry is what makes
        // CStageFileReader::Open refuse the file, since Open treats a stored size of 0 as failure.
        const CFileReadManager* manager = GetFileReadManager();
        // The stage's files are read by offset: an entry the archive stores compressed cannot be.
        if (manager == nullptr || manager->IsCompressed(fileId)) return 0;
        return manager->GetStoredSize(fileId);
    }
    bool ReadFile(std::uint32_t fileId, void* destination, std::uint32_t offset,
                  std::uint32_t count) override {
        return ReadFileRangeById(fileId, destination, offset, count);
    }
    void* LoadFile(std::uint32_t fileId, zuno::IMemoryAllocator* allocator, std::uint32_t* sizeOut) override {
        return LoadFileById(fileId, allocator, sizeOut);
    }
};

CStageArchiveSource g_archiveSource;
// Borrowed, not owned. Null selects g_archiveSource.
IStageFileSource* g_source = nullptr;

// Offsets of a table: ascending (equal offsets are empty sections) and inside the range.
bool OffsetsFit(const std::uint32_t* offsets, std::uint32_t count, std::uint32_t length) {
    std::uint32_t previous = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (offsets[i] < previous || offsets[i] > length) return false;
        previous = offsets[i];
    }
    return true;
}

}  // namespace

IStageFileSource& GetStageFileSource() {
    return g_source != nullptr ? *g_source : g_archiveSource;
}

// The source must outlive its use here. Open readers look it up again at each load, so a switch
// also affects them, while their sizes and headers still come from the earlier source; switch
// before opening.
void SetStageFileSource(IStageFileSource* source) {
    g_source = source;
}

// ---- the windowed reader ----

bool CStageFileReader::Open(std::uint32_t id, std::uint8_t* buffer, std::uint32_t bufferBytes,
                            std::uint32_t requestedWindow, zuno::IMemoryAllocator* allocator) {
    // Closing first means the early returns below leave logicalSize at 0, so a reader whose Open
    // failed returns no bytes, not those of its previous file.
    Close();
    // Rounds up in 64 bits so that a request near the 32-bit limit cannot wrap to a small window.
    // A request of 5,000 becomes 6,144; a request of 0 stays 0 and is refused below.
    const std::uint64_t rounded = (std::uint64_t{requestedWindow} + kStageWindowGranule - 1) /
                                  kStageWindowGranule * kStageWindowGranule;
    if (buffer == nullptr || rounded == 0 || rounded > bufferBytes) return false;
    IStageFileSource& source = GetStageFileSource();
    const std::uint32_t stored = source.GetFileSize(id);
    if (stored == 0) return false;
    std::uint8_t magic[4] = {};
    // Files shorter than four bytes are read only to their end; they cannot be compressed images
    // and stay plain.
    if (!source.ReadFile(id, magic, 0, std::min<std::uint32_t>(stored, 4))) return false;

    std::uint32_t size = stored;
    std::uint32_t window = static_cast<std::uint32_t>(rounded);
    const bool isCompressed = stored >= 4 && ReadU32(magic) == SStageCompressedLayout::kMagic;
    if (isCompressed) {
        // The whole header is required even when the image uses few chunks, and the buffer must
        // hold a full chunk, because InflateChunk writes its output straight into it.
        if (stored < SStageCompressedLayout::kHeaderBytes ||
            bufferBytes < SStageCompressedLayout::kChunkBytes ||
            !source.ReadFile(id, header, 0, SStageCompressedLayout::kHeaderBytes)) {
            return false;
        }
        size = ReadU32(header + SStageCompressedLayout::kSizeOffset);
        // Rounds up to whole chunks: a size of 4,194,305 needs two. The limit keeps the loop
        // below, and later lookups by InflateChunk, inside the header's offset array.
        const std::uint64_t chunks = (std::uint64_t{size} + SStageCompressedLayout::kChunkBytes - 1) >>
                                     SStageCompressedLayout::kChunkShift;
        if (chunks > SStageCompressedLayout::kMaxChunks) return false;
        for (std::uint32_t k = 0; k < chunks; ++k) {
            const std::uint32_t at = ReadU32(header + SStageCompressedLayout::kChunkOffsetsOffset + 4 * k);
            // InflateChunk relies on this check: it computes fileSize - at unsigned and skips the
            // prefix without testing for it. Only the offsets of chunks in use are checked.
            if (std::uint64_t{at} + SStageCompressedLayout::kChunkPrefixBytes > stored) return false;
        }
        // A compressed image ignores the requested window. With the window equal to one chunk, an
        // aligned window start maps to exactly one chunk.
        window = SStageCompressedLayout::kChunkBytes;
    }
    // The fields are filled only once all checks have passed. The buffer is borrowed: nothing else
    // may write to it while this reader is open, or Read would serve foreign bytes from a window
    // it believes is loaded.
    fileId = id;
    windowBuffer = buffer;
    windowSize = window;
    logicalSize = size;
    compressed = isCompressed ? 1 : 0;
    fileSize = stored;
    inflateAllocator = allocator;
    return true;
}

void CStageFileReader::Close() {
    fileId = 0;
    windowBuffer = nullptr;
    windowSize = 0;
    // The value -1 marks that no window is loaded and forces the next read to load one.
    windowStart = -1;
    logicalSize = 0;
    std::memset(header, 0, sizeof(header));
    compressed = 0;
    currentChunk = -1;
    fileSize = 0;
    inflateAllocator = nullptr;
}

// Each pass either reads whole windows directly or copies what the current window holds. With a
// 2,048-byte window in a longer plain file, 100 bytes at offset 2,000 take two passes: 48 bytes
// from the first window, then 52 from the one at 2,048.
std::uint32_t CStageFileReader::Read(void* destination, std::uint32_t offset, std::uint32_t count) {
    auto* out = static_cast<std::uint8_t*>(destination);
    std::uint64_t position = offset;
    std::uint32_t copied = 0;
    while (copied < count && position < logicalSize) {
        // Whole windows of a plain file go straight to the destination: copying them through the window
        // would only cost a second pass over the bytes.
        const std::uint64_t span = std::min<std::uint64_t>(count - copied, logicalSize - position);
        // Compressed images never take this path, as their stored bytes must be inflated first.
        if (compressed == 0 && position % windowSize == 0 && span >= windowSize) {
            // Keeps the direct read to whole windows unless it reaches the file's end, where a
            // short tail is included. With a 2,048-byte window, a span of 5,000 inside the file
            // reads 4,096 directly and leaves 904 for the window.
            const auto n =
                static_cast<std::uint32_t>(position + span == logicalSize ? span : span - span % windowSize);
            if (!GetStageFileSource().ReadFile(fileId, out + copied, static_cast<std::uint32_t>(position),
                                               n)) {
                // A failure is permanent until the next Open: with a logical size of 0, later
                // reads skip the loop. The return value is 0 even if earlier passes copied bytes.
                logicalSize = 0;
                windowStart = -1;
                std::memset(out + copied, 0, count - copied);
                return 0;
            }
            copied += n;
            position += n;
            continue;
        }
        if (windowStart < 0 || position < static_cast<std::uint64_t>(windowStart) ||
            position >= static_cast<std::uint64_t>(windowStart) + windowSize) {
            // Window starts are multiples of the window size, which LoadWindow needs to find the
            // chunk and Read needs to recognise whole windows.
            const auto aligned = static_cast<std::uint32_t>(position - position % windowSize);
            if (!LoadWindow(aligned)) {
                std::memset(out + copied, 0, count - copied);
                return 0;
            }
        }
        const std::uint64_t windowEnd =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(windowStart) + windowSize, logicalSize);
        const auto n =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(count - copied, windowEnd - position));
        std::memcpy(out + copied, windowBuffer + (position - static_cast<std::uint64_t>(windowStart)), n);
        copied += n;
        position += n;
    }
    // Past the end the destination reads as zeros, as after a failed load.
    if (copied < count) std::memset(out + copied, 0, count - copied);
    return copied;
}

// Expects an aligned position not past logicalSize, as the subtraction below is unsigned. The last
// window of a plain file is loaded short, and Read stops at logicalSize so that stale bytes behind
// it are not copied.
bool CStageFileReader::LoadWindow(std::uint32_t position) {
    if (position != logicalSize) {
        bool loaded = false;
        if (compressed != 0) {
            loaded = InflateChunk(position >> SStageCompressedLayout::kChunkShift);
        } else {
            const std::uint32_t n = std::min(windowSize, logicalSize - position);
            loaded = GetStageFileSource().ReadFile(fileId, windowBuffer, position, n);
        }
        if (!loaded) {
            logicalSize = 0;
            // The failed load may have overwritten part of the buffer, so the window that was
            // there before can no longer be used.
            windowStart = -1;
            return false;
        }
    }
    windowStart = position;
    return true;
}

bool CStageFileReader::InflateChunk(std::uint32_t chunk) {
    // Set before the work starts, so after a failure it names the chunk that was attempted.
    currentChunk = static_cast<std::int32_t>(chunk);
    if (inflateAllocator == nullptr) return false;
    auto* input =
        static_cast<std::uint8_t*>(inflateAllocator->Allocate(kStageInflateInputBytes, &kGameAllocInfo));
    auto* heap =
        static_cast<std::uint8_t*>(inflateAllocator->Allocate(kStageInflateHeapBytes, &kGameAllocInfo));
    if (input == nullptr || heap == nullptr) {
        if (input != nullptr) inflateAllocator->Free(input);
        if (heap != nullptr) inflateAllocator->Free(heap);
        return false;
    }
    // zlib's allocations are served from the heap block through this record, so both must remain
    // valid until inflateEnd returns.
    zuno::S_INFLATE_ARENA arena = {heap, 0, kStageInflateHeapBytes};
    z_stream stream{};
    stream.zalloc = zuno::InflateArenaAlloc;
    stream.zfree = zuno::InflateArenaFree;
    stream.opaque = &arena;
    // The chunk must inflate to exactly its share of the image: a full 4 MB, or what is left for the last.
    const std::uint32_t chunkStart = chunk << SStageCompressedLayout::kChunkShift;
    // An image of 5,000,000 bytes has 805,696 left for chunk 1, which starts at 4,194,304.
    // Limiting the output to this also keeps zlib inside the window buffer.
    const std::uint32_t expected = std::min(SStageCompressedLayout::kChunkBytes, logicalSize - chunkStart);
    bool complete = false;
    if (inflateInit(&stream) == Z_OK) {
        stream.next_out = windowBuffer;
        stream.avail_out = expected;
        std::uint32_t at = ReadU32(header + SStageCompressedLayout::kChunkOffsetsOffset + 4 * chunk);
        bool first = true;
        bool failed = false;
        IStageFileSource& source = GetStageFileSource();
        while (!complete && !failed) {
            // The header gives a chunk's start but no stored length, so reads run up to the file's
            // end and may take in bytes of whatever follows. The stream's own end mark stops the
            // loop.
            const std::uint32_t n = std::min(fileSize - at, kStageInflateInputBytes);
            // The file ended before the stream did.
            if (n == 0 || !source.ReadFile(fileId, input, at, n)) break;
            at += n;
            // Only the first read of a chunk begins with the prefix word; skipping it again later
            // would drop stream bytes.
            const std::uint32_t skip = first ? SStageCompressedLayout::kChunkPrefixBytes : 0;
            first = false;
            stream.next_in = input + skip;
            stream.avail_in = n - skip;
            while (stream.avail_in > 0) {
                const int result = inflate(&stream, Z_NO_FLUSH);
                if (result == Z_STREAM_END) {
                    // A stream that ends early is a failure too, as the rest of the window would
                    // hold old bytes.
                    complete = stream.total_out == expected;
                    failed = !complete;
                    break;
                }
                // Z_NEED_DICT, Z_MEM_ERROR, Z_DATA_ERROR, and Z_BUF_ERROR: no room for output that is still
                // to come. A full window with input left over means the chunk inflates past its share; with
                // the input spent, the stream's end (its last block ends, its check value) may lie in the
                // next read.
                if (result != Z_OK || (stream.avail_out == 0 && stream.avail_in > 0)) {
                    failed = true;
                    break;
                }
            }
        }
        inflateEnd(&stream);
    }
    // Must follow inflateEnd, which still hands zlib's state back through the arena.
    inflateAllocator->Free(heap);
    inflateAllocator->Free(input);
    return complete;
}

// ---- section streams ----

CStageSectionStream::CStageSectionStream(const SStageSection& section)
    : reader(section.reader), end(section.start + section.size), position(section.start) {
    // A null reader becomes an empty range, so Read returns before it would use the pointer.
    if (reader == nullptr) end = position;
}

std::uint32_t CStageSectionStream::Skip(std::uint32_t count) {
    // Position never passes end, so the unsigned difference is the number of bytes left.
    const std::uint32_t n = std::min(count, end - position);
    position += n;
    return n;
}

std::int32_t CStageSectionStream::ReadByte(std::uint8_t* out) {
    return Read(out, 0, 1) == 1 ? 1 : 0;
}

// Here offset counts into the destination, not the section. Bytes beyond the clipped count are
// left untouched, and a failed read returns 0 without moving the position.
std::uint32_t CStageSectionStream::Read(void* destination, std::uint32_t offset, std::uint32_t count) {
    const std::uint32_t n = std::min(count, end - position);
    if (n == 0) return 0;
    const std::uint32_t got = reader->Read(static_cast<std::uint8_t*>(destination) + offset, position, n);
    position += got;
    return got;
}

// ---- section tables ----

bool CStageSectionTable::ReadOffsets(std::uint32_t* destination, std::uint32_t room) {
    if (range.reader == nullptr || count > room) return false;
    if (count == 0) return true;
    const std::uint32_t bytes = count * SStageSectionTableLayout::kOffsetBytes;
    if (bytes > range.size - SStageSectionTableLayout::kOffsetsOffset ||
        range.reader->Read(destination, range.start + SStageSectionTableLayout::kOffsetsOffset, bytes) !=
            bytes) {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        // Converts in place: the word's four bytes are all read before it is overwritten.
        destination[i] = ReadU32(reinterpret_cast<const std::uint8_t*>(destination + i));
    }
    return OffsetsFit(destination, count, range.size);
}

bool CStageSectionTable::ReadFixed(const SStageSection& section, std::uint32_t room) {
    range = section;
    count = 0;
    // Points into this same object, so a copied table would still refer to the original's array.
    offsets = fixedOffsets;
    std::uint8_t word[4] = {};
    if (section.reader == nullptr || section.size < 4 ||
        section.reader->Read(word, section.start + SStageSectionTableLayout::kCountOffset, 4) != 4) {
        return false;
    }
    count = ReadU32(word);
    if (ReadOffsets(fixedOffsets, std::min(room, kFixedRoom))) return true;
    count = 0;
    return false;
}

CStageSectionTable* CStageSectionTable::Create(CStageFileReader* reader, std::uint32_t start,
                                               std::uint32_t length, zuno::IMemoryAllocator* allocator) {
    std::uint8_t word[4] = {};
    if (allocator == nullptr || reader == nullptr || length < 4 ||
        reader->Read(word, start + SStageSectionTableLayout::kCountOffset, 4) != 4) {
        return nullptr;
    }
    const std::uint32_t stored = ReadU32(word);
    // The offsets must lie inside the range, which bounds the array by the file.
    if (stored > (length - 4) / SStageSectionTableLayout::kOffsetBytes) return nullptr;
    // The object and its offsets share one allocation, with the array directly behind the object,
    // so a single Free returns both.
    const auto bytes = static_cast<std::int32_t>(sizeof(CStageSectionTable) + stored * 4);
    void* memory = allocator->AllocateZeroed(bytes, &kGameAllocInfo);
    if (memory == nullptr) return nullptr;
    auto* table = ::new (memory) CStageSectionTable();
    table->range = {reader, start, length};
    table->count = stored;
    table->offsets = reinterpret_cast<std::uint32_t*>(table + 1);
    // Must be set before ReadOffsets can fail, because Release does nothing for a table without an
    // allocator.
    table->allocator = allocator;
    if (!table->ReadOffsets(table->offsets, stored)) {
        Release(table);
        return nullptr;
    }
    return table;
}

void CStageSectionTable::Release(CStageSectionTable* table) {
    if (table == nullptr || table->allocator == nullptr) return;
    // Copied out first because the member may not be read once the destructor has run. Tables
    // filled by ReadFixed have no allocator and are left alone.
    zuno::IMemoryAllocator* owner = table->allocator;
    table->~CStageSectionTable();
    owner->Free(table);
}

SStageSection CStageSectionTable::GetSection(std::uint32_t index) const {
    if (index >= count) return {range.reader, range.start, 0};
    // The last section has no following offset and ends with the range: offsets 12 and 40 in 100
    // bytes make section 1 60 bytes long.
    const std::uint32_t next = index + 1 < count ? offsets[index + 1] : range.size;
    return {range.reader, range.start + offsets[index], next - offsets[index]};
}

// Keeps the pointer without copying, so the image must outlive the table and stay unchanged;
// GetSection reads the offsets from it again without rechecking.
bool CStageImageSectionTable::Read(const std::uint8_t* data, std::uint32_t bytes) {
    image = data;
    size = bytes;
    count = 0;
    if (data == nullptr || bytes < 4) return false;
    const std::uint32_t stored = ReadU32(data + SStageSectionTableLayout::kCountOffset);
    if (stored > (bytes - 4) / SStageSectionTableLayout::kOffsetBytes) return false;
    std::uint32_t previous = 0;
    for (std::uint32_t i = 0; i < stored; ++i) {
        const std::uint32_t at = ReadU32(data + SStageSectionTableLayout::kOffsetsOffset + 4 * i);
        if (at < previous || at > bytes) return false;
        previous = at;
    }
    // Set only after all offsets have passed, so a damaged table exposes no sections.
    count = stored;
    return true;
}

const std::uint8_t* CStageImageSectionTable::GetSection(std::uint32_t index, std::uint32_t* sizeOut) const {
    if (index >= count) {
        if (sizeOut != nullptr) *sizeOut = 0;
        return nullptr;
    }
    const std::uint32_t at = ReadU32(image + SStageSectionTableLayout::kOffsetsOffset + 4 * index);
    const std::uint32_t next =
        index + 1 < count ? ReadU32(image + SStageSectionTableLayout::kOffsetsOffset + 4 * (index + 1))
                          : size;
    if (sizeOut != nullptr) *sizeOut = next - at;
    // An empty section yields a non-null pointer with size 0, which tells it apart from a missing
    // one.
    return image + at;
}

// Checks the whole table on each call, so code that needs many sections of one block does better
// to keep a CStageImageSectionTable. The result points into the block, not the temporary table.
const std::uint8_t* GetSection(const std::uint8_t* block, std::uint32_t size, std::uint32_t index,
                               std::uint32_t* sizeOut) {
    CStageImageSectionTable table;
    if (!table.Read(block, size)) {
        if (sizeOut != nullptr) *sizeOut = 0;
        return nullptr;
    }
    return table.GetSection(index, sizeOut);
}

const std::uint8_t* GetSection0(const std::uint8_t* block, std::uint32_t size, std::uint32_t* sizeOut) {
    return GetSection(block, size, 0, sizeOut);
}

const std::uint8_t* GetSection2(const std::uint8_t* block, std::uint32_t size, std::uint32_t* sizeOut) {
    return GetSection(block, size, 2, sizeOut);
}
