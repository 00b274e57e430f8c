// A compressed file image read from another stream and delivered inflated. The image is a chain of
// independent zlib streams (chunks) of at most 32,768 inflated bytes each, every one but the last
// exactly 32,768: {u32 stored size, chunk} pairs ending with a size of 0. Read inflates each chunk on the
// calling thread when it reaches it: straight into the destination when the request has room for a whole
// chunk, else into the stream's own buffer, from which it is copied out. A handed-over thread would cost
// two wake-ups per chunk, more than the inflate itself. A source in memory is inflated where it lies; the
// stored bytes of any other are read into the stream's input buffer first.
#pragma once

#include <cstdint>

#include "app/compressed_image_format.h"
#include "engine/core/input_stream.h"

struct libdeflate_decompressor;

namespace zuno {
class IMemoryAllocator;
}

class CDecompressInputStream : public zuno::IInputStream {
public:
    // A chunk's output buffer, then its input: a chunk's stored bytes and the size word of the next one.
    static constexpr std::int32_t kWorkMemorySize = kCompressedChunkBytes + kCompressedChunkInputLimit;

    CDecompressInputStream() = default;
    CDecompressInputStream(const CDecompressInputStream&) = delete;
    CDecompressInputStream& operator=(const CDecompressInputStream&) = delete;
    // Close, then Release.
    ~CDecompressInputStream() override;

    // Takes the work memory (tag 3) from the allocator, or the engine system's without one, and the
    // decompressor, which comes from the C run time. False, with everything released, on failure.
    bool Open(zuno::IMemoryAllocator* allocator);
    // Reads the first chunk size and loads the first chunk from the source. False when the stream is not
    // open or the size cannot be read.
    bool Attach(zuno::IInputStream* source);
    // Frees the work memory and the decompressor.
    void Release();

    // Detaches and closes the source; the work memory stays for the next image.
    void Close() override;
    std::uint32_t Skip(std::uint32_t count) override;
    std::int32_t ReadByte(std::uint8_t* out) override;
    // Short at the end of the image, and when a chunk fails to inflate (a later call goes on with the
    // next chunk). Bytes of the request past the count answered may have been written.
    std::uint32_t Read(void* destination, std::uint32_t offset, std::uint32_t count) override;

private:
    std::uint8_t* Output() const { return work; }
    std::uint8_t* Input() const { return work + kCompressedChunkBytes; }
    // Inflates the loaded chunk into `output`, which has room for a whole chunk: the bytes made, or 0
    // when it fails. The chunk is used up either way.
    std::uint32_t InflateLoaded(std::uint8_t* output);
    // Once the output buffer is used up: reads the pending chunk's stored bytes, and the size word after
    // them, from the source.
    void LoadPending();

    zuno::IMemoryAllocator* allocator = nullptr;
    zuno::IInputStream* source = nullptr;
    std::uint8_t* work = nullptr;
    libdeflate_decompressor* decompressor = nullptr;
    // Read cursor and bytes held in the output buffer.
    std::uint32_t cursor = 0;
    std::uint32_t length = 0;
    // The stored bytes of the chunk waiting to be inflated, in the input buffer or the source's memory;
    // their size is 0 when none waits.
    const std::uint8_t* loaded = nullptr;
    std::uint32_t loadedSize = 0;
    // Stored size of the next chunk to load, 0 at the end of the chain.
    std::uint32_t pendingSize = 0;
};
