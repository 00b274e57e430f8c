// Threads: creation (optionally suspended), resume, priority, names, exit codes, thread ids. A thread
// handle is waitable (signalled once the routine has returned) and its object stays alive while the thread
// runs, even after CloseHandle. Every call may be made from any thread.
#pragma once

#include <cstddef>
#include <string>

#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_types.h"

namespace win32 {

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

// Starts `routine(parameter)` on a new thread whose exit code is the routine's result. Flags: 0 or
// CREATE_SUSPENDED (the routine does not run before ResumeThread). The stack is at least the size asked
// for and never smaller than the system's minimum or 1 MiB, the reservation a thread of the original
// executable always had (a smaller size only set how much of it was committed at first); 0 asks for that
// default. threadId may be null. Fails with ERROR_INVALID_PARAMETER (null routine, unknown flags) or
// ERROR_NOT_ENOUGH_MEMORY (the system cannot make the thread).
HANDLE CreateThread(SECURITY_ATTRIBUTES* attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE routine,
                    void* parameter, DWORD creationFlags, DWORD* threadId);

// Answers the suspend count before the call (1 for a thread created suspended, then 0) and starts the
// thread when it reaches 0; (DWORD)-1 with ERROR_INVALID_HANDLE for a bad handle.
DWORD ResumeThread(HANDLE thread);

// One of the THREAD_PRIORITY_ values, else ERROR_INVALID_PARAMETER. Best effort: applied to the system
// thread as far as the system allows (raising a priority usually needs privileges) and TRUE either way.
BOOL SetThreadPriority(HANDLE thread, INT priority);

// Names the calling thread: a thread made by CreateThread keeps the full name for GetThreadName; the
// system (debuggers, process lists) gets its first 15 characters. FALSE with ERROR_INVALID_PARAMETER for a
// null name.
BOOL SetCurrentThreadName(const char* name);

// The full name the thread gave itself; empty when it has none or for a bad handle.
std::string GetThreadName(HANDLE thread);

// STILL_ACTIVE while the thread has not finished (suspended included), then the routine's result.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

// The system id of the calling thread; the id CreateThread reports for a thread is the one it sees here.
DWORD GetCurrentThreadId();

// Tests only: every thread CreateThread made calls `hook` once its end is signalled, before it lets go of
// anything it still holds, so that a test can hold it there; null removes the hook.
void SetThreadEndHookForTest(void (*hook)());

// Tests only: how many thread objects are alive (held by a handle, a wait or the running thread).
std::size_t CountThreadObjectsForTest();

}  // namespace win32
