// Events, semaphores, waits on one or several objects, critical sections, interlocked operations, Sleep.
// Every call may be made from any thread.
#pragma once

#include <string>

#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_types.h"

namespace win32 {

// Object names label an object (GetKernelObjectName reads them back); objects of this process are never
// shared by name, so a second object created with a name in use is a new object of its own. A name longer
// than MAX_PATH fails with ERROR_FILENAME_EXCED_RANGE.

// A manual-reset event stays signalled until ResetEvent; an automatic one is reset by the wait it satisfies.
HANDLE CreateEventA(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Satisfies the waiters of this moment (all of them for a manual-reset event, one for an automatic one)
// and leaves the event reset.
BOOL PulseEvent(HANDLE event);

// 0 <= initial <= maximum and maximum > 0, else ERROR_INVALID_PARAMETER.
HANDLE CreateSemaphoreA(SECURITY_ATTRIBUTES* attributes, LONG initialCount, LONG maximumCount,
                        const char* name);
// A release past the maximum fails with ERROR_TOO_MANY_POSTS and changes nothing; previousCount may be null.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

// Waits on events, semaphores, threads and waitable timers. Time-outs in milliseconds, 0 to test, INFINITE
// to wait without limit; they run on real time even while a fake clock drives the timers. Answers
// WAIT_OBJECT_0 (+ the lowest signalled index when waiting for any), WAIT_TIMEOUT, or WAIT_FAILED with
// ERROR_INVALID_HANDLE (a bad handle or one that cannot be waited on) or ERROR_INVALID_PARAMETER (a count of
// 0 or above MAXIMUM_WAIT_OBJECTS, a null array, the same object twice in a wait for all).
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds);

// Sleep(0) gives the rest of the time slice to another ready thread.
void Sleep(DWORD milliseconds);

// The name an event, semaphore or waitable timer was created with; empty for none or a bad handle.
std::string GetKernelObjectName(HANDLE object);

// Test hook: blocks until at least `count` waits are in progress on the object; FALSE after the time-out
// or for a bad handle. Lets a test signal only once its waiters are really waiting.
BOOL WaitForWaitersForTest(HANDLE object, DWORD count, DWORD milliseconds);

// Recursive for the owning thread: each Enter or successful TryEnter is matched by one Leave. A Leave by a
// thread that does not own the section, and any call with a null pointer, does nothing. Plain data, so that
// it can live in zeroed memory until InitializeCriticalSection.
struct CRITICAL_SECTION {
    LONG lockWord;  // 0 free, 1 held, 2 held with sleepers
    DWORD owningThread;
    LONG recursionCount;
};

void InitializeCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

// Holds a critical section for one scope; a null section holds nothing.
class CCriticalSectionLock {
public:
    explicit CCriticalSectionLock(CRITICAL_SECTION* section) : section(section) {
        if (section != nullptr) EnterCriticalSection(section);
    }
    ~CCriticalSectionLock() {
        if (section != nullptr) LeaveCriticalSection(section);
    }
    CCriticalSectionLock(const CCriticalSectionLock&) = delete;
    CCriticalSectionLock& operator=(const CCriticalSectionLock&) = delete;

private:
    CRITICAL_SECTION* section;
};

// Interlocked operations with full barriers; values wrap as 32-bit two's complement. A null target
// changes nothing and answers 0.
inline LONG InterlockedExchange(volatile LONG* target, LONG value) {
    return target ? __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST) : 0;
}

// Stores `exchange` when the target holds `comparand`; answers the value it held.
inline LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
    if (!target) return 0;
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

// Answers the value it held before the addition.
inline LONG InterlockedExchangeAdd(volatile LONG* target, LONG value) {
    return target ? __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST) : 0;
}

// Answer the new value.
inline LONG InterlockedIncrement(volatile LONG* target) {
    return target ? __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST) : 0;
}
inline LONG InterlockedDecrement(volatile LONG* target) {
    return target ? __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST) : 0;
}

}  // namespace win32
