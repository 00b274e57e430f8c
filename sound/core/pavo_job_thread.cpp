/*
 * Runs one job at a time on a single worker thread while the caller waits. The caller stores the
 * job and sets jobEvent; the worker sets readyEvent once it is idle again. The lock is held from
 * hand-over to completion, so callers queue and the shared job fields need no other guard.
 */
#include "sound/core/pavo_job_thread.h"

#include "platform/win32/win32_com.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_thread.h"

namespace {

constexpr win32::SIZE_T kStackSize = 0x10000;

}  // namespace

CPavoJobThread::CPavoJobThread() {
    win32::InitializeCriticalSection(&lock);
}

CPavoJobThread::~CPavoJobThread() {
    Stop();
    win32::DeleteCriticalSection(&lock);
}

bool CPavoJobThread::Start() {
    win32::CCriticalSectionLock held(&lock);
    if (thread != nullptr) return false;
    quit = 0;
    jobEvent = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
    readyEvent = win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr);
    if (jobEvent != nullptr && readyEvent != nullptr) {
        thread = win32::CreateThread(nullptr, kStackSize, ThreadMain, this, 0, nullptr);
    }
    // A failed event also leaves the thread null, so this test covers all three creations.
    if (thread == nullptr) {
        CloseEvents();
        return false;
    }
    return true;
}

void CPavoJobThread::Stop() {
    win32::CCriticalSectionLock held(&lock);
    if (thread != nullptr) {
        win32::WaitForSingleObject(readyEvent, win32::INFINITE);
        quit = 1;
        win32::ResetEvent(readyEvent);
        win32::SetEvent(jobEvent);
        win32::WaitForSingleObject(thread, win32::INFINITE);
        win32::CloseHandle(thread);
        thread = nullptr;
    }
    CloseEvents();
}

// A job on the worker must not call Run: the waiting caller holds the lock, so both threads would
// block forever.
void CPavoJobThread::Run(JobFunction job, void* jobArgument) {
    win32::CCriticalSectionLock held(&lock);
    if (thread == nullptr) {
        job(jobArgument);
        return;
    }
    win32::WaitForSingleObject(readyEvent, win32::INFINITE);
    function = job;
    argument = jobArgument;
    // Reset before the job is released: left set, the last wait would return at once; reset
    // afterwards, it could erase the worker's completion signal and hang the caller.
    win32::ResetEvent(readyEvent);
    win32::SetEvent(jobEvent);
    win32::WaitForSingleObject(readyEvent, win32::INFINITE);
}

void CPavoJobThread::CloseEvents() {
    if (jobEvent != nullptr) win32::CloseHandle(jobEvent);
    if (readyEvent != nullptr) win32::CloseHandle(readyEvent);
    jobEvent = nullptr;
    readyEvent = nullptr;
}

win32::DWORD CPavoJobThread::ThreadMain(void* self) {
    auto* owner = static_cast<CPavoJobThread*>(self);
    const win32::HRESULT com = win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED);
    for (;;) {
        win32::SetEvent(owner->readyEvent);
        win32::WaitForSingleObject(owner->jobEvent, win32::INFINITE);
        if (owner->quit != 0) break;
        owner->function(owner->argument);
    }
    if (com == win32::S_OK) win32::CoUninitialize();
    return 0;
}
