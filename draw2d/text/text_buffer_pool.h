// The scratch buffers that texts are formatted into before they are drawn: buffer 0 for the thread that
// draws 2D text (the main thread), buffer 1 for any other thread, so the main thread and a loader thread
// may format at the same time. The buffers take no lock: buffer 1 goes to the first other thread that asks,
// and every further thread gets a buffer of its own, like the per-thread text contexts, so no two threads
// ever format into one buffer.
#pragma once

#include <atomic>
#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

class CTextBufferPool {
public:
    static constexpr std::uint32_t kBufferSize = 512;

    ~CTextBufferPool() { Destroy(); }

    // Allocates count buffers of 512 bytes and their pointer array from the pool (tag 43); 0 when the
    // buffers already exist or the pool cannot supply them.
    int Create(zuno::IMemoryAllocator* pool, std::uint32_t count);
    // Returns every buffer and the array to the pool; nothing when they do not exist.
    void Destroy();
    // The calling thread's buffer, or null when the pool holds none for its kind of thread. Any thread.
    char* Get();

    std::uint32_t GetCount() const { return count; }
    std::uint32_t GetBufferSize() const { return bufferSize; }

private:
    zuno::IMemoryAllocator* owner = nullptr;
    char** buffers = nullptr;
    std::uint32_t count = 0;
    std::uint32_t bufferSize = 0;
    // The thread that holds buffer 1; 0 while no other thread has asked.
    std::atomic<std::uint32_t> bufferOneThread{0};
};

// The one pool, created by UI start-up with two buffers and destroyed by UI shutdown.
CTextBufferPool& GetTextBufferPool();
