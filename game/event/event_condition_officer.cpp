/*
 * Decodes and evaluates the mission-event conditions that look at an officer, at the unit behind
 * the officer's own squad, or at a whole team. Init copies the entry's parameters into fields and
 * must run first, since the later tests read nothing but those fields and the live battle state.
 * Officers are kept as indices, and the roster is fetched again at each evaluation. The
 * single-officer types pass through COfficerTestCondition::Evaluate to TestOfficer, and the unit
 * types go one step further to TestUnit. The knock-out counter, link and team-count types walk the
 * roster in their own Evaluate and write result themselves.
 */
#include "game/event/event_condition_officer.h"

#include <cmath>
#include <cstdint>

#include "app/background_jobs.h"
#include "math/byte_reader.h"
#include "spine/game_system_manager.h"
#include "game/battle/battle_mission.h"
#include "game/data/character_action_format.h"
#include "game/data/progress_record.h"
#include "game/event/battle_predicates.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "online/online_session.h"

namespace {

// The progress record's mode number under which an online battle's defeated officers count as gone.
constexpr std::uint16_t kOnlineDefeatMode = 21;

constexpr std::uint32_t kOfficerPresent = 0x1;
// These are separate bits of one state word, so several status kinds can hold together: a state of
// 0x18 satisfies both kind 2 (out) and kind 3 (defeated).
constexpr std::uint32_t kOfficerOut = 0x8;
constexpr std::uint32_t kOfficerDefeated = 0x10;
constexpr std::uint32_t kOfficerWithdrawn = 0x20;

// True when at least one of the given bits is set; a mask of several bits does not require all of
// them.
bool HasStateWord(const COfficer& officer, std::uint32_t bits) {
    return (static_cast<std::uint32_t>(officer.state) & bits) != 0;
}

// The unit of the own squad's first member controller.
const CUnit* LeadUnit(const COfficer* officer) {
    return officer != nullptr ? officer->GetUnit() : nullptr;
}

// Empty squad slots are skipped, and an officer without squads gives false, so kind 7 then rests
// on the out bit alone.
bool AnySquadTracksMembers(const COfficer& officer) {
    for (std::uint32_t i = 0; i < officer.GetSquadCount(); ++i) {
        const CSquad* squad = officer.GetSquad(i);
        if (squad != nullptr && squad->TracksMembers() != 0) return true;
    }
    return false;
}

// Kind 8: the own squad still fights.
bool IsOwnSquadFighting(const COfficer& officer) {
    const CSquad* squad = officer.ownSquad;
    if (squad == nullptr) return false;
    // A member-tracked squad is judged by its first member alone and its squad flags are ignored:
    // a missing member, a member without a unit or state bit 0x4 each end the fight.
    if (squad->TracksMembers() != 0) {
        const CUnitController* first = squad->GetMember(0);
        return first != nullptr && first->unit != nullptr && (first->state & 0x4) == 0;
    }
    // Without member tracking, either flag on its own is enough to stop the squad counting as
    // fighting.
    return (squad->flags & (CSquad::kLeaderLost | CSquad::kAtGate)) == 0;
}

// Kind 9: the own squad, not member-tracked, is out; or online an officer of the defeat mode is defeated.
bool IsOwnSquadOut(const COfficer& officer) {
    const CSquad* squad = officer.ownSquad;
    // A tracked squad is never out here, even when its first member has stopped fighting, so kinds
    // 8 and 9 can both be 0 for the same officer. Don't treat one as the negation of the other.
    if (squad == nullptr || squad->TracksMembers() != 0) return false;
    if ((squad->flags & (CSquad::kLeaderLost | CSquad::kAtGate)) != 0) return true;
    // Reached when neither squad flag is set. In this online mode a defeated officer therefore
    // counts as out while kind 8 still reports the squad as fighting.
    const CProgressRecord* record = GetProgressRecord();
    return IsOnlinePlay() && record != nullptr && record->modeNumber == kOnlineDefeatMode &&
           HasStateWord(officer, kOfficerDefeated);
}

CMissionEventGroup* FindGroup(std::uint32_t groupIndex) {
    const CBattleMission* mission = GetBattleMission();
    return mission != nullptr ? mission->FindEventGroup(groupIndex) : nullptr;
}

// The roster's officer entry of an absolute index (entry 0 past the table); the placeholder gives the first
// player's officer.
COfficer* OfficerOrFirstPlayer(const CEventCondition& condition, const CBattleRoster& roster, std::uint32_t index) {
    // The placeholder has to be caught before the lookup, because GetOfficer would take it for an
    // ordinary table index.
    if (condition.IsPlayerPlaceholder(index)) return roster.GetPlayerOfficer(0);
    return roster.GetOfficer(index);
}

}  // namespace

// Kinds 1, 5 and 6 hand back the officer method's int as it is, while the other handled kinds give
// exactly 0 or 1. Callers should test the answer against zero, as CTeamOfficerCount does before it
// compares.
int TestOfficerStatusKind(std::uint32_t kind, const COfficer* officer) {
    if (officer == nullptr) return 0;
    switch (kind) {
        case 0:
        case 4:
            return HasStateWord(*officer, kOfficerWithdrawn) ? 1 : 0;
        case 1:
            return officer->IsActiveWithSquad();
        case 2:
            return HasStateWord(*officer, kOfficerOut) ? 1 : 0;
        case 3:
            return HasStateWord(*officer, kOfficerDefeated) ? 1 : 0;
        case 5:
            return officer->AreSpawnedUnitsDown();
        case 6:
            return officer->IsOutOfAction();
        case 7:
            // Being out is not enough for this kind: a single squad that tracks its members makes
            // it fail.
            return HasStateWord(*officer, kOfficerOut) && !AnySquadTracksMembers(*officer) ? 1 : 0;
        case 8:
            return IsOwnSquadFighting(*officer) ? 1 : 0;
        case 9:
            return IsOwnSquadOut(*officer) ? 1 : 0;
        default:
            return 0;
    }
}

// Kinds without a case, such as 7, 17 and 24, give false just as a null unit does.
// COfficerUnitState still runs that false through the Exp rule, so an unhandled kind is not the
// same as a condition that can't be met.
bool ObserveUnitState(std::uint32_t kind, const CUnit* unit) {
    if (unit == nullptr) return false;
    const CUnit& u = *unit;
    // The small allowance the unit code compares its float times with.
    constexpr float kSlack = 0.0011920929f;
    switch (kind) {
        case 0:
            return u.actionKind == 114;
        case 1:
            return TestStatusFlags(u.status, 0x40, 0);
        case 2:
            return (u.modeBits & 0x1) != 0;
        case 3:
            return (u.modeBits & 0x2) != 0;
        case 4:
            // The record is raw bytes, so the attribute word is loaded from its layout offset. A
            // unit with no action record answers false before anything is read.
            return u.actionRecord != nullptr &&
                   (zuno::LoadU32(u.actionRecord + SActionRecordLayout::kAttributeWords) & 0x2000) != 0;
        case 5:
            // The slack lets a time slightly past the limit still pass: with a limit of 1.0, a
            // time of 1.001 holds and 1.002 does not.
            return u.actionTime <= u.actionTimeLimit + kSlack;
        case 6:
            return u.TestActionAttributes(0x80000, 0);
        case 8:
            return u.identity.variant == 99;
        case 9:
            return u.TestActionAttributes(0, 0x100);
        case 10:
            return u.HasAnyStateFlag(0x100, 0) != 0;
        case 11:
            return u.HasAnyStateFlag(0x1, 0) != 0;
        case 12:
            return (u.modeBits & 0x4) != 0;
        case 13:
        case 19:
            return u.statusByte != 0;
        case 14:
            return (u.flagWordE & 0x4000) != 0;
        case 15:
            return u.actionKind == 3 || u.actionKind == 18;
        case 16: {
            // Adding the slack before truncating keeps a value just under a whole number from
            // dropping to the one below: 2.9995 becomes 3 and matches a counter of 3, while 2.5
            // becomes 2. A value that is not finite never matches.
            const float whole = std::trunc(u.statusCounterValue + kSlack);
            return std::isfinite(whole) && static_cast<float>(u.statusCounter) == whole;
        }
        case 18:
            return u.currentAction == 85;
        case 20:
            return TestStatusFlags(u.status, 0, 0x8000);
        case 21:
            return (u.modeBits & 0x100000) != 0;
        case 22:
            return u.TestActionAttributes(0, 0x2000000);
        case 23:
            return u.TestActionAttributes(0, 0x4000000);
        default:
            return false;
    }
}

int COfficerTestCondition::Evaluate() {
    return EvaluateForOfficer(officer);
}

// COfficerKoCount and COfficerDefeatedBy leave recheck unset in Init, so they answer the default
// 0.
int CRecheckableCondition::WantsRecheck() const {
    return recheck;
}

// A missing officer or unit fails here, before TestUnit applies any Exp rule, so a condition that
// expects the negative is not met by an absent unit either.
int CLeadUnitCondition::TestOfficer(COfficer* officerRecord) {
    const CUnit* unit = LeadUnit(officerRecord);
    return unit != nullptr && TestUnit(*unit) ? 1 : 0;
}

int COfficerKoCount::Init(const std::uint8_t* /*entry*/) {
    // The base is added once, here, so officerBase must already be set when Init runs. With a base
    // of 100 and P1 of 5 the stored index is 105.
    officer = RelativeOfficer(1);
    value = Param(2);
    op = Param(3);
    return 1;
}

int COfficerKoCount::TestOfficer(COfficer* officerRecord) {
    return officerRecord != nullptr ? CompareU32(officerRecord->koCount, value, op) : 0;
}

int CPlayerKoSinceCounter::Init(const std::uint8_t* /*entry*/) {
    player = Param(1);
    counter = Param(2);
    value = Param(3);
    op = Param(4);
    return 1;
}

int CPlayerKoSinceCounter::Evaluate() {
    const CMissionEventGroup* group = FindGroup(groupIndex);
    const CGroupCounter* record = group != nullptr ? group->GetCounter(counter) : nullptr;
    const CBattleRoster* roster = GetBattleRoster();
    // The evaluation still returns 1 when the group, counter or roster is missing, so the return
    // value does not tell whether a comparison took place.
    if (record == nullptr || roster == nullptr) return 1;
    // The subtraction is unsigned and may wrap, which the signed comparison turns back into a
    // negative number: 5 knock-outs against a counter of 8 compare as -3.
    const auto since = [&](const COfficer& o) { return o.koCount - static_cast<std::uint32_t>(record->value); };
    bool holds = false;
    if (player != 2) {
        const COfficer* o = roster->GetPlayerOfficer(player);
        holds = o != nullptr && CompareS32(since(*o), value, op) != 0;
    } else {
        // The counter is subtracted once for each player, not once from the total: counts of 10
        // and 7 with a counter of 4 sum to 6 + 3 = 9. Absent player officers add nothing.
        std::uint32_t sum = 0;
        for (std::int32_t i = 0; i < roster->playerTable.count; ++i) {
            if (const COfficer* o = roster->GetPlayerOfficer(static_cast<std::uint32_t>(i))) sum += since(*o);
        }
        holds = CompareS32(sum, value, op) != 0;
    }
    if (holds) result = kMet;
    return 1;
}

int COfficerDefeatedBy::Init(const std::uint8_t* /*entry*/) {
    officer = RelativeOfficer(1);
    defeated = RelativeOfficer(2);
    return 1;
}

int COfficerDefeatedBy::TestOfficer(COfficer* officerRecord) {
    const CBattleRoster* roster = GetBattleRoster();
    const COfficer* loser = roster != nullptr ? roster->GetOfficer(defeated) : nullptr;
    // The link is stored on the loser, so the tested officer's own index is matched against the
    // loser's defeater field.
    return officerRecord != nullptr && loser != nullptr && loser->defeater == officerRecord->ownIndex ? 1 : 0;
}

int COfficerSquadStrength::Init(const std::uint8_t* /*entry*/) {
    officer = RelativeOfficer(1);
    percent = Param(2) < 100 ? Param(2) : 100;
    op = Param(3);
    recheck = Param(4);
    return 1;
}

int COfficerSquadStrength::TestOfficer(COfficer* officerRecord) {
    const CSquad* squad = officerRecord != nullptr ? officerRecord->ownSquad : nullptr;
    if (squad == nullptr) return 0;
    // The product is formed in 64 bits because 100 times a large maximum can pass the 32-bit
    // range. The division drops the fraction: 25 percent of 50 gives 12.
    std::int32_t threshold = static_cast<std::int32_t>(std::int64_t{percent} * squad->leaderMax / 100);
    // A small squad or percentage would otherwise round to nothing: 10 percent of 5 gives 0 and is
    // raised to 1, so a strength of 0 still lies below the threshold.
    if (threshold == 0) threshold = 1;
    return CompareS32(static_cast<std::uint32_t>(squad->leaderStrength), static_cast<std::uint32_t>(threshold), op);
}

int COfficerUnitState::Init(const std::uint8_t* /*entry*/) {
    officer = Param(1);
    kind = Param(2);
    expected = Param(3);
    recheck = Param(4);
    return 1;
}

bool COfficerUnitState::TestUnit(const CUnit& unit) const {
    return MatchesExpected(ObserveUnitState(kind, &unit), expected);
}

int COfficerStatus::Init(const std::uint8_t* /*entry*/) {
    officer = RelativeOfficer(1);
    kind = Param(2);
    sense = Param(3);
    recheck = Param(4);
    return 1;
}

int COfficerStatus::TestOfficer(COfficer* officerRecord) {
    // Null must be turned away before the sense is applied, since the 0 it gives as a status would
    // be negated into a met condition.
    if (officerRecord == nullptr) return 0;
    const int observed = TestOfficerStatusKind(kind, officerRecord);
    // A kind outside 0 to 9 observes 0, so it holds whenever sense is 0.
    return sense != 0 ? observed : (observed == 0 ? 1 : 0);
}

int COfficerAlertBit::Init(const std::uint8_t* /*entry*/) {
    officer = RelativeOfficer(1);
    other = RelativeOfficer(2);
    kind = Param(3);
    recheck = Param(4);
    return 1;
}

int COfficerAlertBit::TestOfficer(COfficer* officerRecord) {
    if (officerRecord == nullptr) return 0;
    // The kind is the bit number: kind 2 with alert bits 0x4 gives 1.
    if (kind < 4) return (officerRecord->squadAlertBits >> kind) & 1;
    if (kind != 4) return 0;
    const CBattleRoster* roster = GetBattleRoster();
    // GetOfficer falls back to entry 0 for an index past the table, so without this bound a bad P2
    // would test the first officer instead of failing.
    if (roster == nullptr || other >= static_cast<std::uint32_t>(roster->officerTable.count)) return 0;
    return officerRecord->HasFollower(roster->GetOfficer(other));
}

int COfficerExtFlag::Init(const std::uint8_t* /*entry*/) {
    officer = RelativeOfficer(1);
    // The remainder keeps the shift below the width of the word, as a shift by 32 or more is
    // undefined. A P2 of 35 selects bit 3, mask 0x8.
    mask = 1u << (Param(2) % 32);
    set = Param(3);
    expected = Param(4);
    recheck = Param(5);
    return 1;
}

int COfficerExtFlag::TestOfficer(COfficer* officerRecord) {
    if (officerRecord == nullptr) return 0;
    bool hit = false;
    switch (set) {
        case 0:
            hit = officerRecord->HasAnyExtFlag(mask, 0) != 0;
            break;
        case 1:
            hit = (static_cast<std::uint32_t>(officerRecord->extB) & mask) != 0;
            break;
        case 2:
            hit = (static_cast<std::uint32_t>(officerRecord->extA) & mask) != 0;
            break;
        default:
            // An unknown set leaves before the Exp rule, so it fails even where the negative is
            // expected.
            return 0;
    }
    return MatchesExpected(hit, expected) ? 1 : 0;
}

int COfficerTeam::Init(const std::uint8_t* /*entry*/) {
    officer = RelativeOfficer(1);
    team = Param(2);
    expected = Param(3);
    recheck = Param(4);
    return 1;
}

int COfficerTeam::TestOfficer(COfficer* officerRecord) {
    return officerRecord != nullptr && MatchesExpected(officerRecord->team == team, expected) ? 1 : 0;
}

int COfficerUnitChainIndex::Init(const std::uint8_t* /*entry*/) {
    officer = Param(1);
    // The upper byte of P2 is dropped and the rest is compared as signed, so 0x01FF becomes 0xFF
    // and stands for -1.
    value = static_cast<std::uint8_t>(Param(2));
    op = Param(3);
    recheck = Param(4);
    return 1;
}

bool COfficerUnitChainIndex::TestUnit(const CUnit& unit) const {
    // The parameter counts from one above the stored index: a chain index of 2 is compared as 3,
    // and -1 as 0.
    return CompareS8(static_cast<std::uint32_t>(unit.chain.index + 1), value, op) != 0;
}

int COfficerUnitValue::Init(const std::uint8_t* /*entry*/) {
    officer = RelativeOfficer(1);
    value = Param(2);
    expected = Param(3);
    recheck = Param(4);
    return 1;
}

bool COfficerUnitValue::TestUnit(const CUnit& unit) const {
    return MatchesExpected(ReadValue(unit) == value, expected);
}

std::uint16_t COfficerUnitVariant::ReadValue(const CUnit& unit) const {
    // Only the low 16 bits take part, to match the width of the value parameter.
    return static_cast<std::uint16_t>(unit.identity.variant);
}

std::uint16_t COfficerUnitActionAttribute::ReadValue(const CUnit& unit) const {
    return unit.actionCategory;
}

int COfficerUnitActionKind::Init(const std::uint8_t* entry) {
    // The shared Init has to come first: it also stores a base-relative officer, which the next
    // line replaces with the absolute index.
    COfficerUnitValue::Init(entry);
    officer = Param(1);
    return 1;
}

std::uint16_t COfficerUnitActionKind::ReadValue(const CUnit& unit) const {
    return static_cast<std::uint16_t>(unit.actionKind);
}

int COfficerUnitAttributeOne::Init(const std::uint8_t* /*entry*/) {
    officer = RelativeOfficer(1);
    expected = Param(2);
    recheck = Param(3);
    return 1;
}

// This tests the unit itself instead of deriving from CLeadUnitCondition, whose early return would
// skip the Exp rule for an officer without a unit. A null officer still fails outright.
int COfficerUnitAttributeOne::TestOfficer(COfficer* officerRecord) {
    if (officerRecord == nullptr) return 0;
    const CUnit* unit = LeadUnit(officerRecord);
    return MatchesExpected(unit != nullptr && unit->actionCategory == 1, expected) ? 1 : 0;
}

int COfficersLinked::Init(const std::uint8_t* /*entry*/) {
    first = officerBase + Param(1);
    second = officerBase + Param(2);
    expected = Param(3);
    recheck = Param(4);
    return 1;
}

int COfficersLinked::Evaluate() {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 0;
    const COfficer* a = OfficerOrFirstPlayer(*this, *roster, first);
    const COfficer* b = OfficerOrFirstPlayer(*this, *roster, second);
    // Returns 0 with result untouched, unlike the normal path, which writes result and returns 1.
    if (a == nullptr || b == nullptr) return 0;
    const bool twoPlayers = roster->playerTable.count >= 2;
    const COfficer* a2 = twoPlayers && IsPlayerPlaceholder(first) ? roster->GetPlayerOfficer(1) : nullptr;
    const COfficer* b2 = twoPlayers && IsPlayerPlaceholder(second) ? roster->GetPlayerOfficer(1) : nullptr;
    const auto either = [](const COfficer* x, const COfficer* y) {
        return x != nullptr && y != nullptr && (x->HasFollower(y) != 0 || y->HasFollower(x) != 0);
    };
    // The second player's officer is never tested against itself: a2 and b2 both exist only when
    // both parameters are the placeholder, and then they are the same officer. In that case the
    // crossed pairs test the two players against each other.
    const bool linked = either(a, b) || either(a2, b) || either(a, b2);
    result = (expected == 1) == linked ? kMet : kNotMet;
    return 1;
}

int CTeamOfficerCount::Init(const std::uint8_t* /*entry*/) {
    team = Param(1);
    kind = Param(2);
    useKind = Param(3);
    statusKind = Param(4);
    statusValue = Param(5);
    count = Param(6);
    op = Param(7);
    recheck = Param(8);
    return 1;
}

int CTeamOfficerCount::Evaluate() {
    const CBattleRoster* roster = GetBattleRoster();
    std::uint32_t n = 0;
    // A missing roster counts as no officers and the comparison still runs, so a test for a count
    // of 0 can be met without one.
    const std::uint32_t officers = roster != nullptr ? static_cast<std::uint32_t>(roster->officerTable.count) : 0;
    for (std::uint32_t i = 0; i < officers && i < kOfficerLimit; ++i) {
        const COfficer* o = static_cast<const COfficer*>(roster->officerTable.items[i]);
        if (o == nullptr || o->team != team) continue;
        // The status is folded to 0 or 1 before the comparison, so P5 of 0 counts officers outside
        // the status, 1 counts those in it, and a larger value matches nobody.
        if (static_cast<std::uint16_t>(TestOfficerStatusKind(statusKind, o) != 0 ? 1 : 0) != statusValue) continue;
        // The kind filter applies for a useKind of exactly 1; other values leave the kind
        // unchecked.
        if (useKind == 1 && o->kind != kind) continue;
        ++n;
    }
    result = CompareS32(n, count, op) != 0 ? kMet : kNotMet;
    return 1;
}

int COfficerAiWord::Init(const std::uint8_t* /*entry*/) {
    officer = RelativeOfficer(1);
    expected = Param(2);
    recheck = Param(3);
    return 1;
}

int COfficerAiWord::TestOfficer(COfficer* officerRecord) {
    if (officerRecord == nullptr) return 0;
    const bool holds = MatchesExpected(officerRecord->aiWord != 0, expected);
    // The outcome is written to result as well as returned, so a failed test replaces an earlier
    // kMet. A null officer returns before this and leaves result alone.
    result = holds ? kMet : kNotMet;
    return holds ? 1 : 0;
}

int COfficerUnitChainStep::Init(const std::uint8_t* /*entry*/) {
    officer = RelativeOfficer(1);
    step = static_cast<std::uint8_t>(Param(2));
    recheck = Param(3);
    return 1;
}

bool COfficerUnitChainStep::TestUnit(const CUnit& unit) const {
    // The step is asked only of a consistent chain. No Exp rule applies, so the negative can't be
    // expressed with this type.
    return unit.IsChainConsistent() != 0 && unit.IsAtChainStep(step) != 0;
}

int COfficerCharacterReady::Init(const std::uint8_t* /*entry*/) {
    officer = RelativeOfficer(1);
    mode = Param(2);
    recheck = Param(3);
    return 1;
}

int COfficerCharacterReady::TestOfficer(COfficer* officerRecord) {
    if (officerRecord == nullptr || mode > 1) return 0;
    const std::int32_t character = officerRecord->characterId;
    const CGameSystemManager* manager = GetGameSystemManager();
    // Ready needs the character resident in this officer's appearance and its loads idle; without
    // a system manager it counts as not ready.
    const bool ready = manager != nullptr &&
                       manager->IsCharacterResident(character, officerRecord->GetAppearanceIndex()) != 0 &&
                       IsResourceLoadIdle(character) != 0;
    if (mode == 0) return ready ? 1 : 0;
    // From here on the mode is 1, so a character that is not ready already satisfies the condition
    // and the players' choices matter only for a ready one.
    if (!ready) return 1;
    // A character a player chose counts as not ready: the player's own resources stand for it.
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr) return 0;
    const SBattleSetupArea& setup = record->battle.setup;
    const auto chosen = [&](std::uint32_t player) {
        // The comparison uses the low byte of the character id, so an id of 0x102 is compared as
        // 2.
        return static_cast<std::uint8_t>(character) == setup.entryRows[player];
    };
    // The second row is considered only when byte38 is 1 or the battle is online; otherwise a
    // match there is ignored.
    const bool secondPlays = setup.byte38 == 1 || IsOnlinePlay();
    return chosen(0) || (secondPlays && chosen(1)) ? 1 : 0;
}
