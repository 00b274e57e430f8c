// Internals shared by the waitable kernel objects (events, semaphores, threads, waitable timers), the waits
// and the platform clock. Every field below that says "under the dispatch lock" is read and written only
// while DispatchLock() is held; it is the one lock of all waitable state, taken last (no other lock of the
// platform is taken while it is held).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/win32_kernel.h"

namespace win32 {

class CWaitable;

// A wait in progress: lives on the waiting thread's stack and sits in the waiter list of every object it
// waits on until a signal satisfies it (result set by the signaller) or its time-out ends it.
struct SWaitBlock {
    CWaitable* const* objects;
    DWORD count;
    bool waitAll;
    DWORD result;
    std::condition_variable wake;
};

inline constexpr DWORD kWaitPending = 0xFFFFFFFEu;
inline constexpr std::size_t kWaitersReserved = 4;

// Base of every object a wait can name. A signal hands the object straight to the waiters that it
// satisfies, in the order they began waiting, so an automatic-reset object wakes exactly one of them.
class CWaitable : public CKernelObject {
public:
    explicit CWaitable(const char* name);

    // Under the dispatch lock.
    virtual bool IsSignalled() const = 0;
    // Takes the signal for a satisfied wait (resets an automatic object, counts a semaphore down).
    virtual void Consume() = 0;
    // Brings time-driven state up to date at platform clock value `now` (timers fire here).
    virtual void Refresh(LONGLONG now);
    // The platform clock value at which the object becomes signalled by itself, if any.
    virtual bool NextDue(LONGLONG& due) const;

    const std::string& Name() const { return name; }

    std::vector<SWaitBlock*> waiters;  // under the dispatch lock

protected:
    ~CWaitable() override;

private:
    const std::string name;
};

std::mutex& DispatchLock();

// Under the dispatch lock: satisfies the object's waiters while it stays signalled, waking each.
void Dispatch(CWaitable& object);

// Wakes every waiter of the object so that each recomputes when it must wake (a timer moved).
void NotifyWaiters(CWaitable& object);

// The live waitable object a handle names with one added reference, or null (last error set to
// ERROR_INVALID_HANDLE) for a bad handle or an object that cannot be waited on.
CWaitable* AcquireWaitable(HANDLE handle);

// The same for one kind of waitable object; another kind is a bad handle too.
template <typename T>
T* AcquireWaitableOfKind(HANDLE handle) {
    CWaitable* object = AcquireWaitable(handle);
    if (object == nullptr) return nullptr;
    if (T* kind = dynamic_cast<T*>(object)) return kind;
    object->Release();
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

// Platform clock in performance-counter units (100 ns): the fake clock when one is installed, whether or
// not the performance counter is reported absent.
LONGLONG ReadPlatformClock();
// Clock arithmetic that stops at the ends of the range instead of overflowing.
inline LONGLONG AddClamped(LONGLONG a, LONGLONG b) {
    LONGLONG sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? INT64_MAX : INT64_MIN;
}
bool IsFakeClockInstalled();

// Under the dispatch lock, called by the fake clock: every armed timer moves its due time by `shift`,
// then every timer due at `now` fires.
void ShiftArmedTimers(LONGLONG shift);
void FireDueTimers(LONGLONG now);

// The calling thread's id, cached per thread.
DWORD CurrentThreadId();

}  // namespace win32
