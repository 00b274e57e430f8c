/*
 * Implements one-shot timers as passive objects holding a due time on the platform clock. Setting
 * a timer stores that time, and Refresh turns it into a signal when called with a time at or past
 * it. Live timers form a linked list that the fake clock functions walk through ShiftArmedTimers
 * and FireDueTimers. The dispatch lock guards the list and the timers' state; those two functions
 * do not take it, so their caller must hold it.
 */
#include "platform/win32/win32_timer.h"

#include <cstdint>
#include <cstring>

#include "platform/win32/win32_sync_local.h"

namespace win32 {

namespace {

// A timer fires lazily: whoever looks at it at or after its due time (a wait that woke for it, a wait
// that starts, the fake clock when a test advances it) signals it. No thread of its own is needed.
class CWaitableTimerObject final : public CWaitable {
public:
    CWaitableTimerObject(bool manualReset, const char* name);

    bool IsSignalled() const override { return signalled; }
    void Consume() override {
        if (!manualReset) signalled = false;
    }
    // Needs the dispatch lock. Disarming makes one arming fire once, and both flags are settled
    // before Dispatch so that it finds the timer signalled.
    void Refresh(LONGLONG now) override {
        if (armed && now >= due) {
            armed = false;
            signalled = true;
            Dispatch(*this);
        }
    }
    // When the timer is not armed, dueAt is left untouched.
    bool NextDue(LONGLONG& dueAt) const override {
        if (armed) dueAt = due;
        return armed;
    }

    const bool manualReset;
    // Under the dispatch lock.
    bool signalled = false;
    // Never true together with signalled: arming clears the signal and firing disarms. Both are
    // false before the first arming or after cancelling a pending timer.
    bool armed = false;
    // Meaningful only while armed; in platform clock units.
    LONGLONG due = 0;
    CWaitableTimerObject* previous = nullptr;
    CWaitableTimerObject* next = nullptr;

protected:
    ~CWaitableTimerObject() override;
};

// Every live timer, for the fake clock; under the dispatch lock.
constinit CWaitableTimerObject* timers = nullptr;

CWaitableTimerObject::CWaitableTimerObject(bool manualReset, const char* name)
    : CWaitable(name), manualReset(manualReset) {
    // The lock is a plain std::mutex, so a timer must not be created by a thread already holding
    // it.
    std::lock_guard<std::mutex> guard(DispatchLock());
    next = timers;
    if (timers != nullptr) timers->previous = this;
    timers = this;
}

// Takes the dispatch lock itself, so the last reference must be released outside it; the functions
// below leave their locked block before Release.
CWaitableTimerObject::~CWaitableTimerObject() {
    std::lock_guard<std::mutex> guard(DispatchLock());
    if (previous != nullptr) previous->next = next;
    if (next != nullptr) next->previous = previous;
    // The head has no predecessor to relink, so the list start moves instead.
    if (timers == this) timers = next;
}

}  // namespace

void ShiftArmedTimers(LONGLONG shift) {
    for (CWaitableTimerObject* timer = timers; timer != nullptr; timer = timer->next) {
        // Adding the same shift to due times and clock keeps the remaining time. Waiters are
        // notified because a sleeping one may have planned its wake-up by the old clock.
        if (timer->armed) timer->due = AddClamped(timer->due, shift);
        NotifyWaiters(*timer);
    }
}

void FireDueTimers(LONGLONG now) {
    for (CWaitableTimerObject* timer = timers; timer != nullptr; timer = timer->next) timer->Refresh(now);
}

HANDLE CreateWaitableTimerA(SECURITY_ATTRIBUTES* /*attributes*/, BOOL manualReset, const char* name) {
    // A name of exactly MAX_PATH characters is still accepted.
    if (name != nullptr && std::strlen(name) > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    HANDLE timer = new CWaitableTimerObject(manualReset != FALSE, name);
    SetLastError(ERROR_SUCCESS);
    return timer;
}

BOOL SetWaitableTimer(HANDLE handle, const LARGE_INTEGER* dueTime, LONG period,
                      PTIMERAPCROUTINE /*completion*/, void* /*completionArgument*/, BOOL resume) {
    CWaitableTimerObject* timer = AcquireWaitableOfKind<CWaitableTimerObject>(handle);
    if (timer == nullptr) return FALSE;
    DWORD error = ERROR_SUCCESS;
    // Must come first: the next test dereferences dueTime.
    if (dueTime == nullptr || period < 0) {
        error = ERROR_INVALID_PARAMETER;
    } else if (dueTime->QuadPart > 0 || period > 0) {
        error = ERROR_NOT_SUPPORTED;
    } else {
        std::lock_guard<std::mutex> guard(DispatchLock());
        const LONGLONG now = ReadPlatformClock();
        // Relative times are negative: -50,000,000 becomes 50,000,000 units, 5 seconds. INT64_MIN
        // has no positive counterpart, so it takes the largest value instead of overflowing.
        const LONGLONG relative = dueTime->QuadPart == INT64_MIN ? INT64_MAX : -dueTime->QuadPart;
        timer->signalled = false;
        timer->armed = true;
        timer->due = AddClamped(now, relative);
        // A due time of 0 gives due == now, so the timer fires here without waiting for anyone to
        // look.
        timer->Refresh(now);
        NotifyWaiters(*timer);
    }
    timer->Release();
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    SetLastError(resume != FALSE ? ERROR_NOT_SUPPORTED : ERROR_SUCCESS);
    return TRUE;
}

BOOL CancelWaitableTimer(HANDLE handle) {
    CWaitableTimerObject* timer = AcquireWaitableOfKind<CWaitableTimerObject>(handle);
    if (timer == nullptr) return FALSE;
    {
        std::lock_guard<std::mutex> guard(DispatchLock());
        // Refresh ignores a disarmed timer, so the old due time can stay.
        timer->armed = false;
    }
    timer->Release();
    return TRUE;
}

}  // namespace win32
