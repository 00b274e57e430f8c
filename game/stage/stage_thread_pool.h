// The stage's job system: two workers that run queued jobs, and a fixed set of job slots (two per job
// kind, one per view), each with its input block, work block and finished signal. A submission hands its
// job straight to an idle worker; a worker that finishes a job takes the next queued one before it
// sleeps, and a job submitted from a worker waits for that worker, so a chain of jobs that lead to each
// other wakes a worker once.
// Lock order: a job's signal lock, then the pool lock (the notification may submit the next job); the
// pool lock is taken last and a worker holds nothing else while it takes its next entry.
#pragma once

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
    // Ends the two workers and frees the pool; entries still in the ring are dropped.
    void Shutdown();

    // Gives {user data, function} to the first idle worker and wakes it, or appends it to the ring while
    // both are busy; called on a worker with an empty ring, appends it for that worker to take next. 0 when
    // the ring is full or the pool is shutting down.
    int Enqueue(void* userData, EntryFunction function);

private:
    struct Entry {
        void* userData;
        EntryFunction function;
    };
    // Under the pool lock. An idle worker sleeps on its wake event with no entry; only Enqueue gives it one
    // (and clears idle), so a worker is idle only while the ring is empty.
    struct WorkerRecord {
        CStageThreadPool* pool;
        Entry entry;
        bool idle;
    };

    static std::uint32_t WorkerRoutine(zuno::CDX9SimpleThread* thread, void* userData);
    // Under the pool lock: the worker's next entry (its given one, else the ring's head), or false when it
    // goes idle.
    bool TakeEntry(WorkerRecord& record, Entry* entry);
    bool IsWorkerThread() const;
    void StopThreads();

    zuno::IMemoryAllocator* allocator = nullptr;
    std::int32_t state = 0;  // -1 while shutting down
    zuno::CDX9CriticalSection* poolLock = nullptr;  // guards the state, the ring and the worker records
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
