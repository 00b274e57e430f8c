/*
 * Wraps an engine thread and a stop event in one block taken from the caller's allocator. The
 * engine thread enters Trampoline, which hands the wrapper to the routine so that it can ask
 * IsStopRequested. Ending is cooperative: Destroy requests the stop and waits for the routine to
 * return.
 */
#include "app/named_thread.h"

#include "app/event_holder.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_simple_thread.h"
#include "engine/core/dx9_system.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_thread.h"

CNamedThread* CreateNamedThread(zuno::IMemoryAllocator* allocator, void* context, NamedThreadRoutine routine,
                                std::int32_t level, bool startNow, std::uint32_t stackSize, const char* name) {
    auto* holder = static_cast<CNamedThread*>(allocator->AllocateZeroed(sizeof(CNamedThread), &kGameAllocInfo));
    if (holder == nullptr) return nullptr;
    holder->routine = routine;
    holder->context = context;
    holder->stopEvent = CreateEventHolder(allocator, false);
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    if (holder->stopEvent != nullptr && system != nullptr) {
        holder->thread = system->CreateThread(&CNamedThread::Trampoline, holder, stackSize, level, name);
    }
    // The block came zeroed, so thread is still null after any failed step and this one test
    // covers them all.
    if (holder->thread == nullptr) {
        if (holder->stopEvent != nullptr) holder->stopEvent->Destroy(allocator);
        allocator->Free(holder);
        return nullptr;
    }
    if (startNow) holder->Wake();
    return holder;
}

std::uint32_t CNamedThread::Trampoline(zuno::CDX9SimpleThread* /*thread*/, void* self) {
    auto* holder = static_cast<CNamedThread*>(self);
    holder->routine(holder, holder->context);
    return 0;
}

bool CNamedThread::IsStopRequested() const { return stopEvent != nullptr && stopEvent->IsSet(); }

void CNamedThread::Wake() const {
    if (thread != nullptr) win32::SetEvent(thread->GetStartEvent());
}

void CNamedThread::Destroy(zuno::IMemoryAllocator* allocator) {
    // The stop event is set before waking, because the wake also starts a thread that was never
    // started, and its routine must then find the request. The wait has no limit, so a routine
    // that ignores the request blocks the caller.
    if (stopEvent != nullptr) stopEvent->Set();
    if (thread != nullptr) {
        Wake();
        win32::WaitForSingleObject(thread->GetHandle(), win32::INFINITE);
        win32::DWORD exitCode = 0;
        win32::GetExitCodeThread(thread->GetHandle(), &exitCode);
        thread->Release();
        thread = nullptr;
    }
    if (stopEvent != nullptr) {
        stopEvent->Destroy(allocator);
        stopEvent = nullptr;
    }
}
