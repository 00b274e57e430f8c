// An engine thread: created suspended, resumed at once, and running its routine only after its owner
// sets the start event. The running thread holds its own reference, so the object lives until both the
// owner and the thread have released it.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"
#include "platform/win32/win32_types.h"

namespace zuno {

class CDX9SimpleThread;
using ThreadRoutine = std::uint32_t (*)(CDX9SimpleThread* thread, void* userData);

class CDX9SimpleThread : public CSafeResource {
public:
    void Destroy() override;

    std::uint32_t GetThreadId() const { return threadId; }
    win32::HANDLE GetHandle() const { return threadHandle; }
    // Auto-reset; setting it lets the routine start (and serves later as the thread's wake event).
    win32::HANDLE GetStartEvent() const { return startEvent; }
    bool HasName() const { return hasName != 0; }
    // The name stored behind the object; empty without one.
    const char* GetName() const;
    void* GetUserData() const { return userData; }

private:
    friend class CDX9System;

    CDX9SimpleThread() = default;
    ~CDX9SimpleThread() override = default;
    static win32::DWORD EntryPoint(void* thread);

    std::uint32_t threadId = 0;
    win32::HANDLE threadHandle = nullptr;
    win32::HANDLE startEvent = nullptr;
    std::int32_t hasName = 0;
    void* userData = nullptr;
    ThreadRoutine routine = nullptr;
};

}  // namespace zuno
