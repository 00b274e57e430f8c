// The cloth channel: a small pool of engine worker threads that step cloth sets for the model channel, so
// that the cloth of a frame simulates in parallel with the rest of its model work. Jobs go through a ring
// under one lock; a worker lends its own scratch arena to the set it steps. Each worker sleeps on its own
// auto-reset event until a submitter wakes it.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/resource.h"
#include "engine/scene/cloth_set.h"
#include "platform/win32/win32_types.h"

namespace zuno {

class CClothChannel;
class CDX9CriticalSection;
class CDX9SimpleThread;
class IMemoryAllocator;
struct S_MODEL_JOB;

// The creation parameters: priority level of the workers, their count, two words nobody reads and the
// size of each worker's scratch arena.
struct S_CLOTH_CHANNEL_DESC {
    std::int32_t priorityLevel;
    std::uint32_t workerCount;
    std::uint32_t unread[2];
    std::uint32_t arenaSize;
};

// The cloth jobs a model channel has issued and not seen finished; the job that takes it to 0 sets drained.
struct S_CLOTH_JOB_COUNTER {
    std::atomic<std::int32_t> count{0};
    win32::HANDLE drained = nullptr;  // auto-reset
};

struct S_CLOTH_JOB {
    S_CLOTH_SET* set;
    float dt;
    S_CLOTH_JOB_COUNTER* pending;
    const S_MODEL_JOB* modelJob;  // the job that issued it: its bone sets
    void* skinningOutput;         // null: none
};

// The pending jobs, first in first out, guarded by lock.
struct S_CLOTH_JOB_RING {
    static constexpr std::uint32_t kCapacity = 1240;

    // Appends the job; while the ring is full the caller waits until a worker takes one.
    void Push(const S_CLOTH_JOB& job);

    CDX9CriticalSection* lock;
    std::uint32_t capacity;
    std::uint32_t head;
    std::uint32_t count;
    win32::HANDLE slotFreed;  // auto-reset; set by every take
    S_CLOTH_JOB* entries;
};

struct S_CLOTH_WORKER {
    CClothChannel* channel;
    CDX9SimpleThread* thread;
    std::atomic<std::uint32_t> idle;  // set under the ring lock once the worker found the ring empty
    std::atomic<std::uint32_t> stop;
    S_CLOTH_ARENA arena;  // lent to each set the worker steps
};

class CClothChannel : public CCountedResource {
public:
    static constexpr std::uint32_t kAllocationTag = 12;
    static constexpr std::uint32_t kWorkerStack = 2048;

    // Stops, wakes and joins every started worker, frees their arenas and the channel.
    void Destroy() override;

    // The model channel's worker. Queues the job and wakes the first idle worker, only that one.
    void Submit(const S_CLOTH_JOB& job);

    // The worker routine: runs the ring's jobs until it is empty, then sleeps until woken; ends on stop.
    static std::uint32_t ThreadMain(CDX9SimpleThread* thread, void* worker);

    IMemoryAllocator* allocator = nullptr;
    S_CLOTH_JOB_RING ring = {};
    std::uint32_t started = 0;
    std::atomic<std::int32_t> busy{0};
    std::uint32_t workerCount = 0;
    S_CLOTH_WORKER* workers = nullptr;

private:
    friend CClothChannel* CreateClothChannel(IMemoryAllocator* allocator, void* owner,
                                             const S_CLOTH_CHANNEL_DESC* desc);
    ~CClothChannel() override = default;

    // Starts the workers in order until one cannot be made; answers how many run.
    std::uint32_t StartWorkers(const S_CLOTH_CHANNEL_DESC& desc);
    static void RunJob(S_CLOTH_WORKER* worker, const S_CLOTH_JOB& job);
};

// The channel with one reference (null allocator: the engine default), or null when its memory, its lock or
// every one of its workers cannot be made. The owner is not read.
CClothChannel* CreateClothChannel(IMemoryAllocator* allocator, void* owner, const S_CLOTH_CHANNEL_DESC* desc);

}  // namespace zuno
