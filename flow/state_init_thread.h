// The threaded entry of a scene state: the manager's EnterCurrent runs on the thread "_GameStateInitialize"
// while the main thread keeps drawing loading frames, for states whose entry does long work.
#pragma once

#include <cstdint>

class CEventHolder;
class CNamedThread;
class CSceneStateManager;
namespace zuno {
class IMemoryAllocator;
}

class CStateInitThread {
public:
    static constexpr std::int32_t kLevel = 3;
    static constexpr std::uint32_t kStackSize = 0x20000;
    static constexpr const char* kName = "_GameStateInitialize";

    CStateInitThread() = default;
    CStateInitThread(const CStateInitThread&) = delete;
    CStateInitThread& operator=(const CStateInitThread&) = delete;

    // Makes the done event (manual reset) and starts the thread, which runs the manager's EnterCurrent and
    // then sets the event; both come from the allocator. False, with nothing left behind, when either cannot
    // be had.
    bool Start(CSceneStateManager* manager, zuno::IMemoryAllocator* allocator);
    // True from Start until the entry has returned.
    bool IsRunning() const;
    // Joins the thread and closes the event, then applies an EndLoadingScreen that the entry deferred.
    void Stop();

    CNamedThread* GetThread() const { return thread; }

private:
    static std::uint32_t Run(CNamedThread* thread, void* self);

    CSceneStateManager* manager = nullptr;
    zuno::IMemoryAllocator* allocator = nullptr;
    CNamedThread* thread = nullptr;
    CEventHolder* done = nullptr;
};

// Drawn by the main thread, once per call, while a threaded entry runs.
using LoadingFrameRoutine = void (*)(void* context);

// Enters the manager's current state: on the initialisation thread when its flags bit 0 asks for it, with
// loadingFrame(context) called here until the entry has ended; here when the bit is clear, and also when the
// thread or its done event cannot be made.
void EnterCurrentState(CSceneStateManager& manager, zuno::IMemoryAllocator* allocator,
                       LoadingFrameRoutine loadingFrame, void* context);
