// The two brain kinds, the behaviour state they make current and the actions they start and run.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "app/application.h"
#include "math/vector_math.h"
#include "game/data/game_database_format.h"
#include "game/data/progress_record.h"
#include "game/roster/ai_brain.h"
#include "game/roster/ai_reaction_tables.h"
#include "game/roster/officer.h"
#include "game/roster/placement_queries.h"
#include "game/roster/unit_controller.h"
#include "game/roster/unit_driver.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_manager.h"
#include "game/unit/unit.h"

namespace {

constexpr std::uint16_t kRowKeepNear = 98;
constexpr std::uint16_t kRowNoState = 99;
constexpr std::int32_t kUnitStateStanding = 1;
constexpr std::int32_t kUnitStateDown = 8;
constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;
constexpr float kQuarterPi = std::numbers::pi_v<float> / 4.0f;
constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
constexpr float kTurnAside = 0.3490659f;
constexpr std::int32_t kAimSpread = 89;
constexpr std::int32_t kAimHalf = 44;
constexpr std::int32_t kApproachSpread = 200;
constexpr float kApproachReached = 200.0f;
constexpr float kWideApproachNear = 300.0f;
constexpr float kApproachNear = 100.0f;
constexpr float kFarApproach = 500.0f;
constexpr std::int32_t kKeepDistanceSpread = 301;
constexpr float kKeepDistanceHalf = 150.0f;
constexpr std::int32_t kSwingSpread = 21;
constexpr std::int32_t kSwingHalf = 10;
// The attack flags.
constexpr std::uint32_t kAttackFaces = 0x1;
constexpr std::uint32_t kAttackAims = 0x2;
constexpr std::uint32_t kAttackHidden = 0x4;
constexpr std::uint32_t kAttackPlannerBusy = 0x8;
constexpr std::uint32_t kAttackNotComputerDriven = 0x10;
constexpr std::uint32_t kAttackMoveForward = 0x100;
constexpr std::uint32_t kAttackMoveBack = 0x200;
constexpr std::uint32_t kAttackMoveLeft = 0x400;
constexpr std::uint32_t kAttackMoveRight = 0x800;
// Buttons: walking (0x10), the wide row's careful walk (0x40), retreat, emote and get-up.
constexpr std::uint32_t kButtonWalk = 0x10;
constexpr std::uint32_t kButtonWide = 0x40;
constexpr std::uint32_t kButtonRetreatOdd = 0x110000;
constexpr std::uint32_t kButtonRetreatEven = 0x120000;
constexpr std::uint32_t kButtonEmoteA = 0x840000;
constexpr std::uint32_t kButtonEmoteB = 0x880000;
constexpr std::uint32_t kButtonGetUp = 0x1;
// The line-up: five abreast, rows 200 apart, at most 50 places; reached within 50, attack within 750.
constexpr std::int32_t kLineUpSlots = 50;
constexpr float kLineUpRow[5] = {0.0f, 150.0f, -150.0f, 300.0f, -300.0f};
constexpr float kLineUpRowStep = -200.0f;
constexpr float kLineUpSeconds = 4.0f;
constexpr float kLineUpPlace = 2500.0f;
constexpr float kLineUpAttack = 562500.0f;
constexpr float kLineUpWalk = 2.0f;
constexpr float kLineUpAttackTime = 2.0f;
constexpr std::int32_t kTactics = 3;
constexpr float kTacticSeconds = 5.0f;
constexpr std::int32_t kGetUpSpread = 11;
constexpr std::int32_t kComputerDrivesPlayers = 0x80000;
// A human-driven target farther than this may be left for a nearer player.
constexpr float kEngageKeep = 3000.0f;

float GroundDistance(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

zuno::S_VECTOR4 TurnY(const zuno::S_VECTOR4& v, float angle) {
    zuno::S_VECTOR4 out;
    RotateVectorY(&out, &v, angle);
    return out;
}

// (v.x, 0, v.z) scaled to unit length; zero for a zero vector.
zuno::S_VECTOR4 GroundUnit(float x, float z) {
    const float length = std::sqrt(x * x + z * z);
    if (!(length > 0.0f)) return {};
    return {x / length, 0.0f, z / length, 0.0f};
}

bool IsZeroGround(const zuno::S_VECTOR4& v) {
    return v.x == 0.0f && v.z == 0.0f;
}

bool IsUsableGround(const zuno::S_VECTOR4& point) {
    return IsStandingPointFree(point, true, false);
}

bool HasStage() {
    const CStageManager* stage = GetStageManager();
    return stage != nullptr && stage->linkTable != nullptr;
}

bool ComputerDrivesPlayers() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->battle.progressFlags & kComputerDrivesPlayers) != 0;
}

// The angle of a ground direction from +z toward +x.
float Bearing(float x, float z) {
    return std::atan2(x, z);
}

}  // namespace

// ---- starting actions ----------------------------------------------------------------------------------

void CAiBrain::Hold(float seconds) {
    state->command.Clear();
    state->controller->actionCode = kActionHold;
    state->actionTime = seconds;
}

void CAiBrain::StartChase(std::int32_t frames, float limit, std::int32_t gait) {
    CUnitController* controller = state->controller;
    const CUnitController* target = controller->target;
    if (target == nullptr || target->activeBrain == nullptr || state->suspended != 0) return;
    controller->SetMoveGoal(target->position);
    PlanRoute(false);
    state->gait = gait;
    controller->actionCode = kActionChase;
    state->actionTime = static_cast<float>(frames) / 60.0f;
    state->chaseLimit = limit;
}

void CAiBrain::StartAttack(std::int32_t index) {
    const CAiReactionTables* tables = CAiReactionTables::Get();
    const SAiAttackEntry* entry = tables != nullptr ? tables->GetAttackEntry(index) : nullptr;
    if (entry == nullptr) return;
    state->controller->actionCode = kActionAttack;
    state->actionTime = static_cast<float>(entry->frames) / 60.0f;
    state->attackButtons = entry->buttons;
    state->attackFlags = entry->flags;
    state->attackIndex = index;
    state->attackDone = 0;
    state->attackAngle =
        (entry->flags & kAttackAims) != 0 ? static_cast<float>(RandomBelow(kAimSpread) - kAimHalf) * kDegrees : 0.0f;
}

void CAiBrain::StartApproach(float baseDistance, float angleDegrees, std::int32_t frames) {
    CUnitController* controller = state->controller;
    const CUnitController* target = controller->target;
    if (target == nullptr) return;
    controller->actionCode = kActionApproach;
    state->actionTime = static_cast<float>(frames) / 60.0f;
    state->approachDistance = static_cast<float>(RandomBelow(kApproachSpread)) + baseDistance;
    const zuno::S_VECTOR4 ahead = TurnY({0.0f, 0.0f, 1.0f, 0.0f}, angleDegrees * kDegrees);
    state->approachOffset = {ahead.x * state->approachDistance, 0.0f, ahead.z * state->approachDistance, 0.0f};
    state->approachAngle = angleDegrees;
    state->approachRefresh = 1.0f;
    state->stepVector = {0.0f, 0.0f, 0.0f, 1.0f};
    if (!HasStage()) return;
    const zuno::S_VECTOR4 point = {target->position.x + state->approachOffset.x, target->position.y,
                                   target->position.z + state->approachOffset.z, 1.0f};
    if (!IsUsableGround(point)) controller->actionCode = kActionKeepDistance;
}

int CAiBrain::OfferSlot(CUnitController* candidate, bool onlyListA, bool keepTarget) {
    CUnitController* controller = state->controller;
    if (candidate == nullptr || candidate->driver == nullptr || ClassGroup() == 0) return 0;
    CUnitDriver* driver = candidate->driver;
    if (driver->AddToListA(controller) == 0 && (onlyListA || driver->AddToListB(controller) == 0)) return 0;
    if (keepTarget) return 1;
    controller->SetTarget(candidate);
    UpdateTargetGeometry();
    state->reactionKind = 2;
    state->reactionTime = FLT_MAX;
    if (controller->actionCode != kActionRetreat) {
        controller->actionCode = kActionIdle;
        state->actionTime = 0.0f;
    }
    state->matchedEntryA = nullptr;
    return 1;
}

float CAiBrain::EngageDistance(CUnitController* candidate, bool planning) {
    CUnitController* controller = state->controller;
    if (candidate == nullptr) return -1.0f;
    const CUnitController* own = controller->target;
    if (own != nullptr && own->IsPadControlled() != 0) {
        const std::int32_t ownPlayer = std::min(own->GetPlayerIndex(), 2);
        const std::int32_t candidatePlayer = std::min(candidate->GetPlayerIndex(), 2);
        if (ownPlayer == candidatePlayer) return planning ? state->targetDistance : -1.0f;
        const float candidateDistance = GroundDistance(candidate->position, controller->position);
        return state->targetDistance > kEngageKeep && candidateDistance < state->targetDistance ? candidateDistance
                                                                                                  : -1.0f;
    }
    float distance = 0.0f;
    if (CanSeek() != 0 && IsReachable(state->sightRange, candidate, &distance, !planning) != 0) return distance;
    return -1.0f;
}

int CAiBrain::IsBusyForPlanner() {
    state->plannerAngle = FLT_MAX;
    const CUnitController* controller = state->controller;
    const std::uint16_t action = controller->actionCode;
    if (action == kActionHold || action == kActionLineUp || action == kActionFollowLeader ||
        action == kActionReturn || action == kActionMoveTo) {
        return 1;
    }
    if (action == kActionAttack && (state->attackFlags & kAttackPlannerBusy) != 0) return 1;
    if (action == kActionApproach || action == kActionKeepDistance) return 0;
    if (state->sinceDecision <= 1.0f) return 1;
    const CUnit* unit = controller->unit;
    if (unit == nullptr || (unit->actionFlags.words[0] & 0x40) != 0 || state->unitState == kUnitStateDown ||
        controller->IsDefeated() != 0) {
        return 1;
    }
    const COfficer* officer = state->officer;
    return officer != nullptr && (officer->IsRetreating() != 0 || officer->marchTime > 0.0f) ? 1 : 0;
}

void CAiBrainAdvanced::StartLineUp(const zuno::S_VECTOR4& anchor, std::int32_t attackIndex, std::int32_t slot) {
    if (slot < 0 || slot >= kLineUpSlots || state->controller->actionCode == kActionLineUp) return;
    StartAttack(attackIndex);
    state->controller->actionCode = kActionLineUp;
    state->actionTime = kLineUpSeconds;
    lineUpAnchor = anchor;
    lineUpOffset = {kLineUpRow[slot % 5], 0.0f, static_cast<float>(slot / 5) * kLineUpRowStep, 0.0f};
}

void CAiBrainAdvanced::AssignSurroundSlot(const SAiSurroundPattern* record, std::int32_t value) {
    state->sinceDecision = 0.0f;
    flags |= kFlagSurroundSlot;
    const std::int32_t spread = record != nullptr ? record->spreadCount : 0;
    const float delay = (spread > 1 ? static_cast<float>(RandomBelow(spread)) : 0.0f) / 60.0f;
    state->startDelay = delay;
    state->actionTime += delay;
    state->sinceDecision -= delay;
    state->slotValue = value;
    state->slotRecord = record;
    state->choiceKind = 0;
    state->matchedEntryB = nullptr;
}

// ---- the state ------------------------------------------------------------------------------------------

void CAiBrain::ChooseState(CAiState* react, CAiState* keepNear) {
    CUnitController* controller = state->controller;
    const std::uint16_t row = controller->aiRow;
    if (controller->target == nullptr || row == kRowNoState) {
        if (state->currentState != nullptr) state->currentState->Exit();
        state->currentState = nullptr;
        return;
    }
    CAiState* chosen = row == kRowKeepNear && keepNear != nullptr ? keepNear : react;
    if (state->currentState != chosen) {
        if (state->currentState != nullptr) state->currentState->Exit();
        state->currentState = chosen;
        chosen->Enter();
    }
    if (row == kRowKeepNear) return;
    // Rows past the sets read as row 0, as the parameter rows do.
    const std::uint32_t set = row < SAiReactionFileLayout::kRowCount ? row : 0;
    CAiReactionTables* tables = CAiReactionTables::Get();
    state->reactionTableA = tables != nullptr ? tables->GetListA(set) : nullptr;
    state->reactionTableB = tables != nullptr ? tables->GetListB(set) : nullptr;
    state->matchedEntryA = nullptr;
    state->matchedEntryB = nullptr;
}

// ---- the kinds -----------------------------------------------------------------------------------------

int CAiBrainBasic::Init(CUnitController* controller, AiBrainState* block) {
    CAiBrain::Init(controller, block);
    reactState.Bind(controller, this);
    return 1;
}

void CAiBrainBasic::Release() {
    CAiBrain::Release();
    reactState.OnRelease();
}

void CAiBrainBasic::Update(float dt) {
    if (RefreshUnit() == 0) {
        state->suspended = 1;
    } else if (state->suspended == 0) {
        StepTimers(dt);
    }
}

void CAiBrainBasic::PickTactic() {}

int CAiBrainBasic::RunAction() {
    RunCommonAction();
    return 1;
}

void CAiBrainBasic::SelectState() {
    ChooseState(&reactState, nullptr);
}

int CAiBrainAdvanced::Init(CUnitController* controller, AiBrainState* block) {
    CAiBrain::Init(controller, block);
    getUpTimer = 0.0f;
    flags = 0;
    lineUpAnchor = {};
    lineUpOffset = {};
    reactState.Bind(controller, this);
    keepNearState.Bind(controller, this);
    return 1;
}

void CAiBrainAdvanced::Release() {
    CAiBrain::Release();
    keepNearState.OnRelease();
}

void CAiBrainAdvanced::Update(float dt) {
    if (RefreshUnit() == 0) {
        state->suspended = 1;
    } else if (state->suspended == 0) {
        StepTimers(dt);
        getUpTimer = std::max(getUpTimer - dt, -1.0f);
    }
}

void CAiBrainAdvanced::PickTactic() {
    if (state->tacticCountdown <= 0.0f) {
        state->tactic = RandomBelow(kTactics);
        state->tacticCountdown = kTacticSeconds;
    }
    state->actionTime = 0.0f;
}

int CAiBrainAdvanced::RunAction() {
    if (state->startDelay > 0.0f) return 1;
    switch (state->controller->actionCode) {
    case kActionLineUp:
        LineUpRun();
        break;
    case kActionEmote:
        EmoteRun();
        break;
    default:
        RunCommonAction();
        break;
    }
    return 1;
}

void CAiBrainAdvanced::SelectState() {
    ChooseState(&reactState, &keepNearState);
}

void CAiBrainAdvanced::OnActionEnd() {
    if (state->unitState != kUnitStateDown) {
        state->controller->actionCode = kActionIdle;
        return;
    }
    if (getUpTimer <= -1.0f) {
        getUpTimer = static_cast<float>(RandomBelow(kGetUpSpread)) / 10.0f;
    } else if (getUpTimer <= 0.0f) {
        state->command.heldButtons |= kButtonGetUp;
        state->command.pressedButtons |= kButtonGetUp;
    }
}

// ---- the runs ------------------------------------------------------------------------------------------

int CAiBrain::RunCommonAction() {
    switch (state->controller->actionCode) {
    case kActionAttack:
        return AttackRun();
    case kActionApproach:
        return ApproachRun();
    case kActionKeepDistance:
        return KeepDistanceRun();
    case kActionRetreat:
        return RetreatRun();
    case kActionChase:
        return ChaseRun();
    case kActionAdvance:
    case kActionReturn:
    case kActionMoveTo:
        return MoveToRun();
    case kActionFollowLeader:
        return FollowLeaderRun();
    case kActionGetUp:
        OnActionEnd();
        return 1;
    default:
        return 0;
    }
}

int CAiBrain::AttackRun() {
    CUnitController* controller = state->controller;
    const std::uint32_t flags = state->attackFlags;
    if (((flags & kAttackHidden) != 0 && state->visibleToPlayer != 0) ||
        ((flags & kAttackNotComputerDriven) != 0 && ComputerDrivesPlayers())) {
        StopMoving();
        return 0;
    }
    const CUnitController* target = controller->target;
    if (target == nullptr) return 0;
    if (state->actionTime <= 0.0f && state->sinceDecision > 1.0f && state->unitState == kUnitStateStanding) {
        controller->actionCode = kActionIdle;
        state->actionTime = 0.0f;
        return 0;
    }
    if (state->attackDone != 0) return 1;
    const bool faces = (flags & (kAttackFaces | kAttackAims)) != 0;
    const zuno::S_VECTOR4 toTarget = GroundUnit(target->position.x - controller->position.x,
                                                target->position.z - controller->position.z);
    if ((state->sinceDecision < 1.0f || state->unitState != kUnitStateStanding) && faces)
        SetMoveDirection(TurnY(toTarget, state->attackAngle));
    if (state->sinceDecision >= 1.0f) return 1;
    if (faces && !IsZeroGround(toTarget)) {
        const float off = std::remainder(Bearing(controller->facing.x, controller->facing.z) -
                                             Bearing(toTarget.x, toTarget.z),
                                         2.0f * std::numbers::pi_v<float>);
        if (std::fabs(off) > kQuarterPi) return 1;
    }
    state->command.heldButtons |= state->attackButtons;
    state->command.pressedButtons |= state->attackButtons;
    const zuno::S_VECTOR4 facing = GroundUnit(controller->facing.x, controller->facing.z);
    zuno::S_VECTOR4 sum = {};
    std::int32_t count = 0;
    const auto add = [&](std::uint32_t bit, float angle) {
        if ((flags & bit) == 0) return;
        const zuno::S_VECTOR4 v = TurnY(facing, angle);
        sum.x += v.x;
        sum.z += v.z;
        ++count;
    };
    add(kAttackMoveForward, 0.0f);
    add(kAttackMoveBack, std::numbers::pi_v<float>);
    add(kAttackMoveLeft, kHalfPi);
    add(kAttackMoveRight, -kHalfPi);
    if (count > 0) SetMoveDirection({sum.x / static_cast<float>(count), 0.0f, sum.z / static_cast<float>(count), 0.0f});
    return 1;
}

int CAiBrain::IsApproachReached() {
    CUnitController* controller = state->controller;
    const CUnitController* target = controller->target;
    const zuno::S_VECTOR4& step = state->stepVector;
    if (target == nullptr || (step.x == 0.0f && step.y == 0.0f && step.z == 0.0f && step.w == 0.0f)) return 0;
    const zuno::S_VECTOR4 point = {target->position.x + state->approachOffset.x, 0.0f,
                                   target->position.z + state->approachOffset.z, 1.0f};
    if (GroundDistance(point, controller->position) > kApproachReached) return 0;
    controller->actionCode = kActionIdle;
    state->actionTime = 0.0f;
    return 1;
}

void CAiBrain::WalkStep() {
    if (state->paramRow != nullptr &&
        (state->paramRow[SGeneralRowLayout::kFlags] & SGeneralRowLayout::kFlagWideApproach) != 0) {
        state->command.heldButtons |= kButtonWide;
    }
    state->command.heldButtons |= kButtonWalk;
    SetMoveDirection(state->stepVector);
}

int CAiBrain::TurnAside(zuno::S_VECTOR4* p, const zuno::S_VECTOR4& offset, const zuno::S_VECTOR4& targetPosition) {
    const float bearing = Bearing(offset.x, offset.z) / kDegrees;
    const float angle = std::remainder(state->approachAngle - bearing, 360.0f);
    const zuno::S_VECTOR4 turned = TurnY(offset, angle <= 0.0f ? -kTurnAside : kTurnAside);
    *p = {targetPosition.x + turned.x, targetPosition.y, targetPosition.z + turned.z, 1.0f};
    return IsPathBlocked(*p) != 0 ? 0 : 1;
}

int CAiBrain::PickFreeSide(zuno::S_VECTOR4* p, const zuno::S_VECTOR4& offset, const zuno::S_VECTOR4& targetPosition) {
    const zuno::S_VECTOR4 a = TurnY(offset, -kTurnAside);
    const zuno::S_VECTOR4 b = TurnY(offset, kTurnAside);
    const zuno::S_VECTOR4 sideA = {targetPosition.x + a.x, targetPosition.y, targetPosition.z + a.z, 1.0f};
    const zuno::S_VECTOR4 sideB = {targetPosition.x + b.x, targetPosition.y, targetPosition.z + b.z, 1.0f};
    const auto usable = [this](const zuno::S_VECTOR4& side) {
        if (!HasStage()) return true;
        const float from[2] = {state->controller->position.x, state->controller->position.z};
        return IsStagePathBlocked(from, 50.0f, side.x, side.z, 40.0f, 30.0f) == 0 && IsUsableGround(side);
    };
    const bool useA = usable(sideA);
    const bool useB = usable(sideB);
    if (useA && useB) {
        *p = (StepRandom() >> 16 & 1) != 0 ? sideA : sideB;
    } else if (useA || useB) {
        *p = useA ? sideA : sideB;
    } else {
        return 0;
    }
    return 1;
}

int CAiBrain::ApproachRun() {
    CUnitController* controller = state->controller;
    const CUnitController* target = controller->target;
    if (target == nullptr) return 0;
    state->command.Clear();
    if (IsApproachReached() != 0) return 1;
    const zuno::S_VECTOR4& t = target->position;
    const zuno::S_VECTOR4& own = controller->position;
    bool walk = true;
    if (IsPathBlocked(t) != 0) {
        controller->SetMoveGoal(t);
        state->stepVector = {};
        state->gait = 0;
        walk = false;
    } else if (state->approachRefresh >= 1.0f) {
        const zuno::S_VECTOR4 dir = GroundUnit(own.x - t.x, own.z - t.z);
        zuno::S_VECTOR4 p = {t.x + dir.x * state->approachDistance, t.y, t.z + dir.z * state->approachDistance, 1.0f};
        bool useStep = true;
        switch (state->choiceKind) {
        case 5:
            p = t;
            break;
        case 6:
            p = {t.x + dir.x * (state->targetDistance + kFarApproach), t.y,
                 t.z + dir.z * (state->targetDistance + kFarApproach), 1.0f};
            break;
        case 7:
        case 8: {
            const zuno::S_VECTOR4 side = TurnY({dir.x * state->approachDistance, 0.0f, dir.z * state->approachDistance, 0.0f},
                                               state->choiceKind == 7 ? kHalfPi : -kHalfPi);
            p = {t.x + side.x, t.y, t.z + side.z, 1.0f};
            break;
        }
        default: {
            const bool wide = state->paramRow != nullptr &&
                              (state->paramRow[SGeneralRowLayout::kFlags] & SGeneralRowLayout::kFlagWideApproach) != 0;
            if (GroundDistance(p, own) < (wide ? kWideApproachNear : kApproachNear)) {
                const zuno::S_VECTOR4 offset = {p.x - t.x, 0.0f, p.z - t.z, 0.0f};
                if (TurnAside(&p, offset, t) == 0) {
                    controller->actionCode = kActionIdle;
                    return 1;
                }
            } else {
                p = {t.x + state->approachOffset.x, t.y, t.z + state->approachOffset.z, 1.0f};
                useStep = false;
            }
            break;
        }
        }
        controller->SetMoveGoal(p);
        state->stepVector = useStep ? zuno::S_VECTOR4{p.x - own.x, 0.0f, p.z - own.z, 0.0f} : zuno::S_VECTOR4{};
        state->approachRefresh = 0.0f;
    }
    if (walk && !IsZeroGround(state->stepVector)) {
        WalkStep();
        return 1;
    }
    if (walk && GroundDistance(own, t) < state->approachDistance) {
        const zuno::S_VECTOR4 dir = GroundUnit(own.x - t.x, own.z - t.z);
        const zuno::S_VECTOR4 offset = {dir.x * state->approachDistance, 0.0f, dir.z * state->approachDistance, 0.0f};
        zuno::S_VECTOR4 p = {};
        if (TurnAside(&p, offset, t) == 0) {
            controller->actionCode = kActionIdle;
            state->actionTime = 0.0f;
            return 1;
        }
        controller->SetMoveGoal(p);
        state->stepVector = {p.x - own.x, 0.0f, p.z - own.z, 0.0f};
        state->approachRefresh = 0.0f;
        WalkStep();
        return 1;
    }
    state->gait = 0;
    MoveToward(controller->moveGoal, false);
    return 1;
}

int CAiBrain::KeepDistanceRun() {
    CUnitController* controller = state->controller;
    const CUnitController* target = controller->target;
    if (target == nullptr) return 0;
    state->command.Clear();
    const zuno::S_VECTOR4& t = target->position;
    const zuno::S_VECTOR4& own = controller->position;
    const float d = GroundDistance(t, own);
    if (state->approachDistance > d && IsZeroGround(state->stepVector)) state->approachRefresh = 1.0f;
    const float from[2] = {own.x, own.z};
    if (HasStage() && IsStagePathBlocked(from, 50.0f, t.x, t.z, 40.0f, 30.0f) != 0) {
        controller->SetMoveGoal(t);
        state->stepVector = {};
    } else if (state->approachRefresh >= 1.0f) {
        if (state->approachDistance > d) {
            const float s = static_cast<float>(RandomBelow(kKeepDistanceSpread)) + state->approachDistance -
                            kKeepDistanceHalf;
            const zuno::S_VECTOR4 dir = GroundUnit(own.x - t.x, own.z - t.z);
            zuno::S_VECTOR4 p = {};
            if (PickFreeSide(&p, {dir.x * s, 0.0f, dir.z * s, 0.0f}, t) == 0) {
                controller->actionCode = kActionIdle;
                state->actionTime = 0.0f;
                return 1;
            }
            controller->SetMoveGoal(p);
            state->stepVector = {p.x - own.x, 0.0f, p.z - own.z, 0.0f};
        } else {
            zuno::S_VECTOR4 p = t;
            if (!(state->stuckMeasure > 0.0f)) {
                const zuno::S_VECTOR4 swung = TurnY({t.x - own.x, 0.0f, t.z - own.z, 0.0f},
                                                    static_cast<float>(RandomBelow(kSwingSpread) - kSwingHalf) * kDegrees);
                p = {own.x + swung.x, t.y, own.z + swung.z, 1.0f};
            }
            controller->SetMoveGoal(p);
            state->stepVector = {};
        }
        state->approachRefresh = 0.0f;
    }
    if (!IsZeroGround(state->stepVector)) {
        WalkStep();
        return 1;
    }
    state->gait = 0;
    MoveToward(controller->moveGoal, false);
    return 1;
}

int CAiBrain::RetreatRun() {
    CUnitController* controller = state->controller;
    if (state->actionTime <= 0.0f && state->sinceDecision > 1.0f && state->unitState == kUnitStateStanding) {
        controller->actionCode = kActionIdle;
        state->actionTime = 0.0f;
        return 0;
    }
    const CUnit* unit = state->unit;
    const std::uint32_t buttons = unit != nullptr && (unit->status.side & 1) != 0 ? kButtonRetreatOdd
                                                                                  : kButtonRetreatEven;
    state->command.heldButtons |= buttons;
    state->command.pressedButtons |= buttons;
    const CUnitController* k = controller->target;
    if (k == nullptr && state->nearestPlayer != nullptr && state->nearestPlayer->unit != nullptr)
        k = state->nearestPlayer;
    if (k != nullptr)
        SetMoveDirection(GroundUnit(k->position.x - controller->position.x, k->position.z - controller->position.z));
    return 1;
}

int CAiBrainAdvanced::EmoteRun() {
    const std::uint32_t buttons = (StepRandom() >> 16 & 1) != 0 ? kButtonEmoteA : kButtonEmoteB;
    state->command.heldButtons |= buttons;
    state->command.pressedButtons |= buttons;
    return 1;
}

int CAiBrainAdvanced::LineUpRun() {
    CUnitController* controller = state->controller;
    const CUnitController* target = controller->target;
    if (target == nullptr) return 0;
    const float bearing = Bearing(target->position.x - lineUpAnchor.x, target->position.z - lineUpAnchor.z);
    const zuno::S_VECTOR4 turned = TurnY(lineUpOffset, bearing);
    const zuno::S_VECTOR4 point = {lineUpAnchor.x + turned.x, lineUpAnchor.y, lineUpAnchor.z + turned.z, 1.0f};
    const float dx = point.x - controller->position.x;
    const float dy = point.y - controller->position.y;
    const float dz = point.z - controller->position.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (state->sinceDecision <= kLineUpWalk) {
        if (d2 <= kLineUpPlace) {
            state->command.heldButtons |= kButtonWalk;
            return 1;
        }
        state->command.heldButtons |= kButtonWide | kButtonWalk;
        if (MoveToward(point, false) != 0) return 1;
        StopMoving();
        return 0;
    }
    if (d2 <= kLineUpAttack) {
        controller->actionCode = kActionAttack;
        state->actionTime = kLineUpAttackTime;
        state->sinceDecision = 0.0f;
        AttackRun();
        return 1;
    }
    StopMoving();
    return 0;
}
