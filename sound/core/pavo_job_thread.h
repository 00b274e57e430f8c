// The sound device's own thread: every piece of engine work of the library (building and tearing down the
// graph, the sound-effect player's engine part, each per-frame commit) runs here as a job, one at a time,
// in the COM multithreaded apartment, while its caller waits.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_types.h"

class CPavoJobThread {
public:
    using JobFunction = void (*)(void* argument);

    CPavoJobThread();
    ~CPavoJobThread();
    CPavoJobThread(const CPavoJobThread&) = delete;
    CPavoJobThread& operator=(const CPavoJobThread&) = delete;

    // Creates the events and starts the thread; false when a thread already exists or a step fails (what
    // was made is closed again).
    bool Start();
    // Ends the thread once its current job has returned, joins it and closes the events.
    void Stop();
    // Runs function(argument) on the thread and returns when it has; without a thread it runs on the caller.
    // Holds the job lock throughout, so jobs never overlap. Never called from a job.
    void Run(JobFunction function, void* argument);

    bool IsRunning() const { return thread != nullptr; }
    // The job lock: outermost of the library's locks, before the device lock.
    win32::CRITICAL_SECTION* GetLock() { return &lock; }

private:
    static win32::DWORD ThreadMain(void* self);
    void CloseEvents();

    win32::CRITICAL_SECTION lock;
    win32::HANDLE thread = nullptr;
    win32::HANDLE jobEvent = nullptr;    // automatic: a job is waiting
    win32::HANDLE readyEvent = nullptr;  // manual: the thread waits for a job (set again when one returned)
    std::atomic<std::uint32_t> quit{0};
    JobFunction function = nullptr;
    void* argument = nullptr;
};
