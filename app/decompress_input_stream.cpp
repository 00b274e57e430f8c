#include "app/decompress_input_stream.h"

#include <algorithm>
#include <cstring>

#include <libdeflate.h>

#include "math/byte_reader.h"
#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"

namespace {

constexpr zuno::S_ALLOCATION_INFO kStreamAllocInfo = {3, 0};

}  // namespace

CDecompressInputStream::~CDecompressInputStream() {
    Close();
    Release();
}

bool CDecompressInputStream::Open(zuno::IMemoryAllocator* memory) {
    static_assert(kWorkMemorySize == 72096);
    Close();
    Release();
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    if (memory == nullptr && system == nullptr) return false;
    allocator = memory != nullptr ? memory : system->GetAllocator();
    work = static_cast<std::uint8_t*>(allocator->AllocateAligned(kWorkMemorySize, 16, &kStreamAllocInfo));
    // The decoder's tables live in the decompressor, so that inflating a chunk allocates nothing.
    if (work != nullptr) decompressor = libdeflate_alloc_decompressor();
    if (decompressor == nullptr) {
        Release();
        return false;
    }
    return true;
}

bool CDecompressInputStream::Attach(zuno::IInputStream* from) {
    if (work == nullptr || from == nullptr) return false;
    Close();
    std::uint8_t sizeWord[kCompressedSizeWordBytes];
    if (from->Read(sizeWord, 0, kCompressedSizeWordBytes) != kCompressedSizeWordBytes) return false;
    source = from;
    pendingSize = zuno::LoadU32(sizeWord);
    LoadPending();
    return true;
}

void CDecompressInputStream::Release() {
    if (work != nullptr) allocator->Free(work);
    libdeflate_free_decompressor(decompressor);
    allocator = nullptr;
    source = nullptr;
    work = nullptr;
    decompressor = nullptr;
    cursor = 0;
    length = 0;
    loaded = nullptr;
    loadedSize = 0;
    pendingSize = 0;
}

void CDecompressInputStream::Close() {
    if (source == nullptr) return;
    source->Close();
    source = nullptr;
    cursor = 0;
    length = 0;
    loaded = nullptr;
    loadedSize = 0;
    pendingSize = 0;
}

std::uint32_t CDecompressInputStream::Read(void* destination, std::uint32_t offset, std::uint32_t count) {
    if (source == nullptr) return 0;
    std::uint8_t* to = static_cast<std::uint8_t*>(destination) + offset;
    std::uint32_t copied = 0;
    while (copied < count) {
        if (cursor == length) {
            if (loadedSize == 0) break;
            std::uint32_t made = 0;
            if (count - copied >= kCompressedChunkBytes) {
                made = InflateLoaded(to + copied);
                copied += made;
                LoadPending();
            } else {
                made = length = InflateLoaded(Output());
                if (made == 0) LoadPending();
            }
            // A chunk that fails ends this read; the next read goes on with the chunk after it.
            if (made == 0) break;
            continue;
        }
        const std::uint32_t take = std::min(length - cursor, count - copied);
        std::memcpy(to + copied, Output() + cursor, take);
        cursor += take;
        copied += take;
        if (cursor == length) LoadPending();
    }
    return copied;
}

std::int32_t CDecompressInputStream::ReadByte(std::uint8_t* out) {
    return Read(out, 0, 1) == 1 ? 1 : 0;
}

std::uint32_t CDecompressInputStream::Skip(std::uint32_t count) {
    if (source == nullptr) return 0;
    std::uint32_t skipped = 0;
    while (skipped < count) {
        if (cursor == length) {
            if (loadedSize == 0) break;
            // A chunk followed by another holds exactly a whole chunk's bytes, so one that the skip passes
            // entirely goes by uninflated; only the last chunk of the image may be shorter, so that one is
            // inflated and counted by what it holds.
            if (pendingSize != 0 && count - skipped >= kCompressedChunkBytes) {
                skipped += kCompressedChunkBytes;
                LoadPending();
                continue;
            }
            length = InflateLoaded(Output());
            if (length == 0) {
                LoadPending();
                break;
            }
        }
        const std::uint32_t dropped = std::min(length - cursor, count - skipped);
        cursor += dropped;
        skipped += dropped;
        if (cursor == length) LoadPending();
    }
    return skipped;
}

// The chunk is a complete zlib stream whose Adler-32 is checked; a bad stream, a bad check value or more
// than a whole chunk's bytes fail it, and nothing is written past a whole chunk.
std::uint32_t CDecompressInputStream::InflateLoaded(std::uint8_t* output) {
    std::size_t produced = 0;
    const libdeflate_result result = libdeflate_zlib_decompress(decompressor, loaded, loadedSize, output,
                                                                kCompressedChunkBytes, &produced);
    loaded = nullptr;
    loadedSize = 0;
    return result == LIBDEFLATE_SUCCESS ? static_cast<std::uint32_t>(produced) : 0;
}

void CDecompressInputStream::LoadPending() {
    const std::uint32_t size = pendingSize;
    cursor = 0;
    length = 0;
    loaded = nullptr;
    loadedSize = 0;
    pendingSize = 0;
    // A size the input buffer cannot hold ends the chain before anything is read, wherever the bytes lie.
    if (size == 0 || size > kCompressedChunkInputLimit - kCompressedSizeWordBytes) return;
    const std::uint32_t wanted = size + kCompressedSizeWordBytes;
    std::uint32_t arrived = 0;
    const std::uint8_t* at = source->ReadInPlace(wanted, &arrived);
    if (at == nullptr) {
        at = Input();
        arrived = source->Read(Input(), 0, wanted);
    }
    // A short read ends the chain; so does a missing size word after the chunk, which leaves the chunk
    // itself as the last.
    if (arrived < size) return;
    loaded = at;
    loadedSize = size;
    if (arrived == wanted) pendingSize = zuno::LoadU32(at + size);
}
