/*
 * Makes copies of a unit trail behind it by recording its pose in a ring of ticks and feeding
 * older entries to clone units. Each step first writes the ticks its frame covers and then reads
 * back for each clone, so a clone can use a tick written in the same call. The timer is the only
 * clock: whole ticks are derived from it, and ring slots from the ticks. When a clone cannot be
 * spawned, everything is taken down through the same path as an ordinary hide.
 */
#include "game/unit/afterimage.h"

#include <cmath>
#include <cstring>

#include "game/battle/battle_manager.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"
#include "game/unit/unit_spawn_params.h"

namespace {

std::int32_t TickOf(float seconds) {
    // Flooring makes consecutive frames join without gaps or repeats: a frame from 0 to 1/30 s
    // covers ticks 0 and 1, and the next one starts at tick 2.
    return static_cast<std::int32_t>(std::floor(seconds * CAfterimage::kTicksPerSecond));
}

CAfterimage::SSample& SampleAt(CAfterimage& record, std::int32_t tick) {
    // The tick must be 0 or more, as a negative remainder would index before the ring. Tick 32
    // shares slot 2 with tick 2, so a sample lasts 30 ticks, well over the 10 that the later clone
    // looks back.
    return record.samples[tick % CAfterimage::kRingSize];
}

int CloneCount(const CUnit& unit) {
    return unit.identity.powerLevel < CAfterimage::kClones ? unit.identity.powerLevel : CAfterimage::kClones;
}

}  // namespace

void CAfterimage::SpawnClones(CUnit& unit) {
    timer = 0.0f;
    CBattleManager* battle = GetBattleManager();
    for (int i = 0; i < CloneCount(unit); ++i) {
        // Clones that already exist are kept, so a call after a rise in power level adds only the
        // missing one.
        if (clones[i] != nullptr) continue;
        UnitSpawnParams params;
        params.typeId = unit.identity.typeId;
        params.groupRow = unit.identity.groupRow;
        params.side = unit.status.side;
        params.position = unit.basePosition;
        params.direction = unit.facing;
        CUnit* clone = battle != nullptr && battle->unitManager != nullptr
                           ? battle->unitManager->SpawnExtraUnit(params)
                           : nullptr;
        if (clone == nullptr) {
            // Hide also drops the clones spawned earlier in this loop, so the unit never keeps a
            // partial set after a failure.
            Hide(1);
            return;
        }
        clones[i] = clone;
        clone->kindFlags |= (unit.kindFlags & (CUnit::kKindPlayerSlot | CUnit::kKindExtra)) | CUnit::kKindAfterimage;
        if (unit.IsPlayerControlled()) clone->kindFlags |= CUnit::kKindPlayerClone;
        // A clone must not trail clones of its own, so a record it was given at spawn goes back to
        // the pool.
        if (clone->afterimage != nullptr) {
            if (battle->trailNodePool != nullptr) battle->trailNodePool->pool.Release(clone->afterimage);
            clone->afterimage = nullptr;
        }
        clone->actionRecord = unit.actionRecord;
        clone->CopyActionState(&unit);
        clone->hitStopTime = 1.0f;
        clone->position = unit.position;
        clone->basePosition = unit.basePosition;
        clone->prevBasePosition = unit.prevBasePosition;
        clone->prevPosition = unit.prevPosition;
        clone->prevFacing = unit.prevFacing;
        clone->facing = unit.facing;
        // The clone stays undrawn until Step has a sample old enough to place it.
        clone->model.drawFlags &= ~CUnitModel::kDrawDisplay;
    }
}

void CAfterimage::Step(CUnit& unit) {
    const std::int32_t first = TickOf(timer);
    timer += unit.frameTime;
    const std::int32_t end = TickOf(timer);
    std::int32_t action = unit.currentAction;
    if (!unit.stateFlags.HasAny(CUnit::kStateActionRunning, 0)) action = kNoAction;
    if (unit.stateFlags.HasAny(0, CUnit::kState1Linked)) action = 0;
    for (std::int32_t n = first; n < end; ++n) {
        // Every tick of one frame gets the same pose, since the unit's state is known only once
        // per frame.
        SSample& s = SampleAt(*this, n);
        std::memcpy(s.basePosition, &unit.prevBasePosition, sizeof(s.basePosition));
        std::memcpy(s.facing, &unit.facing, sizeof(s.facing));
        s.actionId = action;
        s.motionSpeed = unit.motionSpeed;
    }

    for (int j = 0; j < CloneCount(unit); ++j) {
        // Spawning can fail and clear the whole array, so the pointer is read only afterwards and
        // tested for null below.
        if (clones[j] == nullptr) SpawnClones(unit);
        CUnit* clone = clones[j];
        const std::int32_t late = 5 * (j + 1);
        if (clone == nullptr || end < late) continue;
        // The newest action among this frame's ticks, seen as late as the clone.
        std::int32_t found = kNoAction;
        // The window moves with the clone's delay, so each recorded tick is looked at once. With
        // first 10, end 12 and late 5 it reads ticks 7 and 6, and the pose below is tick 7.
        for (std::int32_t n = end - 1; n >= first && found == kNoAction; --n) {
            if (n - (late - 1) < 0) break;
            found = SampleAt(*this, n - (late - 1)).actionId;
        }
        const SSample& pose = SampleAt(*this, end - late);
        // The clone's own height above its base is measured before the base is overwritten and
        // added back after, because the ring stores only base positions.
        const float lift = clone->position.y - clone->basePosition.y;
        std::memcpy(&clone->basePosition, pose.basePosition, sizeof(pose.basePosition));
        clone->position = clone->basePosition;
        clone->position.y += lift;
        std::memcpy(&clone->facing, pose.facing, sizeof(pose.facing));
        if (found != kNoAction) {
            clone->requestFlags.words[0] |= CUnit::kRequestAction;
            clone->requestedAction = static_cast<std::uint16_t>(found);
        }
        clone->motionSpeed = pose.motionSpeed;
        clone->hitStopTime = 0.0f;
        const bool shown = (unit.model.drawFlags & CUnitModel::kDrawDisplay) != 0 && clone->IsAttr33Only();
        if (shown) {
            clone->model.drawFlags |= CUnitModel::kDrawDisplay;
        } else {
            clone->model.drawFlags &= ~CUnitModel::kDrawDisplay;
        }
    }
}

void CAfterimage::Hide(std::int32_t deferred) {
    timer = -1.0f;
    for (CUnit*& clone : clones) {
        if (clone != nullptr && clone->IsActive()) clone->RequestRemove(deferred);
        clone = nullptr;
    }
}
