// State 29: the passage into a menu state whose UI resource sets may not be resident. It loads the target's
// sets on a worker thread behind the loading screen, then replaces itself with the target.
#pragma once

#include <atomic>
#include <cstdint>

#include "flow/scene_state.h"
#include "flow/scene_state_manager.h"

namespace zuno {
class IMemoryAllocator;
}
class CEventHolder;
class CNamedThread;

class CStateMenuLoad final : public CSceneState {
public:
    static constexpr std::int32_t kId = 29;
    // The state that leaves without the fade-out: it shows its own loading screen.
    static constexpr std::int32_t kNoFadeOutTarget = 24;
    static constexpr float kFadeInSeconds = 1.0f;
    static constexpr std::int32_t kWorkerLevel = 3;
    static constexpr std::uint32_t kWorkerStackSize = 0x8000;
    static constexpr const char* kWorkerName = "CStateMenuLoad";

    CStateMenuLoad() = default;
    ~CStateMenuLoad() override;

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t target, std::int32_t b, std::int32_t c, std::int32_t d) override;
    // Towards the title.
    void Start() override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void Draw() override;

    std::int32_t targetId = kSceneStateNone;
    std::int32_t argumentB = 0;
    std::int32_t argumentC = 0;
    std::int32_t argumentD = 0;
    // The state that committed this one.
    std::int32_t previousId = kSceneStateNone;
    std::int32_t ready = 0;
    std::int32_t residentAtEnter = 0;
    // 1 while the load is to run on the main thread because no worker could be made, 2 once it has run.
    std::int32_t mainThreadLoad = 0;
    zuno::IMemoryAllocator* allocator = nullptr;
    CNamedThread* worker = nullptr;
    // Manual reset; set by the worker when its load has ended.
    CEventHolder* doneEvent = nullptr;
    // 1 when every set of the target is resident; written by the worker before it sets the done event.
    std::atomic<std::int32_t> workerResult{0};

private:
    // On the worker thread: the load, its result, the done event; nothing else of the state.
    static std::uint32_t WorkerRoutine(CNamedThread* thread, void* self);
    // Makes the worker and its event and starts it; false (with nothing left over) when either fails.
    bool StartWorker();
    void ReleaseWorker();
    // The load has ended, on either thread.
    bool IsLoadFinished() const;
    void CommitToTarget();
};
