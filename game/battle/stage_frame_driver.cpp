/*
 * Runs a battle frame in two halves: Update advances time, cameras, stage, units, effects and HUD
 * mode in a fixed order and builds the views' draw passes, then Draw and DrawOverlay put the
 * result on screen. Update stores realStep and scaledStep before the other work, and the later
 * steps choose between them, which decides what a slow-down touches. The views draw into one
 * pooled target set, which Draw copies over the screen before the close-ups and full-screen
 * effects. The driver is a process-wide singleton that holds this target until ReleaseTarget gives
 * it back.
 */
#include "game/battle/stage_frame_driver.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/app_window.h"
#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/file_read_manager.h"
#include "app/game_singleton.h"
#include "spine/game_system_manager.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_texture.h"
#include "engine/render/lsp_shadow_mapper.h"
#include "engine/scene/model_object_channel.h"
#include "game/battle/battle_hud_words.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/close_up_view.h"
#include "game/camera/camera_director.h"
#include "game/camera/effect_manager.h"
#include "game/camera/effect_shader.h"
#include "game/data/character_resource_loader.h"
#include "game/data/progress_record.h"
#include "game/data/view_effect_params.h"
#include "game/render/character_material_setup.h"
#include "game/render/model_draw_manager.h"
#include "game/render/post_effect_controller.h"
#include "game/render/screen_shader_quad.h"
#include "game/roster/battle_roster.h"
#include "game/seams/seam_log.h"
#include "game/sound/sound_system.h"
#include "game/stage/map_object.h"
#include "game/stage/ocean_surface.h"
#include "game/stage/stage_camera_zones.h"
#include "game/stage/scene_environment.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/scene_view_pass.h"
#include "game/stage/stage_environment.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_scene_builder.h"
#include "game/unit/unit.h"
#include "online/online_session.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/tagged_pool.h"

namespace {
CStageFrameDriver* g_driver = nullptr;
SScreenSize g_screenSize = {};
// The tag of the driver's target set in the first tagged pool: the render settings hold tags 0 to 2 as their
// scene surfaces, which a view's pass binds beside the set.
constexpr std::int32_t kTargetSetTag = 3;
// Progress flag word bits the frame reads: player 1's unit takes part; the battle is locked.
constexpr std::uint32_t kFlagSecondPlayer = 0x8000;
constexpr std::uint32_t kFlagLocked = 0x80000;
// Slow-down ends here: the timer's "not running" value and the normal scale.
constexpr float kTimerStopped = -1.0f;
// The fade ends this close to its duration.
constexpr float kFadeEndSlack = 0.0011920929f;
// Fractions of the fade's duration between which alpha climbs from 0 to 255.
constexpr float kFadeStart = 0.6f;
constexpr float kFadeFull = 0.8f;
constexpr std::uint32_t kAlphaMask = 0xFF000000u;
// Mission states above this are not passed to RunStateHandler.
constexpr std::uint32_t kHighestMissionHandler = 4;
// Stage object view-mask bit of view 1.
constexpr std::uint32_t kViewOneBit = 0x2;
// Game-system session flags the frame reads: the battle's effects are loaded; draw preset 2.
constexpr std::uint32_t kSessionFlagEffects = 0x8;
constexpr std::uint32_t kSessionFlagEventPreset = 0x20;
// The battle frame record's flag that hides effects.
constexpr std::uint32_t kFrameRecordFlag4 = 0x4;
// Effect flags: hidden, an event hold, a paired move.
constexpr std::uint32_t kEffectHidden = 0x2;
constexpr std::uint32_t kEffectEventHold = 0x4;
constexpr std::uint32_t kEffectPairedMove = 0x40;
// 26 degrees.
constexpr float kEffectFieldOfView = 0.4537856f;
// The full-screen effects, drawn over the scene.
constexpr std::int32_t kFullScreenEffectLayer = 4;
// How far behind the followed unit the listener stands.
constexpr float kListenerBehindUnit = 30.0f;
// HUD modes.
constexpr std::uint32_t kHudFull = 0;
constexpr std::uint32_t kHudHold = 3;
constexpr std::uint32_t kHudEventHold = 4;
constexpr std::uint32_t kHudBattleEnd = 5;
constexpr std::uint32_t kHudKept = 8;
constexpr std::uint32_t kHudLocked = 9;
// Online flags that keep the HUD reduced while the mission holds: 0x400 once the players were committed,
// else 0x8000.
constexpr std::uint32_t kOnlineSelectBit = 0x100;
constexpr std::uint32_t kOnlineHeldA = 0x400;
constexpr std::uint32_t kOnlineHeldB = 0x8000;
// A view's pass clears colour, depth and stencil.
constexpr std::uint32_t kClearAll = 15;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr float kTargetDepth = 2.9802325e-7f;
// The battle's fade sits under the UI's screen fades.
constexpr std::int32_t kFadeLayer = 12;
constexpr std::int32_t kWhiteFadeEffect = 2;
constexpr std::uint32_t kWhiteClear = 0x00FFFFFFu;

// Null while the pool is missing or held. The driver keeps working with a null set, and Begin or
// ReacquireTarget can try again later.
STaggedNode* AcquireTargetSet() {
    if (TagTargetPool == nullptr || TagTargetPool->held) return nullptr;
    return TagTargetPool->Acquire(kTargetSetTag);
}

// Without a progress record no bit is set, which reads as one player and an unlocked battle.
std::uint32_t ProgressFlags() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.progressFlags : 0;
}

// The pause menu's flags: paused while its pause flag is set and its resume flag is not.
bool IsPaused() {
    return GetApplication().IsPaused();
}
}  // namespace

SViewLayout ResolveViewLayout(std::int32_t layout, std::int32_t width, std::int32_t height) {
    const std::int32_t halfW = width / 2;
    const std::int32_t halfH = height / 2;
    // At a width of 1280 these are 160 and 480, so layout 3 puts its upper view at x 160 to 800
    // and its lower one at 480 to 1120.
    const auto eighth = static_cast<std::int32_t>(static_cast<float>(width) * 0.125f);
    const auto threeEighths = static_cast<std::int32_t>(static_cast<float>(width) * 0.375f);
    // The views pair holds indices into this rectangle table. It starts as the whole screen with
    // no second view, and the last rectangle takes width - halfW so that an odd width loses no
    // column: 1281 splits into 640 and 641.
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
    // Aspect follows the shape of a view: half the width turns 16:9 into 8:9, half the height
    // turns it into 32:9, and layout 3 halves both and keeps 16:9. An unknown layout stays a
    // single full-screen view.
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
        // Narrows the aspect but keeps the single view on the whole-screen rectangle.
        case 4:
            result.aspect = 8.0f / 9.0f;
            break;
        default:
            break;
    }
    return result;
}

// Puts the per-battle state back to its start values and takes a target set if none is held. The
// result is 0 only when the pool does not exist; a held pool still gives 1, with targetSet left
// null.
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
    // A set kept from before is reused, because acquiring over it would lose the pointer needed to
    // release it.
    if (targetSet == nullptr) targetSet = AcquireTargetSet();
    return 1;
}

void CStageFrameDriver::ReacquireTarget() {
    if (targetSet == nullptr) targetSet = AcquireTargetSet();
}

void CStageFrameDriver::ReleaseTarget() {
    // The capture texture is dropped before the set goes back to the pool, so nothing keeps
    // showing a texture that someone else may acquire. A capture texture set from elsewhere is
    // left alone.
    if (targetSet != nullptr && GetSceneCaptureTexture() == targetSet->payload) SetSceneCaptureTexture(nullptr);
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

// With layoutInForce set, the progress flags decide on the second view; under a forced single
// view, a battle can still ask for two through its request bit.
bool CStageFrameDriver::SecondViewTakesPart() const {
    const bool twoPlayers = (ProgressFlags() & kProgressFlagTwoViews) != 0;
    const CBattleManager* battle = GetBattleManager();
    const bool twoViews = battle != nullptr && (battle->stateFlags & CBattleManager::kStateTwoViewsRequested) != 0;
    return layoutInForce != 0 ? twoPlayers : twoViews;
}

void CStageFrameDriver::StepFade(float step, bool paused, bool finisherRunning) {
    if (!(fadeDuration > 0.0f) || paused) return;
    // While a finisher runs, the fade is not ended even when its time is up: elapsed keeps growing
    // and alpha stays clamped at 255, so the colour holds.
    if (fadeElapsed >= fadeDuration - kFadeEndSlack && !finisherRunning) {
        fadeElapsed = 0.0f;
        fadeDuration = 0.0f;
        return;
    }
    const float start = kFadeStart * fadeDuration;
    if (fadeElapsed >= start) {
        // With a duration of 2 the ramp runs from 1.2 to 1.6, so an elapsed time of 1.4 gives half
        // of 255. The clamp matters because elapsed goes on past the end of the ramp.
        const float alpha = std::min(255.0f, (fadeElapsed - start) * 255.0f / (kFadeFull * fadeDuration - start));
        // Only the top byte is replaced, so the colour chosen at the start of the fade survives.
        fadeColour = (fadeColour & ~kAlphaMask) | (static_cast<std::uint32_t>(alpha) << 24);
    }
    fadeElapsed += step;
}

void CStageFrameDriver::RunStageFrame(CPlayerViewController* view0, CPlayerViewController* view1) {
    CStageManager* stage = GetStageManager();
    if (stage == nullptr) return;
    // The pass the render pass did not run (no draw this frame) ends before the next kick.
    RunPendingStagePass();
    CStageObject* object = stage->stageObject;
    if (object != nullptr) {
        // The mask is settled before the kick, so the stage's work for this frame starts with the
        // right number of views.
        object->viewMask = view1 != nullptr ? (object->viewMask | kViewOneBit) : (object->viewMask & ~kViewOneBit);
        object->PreUpdateAndKick(scaledStep);
    }
    stage->Update(scaledStep);
    // Marks a pass as owed; if drawing does not run it, the call at the top of the next frame
    // does.
    stage->passPending = 1;
    // The stage itself is updated even without a stage object, but there is then nothing to take
    // cameras or lights.
    if (object == nullptr) return;
    CPlayerViewController* views[2] = {view0, view1};
    for (std::int32_t v = 0; v < 2; ++v) {
        if (views[v] == nullptr) continue;
        object->SubmitViewCamera(v, views[v]->currentCamera.camera);
        if (object->sceneBuilder != nullptr) object->sceneBuilder->SetViewLight(v, StageViewLight{});
    }
    // Comes last because the views present must have handed over camera and light before the
    // inputs are declared complete.
    stage->SetFrameInputsComplete();
}

void CStageFrameDriver::SelectViews(CPlayerViewController*& view0, CPlayerViewController*& view1) const {
    // Both outputs are cleared first, so a missing system manager leaves nulls, which the per-view
    // loops in Update skip.
    view0 = nullptr;
    view1 = nullptr;
    CGameSystemManager* system = GetGameSystemManager();
    if (system == nullptr) return;
    view0 = &system->playerViews[0];
    if (!SecondViewTakesPart()) return;
    // A playing event scene is shown through view 0's controller in both views.
    const CBattleManager* battle = GetBattleManager();
    const bool eventScene = battle != nullptr && battle->eventScene.loadState == CEventScene::kStatePlaying;
    // During an event scene both pointers name the same controller, so per-view loops visit it
    // once for each index.
    view1 = eventScene ? &system->playerViews[0] : &system->playerViews[1];
}

void CStageFrameDriver::UpdateViewEnvironments(CPlayerViewController* const (&views)[2], bool paused) {
    // A pause leaves the views as they were and also skips the slow-down reset at the end.
    if (paused) return;
    const CGameSystemManager* system = GetGameSystemManager();
    const CStageManager* stage = GetStageManager();
    const std::int32_t hold = system != nullptr && (system->stateFlags & CGameSystemManager::kStateHold) != 0;
    for (std::int32_t i = 0; i < 2; ++i) {
        CPlayerViewController* view = views[i];
        if (view == nullptr) continue;
        // The stage area is looked up at the point the camera looks at, not at its eye.
        const std::int32_t area = stage != nullptr ? stage->GetAreaAt(&view->currentCamera.camera.target.x) : 0;
        view->viewIndex = i;
        // viewsUseRealStep lets the views run at normal speed while the rest of the battle is
        // slowed.
        view->Update(area, viewsUseRealStep != 0 ? realStep : scaledStep, hold);
    }
    const CBattleMission* mission = GetBattleMission();
    CBattleManager* battle = GetBattleManager();
    // An event camera cancels a slow-down. Update has already worked out scaledStep by now, so
    // normal speed returns with the next frame.
    if (mission != nullptr && mission->eventCameraActive != 0 && battle != nullptr) {
        battle->timeScaleTimer = kTimerStopped;
        battle->timeScale = 1.0f;
    }
}

void CStageFrameDriver::BuildViewPasses(CPlayerViewController* const (&views)[2]) {
    // Draw skips the views under the same flag, so passes built here would not be drawn.
    if (closeUpFullScreen != 0) return;
    const CGameSystemManager* system = GetGameSystemManager();
    const CBattleManager* battle = GetBattleManager();
    std::int32_t preset = 0;
    // A drawPreset of 1 wins over an event scene; other values of drawPreset leave the choice to
    // the scene and session flag, with 0 as the default.
    if (drawPreset == 1) {
        preset = 1;
    } else if ((battle != nullptr && battle->eventScene.loadState == CEventScene::kStatePlaying) ||
               (system != nullptr && (system->sessionFlags & kSessionFlagEventPreset) != 0)) {
        preset = 2;
    }
    CModelDrawManager* models = GetModelDrawManager();
    for (std::int32_t i = 0; i < 2; ++i) {
        const CPlayerViewController* view = views[i];
        if (view == nullptr) continue;
        const SViewEffectSource effect = {view->effectSource.value, view->effectSource.amount,
                                          view->effectSource.steps};
        CopyViewEffectParams(effect, i);
        // The model passes are built between Begin and End because they use the pass's shadow
        // volume. When Begin returns null they are still built, without a volume.
        CSceneViewPass* pass = CSceneViewPass::Begin(view->currentCamera.camera, view->mainLightDirection, i);
        if (models != nullptr) {
            models->BuildViewDrawPasses(i, pass != nullptr ? pass->shadowVolume : nullptr, preset);
            models->EndViewDrawPasses(1);
        }
        if (pass != nullptr) pass->End();
    }
}

// Collects the effect mask afresh from independent sources. Any one of four is enough to hide
// effects: the frame record's flag, a playing event scene with its lowest flag set, the open map,
// or hudHidden.
std::uint32_t CStageFrameDriver::EffectFlags() const {
    const CGameSystemManager* system = GetGameSystemManager();
    const CBattleManager* battle = GetBattleManager();
    const CBattleMission* mission = GetBattleMission();
    std::uint32_t flags = 0;
    if (system != nullptr && (system->battleFrame.flags & kFrameRecordFlag4) != 0) flags |= kEffectHidden;
    if (battle != nullptr) {
        if (battle->eventScene.loadState == CEventScene::kStatePlaying && (battle->eventScene.flags & 1u) != 0)
            flags |= kEffectHidden;
        // One player's unit in a paired move is enough to set the bit for all views.
        for (const CUnit* unit : battle->playerUnit) {
            if (unit != nullptr && unit->pairedRole != 0) flags |= kEffectPairedMove;
        }
    }
    if (BattleHudWords.mapOpen != 0 || hudHidden != 0) flags |= kEffectHidden;
    if (mission != nullptr && mission->eventCameraActive != 0) flags |= kEffectEventHold;
    return flags;
}

void CStageFrameDriver::UpdateEffects(CPlayerViewController* const (&views)[2], bool paused) {
    CEffectManager* effects = GetEffectManager();
    if (effects == nullptr) return;
    // Set before the loaded test, so the layer cameras have their field of view even while the
    // battle's effects are not yet there.
    effects->SetLayerCameraFov(kEffectFieldOfView);
    const CGameSystemManager* system = GetGameSystemManager();
    if (system == nullptr || (system->sessionFlags & kSessionFlagEffects) == 0) return;
    // The highest flag built is 0x40, so narrowing to 16 bits loses nothing.
    const auto flags = static_cast<std::uint16_t>(EffectFlags());
    // A pause still makes the call but with a step of 0, so the effects stand still. The views'
    // effects follow the slow-down, while the screen layers below run on real time.
    if (closeUpFullScreen == 0) effects->UpdateViews(paused ? 0.0f : scaledStep, views[0], views[1], flags, paused);
    effects->UpdateScreenLayers(paused ? 0.0f : realStep, flags);
    for (std::int32_t player = 0; player < CGameSystemManager::kPlayerCount; ++player) {
        CCloseUpView* view = GetCloseUpView(player);
        if (view == nullptr) continue;
        // The effect camera is refreshed from the close-up before its address is passed on;
        // otherwise the layer would be given last frame's camera.
        view->effectCamera.camera = view->camera;
        // Takes realStep without the pause test, unlike the two calls above, so close-up effects
        // run on through a pause and a slow-down.
        effects->UpdatePlayerViewLayer(realStep, player, &view->effectCamera);
    }
}

// Places the ears for one view, which must not be null. Without a unit to follow, or with eye and
// target at the same point, the position stays at the camera's eye.
void CStageFrameDriver::SetSoundListener(const CPlayerViewController* view, bool secondView) const {
    const zuno::S_CAMERA& camera = view->currentCamera.camera;
    const float toTarget[4] = {camera.target.x - camera.eye.x, camera.target.y - camera.eye.y,
                               camera.target.z - camera.eye.z, 0.0f};
    float position[4] = {camera.eye.x, camera.eye.y, camera.eye.z, 1.0f};
    const CBattleManager* battle = GetBattleManager();
    const CCameraDirector* director = battle != nullptr ? battle->cameraDirector : nullptr;
    // The path camera follows no unit.
    const bool following = view->focusUnit != nullptr &&
                           (director == nullptr || director->GetMode(view->viewIndex) != kCameraModePath);
    const float distance =
        std::sqrt(toTarget[0] * toTarget[0] + toTarget[1] * toTarget[1] + toTarget[2] * toTarget[2]);
    // The distance test also guards the division below. With the target 100 units ahead along z
    // and the unit at z = 500, scale is -0.3 and the listener stands at z = 470.
    if (following && distance > 0.0f) {
        // Heard from just behind the unit, along the camera's line of sight.
        const float scale = -kListenerBehindUnit / distance;
        const zuno::S_VECTOR4& unit = view->focusUnit->position;
        position[0] = unit.x + toTarget[0] * scale;
        position[1] = unit.y + toTarget[1] * scale;
        position[2] = unit.z + toTarget[2] * scale;
    }
    if (secondView) {
        // The second player's sounds are heard as if placed around the first listener.
        CSoundSystem::SetSplitViewTransform(position, toTarget);
        return;
    }
    const float up[3] = {0.0f, 1.0f, 0.0f};
    CSoundSystem::SetListener(position, toTarget, up);
}

// Picks the HUD mode for the next frame by priority: the first condition that holds returns, so
// moving a test changes which state wins. The lock stands above everything.
std::uint32_t CStageFrameDriver::NextHudMode(std::uint32_t current) const {
    const std::uint32_t progress = ProgressFlags();
    if ((progress & kFlagLocked) != 0) return kHudLocked;
    // Modes 1 and 2 are left here only through the lock; other code has to end them.
    if (current == 1 || current == 2) return current;
    if (const CBattleMission* mission = GetBattleMission(); mission != nullptr && mission->handlersPaused != 0) {
        if (mission->eventCameraActive != 0) return kHudEventHold;
        const CProgressRecord* record = GetProgressRecord();
        const std::uint32_t online = record != nullptr ? record->OnlineFlags() : 0;
        // Bit 0x100 chooses which held bit counts: with it set 0x400 is tested, without it 0x8000.
        // Flags 0x500 therefore keep the HUD on hold, while 0x8100 do not by themselves.
        const std::uint32_t selected = (online & kOnlineSelectBit) != 0 ? kOnlineHeldA : kOnlineHeldB;
        const bool onlineFullHud = IsOnlinePlay() && BattleHudWords.mapOpen == 0 && hudHidden == 0 &&
                                   GetOnlineSession() != nullptr && (progress & kProgressFlagGradeFinal) == 0 &&
                                   (online & selected) == 0;
        return onlineFullHud ? kHudFull : kHudHold;
    }
    const CBattleManager* battle = GetBattleManager();
    if (battle != nullptr && (battle->stateFlags & CBattleManager::kStateFlag40) != 0) return kHudBattleEnd;
    const CUnit* unit = battle != nullptr ? battle->playerUnit[0] : nullptr;
    const bool groupSpecialIdle = battle == nullptr || battle->groupSpecial.state[0] == CGroupSpecial::kIdle;
    // A paired move or group special freezes the mode, so the HUD does not switch back in the
    // middle of one.
    if ((unit != nullptr && unit->pairedRole != 0) || !groupSpecialIdle) return current;
    // Apart from kHudKept, modes set by a passing cause fall back to the full HUD here once that
    // cause is gone.
    return current == kHudKept ? current : kHudFull;
}

// Runs one frame's logic. Most managers are optional and tested before use, and the order of the
// steps matters, because later ones read cameras, flags and steps that earlier ones leave behind.
void CStageFrameDriver::Update() {
    ++runCount;
    CBattleManager* battle = GetBattleManager();
    CGameSystemManager* system = GetGameSystemManager();
    CStageManager* stage = GetStageManager();
    CBattleMission* mission = GetBattleMission();
    CBattleRoster* roster = GetBattleRoster();
    CModelDrawManager* models = GetModelDrawManager();
    CCharacterMaterialSetup* materials = GetCharacterMaterialSetup();
    const bool paused = IsPaused();
    const bool online = IsOnlinePlay();
    realStep = GetApplication().stepSeconds;
    // Worked out before any other step, since the members are read throughout the frame and would
    // otherwise hold last frame's values.
    scaledStep = ScaleStep(realStep, paused);
    // Sampled once, so the tests on progress below agree with each other even if a call in between
    // changes the record.
    const std::uint32_t progress = ProgressFlags();
    CCloseUpView* closeUps[2] = {GetCloseUpView(0), GetCloseUpView(1)};

    if (battle != nullptr) {
        // Copies the request bit into the drawn bit once a frame, in both directions, so the drawn
        // bit falls as soon as the request is gone.
        if ((battle->stateFlags & CBattleManager::kStateTwoViewsRequested) != 0)
            battle->stateFlags |= CBattleManager::kStateTwoViewsDrawn;
        else
            battle->stateFlags &= ~CBattleManager::kStateTwoViewsDrawn;
    }
    CPlayerViewController* views[2];
    SelectViews(views[0], views[1]);
    if (!paused && stage != nullptr) {
        const bool thirty = GetApplication().frameRateMode == CApplication::kFrameRate30;
        // Turns seconds into frames at the current rate: a sixtieth of a second gives 1 at 60, and
        // a thirtieth gives 1 at 30.
        UpdateNearestMapObjects(GetStageCameraZones(1), scaledStep * (thirty ? 30.0f : 60.0f));
    }
    // While a paired move shows its backgrounds the views take their units late in the frame (below).
    const bool lateViews = battle != nullptr && battle->pairedMove.effectsShown != 0;
    if (battle != nullptr && !lateViews) battle->UpdateViewEnvironment();
    for (CCloseUpView* view : closeUps) {
        if (view == nullptr) continue;
        // An active close-up saves its camera before UpdateCamera runs further down. One that is
        // still shown but no longer active is ended here.
        if (view->Has(CCloseUpView::kActive))
            view->SaveCamera();
        else if (view->Has(CCloseUpView::kShown))
            view->End();
    }
    UpdateViewEnvironments(views, paused);
    // Follows the view update because it submits the views' current cameras to the stage.
    RunStageFrame(views[0], views[1]);
    // The fade takes the real step, so the slow-down of a finisher does not stretch it.
    StepFade(realStep, paused, battle != nullptr && battle->finisher.duration > 0.0f);
    if (battle != nullptr && roster != nullptr && IsBattleModeFlagSet()) battle->SendOnlineStates();
    if (battle != nullptr) battle->UpdateTimersAndUnits();
    if (battle != nullptr) {
        // The lock cuts off the player's camera input, but the cameras themselves go on updating.
        if ((progress & kFlagLocked) == 0) battle->UpdatePlayerCameraInput(scaledStep);
        battle->UpdateCameras(scaledStep, realStep,
                              stage != nullptr ? GetBattleFollowCameraStage() : nullptr);
    }
    for (CCloseUpView* view : closeUps) {
        if (view != nullptr) view->UpdateCamera(realStep);
    }
    // The variant is chosen from player 0's camera alone, so it is left as it is when the layout
    // in force shows two players.
    if (materials != nullptr && !(layoutInForce != 0 && (progress & kProgressFlagTwoViews) != 0)) {
        CCameraDirector* director = battle != nullptr ? battle->cameraDirector : nullptr;
        const CPlayerCameraSet* set = director != nullptr ? director->GetPlayerCameraSet(0) : nullptr;
        // The camera table's event camera shows the characters' second texture variant.
        materials->SelectTextureVariant(set != nullptr && set->mode == kCameraModeTableEvent ? 1 : 0);
    }
    if (battle != nullptr) {
        if (lateViews) battle->UpdateViewEnvironment();
        // Follows UpdateViewEnvironment whether that ran early or late, and precedes
        // BuildViewPasses, which reads the views' cameras.
        battle->CopyViewCameras();
    }
    if (roster != nullptr) {
        roster->frameByte = 0;
        roster->RunMissionPhase(scaledStep);
    }
    if (models != nullptr) {
        models->UpdateModelMotions(scaledStep, realStep);
        if (models->modelChannel != nullptr) models->modelChannel->Flip();
    }
    if (battle != nullptr) battle->StepFrame(realStep, scaledStep, views[0], views[1]);
    if (CStageEnvironment* environment = GetStageEnvironment();
        environment != nullptr && environment->ocean != nullptr) {
        // The colours of the view whose water was drawn last, and the still water height.
        environment->PushWaterColours();
        environment->ocean->Update(scaledStep);
    }
    // Built after cameras, motions and the battle step, so the passes are made from this frame's
    // state.
    BuildViewPasses(views);
    for (CCloseUpView* view : closeUps) {
        if (view == nullptr || !view->Has(CCloseUpView::kActive) || view->Has(CCloseUpView::kSubmitted)) continue;
        view->ApplyLight(view->player);
        if (models != nullptr) models->SubmitOverlayModels(view->player);
    }
    if (materials != nullptr) {
        // The character shaders' clock, then their mask and albedo parameters.
        materials->AdvanceTime(scaledStep);
        materials->RunPendingVariantWork();
    }
    if (mission != nullptr && !paused) {
        // The battle clock, its time limit and the event timers keep the world's time: a slow-down slows
        // them and a frozen step stops them.
        if (mission->handlersPaused == 0 && mission->state <= kHighestMissionHandler)
            mission->RunStateHandler(scaledStep);
        mission->Update(scaledStep);
        if (online) onlineFrame = 1;
    }
    if (battle != nullptr) {
        for (std::int32_t i = 0; i < 2; ++i) {
            if (views[i] != nullptr) battle->DrawNamePlates(views[i], i);
        }
    }
    for (CCloseUpView* view : closeUps) {
        // Started before UpdateEffects, so a new overlay effect is already there when this frame's
        // effects are updated.
        if (view != nullptr && view->Has(CCloseUpView::kActive)) view->StartOverlayEffect();
    }
    UpdateEffects(views, paused);
    for (CCloseUpView* view : closeUps) {
        // From the next Draw on, a finished close-up's models are passed over, and Update no
        // longer submits them. Setting the flag earlier would already cut the submission above.
        if (view != nullptr && view->Has(CCloseUpView::kActive) && view->Has(CCloseUpView::kDone))
            view->flags |= CCloseUpView::kSubmitted;
    }
    if (!paused) {
        // Alternates between two values on running frames and holds still during a pause.
        if (models != nullptr) models->frameParity ^= 1u;
    }
    // The second flip waits for the channel thread to finish this frame's jobs.
    if (models != nullptr && models->modelChannel != nullptr) models->modelChannel->Flip();
    for (CCloseUpView* view : closeUps) {
        if (view != nullptr && view->Has(CCloseUpView::kActive)) view->UpdateFade(realStep);
    }
    if (CPostEffectController* posts = GetPostEffectController()) {
        const CSceneRenderSettings* settings = GetSceneRenderSettings();
        zuno::CScene* scene = settings != nullptr ? settings->scene : nullptr;
        for (std::int32_t i = 0; i < 2; ++i) {
            if (views[i] != nullptr) posts->UpdateView(scaledStep, i, scene);
        }
    }
    // While the system is on hold the listener stays where it was.
    if (views[0] != nullptr && (system == nullptr || (system->stateFlags & CGameSystemManager::kStateHold) == 0)) {
        SetSoundListener(views[0], false);
        // A second view that the battle asked for under a forced single view gets no listener of
        // its own.
        if (views[1] != nullptr && layoutInForce != 0) SetSoundListener(views[1], true);
    }
    if (CBackReadMgr* reader = GetBackReadMgr(); reader != nullptr && reader->HasJobs()) {
        CFileReadManager* files = GetFileReadManager();
        // The background reader is kicked only when it has jobs and either CollectReads returns
        // true or no file manager exists.
        if (files == nullptr || files->CollectReads(nullptr, false)) reader->Kick();
    }
    // Comes last, so changes the mission and battle made during this frame already count. The old
    // mode goes in because some modes persist.
    if (CProgressRecord* record = GetProgressRecord()) record->hudMode = NextHudMode(record->hudMode);
}

// Lends the view a plain pooled target for the time of its drawing. DrawView ignores the node
// returned, so targetWords[0] is what the return works from; lending again before returning would
// lose the first texture. A failed acquire stores null.
STaggedNode* LendStageViewTarget(std::int32_t view) {
    CStageManager* stage = GetStageManager();
    CStageObject* object = stage != nullptr ? stage->stageObject : nullptr;
    if (object == nullptr || view < 0 || view >= 2 || object->views[view] == nullptr) return nullptr;
    if (PlainTargetPool == nullptr) return nullptr;
    STaggedNode* node = PlainTargetPool->Acquire(0);
    object->views[view]->targetWords[0] = node != nullptr ? node->payload : nullptr;
    return node;
}

void ReturnStageViewTarget(std::int32_t view) {
    CStageManager* stage = GetStageManager();
    CStageObject* object = stage != nullptr ? stage->stageObject : nullptr;
    if (object == nullptr || view < 0 || view >= 2 || object->views[view] == nullptr) return;
    zuno::CDX9Texture*& lent = object->views[view]->targetWords[0];
    if (lent != nullptr && PlainTargetPool != nullptr) PlainTargetPool->Release(lent);
    // Clearing the slot makes a repeated return harmless and keeps the view from using a texture
    // already back in the pool.
    lent = nullptr;
}

// Draws one view, 0 or 1, into the target set. The missing-manager test comes before the target is
// lent, so every loan made here is returned at the end.
void CStageFrameDriver::DrawView(std::int32_t view) {
    CGameSystemManager* system = GetGameSystemManager();
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    if (system == nullptr || settings == nullptr) return;
    const CPlayerViewController& player = system->playerViews[view];
    LendStageViewTarget(view);
    // The stage's coordinators draw the map objects and the sky of the view being drawn.
    if (CStageManager* stage = GetStageManager(); stage != nullptr && stage->stageObject != nullptr)
        stage->stageObject->currentView = view;
    // The view draws into its own part of the target set; the settings keep the screen's rectangle between
    // frames.
    const SViewRect screen = settings->viewRect;
    // A view whose viewport is still empty draws with the screen's rectangle.
    if (player.viewport.width > 0 && player.viewport.height > 0) {
        const GameViewport& part = player.viewport;
        settings->viewRect = {part.width, part.height, part.x, part.y, part.minZ, part.maxZ};
    }
    CRenderPass::Execute(&player.currentCamera.camera, settings->GetViewRecord(view),
                         settings->shadowMappers[view], targetSet != nullptr ? targetSet->payload : nullptr);
    // The screen's rectangle goes back before the next view or the post effects read the settings;
    // otherwise they would inherit this view's part.
    settings->viewRect = screen;
    ReturnStageViewTarget(view);
}

void CStageFrameDriver::DrawViews(bool both) {
    // The views draw into the target set, which stays bound from one view to the next. Its surface keeps the
    // viewport last set on it, so the whole screen's is put back before the set is let go.
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    zuno::CDX9Surface* surface =
        targetSet != nullptr && targetSet->payload != nullptr ? targetSet->payload->GetSurfaces() : nullptr;
    const zuno::S_RENDER_TARGET_SET* defaults = device != nullptr ? device->GetDefaultTargetSet() : nullptr;
    // The views are drawn even when nothing could be bound. The flag records whether the push
    // succeeded, because popping without a push would remove a binding made by someone else.
    const bool bound = device != nullptr && surface != nullptr &&
                       device->PushRenderTargetsWithDepth(
                           &surface, defaults != nullptr ? defaults->GetDepthSurface() : nullptr, 1, false);
    // View 1 goes first and view 0 draws into the same target after it, with no clear in between.
    if (both) DrawView(1);
    DrawView(0);
    if (!bound) return;
    if (const CSceneRenderSettings* settings = GetSceneRenderSettings())
        ApplyGameViewport(device, settings->viewRect);
    device->PopRenderTargets();
}

void CStageFrameDriver::RunPostEffects(std::int32_t view, std::int32_t firstLayer, std::int32_t secondLayer) {
    if (CPostEffectController* posts = GetPostEffectController()) {
        zuno::CDX9Texture* scene = targetSet != nullptr ? targetSet->payload : nullptr;
        // Short-circuiting keeps the one-shot chain to view 0 and to frames that have one running.
        // If that chain cannot run it returns false before drawing, and the normal chain takes
        // over.
        if (view != 0 || !posts->AnyOneShotRunning() || !RunOneShotPostEffects(*posts, scene))
            posts->RenderView(view, scene);
    }
    if (CEffectManager* effects = GetEffectManager()) {
        // The layers follow the post effects, so the chain does not process them.
        effects->DrawLayer(firstLayer);
        effects->DrawLayer(secondLayer);
    }
}

bool CStageFrameDriver::RunOneShotPostEffects(CPostEffectController& posts, zuno::CDX9Texture* scene) {
    // View 0's normal chain goes into a pooled target, which the one-shot chain then reads with a second
    // pooled target to alternate with, ending in the frame's target.
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    // A false result promises that nothing was rendered, so RunPostEffects can run the normal
    // chain without doing it twice.
    if (device == nullptr || PlainTargetPool == nullptr || scene == nullptr) return false;
    STaggedNode* chain = PlainTargetPool->Acquire(0);
    STaggedNode* spare = chain != nullptr ? PlainTargetPool->Acquire(0) : nullptr;
    zuno::CDX9Surface* surface = chain != nullptr && chain->payload != nullptr ? chain->payload->GetSurfaces() : nullptr;
    // Both pooled targets must be in hand before the push, because after it the work is not
    // abandoned halfway.
    const bool ran = spare != nullptr && surface != nullptr && device->PushRenderTargets(&surface, 1, false);
    if (ran) {
        posts.RenderView(0, scene);
        // The pop has to come before the one-shots: it makes the frame's target the destination
        // again and frees the chain's texture to be read.
        device->PopRenderTargets();
        posts.RenderOneShots(device, chain->payload, spare->payload);
    }
    // Runs whether or not the chain did, so a target acquired before a failure still goes back to
    // the pool.
    for (STaggedNode* node : {spare, chain}) {
        if (node != nullptr) PlainTargetPool->Release(node->payload);
    }
    return ran;
}

// Composes the frame from back to front: views with their post effects, the copy to the screen,
// close-up models, then the full-screen effects. A full-screen close-up skips the first part, but
// the target set is still copied.
void CStageFrameDriver::Draw() {
    if (closeUpFullScreen == 0) {
        CBattleManager* battle = GetBattleManager();
        bool oneViewOverride = false;
        if (battle != nullptr) {
            // The override lasts for one drawing of the views: it is read and cleared together, so
            // the battle has to set it again for another.
            oneViewOverride = (battle->stateFlags & CBattleManager::kStateSingleViewOverride) != 0;
            battle->stateFlags &= ~CBattleManager::kStateSingleViewOverride;
        }
        // One clear for the frame: a second view's clear would wipe the view drawn before it.
        if (CSceneRenderSettings* settings = GetSceneRenderSettings()) {
            settings->shadowPass = 1;
            CRenderPass::Prepare(0, kClearAll, 0);
        }
        if (!IsTwoViewDraw() || oneViewOverride) {
            DrawViews(false);
            RunPostEffects(0, 2, 5);
        } else {
            // Both views are drawn before any post effects run, and each view then gets its own
            // pair of effect layers.
            DrawViews(true);
            RunPostEffects(0, 2, 5);
            RunPostEffects(1, 3, 6);
        }
    }
    const SScreenSize size = GetScreenSize();
    // The first rectangle is in pixels, the second in fractions of the texture, so the whole
    // target is stretched over the whole screen.
    const float screen[4] = {0.0f, 0.0f, static_cast<float>(size.width), static_cast<float>(size.height)};
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    if (targetSet != nullptr) {
        // The wipe and the panel transition show this frame's scene.
        SetSceneCaptureTexture(targetSet->payload);
        DrawTargetOverScreen(targetSet->payload, screen, whole, kWhite, kTargetDepth);
    }
    for (std::int32_t player = 0; player < CGameSystemManager::kPlayerCount; ++player) {
        // Close-up models come after the copy; drawn earlier, they would be covered by the scene.
        CCloseUpView* view = GetCloseUpView(player);
        if (view != nullptr && view->Has(CCloseUpView::kShown) && !view->Has(CCloseUpView::kSubmitted))
            view->DrawModels();
    }
    if (CEffectManager* effects = GetEffectManager())
        effects->DrawLayerList(effects->shader, effects->sceneContext, kFullScreenEffectLayer);
}

void CStageFrameDriver::DrawOverlay() {
    if (fadeDuration > 0.0f) {
        // The fade's colour is ARGB; the 2D commands take R, G, B, A in memory order.
        const std::uint32_t argb = fadeColour;
        // Swaps red and blue and keeps alpha and green: 0x80112233 becomes 0x80332211, which lies
        // in memory as 11, 22, 33, 80.
        fadeNode.color = (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
        // The rectangle is two corner points in design units, scaled to the actual screen before
        // use.
        float rect[4] = {0.0f, 0.0f, kDesignWidth, kDesignHeight};
        ScaleDesignPoints(rect, 2);
        std::copy(std::begin(rect), std::end(rect), std::begin(fadeNode.rect));
        fadeNode.depth = kTargetDepth;
        // The node is linked by address, which is why it is a member of the driver and not a
        // local.
        LinkToUiDrawLayer(&fadeNode, kFadeLayer);
    }
    CBattleManager* battle = GetBattleManager();
    if (battle != nullptr) {
        // The lock hides the event caption, while the paired move's panels and name plate are
        // drawn regardless.
        if ((ProgressFlags() & kFlagLocked) == 0 && battle->eventScene.loadState == CEventScene::kStatePlaying)
            battle->eventScene.DrawCaption();
        battle->pairedMove.DrawPanels();
        battle->pairedMove.DrawNamePlate();
    }
    for (std::int32_t player = 0; player < CGameSystemManager::kPlayerCount; ++player) {
        CCloseUpView* view = GetCloseUpView(player);
        if (view != nullptr && view->Has(CCloseUpView::kShown)) view->DrawPanel();
    }
}

// Starts a finisher for the unit together with the white fade that covers it. Without a loader the
// duration is 0, which StepFade and DrawOverlay take as no fade, yet the finisher still starts.
void CStageFrameDriver::StartWhiteFade(CUnit* unit) {
    fadeElapsed = 0.0f;
    const CCharacterResourceLoader* loader = CreateCharacterResourceLoader(owner);
    fadeDuration = loader != nullptr ? loader->GetFinisherFadeDuration() : 0.0f;
    if (CBattleManager* battle = GetBattleManager())
        battle->StartFinisher(unit, 0, kWhiteFadeEffect, 1.0f, 0.5f, 1);
    // Alpha starts at 0, so the overlay stays invisible until StepFade reaches 60 percent of the
    // duration.
    fadeColour = kWhiteClear;
}

// Mode 0 applies the layout chosen in the game system and mode 1 forces a single view; other
// values change nothing. The result goes to the stage's view mask, the viewport selector and the
// camera director, which must all agree on the rectangles.
void CStageFrameDriver::SetViewLayout(std::int32_t mode) {
    if (mode != 0 && mode != 1) return;
    // Inverted on purpose: the flag says that the chosen layout applies, which is mode 0.
    layoutInForce = mode == 0 ? 1 : 0;
    const CGameSystemManager* system = GetGameSystemManager();
    // A forced single view is laid out as layout 0.
    const std::int32_t layout = mode == 0 && system != nullptr ? system->viewLayout : 0;
    const SViewLayout resolved = ResolveViewLayout(layout, GetScreenWidth(), GetScreenHeight());
    if (CStageManager* stage = GetStageManager(); stage != nullptr && stage->stageObject != nullptr) {
        std::uint32_t& mask = stage->stageObject->viewMask;
        // Brings the mask in line at once; RunStageFrame sets the same bit again each frame from
        // the views in use.
        mask = resolved.secondView != 0 ? (mask | kViewOneBit) : (mask & ~kViewOneBit);
    }
    // The viewport selector holds the pair in use; with one view only its first entry changes.
    if (CSceneEnvironmentTable* selector = GetSceneEnvironmentTable()) {
        selector->viewSettings[0] = resolved.views[0];
        if (resolved.secondView != 0) selector->viewSettings[1] = resolved.views[1];
    }
    CBattleManager* battle = GetBattleManager();
    CCameraDirector* director = battle != nullptr ? battle->cameraDirector : nullptr;
    // The stage mask and selector are already set by now, so without a director only the cameras
    // miss the new layout.
    if (director == nullptr) return;
    director->sets[0].viewportEntry = resolved.views[0];
    if (resolved.secondView != 0) director->sets[1].viewportEntry = resolved.views[1];
    // Both players get the same aspect, even when just one view is shown.
    for (std::int32_t player = 0; player < CBattleManager::kPlayers; ++player)
        director->SetPlayerAspectRatio(player, resolved.aspect);
}

// Uses the same test as SelectViews, so the number of views drawn matches the number Update
// prepared.
bool IsTwoViewDraw() {
    const CStageFrameDriver* driver = GetStageFrameDriver();
    return driver != nullptr && GetGameSystemManager() != nullptr && driver->SecondViewTakesPart();
}

CStageFrameDriver* CreateStageFrameDriver(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateStageFrameDriver");
    return CreateGameSingleton<CStageFrameDriver>(g_driver, allocator, [](CStageFrameDriver* driver) {
        // May leave the set null when the pool is not ready; Begin tries again.
        driver->targetSet = AcquireTargetSet();
    });
}

void ReleaseStageFrameDriver() {
    ReleaseGameSingleton<CStageFrameDriver>(g_driver, [](CStageFrameDriver* driver) {
        RecordSeamCall("ReleaseStageFrameDriver");
        // The pooled target is handed back while the driver still exists, since the driver holds
        // the pointer needed to release it.
        driver->ReleaseTarget();
    });
}

CStageFrameDriver* GetStageFrameDriver() {
    return g_driver;
}

const SScreenSize& GetScreenSize() {
    // Refreshed on each call, so a reference kept by a caller changes with the next call; copy it,
    // as Draw does, to hold a size steady.
    g_screenSize = {GetScreenWidth(), GetScreenHeight()};
    return g_screenSize;
}
