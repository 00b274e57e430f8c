// A worker thread with a double-buffered list of deferred calls: producers add calls to the write side
// during a frame; at the frame boundary the owner flips the sides and wakes the worker, which runs every
// call of the read side in order with that side's frame data buffer.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/resource.h"

namespace zuno {
class CDX9SimpleThread;
class IMemoryAllocator;
}  // namespace zuno

using ChannelRoutine = void (*)(void* dataBuffer, std::uintptr_t dataWord, void* arguments);

struct SCallNode {
    ChannelRoutine routine;
    std::uintptr_t dataWord;
    std::uint8_t arguments[16];
    SCallNode* next;
    SCallNode* previous;
};

// A fixed array of call nodes: a used list in order of addition and a free list.
class CCallNodePool {
public:
    static constexpr std::int32_t kDefaultCapacity = 4096;

    // Allocates capacity nodes (freeing any earlier array) and chains them all free; 1 on success.
    int Init(std::int32_t capacity, zuno::IMemoryAllocator* allocator);
    // Appends a call; a full pool drops it silently. Without an argument block the node keeps its
    // previous contents.
    void Add(ChannelRoutine routine, std::uintptr_t dataWord, const void* arguments);
    // Moves every used node back to the free list.
    void Recycle();
    // Gives the array back to its allocator.
    void Release();

    SCallNode* GetHead() const { return head; }
    std::int32_t GetUsedCount() const { return usedCount; }
    std::int32_t GetCapacity() const { return capacity; }

private:
    zuno::IMemoryAllocator* allocator = nullptr;
    SCallNode* nodes = nullptr;
    SCallNode* head = nullptr;
    SCallNode* tail = nullptr;
    SCallNode* freeHead = nullptr;
    std::int32_t usedCount = 0;
    std::int32_t capacity = 0;
};

class CApplicationChannel : public zuno::CResource {
public:
    static constexpr std::int32_t kDataBufferSize = 24576;

    explicit CApplicationChannel(zuno::IMemoryAllocator* owner);

    // Answers 0: a channel is not a safe resource kind.
    bool IsSafeResource() const override { return false; }
    // Recycles the read side, stops and joins the worker, releases the pools and frees the channel.
    void Destroy() override;

    // Producer side (main thread): adds to the write side's list.
    void AddCall(ChannelRoutine routine, std::uintptr_t dataWord, const void* arguments);

    // The worker's routine; the channel is its user data. The thread's start event is its wake event.
    static std::uint32_t WorkerRoutine(zuno::CDX9SimpleThread* thread, void* channel);
    void SetThread(zuno::CDX9SimpleThread* worker) { thread = worker; }
    zuno::CDX9SimpleThread* GetThread() const { return thread; }

    CCallNodePool& GetPool(int side) { return pools[side & 1]; }
    void* GetDataBuffer(int side) { return dataBuffers[side & 1]; }
    // Bit 0 of each selector is the write side; the owner flips them while the worker is idle.
    std::uint32_t* GetListSelector() { return listSelector; }
    std::uint32_t* GetBufferSelector() { return bufferSelector; }

    // Set by the owner when it wakes the worker; cleared by the worker when its list has run.
    std::atomic<std::int32_t> busy{0};
    std::atomic<std::int32_t> busyAck{0};
    std::atomic<std::int32_t> stop{0};
    std::int32_t refCount = 1;

private:
    ~CApplicationChannel() override = default;

    zuno::IMemoryAllocator* allocator;
    CCallNodePool pools[2];
    std::uint32_t listSide = 0;
    std::uint32_t* listSelector = &listSide;
    alignas(16) std::uint8_t dataBuffers[2][kDataBufferSize];
    std::uint32_t bufferSide = 0;
    std::uint32_t* bufferSelector = &bufferSide;
    zuno::CDX9SimpleThread* thread = nullptr;
};
