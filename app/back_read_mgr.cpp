/*
 * Runs queued work routines one at a time on a worker thread. AddJob puts a job in the slot table,
 * which Sort keeps in running order, but wakes nobody: Kick clears the idle event and sets the
 * wake event, and WorkerLoop then lets RunOneJob take slot 0 and sets idle again. One wake-up runs
 * at most one job, so a queue of several needs repeated kicks, which WaitIdle(true) gives. The
 * lock guards the table, while the two events carry the hand-over between the threads. A reset
 * request cuts most waits short, and Drain empties the slots.
 */
#include "app/back_read_mgr.h"

#include <atomic>
#include <cstring>
#include <new>

#include "app/application.h"
#include "app/event_holder.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "app/named_thread.h"
#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_simple_thread.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_thread.h"

namespace {

constexpr std::int32_t kWorkerLevel = 3;
constexpr std::uint32_t kWorkerStack = 0x8000;
// Drain and WaitIdle wait in slices of this length, because a wait on the idle event alone would
// not notice a reset request that arrives meanwhile.
constexpr win32::DWORD kPollMilliseconds = 10;
constexpr std::uint32_t kNoSizeLimit = 0xFFFFFFFF;

std::atomic<CBackReadMgr*> g_backReadMgr{nullptr};

bool IsResetRequested() {
    return GetApplication().resetRequest.load() != 0;
}

bool IsUndeferredKey(std::uintptr_t key) {
    for (std::uintptr_t undeferred : CBackReadMgr::kUndeferredKeys) {
        if (key == undeferred) return true;
    }
    return false;
}

// The file read manager's foreground hook while the manager runs. A foreground read on any thread but the
// worker's: while a reset is requested, a busy manager is drained first, so that the reset does not wait
// behind background jobs.
void DrainBackReadsForForegroundRead() {
    CBackReadMgr* manager = g_backReadMgr.load();
    // The worker is left out because its idle event is set only after its job returns, so it could
    // end up waiting for itself. While the reset stays requested, Drain does not wait either: it
    // clears the slots and the filter and returns, and the current job may still be running.
    if (manager != nullptr && manager->IsBusy() && !manager->IsWorkerThread() && IsResetRequested()) {
        manager->Drain();
    }
}

}  // namespace

void CBackReadJob::Init(BackReadWork workRoutine, BackReadCompletion completionRoutine,
                        const S_BACK_READ_ARGS* arguments, std::uint8_t jobPriority) {
    work = workRoutine;
    completion = completionRoutine;
    args = arguments != nullptr ? *arguments : S_BACK_READ_ARGS{};
    state = kFree;
    priority = jobPriority;
}

void CBackReadJob::Clear() {
    *this = CBackReadJob{};
    // The fresh object carries the default priority 3, so the 0 has to be written separately.
    priority = 0;
}

// ---- start and stop ------------------------------------------------------------------------------------

CBackReadMgr* CreateBackReadMgr(zuno::IMemoryAllocator* allocator) {
    if (CBackReadMgr* existing = g_backReadMgr.load()) return existing;
    if (allocator == nullptr) return nullptr;
    void* memory = allocator->AllocateZeroed(sizeof(CBackReadMgr), &kGameAllocInfo);
    if (memory == nullptr) return nullptr;
    auto* manager = new (memory) CBackReadMgr();
    manager->owner = allocator;
    manager->ClearSlots();
    // Every failing return in Start comes before the manager is published, so no other thread can
    // hold the pointer when it is freed here. Stop copes with a partly built manager, as it tests
    // each member for null.
    if (!manager->Start()) {
        manager->Stop();
        manager->~CBackReadMgr();
        allocator->Free(memory);
        return nullptr;
    }
    return manager;
}

void ReleaseBackReadMgr() {
    // The pointer is taken away before anything is torn down, so later calls of GetBackReadMgr
    // answer null, and a second release finds nothing to do.
    CBackReadMgr* manager = g_backReadMgr.exchange(nullptr);
    if (manager == nullptr) return;
    manager->Stop();
    // The owner is a member of the object about to be destroyed, so it is copied out first.
    zuno::IMemoryAllocator* allocator = manager->owner;
    manager->~CBackReadMgr();
    allocator->Free(manager);
}

CBackReadMgr* GetBackReadMgr() {
    return g_backReadMgr.load();
}

bool CBackReadMgr::Start() {
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    if (system == nullptr) return false;
    // Wake resets automatically, so one Set lets the worker through once. Idle stays set for all
    // its waiters until Kick clears it.
    wake = CreateEventHolder(owner, true);
    idle = CreateEventHolder(owner, false);
    lock = system->CreateCriticalSection();
    if (wake == nullptr || idle == nullptr || lock == nullptr) return false;
    // Made after the events and the lock, because WorkerLoop uses the events from its first pass.
    worker = CreateNamedThread(owner, this, &CBackReadMgr::WorkerLoop, kWorkerLevel, false, kWorkerStack,
                               "CBackReadMgr");
    if (worker == nullptr) return false;
    ClearSlots();
    // Idle must be clear before the worker starts, so that the WaitIdle below returns only once
    // WorkerLoop has reached its wait, or when a reset is requested.
    idle->Reset();
    // Published before the first wait, so that a foreground read during it sees the manager.
    g_backReadMgr.store(this);
    SetFileReadForegroundHook(&DrainBackReadsForForegroundRead);
    worker->Wake();
    WaitIdle(true);
    return true;
}

void CBackReadMgr::Stop() {
    SetFileReadForegroundHook(nullptr);
    if (worker != nullptr) {
        // The stop event is set before the wake event because WorkerLoop tests for a stop only
        // after waking; the other way round it could miss the stop and go back to an endless wait.
        // If a job is running, the wake event stays set until the loop comes round to it.
        worker->GetStopEvent()->Set();
        idle->Reset();
        wake->Set();
        worker->Destroy(owner);
        owner->Free(worker);
        worker = nullptr;
    }
    if (wake != nullptr) wake->Destroy(owner);
    if (idle != nullptr) idle->Destroy(owner);
    if (lock != nullptr) lock->Release();
    wake = nullptr;
    idle = nullptr;
    lock = nullptr;
}

// ---- the queue -----------------------------------------------------------------------------------------

void CBackReadMgr::ClearSlots() {
    for (CBackReadJob& slot : slots) slot.Clear();
}

// Expects the lock to be held. Each pass carries the best remaining job forward by swaps of
// neighbours, so priorities 3, 3, 5 become 5, 3, 3. Only a strictly better job moves ahead, and
// AddJob fills the first free slot behind the others, so jobs of equal priority run in the order
// they were added.
void CBackReadMgr::Sort() {
    // A free slot sorts behind every job, whatever its priority, so that slot 0 holds a job whenever any
    // slot does.
    const auto before = [](const CBackReadJob& a, const CBackReadJob& b) {
        if ((a.state == CBackReadJob::kFree) != (b.state == CBackReadJob::kFree)) {
            return b.state == CBackReadJob::kFree;
        }
        return a.priority > b.priority;
    };
    for (int i = 0; i < kSlotCount; ++i) {
        for (int j = kSlotCount - 1; j > i; --j) {
            // RunOneJob frees a finished job only in slot 0, so a running job must not be moved
            // from there. If one of priority 3 is running and one of priority 5 is added, the new
            // job stops at slot 1.
            if (j == 1 && slots[0].state == CBackReadJob::kRunning) continue;
            if (before(slots[j], slots[j - 1])) {
                const CBackReadJob moved = slots[j - 1];
                slots[j - 1] = slots[j];
                slots[j] = moved;
            }
        }
    }
}

int CBackReadMgr::AddJob(const CBackReadJob& job) {
    if (job.work == nullptr) return 0;
    zuno::CDX9CriticalSectionLock guard(lock);
    if (deferring && !IsUndeferredKey(job.GetKey())) {
        if (deferredCount >= kDeferredCount) return 0;
        // Only the argument block is kept. The work routine, completion and priority are dropped,
        // so whoever calls TakeDeferred must supply them again to queue the job.
        deferred[deferredCount++] = job.args;
        return 1;
    }
    for (CBackReadJob& slot : slots) {
        if (slot.state != CBackReadJob::kFree) continue;
        slot = job;
        // Init leaves the state at kFree, so without this the slot would still count as empty and
        // the next AddJob would overwrite it.
        slot.state = CBackReadJob::kQueued;
        Sort();
        return 1;
    }
    return 0;
}

int CBackReadMgr::AddJobSimple(BackReadWork work, std::uintptr_t key, std::uint8_t priority) {
    S_BACK_READ_ARGS arguments = {};
    arguments.words[S_BACK_READ_ARGS::kKeyWord] = key;
    CBackReadJob job;
    job.Init(work, nullptr, &arguments, priority);
    return AddJob(job);
}

void CBackReadMgr::CancelJobs(std::uintptr_t key) {
    zuno::CDX9CriticalSectionLock guard(lock);
    for (CBackReadJob& slot : slots) {
        if (slot.state == CBackReadJob::kQueued && slot.GetKey() == key) slot.Clear();
    }
    // Closes the gaps. HasRunnableJob and RunOneJob look at slot 0 alone, so a hole there would
    // hide the jobs behind it.
    Sort();
}

bool CBackReadMgr::HasJobsUnlocked() const {
    for (const CBackReadJob& slot : slots) {
        if (slot.state != CBackReadJob::kFree) return true;
    }
    return false;
}

bool CBackReadMgr::HasJobs() const {
    zuno::CDX9CriticalSectionLock guard(lock);
    return HasJobsUnlocked();
}

bool CBackReadMgr::HasRunnableJob() const {
    zuno::CDX9CriticalSectionLock guard(lock);
    const CBackReadJob& first = slots[0];
    // The filter does not search the queue: with filter 20, a job of key 7 in slot 0 holds back a
    // job of key 20 in slot 1.
    return first.state != CBackReadJob::kFree && (groupFilter == kAnyGroup || groupFilter == first.GetKey());
}

bool CBackReadMgr::HasJob(std::uintptr_t key) const {
    zuno::CDX9CriticalSectionLock guard(lock);
    for (const CBackReadJob& slot : slots) {
        if (slot.state != CBackReadJob::kFree && slot.GetKey() == key) return true;
    }
    return false;
}

bool CBackReadMgr::HasJobPair(std::uintptr_t key, std::uintptr_t thirdWord) const {
    zuno::CDX9CriticalSectionLock guard(lock);
    for (const CBackReadJob& slot : slots) {
        if (slot.state != CBackReadJob::kFree && slot.GetKey() == key && slot.args.words[2] == thirdWord) {
            return true;
        }
    }
    return false;
}

void CBackReadMgr::SetGroupFilter(std::uintptr_t key) {
    zuno::CDX9CriticalSectionLock guard(lock);
    groupFilter = key;
}

void CBackReadMgr::SelectAnyGroup() {
    SetGroupFilter(kAnyGroup);
}

void CBackReadMgr::SetResetAfterCurrent(bool flag) {
    zuno::CDX9CriticalSectionLock guard(lock);
    // Acted on only at the end of RunOneJob. Set while no job runs, it lets the next job run and
    // then drops the rest.
    resetAfterCurrent = flag;
}

bool CBackReadMgr::GetResetAfterCurrent() const {
    zuno::CDX9CriticalSectionLock guard(lock);
    return resetAfterCurrent;
}

void CBackReadMgr::SetDeferring(bool flag) {
    zuno::CDX9CriticalSectionLock guard(lock);
    deferring = flag;
}

bool CBackReadMgr::IsDeferring() const {
    zuno::CDX9CriticalSectionLock guard(lock);
    return deferring;
}

int CBackReadMgr::TakeDeferred(S_BACK_READ_ARGS* out) {
    zuno::CDX9CriticalSectionLock guard(lock);
    const int count = deferredCount;
    if (out != nullptr) {
        // Copying, emptying and ending deferral happen under one hold of the lock, so no job can
        // be deferred in between and lost. With a null out the blocks are discarded.
        std::memcpy(out, deferred, sizeof(S_BACK_READ_ARGS) * static_cast<std::size_t>(count));
    }
    deferredCount = 0;
    deferring = false;
    return count;
}

// ---- waking and waiting --------------------------------------------------------------------------------

bool CBackReadMgr::IsBusy() const {
    return !idle->IsSet();
}

bool CBackReadMgr::IsWorkerThread() const {
    return worker != nullptr && worker->GetThread()->GetThreadId() == win32::GetCurrentThreadId();
}

int CBackReadMgr::Kick() {
    {
        zuno::CDX9CriticalSectionLock guard(lock);
        if (!idle->IsSet() || !HasJobsUnlocked()) return 0;
    }
    CFileReadManager* files = GetFileReadManager();
    if (files != nullptr && files->HasPendingReads()) return 0;
    // With a reset requested this drains the queue and still answers 1. The worker is then woken
    // for nothing and goes straight back to idle.
    if (WaitIdle(false) == 0) return 0;
    // Idle must be cleared before the wake. In the other order a quick worker could finish and set
    // idle first, and clearing it afterwards would make the manager look busy while the worker
    // sleeps.
    idle->Reset();
    wake->Set();
    return 1;
}

int CBackReadMgr::WaitIdle(bool wait) {
    if (IsResetRequested()) {
        Drain();
        return 1;
    }
    if (!wait) return idle->IsSet() ? 1 : 0;
    if (idle->IsSet()) {
        // Comes before Kick, which refuses while the file read manager has reads pending.
        if (CFileReadManager* files = GetFileReadManager()) files->CollectReads(nullptr, true);
        Kick();
    }
    // With three runnable jobs and an idle worker, the kick above starts the first. Each later
    // return to idle kicks the next, until HasRunnableJob finds none.
    while (!IsResetRequested()) {
        if (!idle->IsSet()) {
            win32::WaitForSingleObject(idle->Get(), kPollMilliseconds);
            continue;
        }
        // Jobs that the group filter holds stay queued: waiting for them would never end.
        if (!HasRunnableJob()) break;
        // Refused while a foreground read is pending: look again a little later rather than spin.
        if (Kick() == 0) win32::Sleep(kPollMilliseconds);
    }
    return 1;
}

void CBackReadMgr::Drain() {
    while (!idle->IsSet() && !IsResetRequested()) win32::WaitForSingleObject(idle->Get(), kPollMilliseconds);
    zuno::CDX9CriticalSectionLock guard(lock);
    // Also clears the slot of a job that is still running. The deferred list, the deferral flag
    // and resetAfterCurrent keep their values.
    ClearSlots();
    groupFilter = kAnyGroup;
}

// Must not be called from a job: idle is set only after the job has returned, so the worker would
// wait for itself for ever.
void CBackReadMgr::WaitForRunningJob() {
    // A reset only skips the worker's next wake-ups, so it comes back to idle once this job ends.
    while (!idle->IsSet()) win32::WaitForSingleObject(idle->Get(), kPollMilliseconds);
}

// ---- the worker ----------------------------------------------------------------------------------------

std::uint32_t CBackReadMgr::WorkerLoop(CNamedThread* thread, void* context) {
    auto* manager = static_cast<CBackReadMgr*>(context);
    for (;;) {
        manager->idle->Set();
        win32::WaitForSingleObject(manager->wake->Get(), win32::INFINITE);
        if (thread->IsStopRequested()) return 0;
        // The worker stays for the next session: a reset only skips this wake-up, and Drain clears the
        // queue.
        if (!IsResetRequested()) manager->RunOneJob();
    }
}

void CBackReadMgr::RunOneJob() {
    CBackReadJob job;
    {
        zuno::CDX9CriticalSectionLock guard(lock);
        CBackReadJob& first = slots[0];
        if (first.state == CBackReadJob::kFree) return;
        // Kick does not look at the filter, so a held job can still cause a wake-up; it ends here
        // with the job left queued.
        if (groupFilter != kAnyGroup && groupFilter != first.GetKey()) return;
        first.state = CBackReadJob::kRunning;
        job = first;
    }
    // The job runs on its own copy: a drain meanwhile clears the slots without touching its arguments.
    const std::int32_t result = job.work(&job.args);
    // The completion sees the arguments as the work routine left them. The slot is freed only
    // afterwards, so HasJob keeps answering true until the completion has returned, unless a drain
    // clears it.
    if (job.completion != nullptr) job.completion(result, &job.args);

    zuno::CDX9CriticalSectionLock guard(lock);
    // A drain during the job may have cleared the slot and let a new job take it.
    if (slots[0].state == CBackReadJob::kRunning) slots[0].Clear();
    if (resetAfterCurrent) {
        resetAfterCurrent = false;
        // This also drops jobs that were added while this one ran, including those it added
        // itself.
        ClearSlots();
    }
    Sort();
}

// ---- jobs ----------------------------------------------------------------------------------------------

std::int32_t LoadTextureJob(S_BACK_READ_ARGS* arguments) {
    auto** target = reinterpret_cast<zuno::CDX9TexContext**>(arguments->words[2]);
    CFileReadManager* files = GetFileReadManager();
    if (target == nullptr || files == nullptr || files->GetDefaultAllocator() == nullptr) return 0;
    zuno::IMemoryAllocator* allocator = files->GetDefaultAllocator();
    std::uint32_t size = 0;
    void* image = LoadFileById(static_cast<std::uint32_t>(arguments->words[3]), allocator, &size);
    if (image == nullptr) return 0;
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    zuno::CByteArrayInputStream stream;
    stream.SetData(image, size);
    zuno::CDX9TexContext* texture =
        device != nullptr ? device->CreateTextureFromStream(&stream, 0, kNoSizeLimit) : nullptr;
    stream.Close();
    allocator->Free(image);
    *target = texture;
    return texture != nullptr ? 1 : 0;
}
