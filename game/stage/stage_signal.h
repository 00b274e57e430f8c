// A condition with memory: a signal wakes every thread waiting at that moment, and a signal given while
// nobody waits stays behind for the next wait. Callers hold the outer lock around Signal and Wait.
// Lock order: the outer lock before the inner lock.
#pragma once

#include <cstdint>

#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_types.h"

class CStageSignal {
public:
    // manual: the event is a level that only Reset clears; initiallySet: the event starts set.
    // 0 when an object could not be made (what was made is destroyed again).
    int Create(bool manual, bool initiallySet);
    void Destroy();

    win32::CRITICAL_SECTION* GetOuterLock() { return &outerLock; }
    void EnterOuter() { win32::EnterCriticalSection(&outerLock); }
    void LeaveOuter() { win32::LeaveCriticalSection(&outerLock); }

    // Caller holds the outer lock.
    void Signal();
    // Caller holds the outer lock; it is left while blocked and held again on return. True when the event
    // wait succeeded.
    bool Wait();
    // Whether the event is set, without waiting and without consuming it.
    bool IsSet() const;
    // The event, for tests that wait until a thread really waits on it.
    win32::HANDLE GetEventForTest() const { return event; }
    // Clears the event (behind the gate, so that no signal is between its waiters).
    void Reset();

private:
    void TakeGate();
    void GiveGate();

    win32::CRITICAL_SECTION outerLock{};
    win32::CRITICAL_SECTION innerLock{};  // guards the pending flag and the waiter count
    win32::HANDLE gate = nullptr;         // semaphore 1 of 1: keeps signals out until the last waiter left
    win32::HANDLE event = nullptr;
    std::int32_t manualFlag = 0;
    std::int32_t pendingFlag = 0;
    std::int32_t waiterCount = 0;
};
