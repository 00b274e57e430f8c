#include "flow/state_menu_load.h"

#include "app/application.h"
#include "app/event_holder.h"
#include "app/memory_pools.h"
#include "app/named_thread.h"
#include "engine/core/memory_allocator.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/widgets/loading_indicator.h"

namespace {

constexpr std::int32_t kCharacterSelectState = 33;
constexpr std::int32_t kStartupSaveCheckState = 5;
constexpr std::int32_t kTitleState = 9;

}  // namespace

CStateMenuLoad::~CStateMenuLoad() {
    ReleaseWorker();
}

void CStateMenuLoad::Enter(std::int32_t target, std::int32_t b, std::int32_t c, std::int32_t d) {
    targetId = target;
    argumentB = b;
    argumentC = c;
    argumentD = d;
    previousId = GetSceneStateManager().previousId;
    // The save check may have changed the flag that picks the loading picture.
    if (previousId == kStartupSaveCheckState) {
        ReleaseLoadingBackground();
        LoadLoadingBackground();
    }
    const std::int32_t mask = target >= 0 && target < kUiResourceGroupStates ? UiResourceGroupMasks[target] : 0;
    ready = AreUiResourceSetsLoaded(mask);
    if (ready != 0) {
        residentAtEnter = 1;
        return;
    }
    residentAtEnter = 0;
    if (CScreenFxManager* fx = GetScreenFxManager()) {
        fx->SetCovered();
        fx->FadeInTimed(kFadeInSeconds);
    }
    // Without a worker the loading screen would stay for ever: Update loads on the main thread instead.
    if (!StartWorker()) mainThreadLoad = 1;
}

void CStateMenuLoad::Start() {
    Enter(kTitleState, 0, 0, 0);
    LoadingIndicatorFrameCount = 0;
    LoadingIndicatorScrollCount = 0;
}

bool CStateMenuLoad::StartWorker() {
    allocator = GetPool(15);
    worker = CreateNamedThread(allocator, this, &CStateMenuLoad::WorkerRoutine, kWorkerLevel, false,
                               kWorkerStackSize, kWorkerName);
    if (worker == nullptr) return false;
    doneEvent = CreateEventHolder(allocator, false);
    if (doneEvent == nullptr) {
        ReleaseWorker();
        return false;
    }
    doneEvent->Reset();
    worker->Wake();
    return true;
}

std::uint32_t CStateMenuLoad::WorkerRoutine(CNamedThread* thread, void* self) {
    // A worker destroyed before it was started is woken only to end.
    if (thread->IsStopRequested()) return 0;
    auto* state = static_cast<CStateMenuLoad*>(self);
    state->workerResult.store(IsUiResourceGroupLoaded(state->targetId), std::memory_order_release);
    state->doneEvent->Set();
    return 0;
}

void CStateMenuLoad::ReleaseWorker() {
    if (worker != nullptr) {
        worker->Destroy(allocator);
        allocator->Free(worker);
        worker = nullptr;
    }
    if (doneEvent != nullptr) {
        doneEvent->Destroy(allocator);
        doneEvent = nullptr;
    }
    allocator = nullptr;
}

void CStateMenuLoad::Leave() {
    ReleaseWorker();
}

bool CStateMenuLoad::IsLoadFinished() const {
    return mainThreadLoad == 2 || (doneEvent != nullptr && doneEvent->IsSet());
}

std::int32_t CStateMenuLoad::Update(float /*step*/) {
    const CScreenFxManager* fx = GetScreenFxManager();
    const bool busy = residentAtEnter == 0 && fx != nullptr && fx->IsSlotBusy(CScreenFxManager::kFade1);
    if (ready == 0) {
        if (mainThreadLoad == 1) {
            workerResult.store(IsUiResourceGroupLoaded(targetId), std::memory_order_release);
            mainThreadLoad = 2;
        }
        // A failed load goes on to the target all the same, which then runs without the missing sets;
        // only a quit, which ends the program anyway, keeps the loading screen.
        const bool loaded = workerResult.load(std::memory_order_acquire) != 0 ||
                            (IsLoadFinished() && GetApplication().quit.load() == 0);
        if (!busy && loaded) {
            ready = 1;
            if (targetId != kNoFadeOutTarget) {
                if (CScreenFxManager* fade = GetScreenFxManager()) fade->StartFadeOut();
            }
        }
        return 0;
    }
    if (!busy) CommitToTarget();
    return 0;
}

void CStateMenuLoad::CommitToTarget() {
    CSceneStateManager& manager = GetSceneStateManager();
    // A request another part made meanwhile stands, with its mode.
    manager.RequestReplace(targetId);
    if (previousId == kCharacterSelectState) {
        manager.CommitTransition(argumentB, argumentC, argumentD, 0);
    } else {
        manager.CommitTransition(0, 0, 0, 0);
    }
}

void CStateMenuLoad::Draw() {
    if (residentAtEnter == 0 && GetLoadingIndicator() != nullptr) DrawLoadingIndicatorStep();
}
