/*
 * EnterCurrentState drives the whole sequence: Start, loading frames while IsRunning holds, then
 * Stop. The done event is what tells the drawing loop that the entry has returned.
 */
#include "flow/state_init_thread.h"

#include "app/event_holder.h"
#include "app/named_thread.h"
#include "engine/core/memory_allocator.h"
#include "flow/scene_state_manager.h"

bool CStateInitThread::Start(CSceneStateManager* stateManager, zuno::IMemoryAllocator* owner) {
    manager = stateManager;
    allocator = owner;
    // The event is made before the thread because Run sets it and may get there before Start
    // returns.
    done = CreateEventHolder(allocator, false);
    if (done == nullptr) return false;
    thread = CreateNamedThread(allocator, this, &CStateInitThread::Run, kLevel, true, kStackSize, kName);
    if (thread == nullptr) {
        done->Destroy(allocator);
        done = nullptr;
        return false;
    }
    return true;
}

std::uint32_t CStateInitThread::Run(CNamedThread* /*thread*/, void* self) {
    auto* initThread = static_cast<CStateInitThread*>(self);
    initThread->manager->EnterCurrent();
    // Set comes last: it lets the caller's loop end and go on to Stop.
    initThread->done->Set();
    return 0;
}

bool CStateInitThread::IsRunning() const {
    return done != nullptr && !done->IsSet();
}

void CStateInitThread::Stop() {
    // The thread goes before the event, since Run uses the event up to its end.
    if (thread != nullptr) {
        thread->Destroy(allocator);
        allocator->Free(thread);
        thread = nullptr;
    }
    if (done != nullptr) {
        done->Destroy(allocator);
        done = nullptr;
    }
    // Looked at only after the join, so the entry can no longer defer anything while the flag and
    // callback are being cleared.
    if (manager->deferredEndLoading.load() != 0) {
        manager->flags &= static_cast<std::uint8_t>(~CSceneStateManager::kFlagThreadedEntry);
        manager->loadingCallback = nullptr;
        manager->deferredEndLoading = 0;
    }
}

void EnterCurrentState(CSceneStateManager& manager, zuno::IMemoryAllocator* allocator,
                       LoadingFrameRoutine loadingFrame, void* context) {
    if ((manager.flags & CSceneStateManager::kFlagThreadedEntry) == 0) {
        manager.EnterCurrent();
        return;
    }
    CStateInitThread initThread;
    if (!initThread.Start(&manager, allocator)) {
        // Without the thread the entry runs here, with no loading frames meanwhile.
        manager.EnterCurrent();
        return;
    }
    while (initThread.IsRunning()) loadingFrame(context);
    initThread.Stop();
}
