#include "engine/scene/cloth_channel.h"

#include <new>

#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_simple_thread.h"
#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/model_object.h"
#include "engine/scene/model_object_channel.h"
#include "platform/win32/win32_sync.h"

namespace zuno {

namespace {

constexpr S_ALLOCATION_INFO kChannelInfo = {CClothChannel::kAllocationTag, 0};

std::uint64_t Align16(std::uint64_t bytes) {
    return (bytes + 15) & ~std::uint64_t{15};
}

// Makes the worker's arena the set's for one job; answers the arena to give back.
S_CLOTH_ARENA* LendArena(S_CLOTH_SET* set, S_CLOTH_ARENA* mine) {
    S_CLOTH_ARENA* previous = set->arena != nullptr ? set->arena : S_CLOTH_ARENA::GetShared();
    if (previous == mine) return previous;
    mine->AddRef();
    if (mine->allocator == nullptr && previous->allocator != nullptr) mine->Init(previous->allocator, mine->size);
    // Only a set whose objects reserved room needs the worker's arena to be as large as its own.
    if (set->liveObjectCount != 0 && mine->allocator != nullptr) mine->Reserve(previous->size);
    set->arena = mine;
    return previous;
}

// The set's previous arena back in place. The set's reference on it was never dropped while it was lent,
// so the shared arena is never freed or grown from a worker.
void GiveArenaBack(S_CLOTH_SET* set, S_CLOTH_ARENA* mine, S_CLOTH_ARENA* previous) {
    if (previous == mine) return;
    set->arena = previous;
    mine->Release();
}

}  // namespace

// ---- ring ----------------------------------------------------------------------------------------------------

void S_CLOTH_JOB_RING::Push(const S_CLOTH_JOB& job) {
    lock->Enter();
    while (count == capacity) {
        lock->Leave();
        win32::WaitForSingleObject(slotFreed, win32::INFINITE);
        lock->Enter();
    }
    std::uint32_t slot = head + count;
    if (slot >= capacity) slot -= capacity;
    entries[slot] = job;
    ++count;
    lock->Leave();
}

// ---- channel -------------------------------------------------------------------------------------------------

CClothChannel* CreateClothChannel(IMemoryAllocator* allocator, void* /*owner*/, const S_CLOTH_CHANNEL_DESC* desc) {
    CDX9System* system = CDX9System::GetSystem();
    if (allocator == nullptr && system != nullptr) allocator = system->GetAllocator();
    if (allocator == nullptr || system == nullptr || desc == nullptr) return nullptr;
    const std::uint64_t workersAt = Align16(sizeof(CClothChannel));
    const std::uint64_t ringAt = Align16(workersAt + std::uint64_t{desc->workerCount} * sizeof(S_CLOTH_WORKER));
    const std::uint64_t bytes = ringAt + std::uint64_t{S_CLOTH_JOB_RING::kCapacity} * sizeof(S_CLOTH_JOB);
    if (desc->workerCount == 0 || bytes > 0x7FFFFFFF) return nullptr;
    auto* block = static_cast<std::uint8_t*>(
        allocator->AllocateAlignedZeroed(static_cast<std::int32_t>(bytes), 16, &kChannelInfo));
    if (block == nullptr) return nullptr;
    CDX9CriticalSection* lock = system->CreateCriticalSection();
    win32::HANDLE slotFreed = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
    if (lock == nullptr || slotFreed == nullptr) {
        if (lock != nullptr) lock->Release();
        if (slotFreed != nullptr) win32::CloseHandle(slotFreed);
        allocator->Free(block);
        return nullptr;
    }
    auto* channel = new (block) CClothChannel();
    channel->allocator = allocator;
    channel->ring = {lock, S_CLOTH_JOB_RING::kCapacity, 0, 0, slotFreed, reinterpret_cast<S_CLOTH_JOB*>(block + ringAt)};
    channel->workerCount = desc->workerCount;
    channel->workers = reinterpret_cast<S_CLOTH_WORKER*>(block + workersAt);
    for (std::uint32_t i = 0; i < desc->workerCount; ++i) new (&channel->workers[i]) S_CLOTH_WORKER{};
    // A channel without a worker would never run a job, and the model channel's next flip would wait for
    // ever: it is not made.
    if (channel->StartWorkers(*desc) == 0) {
        channel->Destroy();
        return nullptr;
    }
    return channel;
}

std::uint32_t CClothChannel::StartWorkers(const S_CLOTH_CHANNEL_DESC& desc) {
    CDX9System* system = CDX9System::GetSystem();
    for (started = 0; started < workerCount; ++started) {
        S_CLOTH_WORKER& worker = workers[started];
        worker.thread = system->CreateThread(&ThreadMain, &worker, kWorkerStack, desc.priorityLevel, nullptr);
        if (worker.thread == nullptr) break;
        worker.channel = this;
        worker.idle = 1;
        worker.stop = 0;
        worker.arena.AddRef();
        if (!worker.arena.Init(allocator, desc.arenaSize)) {
            // Not counted as started: the thread is stopped and joined here.
            worker.stop = 1;
            win32::SetEvent(worker.thread->GetStartEvent());
            win32::WaitForSingleObject(worker.thread->GetHandle(), win32::INFINITE);
            worker.thread->Release();
            worker.thread = nullptr;
            worker.arena.Release();
            break;
        }
    }
    return started;
}

void CClothChannel::Destroy() {
    for (std::uint32_t i = 0; i < started; ++i) {
        S_CLOTH_WORKER& worker = workers[i];
        worker.stop = 1;
        win32::SetEvent(worker.thread->GetStartEvent());
        win32::WaitForSingleObject(worker.thread->GetHandle(), win32::INFINITE);
        worker.arena.Release();
        worker.thread->Release();
        worker.thread = nullptr;
    }
    started = 0;
    if (ring.lock != nullptr) ring.lock->Release();
    if (ring.slotFreed != nullptr) win32::CloseHandle(ring.slotFreed);
    IMemoryAllocator* from = allocator;
    this->~CClothChannel();
    from->Free(this);
}

void CClothChannel::Submit(const S_CLOTH_JOB& job) {
    ring.Push(job);
    for (std::uint32_t i = 0; i < started; ++i) {
        // Taking the idle flag here keeps a second submission from waking the same worker twice: it wakes
        // the next idle one instead.
        std::uint32_t expected = 1;
        if (workers[i].idle.compare_exchange_strong(expected, 0)) {
            win32::SetEvent(workers[i].thread->GetStartEvent());
            return;
        }
    }
}

std::uint32_t CClothChannel::ThreadMain(CDX9SimpleThread* thread, void* data) {
    auto* worker = static_cast<S_CLOTH_WORKER*>(data);
    CClothChannel* channel = worker->channel;
    S_CLOTH_JOB_RING& ring = channel->ring;
    worker->idle = 0;
    while (worker->stop == 0) {
        ++channel->busy;
        ring.lock->Enter();
        while (ring.count != 0) {
            const S_CLOTH_JOB job = ring.entries[ring.head];
            if (++ring.head == ring.capacity) ring.head = 0;
            --ring.count;
            ring.lock->Leave();
            win32::SetEvent(ring.slotFreed);
            RunJob(worker, job);
            ring.lock->Enter();
        }
        // Under the lock: a submitter that pushes after this sees the flag and wakes this worker.
        --channel->busy;
        worker->idle = 1;
        ring.lock->Leave();
        win32::WaitForSingleObject(thread->GetStartEvent(), win32::INFINITE);
        worker->idle = 0;
    }
    return 0;
}

void CClothChannel::RunJob(S_CLOTH_WORKER* worker, const S_CLOTH_JOB& job) {
    S_CLOTH_ARENA* previous = LendArena(job.set, &worker->arena);
    const std::uint32_t boneSet = job.modelJob != nullptr ? job.modelJob->boneSetIndex : 0;
    job.set->StepDeferred(job.dt, boneSet);
    GiveArenaBack(job.set, &worker->arena, previous);
    if (job.skinningOutput != nullptr && job.modelJob != nullptr && job.modelJob->modelData != nullptr) {
        S_MODEL_OBJECT primary;
        S_MODEL_OBJECT second;
        job.modelJob->BuildObjects(&primary, &second);
        primary.skinningOutput = job.skinningOutput;
        primary.skinningMode = 0;
        primary.UpdateSkinning();
    }
    if (job.pending != nullptr && --job.pending->count == 0) win32::SetEvent(job.pending->drained);
}

}  // namespace zuno
