/*
 * Finds a unit's action rows by id and applies events to the unit: hold ailments, lifts, scripted
 * moves, health phases, power growth, object use and aiming. An id's range picks its table; shared
 * and common rows come from the caller's context or, without one, from the game-system manager and
 * the character pool, which is created on first request. Methods that change what the unit does
 * write its fields and hand an action id to PostAction rather than playing it themselves. Aiming
 * and object use work on pointers held by the unit and clear them once they no longer apply.
 */
#include "game/unit/unit_actions.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "app/application.h"
#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "spine/game_system_manager.h"
#include "game/battle/battle_manager.h"
#include "game/data/character_action_format.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/resource_pools.h"
#include "game/roster/unit_controller.h"
#include "game/stage/map_object.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"

namespace {

constexpr int kCharacterPoolAllocator = 1;
constexpr int kCharacterPoolLoaderAllocator = 8;
// Compared with a squared length, so a direction shorter than about 0.00345 units counts as having
// none.
constexpr float kZeroLengthSquared = 1.1920929e-5f;

// Ailments a unit enters by an operation rather than a hit: flag, one-shot notice.
constexpr std::uint32_t kOneShotHold2 = 0x1;
constexpr std::uint32_t kOneShotHold4 = 0x4;
constexpr std::uint32_t kOneShotHold20000 = 0x1000;
constexpr std::int16_t kStruggleCount = 20;
constexpr int kHoldTimer = 2;

constexpr std::uint16_t kActionRaise = 24;
constexpr std::uint16_t kActionRaiseRefused = 190;
constexpr std::uint32_t kTypeNoRaise = 0x1000000;
constexpr std::uint32_t kCharacterNoRaise = 0x80;
constexpr std::uint8_t kFirstFadingClass = 5;
constexpr float kRaiseFadeSpeed = 6.0f;

constexpr std::int32_t kSkillStatusReaction = 15;
// Must keep exactly four entries, because the random draw is masked with 3 to index them.
constexpr std::int32_t kStatusReactions[4] = {1, 5, 8, 9};

// Health phases.
constexpr std::uint32_t kStatus1Phases = 0x4000008;
constexpr std::uint8_t kDefaultPhaseCount = 2;

// Power growth.
constexpr std::uint32_t kLaunchRaisesPower = 0x4000000;
constexpr std::uint32_t kLaunchResetsPower = 0x8000000;
constexpr std::uint32_t kTypeGrows = 0x20;
constexpr std::uint32_t kTypeAfterimages = 0x80;
// Factors for power levels 1 to 3, each applied to the spawn scale and not to the current scale.
constexpr float kPowerScales[3] = {1.2f, 1.5f, 1.8f};
constexpr std::int16_t kPendingPowerLevel = 2;

constexpr std::int16_t kPartHealthMax = 0x7FFF;
constexpr int kParts = 8;

// Interact objects.
constexpr std::uint16_t kActionFirstUse = 77;
constexpr std::uint16_t kActionSecondUse = 78;
constexpr std::uint32_t kButtonFirstUse = 0x1;
constexpr std::uint32_t kButtonSecondUse = 0x2;

// Aim and approach.
constexpr std::int32_t kAimRole = 5;
constexpr std::uint32_t kStateNoApproach = 0x80000000u;
constexpr float kApproachReach = 300.0f;
constexpr std::uint16_t kFirstSpecialMoveType = 90;
constexpr std::uint16_t kLastSpecialMoveType = 93;

// Takes a table that still has its head and skips it before counting rows; Rows below takes a
// pointer already past the head. Mixing the two up would shift each row by the head's size.
const std::uint8_t* TableRow(const std::uint8_t* table, std::int32_t count, std::int32_t index) {
    if (table == nullptr || index < 0 || index >= count) return nullptr;
    return table + SDatabaseHeaderLayout::kBytes + static_cast<std::size_t>(index) * SActionRecordLayout::kBytes;
}

// The common action table of the character pool (ids 1000 and up); null while its row is not loaded.
const std::uint8_t* CommonActionTable() {
    // Asking for the pool may create it, so a lookup without a context can have that side effect.
    const CCharacterResourcePool* pool = CreateCharacterResourcePool();
    if (pool == nullptr || pool->IsSlotLoaded(CCharacterResourcePool::kSharedSlot) == 0) return nullptr;
    const SCharacterSlot* slot = pool->GetSlot(CCharacterResourcePool::kSharedSlot);
    return slot != nullptr ? slot->actionTable : nullptr;
}

// Row `index` of rows that start past their table's head; null past the count.
const std::uint8_t* Rows(const std::uint8_t* rows, std::int32_t count, std::int32_t index) {
    if (rows == nullptr || index < 0 || index >= count) return nullptr;
    return rows + static_cast<std::size_t>(index) * SActionRecordLayout::kBytes;
}

// The head's first 32-bit value is the row count. A missing table counts as empty, so an index
// into it is refused.
std::int32_t TableCount(const std::uint8_t* table) {
    return table != nullptr ? static_cast<std::int32_t>(zuno::LoadU32(table)) : 0;
}

// Shared entry into the three holding ailments, which differ only in their ailment flag and
// one-shot notice.
void EnterHoldAilment(CUnit& unit, std::uint32_t ailment, std::uint32_t notice) {
    unit.struggleCount = kStruggleCount;
    // FLT_MAX is so large that subtracting frame steps leaves it unchanged, so a countdown would
    // not end the hold.
    unit.ailmentTimers[kHoldTimer] = FLT_MAX;
    unit.ailmentFlags |= ailment;
    unit.ailmentByte = 1;
    unit.trackedUnit = nullptr;
    unit.ailmentStartedThisFrame = 1;
    unit.oneShotFlags |= notice;
    // Asked for after the ailment flags are written, so the choice can depend on them. A negative
    // result means no reaction, and the current action is left alone.
    const std::int32_t reaction = unit.GetAilmentReaction(unit.actionAttributes.HasAny(0x1, 0));
    if (reaction >= 0) unit.PostAction(static_cast<std::uint16_t>(reaction));
}

float HorizontalDistanceSquared(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return dx * dx + dz * dz;
}

// The game-system manager's pool in `field`, made on its pools the first time it is asked for.
template <class Pool>
Pool* CreatePoolOnFirstUse(Pool* CGameSystemManager::*field) {
    // An existing pool is returned before the manager is consulted; only a missing pool needs the
    // manager, and without one the result is null, which callers must handle.
    if (Pool* pool = Pool::Get()) return pool;
    CGameSystemManager* manager = GetGameSystemManager();
    if (manager == nullptr) return nullptr;
    manager->*field =
        Pool::Create(GetPool(kCharacterPoolAllocator), GetPool(kCharacterPoolLoaderAllocator), &manager->loaderContext);
    return manager->*field;
}

}  // namespace

CCharacterResourcePool* CreateCharacterResourcePool() {
    return CreatePoolOnFirstUse(&CGameSystemManager::characterPool);
}

CModelResourcePool* CreateModelResourcePool() {
    return CreatePoolOnFirstUse(&CGameSystemManager::modelPool);
}

CMotionResourcePool* CreateMotionResourcePool() {
    return CreatePoolOnFirstUse(&CGameSystemManager::motionPool);
}

// The record must have at least 16 writable bytes; the size is not checked.
void ClearRecord16(void* record) {
    std::memset(record, 0, 16);
}

// ---- action lookup ----

const std::uint8_t* CUnit::GetActionRow(std::int32_t id, const UnitActionContext* ctx) const {
    // Ranges are tested from the highest base down, so each test needs only a lower bound. The
    // base is then subtracted: common id 1005 becomes row 5. Null means that no such row exists or
    // its table is not available.
    if (id < 0) return nullptr;
    if (id >= kFirstSharedAction) {
        // With a context, shared and common rows come from it alone and the global manager and
        // pool are not touched.
        if (ctx != nullptr) return Rows(ctx->sharedActions, ctx->sharedActionCount, id - kFirstSharedAction);
        const CGameSystemManager* system = GetGameSystemManager();
        if (system == nullptr) return nullptr;
        const SSessionFrameBlock::SHead& head = system->sessionFrame.head;
        return Rows(head.sharedActions, head.sharedActionsFirst, id - kFirstSharedAction);
    }
    // Ids from here up to the shared base belong to no table.
    if (id >= kFirstInvalidAction) return nullptr;
    if (id >= kFirstCommonAction) {
        if (ctx != nullptr) return Rows(ctx->commonActions, ctx->commonActionCount, id - kFirstCommonAction);
        const std::uint8_t* common = CommonActionTable();
        return TableRow(common, TableCount(common), id - kFirstCommonAction);
    }
    // While the alternate set is active it replaces the unit's own table completely: an id missing
    // from it gives null here, with no second try in the own table.
    if (stateFlags.HasAny(0, kState1AlternateActions))
        return TableRow(alternateActionTable, alternateActionTable != nullptr ? alternateActionCount : 0, id);
    return TableRow(actionTable, actionTable != nullptr ? actionTableCount : 0, id);
}

bool CUnit::IsValidAction(std::int32_t id, const UnitActionContext* ctx) const {
    return GetActionRow(id, ctx) != nullptr;
}

std::uint16_t CUnit::GetActionCameraRow() const {
    const std::uint8_t* row = GetActionRow(currentAction);
    return row != nullptr ? zuno::LoadU16(row + SActionRecordLayout::kCameraRow) : kNoCameraRow;
}

// ---- ailments, lifts and scripted moves ----

void CUnit::EnterAilmentA() {
    EnterHoldAilment(*this, kAilmentHold2, kOneShotHold2);
}

void CUnit::EnterAilmentB() {
    EnterHoldAilment(*this, kAilmentHold4, kOneShotHold4);
}

void CUnit::EnterAilmentC() {
    EnterHoldAilment(*this, kAilmentHold20000, kOneShotHold20000);
}

void CUnit::RaiseAndRequestAction(float dy, std::int32_t value) {
    if (identity.typeFlags.HasAny(kTypeNoRaise, 0) || HasCharacterFlag(kCharacterNoRaise)) {
        PostAction(kActionRaiseRefused);
        return;
    }
    // Units of class 5 and above are not lifted at all; they only get a fade speed, and no action
    // is posted.
    if (status.unitClass >= kFirstFadingClass) {
        fadeSpeed = kRaiseFadeSpeed;
        return;
    }
    // Both positions move by the same amount, which keeps their offset, and are committed before
    // the action is posted.
    basePosition.y += dy;
    position.y += dy;
    CommitPosition();
    raiseValue = value;
    PostAction(kActionRaise);
}

void CUnit::SetScriptedMove(float a, float b, std::int32_t action, const zuno::S_VECTOR4& target, float x,
                            float z) {
    // A repeated call for the action already playing changes nothing, not even the target, facing
    // or move values.
    if (currentAction == action) return;
    PostAction(static_cast<std::uint16_t>(action));
    moveTarget = target;
    facing.x = x;
    facing.z = z;
    moveValues[0] = a;
    moveValues[1] = b;
}

void CUnit::PlayRemoteMotion(const float* values, const zuno::S_VECTOR4& direction, std::uint16_t motion,
                             float facingX, float facingZ) {
    // Applies the same set of values that WriteNetState gives out. Unlike SetScriptedMove it does
    // not compare with the current action, so each call posts again. Only the facing's x and z are
    // replaced; y stays.
    PostAction(motion);
    moveTarget = direction;
    facing.x = facingX;
    facing.z = facingZ;
    moveValues[0] = values[0];
    moveValues[1] = values[1];
}

void CUnit::WriteNetState(SNetState* out) const {
    out->action = currentAction;
    out->moveTarget = moveTarget;
    out->moveValues[0] = moveValues[0];
    out->moveValues[1] = moveValues[1];
    out->facingX = facing.x;
    out->facingZ = facing.z;
}

void CUnit::RandomStatusReaction() {
    if (!skills.Holds(kSkillStatusReaction)) return;
    // Drawn before the controller check, so the random sequence advances for a skill holder even
    // when no effect follows. The low 16 bits are dropped and the next two pick the entry.
    const std::int32_t kind = kStatusReactions[(StepRandom() >> 16) & 3];
    CUnitController* controller = status.controller;
    if (controller == nullptr) return;
    SpawnStatusEffect(kind, 1);
    controller->RaiseEventIfPlayerOfficer(kind, 0);
}

// ---- health ----

void CUnit::SetDefaultHealthPhases() {
    status.statusFlags.words[1] |= kStatus1Phases;
    // Multiplies before dividing to keep the precision of integer math: a maximum of 1005 gives
    // 703 and 402. A negative threshold is not stored, and the old one stays.
    const std::int32_t first = status.maxHealth * 7 / 10;
    const std::int32_t second = status.maxHealth * 4 / 10;
    if (first >= 0) status.healthPhaseThresholds[0] = first;
    if (second >= 0) status.healthPhaseThresholds[1] = second;
    status.healthPhaseCount = kDefaultPhaseCount;
    // The lower threshold is tested first, since health below it is below the upper one too. With
    // a maximum of 1000, 399 is phase 2, 400 to 699 phase 1 and 700 phase 0.
    if (status.health < status.healthPhaseThresholds[1])
        status.healthPhase = 2;
    else if (status.health < status.healthPhaseThresholds[0])
        status.healthPhase = 1;
    else
        status.healthPhase = 0;
}

void CUnit::InitPartHealth() {
    // Part health is filled only while the unit carries the fresh flag, so later calls without it
    // keep the damage already taken.
    if (model.partRatios == nullptr || !stateFlags.HasAny(0, kState1Fresh)) return;
    for (int part = 0; part < kParts; ++part) {
        const float ratio = model.partRatios[part];
        // -1 marks a part without its own health, as opposed to 0, which is a part with none left.
        // A ratio that is zero, negative or not a number keeps it.
        std::int16_t value = -1;
        if (ratio > 0.0f) {
            // Clamped as a float: a ratio from model data may make a product no integer holds.
            const float health = static_cast<float>(status.maxHealth) * ratio;
            // With a maximum of 50000, ratio 0.5 gives 25000, while ratio 1 is limited to 32767. A
            // product that is not a number fails both comparisons and becomes 0.
            value = health >= static_cast<float>(kPartHealthMax) ? kPartHealthMax
                    : health > 0.0f                              ? static_cast<std::int16_t>(health)
                                                                 : std::int16_t{0};
        }
        status.partHealth[part] = value;
        status.partHealthCopy[part] = value;
    }
}

// ---- power growth ----

void CUnit::OnPowerHit(const std::uint8_t* attackRow) {
    const std::uint32_t launchFlags = zuno::LoadU32(attackRow + STable30Layout::kLaunchFlags);
    const bool grows = identity.typeFlags.HasAny(kTypeGrows, 0);
    // Raising wins when a row carries both launch flags. The level counts up for any unit, but
    // only growing types change size.
    if ((launchFlags & kLaunchRaisesPower) != 0) {
        ++identity.powerLevel;
        // Scaling from the spawn scale keeps the steps from compounding: a spawn scale of 2 gives
        // 2.4, 3.0 and 3.6. Past level 3 the size stays as it is.
        if (grows && identity.powerLevel >= 1 && identity.powerLevel <= 3)
            ApplyScale(identity.spawnScale * kPowerScales[identity.powerLevel - 1]);
        if (identity.typeFlags.HasAny(kTypeAfterimages, 0)) {
            stateFlags.words[0] |= kStateAfterimages;
            // The bonus counts toward this limit but not toward the size, so a unit with bonus 1
            // reaches it on its first raise.
            if (identity.powerLevel + identity.powerBonus >= kPendingPowerLevel) {
                pendingPowerLevel = kPendingPowerLevel;
                ailmentFlags |= kAilmentAfterimages;
            }
        }
    } else if ((launchFlags & kLaunchResetsPower) != 0) {
        identity.powerLevel = 0;
        if (grows) ApplyScale(identity.spawnScale);
    }
}

// ---- stage objects ----

void CUnit::UseInteractObject() {
    // Cleared first, so after the call these describe an object used in this call or nothing.
    interactPoint = {};
    interactObjectId = -1;
    // The pending uses below accept either button set, while using a stage object reads
    // buttonsPressed alone.
    const std::uint32_t pressed = input.buttonsPressed | input.buttonsPressedAlt;
    if (IsPlayerControlled() && interactObject != nullptr &&
        interactObject->usableCharacter == identity.typeId) {
        const std::int32_t kind = interactObject->usableKind;
        const bool first = kind == kInteractFirstKind && (input.buttonsPressed & kButtonFirstUse) != 0;
        const bool second = kind == kInteractSecondKind && (input.buttonsPressed & kButtonSecondUse) != 0;
        if (first || second) {
            float point[4];
            interactObject->GetAnchorPosition(point);
            interactPoint = {point[0], point[1], point[2], point[3]};
            interactObjectId = interactObject->index;
            PostAction(first ? kActionFirstUse : kActionSecondUse);
        }
    }
    // Dropped whether it was used or not; the object must be set again before the next call to be
    // usable then.
    interactObject = nullptr;

    CBattleManager* battle = GetBattleManager();
    const auto use = [&](std::uint8_t& pending, std::uint32_t button, std::uint16_t action, std::uint32_t flag) {
        // A pending use waits across calls until its button is pressed, then is cleared so that it
        // fires once.
        if (pending == 0 || (pressed & button) == 0) return;
        pending = 0;
        PostAction(action);
        if (battle != nullptr) {
            // Any slow motion ends with the use.
            battle->timeScale = 1.0f;
            battle->timeScaleTimer = -1.0f;
        }
        stateFlags.words[1] |= flag;
    };
    use(pendingUse[0], kButtonFirstUse, kActionFirstUse, kState1FirstUse);
    use(pendingUse[1], kButtonSecondUse, kActionSecondUse, kState1SecondUse);
}

// ---- targets, aim and approach ----

bool CUnit::CanTargetUnit(const CUnit& other) const {
    // A unit in a special action, by attribute or by move type 90 to 93, can target nobody. The
    // record is checked for null before its move type is read.
    const bool special =
        actionAttributes.HasAny(0, kAttr32Word1) ||
        (actionRecord != nullptr && GetActionMoveType(actionRecord) >= kFirstSpecialMoveType &&
         GetActionMoveType(actionRecord) <= kLastSpecialMoveType);
    if (special || heldBy == &other) return false;
    return !other.actionAttributes.HasAny(kAttr22Word0, 0);
}

void CUnit::UpdateAim() {
    // Must run before the choice of target below, so that a unit about to be removed is not aimed
    // at. The unit's own defeat drops both targets.
    if (targetUnit != nullptr && (targetUnit->IsRemovePending() || IsDefeated())) targetUnit = nullptr;
    if (IsDefeated()) lockTarget = nullptr;

    // The explicit target goes before the locked one. With neither, the aim vector and target
    // position keep their last values.
    if (const CUnit* target = targetUnit != nullptr ? targetUnit : lockTarget) {
        zuno::S_VECTOR4 origin = position;
        if (model.partRatios != nullptr && boneMatrices != nullptr) {
            const CGameDatabase* database = GetGameDatabase();
            // The database names the bone to aim from. A missing database or a bone outside the
            // skeleton falls back to the unit's position.
            const std::int32_t bone = database != nullptr ? database->GetUnitTableCell(identity.typeId, kAimRole) : -1;
            if (bone >= 0 && bone < identity.boneCount) {
                // The matrix's fourth row holds the bone's translation.
                const float* row = boneMatrices[bone].m[3];
                origin = {row[0], row[1], row[2], 1.0f};
            }
        }
        aimTargetPosition = target->position;
        // The direction runs to the target's base position, while aimTargetPosition above takes
        // its position; the two can differ.
        const zuno::S_VECTOR4 d = {target->basePosition.x - origin.x, target->basePosition.y - origin.y,
                                   target->basePosition.z - origin.z, 0.0f};
        const float lengthSquared = d.x * d.x + d.y * d.y + d.z * d.z;
        // Avoids dividing by a length near zero when origin and target coincide. Otherwise an
        // offset of (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
        if (lengthSquared < kZeroLengthSquared) {
            aimVector = facing;
        } else {
            const float inverse = 1.0f / std::sqrt(lengthSquared);
            aimVector = {d.x * inverse, d.y * inverse, d.z * inverse, 0.0f};
        }
    }

    // A summoner takes precedence even when inactive: the partner is then not tried, and the last
    // pose stays.
    const CUnit* partner = summoner != nullptr                   ? summoner
                           : stateFlags.HasAny(0, kState1Partner) ? partnerUnit
                                                                  : nullptr;
    if (partner != nullptr && partner->IsActive()) {
        ownerPose[0] = partner->position;
        ownerPose[1] = partner->facing;
    }

    const CAttackInstance* approach = approachTarget;
    if (approach != nullptr && !approach->IsEnding() && approach->owner != nullptr && approach->owner->IsActive() &&
        !stateFlags.HasAny(kStateNoApproach, 0) && approachWeight < 1.0f) {
        approachPoint = approach->Position();
        // Zero means not yet taken: the attack's radius is copied once, and later changes to it do
        // not alter the reach.
        if (approachRadius == 0.0f) approachRadius = approach->radius;
        const float reach = approachRadius + kApproachReach;
        // Height is ignored. A radius of 50 keeps the approach up to 350 units away. The sign test
        // is needed because squaring would turn a negative reach into a valid one: -100 would pass
        // as 100.
        if (reach >= 0.0f && HorizontalDistanceSquared(position, approachPoint) <= reach * reach) return;
    }
    // Reached when any condition fails, so the approach ends for good until a new target is set.
    // The early return above means that steps added after this line would be skipped during an
    // approach.
    approachTarget = nullptr;
}
