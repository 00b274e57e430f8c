// A compressed file image read from another stream and delivered inflated. The image is a chain of
// independent zlib streams (chunks) of at most 32,768 inflated bytes each, every one but the last
// exactly 32,768: {u32 stored size, chunk} pairs ending with a size of 0. A worker thread inflates the
// next chunk while the reader consumes the current one; the reader yields a few times when it finds the
// worker busy, then sleeps until the chunk is done.
#pragma once

#include <cstdint>

#include "app/compressed_image_format.h"
#include "engine/core/input_stream.h"
#include "platform/win32/win32_types.h"

namespace zuno {
class CDX9SimpleThread;
class IMemoryAllocator;
}  // namespace zuno

struct S_DECOMPRESS_PARAM {
    std::int32_t priorityLevel;  // engine thread level 0-6 of the worker
    std::uint32_t stackSize;
};

class CDecompressInputStream : public zuno::IInputStream {
public:
    // A worker's output chunk, then its input: a chunk's stored bytes and the size word of the next one.
    static constexpr std::uint32_t kWorkerStride = kCompressedChunkBytes + kCompressedChunkInputLimit;
    static constexpr std::int32_t kWorkMemorySize = 72264;

    CDecompressInputStream() = default;
    CDecompressInputStream(const CDecompressInputStream&) = delete;
    CDecompressInputStream& operator=(const CDecompressInputStream&) = delete;
    // Close, then Release.
    ~CDecompressInputStream() override;

    // Takes the work memory (tag 3) from the allocator, or the engine system's without one, and starts
    // the worker (level 3 and 0x8000 bytes of stack without parameters) with its decompressor, which
    // comes from the C run time. False, with everything released, on failure.
    bool Open(zuno::IMemoryAllocator* allocator, const S_DECOMPRESS_PARAM* param);
    // Reads the first chunk size from the source and starts inflating the first chunk. False when the
    // stream is not open or the size cannot be read.
    bool Attach(zuno::IInputStream* source);
    // Stops the worker and frees the work memory.
    void Release();

    // Detaches and closes the source; the worker stays.
    void Close() override;
    std::uint32_t Skip(std::uint32_t count) override;
    std::int32_t ReadByte(std::uint8_t* out) override;
    // Short at the end of the image, and when a chunk fails to inflate (a later call goes on with the
    // next chunk).
    std::uint32_t Read(void* destination, std::uint32_t offset, std::uint32_t count) override;

private:
    struct SWorker;

    static std::uint32_t WorkerLoop(zuno::CDX9SimpleThread* thread, void* worker);
    static void WaitForWorker(SWorker& worker);
    static bool IsIdle(SWorker& worker);
    std::uint32_t LoadChunk(SWorker& worker, std::uint32_t size);
    // Hands the used-up current worker the pending chunk and moves on along the ring.
    void RefillAndAdvance();

    zuno::IMemoryAllocator* allocator = nullptr;
    zuno::IInputStream* source = nullptr;
    std::uint8_t* work = nullptr;
    SWorker* workers = nullptr;
    std::uint32_t chunkOutputSize = 0;
    std::int32_t workerCount = 0;
    std::int32_t currentWorker = 0;
    std::uint32_t pendingSize = 0;
    std::uint32_t workerStride = 0;
    std::uint32_t outputCapacity = 0;
};
