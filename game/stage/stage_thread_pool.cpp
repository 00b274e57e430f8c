/*
 * Runs stage jobs on two worker threads. A caller takes a slot from the job system, fills its
 * input block and submits it; the pool gives the job to an idle worker or queues it, and the
 * worker runs it, sets its signal and calls its notify object. The pool lock guards the handing
 * out of entries, a slot's signal lock guards its finished state and notify pointer, and a lock
 * per kind guards the free bits. Shutdown joins the workers before the slots are freed.
 */
#include "game/stage/stage_thread_pool.h"

#include <new>

#include "app/game_object.h"
#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_simple_thread.h"
#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "game/stage/stage_jobs.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_thread.h"

namespace {

constexpr std::uint32_t kWorkerStack = 12288;
constexpr std::int32_t kThreadLevel = 3;

void WakeThread(zuno::CDX9SimpleThread* thread) {
    win32::SetEvent(thread->GetStartEvent());
}

}  // namespace

// ---- thread pool ----

CStageThreadPool* CStageThreadPool::Create(zuno::IMemoryAllocator* allocator) {
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    if (system == nullptr) return nullptr;
    CStageThreadPool* pool = NewGameObject<CStageThreadPool>(allocator);
    if (pool == nullptr) return nullptr;
    pool->allocator = allocator;
    pool->poolLock = system->CreateCriticalSection();
    bool complete = pool->poolLock != nullptr;
    for (std::int32_t i = 0; complete && i < kWorkerCount; ++i) {
        // The record is filled before its thread exists, because the routine reads the pool from
        // it. Starting idle lets the first Enqueue hand this worker an entry directly.
        WorkerRecord& record = pool->workerRecords[i];
        record.pool = pool;
        record.idle = true;
        pool->workers[i] = system->CreateThread(&WorkerRoutine, &record, kWorkerStack, kThreadLevel,
                                                "CStageThreadPoolWorker");
        complete = pool->workers[i] != nullptr;
    }
    if (!complete) {
        pool->Shutdown();
        return nullptr;
    }
    return pool;
}

// Must run on a thread outside the pool, as a worker would wait here for its own end. A pool whose
// lock could not be made has no workers, so skipping the state change then does no harm.
void CStageThreadPool::StopThreads() {
    if (poolLock != nullptr) {
        zuno::CDX9CriticalSectionLock lock(poolLock);
        state = -1;
    }
    // Nothing is handed out any more; a worker still running a job finishes it and ends when it next
    // looks for an entry, an idle one when it is woken.
    for (zuno::CDX9SimpleThread*& worker : workers) {
        if (worker == nullptr) continue;
        WakeThread(worker);
        win32::WaitForSingleObject(worker->GetHandle(), win32::INFINITE);
        worker->Release();
        worker = nullptr;
    }
}

void CStageThreadPool::Shutdown() {
    StopThreads();
    if (poolLock != nullptr) poolLock->Release();
    poolLock = nullptr;
    DeleteGameObject(this, allocator);
}

bool CStageThreadPool::IsWorkerThread() const {
    const win32::DWORD self = win32::GetCurrentThreadId();
    for (const zuno::CDX9SimpleThread* worker : workers) {
        if (worker != nullptr && worker->GetThreadId() == self) return true;
    }
    return false;
}

int CStageThreadPool::Enqueue(void* userData, EntryFunction function) {
    zuno::CDX9CriticalSectionLock lock(poolLock);
    if (state == -1) return 0;
    // A worker's first submission waits in the ring for that worker, which takes it as soon as its own
    // job returns: a job that leads to the next one costs no wake.
    const bool keepForCaller = ringCount == 0 && IsWorkerThread();
    // Other submissions go to the first idle worker. Clearing idle under the lock keeps a second
    // submission from overwriting the entry before the worker has taken it.
    for (std::int32_t i = 0; i < kWorkerCount && !keepForCaller; ++i) {
        WorkerRecord& record = workerRecords[i];
        if (!record.idle) continue;
        record.entry = {userData, function};
        record.idle = false;
        WakeThread(workers[i]);
        return 1;
    }
    if (ringCount == kRingSize) return 0;
    // The tail is computed from head and count: with head 6 and count 3 the new entry goes to
    // index 1.
    ring[(ringHead + ringCount) % kRingSize] = {userData, function};
    ++ringCount;
    return 1;
}

bool CStageThreadPool::TakeEntry(WorkerRecord& record, Entry* entry) {
    if (record.entry.function != nullptr) {
        *entry = record.entry;
        record.entry = {};
        return true;
    }
    if (ringCount > 0) {
        *entry = ring[ringHead];
        ringHead = (ringHead + 1) % kRingSize;
        --ringCount;
        return true;
    }
    record.idle = true;
    return false;
}

std::uint32_t CStageThreadPool::WorkerRoutine(zuno::CDX9SimpleThread* thread, void* userData) {
    auto* record = static_cast<WorkerRecord*>(userData);
    CStageThreadPool* pool = record->pool;
    // The first wake (an entry, or the shutdown) starts the routine; later ones end the idle waits.
    for (;;) {
        Entry entry{};
        bool taken = false;
        {
            zuno::CDX9CriticalSectionLock lock(pool->poolLock);
            if (pool->state == -1) return 0;
            taken = pool->TakeEntry(*record, &entry);
        }
        if (taken) {
            // Run without the pool lock, so that the job or its notification can call Enqueue and
            // the other worker can take entries.
            entry.function(entry.userData);
        } else {
            // If Enqueue gives an entry between the unlock and this wait, the event is already set
            // and the wait returns at once. A wake that finds nothing to take only marks the
            // worker idle again.
            win32::WaitForSingleObject(thread->GetStartEvent(), win32::INFINITE);
        }
    }
}

// ---- jobs ----

int CStageSceneJob::Submit(IStageJobNotify* notifyObject) {
    // The signal is reset before the job is queued: a worker may finish it before Enqueue returns,
    // and a later reset would erase that.
    signal.EnterOuter();
    signal.Reset();
    notify = notifyObject;
    signal.LeaveOuter();
    if (pool->Enqueue(this, &RunJob) != 0) return 1;
    // A job that can never run is marked finished, so that nobody waits for it.
    signal.EnterOuter();
    notify = nullptr;
    signal.Signal();
    signal.LeaveOuter();
    return 0;
}

void CStageSceneJob::RunJob(void* userData) {
    auto* job = static_cast<CStageSceneJob*>(userData);
    job->function(job->input, job->work);
    // The lock is held through Notify, so a waiter gets in only after the notification returns. If
    // Notify submits this slot again, the reset happens under this lock too and the waiter waits
    // for the new run; EnterOuter must therefore nest on one thread.
    job->signal.EnterOuter();
    job->signal.Signal();
    // Cleared before the call: the notification may submit this very slot again, with its own notify.
    IStageJobNotify* toNotify = job->notify;
    job->notify = nullptr;
    if (toNotify != nullptr) toNotify->Notify(job);
    job->signal.LeaveOuter();
}

void CStageSceneJob::WaitUntilFinished() {
    signal.EnterOuter();
    while (!signal.IsSet()) signal.Wait();
    signal.LeaveOuter();
}

bool CStageSceneJob::IsFinished() {
    signal.EnterOuter();
    const bool finished = signal.IsSet();
    signal.LeaveOuter();
    return finished;
}

// ---- job system ----

CStageJobSystem* CStageJobSystem::Create(zuno::IMemoryAllocator* allocator) {
    return Create(allocator, kStageJobKinds);
}

CStageJobSystem* CStageJobSystem::Create(zuno::IMemoryAllocator* allocator, const StageJobKind* kinds) {
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    if (system == nullptr) return nullptr;
    CStageJobSystem* jobs = NewGameObject<CStageJobSystem>(allocator);
    if (jobs == nullptr) return nullptr;
    jobs->allocator = allocator;
    bool complete = true;
    for (zuno::CDX9CriticalSection*& lock : jobs->kindLocks) {
        lock = system->CreateCriticalSection();
        complete = complete && lock != nullptr;
    }
    if (complete) jobs->pool = CStageThreadPool::Create(allocator);
    // A failed lock leaves the pool null as well, so this one test covers both and MakeSlots runs
    // only with a pool.
    if (jobs->pool == nullptr || !jobs->MakeSlots(kinds)) {
        jobs->Release();
        return nullptr;
    }
    return jobs;
}

bool CStageJobSystem::MakeSlots(const StageJobKind* kinds) {
    for (std::int32_t kind = 0; kind < kKindCount; ++kind) {
        const StageJobKind& row = kinds[kind];
        // slotCount may be at most 8, the bits of the free mask. Two slots leave the mask at 3,
        // and kind 2, slot 1 sits at index 17.
        for (std::int32_t s = row.slotCount - 1; s >= 0; --s) {
            CStageSceneJob* job = NewGameObject<CStageSceneJob>(allocator);
            if (job == nullptr) return false;
            // Stored before its blocks are made, so that Release also finds a half-made slot after
            // a failure.
            slots[kind * kSlotsPerKind + s] = job;
            job->allocator = allocator;
            job->function = row.function;
            job->pool = pool;
            job->input = allocator->AllocateAlignedZeroed(row.inputSize, 16, &kGameAllocInfo);
            job->work = allocator->AllocateAlignedZeroed(row.workSize, 16, &kGameAllocInfo);
            if (job->input == nullptr || job->work == nullptr || job->signal.Create(true, true) == 0) {
                return false;
            }
            freeSlots[kind] = static_cast<std::uint8_t>(freeSlots[kind] | (1u << s));
        }
    }
    return true;
}

void CStageJobSystem::Release() {
    // The workers end first, since a running job still uses its slot's blocks and signal.
    if (pool != nullptr) pool->Shutdown();
    pool = nullptr;
    for (CStageSceneJob*& job : slots) {
        if (job == nullptr) continue;
        if (job->work != nullptr) allocator->Free(job->work);
        if (job->input != nullptr) allocator->Free(job->input);
        job->signal.Destroy();
        DeleteGameObject(job, allocator);
        job = nullptr;
    }
    for (zuno::CDX9CriticalSection*& lock : kindLocks) {
        if (lock != nullptr) lock->Release();
        lock = nullptr;
    }
    DeleteGameObject(this, allocator);
}

CStageSceneJob* CStageJobSystem::TakeSlot(std::int32_t kind) {
    if (kind < 0 || kind >= kKindCount) return nullptr;
    zuno::CDX9CriticalSectionLock lock(kindLocks[kind]);
    for (std::int32_t s = kSlotsPerKind - 1; s >= 0; --s) {
        if ((freeSlots[kind] & (1u << s)) == 0) continue;
        freeSlots[kind] = static_cast<std::uint8_t>(freeSlots[kind] & ~(1u << s));
        return slots[kind * kSlotsPerKind + s];
    }
    return nullptr;
}

void CStageJobSystem::ReturnSlot(CStageSceneJob* slot) {
    // The position alone gives kind and bit: index 17 is kind 2, bit 1. The slot's job has to be
    // finished by then, because the next TakeSlot may hand it out at once.
    for (std::int32_t position = 0; position < kKindCount * kSlotsPerKind; ++position) {
        if (slots[position] != slot) continue;
        const std::int32_t kind = position / kSlotsPerKind;
        zuno::CDX9CriticalSectionLock lock(kindLocks[kind]);
        freeSlots[kind] = static_cast<std::uint8_t>(freeSlots[kind] | (1u << (position % kSlotsPerKind)));
        return;
    }
}
