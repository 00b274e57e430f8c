// The stage's job system: a dispatcher thread that hands queued jobs to two workers, and a fixed set of
// job slots (two per job kind, one per view), each with its input block, work block and finished signal.
// Lock order: the pool lock and a job's signal lock are never held together; a job's signal lock may be
// held while the scene builder's work-signal lock is taken (the notification), never the reverse.
#pragma once

#include <atomic>
#include <cstdint>

#include "game/stage/stage_signal.h"

namespace zuno {
class CDX9CriticalSection;
class CDX9SimpleThread;
class IMemoryAllocator;
}  // namespace zuno

class CStageSceneJob;
class CStageThreadPool;
struct StageJobKind;

// Told on the worker thread, under the job's signal lock, when a submitted job has finished.
class IStageJobNotify {
public:
    virtual ~IStageJobNotify() = default;
    virtual void Notify(CStageSceneJob* job) = 0;
};

class CStageSceneJob {
public:
    using JobFunction = void (*)(void* input, void* work);

    // Queues the job; 1 when it was queued. A full ring answers 0 and leaves the job finished, so that
    // nobody waits for a job that will never run.
    int Submit(IStageJobNotify* notify);
    // Whether the job has finished (without waiting).
    bool IsFinished();
    // Blocks until the job has finished and its notification, if any, has returned.
    void WaitUntilFinished();

    void* GetInput() const { return input; }
    void* GetWork() const { return work; }

private:
    friend class CStageJobSystem;

    // The ring's entry function; runs on a pool worker.
    static void RunJob(void* job);

    zuno::IMemoryAllocator* allocator = nullptr;
    void* input = nullptr;
    void* work = nullptr;
    CStageSignal signal;  // manual; set while the job is finished
    IStageJobNotify* notify = nullptr;
    JobFunction function = nullptr;
    CStageThreadPool* pool = nullptr;
};

class CStageThreadPool {
public:
    using EntryFunction = void (*)(void* userData);
    static constexpr std::int32_t kRingSize = 8;
    static constexpr std::int32_t kWorkerCount = 2;

    // Null when a lock, a thread or memory could not be had (whatever started is shut down again).
    static CStageThreadPool* Create(zuno::IMemoryAllocator* allocator);
    // Ends the three threads and frees the pool; entries still in the ring are dropped.
    void Shutdown();

    // Appends {user data, function} to the ring and wakes the dispatcher; 0 when the ring is full.
    int Enqueue(void* userData, EntryFunction function);

private:
    struct Entry {
        void* userData;
        EntryFunction function;
    };
    // The dispatcher fills the entry and sets busy only while busy is clear; the worker clears busy
    // before it wakes the dispatcher. The entry is a copy, so the ring may reuse its place at once.
    struct WorkerRecord {
        CStageThreadPool* pool;
        zuno::CDX9SimpleThread* dispatcher;
        Entry entry;
        std::atomic<std::int32_t> busy;
    };

    static std::uint32_t DispatcherRoutine(zuno::CDX9SimpleThread* thread, void* userData);
    static std::uint32_t WorkerRoutine(zuno::CDX9SimpleThread* thread, void* userData);
    void StopThreads();

    zuno::IMemoryAllocator* allocator = nullptr;
    std::int32_t state = 0;  // -1 while shutting down
    zuno::CDX9SimpleThread* dispatcher = nullptr;
    zuno::CDX9CriticalSection* poolLock = nullptr;  // guards the state and the ring
    std::int32_t ringHead = 0;
    std::int32_t ringCount = 0;
    zuno::CDX9SimpleThread* workers[kWorkerCount] = {};
    WorkerRecord workerRecords[kWorkerCount] = {};
    Entry ring[kRingSize] = {};
};

class CStageJobSystem {
public:
    static constexpr std::int32_t kKindCount = 4;
    static constexpr std::int32_t kSlotsPerKind = 8;

    // The stage's four job kinds, or a caller's own table of four kinds (tests script their jobs so).
    // Null when anything could not be made; what was made is released again, the pool first.
    static CStageJobSystem* Create(zuno::IMemoryAllocator* allocator);
    static CStageJobSystem* Create(zuno::IMemoryAllocator* allocator, const StageJobKind* kinds);
    // Shuts the pool down, then frees every slot and the locks and the record itself.
    void Release();

    // The free slot of the kind with the highest index, or null when none is free.
    CStageSceneJob* TakeSlot(std::int32_t kind);
    void ReturnSlot(CStageSceneJob* slot);

private:
    bool MakeSlots(const StageJobKind* kinds);

    zuno::IMemoryAllocator* allocator = nullptr;
    std::uint8_t freeSlots[kKindCount] = {};  // bit s: slot s is free; under the kind's lock
    CStageSceneJob* slots[kKindCount * kSlotsPerKind] = {};
    zuno::CDX9CriticalSection* kindLocks[kKindCount] = {};
    CStageThreadPool* pool = nullptr;
};
