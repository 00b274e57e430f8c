// The units while an event scene plays inside the battle: hidden when it starts, its actors updated each
// frame while the rest hold their pose, shown again after it, and the battle given back once it has ended.
#include "game/battle/battle_manager.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "app/application.h"
#include "spine/game_system_manager.h"
#include "game/battle/battle_frame_record.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_quadtree.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_roster.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"

namespace {

// stateFlags word 0: the unit's model was already hidden when the event scene began, so it stays hidden.
constexpr std::uint32_t kStateHiddenBeforeEvent = 0x10;
// The model's draw flag that shows it.
constexpr std::uint32_t kModelShown = 0x1;
// What the special gauge held back during the scene gains at its end: enough to fill it.
constexpr float kHeldGaugeStep = 3000.0f;

}  // namespace

void CBattleManager::HideUnitsForEventScene() {
    if (unitManager == nullptr) return;
    for (CUnit* unit = unitManager->pool.activeHead; unit != nullptr; unit = unit->poolNext) {
        if (unit->model.instance == nullptr) continue;
        if ((unit->model.drawFlags & kModelShown) == 0) unit->stateFlags.words[0] |= kStateHiddenBeforeEvent;
        if (unit->ghostModel.instance != nullptr) unit->ghostModel.drawFlags &= ~CUnitModel::kDrawDisplay;
        unit->model.drawFlags &= ~CUnitModel::kDrawDisplay;
    }
}

void CBattleManager::RestoreUnitsAfterEventScene() {
    if (unitManager == nullptr) return;
    // A released unit leaves the active list: its successor is taken first.
    for (CUnit *unit = unitManager->pool.activeHead, *next = nullptr; unit != nullptr; unit = next) {
        next = unit->poolNext;
        if (unit->model.instance == nullptr) continue;
        // The scene's own actors leave with it.
        if ((unit->kindFlags & CUnit::kKindManagerScripted) != 0) {
            unitManager->ReleaseUnit(unit);
            continue;
        }
        if (unit->ghostModel.instance != nullptr) unit->ghostModel.drawFlags |= CUnitModel::kDrawDisplay;
        if (unit->stateFlags.HasAny(kStateHiddenBeforeEvent, 0)) {
            unit->stateFlags.words[0] &= ~kStateHiddenBeforeEvent;
        } else {
            unit->model.drawFlags |= CUnitModel::kDrawDisplay;
        }
    }
}

void CBattleManager::UpdateUnitsDuringEventScene(float step) {
    if (CGameSystemManager* system = GetGameSystemManager()) {
        system->battleFrame.frameRate =
            GetApplication().frameRateMode == CApplication::kFrameRate30 ? 30.0f : 60.0f;
        system->normalMotionStep = step;
        system->priorityMotionStep = step;
    }
    QuadtreeHalf* half = BeginAttackPass(step, step);
    if (unitManager == nullptr) return;
    for (CUnit* unit = unitManager->pool.activeHead; unit != nullptr; unit = unit->poolNext) {
        if (unit->model.instance == nullptr) continue;
        if ((unit->kindFlags & CUnit::kKindManagerScripted) == 0) {
            unit->ComposeBoneMatrices();
            if (!unit->stateFlags.HasAny(0, CUnit::kState1Fresh)) unit->SaveLastPose();
            unit->UpdateAfterimages(step);
            continue;
        }
        if (unit->requestFlags.HasAny(0, CUnit::kRequest1Deferred)) {
            unit->requestFlags.words[1] &= ~CUnit::kRequest1Deferred;
            UpdateUnitDeferred(unit);
        }
        unit->Update();
        unit->UpdateAfterimages(step);
        unit->UpdateHold();
        UpdateAttachedEffects(unit);
        unit->PruneLinks();
        unit->UpdateDisplay(step, false);
        StepUnitAttacks(unit, step, step, half);
        unit->LateUpdate(unit->frameTime, viewController[0]);
        unit->AttackCameraStep(step);
        std::fill(std::begin(unit->model.motionSteps), std::end(unit->model.motionSteps), step);
        // The actor's jobs run at once in the next unit pass, not on the channels.
        unit->requestFlags.words[1] |= CUnit::kRequest1Deferred;
    }
}

void CBattleManager::EndEventSceneIfDone(BattleFrameRecord& record) {
    if (eventScene.loadState != CEventScene::kStateEnded) return;
    eventScene.Unload(1);
    record.flags &= ~BattleFrameRecord::kFlagEventSceneStarted;
    if (CProgressRecord* progress = GetProgressRecord()) progress->hudMode = 0;
    if (CStageManager* stage = GetStageManager(); stage != nullptr && stage->stageObject != nullptr)
        stage->stageObject->captionWord = 1;
    if (CBattleMission* mission = GetBattleMission()) {
        mission->handlersPaused = 0;
        mission->eventCameraActive = 0;
    }
    if (CBattleRoster* roster = GetBattleRoster()) roster->ClearOfficerFlags();
    if (unitManager == nullptr) return;
    for (CUnit* unit = unitManager->pool.activeHead; unit != nullptr; unit = unit->poolNext) {
        unit->stateFlags.words[1] &= ~CUnit::kState1Parked;
        unit->targetingWord = 0;
        if (unit->requestFlags.HasAny(0, CUnit::kRequest1PendingGauge)) {
            AdvanceGauge(unit->status, kHeldGaugeStep);
            unit->requestFlags.words[1] &= ~CUnit::kRequest1PendingGauge;
        }
    }
}
