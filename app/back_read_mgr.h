// Loading jobs run one at a time on the thread "CBackReadMgr" while the game goes on: 64 slots ordered by
// priority, a worker woken only while the file read manager has nothing pending (so background work never
// competes with a foreground load), a group filter that restricts which job may start, and a deferral mode
// that parks job arguments for a scene to take over.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9CriticalSection;
class IMemoryAllocator;
}  // namespace zuno
class CEventHolder;
class CNamedThread;

// Ten argument words; word 1 is the job's key (its group), the others belong to the job kind. Words are
// pointer-sized, so that a word may hold where a job stores its result.
struct S_BACK_READ_ARGS {
    static constexpr int kWordCount = 10;
    static constexpr int kKeyWord = 1;
    std::uintptr_t words[kWordCount];
};

using BackReadWork = std::int32_t (*)(S_BACK_READ_ARGS* arguments);
using BackReadCompletion = void (*)(std::int32_t result, S_BACK_READ_ARGS* arguments);

class CBackReadJob {
public:
    static constexpr std::uint8_t kFree = 0;
    static constexpr std::uint8_t kQueued = 1;
    static constexpr std::uint8_t kRunning = 2;
    static constexpr std::uint8_t kDefaultPriority = 3;

    // Without an argument block the arguments are all zero.
    void Init(BackReadWork workRoutine, BackReadCompletion completionRoutine,
              const S_BACK_READ_ARGS* arguments, std::uint8_t jobPriority);
    // All zero, priority 0: a cleared slot sorts behind every job.
    void Clear();
    std::uintptr_t GetKey() const { return args.words[S_BACK_READ_ARGS::kKeyWord]; }

    BackReadWork work = nullptr;
    BackReadCompletion completion = nullptr;
    S_BACK_READ_ARGS args = {};
    std::uint8_t state = kFree;
    std::uint8_t priority = kDefaultPriority;
};

// Producers (main thread, scene code, load steps) and the worker may call every operation from any thread;
// jobs and their completions run on the worker.
class CBackReadMgr {
public:
    static constexpr int kSlotCount = 64;
    static constexpr int kDeferredCount = 64;
    static constexpr std::uintptr_t kAnyGroup = 24;
    // Keys that queue even while deferring.
    static constexpr std::uintptr_t kUndeferredKeys[2] = {20, 21};

    // 1 when queued or deferred; 0 when the slots or the deferred list are full.
    int AddJob(const CBackReadJob& job);
    // A job whose arguments hold only the key.
    int AddJobSimple(BackReadWork work, std::uintptr_t key, std::uint8_t priority);
    // Clears every queued job of the key; a running one goes on.
    void CancelJobs(std::uintptr_t key);
    // Wakes the worker when it is idle, a job is queued and the file read manager has nothing
    // pending; 1 when it woke it.
    int Kick();
    // Without wait: 1 when the worker is idle. With wait: kicks until the worker is idle and no job that
    // the group filter lets run is left (held jobs stay queued), then 1. A reset request drains the
    // manager and answers 1 at once.
    int WaitIdle(bool wait);
    // Waits until the worker is idle or a reset is requested, clears every slot and selects any group.
    void Drain();
    // Waits until the worker has ended the job it runs, a reset request or not: for an owner that is about
    // to give back the memory a job of its writes into, which a drain alone leaves running.
    void WaitForRunningJob();

    // The idle event is not set: the worker has been woken and has not finished.
    bool IsBusy() const;
    bool HasJobs() const;
    // For a caller that holds the lock.
    bool HasJobsUnlocked() const;
    bool HasJob(std::uintptr_t key) const;
    bool HasJobPair(std::uintptr_t key, std::uintptr_t thirdWord) const;
    // True on the worker thread itself.
    bool IsWorkerThread() const;

    // Only slot 0's job may start while its key matches; kAnyGroup lets any start.
    void SetGroupFilter(std::uintptr_t key);
    // Lets jobs of any group start again (SetGroupFilter under the lock).
    void SelectAnyGroup();
    // Set: the queue is dropped when the running job ends (and the flag clears again).
    void SetResetAfterCurrent(bool flag);
    bool GetResetAfterCurrent() const;
    // Set by a scene that takes over the jobs queued meanwhile (TakeDeferred ends it).
    void SetDeferring(bool flag);
    bool IsDeferring() const;
    // Copies the deferred argument blocks to out (may be null; room for kDeferredCount), empties the list,
    // ends deferral and answers the count.
    int TakeDeferred(S_BACK_READ_ARGS* out);

    zuno::CDX9CriticalSection* GetLock() const { return lock; }
    // Set while the worker waits; frame code tests it with a zero wait.
    CEventHolder* GetIdleEvent() const { return idle; }
    CNamedThread* GetWorker() const { return worker; }

private:
    friend CBackReadMgr* CreateBackReadMgr(zuno::IMemoryAllocator* allocator);
    friend void ReleaseBackReadMgr();

    CBackReadMgr() = default;
    bool Start();
    void Stop();
    void ClearSlots();
    // Higher priorities to the front, equal ones keep their order, a running job in slot 0 stays there.
    void Sort();
    static std::uint32_t WorkerLoop(CNamedThread* thread, void* manager);
    // Runs slot 0's job when the filter lets it, then frees its slot.
    void RunOneJob();
    // Slot 0 holds a job that the group filter lets run.
    bool HasRunnableJob() const;

    zuno::IMemoryAllocator* owner = nullptr;
    CNamedThread* worker = nullptr;
    CEventHolder* wake = nullptr;  // automatic reset
    CEventHolder* idle = nullptr;  // manual reset; set while the worker waits
    bool resetAfterCurrent = false;
    std::uintptr_t groupFilter = kAnyGroup;
    // Guards the slots, the filter, the flags and the deferred list. A leaf: nothing else is taken under it
    // (the file read manager is asked only after it is left), and jobs run outside it.
    zuno::CDX9CriticalSection* lock = nullptr;
    CBackReadJob slots[kSlotCount];
    S_BACK_READ_ARGS deferred[kDeferredCount] = {};
    int deferredCount = 0;
    bool deferring = false;
};

// Creates and starts the one manager on the allocator (thread "CBackReadMgr", level 3, 0x8000 stack) and
// waits until its worker is idle. The existing one when there is one; null, with everything undone, when a
// step fails.
CBackReadMgr* CreateBackReadMgr(zuno::IMemoryAllocator* allocator);
// Stops the worker and frees the manager; nothing when there is none.
void ReleaseBackReadMgr();
CBackReadMgr* GetBackReadMgr();

// A work routine (on the worker thread): word 2 points at where the texture context goes, word 3 is the file
// id. Loads the file into the file read manager's default allocator, makes a texture of it and frees the
// image; 1 when a texture was made.
std::int32_t LoadTextureJob(S_BACK_READ_ARGS* arguments);
