/*
 * Turns the situation of an AI-controlled unit into its next action, by matching it against a row
 * of one of two reaction lists and drawing one of the matched entry's weighted choices. Update
 * works on list A and hands the drawn kind and parameter to the brain; ReactB works on list B and
 * starts an idle, attack, chase or approach itself. Execute refreshes the target and passes
 * control to the handler for the brain's mode. The table pointers in the brain state link these
 * paths: they must point into the shared reaction tables, and while one is null its list does
 * nothing.
 */
#include "game/roster/ai_state.h"

#include <cstdint>

#include "app/application.h"
#include "game/battle/battle_hud_words.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_frame_driver.h"
#include "game/roster/ai_brain.h"
#include "game/roster/ai_reaction_tables.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"

namespace {

// Weights are drawn against a number below this.
constexpr std::int32_t kWeightDraw = 101;
constexpr float kKeepNearDistance = 400.0f;
// In the unit Idle takes, the one ReactB reaches by dividing list values by 60.
constexpr float kKeepNearIdle = 3.0f;
constexpr std::int32_t kKeepNearChaseFrames = 3;
constexpr float kKeepNearChaseLimit = 300.0f;

// The unit's action flag word 0: a hit reaction; the power-mode status bit 24; word 1 of the action flags:
// an attack move (0x100).
constexpr std::uint32_t kActionHit = 0x40;
// Two bits tested together; either one set is enough.
constexpr std::uint32_t kActionPair = 0x300;
constexpr std::uint32_t kActionFlag1First = 0x1;
constexpr std::uint32_t kStatusBit24 = 1u << 24;
constexpr std::uint16_t kUnitStateDown = 8;

bool IsPowerMode(const CUnit& unit) {
    return unit.identity.powerLevel > 0;
}

bool IsHitOrKnocked(const CUnit& unit) {
    return (unit.actionFlags.words[0] & kActionHit) != 0 || unit.currentAction == kUnitStateDown;
}

// The situation mask of a list-A search, from the unit-side flags this game keeps.
std::uint32_t SituationMask(const CUnitController& own, const CUnitController& target) {
    std::uint32_t mask = 0;
    const CUnit* u = own.unit;
    const CUnit* v = target.unit;
    if (u != nullptr) {
        // With a unit present exactly one of 0x400 and 0x10000 is set; with no unit neither is, so
        // an entry can tell the three cases apart.
        mask |= (u->actionFlags.words[0] & kActionPair) != 0 ? 0x400u : 0x10000u;
        if (IsHitOrKnocked(*u)) mask |= 0x200;
        if ((u->actionFlags.words[1] & 0x100) != 0) mask |= 0x2000;
    }
    if (v != nullptr && IsHitOrKnocked(*v)) {
        mask |= 0x1000;
        // Set only inside the hit test: the target is being hit or is down, and the controller it
        // is itself targeting is pad controlled.
        if (target.target != nullptr && target.target->IsPadControlled() != 0) mask |= 0x800;
    }
    if (own.officer != nullptr && (own.officer->warningBits & 0x2) != 0) mask |= 0x8000;
    if (v != nullptr && (v->status.statusFlags.words[1] & 0x80) != 0) mask |= 0x20000;
    return mask;
}

// Bit 0x01 is set even when a unit is missing. Example: own unit in power mode with status bit 24,
// officer on team 0, target without power mode and with its flag clear gives 0x01 + 0x08 + 0x100 +
// 0x20 + 0x80 = 0x1A9.
std::uint32_t SituationBitsA(const CUnitController& own, const CUnitController& target) {
    std::uint32_t bits = 0x01;
    const CUnit* u = own.unit;
    const CUnit* v = target.unit;
    if (u == nullptr || v == nullptr) return bits;
    if (IsPowerMode(*u)) {
        bits |= 0x08;
        if ((u->status.statusFlags.words[0] & kStatusBit24) != 0) bits |= 0x100;
    }
    if (IsPowerMode(*v)) bits |= 0x10;
    // A controller without an officer falls on the 0x40 side, like one of another team.
    bits |= own.officer != nullptr && own.officer->team == 0 ? 0x20u : 0x40u;
    if ((v->actionFlags.words[0] & kActionFlag1First) == 0) bits |= 0x80;
    return bits;
}

// Unlike list A, a missing unit gives 0 here, and bit 0x01 depends on the caller's byte.
std::uint32_t SituationBitsB(const CUnitController& own, const CUnitController& target, std::uint8_t byte) {
    const CUnit* u = own.unit;
    const CUnit* v = target.unit;
    if (u == nullptr || v == nullptr) return 0;
    std::uint32_t bits = byte != 0 ? 0x01u : 0u;
    if (IsPowerMode(*u)) bits |= 0x08;
    if (IsPowerMode(*v)) bits |= 0x10;
    return bits;
}

// The first choice whose running weight sum reaches a fresh draw below 101; -1 when the weights fall short.
template <typename Choice, std::uint32_t N>
std::int32_t DrawChoice(const Choice (&choices)[N]) {
    // With weights 30, 50 and 20, draws 0 to 30 pick index 0, 31 to 80 index 1 and 81 to 100 index
    // 2. Weights that add up to only 60 leave draws 61 to 100 without a choice.
    const std::int32_t draw = RandomBelow(kWeightDraw);
    std::int32_t sum = 0;
    for (std::uint32_t i = 0; i < N; ++i) {
        sum += choices[i].weight;
        if (sum >= draw) return static_cast<std::int32_t>(i);
    }
    return -1;
}

// The reaction set's row in the battle's container; -1 when the pointer is not one of its sets.
template <typename Set>
std::int32_t RowOf(const void* table, const Set* sets) {
    const auto* set = static_cast<const Set*>(table);
    // The range test comes before the subtraction, which is only defined for pointers into the
    // same array.
    if (set < sets || set >= sets + SAiReactionFileLayout::kRowCount) return -1;
    return static_cast<std::int32_t>(set - sets);
}

}  // namespace

bool IsBattleAiHeld() {
    const CBattleMission* mission = GetBattleMission();
    if (mission != nullptr && mission->state != 1) return true;
    if ((BattleHudWords.paused & 1) != 0) return true;
    const CStageFrameDriver* driver = GetStageFrameDriver();
    return driver != nullptr && driver->stepFrozen != 0;
}

bool CanAiReact() {
    if (IsBattleAiHeld()) return false;
    const CBattleManager* manager = GetBattleManager();
    // Without a battle manager the camera counts as free.
    return manager == nullptr || manager->IsPlayerCameraBusy(0) == 0;
}

// Must run before Execute, Update or the mode handlers, which use controller and brain unchecked.
// The target stays null until Execute fetches it.
void CAiState::Bind(CUnitController* owningController, CAiBrain* owningBrain) {
    controller = owningController;
    brain = owningBrain;
    owner = owningBrain;
    target = nullptr;
}

void CAiState::Execute() {
    target = controller->target;
    switch (brain->state->mode) {
    case 0:
        ExecuteMode0();
        break;
    case 1:
        ExecuteMode1();
        break;
    case 2:
        ExecuteMode2();
        break;
    default:
        break;
    }
}

void CAiState::ResetTables() {
    brain->SetMode(0, 0);
    AiBrainState& s = *brain->state;
    // Null tables make Update and ReactB return early until new ones are set.
    s.reactionTableA = nullptr;
    s.matchedEntryA = nullptr;
    s.reactionTableB = nullptr;
    s.matchedEntryB = nullptr;
}

void CAiState::Update(int reactionDone) {
    if (!CanAiReact()) return;
    AiBrainState& s = *brain->state;
    CUnitController* t = controller->target;
    CAiReactionTables* tables = CAiReactionTables::Get();
    if (t == nullptr || t->activeBrain == nullptr || s.reactionTableA == nullptr || tables == nullptr) return;
    // The brain state keeps a pointer to its set, while FindA wants a row number, so the pointer
    // is turned back into one.
    const std::int32_t row = RowOf(s.reactionTableA, tables->listA);
    if (row < 0) return;
    const COfficer* officer = controller->officer;
    SAiSituationA situation;
    // Without an officer the stance keeps the value SAiSituationA starts with.
    if (officer != nullptr)
        situation.stance = static_cast<std::int16_t>(controller->HasStateBit23() != 0 ? officer->unitStance
                                                                                      : officer->memberStance);
    situation.situationMask = SituationMask(*controller, *t);
    situation.reactionKind = static_cast<std::int16_t>(s.reactionKind);
    situation.grade = static_cast<std::uint16_t>(controller->GetGrade());
    situation.ownState = static_cast<std::int16_t>(s.unitState);
    situation.targetState = static_cast<std::int16_t>(t->brainState.unitState);
    situation.distance = static_cast<std::int32_t>(s.targetDistance);
    situation.variant = static_cast<std::int16_t>(s.variant);
    situation.bits = SituationBitsA(*controller, *t);
    situation.reactionDone = reactionDone != 0;
    const SAiReactionEntryA* entry = tables->FindA(static_cast<std::uint32_t>(row), situation);
    if (entry == nullptr) return;
    const std::int32_t choice = DrawChoice(entry->choices);
    // When the weights fall short, the running reaction and matchedEntryA both stay as they were.
    if (choice < 0) return;
    brain->SetReaction(entry->choices[choice].kind, entry->choices[choice].param);
    s.matchedEntryA = entry;
}

void CAiState::ReactB() {
    if (!CanAiReact()) return;
    AiBrainState& s = *brain->state;
    CAiReactionTables* tables = CAiReactionTables::Get();
    const CUnitController* t = controller->target;
    if (s.reactionTableB == nullptr || tables == nullptr || controller->unit == nullptr ||
        !controller->unit->IsActive() || t == nullptr || t->unit == nullptr) {
        return;
    }
    const std::int32_t row = RowOf(s.reactionTableB, tables->listB);
    if (row < 0) return;
    SAiSituationB situation;
    situation.reactionKind = static_cast<std::int16_t>(s.reactionKind);
    situation.grade = static_cast<std::uint16_t>(controller->GetGrade());
    situation.ownState = static_cast<std::int16_t>(s.unitState);
    situation.distance = static_cast<std::int32_t>(s.targetDistance);
    situation.angle = static_cast<std::int32_t>(s.targetAngle);
    situation.height = static_cast<std::int32_t>(s.targetHeight);
    situation.variant = static_cast<std::int16_t>(s.variant);
    situation.bits = SituationBitsB(*controller, *t, s.situationBits);
    const SAiReactionEntryB* entry = tables->FindB(static_cast<std::uint32_t>(row), situation);
    if (entry == nullptr) return;
    const std::int32_t index = DrawChoice(entry->choices);
    if (index < 0) return;
    const SAiReactionChoice& choice = entry->choices[index];
    // The matched entry's minimum distance doubles as the limit of a chase it starts.
    const float chaseLimit = static_cast<float>(entry->minDistance);
    switch (choice.kind) {
    case 0:
        // List values are sixtieths: 90 becomes 1.5.
        brain->Idle(static_cast<float>(choice.value) / 60.0f);
        break;
    case 1:
        brain->StartAttack(choice.value);
        break;
    case 2:
    case 3:
    case 4: {
        // Kind 2 maps to gait 1, kind 3 to 0 and kind 4 to 2; the case labels keep the index
        // within 0 to 2.
        static constexpr std::int32_t kGaits[3] = {1, 0, 2};
        brain->StartChase(choice.param, chaseLimit, kGaits[choice.kind - 2]);
        break;
    }
    case 5:
    case 6:
    case 7:
    case 8:
        // Kinds 5 to 8 make the same call; what tells them apart afterwards is choiceKind, stored
        // below.
        brain->StartApproach(s.targetDistance, 0.0f, choice.param);
        break;
    default:
        break;
    }
    // Also reached for a kind without a case, so the entry and kind are recorded even when no
    // action was started.
    s.matchedEntryB = entry;
    s.choiceKind = choice.kind;
}

void CAiStateReact::Enter() {
    // Unlike ResetTables, this leaves the reaction tables and matched entries in place across a
    // state change.
    brain->SetMode(0, 0);
}

void CAiStateReact::Exit() {
    brain->SetMode(0, 0);
}

void CAiStateKeepNear::Enter() {
    brain->SetMode(0, 0);
}

void CAiStateKeepNear::Exit() {
    brain->SetMode(0, 0);
}

void CAiStateKeepNear::ExecuteMode0() {
    // At 399 the unit idles; at exactly 400 it starts a chase.
    if (brain->state->targetDistance < kKeepNearDistance) {
        brain->Idle(kKeepNearIdle);
        return;
    }
    brain->StartChase(kKeepNearChaseFrames, kKeepNearChaseLimit, 0);
}

void CAiStateKeepNear::ExecuteMode1() {
    // Passes 1 as the second argument, where Enter and Exit pass 0.
    brain->SetMode(0, 1);
    brain->Idle(kKeepNearIdle);
}
