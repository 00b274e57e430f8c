// The scene state machine: a stack of up to ten live states, the committed state id, at most one pending
// request (replace, push or pop) with its four arguments, and the loading callback drawn while a state
// enters on the initialisation thread. States ask for transitions; the application carries them out at a
// fixed point of its frame and asks which state is visible for updating and drawing.
#pragma once

#include <atomic>
#include <cstdint>

class CSceneState;
namespace zuno {
class CDX9CriticalSection;
}

// Ids run from 0 to 41; 42 is no state and no request. Id 4 is the reset state.
inline constexpr std::int32_t kSceneStateCount = 42;
inline constexpr std::int32_t kSceneStateNone = 42;
inline constexpr std::int32_t kSceneStateReset = 4;
inline constexpr std::int32_t kSceneStackSize = 10;
// What RequestPush and RequestPop answer for a request that the stack cannot take.
inline constexpr std::int32_t kSceneRequestRefused = -1;

// Bits of a SceneStateFlags byte.
inline constexpr std::uint8_t kSceneFlagMenuInput = 0x1;     // the left stick also acts as direction buttons
inline constexpr std::uint8_t kSceneFlagResetAllowed = 0x2;  // a pending reset may clear the stack

// One flag byte per state id; bits 2 and 3 are set in places but mean nothing to the game. Every id but
// 11 (battle play) has menu-style input, and only 23 (main menu) allows a reset.
inline constexpr std::uint8_t SceneStateFlags[kSceneStateCount] = {
    5, 5, 1, 5, 5, 5, 5, 5, 5, 5,  // 0-9
    5, 4, 1, 1, 1, 1, 5, 5, 5, 5,  // 10-19
    5, 5, 1, 7, 5, 1, 5, 5, 5, 5,  // 20-29
    5, 5, 5, 5, 5, 5, 5, 1, 9, 1,  // 30-39
    5, 5,                          // 40-41
};

using LoadingCallback = void (*)();

class CSceneStateManager {
public:
    enum Mode : std::int32_t { ModeReplace = 0, ModePush = 1, ModePop = 2, ModeDone = 3 };
    enum DrawMode : std::int32_t { DrawTopOnly = 0, DrawTopTwo = 1, DrawWholeStack = 2 };

    // Bits of flags. Threaded entry: the state being entered enters on the initialisation thread. Reset
    // requested: read by the application; nothing in the game flow sets it.
    static constexpr std::uint8_t kFlagThreadedEntry = 0x1;
    static constexpr std::uint8_t kFlagResetRequested = 0x2;

    CSceneStateManager() = default;
    CSceneStateManager(const CSceneStateManager&) = delete;
    CSceneStateManager& operator=(const CSceneStateManager&) = delete;
    // Tears down what is left; after the application's shutdown there is nothing.
    ~CSceneStateManager();

    // Requests, called by states and menu screens. Each answers the request that was pending before the call
    // (kSceneStateNone: accepted); while one is pending nothing changes. A push onto a full stack or a pop of
    // the last state is refused with kSceneRequestRefused and changes nothing.
    std::int32_t RequestPush(std::int32_t id);
    std::int32_t RequestPop();
    // A replace has no arguments of its own: it is committed like the others.
    std::int32_t RequestReplace(std::int32_t id);
    // Publishes the pending request as the current id with the arguments for Enter or Resume; answers it.
    std::int32_t CommitTransition(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);

    // Frame operations, called by the application on the main thread.
    int IsTransitionPending();
    void NotifyTransition();
    void ApplyTransition();
    // Enters (or, after a pop, resumes) the top state; on the initialisation thread during a threaded entry.
    void EnterCurrent();
    int CanResetVisibleState();
    CSceneState* GetVisibleState();
    // Terminates, leaves and deletes every state; id 4 becomes current with nothing requested.
    void ClearStack();
    void PreDrawVisible();
    void DrawVisible();
    void PostDrawVisible();
    int IsCurrentStateInDrawList() const;
    // The application's loading-frame callback: loadingCallback under the lock.
    void DrawLoadingFrame();
    // Ends a threaded state's loading screen: at once on the main thread, after the initialisation thread has
    // ended on any other.
    void EndLoadingScreen();

    // The last step of the application's initialisation: the lock, and the commit of the first state (0 when
    // nothing was requested before).
    void Init();
    // At shutdown: every state is left (not terminated) and deleted; the lock is released.
    void Teardown();

    std::atomic<std::int32_t> mode{ModeDone};
    std::int32_t previousId = kSceneStateNone;
    std::int32_t currentId = kSceneStateNone;
    std::int32_t requestedId = kSceneStateNone;
    // Owned; index 0 at the bottom.
    CSceneState* stack[kSceneStackSize] = {};
    std::int32_t top = 0;
    std::int32_t enterArgs[4] = {};
    LoadingCallback loadingCallback = nullptr;
    // Set by EndLoadingScreen off the main thread; applied once the initialisation thread has ended.
    std::atomic<std::int32_t> deferredEndLoading{0};
    std::int32_t drawMode = DrawTopOnly;
    std::int32_t savedDrawMode = 0;
    std::uint8_t flags = 0;
    zuno::CDX9CriticalSection* lock = nullptr;

private:
    // Index of the visible state: below the new top during a push, above it during a pop.
    std::int32_t VisibleIndex() const;
    void DeleteSlot(std::int32_t index);
};

// The one scene state manager of the game.
CSceneStateManager& GetSceneStateManager();
