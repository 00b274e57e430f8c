// The battle manager's share of a battle frame after the movement pass: the timers, the unit pass with its
// thinning, the quadtree pass and the frozen pass.
#include <algorithm>
#include <cstdint>

#include "app/game_system_manager.h"
#include "game/battle/battle_manager.h"
#include "game/battle/stage_quadtree.h"
#include "game/data/progress_record.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"
#include "online/online_flags.h"
#include "online/online_session.h"

namespace {

// A far rank-and-file unit (class 4 and above) beyond this distance from the players is thinned even
// when a view shows it.
constexpr float kThinningDistance = 5000.0f;
constexpr std::uint8_t kThinnedUnitClass = 4;
// Units the quadtree pass leaves out: mounted or without an officer, and scripted, event-controlled or
// linked ones.
constexpr std::uint32_t kQuadtreeExcludedState1 = 0x200040;
constexpr std::uint32_t kQuadtreeExcludedKinds = 0x410000 | 0x84;
// Set on the controller of a unit that skips its next update.
constexpr std::uint32_t kControllerSkipsUpdate = 0x400;

float SquaredDistance(const CUnit& a, const CUnit& b) {
    const float dx = a.position.x - b.position.x;
    const float dy = a.position.y - b.position.y;
    const float dz = a.position.z - b.position.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

void CBattleManager::UpdateTimersAndUnits() {
    if ((stateFlags & kStateUnitsFrozen) != 0) {
        UpdateUnitsFrozen();
        stateFlags &= ~kStateUnitsFrozen;
        return;
    }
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
    if (CGameSystemManager* system = GetGameSystemManager()) system->channels.WaitChannelsIdle();
    UpdateUnits(realStep);
    BuildUnitQuadtree(realStep);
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
    const float limit = kThinningDistance * kThinningDistance;
    bool nearPlayer = false;
    for (std::int32_t p = onlyPlayer1 ? 1 : 0; p < kPlayers; ++p) {
        if (playerUnit[p] != nullptr && SquaredDistance(unit, *playerUnit[p]) <= limit) nearPlayer = true;
    }
    return !nearPlayer;
}

void CBattleManager::UpdateUnits(float) {
    CUnitList list = UnitList();
    list.Clear();
    std::int32_t front = 0;
    std::int32_t appended = 0;
    if (unitManager != nullptr && unitManager->pool != nullptr) {
        for (std::int32_t i = 0; i < unitManager->taken; ++i) {
            CUnit* unit = &unitManager->pool[i];
            if (unit->requestFlags.HasAny(0, CUnit::kRequest1Deferred)) {
                unit->requestFlags.words[1] &= ~CUnit::kRequest1Deferred;
                UpdateUnitDeferred(unit);
            }
            const std::int32_t player = unit->identity.playerIndex;
            if ((player == 0 || player == 1) && focusUnit[player] != nullptr)
                unit->lockTarget = focusUnit[player];

            const bool skips = unit->stateFlags.HasAny(0, CUnit::kState1SkipUpdate);
            if (IsThinningCandidate(*unit)) {
                if (skips) {
                    appended += list.Append(unit);
                } else {
                    front += list.PushFront(unit);
                }
            }
            if (skips) {
                unit->stateFlags.words[1] &= ~CUnit::kState1SkipUpdate;
                unit->model.drawFlags &= ~CUnitModel::kDrawPoseUpdated;
            }
            if (unit->actionAttributes.HasAny(CUnit::kAttr30Word0, 0)) {
                unit->model.drawFlags |= CUnitModel::kDrawAttribute30;
            } else {
                unit->model.drawFlags &= ~CUnitModel::kDrawAttribute30;
            }
        }
    }
    unitOverridePending = 0;

    // Half of all candidates, taken from those updated this frame, skip the next one.
    const std::int32_t skipping = std::min((front + appended) / 2, front);
    for (std::int32_t i = 0; i < skipping; ++i) {
        CUnit* unit = list.At(i);
        unit->stateFlags.words[1] |= CUnit::kState1SkipUpdate;
        if (unit->status.controller != nullptr) unit->status.controller->stateWord |= kControllerSkipsUpdate;
    }
    stateFlags &= ~(kStateAttackWindow | kStateFlag80);
    list.Clear();
}

bool CBattleManager::IsFiledInQuadtree(const CUnit& unit) {
    if (unit.stateFlags.HasAny(CUnit::kStateCrowd, 0) && !unit.IsPlayerOrFlagged()) return false;
    return !unit.stateFlags.HasAny(0, kQuadtreeExcludedState1) &&
           (unit.kindFlags & kQuadtreeExcludedKinds) == 0;
}

void CBattleManager::BuildUnitQuadtree(float) {
    framePhase = 1 - framePhase;
    if (stageQuadtree != nullptr) {
        QuadtreeHalf& half = stageQuadtree->halves[framePhase & 1];
        const std::int32_t first = PlayerOfCameraSet(0);
        const std::int32_t second = PlayerOfCameraSet(1);
        const CUnit* centre = first >= 0 ? playerUnit[first] : nullptr;
        const CUnit* other = second >= 0 ? playerUnit[second] : nullptr;
        const bool both = (stateFlags & kStateTwoViewsRequested) != 0 && viewController[1] != nullptr;
        if (centre != nullptr && both && other != nullptr) {
            half.FitToPoints(centre->position, other->position);
        } else if (centre != nullptr) {
            half.CentreOn(centre->position);
        }
    }

    CUnitList list = UnitList();
    list.Clear();
    if (unitManager != nullptr && unitManager->pool != nullptr) {
        for (std::int32_t i = 0; i < unitManager->taken; ++i) {
            CUnit* unit = &unitManager->pool[i];
            if (unit->requestFlags.HasAny(CUnit::kRequestSkipLateStep, 0)) {
                unit->requestFlags.words[0] &= ~CUnit::kRequestSkipLateStep;
            } else {
                list.InsertByDrawKey(unit);
            }
            if (stageQuadtree != nullptr && IsFiledInQuadtree(*unit)) {
                stageQuadtree->halves[framePhase & 1].AddUnit(unit->frameTime, unit, 0);
            }
        }
    }
    list.Clear();
}

void CBattleManager::UpdateUnitsFrozen() {
    if (CGameSystemManager* system = GetGameSystemManager()) system->channels.WaitChannelsIdle();
    if (unitManager == nullptr || unitManager->pool == nullptr) return;
    for (std::int32_t i = 0; i < unitManager->taken; ++i) {
        CUnit* unit = &unitManager->pool[i];
        if (unit->requestFlags.HasAny(0, CUnit::kRequest1Deferred)) {
            unit->requestFlags.words[1] &= ~CUnit::kRequest1Deferred;
            UpdateUnitDeferred(unit);
        }
        if (unit->stateFlags.HasAny(0, CUnit::kState1SkipUpdate)) {
            unit->stateFlags.words[1] &= ~CUnit::kState1SkipUpdate;
            unit->model.drawFlags &= ~CUnitModel::kDrawPoseUpdated;
        }
    }
}
