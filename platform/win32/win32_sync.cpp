/*
 * Implements events, semaphores, waits and critical sections on Linux. One process-wide mutex
 * guards all signal state: a wait first tries to take its signal under that mutex, and otherwise
 * enters a block from its own stack in the waiter list of each object and sleeps on the block's
 * condition variable. A signalling call changes the object and then runs Dispatch, which consumes
 * the signal for the waiter and stores the result, so a woken thread has nothing left to compete
 * for. Handles become counted references before the mutex is taken and are released after it is
 * given up. Critical sections stay outside this scheme and use a futex word of their own.
 */
#include "platform/win32/win32_sync.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>

#include <linux/futex.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/win32/win32_sync_local.h"

namespace win32 {

namespace {

// Constant-initialised, so it is ready even for static constructors in other files that signal or
// wait before main.
constinit std::mutex dispatchLock;

// Woken whenever a wait starts, for WaitForWaitersForTest. Never destroyed, so that a thread still
// waiting while the process exits does not meet a destroyed object.
std::condition_variable& WaiterAdded() {
    static std::condition_variable* const added = new std::condition_variable;
    return *added;
}

class CEventObject final : public CWaitable {
public:
    CEventObject(bool manualReset, bool signalled, const char* name)
        : CWaitable(name), manualReset(manualReset), signalled(signalled) {}

    bool IsSignalled() const override { return signalled; }
    // A manual-reset event keeps its signal here, which lets Dispatch go on through its waiters;
    // an automatic one drops it, which stops Dispatch after one.
    void Consume() override {
        if (!manualReset) signalled = false;
    }

    const bool manualReset;
    bool signalled;  // under the dispatch lock
};

class CSemaphoreObject final : public CWaitable {
public:
    CSemaphoreObject(LONG initial, LONG maximum, const char* name)
        : CWaitable(name), count(initial), maximum(maximum) {}

    bool IsSignalled() const override { return count > 0; }
    // Cannot go below zero as long as each Consume follows its own IsSignalled check under the
    // same hold of the lock.
    void Consume() override { --count; }

    LONG count;  // under the dispatch lock
    const LONG maximum;
};

// Answers the object that ends a wait (the lowest signalled index for any, 0 for all) after taking its
// signal, or kWaitPending when the wait is not satisfied yet.
DWORD TrySatisfy(CWaitable* const* objects, DWORD count, bool waitAll) {
    if (waitAll) {
        // Every object is checked before one is consumed. If object 0 is signalled and object 1 is
        // not, the wait stays pending and object 0 keeps its signal for others.
        for (DWORD i = 0; i < count; ++i) {
            if (!objects[i]->IsSignalled()) return kWaitPending;
        }
        for (DWORD i = 0; i < count; ++i) objects[i]->Consume();
        return WAIT_OBJECT_0;
    }
    // Only the first signalled object is consumed: with 1 and 2 signalled, the answer is
    // WAIT_OBJECT_0 + 1 and object 2 stays signalled.
    for (DWORD i = 0; i < count; ++i) {
        if (objects[i]->IsSignalled()) {
            objects[i]->Consume();
            return WAIT_OBJECT_0 + i;
        }
    }
    return kWaitPending;
}

// Must run under the dispatch lock and before the block goes out of scope, or the lists would
// point into a dead stack frame. An object named twice is harmless: the second pass finds nothing
// to erase.
void Unregister(SWaitBlock& block) {
    for (DWORD i = 0; i < block.count; ++i) {
        std::vector<SWaitBlock*>& list = block.objects[i]->waiters;
        list.erase(std::remove(list.begin(), list.end(), &block), list.end());
    }
}

void Register(SWaitBlock& block) {
    for (DWORD i = 0; i < block.count; ++i) {
        std::vector<SWaitBlock*>& list = block.objects[i]->waiters;
        // A wait for any may name one object twice; it waits on it once.
        if (std::find(list.begin(), list.end(), &block) == list.end()) list.push_back(&block);
    }
    WaiterAdded().notify_all();
}

void RefreshAll(CWaitable* const* objects, DWORD count) {
    // One clock reading serves the whole wait, so all its timers are judged at the same instant.
    const LONGLONG now = ReadPlatformClock();
    for (DWORD i = 0; i < count; ++i) objects[i]->Refresh(now);
}

// The real time at which a waiter must look at its timers again; none under the fake clock, whose
// timers fire when a test advances it.
std::optional<std::chrono::steady_clock::time_point> EarliestTimerDue(CWaitable* const* objects,
                                                                      DWORD count) {
    if (IsFakeClockInstalled()) return std::nullopt;
    std::optional<LONGLONG> earliest;
    for (DWORD i = 0; i < count; ++i) {
        LONGLONG due = 0;
        if (objects[i]->NextDue(due) && (!earliest || due < *earliest)) earliest = due;
    }
    // A due time beyond the steady clock's range is never reached.
    if (!earliest || *earliest > INT64_MAX / 100) return std::nullopt;
    // Timers pace frames: a thread that waits on one gives up the system's default timer slack (50 us of
    // allowed lateness per sleep) once and for all.
    thread_local bool preciseSlack = false;
    if (!preciseSlack) {
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        preciseSlack = true;
    }
    // The real platform clock counts 100-ns units of the steady clock.
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(*earliest * 100));
}

// The caller must hold a reference on each object until this returns. The lock is held throughout,
// except while the condition variable sleeps.
DWORD WaitOnObjects(CWaitable* const* objects, DWORD count, bool waitAll, DWORD milliseconds) {
    std::unique_lock<std::mutex> lock(dispatchLock);
    // Refreshing first lets a timer that is already due satisfy even a wait with a time-out of 0.
    RefreshAll(objects, count);
    const DWORD immediate = TrySatisfy(objects, count, waitAll);
    if (immediate != kWaitPending) return immediate;
    if (milliseconds == 0) return WAIT_TIMEOUT;

    SWaitBlock block{objects, count, waitAll, kWaitPending, {}};
    Register(block);
    const bool bounded = milliseconds != INFINITE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (block.result == kWaitPending) {
        // Worked out anew on each pass, because NotifyWaiters may have woken this thread on
        // account of a moved timer.
        std::optional<std::chrono::steady_clock::time_point> wakeAt = EarliestTimerDue(objects, count);
        // The nearer moment wins: with a timer due in 30 ms and a deadline in 10 ms, the thread
        // wakes after 10.
        if (bounded && (!wakeAt || deadline < *wakeAt)) wakeAt = deadline;
        if (wakeAt) {
            block.wake.wait_until(lock, *wakeAt);
        } else {
            block.wake.wait(lock);
        }
        // A signaller that set the result has already taken the block out of every list, so
        // nothing is left to undo.
        if (block.result != kWaitPending) break;
        // The loop does not call TrySatisfy again, so a Refresh that signals its object has to
        // dispatch it as well, or this wait would sleep on.
        RefreshAll(objects, count);
        // The result is tested again after the refresh, so a signal that arrives together with the
        // deadline wins over the time-out.
        if (block.result == kWaitPending && bounded && std::chrono::steady_clock::now() >= deadline) {
            Unregister(block);
            block.result = WAIT_TIMEOUT;
        }
    }
    return block.result;
}

bool NameFits(const char* name) {
    if (name != nullptr && std::strlen(name) > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

// The private flag ties the word to this process, so a section in shared memory cannot wake
// another process. Callers ignore the result because they read the word again after every sleep.
long Futex(LONG* word, int operation, LONG value) {
    return ::syscall(SYS_futex, word, operation | FUTEX_PRIVATE_FLAG, value, nullptr, nullptr, 0);
}

}  // namespace

// Room for the waiters an object usually has, so that a wait allocates nothing.
CWaitable::CWaitable(const char* name) : name(name ? name : "") {
    waiters.reserve(kWaitersReserved);
}

CWaitable::~CWaitable() = default;

void CWaitable::Refresh(LONGLONG /*now*/) {}

bool CWaitable::NextDue(LONGLONG& /*due*/) const {
    return false;
}

// The mutex is not recursive: code that holds it must change state and call Dispatch itself, since
// SetEvent and ReleaseSemaphore would lock it a second time.
std::mutex& DispatchLock() {
    return dispatchLock;
}

// Walks the waiters in order of arrival; i moves only past blocks that must go on waiting, as a
// removal shifts the next one into its place. With a semaphore at 2 and waiters A, B, C, where B
// also needs an unsignalled event, A takes one, B is skipped and C takes the last.
void Dispatch(CWaitable& object) {
    std::size_t i = 0;
    while (i < object.waiters.size() && object.IsSignalled()) {
        SWaitBlock* block = object.waiters[i];
        // The block's whole wait is tried, not just this object, because a wait for all needs its
        // other objects too. The index in the result counts within the waiter's own array.
        const DWORD result = TrySatisfy(block->objects, block->count, block->waitAll);
        if (result == kWaitPending) {
            ++i;
            continue;
        }
        block->result = result;
        Unregister(*block);  // removes it at i
        // Under the lock: the block lives on the waiter's stack only until the waiter sees its result.
        block->wake.notify_one();
    }
}

// The results stay pending, so each waiter goes round its loop in WaitOnObjects, refreshes its
// objects and sleeps until the new due time.
void NotifyWaiters(CWaitable& object) {
    for (SWaitBlock* block : object.waiters) block->wake.notify_one();
}

CWaitable* AcquireWaitable(HANDLE handle) {
    // Liveness is checked before the cast, because dynamic_cast reads the object itself.
    if (!IsLiveHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    CWaitable* object = dynamic_cast<CWaitable*>(handle);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The caller owns this reference and must release it on every path.
    object->AddRef();
    return object;
}

HANDLE CreateEventA(SECURITY_ATTRIBUTES* /*attributes*/, BOOL manualReset, BOOL initialState,
                    const char* name) {
    if (!NameFits(name)) return nullptr;
    HANDLE event = new CEventObject(manualReset != FALSE, initialState != FALSE, name);
    // Clears the last error, so a caller that looks for ERROR_ALREADY_EXISTS after a successful
    // create does not find a stale one.
    SetLastError(ERROR_SUCCESS);
    return event;
}

// Signals do not add up: setting an event that is already signalled changes nothing. If an
// automatic event has a waiter it can satisfy, the signal is used up before this returns.
BOOL SetEvent(HANDLE handle) {
    CEventObject* event = AcquireWaitableOfKind<CEventObject>(handle);
    if (event == nullptr) return FALSE;
    {
        std::lock_guard<std::mutex> guard(dispatchLock);
        event->signalled = true;
        Dispatch(*event);
    }
    // Outside the lock, since dropping a last reference may end the object's life.
    event->Release();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    CEventObject* event = AcquireWaitableOfKind<CEventObject>(handle);
    if (event == nullptr) return FALSE;
    {
        std::lock_guard<std::mutex> guard(dispatchLock);
        event->signalled = false;
    }
    event->Release();
    return TRUE;
}

BOOL PulseEvent(HANDLE handle) {
    CEventObject* event = AcquireWaitableOfKind<CEventObject>(handle);
    if (event == nullptr) return FALSE;
    {
        std::lock_guard<std::mutex> guard(dispatchLock);
        event->signalled = true;
        Dispatch(*event);
        // Set, dispatched and cleared under one hold of the lock, so no later wait can see the
        // pulse; with nobody waiting it is lost.
        event->signalled = false;
    }
    event->Release();
    return TRUE;
}

HANDLE CreateSemaphoreA(SECURITY_ATTRIBUTES* /*attributes*/, LONG initialCount, LONG maximumCount,
                        const char* name) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!NameFits(name)) return nullptr;
    HANDLE semaphore = new CSemaphoreObject(initialCount, maximumCount, name);
    SetLastError(ERROR_SUCCESS);
    return semaphore;
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LONG* previousCount) {
    CSemaphoreObject* semaphore = AcquireWaitableOfKind<CSemaphoreObject>(handle);
    if (semaphore == nullptr) return FALSE;
    DWORD error = ERROR_SUCCESS;
    {
        std::lock_guard<std::mutex> guard(dispatchLock);
        // The next test compares with the room left instead of adding, which could overflow. With
        // a maximum of 5 and a count of 3, releasing 3 exceeds the room of 2 and fails.
        if (releaseCount <= 0) {
            error = ERROR_INVALID_PARAMETER;
        } else if (releaseCount > semaphore->maximum - semaphore->count) {
            error = ERROR_TOO_MANY_POSTS;
        } else {
            // Reports the count before waiters take their share: releasing 3 at count 0 with two
            // single-object waiters reports 0 and leaves 1.
            if (previousCount != nullptr) *previousCount = semaphore->count;
            semaphore->count += releaseCount;
            Dispatch(*semaphore);
        }
    }
    semaphore->Release();
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    CWaitable* object = AcquireWaitable(handle);
    if (object == nullptr) return WAIT_FAILED;
    const DWORD result = WaitOnObjects(&object, 1, false, milliseconds);
    object->Release();
    return result;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    CWaitable* objects[MAXIMUM_WAIT_OBJECTS];
    // Counts the references held, so the clean-up releases exactly those; an entry that fails is
    // not counted.
    DWORD acquired = 0;
    DWORD error = ERROR_SUCCESS;
    for (; acquired < count; ++acquired) {
        objects[acquired] = AcquireWaitable(handles[acquired]);
        if (objects[acquired] == nullptr) {
            error = ERROR_INVALID_HANDLE;
            break;
        }
        // A duplicate would pass the check in TrySatisfy twice before being consumed twice, taking
        // a semaphore from 1 to -1.
        if (waitAll && std::find(objects, objects + acquired, objects[acquired]) != objects + acquired) {
            objects[acquired]->Release();
            error = ERROR_INVALID_PARAMETER;
            break;
        }
    }
    const DWORD result =
        error == ERROR_SUCCESS ? WaitOnObjects(objects, count, waitAll != FALSE, milliseconds) : WAIT_FAILED;
    for (DWORD i = 0; i < acquired; ++i) objects[i]->Release();
    // Set after the releases, so that nothing they do can replace the error.
    if (error != ERROR_SUCCESS) SetLastError(error);
    return result;
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

std::string GetKernelObjectName(HANDLE handle) {
    CWaitable* object = AcquireWaitable(handle);
    if (object == nullptr) return {};
    // Copied before the release, because Name() refers to a string inside the object.
    std::string name = object->Name();
    object->Release();
    return name;
}

BOOL WaitForWaitersForTest(HANDLE handle, DWORD count, DWORD milliseconds) {
    CWaitable* object = AcquireWaitable(handle);
    if (object == nullptr) return FALSE;
    bool reached = false;
    {
        std::unique_lock<std::mutex> lock(dispatchLock);
        // Sleeping gives up the lock, which is what lets other threads register. Waits satisfied
        // at once never enter the list and are not counted.
        reached = WaiterAdded().wait_for(lock, std::chrono::milliseconds(milliseconds),
                                         [&] { return object->waiters.size() >= count; });
    }
    object->Release();
    return reached ? TRUE : FALSE;
}

// These are plain stores, so no other thread may be using the section. Owner 0 means nobody, which
// relies on no thread having the id 0.
void InitializeCriticalSection(CRITICAL_SECTION* section) {
    if (section == nullptr) return;
    section->lockWord = 0;
    section->owningThread = 0;
    section->recursionCount = 0;
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
    if (section == nullptr) return;
    const DWORD self = CurrentThreadId();
    // A relaxed read is enough: only this thread ever stores its own id here, so a stale value
    // from another thread still means "not mine".
    if (__atomic_load_n(&section->owningThread, __ATOMIC_RELAXED) == self) {
        ++section->recursionCount;
        return;
    }
    LONG state = 0;
    if (!__atomic_compare_exchange_n(&section->lockWord, &state, 1, false, __ATOMIC_ACQUIRE,
                                     __ATOMIC_RELAXED)) {
        // Contended: mark the word as having sleepers and sleep on it until a Leave hands it over.
        if (state != 2) state = __atomic_exchange_n(&section->lockWord, 2, __ATOMIC_ACQUIRE);
        // An exchange that returns 0 has won the lock. The word then stays 2 even if nobody else
        // sleeps, at the cost of one needless wake. FUTEX_WAIT returns at once if the word is no
        // longer 2, so a Leave just before the sleep is not missed.
        while (state != 0) {
            Futex(&section->lockWord, FUTEX_WAIT, 2);
            state = __atomic_exchange_n(&section->lockWord, 2, __ATOMIC_ACQUIRE);
        }
    }
    __atomic_store_n(&section->owningThread, self, __ATOMIC_RELAXED);
    section->recursionCount = 1;
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
    if (section == nullptr) return FALSE;
    const DWORD self = CurrentThreadId();
    if (__atomic_load_n(&section->owningThread, __ATOMIC_RELAXED) == self) {
        ++section->recursionCount;
        return TRUE;
    }
    LONG state = 0;
    // A failed try leaves the word as it was and does not mark a sleeper, so it causes no wake in
    // Leave.
    if (!__atomic_compare_exchange_n(&section->lockWord, &state, 1, false, __ATOMIC_ACQUIRE,
                                     __ATOMIC_RELAXED)) {
        return FALSE;
    }
    __atomic_store_n(&section->owningThread, self, __ATOMIC_RELAXED);
    section->recursionCount = 1;
    return TRUE;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
    if (section == nullptr) return;
    if (__atomic_load_n(&section->owningThread, __ATOMIC_RELAXED) != CurrentThreadId()) return;
    if (--section->recursionCount > 0) return;
    // Cleared before the word is freed; in the other order this store could wipe out the id of the
    // next owner.
    __atomic_store_n(&section->owningThread, 0, __ATOMIC_RELAXED);
    // Release order makes the writes of this owner visible to the next one. Waking one sleeper is
    // enough, because it sets the word to 2 again and so its own Leave wakes the next.
    if (__atomic_exchange_n(&section->lockWord, 0, __ATOMIC_RELEASE) == 2) {
        Futex(&section->lockWord, FUTEX_WAKE, 1);
    }
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
    // No system resource is held, so deleting only returns the section to its free state.
    InitializeCriticalSection(section);
}

}  // namespace win32
