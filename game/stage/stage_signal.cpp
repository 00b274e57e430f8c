/*
 * Builds a condition from two critical sections, a one-count semaphore as gate and an event.
 * Signal sets the event and, when threads wait, leaves the gate taken; the last of them to leave
 * Wait gives it back. The gate is a semaphore because the thread that gives it is then not the one
 * that took it.
 */
#include "game/stage/stage_signal.h"

int CStageSignal::Create(bool manual, bool initiallySet) {
    win32::InitializeCriticalSection(&outerLock);
    win32::InitializeCriticalSection(&innerLock);
    gate = win32::CreateSemaphoreA(nullptr, 1, 1, nullptr);
    // Manual-reset in both modes, since an auto-reset event would let only one waiter through.
    // manualFlag decides whether Wait clears it.
    event = win32::CreateEventA(nullptr, win32::TRUE, initiallySet ? win32::TRUE : win32::FALSE, nullptr);
    manualFlag = manual ? 1 : 0;
    pendingFlag = 0;
    waiterCount = 0;
    if (gate == nullptr || event == nullptr) {
        Destroy();
        return 0;
    }
    return 1;
}

void CStageSignal::Destroy() {
    win32::DeleteCriticalSection(&outerLock);
    win32::DeleteCriticalSection(&innerLock);
    if (gate != nullptr) win32::CloseHandle(gate);
    if (event != nullptr) win32::CloseHandle(event);
    gate = nullptr;
    event = nullptr;
}

void CStageSignal::TakeGate() { win32::WaitForSingleObject(gate, win32::INFINITE); }

void CStageSignal::GiveGate() { win32::ReleaseSemaphore(gate, 1, nullptr); }

void CStageSignal::Signal() {
    TakeGate();
    win32::CCriticalSectionLock lock(&innerLock);
    win32::SetEvent(event);
    // With waiters the gate stays taken until the last of them has left, so that every one of them sees
    // this signal and no further signal slips in between.
    if (waiterCount == 0) {
        GiveGate();
    } else {
        pendingFlag = 1;
    }
}

bool CStageSignal::Wait() {
    TakeGate();
    {
        win32::CCriticalSectionLock lock(&innerLock);
        ++waiterCount;
    }
    GiveGate();
    win32::LeaveCriticalSection(&outerLock);
    const bool woken = win32::WaitForSingleObject(event, win32::INFINITE) == win32::WAIT_OBJECT_0;
    {
        win32::CCriticalSectionLock lock(&innerLock);
        --waiterCount;
        // With three waiters the count falls 2, 1, 0, and only the thread reaching 0 clears the
        // event and reopens the gate.
        if (pendingFlag != 0) {
            if (waiterCount == 0) {
                if (manualFlag == 0) win32::ResetEvent(event);
                pendingFlag = 0;
                GiveGate();
            }
        } else if (manualFlag == 0) {
            win32::ResetEvent(event);
        }
    }
    // Taken last, because a thread can hold the outer lock while blocked on the gate that this one
    // had to give first.
    win32::EnterCriticalSection(&outerLock);
    return woken;
}

bool CStageSignal::IsSet() const { return win32::WaitForSingleObject(event, 0) == win32::WAIT_OBJECT_0; }

void CStageSignal::Reset() {
    TakeGate();
    win32::ResetEvent(event);
    GiveGate();
}
