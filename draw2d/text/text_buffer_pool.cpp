/*
 * Hands out scratch buffers by thread. Create allocates the pointer array and its buffers from one
 * allocator, which is kept so that Destroy can return them there. Get picks by thread id and falls
 * back to static per-thread storage, which needs no allocator but is offered only while the pool
 * holds two buffers or more.
 */
#include "draw2d/text/text_buffer_pool.h"

#include "app/application.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_thread.h"

namespace {
CTextBufferPool g_textBufferPool;
}

int CTextBufferPool::Create(zuno::IMemoryAllocator* pool, std::uint32_t bufferCount) {
    if (buffers != nullptr || pool == nullptr || bufferCount == 0) return 0;
    auto** array = static_cast<char**>(
        pool->AllocateZeroed(static_cast<std::int32_t>(bufferCount * sizeof(char*)), &kGameAllocInfo));
    if (array == nullptr) return 0;
    for (std::uint32_t i = 0; i < bufferCount; ++i) {
        array[i] =
            static_cast<char*>(pool->AllocateZeroed(static_cast<std::int32_t>(kBufferSize), &kGameAllocInfo));
        if (array[i] != nullptr) continue;
        // Slot i is the one that failed, so only slots 0 to i - 1 hold buffers to give back.
        for (std::uint32_t k = 0; k < i; ++k) pool->Free(array[k]);
        pool->Free(array);
        return 0;
    }
    owner = pool;
    buffers = array;
    count = bufferCount;
    bufferSize = kBufferSize;
    return 1;
}

void CTextBufferPool::Destroy() {
    if (owner != nullptr && buffers != nullptr) {
        for (std::uint32_t i = 0; i < count; ++i) owner->Free(buffers[i]);
        owner->Free(buffers);
    }
    owner = nullptr;
    buffers = nullptr;
    count = 0;
    bufferSize = 0;
    bufferOneThread.store(0, std::memory_order_relaxed);
}

char* CTextBufferPool::Get() {
    if (buffers == nullptr) return nullptr;
    const std::uint32_t thread = win32::GetCurrentThreadId();
    if (thread == GetApplication().mainThreadId) return count >= 1 ? buffers[0] : nullptr;
    if (count < 2) return nullptr;
    std::uint32_t holder = 0;
    // A failed exchange writes the current holder's id into holder, which is how the thread that
    // claimed buffer 1 earlier recognises itself here.
    if (bufferOneThread.compare_exchange_strong(holder, thread, std::memory_order_relaxed) ||
        holder == thread)
        return buffers[1];
    thread_local char own[kBufferSize];
    return own;
}

CTextBufferPool& GetTextBufferPool() {
    return g_textBufferPool;
}
