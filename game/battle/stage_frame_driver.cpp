#include "game/battle/stage_frame_driver.h"

#include <algorithm>

#include "app/app_window.h"
#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/file_read_manager.h"
#include "app/game_singleton.h"
#include "app/game_system_manager.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/camera/camera_director.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "game/stage/scene_environment.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_scene_builder.h"
#include "online/online_session.h"
#include "ui/battle/battle_hud.h"
#include "ui/draw/tagged_pool.h"

namespace {
CStageFrameDriver* g_driver = nullptr;
// The tag of the driver's target set in the first tagged pool.
constexpr std::int32_t kTargetSetTag = 1;
// Progress flag word bits the frame reads: player 1's unit takes part; the battle is locked.
constexpr std::uint32_t kFlagSecondPlayer = 0x8000;
constexpr std::uint32_t kFlagLocked = 0x80000;
// Slow-down ends here: the timer's "not running" value and the normal scale.
constexpr float kTimerStopped = -1.0f;
// The fade ends this close to its duration.
constexpr float kFadeEndSlack = 0.0011920929f;
constexpr float kFadeStart = 0.6f;
constexpr float kFadeFull = 0.8f;
constexpr std::uint32_t kAlphaMask = 0xFF000000u;
constexpr std::uint32_t kHighestMissionHandler = 4;
// Stage object view-mask bit of view 1.
constexpr std::uint32_t kViewOneBit = 0x2;

STaggedNode* AcquireTargetSet() {
    if (TagTargetPool == nullptr || TagTargetPool->held) return nullptr;
    return TagTargetPool->Acquire(kTargetSetTag);
}

std::uint32_t ProgressFlags() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.progressFlags : 0;
}

// The pause menu's flag: set while the battle is covered by the pause menu.
bool IsPaused() {
    return BattleHudWords.paused != 0;
}

// Steps whose partners are not built yet: each records its partner's operation, in frame order.
void LeastStep(const char* name) {
    RecordSeamCall(name);
}
}  // namespace

SViewLayout ResolveViewLayout(std::int32_t layout, std::int32_t width, std::int32_t height) {
    const std::int32_t halfW = width / 2;
    const std::int32_t halfH = height / 2;
    const auto eighth = static_cast<std::int32_t>(static_cast<float>(width) * 0.125f);
    const auto threeEighths = static_cast<std::int32_t>(static_cast<float>(width) * 0.375f);
    SViewLayout result = {
        {{0, 0, width, height},
         {0, 0, halfW, height},
         {halfW, 0, halfW, height},
         {0, 0, width, halfH},
         {0, halfH, width, halfH},
         {eighth, 0, halfW, halfH},
         {threeEighths, halfH, halfW, halfH},
         {0, 0, halfW, height},
         {halfW, 0, width - halfW, height}},
        {0, 8},
        0,
        16.0f / 9.0f,
    };
    switch (layout) {
        case 1:
            result.views[0] = 1;
            result.views[1] = 2;
            result.secondView = 1;
            result.aspect = 8.0f / 9.0f;
            break;
        case 2:
            result.views[0] = 3;
            result.views[1] = 4;
            result.secondView = 1;
            result.aspect = 32.0f / 9.0f;
            break;
        case 3:
            result.views[0] = 5;
            result.views[1] = 6;
            result.secondView = 1;
            break;
        case 4:
            result.aspect = 8.0f / 9.0f;
            break;
        default:
            break;
    }
    return result;
}

int CStageFrameDriver::Begin(std::int32_t preset) {
    layoutInForce = 1;
    closeUpFullScreen = 0;
    stepFrozen = 0;
    onlineFrame = 0;
    hudHidden = 0;
    fadeElapsed = 0.0f;
    fadeDuration = 0.0f;
    reserved = 0;
    drawPreset = preset;
    if (TagTargetPool == nullptr) return 0;
    if (targetSet == nullptr) targetSet = AcquireTargetSet();
    return 1;
}

void CStageFrameDriver::ReacquireTarget() {
    if (targetSet == nullptr) targetSet = AcquireTargetSet();
}

void CStageFrameDriver::ReleaseTarget() {
    if (TagTargetPool != nullptr && targetSet != nullptr) TagTargetPool->Release(targetSet->payload);
    targetSet = nullptr;
}

float CStageFrameDriver::ScaleStep(float step, bool paused) const {
    if (paused || stepFrozen != 0) return 0.0f;
    if ((ProgressFlags() & kFlagSecondPlayer) != 0) return step;
    const CBattleManager* battle = GetBattleManager();
    if (battle != nullptr && battle->timeScaleTimer > 0.0f) return step * battle->timeScale;
    return step;
}

bool CStageFrameDriver::SecondViewTakesPart() const {
    const bool twoPlayers = (ProgressFlags() & kProgressFlagTwoViews) != 0;
    const CBattleManager* battle = GetBattleManager();
    const bool twoViews = battle != nullptr && (battle->stateFlags & CBattleManager::kStateTwoViewsRequested) != 0;
    return layoutInForce != 0 ? twoPlayers : twoViews;
}

void CStageFrameDriver::StepFade(float step, bool paused, bool finisherRunning) {
    if (!(fadeDuration > 0.0f) || paused) return;
    if (fadeElapsed >= fadeDuration - kFadeEndSlack && !finisherRunning) {
        fadeElapsed = 0.0f;
        fadeDuration = 0.0f;
        return;
    }
    const float start = kFadeStart * fadeDuration;
    if (fadeElapsed >= start) {
        const float alpha = std::min(255.0f, (fadeElapsed - start) * 255.0f / (kFadeFull * fadeDuration - start));
        fadeColour = (fadeColour & ~kAlphaMask) | (static_cast<std::uint32_t>(alpha) << 24);
    }
    fadeElapsed += step;
}

void CStageFrameDriver::RunStageFrame(CSceneEnvironmentController* view0, CSceneEnvironmentController* view1) {
    CStageManager* stage = GetStageManager();
    if (stage == nullptr) return;
    // The pass the render pass did not run (no draw this frame) ends before the next kick.
    RunPendingStagePass();
    CStageObject* object = stage->stageObject;
    if (object != nullptr) {
        object->viewMask = view1 != nullptr ? (object->viewMask | kViewOneBit) : (object->viewMask & ~kViewOneBit);
        object->PreUpdateAndKick(scaledStep);
    }
    stage->Update(scaledStep);
    stage->passPending = 1;
    if (object == nullptr) return;
    CSceneEnvironmentController* views[2] = {view0, view1};
    for (std::int32_t v = 0; v < 2; ++v) {
        if (views[v] == nullptr) continue;
        object->SubmitViewCamera(v, views[v]->currentCamera.camera);
        if (object->sceneBuilder != nullptr) object->sceneBuilder->SetViewLight(v, StageViewLight{});
    }
    stage->SetFrameInputsComplete();
}

void CStageFrameDriver::Update() {
    ++runCount;
    CBattleManager* battle = GetBattleManager();
    CGameSystemManager* system = GetGameSystemManager();
    CStageManager* stage = GetStageManager();
    CBattleMission* mission = GetBattleMission();
    const bool paused = IsPaused();
    const bool online = IsOnlinePlay();
    realStep = GetApplication().stepSeconds;
    scaledStep = ScaleStep(realStep, paused);
    const std::uint32_t progress = ProgressFlags();

    if (battle != nullptr) {
        if ((battle->stateFlags & CBattleManager::kStateTwoViewsRequested) != 0)
            battle->stateFlags |= CBattleManager::kStateTwoViewsDrawn;
        else
            battle->stateFlags &= ~CBattleManager::kStateTwoViewsDrawn;
    }
    CSceneEnvironmentController* view0 = system != nullptr ? &system->playerViews[0] : nullptr;
    CSceneEnvironmentController* view1 =
        system != nullptr && SecondViewTakesPart() ? &system->playerViews[1] : nullptr;
    if (!paused && stage != nullptr) LeastStep("UpdateNearestMapObjects");
    if (battle != nullptr) battle->UpdateViewEnvironment();
    LeastStep("CCloseUpView::SaveCamera");
    if (!paused) LeastStep("CSceneEnvironmentController::Update");
    RunStageFrame(view0, view1);
    StepFade(realStep, paused, battle != nullptr && battle->finisher.duration > 0.0f);
    if (online) LeastStep("CBattleManager::SendOnlineStates");
    if (battle != nullptr) battle->UpdateTimersAndUnits();
    if (battle != nullptr) {
        if ((progress & kFlagLocked) == 0) battle->UpdatePlayerCameraInput(scaledStep);
        battle->UpdateCameras(scaledStep, realStep, stage);
    }
    LeastStep("CCloseUpView::UpdateCamera");
    LeastStep("CCharacterMaterialSetup::SelectTextureVariant");
    if (battle != nullptr) battle->CopyViewCameras();
    LeastStep("CBattleRoster::RunPhase");
    LeastStep("CModelDrawManager::UpdateModelMotions");
    if (battle != nullptr) battle->StepFrame(realStep, scaledStep, view0, view1);
    LeastStep("COceanSurface::Update");
    if (closeUpFullScreen == 0) LeastStep("CModelDrawManager::BuildViewDrawPasses");
    LeastStep("CCloseUpView::ApplyLight");
    LeastStep("UpdateShaderTime");
    LeastStep("CCharacterMaterialSetup::RunPendingWork");
    if (mission != nullptr && !paused) {
        if (mission->handlersPaused == 0 && mission->state <= kHighestMissionHandler)
            mission->RunStateHandler(realStep);
        mission->Update(scaledStep);
    }
    if (online) onlineFrame = 1;
    LeastStep("CBattleManager::DrawNamePlates");
    LeastStep("CEffectManager::SetLayerCameras");
    LeastStep("CCloseUpView::StartOverlayEffect");
    LeastStep("CEffectManager::UpdateViews");
    LeastStep("CModelDrawManager::FlipFrameParity");
    LeastStep("CCloseUpView::UpdateFade");
    LeastStep("CPostEffectController::UpdateView");
    LeastStep("CSoundSystem::SetListener");
    if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr && reader->HasJobs()) {
        CFileReadManager* files = GetFileReadManager();
        if (files == nullptr || files->CollectReads(nullptr, false)) reader->Kick();
    }
    LeastStep("SetHudModeWord");
}

void CStageFrameDriver::DrawView(std::int32_t view) {
    CGameSystemManager* system = GetGameSystemManager();
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    if (system == nullptr || settings == nullptr) return;
    LeastStep("LendStageViewTarget");
    LeastStep("CRenderPass::Prepare");
    CRenderPass::Execute(&system->playerViews[view].currentCamera.camera, settings->GetViewRecord(view), nullptr,
                         targetSet != nullptr ? targetSet->payload : nullptr);
    LeastStep("ReturnStageViewTarget");
}

void CStageFrameDriver::Draw() {
    if (closeUpFullScreen == 0) {
        CBattleManager* battle = GetBattleManager();
        bool oneViewOverride = false;
        if (battle != nullptr) {
            oneViewOverride = (battle->stateFlags & CBattleManager::kStateSingleViewOverride) != 0;
            battle->stateFlags &= ~CBattleManager::kStateSingleViewOverride;
        }
        if (!IsTwoViewDraw() || oneViewOverride) {
            DrawView(0);
        } else {
            DrawView(1);
            DrawView(0);
        }
        LeastStep("CPostEffectController::RunChain");
    }
    LeastStep("CEffectManager::DrawOverlayLayer");
}

void CStageFrameDriver::DrawOverlay() {
    if (fadeDuration > 0.0f) LeastStep("DrawFadeOverlay");
}

void CStageFrameDriver::SetViewLayout(std::int32_t mode) {
    if (mode != 0 && mode != 1) return;
    layoutInForce = mode == 0 ? 1 : 0;
    const CGameSystemManager* system = GetGameSystemManager();
    // A forced single view is laid out as layout 0.
    const std::int32_t layout = mode == 0 && system != nullptr ? system->viewLayout : 0;
    const SViewLayout resolved = ResolveViewLayout(layout, GetScreenWidth(), GetScreenHeight());
    if (CStageManager* stage = GetStageManager(); stage != nullptr && stage->stageObject != nullptr) {
        std::uint32_t& mask = stage->stageObject->viewMask;
        mask = resolved.secondView != 0 ? (mask | kViewOneBit) : (mask & ~kViewOneBit);
    }
    CBattleManager* battle = GetBattleManager();
    CCameraDirector* director = battle != nullptr ? battle->cameraDirector : nullptr;
    if (director == nullptr) return;
    director->sets[0].viewportEntry = resolved.views[0];
    if (resolved.secondView != 0) director->sets[1].viewportEntry = resolved.views[1];
    for (SCameraSet& set : director->sets) set.aspect = resolved.aspect;
}

bool IsTwoViewDraw() {
    const CStageFrameDriver* driver = GetStageFrameDriver();
    return driver != nullptr && GetGameSystemManager() != nullptr && driver->SecondViewTakesPart();
}

CStageFrameDriver* CreateStageFrameDriver(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateStageFrameDriver");
    return CreateGameSingleton<CStageFrameDriver>(g_driver, allocator, [](CStageFrameDriver* driver) {
        driver->targetSet = AcquireTargetSet();
    });
}

void ReleaseStageFrameDriver() {
    ReleaseGameSingleton<CStageFrameDriver>(g_driver, [](CStageFrameDriver* driver) {
        RecordSeamCall("ReleaseStageFrameDriver");
        driver->ReleaseTarget();
    });
}

CStageFrameDriver* GetStageFrameDriver() {
    return g_driver;
}
