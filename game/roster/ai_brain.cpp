/*
 * Decides what one controller does next. StepTimers measures the target, runs timers down and
 * gathers thinkTime; Think spends that time, keeps or seeks a target, then lets a running action
 * go on or has a state choose a new one, and ends in RunAction. Everything is shared through the
 * block given to Init, which most methods use without a null check, so Init with a real block and
 * controller comes first. ApplyRanges must also run before targets are sought, since it loads the
 * parameter row and both ranges. A target is taken only with a place in its driver's attacker
 * lists, except for rows flagged to keep their target.
 */
#include "game/roster/ai_brain.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "math/byte_reader.h"
#include "game/battle/battle_hud_words.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_frame_driver.h"
#include "game/data/battle_progress.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/progress_record.h"
#include "game/roster/ai_reaction_tables.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/roster_cells.h"
#include "game/roster/squad.h"
#include "game/roster/squad_ai.h"
#include "game/roster/unit_controller.h"
#include "game/roster/unit_driver.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/route_table.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_manager.h"
#include "game/unit/unit.h"

namespace {

// Officer state bits the brain reads, by the officer record's numbering.
constexpr std::uint64_t kOfficerMoveOrder = COfficer::kStateMoveOrder;        // 0x200: ranges halved
constexpr std::uint64_t kOfficerHeldBack = COfficer::kStateMoveA;             // 0x400: takes no targets
// Lifts two bars from a held-back officer: CanSeek lets it look for targets, and IsValidTarget
// lets it accept player characters.
constexpr std::uint64_t kOfficerTakesPlayers = COfficer::kStateBit18;         // 0x40000
constexpr std::uint64_t kOfficerHeadingForArea = COfficer::kStateHeadingForArea;
constexpr std::uint64_t kOfficerAwaitingRetreat = COfficer::kStateAwaitingRetreatPoint;
constexpr std::uint64_t kOfficerReserve = COfficer::kStateReserve;            // bit 39
// Either bit is enough, because HasOfficerState tests for any bit of its mask.
constexpr std::uint64_t kOfficerAreaLinked = COfficer::kStateAreaLinked | COfficer::kStateHoldsArea;
// Extended bits: the officer seeks nobody; nobody seeks the officer; the stance follows the power mode.
constexpr std::uint32_t kExtSeeksNobody = 5;
constexpr std::uint32_t kExtUnseekable = 6;
constexpr std::uint32_t kExtPowerStance = 54;
constexpr std::uint16_t kPowerStance = 5;
// A squad whose leader is lost fights only officers under a movement order, and the other way round.
constexpr std::uint32_t kSquadLeaderLost = CSquad::kLeaderLost;
constexpr std::uint32_t kControllerOut = CUnitController::kStateRetreatMirror;

// Behaviours (the officer's) that fix the ranges.
constexpr std::uint8_t kBehaviourNearFirst = 2;
constexpr std::uint8_t kBehaviourNearLast = 4;
// Also the last of the near behaviours, so a following officer gets the 1000 ranges too unless an
// area link comes first.
constexpr std::uint8_t kBehaviourFollow = 4;
constexpr std::uint8_t kBehaviourWide = 6;
constexpr std::uint8_t kBehaviourAreaFirst = 7;
constexpr std::uint8_t kBehaviourAreaLast = 9;
constexpr float kNearRange = 1000.0f;
constexpr float kWideSight = 15000.0f;

// Rank added when a candidate's own target is driven by a human, and when the candidate is not.
constexpr std::int32_t kRankTargetsHuman = 6;
constexpr std::int32_t kRankComputer = 1;
// Route-table costs (2 a straight step, 3 a diagonal one) at or past this are too far to reach.
constexpr std::uint16_t kReachCost = 8;
constexpr float kEncounterDistance = 1500.0f;
// Compared with squared ground distances, so it stands for a reach of 5000.
constexpr float kNearestPlayerSquared = 2.5e7f;
constexpr float kGeometryEpsilon = 1.1920929e-05f;
constexpr float kDegreesPerRadian = 57.29578f;
// Half of the cone: 22.5 degrees to each side of the facing, 45 in all.
constexpr float kConeHalfAngle = std::numbers::pi_v<float> / 8.0f;
constexpr float kApproachRefreshCap = 10.0f;
constexpr float kEmoteSeconds = 600.0f;
constexpr std::int32_t kResetSecondTimer = 10;
constexpr float kFormationResetAbove = 10.0f;
constexpr float kFormationResetTo = 5.0f;
constexpr float kFollowSeekSeconds = 5.0f;
// A reaction of kind 1 ends once the target is this close.
constexpr float kCloseReaction = 2000.0f;
// How far a kept list-B entry's bounds widen: distance, angle (degrees) and height.
constexpr std::int32_t kHoldDistanceSlack = 50;
constexpr std::int32_t kHoldAngleSlack = 5;
constexpr std::int32_t kHoldHeightSlack = 20;
// Unit states: down; staggered 5..8; the reaction end state of kinds 7..10.
constexpr std::int32_t kUnitStateDown = 8;
constexpr std::int32_t kUnitStateStaggerFirst = 5;
constexpr std::int32_t kUnitStateReactionEnd = 1;
// The unit's action flag word 0 bit of a hit reaction.
constexpr std::uint32_t kUnitActionHit = 0x40;
constexpr std::uint32_t kGetUpButton = 0x1;
constexpr float kSlowSpeed = 0.5f;

// A missing officer counts as having none of the states, so callers need no null check of their
// own.
bool HasOfficerState(const COfficer* officer, std::uint64_t bits) {
    return officer != nullptr && (officer->state & bits) != 0;
}

// Takes a bit position, unlike HasOfficerState, which takes a mask.
bool HasExtA(const COfficer* officer, std::uint32_t bit) {
    return officer != nullptr && ((officer->extA >> bit) & 1) != 0;
}

bool IsHumanDriven(const CUnitController* controller) {
    return controller != nullptr && (controller->state & CUnitController::kStateHumanControlled) != 0;
}

// Group 0 attackers take places in a driver's list C, group 1 attackers in lists A and B.
std::int32_t GroupOfClass(std::int32_t unitClass) {
    return unitClass >= CUnitController::kFirstAdvancedClass ? 1 : 0;
}

float Distance3(const CUnitController& a, const CUnitController& b) {
    const float dx = b.position.x - a.position.x;
    const float dy = b.position.y - a.position.y;
    const float dz = b.position.z - a.position.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The angle of a ground direction measured from +z toward +x, in [-pi, pi].
float GroundBearing(float x, float z) {
    // The negated test also catches a NaN length, and a zero offset gets bearing 0 instead of a
    // division by zero.
    const float length = std::sqrt(x * x + z * z);
    if (!(length > 0.0f)) return 0.0f;
    // Rounding can push the quotient just past 1, where acos would give NaN. The sign of x then
    // picks the side: (1, 0) gives +90 degrees and (-1, 0) gives -90.
    const float angle = std::acos(std::clamp(z / length, -1.0f, 1.0f));
    return x < 0.0f ? -angle : angle;
}

// The difference of two bearings is at most a full turn in size, so one step is enough: 340
// degrees becomes -20.
float WrapAngle(float angle) {
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    while (angle > std::numbers::pi_v<float>) angle -= kTwoPi;
    while (angle < -std::numbers::pi_v<float>) angle += kTwoPi;
    return angle;
}

// The facing's angle minus the bearing of the ground offset (dx, dz), in degrees within [-180, 180].
float AngleFromFacing(const CUnitController& controller, float dx, float dz) {
    // Targets on the +x side of a +z facing come out negative: facing 0 minus bearing 90 is -90.
    // The reaction tables' angle bounds are compared with this sign.
    return WrapAngle(GroundBearing(controller.facing.x, controller.facing.z) - GroundBearing(dx, dz)) *
           kDegreesPerRadian;
}

const CNavigationGrid* StageGrid() {
    return GetStageNavigationGrid();
}

bool IsOnGrid(const CNavigationGrid& grid, const zuno::S_VECTOR4& position) {
    return grid.GetCellAt(static_cast<std::uint32_t>(WorldToCell(position.x, kRouteCellFactor)),
                          static_cast<std::uint32_t>(WorldToCell(position.z, kRouteCellFactor))) != nullptr;
}

bool AreaContains(const CBattleArea& area, const zuno::S_VECTOR4& position) {
    return area.ContainsCell(WorldToCell(position.x, kRouteCellFactor), WorldToCell(position.z, kRouteCellFactor)) !=
           0;
}

// The pause record's hold bit or the frame driver's hold.
bool IsBattleHeld() {
    if ((BattleHudWords.paused & 1) != 0) return true;
    const CStageFrameDriver* driver = GetStageFrameDriver();
    return driver != nullptr && driver->stepFrozen != 0;
}

bool IsMissionEnding() {
    const CBattleMission* mission = GetBattleMission();
    return mission != nullptr && mission->endFlag != 0;
}

bool IsTwoPlayerBattle() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->battle.progressFlags & kProgressFlagSecondPlayer) != 0;
}

bool IsPowerMode(const CUnit& unit) {
    return unit.identity.powerLevel > 0;
}

// Both ends are inclusive, so 100 to 300 with slack 50 accepts 50 to 350. The 64-bit sums keep
// bounds near the integer limits from overflowing.
bool WithinWidened(std::int32_t value, std::int32_t low, std::int32_t high, std::int32_t slack) {
    return static_cast<std::int64_t>(low) - slack <= value && value <= static_cast<std::int64_t>(high) + slack;
}

// A table key of -1 matches every value.
bool KeyHolds(std::int16_t key, std::int32_t value) {
    return key == -1 || key == value;
}

}  // namespace

// ---- AiCommand -----------------------------------------------------------------------------------------

void AiCommand::Clear() {
    // The direction rests at +z, not at zero, so a command without movement still hands the unit a
    // unit-length direction.
    direction = {0.0f, 0.0f, 1.0f, 0.0f};
    move = 0;
    slow = 0;
    pressedButtons = 0;
    heldButtons = 0;
}

void AiCommand::ApplyToUnit(CUnit* unit) const {
    if (unit == nullptr) return;
    CUnitInput& input = unit->input;
    // The whole input is replaced, so nothing from an earlier command or another writer survives.
    // The focus indices must be set after this, since the fresh value would overwrite them.
    input = CUnitInput{};
    input.focusIndices[0] = input.focusIndices[1] = -1;
    input.moveDirection = direction;
    input.aimDirection = direction;
    input.buttonsPressed = input.buttonsPressedAlt = pressedButtons;
    input.buttonsHeld = input.buttonsHeldHard = heldButtons;
    input.moveActive = move;
    // The slow flag counts only while moving: the magnitude is 0 at rest, 0.5 when slow and 1
    // otherwise.
    input.moveMagnitude = move == 0 ? 0.0f : (slow != 0 ? kSlowSpeed : 1.0f);
}

// ---- the slots -----------------------------------------------------------------------------------------

int CAiBrain::Init(CUnitController* controller, AiBrainState* block) {
    // Stored even when null; Release and ClearAttackRole allow for that, while the other methods
    // that use the block do not.
    state = block;
    if (block == nullptr) return 1;
    *block = AiBrainState{};
    if (controller != nullptr) {
        // These are copies taken once. RefreshUnit renews the unit alone, so a later change of
        // squad or officer does not reach the block through it.
        block->controller = controller;
        block->squad = controller->squad;
        block->officer = controller->officer;
        block->unit = controller->unit;
    }
    return 1;
}

void CAiBrain::Release() {
    if (state == nullptr || state->routeHandle < 0) return;
    const CStageManager* stage = GetStageManager();
    if (stage == nullptr || stage->linkTable == nullptr) return;
    // A handle past the table's slots is forgotten without a release, so a bad value never reaches
    // ReleaseSlot.
    if (state->routeHandle < CStageLinkTable::kSlotCount) stage->linkTable->ReleaseSlot(state->routeHandle);
    state->routeHandle = CStageLinkTable::kNoSlot;
}

int CAiBrain::OnVictory() {
    CUnitController* controller = state->controller;
    // The long action time keeps the brain busy in this pose. Returning 1 tells Think that the
    // decision is made, so no state is selected over it.
    controller->actionCode = controller->unitClass > 3 ? kActionEmote : kActionIdle;
    state->actionTime = kEmoteSeconds;
    return 1;
}

int CAiBrain::OnDefeat() {
    if (state->officer != nullptr && state->officer->IsRetreating() == 0) state->officer->BeginRetreat(true, true);
    // From now on Think counts retreatTime only if it was already running. Returning 0 lets Think
    // go on to CheckRetreatOrder in the same pass.
    state->lostBattle = 1;
    return 0;
}

void CAiBrain::OnReturnStart() {}

// StepTimers calls this on every step while the unit is staggered, so it has to bear repetition.
// The matched list-B entry is left for CheckReactionHold to drop.
void CAiBrain::ResetAction() {
    CUnitController* controller = state->controller;
    controller->actionCode = kActionIdle;
    state->actionTime = 0.0f;
    controller->secondTimer = kResetSecondTimer;
    // A time of 12 goes to 0, while 7, and also 0, becomes 5. Repeated calls therefore settle at
    // 5.
    controller->outOfFormationTime =
        controller->outOfFormationTime > kFormationResetAbove ? 0.0f : kFormationResetTo;
    state->reactionKind = 0;
    state->matchedEntryA = nullptr;
}

void CAiBrain::OnAttacked(CUnitController*) {}

void CAiBrain::ClearAttackRole() {
    if (state != nullptr) state->attackRole = AiBrainState::kRoleNone;
}

void CAiBrain::SetMode(std::int32_t mode, std::int32_t reset) {
    state->mode = mode;
    // Mode 2 keeps the running action even when a reset is asked for.
    if (reset != 0 && mode != 2) {
        state->controller->actionCode = kActionIdle;
        // At least one second of idling, or the rest of the start delay if that is longer; Think
        // makes no new decision while it lasts.
        state->actionTime = std::max(1.0f, state->startDelay);
    }
}

int CAiBrain::IsBusy() const {
    return state->actionTime > 0.0f ? 1 : 0;
}

int CAiBrain::IsAction3Done() {
    return 0;
}

// Without a target the answer is 1, so a caller waiting to arrive is not held up. The distance is
// on the ground, with height left out.
int CAiBrain::IsTargetInRange() const {
    const CUnitController* controller = state->controller;
    const CUnitController* target = controller->target;
    if (target == nullptr) return 1;
    const float dx = target->position.x - controller->position.x;
    const float dz = target->position.z - controller->position.z;
    return state->approachDistance > std::sqrt(dx * dx + dz * dz) ? 1 : 0;
}

int CAiBrain::IsTargetInCone() const {
    const CUnitController* controller = state->controller;
    const CUnitController* target = controller->target;
    if (target == nullptr) return 1;
    const float bearing = GroundBearing(target->position.x - controller->position.x,
                                        target->position.z - controller->position.z);
    const float facing = GroundBearing(controller->facing.x, controller->facing.z);
    // The wrap matters where the bearings meet at 180 degrees: facing 175 and bearing -175 differ
    // by 350 unwrapped, but by 10 wrapped, which is inside the cone.
    return std::fabs(WrapAngle(facing - bearing)) <= kConeHalfAngle ? 1 : 0;
}

void CAiBrain::FindTarget() {
    CUnitController* controller = state->controller;
    // Rows with this flag go for the first player without any range, validity or list test. If
    // that player has no controller, the present target stays.
    if (state->paramRow != nullptr &&
        (state->paramRow[SGeneralRowLayout::kFlags] & SGeneralRowLayout::kFlagKeepTarget) != 0) {
        const CBattleRoster* roster = GetBattleRoster();
        const CBattlePlayer* first = roster != nullptr ? roster->GetPlayer(0) : nullptr;
        if (first != nullptr && first->controller != nullptr) controller->SetTarget(first->controller);
        UpdateTargetGeometry();
        return;
    }
    if (CanSeek() == 0) return;
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return;

    // Large-class brains pass over human-driven candidates here, so their search ends in list B of
    // a computer-driven one.
    const bool large = ClassGroup() != 0;
    CUnitController* best = nullptr;
    std::int32_t bestRank = 0;
    float bestDistance = 0.0f;
    for (std::int32_t i = 0; i < roster->activeControllers.count; ++i) {
        auto* candidate = static_cast<CUnitController*>(roster->activeControllers.items[i]);
        const bool human = IsHumanDriven(candidate);
        if (large && human) continue;
        float distance = 0.0f;
        if (best != nullptr) {
            // Only a closer candidate can replace the best; the distance test is cheaper than the route test.
            const float quick = Distance3(*controller, *candidate);
            if (!(quick < bestDistance)) continue;
        }
        if (IsReachable(state->sightRange, candidate, &distance, true) == 0) continue;
        if (best == nullptr) {
            best = candidate;
            bestDistance = distance;
            // The first reachable candidate sets the mark whatever its distance; later ones must
            // be closer.
            bestRank = human ? 0 : candidate->unitClass + 1;
            continue;
        }
        const std::int32_t rank = candidate->unitClass + (IsHumanDriven(candidate->target) ? kRankTargetsHuman : 0) +
                                  (human ? 0 : kRankComputer);
        // A lower rank is preferred, and a closer candidate of higher rank ends the search with
        // the best so far. With a computer-driven best of class 2 (rank 3), a closer one of class
        // 1 that targets a human has 1 + 6 + 1 = 8 and stops the loop.
        if (rank > bestRank) break;
        if (distance < bestDistance) {
            best = candidate;
            bestRank = rank;
            bestDistance = distance;
        }
    }
    if (best == nullptr || best->driver == nullptr) return;
    // The place comes before the target, so a refused brain is not left chasing someone who has no
    // room for it. A refusal ends the search; the next best is not tried.
    const int placed = large ? best->driver->AddToListB(controller) : best->driver->AddToListC(controller);
    if (placed == 0) return;
    controller->SetTarget(best);
    // Must follow SetTarget, because it measures the controller's current target.
    UpdateTargetGeometry();
    controller->SetMoveGoal({best->position.x, 0.0f, best->position.z, 1.0f});
    PlanRoute(false);
    // Think takes this as a decision already made and skips SelectState. CanSeek then refuses
    // further searches while the target stays, except for area-linked officers.
    controller->justTargeted = 1;
}

// Works in two steps: a small-class brain may leave a computer-driven target for a player within
// engage range, and then a computer-driven target may be made to turn on this controller. Targets
// that are player characters or human-driven are left alone from the start.
void CAiBrain::UpdateTarget() {
    CUnitController* controller = state->controller;
    CUnitController* target = controller->target;
    if (target == nullptr || (target->state & CUnitController::kStatePlayerCharacter) != 0 || IsHumanDriven(target))
        return;
    if (ClassGroup() == 0 && CanSeek() != 0) {
        if (const CBattleRoster* roster = GetBattleRoster()) {
            for (std::int32_t p = 0; p < roster->playerTable.count; ++p) {
                const CBattlePlayer* player = roster->GetPlayer(static_cast<std::uint32_t>(p));
                CUnitController* playerController = player != nullptr ? player->controller : nullptr;
                float distance = 0.0f;
                // AddToListC is last because it takes a place in the player's list, which must not
                // happen unless every other test has passed.
                if (playerController == nullptr || playerController->driver == nullptr ||
                    IsReachable(state->engageRange, playerController, &distance, true) == 0 ||
                    distance > state->engageRange || playerController->driver->AddToListC(controller) == 0) {
                    continue;
                }
                controller->SetTarget(playerController);
                state->command.Clear();
                controller->actionCode = kActionIdle;
                state->actionTime = 0.0f;
                state->startDelay = 0.0f;
            }
        }
        // Read again, since the loop may have switched to a player, who is then left alone by the
        // test below.
        target = controller->target;
    }
    if (target == nullptr || target->brainState.retargetLock > 0.0f || IsHumanDriven(target)) return;
    CAiBrain* targetBrain = target->activeBrain;
    const CUnitController* theirs = target->target;
    if (theirs == controller || targetBrain == nullptr) return;
    const float distance = Distance3(*controller, *target);
    bool turn = false;
    // An idle target turns anywhere within sight. One fighting a computer-driven opponent turns
    // within engage range, and one fighting a human turns only when that human is beyond its own
    // engage range.
    if (theirs == nullptr) {
        turn = distance <= state->sightRange;
    } else if ((distance <= state->engageRange && !IsHumanDriven(theirs)) ||
               (IsHumanDriven(theirs) && Distance3(*target, *theirs) > target->brainState.engageRange)) {
        turn = true;
    } else {
        // Between engage and sight range a target is pulled away only from a large-class opponent
        // and only by a small-class brain. With ranges 1000 and 3000 and a distance of 2000, a
        // small-class brain gets its attention and a large-class one does not.
        turn = distance <= state->sightRange && !IsHumanDriven(theirs) &&
               GroupOfClass(theirs->unitClass) > ClassGroup();
    }
    // The target's own brain makes the claim, with its checks on, so it can still refuse through
    // CanSeek, IsValidTarget or a full list.
    if (turn) targetBrain->ClaimTarget(controller, true);
}

int CAiBrain::CanTarget(CUnitController* candidate) {
    if (candidate == nullptr || CanSeek() == 0) return 0;
    float distance = 0.0f;
    return IsReachable(state->sightRange, candidate, &distance, true);
}

void CAiBrain::OnActionEnd() {
    // A downed unit is not set idle; the button is pressed and held so that the command asks it to
    // get up.
    if (state->unitState == kUnitStateDown) {
        state->command.heldButtons |= kGetUpButton;
        state->command.pressedButtons |= kGetUpButton;
        return;
    }
    state->controller->actionCode = kActionIdle;
    state->actionTime = 0.0f;
}

// ---- think and timers ----------------------------------------------------------------------------------

void CAiBrain::Think() {
    CUnitController* controller = state->controller;
    // Returns before thinkTime is used or zeroed, so the time StepTimers gathers during a hold is
    // spent by a later think, up to the cap.
    if (state->suspended != 0 || IsBattleHeld()) {
        state->command.Clear();
        return;
    }
    // The time gathered since thinkTime was last zeroed, which can span many steps, so the timers
    // below advance by more than one frame at once.
    const float dt = controller->thinkTime;
    state->approachRefresh = std::min(state->approachRefresh + dt, kApproachRefreshCap);
    state->startDelay = std::max(state->startDelay - dt, 0.0f);
    state->replanTimer = std::min(state->replanTimer + dt, kTimeCap);
    state->stuckTimer = std::min(state->stuckTimer + dt, kTimeCap);
    state->retargetLock = std::max(state->retargetLock - dt, 0.0f);

    const COfficer* officer = state->officer;
    // The clock restarts whenever the officer is not retreating. After a lost battle it does not
    // start from zero, but one already running goes on.
    if (officer == nullptr || officer->IsRetreating() == 0) {
        state->retreatTime = 0.0f;
    } else if (controller->actionCode == kActionRetreat && (state->lostBattle == 0 || state->retreatTime > 0.0f)) {
        state->retreatTime += dt;
    }

    // Must come before the command is cleared: IsReactionDone looks in the previous command for
    // the attack buttons.
    PrepareReaction();
    state->command.Clear();
    // A controller moving to a point neither drops nor seeks targets on the way.
    if (controller->actionCode != kActionMoveTo) {
        if (ShouldKeepTarget() != 0) {
            UpdateTarget();
        } else {
            FindTarget();
        }
        FindNearestPlayer();
    }

    CSquadAi* squadAi = state->squad != nullptr ? state->squad->handle : nullptr;
    // Time out of formation counts only while the squad is still ungathered; a gathered squad, or
    // being back in formation, sets it to zero.
    if (squadAi != nullptr && squadAi->IsOutOfFormation(controller) != 0) {
        controller->outOfFormationTime =
            squadAi->IsGathered() != 0 ? 0.0f : std::min(controller->outOfFormationTime + dt, kTimeCap);
    } else {
        controller->outOfFormationTime = 0.0f;
    }

    // Either one ends the think before any state or RunAction, and the march order is asked only
    // when the gate exit did not act.
    if (CheckGateExit() != 0 || CheckMarchOrder() != 0) return;

    const std::uint16_t action = controller->actionCode;
    if (IsBusy() != 0) {
        // Depends on the numeric order of the action codes from chase to move-to. The state gets
        // the current target first, since this think may have changed it.
        if (action >= kActionChase && action <= kActionMoveTo && state->currentState != nullptr) {
            state->currentState->target = controller->target;
            state->currentState->OnBusy();
        }
        // Advancing and returning give way as soon as there is a target; with the action time at
        // 0, a later think is free to choose.
        if ((action == kActionAdvance || action == kActionReturn) && controller->target != nullptr) {
            // CanSeek compares this time with 5 seconds before it lets a following officer look
            // for targets.
            if (action == kActionReturn) state->followTime += dt;
            controller->actionCode = kActionIdle;
            state->actionTime = 0.0f;
        } else if (action != kActionIdle && action != kActionRetreat && action != kActionFollowLeader &&
                   action != kActionMoveTo && action != kActionAdvance && action != kActionReturn &&
                   controller->target == nullptr) {
            // The other actions need a target and end here once it is gone; the ones excluded
            // above can run without one.
            controller->actionCode = kActionIdle;
            state->actionTime = 0.0f;
        }
    } else {
        if (CheckTargetRoute() == 0) return;
        // The order is the priority: the first check that acts stops the rest. A won battle
        // therefore hides retreats and orders, while a lost one returns 0 and goes on to the
        // retreat check.
        const bool acted = OnMissionEnd() != 0 || CheckRetreatOrder() != 0 || CheckOrderStep() != 0 ||
                           controller->justTargeted != 0;
        if (!acted) {
            SelectState();
            if (state->currentState != nullptr) state->currentState->Execute();
        }
        state->sinceDecision = 0.0f;
    }

    // Comes after all decisions, so being down overrides whatever was chosen before RunAction
    // carries it out.
    if (state->unitState == kUnitStateDown && controller->actionCode != kActionGetUp)
        controller->actionCode = kActionGetUp;
    RunAction();
    controller->thinkTime = 0.0f;
}

void CAiBrain::StepTimers(float dt) {
    CUnitController* controller = state->controller;
    // Measured first, because the reaction check at the end compares these values with its table
    // entry.
    UpdateTargetGeometry();
    const CUnit* unit = state->unit;
    // A hit flag or a unit state of 5 to 8 cancels the action on every step it lasts, so the brain
    // cannot act through a stagger.
    const bool staggered = (unit != nullptr && (unit->actionFlags.words[0] & kUnitActionHit) != 0) ||
                           (state->unitState >= kUnitStateStaggerFirst && state->unitState <= kUnitStateDown);
    if (staggered) ResetAction();
    state->reactionTime = std::max(state->reactionTime - dt, 0.0f);
    state->actionTime = std::max(state->actionTime - dt, 0.0f);
    // An expired action falls back to idle, except the unit-side action, which does not end by
    // this clock.
    if (state->actionTime <= 0.0f && controller->actionCode != kActionUnitSide) controller->actionCode = kActionIdle;
    state->sinceDecision = std::min(state->sinceDecision + dt, kTimeCap);
    controller->thinkTime = std::min(controller->thinkTime + dt, kTimeCap);
    UpdateLook();
    CheckReactionHold();
}

void CAiBrain::UpdateTargetGeometry() {
    const CUnitController* controller = state->controller;
    // Without a target only this flag is cleared; distance, angle and height keep their last
    // values, so readers must check for a target first.
    state->visibleToPlayer = 0;
    const CUnitController* target = controller->target;
    if (target == nullptr) return;
    const float dx = target->position.x - controller->position.x;
    const float dz = target->position.z - controller->position.z;
    // Signed: positive when the target stands higher. The distance below leaves height out.
    state->targetHeight = target->position.y - controller->position.y;
    state->targetDistance = std::sqrt(dx * dx + dz * dz);
    // At almost the same spot the offset has no usable direction, so the target counts as straight
    // ahead.
    if (state->targetDistance <= kGeometryEpsilon) {
        state->targetAngle = 0.0f;
    } else {
        state->targetAngle = AngleFromFacing(*controller, dx, dz);
    }
    const CUnit* own = state->unit;
    if (own == nullptr || target->unit == nullptr) return;
    if (!IsTwoPlayerBattle()) {
        state->visibleToPlayer = own->IsVisibleForPlayer(0) ? 1 : 0;
        return;
    }
    // With two players, what counts is whether the player owning the target can see this unit. A
    // target owned by neither leaves the flag at 0.
    const std::int32_t player = target->unit->GetPlayerIndex();
    if (player == 0 || player == 1) state->visibleToPlayer = own->IsVisibleForPlayer(player) ? 1 : 0;
}

float CAiBrain::AngleToTarget(const CUnitController* other) {
    const CUnitController* controller = state->controller;
    const float dx = other->position.x - controller->position.x;
    const float dz = other->position.z - controller->position.z;
    // Kept in the block as well as returned, apart from targetAngle, so measuring another
    // controller does not disturb the current target's angle.
    state->plannerAngle =
        std::sqrt(dx * dx + dz * dz) > kGeometryEpsilon ? AngleFromFacing(*controller, dx, dz) : 0.0f;
    return state->plannerAngle;
}

// ---- targets -------------------------------------------------------------------------------------------

int CAiBrain::IsValidTarget(const CUnitController* candidate) const {
    // The answer covers who may be fought, not list room or route; those are left to IsReachable.
    const CUnitController* controller = state->controller;
    if (candidate == nullptr || candidate == controller) return 0;
    if ((candidate->state & (CUnitController::kStateDefeated | kControllerOut)) != 0) return 0;
    const COfficer* own = state->officer;
    const COfficer* theirs = candidate->officer;
    if (own != nullptr && theirs != nullptr && own->team == theirs->team) return 0;
    const bool theyLostLeader =
        (candidate->squad != nullptr && (candidate->squad->flags & kSquadLeaderLost) != 0) ||
        HasOfficerState(theirs, kOfficerReserve);
    // A side under a movement order and a side that is leaderless or in reserve refuse each other;
    // this is one direction and the test below the other.
    if (theyLostLeader && HasOfficerState(own, kOfficerMoveOrder)) return 0;
    const bool weLostLeader = (state->squad != nullptr && (state->squad->flags & kSquadLeaderLost) != 0) ||
                              HasOfficerState(own, kOfficerReserve);
    if (weLostLeader && HasOfficerState(theirs, kOfficerMoveOrder)) return 0;
    if (HasOfficerState(theirs, kOfficerHeldBack)) return 0;
    // A held-back officer may still accept candidates that are not player characters; those need
    // the extra state bit.
    if (HasOfficerState(own, kOfficerHeldBack) && (candidate->state & CUnitController::kStatePlayerCharacter) != 0 &&
        !HasOfficerState(own, kOfficerTakesPlayers)) {
        return 0;
    }
    if (theirs != nullptr && theirs->IsRetreating() != 0) return 0;
    // Without a grid the position is not tested; with one, a candidate outside it is refused,
    // since no route could lead there.
    if (const CNavigationGrid* grid = StageGrid(); grid != nullptr && !IsOnGrid(*grid, candidate->position)) return 0;
    if (HasExtA(theirs, kExtUnseekable)) return 0;
    // Being outside the tethered area is not enough to refuse: the candidate must also be beyond
    // the search range, so nearby enemies across the border remain valid.
    if (const CBattleArea* area = GetTetheredArea();
        area != nullptr && !AreaContains(*area, candidate->position) &&
        Distance3(*controller, *candidate) > GetSearchRange()) {
        return 0;
    }
    // A suspended brain accepts only candidates that have no active brain.
    if (candidate->activeBrain != nullptr && state->suspended != 0) return 0;
    return 1;
}

int CAiBrain::IsReachable(float range, CUnitController* candidate, float* distance, bool checkSlots) const {
    if (candidate == nullptr) return 0;
    const CUnitController* controller = state->controller;
    // A movement order halves every range passed in, so 3000 reaches only 1500. ShouldKeepTarget
    // halves the sight range in the same way.
    if (HasOfficerState(state->officer, kOfficerMoveOrder)) range *= 0.5f;
    // The range first: most candidates a brain looks at are out of it, and the validity tests cost more.
    const float measured = Distance3(*controller, *candidate);
    if (measured > range || IsValidTarget(candidate) == 0) return 0;
    *distance = measured;
    // The distance has been written by now, so a caller may find it set even when the list or
    // route test below returns 0.
    if (checkSlots) {
        const CUnitDriver* driver = candidate->driver;
        if (driver == nullptr) return 0;
        // Only looks for room and takes no place, so a later AddToList call can still refuse.
        // Large-class attackers are content with room in either A or B.
        const bool room = ClassGroup() == 0
                              ? driver->listC.count < driver->limitC
                              : driver->listA.count < driver->limitA || driver->listB.count < driver->limitB;
        if (!room) return 0;
    }
    const CNavigationGrid* grid = StageGrid();
    // Without a grid there are no routes to ask for, and range and validity decide alone.
    if (grid == nullptr) return 1;
    const std::int32_t from[2] = {WorldToCell(controller->position.x, kRouteCellFactor),
                                  WorldToCell(controller->position.z, kRouteCellFactor)};
    const std::int32_t to[2] = {WorldToCell(candidate->position.x, kRouteCellFactor),
                                WorldToCell(candidate->position.z, kRouteCellFactor)};
    // Within one cell no route is needed, so this comes before the test for current tables.
    if (from[0] == to[0] && from[1] == to[1]) return 1;
    if (!grid->AreTablesCurrent()) return 0;
    const std::int8_t layer = controller->HasKindFlag() != 0 ? 1 : 0;
    const RouteEntry* entry =
        grid->GetRouteEntry({layer, static_cast<std::int8_t>(from[0]), static_cast<std::int8_t>(from[1]),
                             static_cast<std::int8_t>(to[0]), static_cast<std::int8_t>(to[1]), nullptr, nullptr});
    // Three straight steps cost 6 and pass, as does one diagonal with two straight (7); four
    // straight steps cost 8 and fail. An entry without a first step is refused whatever its cost.
    return entry != nullptr && entry->firstStepMask != 0 && entry->cost < kReachCost ? 1 : 0;
}

int CAiBrain::CanSeek() {
    CUnitController* controller = state->controller;
    const COfficer* officer = state->officer;
    const CBattleArea* tethered = GetTetheredArea();
    // For area-linked officers standing inside their area is the whole answer; none of the later
    // bars applies to them.
    if (HasOfficerState(officer, kOfficerAreaLinked))
        return tethered != nullptr && AreaContains(*tethered, controller->position) ? 1 : 0;
    // The mark blocks searching only while its target exists. Once the target is gone it is
    // cleared here, so this query can change the controller.
    if (controller->justTargeted != 0) {
        if (controller->target != nullptr) return 0;
        controller->justTargeted = 0;
    }
    if (HasOfficerState(officer, kOfficerHeldBack) && !HasOfficerState(officer, kOfficerTakesPlayers)) return 0;
    if (HasExtA(officer, kExtSeeksNobody)) return 0;
    const std::uint16_t action = controller->actionCode;
    // Following and returning leave no room for fights, except under behaviour 4 once followTime
    // has passed 5 seconds.
    if ((action == kActionFollowLeader || action == kActionReturn) &&
        !(officer != nullptr && officer->behaviour == kBehaviourFollow && state->followTime > kFollowSeekSeconds)) {
        return 0;
    }
    // A retreating officer may seek again only while waiting for its retreat point.
    if (officer != nullptr && officer->IsRetreating() != 0 && !HasOfficerState(officer, kOfficerAwaitingRetreat))
        return 0;
    const CNavigationGrid* grid = StageGrid();
    if (grid == nullptr) return 1;
    if (!IsOnGrid(*grid, controller->position)) return 0;
    return tethered == nullptr || AreaContains(*tethered, controller->position) ? 1 : 0;
}

// A 0 here sends Think to FindTarget, so dropping a target and looking for the next happen in the
// same pass.
int CAiBrain::ShouldKeepTarget() {
    CUnitController* controller = state->controller;
    const CUnitController* target = controller->target;
    if (target == nullptr) return 0;
    if (state->paramRow != nullptr &&
        (state->paramRow[SGeneralRowLayout::kFlags] & SGeneralRowLayout::kFlagKeepTarget) != 0) {
        return 1;
    }
    const COfficer* own = state->officer;
    const COfficer* theirs = target->officer;
    // Compared with the ground distance, which is never more than the 3D distance used when
    // seeking, so height alone cannot drop a target just found.
    const float sight = HasOfficerState(own, kOfficerMoveOrder) ? state->sightRange * 0.5f : state->sightRange;
    const CNavigationGrid* grid = StageGrid();
    // Any single reason is enough. Out-of-date route tables also drop the target, because
    // IsReachable could not confirm a way to it.
    const bool drop =
        (target->state & CUnitController::kStateInPlay) == 0 ||
        (target->state & (CUnitController::kStateDefeated | kControllerOut)) != 0 ||
        HasOfficerState(theirs, kOfficerHeldBack) || state->targetDistance > sight ||
        (own != nullptr && theirs != nullptr && own->team == theirs->team) || HasExtA(theirs, kExtUnseekable) ||
        (theirs != nullptr && theirs->IsRetreating() != 0) || HasExtA(own, kExtSeeksNobody) ||
        (grid != nullptr && !grid->AreTablesCurrent());
    if (drop) {
        controller->ClearTarget(1);
        return 0;
    }
    // Contact between the two officers is made on each pass within 1500, and only for targets that
    // survived the tests above.
    if (state->targetDistance < kEncounterDistance && own != nullptr && theirs != nullptr)
        COfficer::MakeContact(state->officer, target->officer);
    return 1;
}

// With check off, only the driver's list can refuse. A result of 1 means the candidate is now the
// target, whether or not it was before.
int CAiBrain::ClaimTarget(CUnitController* candidate, bool check) {
    CUnitController* controller = state->controller;
    if (candidate == nullptr || candidate->driver == nullptr) return 0;
    if (check && (CanSeek() == 0 || IsValidTarget(candidate) == 0)) return 0;
    CUnitDriver* driver = candidate->driver;
    int placed = 0;
    if (ClassGroup() == 0) {
        placed = driver->AddToListC(controller);
    } else {
        // A human-driven candidate offers list A first and list B when A refuses; for a
        // computer-driven one only B is tried.
        placed = (IsHumanDriven(candidate) && driver->AddToListA(controller) != 0) || driver->AddToListB(controller);
    }
    if (placed == 0) return 0;
    if (controller->target != candidate) controller->SetTarget(candidate);
    return 1;
}

void CAiBrain::FindNearestPlayer() {
    state->nearestPlayer = nullptr;
    const CUnitController* controller = state->controller;
    if (controller->target != nullptr || IsMissionEnding()) return;
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return;
    // Starting from the limit instead of from infinity leaves the result null when no player is
    // closer than 5000.
    float nearest = kNearestPlayerSquared;
    for (std::int32_t p = 0; p < roster->playerTable.count; ++p) {
        const CBattlePlayer* player = roster->GetPlayer(static_cast<std::uint32_t>(p));
        CUnitController* candidate = player != nullptr ? player->controller : nullptr;
        if (candidate == nullptr || candidate->unit == nullptr) continue;
        const float dx = candidate->position.x - controller->position.x;
        const float dz = candidate->position.z - controller->position.z;
        const float squared = dx * dx + dz * dz;
        if (squared < nearest) {
            nearest = squared;
            state->nearestPlayer = candidate;
        }
    }
}

int CAiBrain::OnMissionEnd() {
    const CBattleMission* mission = GetBattleMission();
    if (mission == nullptr || (mission->state != 2 && mission->state != 3)) return 0;
    const bool teamZero = state->officer != nullptr && state->officer->team == 0;
    // State 2 is a win for team 0 and state 3 a win for the others: team 1 in state 3 compares
    // false with false and has won. A controller without an officer counts as not team 0.
    const bool won = teamZero == (mission->state == 2);
    // Must run before the handlers, because its reset would overwrite the emote and its long
    // action time.
    SetMode(0, 1);
    return won ? OnVictory() : OnDefeat();
}

// ---- reactions -----------------------------------------------------------------------------------------

void CAiBrain::PrepareReaction() {
    COfficer* officer = state->officer;
    const CUnit* unit = state->unit;
    if (officer != nullptr && unit != nullptr && officer->HasExtFlagBit(kExtPowerStance) != 0) {
        // Officers with this extended bit hold stance 5 while the power level is not positive.
        // Once it is, only stance 5 is taken back; any other stance stays.
        if (!IsPowerMode(*unit)) {
            officer->unitStance = kPowerStance;
        } else if (officer->unitStance == kPowerStance) {
            officer->unitStance = 0;
            officer->unitStanceDir[0] = officer->unitStanceDir[1] = 0.0f;
        }
    }
    if (state->controller->target != nullptr) {
        // Asked before SelectState, so the answer is about the reaction that was running, and the
        // selected state receives it.
        const int done = IsReactionDone();
        SelectState();
        if (state->currentState != nullptr) state->currentState->Update(done);
        return;
    }
    state->reactionKind = 0;
    state->matchedEntryA = nullptr;
}

int CAiBrain::IsReactionDone() const {
    const CUnitController* controller = state->controller;
    const std::int32_t kind = state->reactionKind;
    // Tested before the time, since this kind has no time limit: it lasts until the target is lost
    // or is human-driven.
    if (kind == 2) return controller->target == nullptr || IsHumanDriven(controller->target) ? 1 : 0;
    if (state->reactionTime <= 0.0f) return 1;
    if (kind == 0) return 1;
    if (kind == 1) return state->targetDistance < kCloseReaction ? 1 : 0;
    if (kind >= 7 && kind <= 10) return state->unitState == kUnitStateReactionEnd ? 1 : 0;
    if (kind >= 36 && kind <= 45) return state->unitFlagCopy != 0 ? 1 : 0;
    // The remaining kinds end when their attack goes out, with some of its buttons both held and
    // newly pressed in the last command. Until then only the timer above ends them.
    const std::uint32_t buttons = state->attackButtons;
    return controller->actionCode == kActionAttack && (buttons & state->command.heldButtons) != 0 &&
                   (buttons & state->command.pressedButtons) != 0
               ? 1
               : 0;
}

void CAiBrain::CheckReactionHold() {
    const std::uint16_t action = state->controller->actionCode;
    // Only these two actions can finish by themselves; for the others only the table entry
    // decides.
    const bool done = action == 3 ? IsAction3Done() != 0 : action == kActionApproach ? IsApproachReached() != 0 : false;
    const auto* entry = static_cast<const SAiReactionEntryB*>(state->matchedEntryB);
    if (entry == nullptr) {
        if (done) StopMoving();
        return;
    }
    const std::uint32_t bits = state->situationBits;
    const std::uint16_t grade = static_cast<std::uint16_t>(state->controller->GetGrade());
    // Every condition of the entry must still hold. Measures are cut to whole numbers first, so
    // with a maximum of 300 a distance of 350.9 still counts as 350 and holds. The widened bounds
    // keep a target at the edge from switching the reaction on and off.
    const bool holds =
        (bits & entry->requiredBits) == entry->requiredBits && KeyHolds(entry->reactionKind, state->reactionKind) &&
        (entry->minGrade == 0xFFFF || grade >= entry->minGrade) && KeyHolds(entry->ownState, state->unitState) &&
        KeyHolds(entry->variant, state->variant) &&
        WithinWidened(static_cast<std::int32_t>(state->targetDistance), entry->minDistance, entry->maxDistance,
                      kHoldDistanceSlack) &&
        WithinWidened(static_cast<std::int32_t>(state->targetAngle), entry->minAngle, entry->maxAngle,
                      kHoldAngleSlack) &&
        WithinWidened(static_cast<std::int32_t>(state->targetHeight), entry->minHeight, entry->maxHeight,
                      kHoldHeightSlack);
    if (holds && !done) return;
    // Forgotten together with the movement, so later steps do not test an entry that has ended.
    state->matchedEntryB = nullptr;
    StopMoving();
}

void CAiBrain::SetReaction(std::int32_t kind, std::int32_t param) {
    state->reactionKind = kind;
    // The parameter counts sixtieths of a second, so 90 lasts 1.5 seconds. Kind 2 gets a time that
    // never runs out in practice.
    state->reactionTime = kind == 2 ? FLT_MAX : static_cast<float>(param) / 60.0f;
    // A retreat goes on under a new reaction; any other action ends at once so that the reaction
    // can take effect.
    if (state->controller->actionCode != kActionRetreat) {
        state->controller->actionCode = kActionIdle;
        state->actionTime = 0.0f;
    }
}

// The time counts as busy, so Think makes no new decision until it has run out; 0 allows one at
// once.
void CAiBrain::Idle(float seconds) {
    state->command.Clear();
    state->controller->actionCode = kActionIdle;
    state->actionTime = seconds;
}

// ---- ranges and capacities -----------------------------------------------------------------------------

void CAiBrain::ApplyRanges() {
    const CUnitController* controller = state->controller;
    const CGameDatabase* database = GetGameDatabase();
    state->paramRow = database != nullptr ? database->GetAiParamRow(controller->aiRow) : nullptr;
    const std::uint8_t* row = state->paramRow;
    const auto value = [row](std::uint32_t at) {
        // Without a row the table ranges become 0, so nothing at a distance is in reach, and
        // IsUnitUnableToAct reports the missing row.
        return row != nullptr ? static_cast<float>(zuno::LoadU16(row + at)) : 0.0f;
    };
    const COfficer* officer = state->officer;
    const std::uint8_t behaviour = officer != nullptr ? officer->behaviour : 0;
    // The area link outranks the behaviour: behaviour 3 alone gives 1000 for both ranges, but with
    // a link it gets the row's long engage range and a sight of 15000.
    if (HasOfficerState(officer, kOfficerAreaLinked) || behaviour == kBehaviourWide) {
        state->engageRange = value(SGeneralRowLayout::kLongEngageRange);
        state->sightRange = kWideSight;
    } else if (behaviour >= kBehaviourNearFirst && behaviour <= kBehaviourNearLast) {
        state->engageRange = kNearRange;
        state->sightRange = kNearRange;
    } else {
        state->engageRange = value(SGeneralRowLayout::kEngageRange);
        state->sightRange = value(SGeneralRowLayout::kSightRange);
    }
}

void CAiBrain::SetAttackCapacities(std::int32_t unitClass) {
    CBattleAiParams params;
    if (const CGameDatabase* database = GetGameDatabase()) database->GetBattleAiParams(&params);
    // Being human-driven comes before class, so a large-class player still uses the player pair.
    // The first number of a pair limits small attackers and the second large ones.
    const float* pair = IsHumanDriven(state->controller) ? params.playerCapacities
                        : GroupOfClass(unitClass) == 0  ? params.smallClassCapacities
                                                        : params.largeClassCapacities;
    state->smallAttackerCapacity = AttackerCountByte(pair[0]);
    state->largeAttackerCapacity = AttackerCountByte(pair[1]);
    ApplyRanges();
}

// Needed after the controller changes its unit, since the block holds its own copy; a 0 means
// there is no unit to work with.
int CAiBrain::RefreshUnit() {
    state->unit = state->controller->unit;
    return state->unit != nullptr ? 1 : 0;
}

int CAiBrain::IsUnitUnableToAct() const {
    if (IsMissionEnding() || state->paramRow == nullptr) return 1;
    // Read from the controller, not from the block's copy, which may be out of date.
    const CUnit* unit = state->controller->unit;
    if (unit == nullptr || !unit->IsActive()) return 1;
    // The unit's disabling states: defeated, or parked out of the battle.
    if (unit->IsDefeated() || unit->stateFlags.HasAny(0, CUnit::kState1Parked)) return 1;
    const COfficer* officer = state->officer;
    // Retreating alone does not stop the unit, as it still has to leave; only one that has
    // finished retreating is ruled out.
    if (officer != nullptr && officer->IsRetreating() != 0 && unit->IsRetreated()) return 1;
    // The unit's action holds it: orders would only be thrown away while the action locks its input.
    return unit->stateFlags.HasAny(0, CUnit::kState1InputLocked) ? 1 : 0;
}

// ---- helpers -------------------------------------------------------------------------------------------

std::int32_t CAiBrain::ClassGroup() const {
    return GroupOfClass(state->controller->unitClass);
}

// Null means free to roam, which CanSeek and IsValidTarget take as no area limit.
const CBattleArea* CAiBrain::GetTetheredArea() const {
    const COfficer* officer = state->officer;
    if (officer == nullptr) return nullptr;
    if (HasOfficerState(officer, kOfficerAreaLinked) || officer->behaviour == kBehaviourWide)
        return state->controller->GetTetheredArea();
    // While still heading for its area the officer is not tied to it; otherwise it could not seek
    // anyone on the way there.
    if (officer->behaviour >= kBehaviourAreaFirst && officer->behaviour <= kBehaviourAreaLast &&
        !HasOfficerState(officer, kOfficerHeadingForArea)) {
        const CBattleRoster* roster = GetBattleRoster();
        const std::uint16_t area = officer->GetCurrentArea();
        if (roster != nullptr && area != CBattleRoster::kNoArea) return roster->GetArea(area);
    }
    return nullptr;
}

// Looks at behaviour alone, so it can differ from the block's sightRange: an area-linked officer
// with behaviour 0 sees 15000 there but gets the row's sight range here.
float CAiBrain::GetSearchRange() const {
    const COfficer* officer = state->officer;
    const std::uint8_t behaviour = officer != nullptr ? officer->behaviour : 0;
    if (behaviour >= kBehaviourNearFirst && behaviour <= kBehaviourNearLast) return kNearRange;
    if (behaviour == kBehaviourWide) return kWideSight;
    const std::uint8_t* row = state->paramRow;
    return row != nullptr ? static_cast<float>(zuno::LoadU16(row + SGeneralRowLayout::kSightRange)) : 0.0f;
}
