/*
 * Signals an event each time a frame period has passed, from a thread of its own. The owner sets
 * the period and the arm event; the loop waits for that event, then for the timer, re-arms the
 * timer and sets the elapsed event. Stop is also the cleanup for a failed Create, so it accepts an
 * object that is only partly built.
 */
#include "app/thread.h"

#include "app/event_holder.h"
#include "app/memory_pools.h"
#include "app/named_thread.h"
#include "app/pace_timer.h"
#include "engine/core/dx9_system.h"
#include "platform/win32/win32_sync.h"

CThread* CThread::Create(zuno::IMemoryAllocator* allocator) {
    // Zeroed memory matters here: Stop tells what was made by which pointers are not null.
    auto* pacer = static_cast<CThread*>(allocator->AllocateZeroed(sizeof(CThread), &kGameAllocInfo));
    if (pacer == nullptr) return nullptr;
    pacer->allocator = allocator;
    pacer->paceTimer = CPaceTimer::Create(allocator);
    // Each step runs only if the one before it succeeded, so the test of namedThread below covers
    // every failure.
    if (pacer->paceTimer != nullptr) pacer->armEvent = CreateEventHolder(allocator, true);
    if (pacer->armEvent != nullptr) pacer->elapsedEvent = CreateEventHolder(allocator, true);
    if (pacer->elapsedEvent != nullptr) {
        pacer->namedThread = CreateNamedThread(allocator, pacer, &CThread::PacingLoop, 6, true, 0x8000, "CThread");
    }
    if (pacer->namedThread == nullptr) {
        pacer->Stop();
        return nullptr;
    }
    return pacer;
}

std::uint32_t CThread::PacingLoop(CNamedThread* thread, void* self) {
    auto* pacer = static_cast<CThread*>(self);
    for (;;) {
        win32::WaitForSingleObject(pacer->armEvent->Get(), win32::INFINITE);
        if (thread->IsStopRequested()) break;
        // The stop event too: a timer left stopped (no period yet) never expires.
        const win32::HANDLE waits[] = {pacer->paceTimer->GetHandle(), thread->GetStopEvent()->Get()};
        win32::WaitForMultipleObjects(2, waits, win32::FALSE, win32::INFINITE);
        if (thread->IsStopRequested()) break;
        // Re-armed one period after it was due, so frame boundaries stay one period apart.
        pacer->paceTimer->Rearm();
        pacer->elapsedEvent->Set();
    }
    return 0;
}

void CThread::Restart(std::int32_t periodMicroseconds) {
    // Cleared first, so that a signal left from the last period is not taken for the new one.
    elapsedEvent->Reset();
    if (periodMicroseconds != -1) paceTimer->SetPeriod(periodMicroseconds);
    paceTimer->RearmFromNow();
    armEvent->Set();
    if (zuno::CDX9System* system = zuno::CDX9System::GetSystem()) lastRestart = system->ReadTimer();
}

void CThread::SetPeriod(std::int32_t periodMicroseconds) {
    paceTimer->SetPeriod(periodMicroseconds);
    armEvent->Set();
}

void CThread::Stop() {
    if (namedThread != nullptr) {
        namedThread->GetStopEvent()->Set();
        // The loop may be in either of its waits: the stop event ends the timer wait and this one
        // ends the other.
        if (armEvent != nullptr) armEvent->Set();
        namedThread->Destroy(allocator);
        allocator->Free(namedThread);
        namedThread = nullptr;
    }
    // The loop uses the events and the timer until it ends, so they go after the thread.
    if (armEvent != nullptr) armEvent->Destroy(allocator);
    if (elapsedEvent != nullptr) elapsedEvent->Destroy(allocator);
    if (paceTimer != nullptr) paceTimer->Destroy();
    armEvent = nullptr;
    elapsedEvent = nullptr;
    paceTimer = nullptr;
    // The object frees itself, so the owner's pointer is invalid after Stop.
    allocator->Free(this);
}
