// A game worker thread: an engine thread with a stop event, running routine(thread, context).
#pragma once

#include <cstdint>

namespace zuno {
class CDX9SimpleThread;
class IMemoryAllocator;
}  // namespace zuno
class CEventHolder;
class CNamedThread;

using NamedThreadRoutine = std::uint32_t (*)(CNamedThread* thread, void* context);

class CNamedThread {
public:
    zuno::CDX9SimpleThread* GetThread() const { return thread; }
    CEventHolder* GetStopEvent() const { return stopEvent; }
    bool IsStopRequested() const;
    // Sets the engine thread's start event: the first time it starts the routine, later it wakes a
    // routine that waits on it.
    void Wake() const;
    // Sets the stop event, wakes the thread, waits for its end and releases everything it owns; the
    // caller frees the CNamedThread itself.
    void Destroy(zuno::IMemoryAllocator* allocator);

private:
    friend CNamedThread* CreateNamedThread(zuno::IMemoryAllocator*, void*, NamedThreadRoutine, std::int32_t, bool,
                                           std::uint32_t, const char*);
    static std::uint32_t Trampoline(zuno::CDX9SimpleThread* thread, void* self);

    zuno::CDX9SimpleThread* thread;
    CEventHolder* stopEvent;
    NamedThreadRoutine routine;
    void* context;
};

// Level 0-6 as for engine threads; with startNow the routine runs at once, otherwise after Wake.
CNamedThread* CreateNamedThread(zuno::IMemoryAllocator* allocator, void* context, NamedThreadRoutine routine,
                                std::int32_t level, bool startNow, std::uint32_t stackSize, const char* name);
