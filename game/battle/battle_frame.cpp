// The battle manager's share of a battle frame after the movement pass: the timers, the view post effects,
// the unit pass with its thinning, the event-scene gates, the quadtree pass and the frozen pass.
#include "game/battle/battle_manager.h"

#include <algorithm>
#include <cstdint>

#include "spine/game_system_manager.h"
#include "game/battle/battle_frame_record.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_frame_driver.h"
#include "game/battle/stage_quadtree.h"
#include "game/camera/camera_director.h"
#include "game/camera/unit_condition_effects.h"
#include "game/camera/unit_pose.h"
#include "game/data/progress_record.h"
#include "game/render/model_instance.h"
#include "game/render/post_effect_controller.h"
#include "game/roster/battle_roster.h"
#include "game/roster/unit_controller.h"
#include "game/scene/event_scene.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"
#include "online/online_flags.h"
#include "online/online_session.h"

namespace {

// A far rank-and-file unit (class 4 and above) beyond this distance from the players is thinned even
// when a view shows it.
constexpr float kThinningDistance = 5000.0f;
// The test is for classes below this value, so class 4 itself can be thinned by distance while
// classes 0 to 3 cannot.
constexpr std::uint8_t kThinnedUnitClass = 4;
// Units the quadtree pass leaves out: mounted or without an officer, and scripted, event-controlled or
// linked ones.
constexpr std::uint32_t kQuadtreeExcludedState1 = 0x200040;
constexpr std::uint32_t kQuadtreeExcludedKinds = 0x410000 | 0x84;
// Set on the controller of a unit that skips its next update.
constexpr std::uint32_t kControllerSkipsUpdate = 0x400;
// The progress record's flag word: the battle has ended.
constexpr std::uint32_t kProgressBattleEnd = 0x40;
// stateFlags: cleared once an event scene may start.
constexpr std::uint32_t kStateEventSceneWait = 0x10;
// Action attribute 43 and skill-level bit 0x2 start a view's one-shot post effects A and B.
constexpr std::uint32_t kAttr43Word1 = 0x800;
constexpr std::uint8_t kSkillLevelViewEffect = 0x2;
// HUD modes while an event scene plays: 4 when the mission holds the battle with its event camera.
constexpr std::uint32_t kHudModeEvent = 3;
constexpr std::uint32_t kHudModeEventHeld = 4;

// The result stays squared to spare a square root, so callers must compare it with a squared
// limit.
float SquaredDistance(const CUnit& a, const CUnit& b) {
    const float dx = a.position.x - b.position.x;
    const float dy = a.position.y - b.position.y;
    const float dz = a.position.z - b.position.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

// A frozen frame runs only UpdateUnitsFrozen, and no timer here advances. The flag is cleared at
// once, so it has to be set again for each further frozen frame. Otherwise the order matters: the
// timers come first, then the units, then the quadtree built from them, and last the event scene's
// end and start.
void CBattleManager::UpdateTimersAndUnits() {
    if ((stateFlags & kStateUnitsFrozen) != 0) {
        UpdateUnitsFrozen();
        stateFlags &= ~kStateUnitsFrozen;
        return;
    }
    // A negative value means no timed scale is running. The test is for below zero, so a timer
    // that lands exactly on 0 runs one frame more: from 2 with steps of 1 it goes 1, 0, -1, and
    // the scale returns to 1 on the third frame.
    if (timeScaleTimer >= 0.0f) {
        timeScaleTimer -= realStep;
        if (timeScaleTimer < 0.0f) {
            timeScaleTimer = -1.0f;
            timeScale = 1.0f;
        }
    }
    if (slowTimer >= 0.0f) {
        slowTimer -= realStep;
        if (slowTimer < 0.0f) slowTimer = -1.0f;
    }
    // Here 0 or below means idle, so the battle-end bit is set just once, on the frame the
    // countdown crosses from above 0.
    if (finishCountdown > 0.0f) {
        finishCountdown -= realStep;
        if (finishCountdown <= 0.0f) {
            if (CProgressRecord* record = GetProgressRecord()) record->FlagWord() |= kProgressBattleEnd;
        }
    }
    CBattleRoster* roster = GetBattleRoster();
    if (roster != nullptr) {
        roster->UpdateControllerDrivers(scaledStep);
        roster->UpdateControllersSliced(scaledStep);
        // The officers' timed effects run on the battle's own clock, so they hold while it is paused.
        roster->UpdateOfficerEffects(scaledStep);
    }
    CGameSystemManager* system = GetGameSystemManager();
    // Jobs still on the channels must finish before the unit pass walks the active list and
    // changes the units on this thread.
    if (system != nullptr) system->channels.WaitChannelsIdle();
    UpdateUnits(realStep);
    UpdateViewPostEffects();
    if (finisher.duration > 0.0f) TickFinisher(realStep);
    UpdateScreenBursts(realStep);
    UpdatePlayerStates();
    StepAttacks(realStep, scaledStep);
    // The gate is asked here and again after the quadtree pass, because EndEventSceneIfDone may
    // unload the scene in between.
    if (IsEventSceneGateOpen()) stateFlags &= ~kStateEventSceneWait;
    BuildUnitQuadtree(realStep);
    if (system != nullptr) {
        BattleFrameRecord& record = system->battleFrame;
        // The end comes before the start: ending clears the started flag and resets the HUD mode,
        // which would undo a start made earlier in the same frame.
        if ((record.flags & BattleFrameRecord::kFlagEventSceneStarted) != 0) EndEventSceneIfDone(record);
        if (IsEventSceneGateOpen()) StartEventScene(record);
        const CBattleMission* mission = GetBattleMission();
        // Read after EndEventSceneIfDone, which clears the mission's event camera, so a scene that
        // ends this frame no longer holds the input through it. The flag is written both ways
        // every frame and so never outlasts its causes.
        const bool held = (mission != nullptr && mission->eventCameraActive != 0) ||
                          IsPlayerCameraHeld(0) != 0 || groupSpecial.state[0] != CGroupSpecial::kIdle;
        if (held) {
            record.flags |= BattleFrameRecord::kFlagInputHeld;
        } else {
            record.flags &= ~BattleFrameRecord::kFlagInputHeld;
        }
    }
    UpdatePlayerTargets();
    UpdateGroupSpecials(realStep, scaledStep);
    UpdatePairedMoves(scaledStep);
}

// Compares what each player's unit asks for now with what viewEffectFlags says is running, and
// acts only on a change. An effect is thus started once and released once, not restarted every
// frame.
void CBattleManager::UpdateViewPostEffects() {
    if (cameraDirector == nullptr) return;
    CPostEffectController* effects = GetPostEffectController();
    for (std::int32_t view = 0; view < kPlayers; ++view) {
        const std::int32_t player = PlayerOfCameraSet(view);
        if (viewController[view] == nullptr || player < 0) continue;
        CUnit* unit = cameraDirector->GetPlayerUnit(player);
        if (unit == nullptr) continue;
        const bool wants[2] = {unit->actionAttributes.HasAny(0, kAttr43Word1),
                               (unit->skills.skillLevel & kSkillLevelViewEffect) != 0};
        // Effect A runs in slot 8 (preset 8), the long one-shot B in slot 9; both hold until released.
        constexpr std::int32_t kEffectSlots[2] = {8, 9};
        // The index ties three things together: wants[i], bit i of viewEffectFlags and
        // kEffectSlots[i]. For i = 1 that is the skill-level wish, bit 0x2 and slot 9.
        for (int i = 0; i < 2; ++i) {
            const std::uint32_t bit = 1u << i;
            const bool on = (viewEffectFlags[view] & bit) != 0;
            if (wants[i] && !on) {
                viewEffectFlags[view] |= bit;
                if (effects != nullptr) effects->StartPresetSlot(view, kEffectSlots[i]);
            } else if (!wants[i] && on) {
                viewEffectFlags[view] &= ~bit;
                COneShotPostEffectSlot* slot = effects != nullptr ? effects->GetSlot(view, kEffectSlots[i]) : nullptr;
                if (slot != nullptr) slot->Release();
            }
        }
        // The unit's focus flag is a copy of the camera director's state, rewritten every frame
        // for a view that has a controller and a player unit.
        if (cameraDirector->IsStageFocusActive(player)) {
            unit->stateFlags.words[1] |= CUnit::kState1FocusMode;
        } else {
            unit->stateFlags.words[1] &= ~CUnit::kState1FocusMode;
        }
    }
}

// The cheap refusals come first, so the load is polled only when no fade, stopped time or hold is
// in the way and a scene has been asked for. Only a time scale of exactly 0 closes the gate; a
// slowed battle leaves it open. The roster test at the end is what lets StartEventScene use the
// roster without checking it.
bool CBattleManager::IsEventSceneGateOpen() {
    const CGameSystemManager* system = GetGameSystemManager();
    const CStageFrameDriver* driver = system != nullptr ? system->stageFrameDriver : nullptr;
    if (driver != nullptr && driver->fadeDuration > 0.0f) return false;
    if (timeScale == 0.0f) return false;
    if (system != nullptr && (system->stateFlags & CGameSystemManager::kStateHold) != 0) return false;
    if (EventSceneRequested == 0 || EventLayerRequest == 0) return false;
    if (eventScene.loadState == CEventScene::kStateUnloaded) return false;
    return eventScene.PollLoad() == 1 && GetBattleRoster() != nullptr;
}

// Must be called only with the gate open. The roster is prepared before the scene starts. If Start
// returns 0, the record, HUD and timers stay as they were, and a later frame with an open gate
// tries again, preparing the roster anew.
void CBattleManager::StartEventScene(BattleFrameRecord& record) {
    GetBattleRoster()->PrepareEventScene();
    CStageManager* stage = GetStageManager();
    if (eventScene.Start(nullptr) == 0) return;
    record.flags |= BattleFrameRecord::kFlagEventSceneStarted;
    const CBattleMission* mission = GetBattleMission();
    // Both mission fields must be set for the held HUD mode, whereas the input hold in
    // UpdateTimersAndUnits needs the event camera alone.
    const bool missionHolds =
        mission != nullptr && mission->handlersPaused != 0 && mission->eventCameraActive != 0;
    if (CProgressRecord* progress = GetProgressRecord())
        progress->hudMode = missionHolds ? kHudModeEventHeld : kHudModeEvent;
    if (stage != nullptr && stage->stageObject != nullptr) stage->stageObject->captionWord = 0;
    EndFinisher();
    // The timer goes idle along with the scale, or a countdown left from before would still run
    // during the scene.
    timeScaleTimer = -1.0f;
    timeScale = 1.0f;
}

bool CBattleManager::IsThinningCandidate(const CUnit& unit) const {
    if (unit.IsPlayerControlled() || (unit.kindFlags & CUnit::kKindExtra) != 0 ||
        unit.stateFlags.HasAny(CUnit::kStateNoThinning, CUnit::kState1Fresh) ||
        unit.actionAttributes.HasAny(0, CUnit::kAttr36Word1)) {
        return false;
    }
    const bool twoViews = (stateFlags & kStateTwoViewsRequested) != 0;
    if (unit.IsVisibleForPlayer(0) && (!twoViews || unit.IsVisibleForPlayer(1))) return true;
    if (unit.status.unitClass < kThinnedUnitClass) return false;

    const CProgressRecord* record = GetProgressRecord();
    const bool onlyPlayer1 =
        IsOnlinePlay() &&
        (record == nullptr || (record->OnlineFlags() & SOnlineFlags::kPlayersCommitted) == 0);
    // Both sides are squared: the limit is 25,000,000, so a unit 3,000 off in x and 4,000 in z
    // lies exactly on it and counts as near. Empty player slots are passed over, and with no
    // player unit to measure the unit counts as far.
    const float limit = kThinningDistance * kThinningDistance;
    bool nearPlayer = false;
    for (std::int32_t p = onlyPlayer1 ? 1 : 0; p < kPlayers; ++p) {
        if (playerUnit[p] != nullptr && SquaredDistance(unit, *playerUnit[p]) <= limit) nearPlayer = true;
    }
    return !nearPlayer;
}

// Updates every active unit and picks those that skip the next frame. The list is only a scratch
// area for the candidates: units updated this frame go to the front, units skipping it to the
// back, so the choice at the end can be made from the front alone.
void CBattleManager::UpdateUnits(float step) {
    CUnitList list = UnitList();
    list.Clear();
    const std::int32_t views = (stateFlags & kStateTwoViewsRequested) != 0 ? 2 : 1;
    std::int32_t front = 0;
    std::int32_t appended = 0;
    if (unitManager != nullptr) {
        for (CUnit* unit = unitManager->pool.activeHead; unit != nullptr; unit = unit->poolNext) {
            unit->CheckStageBounds(views);
            unit->PreUpdate();
            if (unit->requestFlags.HasAny(0, CUnit::kRequest1Deferred)) {
                unit->requestFlags.words[1] &= ~CUnit::kRequest1Deferred;
                UpdateUnitDeferred(unit);
            }
            // While a focus unit is set, it replaces the player unit's lock target every frame,
            // before the unit updates.
            const std::int32_t player = unit->identity.playerIndex;
            if ((player == 0 || player == 1) && focusUnit[player] != nullptr)
                unit->lockTarget = focusUnit[player];

            // Has to be read before UpdateOrKeepPose, which clears the flag; read later, a
            // skipping unit would look like an updated one and could be chosen to skip again.
            const bool skips = unit->stateFlags.HasAny(0, CUnit::kState1SkipUpdate);
            if (IsThinningCandidate(*unit)) {
                if (skips) {
                    appended += list.Append(unit);
                } else {
                    front += list.PushFront(unit);
                }
            }
            // One pending override goes to all active units in this pass; the pending mark is
            // therefore cleared after the loop and not inside it.
            if (unitOverridePending != 0) {
                unit->overrideVector = unitOverride;
                unit->overrideValue = unitOverrideValue;
            }
            UpdateOrKeepPose(unit);
            // Runs for a unit that skipped its update as well, so its world matrix is still built
            // for the current parity.
            if (const auto* instance = static_cast<const CModelInstance*>(unit->model.instance))
                BuildUnitWorldMatrix(*unit, *instance->parity & 1u);
            if (unit->actionAttributes.HasAny(CUnit::kAttr30Word0, 0)) {
                unit->model.drawFlags |= CUnitModel::kDrawAttribute30;
            } else {
                unit->model.drawFlags &= ~CUnitModel::kDrawAttribute30;
            }
            unit->UpdateAfterimages(step);
            unit->UpdateHold();
            unit->CheckStageBounds(0);
        }
    }
    unitOverridePending = 0;
    UpdateFinisherCandidates();

    // Half of all candidates, taken from those updated this frame, skip the next one.
    const std::int32_t skipping = std::min((front + appended) / 2, front);
    // With 6 updated and 4 skipping candidates, 10 / 2 = 5 of the updated ones skip next. With 2
    // and 6, half would be 4, but only 2 were updated, so 2 skip. Staying below front keeps this
    // pass from making a unit skip two frames running.
    for (std::int32_t i = 0; i < skipping; ++i) {
        CUnit* unit = list.At(i);
        unit->stateFlags.words[1] |= CUnit::kState1SkipUpdate;
        if (unit->status.controller != nullptr) unit->status.controller->state |= kControllerSkipsUpdate;
    }
    worldUnit.RefreshAttackContext();
    stateFlags &= ~(kStateAttackWindow | kStateFlag80);
    list.Clear();
}

// The skip flag counts for one call: it is cleared here, so the next call updates the unit again.
// The frozen pass uses this too and can therefore use up a skip chosen by UpdateUnits.
void CBattleManager::UpdateOrKeepPose(CUnit* unit) {
    if (unit->stateFlags.HasAny(0, CUnit::kState1SkipUpdate)) {
        unit->stateFlags.words[1] &= ~CUnit::kState1SkipUpdate;
        unit->model.drawFlags &= ~CUnitModel::kDrawPoseUpdated;
    } else {
        unit->Update();
    }
}

// A crowd unit is filed only if it is a player's or flagged. After that, any single excluded state
// or kind bit keeps a unit out.
bool CBattleManager::IsFiledInQuadtree(const CUnit& unit) {
    if (unit.stateFlags.HasAny(CUnit::kStateCrowd, 0) && !unit.IsPlayerOrFlagged()) return false;
    return !unit.stateFlags.HasAny(0, kQuadtreeExcludedState1) &&
           (unit.kindFlags & kQuadtreeExcludedKinds) == 0;
}

// A flagged character on a non-zero side counts at once, whatever the mode or camera. Other units
// are matched with the target of camera set 0 by identity key, not by address.
std::uint8_t CBattleManager::IsCameraTarget(const CUnit& unit) const {
    if (unit.status.side != 0 && unit.HasCharacterFlag(CUnit::kCharacterCameraTarget)) return 1;
    const CProgressRecord* record = GetProgressRecord();
    const bool committed =
        record != nullptr && (record->OnlineFlags() & SOnlineFlags::kPlayersCommitted) != 0;
    if (IsBattleModeFlagSet() && !committed) return 0;
    if (cameraDirector == nullptr) return 0;
    const CPlayerCameraSet* set = cameraDirector->GetPlayerCameraSet(0);
    const CUnit* target = set != nullptr ? set->motionCamera.target : nullptr;
    return target != nullptr && target->identity.key == unit.identity.key ? 1 : 0;
}

// Fills the two halves in turn, framePhase going 0, 1, 0, so the half filled last frame is left
// untouched by this one. The same walk gives the units their late update, and a second walk in
// draw-key order finishes them.
void CBattleManager::BuildUnitQuadtree(float step) {
    framePhase = 1 - framePhase;
    QuadtreeHalf* half = stageQuadtree != nullptr ? &stageQuadtree->halves[framePhase & 1] : nullptr;
    if (half != nullptr) {
        const std::int32_t first = PlayerOfCameraSet(0);
        const std::int32_t second = PlayerOfCameraSet(1);
        const CUnit* centre = first >= 0 ? playerUnit[first] : nullptr;
        const CUnit* other = second >= 0 ? playerUnit[second] : nullptr;
        const bool both = (stateFlags & kStateTwoViewsRequested) != 0 && viewController[1] != nullptr;
        // Fitting to both players needs two requested views, the second view's controller and both
        // units. If only the second player's unit exists, the half is neither fitted nor centred.
        if (centre != nullptr && both && other != nullptr) {
            half->FitToPoints(centre->position, other->position);
        } else if (centre != nullptr) {
            half->CentreOn(centre->position);
        } else {
            // Still a pass: the half must hold only this frame's units, or its items run out.
            half->RestartPass();
        }
    }

    CUnitList list = UnitList();
    list.Clear();
    if (unitManager != nullptr) {
        for (CUnit* unit = unitManager->pool.activeHead; unit != nullptr; unit = unit->poolNext) {
            // The request lasts one frame and keeps the unit out of the list, so it also misses
            // the effects, links and display steps below. It may still be filed in the quadtree.
            if (unit->requestFlags.HasAny(CUnit::kRequestSkipLateStep, 0)) {
                unit->requestFlags.words[0] &= ~CUnit::kRequestSkipLateStep;
            } else {
                unit->savedFrameTime = unit->frameTime;
                list.InsertByDrawKey(unit);
                unit->LateUpdate(unit->frameTime, viewController[0]);
            }
            const std::uint8_t cameraTarget = IsCameraTarget(*unit);
            if (half != nullptr && IsFiledInQuadtree(*unit))
                half->AddUnit(unit->frameTime, unit, cameraTarget);
        }
    }
    const bool eventScenePlaying = eventScene.loadState == CEventScene::kStatePlaying;
    // A separate loop, so every listed unit has had its late update before any unit's effects,
    // links or display are worked out.
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        CUnit* unit = list.At(i);
        UpdateAttachedEffects(unit);
        unit->PruneLinks();
        unit->UpdateDisplay(step, eventScenePlaying);
    }
    list.Clear();
}

// The leading :: calls the free function of the same name; without it this method would call
// itself without end.
void CBattleManager::UpdateAttachedEffects(CUnit* unit) {
    if (unit->model.instance == nullptr || (unit->kindFlags & CUnit::kKindScripted) != 0) return;
    ::UpdateAttachedEffects(unit);
}

// Takes the place of the whole unit pass on a frozen frame. Deferred work and pending skips are
// still used up, but hits are stepped by 0.
void CBattleManager::UpdateUnitsFrozen() {
    if (CGameSystemManager* system = GetGameSystemManager()) system->channels.WaitChannelsIdle();
    if (unitManager == nullptr) return;
    for (CUnit* unit = unitManager->pool.activeHead; unit != nullptr; unit = unit->poolNext) {
        if (unit->requestFlags.HasAny(0, CUnit::kRequest1Deferred)) {
            unit->requestFlags.words[1] &= ~CUnit::kRequest1Deferred;
            UpdateUnitDeferred(unit);
        }
        UpdateOrKeepPose(unit);
        unit->StepHits(0.0f);
        unit->StepHitReaction();
        unit->CommitPosition();
        DropLinksOrTrimTrackers(unit);
    }
    // Leaving units are released after the walk, since a release takes a unit off the active list
    // that the loop follows through poolNext.
    ReleaseLeavingUnits();
}
