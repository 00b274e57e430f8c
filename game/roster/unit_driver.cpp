/*
 * Keeps the attackers of one unit in three limited lists and, for a player's unit, ranks nearby
 * candidates for them and gives the listed attackers surround orders. Lists A and B take only
 * controllers with an advanced slot, while list C does without one. AddFrameTime sets the player
 * and the limits and gathers time. Update then spends that time: Replan offers places, PruneLists
 * drops stale entries, and the surround patterns whose countdown has run out order attackers about
 * through RunPattern and ApplyRule. Ring slots, the surround point and the rule counters are
 * shared by the attackers of one pattern run.
 */
#include "game/roster/unit_driver.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <new>

#include "app/application.h"
#include "app/memory_pools.h"
#include "spine/game_system_manager.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/roster/ai_brain.h"
#include "game/roster/ai_reaction_tables.h"
#include "game/roster/ai_state.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/placement_queries.h"
#include "game/roster/unit_controller.h"
#include "game/stage/scene_environment.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_point_query.h"
#include "game/unit/unit.h"

namespace {

// The unit's status bit that shows it is locked on to a target.
constexpr std::uint32_t kUnitStatusLockedOn = 0x2000000;

// Removes the first entry with the controller's index; true when one was there.
bool RemoveByIndex(CPtrArray& list, std::int32_t index) {
    for (std::int32_t i = 0; i < list.count; ++i) {
        // Entries are matched by index, not by pointer, and the pointer stored in the list is the
        // one handed to Remove.
        if (static_cast<const CUnitController*>(list.items[i])->index == index)
            return list.Remove(list.items[i]);
    }
    return false;
}

// The attacker's place and target go: taken out of its target's other lists, its target forgotten.
void ReleaseAttacker(CUnitController* attacker) {
    // An active brain clears its own role; without one the role field is written directly, so the
    // attacker does not keep a place it has lost.
    if (attacker->activeBrain != nullptr) {
        attacker->activeBrain->ClearAttackRole();
    } else {
        attacker->brainState.attackRole = AiBrainState::kRoleNone;
    }
    if (attacker->target != nullptr && attacker->target->driver != nullptr) {
        attacker->target->driver->Remove(attacker);
    }
    // A target gained only just now is not remembered as the previous one. This must read
    // targetIndex before the next line wipes it.
    attacker->previousTargetIndex =
        attacker->justTargeted != 0 ? CUnitController::kNoIndex : attacker->targetIndex;
    attacker->targetIndex = CUnitController::kNoIndex;
    attacker->target = nullptr;
    if (CUnit* unit = attacker->unit) {
        // The lock pointer and the status bit go together, so the unit never shows a lock without
        // a target.
        unit->lockTarget = nullptr;
        unit->status.statusFlags.words[0] &= ~kUnitStatusLockedOn;
    }
}

// Empties the list from its end. The count drops before the entry is released, because
// ReleaseAttacker calls back into the target's driver, which may search this same list. Reading
// the count again on each turn copes with entries that call takes out.
void ReleaseList(CPtrArray& list) {
    while (list.count > 0) {
        --list.count;
        ReleaseAttacker(static_cast<CUnitController*>(list.items[list.count]));
    }
}

// The role is written only after the push succeeded, so a refused controller keeps the role it
// had. A limit of 0 refuses everyone. An entry already in the list is not noticed here, which is
// why ApplyRule looks with InList first.
int AddWithLimit(CPtrArray& list, std::uint8_t limit, CUnitController* controller, std::int32_t role) {
    if (controller == nullptr || list.count >= limit || !list.PushBack(controller)) return 0;
    controller->brainState.attackRole = role;
    return 1;
}

// ---- the planner's values ----

// A candidate already after another computer unit ranks behind every free one within this distance.
constexpr float kOtherTargetPenalty = 16000.0f;
constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kLineUpRadius = 1000.0f;
constexpr float kMixedRingRadius = 1000.0f;
// A surround point is usable ground within this height of the owner, reached by a path of this sphere.
constexpr float kSurroundHeightStep = 500.0f;
constexpr float kSurroundPathHeight = 50.0f;
constexpr float kSurroundPathLift = 50.0f;
constexpr float kSurroundPathRadius = 100.0f;
// The attackIndex value that PatternHolds reads as no attack pending.
constexpr std::int32_t kNoAttack = 0xFFFF;
// RandomBelow gives values below its argument, so the draw runs from 0 to 100 and can be compared
// with weights given in percent.
constexpr std::int32_t kRuleDraw = 101;
// The last counter belongs to the hold that ApplyRule falls back on when no rule is drawn;
// RunPattern clears only the counters before it.
constexpr std::int32_t kFallbackCounter = CPlayerUnitDriver::kRuleCounters - 1;
// A pattern's lists: list B, list A, any other value both (A first).
constexpr std::uint16_t kListsB = 0;
constexpr std::uint16_t kListsA = 1;
constexpr std::uint16_t kListsBoth = 0xFFFF;
// A pattern's conditions.
constexpr std::uint32_t kOnlyHidden = 0x1;
constexpr std::uint32_t kOnlyWithoutAttack = 0x2;
constexpr std::uint32_t kOnlyWithAttack = 0x4;
constexpr std::uint32_t kApproachingToo = 0x8;
// Rule kinds.
constexpr std::uint8_t kRuleChase = 1;
constexpr std::uint8_t kRuleChaseSecond = 2;
constexpr std::uint8_t kRuleClosePlace = 3;
constexpr std::uint8_t kRuleRing = 4;
constexpr std::uint8_t kRuleRingSecond = 5;
constexpr std::uint8_t kRuleAttack = 6;
constexpr std::uint8_t kRuleHold = 7;
constexpr std::uint8_t kRuleLineUp = 8;
constexpr std::uint8_t kRuleApproach = 9;
// The marks of a ranked candidate.
constexpr std::uint8_t kMarkOwn = 0x1;
constexpr std::uint8_t kMarkRanged = 0x2;
constexpr std::uint8_t kMarkOtherTarget = 0x4;
constexpr std::uint8_t kMarkOffered = 0x8;
// Axis directions (x, z) of the surround point's fall-backs.
constexpr float kSurroundAxes[4][2] = {{1.0f, 0.0f}, {0.0f, -1.0f}, {-1.0f, 0.0f}, {0.0f, 1.0f}};

CBattleAiParams AiParams() {
    CBattleAiParams params;
    if (const CGameDatabase* database = GetGameDatabase()) database->GetBattleAiParams(&params);
    return params;
}

bool HasLiveUnit(const CUnitController* controller) {
    return controller != nullptr && controller->IsDefeated() == 0 && controller->unit != nullptr;
}

// The brain is a member of the controller and so has an address even when unused; the slot pointer
// tells whether it may be used.
CAiBrainAdvanced* AdvancedBrain(CUnitController* controller) {
    return controller->advancedSlot != nullptr ? &controller->advancedBrain : nullptr;
}

// The flag is brought up to date by PruneLists, which Update runs ahead of the patterns.
bool IsPlannerBusy(const CUnitController* controller) {
    return controller->advancedSlot != nullptr &&
           (controller->advancedBrain.flags & CAiBrainAdvanced::kFlagSurroundSlot) != 0;
}

bool InList(const CPtrArray& list, const CUnitController* controller) {
    return std::find(list.items, list.items + list.count, controller) != list.items + list.count;
}

// Entries whose advanced brain carries the mark leave the list and lose the mark.
void DropMarked(CPtrArray& list, std::uint32_t mark) {
    // Compacts in place: kept never passes i, so no entry is overwritten before it is read, and
    // the remaining entries keep their order.
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < list.count; ++i) {
        auto* controller = static_cast<CUnitController*>(list.items[i]);
        if (controller->advancedSlot != nullptr && (controller->advancedBrain.flags & mark) != 0) {
            controller->advancedBrain.flags &= ~mark;
            continue;
        }
        list.items[kept++] = controller;
    }
    list.count = kept;
}

// Whole units of a measure as a pattern compares them, huge and undefined values held at the ends.
std::int32_t Whole(float value) {
    // The negated test also catches NaN, which becomes 0. The bounds come before the cast because
    // converting a float outside the integer's range is undefined. So 2.9 gives 2, -2.9 gives -2
    // and FLT_MAX gives 1000000000.
    if (!(value > -1.0e9f)) return value != value ? 0 : -1000000000;
    return value < 1.0e9f ? static_cast<std::int32_t>(value) : 1000000000;
}

// A key of -1 matches whatever the value is.
bool KeyHolds(std::int16_t key, std::int32_t value) {
    return key == -1 || key == value;
}

bool WithinBounds(std::int32_t value, std::int32_t low, std::int32_t high) {
    return low <= value && value <= high;
}

// The officer's stance order that the unit follows: a named officer's own, else its members'.
std::int32_t OfficerOrder(const CUnitController& controller) {
    const COfficer* officer = controller.officer;
    // Without an officer the order is -1, so only a pattern that leaves this key open at -1 can
    // match.
    if (officer == nullptr) return -1;
    return controller.HasStateBit23() != 0 ? officer->unitStance : officer->memberStance;
}

// The pattern's conditions and keys against the attacker and the owner.
bool PatternHolds(const SAiSurroundPattern& pattern, const CUnitController& owner,
                  const CUnitController& attacker) {
    const AiBrainState& s = attacker.brainState;
    // The condition bits add up: with several set, the attacker must meet all of them.
    if ((pattern.conditions & kOnlyHidden) != 0 && s.visibleToPlayer != 0) return false;
    const bool pending = s.attackIndex != kNoAttack;
    if ((pattern.conditions & kOnlyWithoutAttack) != 0 && pending) return false;
    if ((pattern.conditions & kOnlyWithAttack) != 0 && !pending) return false;
    if (pattern.minGrade != SAiSurroundPatternLayout::kAnyGrade && attacker.GetGrade() < pattern.minGrade)
        return false;
    // Both ends of a range count, and the measures are cut to whole units first: a distance of
    // 349.9 still passes a maximum of 349. The height is compared with its sign turned, so a
    // targetHeight of -120.5 is tested as 120.
    return KeyHolds(pattern.playerAction, owner.brainState.unitState) &&
           KeyHolds(pattern.attackerAction, s.unitState) &&
           KeyHolds(pattern.playerStance, owner.brainState.motionA) &&
           KeyHolds(pattern.attackerStance, s.motionA) &&
           KeyHolds(pattern.officerOrder, OfficerOrder(attacker)) &&
           WithinBounds(Whole(s.targetDistance), pattern.minDistance, pattern.maxDistance) &&
           WithinBounds(Whole(s.plannerAngle), pattern.minAngle, pattern.maxAngle) &&
           WithinBounds(Whole(-s.targetHeight), pattern.minHeight, pattern.maxHeight);
}

// The planner waits while the mission is not running, the battle is paused or held, or an event holds the
// player's camera (unless the player's camera set is 2).
bool IsPlannerHeld(std::int32_t player) {
    if (IsBattleAiHeld()) return true;
    const CBattleManager* manager = GetBattleManager();
    // Without a manager, or with a player outside the table, nothing holds the planner. The range
    // test also guards the indexing of cameraSet below.
    if (manager == nullptr || player < 0 || player >= CBattleManager::kPlayers) return false;
    return manager->cameraSet[player] != 2 && manager->IsPlayerCameraBusy(player) != 0;
}

// Usable ground for a surround point: free to stand on, reached by a clear path from the owner, at a ground
// height near the owner's.
bool IsUsableSurroundPoint(const CStageManager& stage, const CUnitController& owner,
                           const zuno::S_VECTOR4& point) {
    if (!IsStandingPointFree(point, true, false)) return false;
    const float from[2] = {owner.position.x, owner.position.z};
    if (IsStagePathBlocked(from, kSurroundPathHeight, point.x, point.z, kSurroundPathLift,
                           kSurroundPathRadius) != 0)
        return false;
    const float at[3] = {point.x, point.y, point.z};
    // The ground is looked up only for finite coordinates; otherwise the stage's default height
    // stands in.
    const float ground =
        std::isfinite(point.x) && std::isfinite(point.z) ? GroundHeightAt(at) : stage.defaultHeight;
    // The step counts both up and down: with the owner at height 200, ground from -300 to 700 is
    // accepted. A NaN height fails the comparison and is refused.
    return std::fabs(ground - owner.position.y) <= kSurroundHeightStep;
}

}  // namespace

// Gives back the arrays' storage only. The controllers in them are not destroyed, and their hold
// on the target is undone by Detach, not here.
CUnitDriver::~CUnitDriver() {
    ReleaseArrayStorage(&listA);
    ReleaseArrayStorage(&listB);
    ReleaseArrayStorage(&listC);
}

// Writes nothing and returns the position unchanged. ReadSnapshot likewise takes nothing from its
// reader, so the two agree; adding a field to one means adding it to the other in the same order.
std::uint8_t* CUnitDriver::WriteSnapshot(std::uint8_t* out) {
    return out;
}

int CUnitDriver::ReadSnapshot(zuno::CByteReader&) {
    return 1;
}

int CUnitDriver::Attach(CUnitController* controller) {
    owner = controller;
    patternList = nullptr;
    player = 0;
    // The limits start at 0 because RefreshLimits returns early for a controller without an active
    // brain; until a later refresh finds one, additions are refused.
    limitA = 0;
    limitB = 0;
    limitC = 0;
    RefreshLimits();
    return 1;
}

void CUnitDriver::Detach() {
    ReleaseAttackers();
}

// The plain driver only keeps its lists; the work over time is done by CPlayerUnitDriver.
void CUnitDriver::Update() {}

void CUnitDriver::AddFrameTime(float) {}

int CUnitDriver::AddToListA(CUnitController* controller) {
    // The planner works through the advanced slot and brain, so a controller without them gets no
    // place in list A or B.
    if (controller == nullptr || controller->advancedSlot == nullptr) return 0;
    return AddWithLimit(listA, limitA, controller, AiBrainState::kRoleListA);
}

int CUnitDriver::AddToListB(CUnitController* controller) {
    if (controller == nullptr || controller->advancedSlot == nullptr) return 0;
    return AddWithLimit(listB, limitB, controller, AiBrainState::kRoleListB);
}

int CUnitDriver::AddToListC(CUnitController* controller) {
    return AddWithLimit(listC, limitC, controller, AiBrainState::kRoleListC);
}

// Looks through all three lists, since the role is not consulted. Only list membership changes;
// target and role stay as they are, and ReleaseAttacker sees to those.
void CUnitDriver::Remove(const CUnitController* controller) {
    if (controller == nullptr) return;
    RemoveByIndex(listA, controller->index);
    RemoveByIndex(listB, controller->index);
    RemoveByIndex(listC, controller->index);
}

// List C does not count. With both limits at 0 and both lists empty the answer is 1, so Replan
// then waits for its timer.
int CUnitDriver::IsCloseFull() const {
    return listA.count == limitA && listB.count == limitB ? 1 : 0;
}

void CUnitDriver::ReleaseAttackers() {
    ReleaseList(listA);
    ReleaseList(listB);
    ReleaseList(listC);
}

void CUnitDriver::RefreshLimits() {
    // Without an owner or an active brain the limits keep their last values.
    if (owner == nullptr || owner->activeBrain == nullptr) return;
    const AiBrainState& state = owner->brainState;
    limitC = state.smallAttackerCapacity;
    if ((owner->state & CUnitController::kStateHumanControlled) != 0) {
        CBattleAiParams params;
        if (const CGameDatabase* database = GetGameDatabase()) database->GetBattleAiParams(&params);
        // With 2 close attackers and a large capacity of 5, list A holds 2 and list B 3. With a
        // capacity of 1, list A still holds 2 and list B none. Lowering a limit evicts nobody; it
        // only refuses additions.
        limitA = AttackerCountByte(params.closeAttackers);
        // More close attackers than large places would wrap list B's limit round to a large count.
        limitB = state.largeAttackerCapacity > limitA ? static_cast<std::uint8_t>(state.largeAttackerCapacity - limitA)
                                                      : std::uint8_t{0};
    } else {
        // A unit without a human player has no list A; its whole large capacity goes to list B.
        limitA = 0;
        limitB = state.largeAttackerCapacity;
    }
}

CPlayerUnitDriver::~CPlayerUnitDriver() {
    ReleaseArrayStorage(&candidates);
}

int CPlayerUnitDriver::Attach(CUnitController* controller) {
    CUnitDriver::Attach(controller);
    frameTime = 0.0f;
    ringStep = 0.0f;
    ringRadius = 0.0f;
    std::fill(std::begin(ringSlots), std::end(ringSlots), std::uint8_t{0});
    // Frames at 60 a second become seconds: 30 frames give 0.5.
    replanTimer = AiParams().replanFrames / 60.0f;
    candidates.count = 0;
    // Without the room the re-plan ranks nobody; the driver itself still works.
    candidates.Reserve(kMaxCandidates);
    return 1;
}

void CPlayerUnitDriver::Detach() {
    ReleaseAttackers();
    ReleaseArrayStorage(&candidates);
}

void CPlayerUnitDriver::Update() {
    if (IsPlannerHeld(player)) return;
    // Comes before the patterns, because its offers decide who holds the places in lists A and B
    // that the patterns walk. It also runs when there are no patterns.
    Replan();
    CAiReactionTables* tables = CAiReactionTables::Get();
    patternList = tables != nullptr && tables->HasSurroundPatterns() ? tables : nullptr;
    if (patternList == nullptr || player < 0 ||
        player >= static_cast<std::int32_t>(SAiSurroundPatternLayout::kPlayerCount))
        return;
    PruneLists();
    for (SAiSurroundPattern& pattern : tables->GetSurroundPatterns()) {
        if (pattern.maxOrders == 0) continue;
        // The countdown lives in the shared pattern table, one per player, so the drivers of two
        // players do not disturb each other's timing.
        float& countdown = pattern.countdowns[player];
        countdown -= frameTime;
        if (countdown < 0.0f) {
            RunPattern(pattern);
            // A full period starts again, in seconds, and any overshoot is dropped: a period of 90
            // frames gives 1.5. A pattern therefore runs at most once per Update, however long the
            // frame was.
            countdown = static_cast<float>(pattern.period) / 60.0f;
        }
    }
    // Cleared last, since Replan and the countdowns subtract the same elapsed time.
    frameTime = 0.0f;
}

void CPlayerUnitDriver::AddFrameTime(float dt) {
    player = CUnitController::kNoPlayer;
    if (owner != nullptr && (owner->state & CUnitController::kStateHumanControlled) != 0) {
        // Worked out again on each call, so a change of control is noticed. Any owner player other
        // than 1 counts as player 0.
        player = owner->GetOwnerPlayer() == 1 ? 1 : 0;
    }
    RefreshLimits();
    frameTime += dt;
}

// Ranks the live candidates by distance to the owner, then offers the nearest ones list A first
// and the remaining places after it. A forced pass, when the timer has run out, hands out all
// places anew; between those it runs only while a place is open.
void CPlayerUnitDriver::Replan() {
    replanTimer -= frameTime;
    const bool forced = replanTimer <= 0.0f;
    if (forced) {
        replanTimer = AiParams().replanFrames / 60.0f;
    } else if (IsCloseFull() != 0) {
        return;
    }
    const CBattleRoster* roster = GetBattleRoster();
    if (owner == nullptr || roster == nullptr) return;

    // The ranking: one 64-bit key per candidate, its distance's bits (a distance is never negative, so they
    // order as the distances do) above its roster order, so that equal distances keep the roster's order;
    // then the controllers in rank order in the reserved storage, their marks beside them.
    std::uint64_t keys[kMaxCandidates];
    CUnitController* found[kMaxCandidates];
    std::uint8_t foundMarks[kMaxCandidates];
    std::uint8_t marks[kMaxCandidates];
    // The smaller of the local arrays' size and the storage really reserved, so that none of the
    // writes below runs past an end.
    const std::int32_t room = std::min(kMaxCandidates, candidates.capacity);
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < roster->activeControllers.count && count < room; ++i) {
        auto* candidate = static_cast<CUnitController*>(roster->activeControllers.items[i]);
        if (!HasLiveUnit(candidate) || candidate->advancedSlot == nullptr) continue;
        float distance = candidate->advancedSlot->EngageDistance(owner, forced);
        // Negative distances mark those who do not take part. The negated form also turns away
        // NaN, whose bits would spoil the order of the keys.
        if (!(distance >= 0.0f)) continue;
        std::uint8_t mark = 0;
        if (const CUnitController* target = candidate->target; target != nullptr) {
            if (target == owner) mark |= kMarkOwn;
            if (target->IsPadControlled() == 0) {
                // A candidate 300 away that is after a computer unit ranks at 16300, behind a free
                // one at 16000.
                distance += kOtherTargetPenalty;
                mark |= kMarkOtherTarget;
            }
        }
        const std::uint8_t* row = candidate->brainState.paramRow;
        if (row != nullptr && (row[SGeneralRowLayout::kFlags] & SGeneralRowLayout::kFlagRanged) != 0)
            mark |= kMarkRanged;
        // +0.0 for -0.0, whose bits would sort last.
        keys[count] = static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(distance + 0.0f)) << 32 |
                      static_cast<std::uint32_t>(count);
        found[count] = candidate;
        foundMarks[count] = mark;
        ++count;
    }
    std::sort(keys, keys + count);
    for (std::int32_t i = 0; i < count; ++i) {
        // The low half of the key is the candidate's place in found and foundMarks, which were not
        // sorted along.
        const auto order = static_cast<std::uint32_t>(keys[i]);
        candidates.items[i] = found[order];
        marks[i] = foundMarks[order];
    }
    candidates.count = count;
    const auto ranked = [this](std::int32_t i) { return static_cast<CUnitController*>(candidates.items[i]); };

    const std::int32_t total = limitA + limitB;
    if (forced) {
        // The lists are emptied without ReleaseAttacker, so the former attackers keep their target
        // and carry kMarkOwn into the offers below. Those ranked past the total number of places
        // give the target up at once: with limits 2 and 3, that is rank 5 onward, counting from 0.
        listA.count = 0;
        listB.count = 0;
        for (std::int32_t i = total; i < count; ++i) {
            if ((marks[i] & kMarkOwn) != 0) ranked(i)->ClearTarget(0);
        }
    }
    const std::int32_t m = std::min(count, total);
    // First pass, for list A: ranged candidates are passed over and left to the second pass. The
    // list's count is read again each turn, since an offer may fill it.
    for (std::int32_t i = 0; i < m && listA.count < limitA; ++i) {
        if ((marks[i] & kMarkRanged) != 0) continue;
        ranked(i)->advancedSlot->OfferSlot(owner, true, (marks[i] & kMarkOwn) != 0);
        // Set whatever the offer's result, so nobody is offered a place twice in one pass.
        marks[i] |= kMarkOffered;
    }
    for (std::int32_t i = 0; i < m; ++i) {
        if ((marks[i] & kMarkOffered) != 0) continue;
        // Once list A is full, a candidate busy with another computer unit is left to it.
        if (listA.count >= limitA && (marks[i] & kMarkOtherTarget) != 0) continue;
        const bool own = (marks[i] & kMarkOwn) != 0;
        // An attacker of this owner that is refused a place must drop its target, or it would go
        // on targeting the owner without one.
        if (ranked(i)->advancedSlot->OfferSlot(owner, false, own) == 0 && own) ranked(i)->ClearTarget(0);
    }
    // The ranking serves this pass only; the storage stays for the next one, and no controller
    // pointers are kept in use.
    candidates.count = 0;
}

// Drops entries that are defeated, have no unit or advanced brain, or now target someone else, and
// notes in each remaining brain whether it is busy. The later passes over the lists rely on both.
// Dropped entries only leave the list; their own target and role are not touched.
void CPlayerUnitDriver::PruneLists() {
    for (CPtrArray* list : {&listA, &listB}) {
        std::int32_t kept = 0;
        for (std::int32_t i = 0; i < list->count; ++i) {
            auto* entry = static_cast<CUnitController*>(list->items[i]);
            CAiBrainAdvanced* brain = AdvancedBrain(entry);
            if (!HasLiveUnit(entry) || entry->target != owner || brain == nullptr) continue;
            if (brain->IsBusyForPlanner() != 0) {
                brain->flags |= CAiBrainAdvanced::kFlagSurroundSlot;
            } else {
                brain->flags &= ~CAiBrainAdvanced::kFlagSurroundSlot;
            }
            list->items[kept++] = entry;
        }
        list->count = kept;
    }
}

// Runs one pattern: prepares the ring or point its rules need, then gives each fitting attacker a
// drawn rule until maxOrders is reached.
void CPlayerUnitDriver::RunPattern(SAiSurroundPattern& pattern) {
    CPtrArray* walked[2] = {&listA, &listB};
    std::int32_t walkedCount = 2;
    if (pattern.lists == kListsB || pattern.lists == kListsA) {
        walked[0] = pattern.lists == kListsB ? &listB : &listA;
        walkedCount = 1;
    }
    if (owner == nullptr || walked[0]->count == 0) return;

    std::fill(ruleCounters, ruleCounters + kFallbackCounter, std::uint8_t{0});
    // Ring and point are prepared once, before any rule is drawn, because the attackers share
    // them. If no surround point can be found, the whole pattern is given up for this time.
    for (const SAiSurroundRule& rule : pattern.rules) {
        if (rule.kind == kRuleRing || rule.kind == kRuleRingSecond) {
            SetupRing(*walked[0], pattern);
        } else if (rule.kind == kRuleLineUp) {
            if (ComputeSurroundPoint(kLineUpRadius, true) == 0) return;
        } else if (rule.kind == kRuleApproach) {
            if (ComputeSurroundPoint(AiParams().ringRadii[1], false) == 0) return;
        }
    }

    std::int32_t orders = 0;
    for (std::int32_t w = 0; w < walkedCount; ++w) {
        CPtrArray& list = *walked[w];
        // The two lists share one budget: with maxOrders at 2, two orders in list A leave none for
        // list B. Only orders that ApplyRule carried out are counted.
        for (std::int32_t i = 0; i < list.count && orders < pattern.maxOrders; ++i) {
            auto* entry = static_cast<CUnitController*>(list.items[i]);
            CAiBrainAdvanced* brain = AdvancedBrain(entry);
            if (brain == nullptr || IsPlannerBusy(entry)) continue;
            // FLT_MAX means the angle is not known yet. It is asked for before PatternHolds, which
            // would otherwise compare it as 1000000000.
            if (brain->state->plannerAngle == FLT_MAX) brain->AngleToTarget(owner);
            if (!PatternHolds(pattern, *owner, *entry)) continue;
            if (ApplyRule(entry, brain, pattern) != 0) ++orders;
        }
    }

    // Moves are completed after the walk. ApplyRule only marks an attacker that got a place in
    // list A and leaves it in list B, so the indexes of the loop above stay valid.
    if (pattern.lists == kListsB || pattern.lists == kListsBoth)
        DropMarked(listB, CAiBrainAdvanced::kFlagMovedToA);
    if (pattern.lists == kListsA || pattern.lists == kListsBoth)
        DropMarked(listA, CAiBrainAdvanced::kFlagLeaveA);
}

// Divides the circle among the attackers that can take a slot: those not busy, and busy ones that
// are idle, approaching or keeping distance.
void CPlayerUnitDriver::SetupRing(const CPtrArray& list, const SAiSurroundPattern& pattern) {
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < list.count && i < kRingSlots; ++i) {
        const auto* entry = static_cast<const CUnitController*>(list.items[i]);
        const std::uint16_t action = entry->actionCode;
        if (!IsPlannerBusy(entry) || action == CAiBrain::kActionIdle || action == CAiBrain::kActionApproach ||
            action == CAiBrain::kActionKeepDistance) {
            ++count;
        }
    }
    // The loop stops at kRingSlots, so count fits the array. Slots from count on are not cleared;
    // AssignRingSlot refuses them by their angle.
    std::fill(ringSlots, ringSlots + count, std::uint8_t{0});
    if (count == 0) return;
    // Four attackers give slots of 90 degrees.
    ringStep = 360.0f / static_cast<float>(count);
    const CBattleAiParams params = AiParams();
    ringRadius = pattern.lists == kListsB   ? params.ringRadii[0]
                 : pattern.lists == kListsA ? params.ringRadii[1]
                                            : kMixedRingRadius;
}

// Places the point at the given radius from the owner, in the level direction in which the
// player's camera looks, and keeps its angle as well. With checkGround, an unusable point is
// replaced by one along a world axis. Returns 0 without an owner or a level view direction.
int CPlayerUnitDriver::ComputeSurroundPoint(float radius, bool checkGround) {
    CGameSystemManager* system = GetGameSystemManager();
    const std::int32_t view = owner != nullptr && owner->IsPlayerOfficerUnit(1) != 0 ? 1 : 0;
    const CSceneEnvironmentController* playerView =
        system != nullptr ? system->GetPlayerState(view) : nullptr;
    float dx = 0.0f;
    float dz = 0.0f;
    if (playerView != nullptr) {
        const zuno::S_CAMERA& camera = playerView->currentCamera.camera;
        dx = camera.target.x - camera.eye.x;
        dz = camera.target.z - camera.eye.z;
    }
    const float length = std::sqrt(dx * dx + dz * dz);
    // A camera looking straight down has no level direction and would cause a division by zero;
    // the negated test also catches NaN.
    if (owner == nullptr || !(length > 0.0f)) {
        surroundPoint = {0.0f, 0.0f, 0.0f, 1.0f};
        return 0;
    }
    dx /= length;
    dz /= length;
    const zuno::S_VECTOR4& origin = owner->position;
    // A view of (3, 4) becomes (0.6, 0.8), so a radius of 1000 puts the point 600 along x and 800
    // along z from the owner.
    zuno::S_VECTOR4 point = {origin.x + dx * radius, origin.y, origin.z + dz * radius, 1.0f};
    const CStageManager* stage = GetStageManager();
    if (checkGround && stage != nullptr && !IsUsableSurroundPoint(*stage, *owner, point)) {
        // The axes in a random order: for n = 4, 3, 2 a draw below n takes one of those left as try n - 1.
        std::int32_t left[4] = {0, 1, 2, 3};
        std::int32_t tries[4] = {};
        for (std::int32_t n = 4; n >= 2; --n) {
            const std::int32_t pick = RandomBelow(n);
            // If the first pick is 1, axis 1 becomes tries[3] and the copy closes the gap, leaving
            // 0, 2, 3 for the next draw.
            tries[n - 1] = left[pick];
            std::copy(left + pick + 1, left + n, left + pick);
        }
        tries[0] = left[0];
        // Stops at the first usable axis. If none passes, the last one tried stays as the point
        // and the answer is still 1.
        for (const std::int32_t axis : tries) {
            dx = kSurroundAxes[axis][0];
            dz = kSurroundAxes[axis][1];
            point = {origin.x + dx * radius, origin.y, origin.z + dz * radius, 1.0f};
            if (IsUsableSurroundPoint(*stage, *owner, point)) break;
        }
    }
    surroundPoint = point;
    if (dx == 0.0f) {
        surroundAngle = dz >= 0.0f ? 0.0f : 180.0f;
    } else {
        // The angle is measured from +z, positive towards +x: direction (1, 0) gives 90 and (-1,
        // 0) gives -90. Rounding can push dz slightly past 1, where acos would return NaN, hence
        // the clamp.
        const float angle = std::acos(std::clamp(dz, -1.0f, 1.0f)) * kDegreesPerRadian;
        surroundAngle = dx < 0.0f ? -angle : angle;
    }
    return 1;
}

// Draws one of the pattern's rules by weight and carries it out. Returns 1 only when an order was
// given, which is what RunPattern counts against maxOrders.
int CPlayerUnitDriver::ApplyRule(CUnitController* attacker, CAiBrainAdvanced* brain,
                                 const SAiSurroundPattern& pattern) {
    const std::uint16_t action = attacker->actionCode;
    // An attacker already on its way or keeping its distance is left alone unless the pattern asks
    // for such ones too.
    if ((action == CAiBrain::kActionApproach || action == CAiBrain::kActionKeepDistance) &&
        (pattern.conditions & kApproachingToo) == 0) {
        return 0;
    }
    // The weights add up as a byte; the first rule whose running sum reaches the draw is taken.
    const std::int32_t draw = RandomBelow(kRuleDraw);
    // Holds for no time when the weights do not reach the draw: with weights adding up to 60,
    // draws from 61 to 100 end here.
    std::uint8_t kind = kRuleHold;
    std::int32_t value = 0;
    std::int32_t counter = kFallbackCounter;
    std::uint8_t sum = 0;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(SAiSurroundPatternLayout::kRuleCount); ++i) {
        // With weights 30, 50 and 20, draws up to 30 take the first rule, 31 to 80 the second and
        // 81 to 100 the third.
        sum = static_cast<std::uint8_t>(sum + pattern.rules[i].weight);
        if (sum >= draw) {
            kind = pattern.rules[i].kind;
            value = pattern.rules[i].value;
            counter = i;
            break;
        }
    }
    switch (kind) {
        case kRuleChase:
        case kRuleChaseSecond:
            brain->StartChase(value, static_cast<float>(pattern.chaseLimit), kind == kRuleChase ? 0 : 1);
            break;
        case kRuleClosePlace:
            // An attacker already in list A keeps its one place there.
            if (!InList(listA, attacker) && AddToListA(attacker) == 0) return 0;
            // The mark lets RunPattern take the attacker out of list B once the walk is over.
            brain->flags |= CAiBrainAdvanced::kFlagMovedToA;
            break;
        case kRuleRing:
        case kRuleRingSecond:
            if (AssignRingSlot(value, brain) == 0) return 0;
            break;
        case kRuleAttack:
            brain->StartAttack(value);
            break;
        case kRuleHold:
            // The rule's value is in frames: 45 gives 0.75 seconds.
            brain->Hold(static_cast<float>(value) / 60.0f);
            break;
        case kRuleLineUp:
            // The counter tells how many attackers have already received this rule in the run: 0
            // for the first, 1 for the second.
            brain->StartLineUp(surroundPoint, value, ruleCounters[counter]);
            break;
        case kRuleApproach:
            brain->StartApproach(AiParams().ringRadii[1], surroundAngle, value);
            break;
        default:
            return 0;
    }
    // Raised only after the order went through; the refusals above return before it, so they use
    // up no number.
    ++ruleCounters[counter];
    brain->AssignSurroundSlot(&pattern, kind);
    return 1;
}

// Gives the attacker the slot its approach angle falls in, else the one at its target angle, else
// the first free one, and sends it to the middle of that slot.
int CPlayerUnitDriver::AssignRingSlot(std::int32_t value, CAiBrainAdvanced* brain) {
    // Without a ring (no usable entry yet) there is no slot to give.
    if (!(ringStep > 0.0f)) return 0;
    const AiBrainState& s = *brain->state;
    const auto slotOf = [this](float angle) {
        // Negative angles are turned into the range of the slots: with steps of 90, -30 becomes
        // 330 and falls in slot 3.
        const float turned = angle < 0.0f ? angle + 360.0f : angle;
        return Whole(turned / ringStep);
    };
    const auto isFree = [this](std::int32_t slot) { return slot < kRingSlots && ringSlots[slot] == 0; };
    std::int32_t slot = -1;
    // With no approach offset there is no approach angle worth keeping, and the target angle
    // decides.
    if (s.approachOffset.x != 0.0f || s.approachOffset.z != 0.0f) {
        const std::int32_t preferred = slotOf(s.approachAngle);
        if (preferred < 0) return 0;
        if (isFree(preferred)) slot = preferred;
    }
    if (slot < 0) {
        slot = slotOf(s.targetAngle);
        if (slot < 0) return 0;
        if (!isFree(slot)) {
            const std::uint8_t* free = std::find(ringSlots, ringSlots + kRingSlots, std::uint8_t{0});
            if (free == ringSlots + kRingSlots) return 0;
            slot = static_cast<std::int32_t>(free - ringSlots);
        }
    }
    // With steps of 90, slot 3 has its middle at 315. Slot 4 would lie at 405 and is refused,
    // which keeps slots beyond the current ring out of use. The slot is marked as taken only after
    // this test.
    const float centre = (static_cast<float>(slot) + 0.5f) * ringStep;
    if (!(centre < 360.0f)) return 0;
    ringSlots[slot] = 1;
    brain->StartApproach(ringRadius, centre, value);
    return 1;
}

// Any player value other than 0 selects the planning driver. Returns null without an allocator or
// when the allocation fails.
CUnitDriver* CreateUnitDriver(zuno::IMemoryAllocator* allocator, std::int32_t player) {
    if (allocator == nullptr) return nullptr;
    const std::size_t size = player != 0 ? sizeof(CPlayerUnitDriver) : sizeof(CUnitDriver);
    // The derived class's alignment also suits the base class, so one value serves both.
    void* memory = allocator->AllocateAligned(static_cast<std::int32_t>(size), alignof(CPlayerUnitDriver),
                                              &kGameAllocInfo);
    if (memory == nullptr) return nullptr;
    if (player != 0) return new (memory) CPlayerUnitDriver();
    return new (memory) CUnitDriver();
}

// The counterpart of CreateUnitDriver: the object was built in the allocator's memory, so it is
// destroyed by hand and its memory goes back to the allocator, which must be the one that supplied
// it. A null driver is ignored.
void DestroyUnitDriver(zuno::IMemoryAllocator* allocator, CUnitDriver* driver) {
    if (driver == nullptr) return;
    driver->~CUnitDriver();
    allocator->Free(driver);
}
