// The 40 achievements: unlocked from the main thread, stored one at a time by a worker thread once the
// user's statistics were received, with the completion achievement granted when all others are unlocked.
// The store's answers arrive through three callbacks inside the per-frame pump, on the main thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/store/store_client.h"
#include "platform/win32/win32_types.h"

namespace zuno {
class IMemoryAllocator;
}
class CEventHolder;
class CNamedThread;

inline constexpr std::int32_t kAchievementCount = 40;
// Granted by the statistics answer once achievements 0 to 38 are unlocked.
inline constexpr std::int32_t kCompletionAchievement = 39;

// The store's identifier of an achievement; null outside 0..39.
const char* GetAchievementId(std::int32_t index);

// The worker counts its wait for the first statistics answer here, once a frame, and a start-up scene
// state counts its own wait with it too; both give up at kAchievementRequestLimit (a minute).
inline constexpr std::int32_t kAchievementRequestLimit = 3600;
inline std::atomic<std::int32_t> AchievementRequestCount{0};
// Set when the worker's loop has ended; cleared when a worker is created.
inline std::atomic<std::int32_t> AchievementWorkerFinished{0};

class CAchievementManager {
public:
    // Registers the three callbacks and asks the store for the application id; destroying the manager
    // unregisters them, so its worker must have been stopped first.
    explicit CAchievementManager(zuno::IMemoryAllocator* allocator);
    CAchievementManager(const CAchievementManager&) = delete;
    CAchievementManager& operator=(const CAchievementManager&) = delete;

    // The worker in its events, created but not started; false when any part cannot be had.
    bool CreateWorker();
    // Lets the worker run; called by a start-up scene state, which then waits while requestInFlight is set.
    void Start();
    // Queues the achievement for the worker: 1 when it is already unlocked, else 0 (and nothing before
    // Start or for an index outside 0..39).
    std::int32_t Unlock(std::int32_t index);
    // Sets the stop event and wakes the worker every second until its loop ends, joins it and frees its
    // events; later unlocks do nothing.
    void Stop();

    zuno::IMemoryAllocator* owner;
    store::AppId appId = 0;
    // The words below are shared by the main thread (unlocks, callbacks) and the worker.
    std::atomic<std::int32_t> statsReceived{0};
    std::atomic<std::int32_t> storeInFlight{0};
    std::atomic<std::int32_t> requestInFlight{0};
    std::atomic<std::int32_t> completionUnlocked{0};
    std::atomic<std::int32_t> started{0};
    // 0, or -1 when a statistics request failed; valid once AchievementWorkerFinished is set.
    std::atomic<std::int32_t> workerResult{0};
    // Written by the main thread, cleared by the worker once stored.
    std::atomic<std::uint8_t> pending[kAchievementCount] = {};
    // The store's unlocked state from the last statistics answer; main thread only.
    std::uint8_t unlocked[kAchievementCount] = {};
    CNamedThread* worker = nullptr;
    // Manual reset: set while the worker is outside its store loop.
    CEventHolder* outsideEvent = nullptr;
    // Manual reset: set while the worker waits for work.
    CEventHolder* waitingEvent = nullptr;
    // Automatic reset: wakes the worker.
    CEventHolder* wakeEvent = nullptr;
    // The pause between two stores; a timer on the platform clock, so that tests step it.
    win32::HANDLE pauseTimer = nullptr;

private:
    static std::uint32_t WorkerRoutine(CNamedThread* thread, void* self);
    std::int32_t RunWorker(CNamedThread* thread);
    // Sets requestInFlight and asks for the statistics when the user is logged on; false when no request
    // went out.
    bool RequestStats();
    void StoreOnePending();
    bool HasPending() const;
    // False when the stop event ended the pause.
    bool PauseBetweenStores(CNamedThread* thread);

    void OnStatsReceived(store::SUserStatsReceived* result);
    void OnStatsStored(store::SUserStatsStored* result);
    void OnAchievementStored(store::SUserAchievementStored* result);

    store::CStoreCallback<CAchievementManager, store::SUserStatsReceived> statsReceivedCallback;
    store::CStoreCallback<CAchievementManager, store::SUserStatsStored> statsStoredCallback;
    store::CStoreCallback<CAchievementManager, store::SUserAchievementStored> achievementStoredCallback;
};

// Once: the manager on the allocator with its worker created; 1 when it exists, 0 when it cannot be made.
int CreateAchievementManager(zuno::IMemoryAllocator* allocator);
CAchievementManager* GetAchievementManager();
// Stops the worker; nothing when there is no manager.
void StopAchievementManager();
// Stops the worker and frees the manager; nothing when there is none.
void DestroyAchievementManager();

// Unlocks each achievement whose flag is set and that the store has not reported unlocked; nothing
// without a manager.
void UnlockAchievementFlags(const std::uint8_t (&flags)[kAchievementCount]);
// Sets the game-system manager's achievement flags that the progress record earns and unlocks them.
void EvaluateProgressAchievements();
