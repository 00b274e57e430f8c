// Waitable timers: one-shot, relative due times in 100-ns units, waitable with WaitForSingleObject and
// WaitForMultipleObjects. They run on the platform clock, so a test's fake clock fires them. Every call may
// be made from any thread.
#pragma once

#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_types.h"

namespace win32 {

using PTIMERAPCROUTINE = void (*)(void* argument, DWORD timerLowValue, DWORD timerHighValue);

// A manual-reset timer stays signalled until it is set again; a synchronisation timer (manualReset FALSE)
// is reset by the wait it satisfies. The name labels the timer (see win32_sync.h).
HANDLE CreateWaitableTimerA(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, const char* name);

// Arms the timer to signal once, `-dueTime` 100-ns units from now (0 signals at once), and clears its
// signal. Only relative one-shot timers exist here: a positive (absolute) due time or a non-zero period
// fails with ERROR_NOT_SUPPORTED, a negative period or a null due time with ERROR_INVALID_PARAMETER. The
// completion routine would only run in an alertable wait, which this platform has not, so it never runs.
// With `resume` set the call succeeds and reports ERROR_NOT_SUPPORTED: there is no system sleep to end.
BOOL SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG period, PTIMERAPCROUTINE completion,
                      void* completionArgument, BOOL resume);

// Disarms the timer; its signalled state stays as it is.
BOOL CancelWaitableTimer(HANDLE timer);

}  // namespace win32
