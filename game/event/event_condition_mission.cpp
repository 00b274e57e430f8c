/*
 * Tests an event group's conditions against the current mission, roster and progress record. The
 * Init methods take their numbered parameters through Param, leaving the entry pointer unused, so
 * Init has to run before Evaluate has anything to test. The tests that read game state fetch it
 * again on each call and keep no pointers. Some types write kMet when they hold and otherwise
 * leave result alone, so an earlier kMet stays in place; others write kMet or kNotMet each time
 * their data can be read. The return value is separate from result: 1 can also come back with
 * result untouched.
 */
#include "game/event/event_condition_mission.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "game/battle/battle_mission.h"
#include "game/battle/stage_frame_driver.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/progress_state_bits.h"
#include "game/event/battle_predicates.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/commander.h"
#include "game/roster/defeat_drops.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/scene/event_scene.h"

namespace {

// The group a condition belongs to.
CMissionEventGroup* FindGroup(std::uint32_t groupIndex) {
    // Nothing is cached between calls, so callers have to handle null each time, both for no
    // mission and for a group that is not found.
    const CBattleMission* mission = GetBattleMission();
    return mission != nullptr ? mission->FindEventGroup(groupIndex) : nullptr;
}

// Whole seconds toward zero; a value beyond the 32-bit range (a restored image may hold any bits) is held at
// its end and a NaN counts as 0.
std::int32_t WholeSeconds(float t) {
    // A NaN is unequal to itself. It must be caught first, because both range tests below are
    // false for it and the cast would then be undefined.
    if (!(t == t)) return 0;
    if (t >= 2147483648.0f) return INT32_MAX;
    // The two bounds differ on purpose: 2147483648 is one past INT32_MAX and must be held, while
    // -2147483648 is exactly INT32_MIN and converts as it is.
    if (t < -2147483648.0f) return INT32_MIN;
    return static_cast<std::int32_t>(t);
}

}  // namespace

int CEventStarted::Init(const std::uint8_t* /*entry*/) {
    eventIndex = Param(1);
    expected = Param(2);
    recheck = Param(3);
    return 1;
}

int CEventStarted::Evaluate() {
    return EvaluateEventFlag(kEventFlagFired);
}

int CEventStarted::WantsRecheck() const {
    return recheck;
}

// An event, timer or counter index that the group does not hold leaves result as it was.
int CEventStarted::EvaluateEventFlag(std::uint8_t flag) {
    const CMissionEventGroup* group = FindGroup(groupIndex);
    // The count bounds the index before the array is read; a slot within the count may still be
    // null and is tested separately.
    if (group == nullptr || group->events == nullptr || eventIndex >= group->eventCount) return 0;
    const CMissionEvent* event = group->events[eventIndex];
    if (event == nullptr) return 0;
    const bool set = (event->flags & flag) != 0;
    // Only 1 and 0 can match here. With P2 at 2 neither side is true, so result stays unchanged
    // whatever the flag says.
    if ((set && expected == 1) || (!set && expected == 0)) {
        result = kMet;
        return 1;
    }
    return 0;
}

// Differs from its base in the flag alone; the parameters and the recheck come from the inherited
// Init and WantsRecheck.
int CEventFinished::Evaluate() {
    return EvaluateEventFlag(kEventFlagFinished);
}

int CGroupTimerElapsed::Init(const std::uint8_t* /*entry*/) {
    timer = Param(1);
    // The limit is applied once, when the parameter is stored: P2 6000 becomes 5400, and Evaluate
    // never sees the larger number.
    seconds = Param(2) < kMaxSeconds ? Param(2) : kMaxSeconds;
    op = Param(3);
    recheck = Param(4);
    return 1;
}

// A running timer counts as one second from its first tick, a stopped one only from one second on.
int CGroupTimerElapsed::Evaluate() {
    const CMissionEventGroup* group = FindGroup(groupIndex);
    const CGroupTimer* record = group != nullptr ? group->GetTimer(timer) : nullptr;
    if (record == nullptr) return 0;
    const float t = record->value;
    std::int32_t whole = WholeSeconds(t);
    // Truncation would hide a timer that has just begun: at 0.3 the whole part is 0 and is raised
    // to 1, while 1.7 is already 1 and stays.
    if (whole == 0 && t > 0.0f) whole = 1;
    // Has to follow the line above, whose raise it takes back for a stopped timer: 0.3 goes 0, 1,
    // 0. A stopped timer below zero also reads 0.
    if (t < 1.0f && record->state == CGroupTimer::kStopped) whole = 0;
    if (CompareS32(static_cast<std::uint32_t>(whole), seconds, op) == 0) return 0;
    result = kMet;
    return 1;
}

int CGroupTimerElapsed::WantsRecheck() const {
    return recheck;
}

int CGroupCounterValue::Init(const std::uint8_t* /*entry*/) {
    counter = Param(1);
    value = Param(2);
    op = Param(3);
    recheck = Param(4);
    return 1;
}

int CGroupCounterValue::Evaluate() {
    const CMissionEventGroup* group = FindGroup(groupIndex);
    const CGroupCounter* record = group != nullptr ? group->GetCounter(counter) : nullptr;
    // P2 is widened from 16 unsigned bits, so 65535 stays 65535 and does not become -1. The
    // counter itself may be negative and keeps its bits through the cast.
    if (record == nullptr || CompareS32(static_cast<std::uint32_t>(record->value), value, op) == 0) return 0;
    result = kMet;
    return 1;
}

int CGroupCounterValue::WantsRecheck() const {
    return recheck;
}

int CConstant::Init(const std::uint8_t* /*entry*/) {
    p1 = Param(1);
    p2 = Param(2);
    p3 = Param(3);
    return 1;
}

int CConstant::Evaluate() {
    result = p3 == 0 ? kMet : kNotMet;
    return 1;
}

int CNeverMetCondition::Init(const std::uint8_t* /*entry*/) {
    return 1;
}

// Returns 1 although result keeps its value. The derived types inherit this, so the parameters
// they store have no effect on the outcome.
int CNeverMetCondition::Evaluate() {
    return 1;
}

int CNeverMetNineParams::Init(const std::uint8_t* /*entry*/) {
    for (std::uint32_t i = 0; i < 9; ++i) params[i] = Param(i + 1);
    return 1;
}

int CNeverMetNineParams::WantsRecheck() const {
    // Init stores P1 at index 0, so index 7 holds P8.
    return params[7];
}

int CNeverMetTwoParams::Init(const std::uint8_t* /*entry*/) {
    p1 = Param(1);
    p2 = Param(2);
    recheck = Param(3);
    return 1;
}

int CNeverMetTwoParams::WantsRecheck() const {
    return recheck;
}

int CNeverMetOneParam::Init(const std::uint8_t* /*entry*/) {
    p1 = Param(1);
    return 1;
}

namespace {

// The officer number in a player's focus record that means no officer is in focus.
constexpr std::uint16_t kNoFocus = 999;
// The notice-seen bit of a collection entry's flag byte.
constexpr std::uint8_t kEntryNoticeSeen = 0x20;
// Bounds the indexes into the progress record's players and the mission's focus records; a loop or
// selector must stay below it.
constexpr std::uint32_t kPlayerSlots = 2;
// The player selector that asks for either player.
constexpr std::uint16_t kEitherPlayer = 2;

// The roster's players that per-player types look at: those with a place in the mission's per-player
// records.
std::uint32_t RosterPlayerCount() {
    const CBattleRoster* roster = GetBattleRoster();
    // The sign is tested before the cast below, since a negative count turned unsigned would come
    // out of the minimum as 2 players.
    if (roster == nullptr || roster->playerTable.count <= 0) return 0;
    return std::min<std::uint32_t>(static_cast<std::uint32_t>(roster->playerTable.count), kPlayerSlots);
}

// The character player p (0 or 1) chose for the battle; none without the record.
std::uint32_t SelectedCharacter(std::uint32_t player) {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.players[player].character.GetCharacter() : CCharacterProgress::kCount;
}

}  // namespace

int CMissionValueCondition::WantsRecheck() const {
    return recheck;
}

int CGroupCounterRatio::Init(const std::uint8_t* /*entry*/) {
    counterA = Param(1);
    op = Param(2);
    counterB = Param(3);
    // A P4 of 0 becomes 1, so counter B cannot be multiplied away; 5000 becomes 1000.
    factor = std::clamp(Param(4), kMinFactor, kMaxFactor);
    recheck = Param(5);
    return 1;
}

int CGroupCounterRatio::Evaluate() {
    const CMissionEventGroup* group = FindGroup(groupIndex);
    const CGroupCounter* a = group != nullptr ? group->GetCounter(counterA) : nullptr;
    const CGroupCounter* b = group != nullptr ? group->GetCounter(counterB) : nullptr;
    // Both counters must exist. The multiplication is done unsigned so that overflow is defined,
    // and negative values still work: -2 times 3 gives the bit pattern of -6.
    if (a == nullptr || b == nullptr) return 0;
    // The product wraps in 32 bits as the counters' own arithmetic does.
    const std::uint32_t scaled = static_cast<std::uint32_t>(b->value) * factor;
    if (CompareS32(static_cast<std::uint32_t>(a->value), scaled, op) == 0) return 0;
    result = kMet;
    return 1;
}

int CGroupCounterRatio::WantsRecheck() const {
    return recheck;
}

int CMissionSwitch::Init(const std::uint8_t* /*entry*/) {
    index = Param(1);
    expected = Param(2);
    recheck = Param(3);
    return 1;
}

int CMissionSwitch::Evaluate() {
    const CBattleMission* mission = GetBattleMission();
    // The remainder keeps the shift below 32, where it is defined; P1 33 therefore tests bit 1.
    const bool set = mission != nullptr && (mission->switchBits & (1u << (index % 32))) != 0;
    // Without a mission the answer is kNotMet even when P2 expects a clear bit, because the
    // mission test comes before the expectation.
    result = mission != nullptr && MatchesExpected(set, expected) ? kMet : kNotMet;
    return 1;
}

int CPlayerCount::Init(const std::uint8_t* /*entry*/) {
    value = Param(1);
    return 1;
}

int CPlayerCount::Evaluate() {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr || roster->playerTable.count != value) return 0;
    result = kMet;
    return 1;
}

int CProgressLevel::Init(const std::uint8_t* /*entry*/) {
    value = Param(1);
    expected = Param(2);
    return 1;
}

// The battle section's level byte selects the battle's level-dependent values.
int CProgressLevel::Evaluate() {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || !MatchesExpected(record->battle.difficulty == value, expected)) return 0;
    result = kMet;
    return 1;
}

int CProgressStateBit::Init(const std::uint8_t* /*entry*/) {
    index = Param(1);
    expected = Param(2);
    recheck = Param(3);
    return 1;
}

int CProgressStateBit::Evaluate() {
    // The existence test comes first so that an index past the array leaves result alone and is
    // not read as a clear bit.
    if (HasProgressBit(index) == 0) return 0;
    result = MatchesExpected(GetProgressBit(index) != 0, expected) ? kMet : kNotMet;
    return 1;
}

int CPlayerCharacter::Init(const std::uint8_t* /*entry*/) {
    index = Param(1);
    value = Param(2);
    expected = Param(3);
    return 1;
}

// A character is matched by its own id only: the parameter database keeps no faction rows to link others.
int CPlayerCharacter::Evaluate() {
    // Collects which players matched: bit 0 for player 0 and bit 1 for player 1, giving 1, 2 or,
    // for both, 3.
    std::uint8_t bits = 0;
    bool found = false;
    if (index == kEitherPlayer) {
        for (std::uint32_t i = 0; i < RosterPlayerCount(); ++i) {
            if (SelectedCharacter(i) != value) continue;
            found = true;
            if (expected == 1) bits |= static_cast<std::uint8_t>(1u << i);
        }
    } else if (index < kPlayerSlots) {
        // A single selector is checked against the two slots only, not against the roster's player
        // count as the either-player loop is.
        found = SelectedCharacter(index) == value;
        if (found && expected == 1) bits = static_cast<std::uint8_t>(1u << index);
    } else {
        return 0;
    }
    // Past this line found and expected agree, so a match implies P3 1 and bits is non-zero. A P3
    // other than 0 or 1 never gets through.
    if (expected != (found ? 1 : 0)) return 0;
    // A match reports who matched, so player 1 alone gives 2, not kMet. An expected absence has no
    // player to name and gives kMet.
    result = found ? bits : kMet;
    return 1;
}

int CStageSequenceActive::Init(const std::uint8_t* /*entry*/) {
    expected = Param(1);
    return 1;
}

int CStageSequenceActive::Evaluate() {
    const CStageFrameDriver* driver = GetStageFrameDriver();
    // A missing driver counts as no fade, so P1 0 is then met, unlike the mission tests that
    // answer kNotMet when their source is missing.
    const bool active = driver != nullptr && driver->fadeDuration > 0.0f;
    result = (expected != 0 ? active : !active) ? kMet : kNotMet;
    return 1;
}

int CObjectiveState::Init(const std::uint8_t* /*entry*/) {
    index = Param(1);
    value = Param(2);
    expected = Param(3);
    recheck = Param(4);
    return 1;
}

int CObjectiveState::Evaluate() {
    const CMissionEventGroup* group = FindGroup(groupIndex);
    const CMissionObjective* objective = group != nullptr ? group->GetObjective(index) : nullptr;
    if (objective == nullptr) return 0;
    const bool same = objective->state == value;
    // Any non-zero P3 asks for equality here, not just 1.
    result = (expected != 0 ? same : !same) ? kMet : kNotMet;
    return 1;
}

int CObjectiveCount::Init(const std::uint8_t* /*entry*/) {
    // Only the low bytes of P1 and P2 are kept, so 0x0102 selects 2.
    index = static_cast<std::uint16_t>(Param(1) & 0xFF);
    value = static_cast<std::uint16_t>(Param(2) & 0xFF);
    op = Param(3);
    recheck = Param(4);
    return 1;
}

// The mission counts achieved objectives in eventCounterA and failed ones in eventCounterB.
int CObjectiveCount::Evaluate() {
    const CBattleMission* mission = GetBattleMission();
    // Stays 0 for a selector above 2, which is then compared as a count of 0.
    std::uint8_t count = 0;
    if (mission != nullptr) {
        if (index == 0) count = mission->eventCounterA;
        if (index == 1) count = mission->eventCounterB;
        // The sum wraps at 256: 200 and 100 give 44. The comparison is signed, so a count of 200
        // reads as -56.
        if (index == 2) count = static_cast<std::uint8_t>(mission->eventCounterA + mission->eventCounterB);
    }
    result = mission != nullptr && CompareS8(count, value, op) != 0 ? kMet : kNotMet;
    return 1;
}

int CPlayerFocus::Init(const std::uint8_t* /*entry*/) {
    index = Param(1);
    expected = Param(2);
    recheck = Param(3);
    return 1;
}

int CPlayerFocus::Evaluate() {
    const CBattleMission* mission = GetBattleMission();
    if (mission == nullptr) return 0;
    if (index < kPlayerSlots) {
        // For one player a mismatch returns 0, and a match gives kMet rather than a player bit.
        if (!MatchesExpected(mission->focus[index].officer != kNoFocus, expected)) return 0;
        result = kMet;
        return 1;
    }
    if (index != kEitherPlayer) return 0;
    std::uint8_t bits = 0;
    bool found = false;
    // Limited to players on the roster, so a focus record for an absent second player is not
    // looked at. With no players nothing is found, which meets P2 0.
    for (std::uint32_t i = 0; i < RosterPlayerCount(); ++i) {
        if (mission->focus[i].officer == kNoFocus) continue;
        found = true;
        if (expected == 1) bits |= static_cast<std::uint8_t>(1u << i);
    }
    // Found with P2 1 gives the bits, for example 2 for player 1 alone; none found with P2 0 gives
    // kMet. Other combinations leave result as it was but still return 1.
    if (found && expected == 1) {
        result = bits;
    } else if (!found && expected == 0) {
        result = kMet;
    }
    return 1;
}

int CConstantCompare::Init(const std::uint8_t* /*entry*/) {
    // P1 is skipped; the left side of the comparison is the constant in Evaluate.
    value = Param(2);
    op = Param(3);
    recheck = Param(4);
    return 1;
}

int CConstantCompare::Evaluate() {
    constexpr std::uint32_t kConstant = 100;
    if (CompareU16(kConstant, value, op) == 0) return 0;
    result = kMet;
    return 1;
}

int CDefeatCount::Init(const std::uint8_t* /*entry*/) {
    team = Param(1);
    index = Param(2);
    value = Param(3);
    op = Param(4);
    recheck = Param(5);
    return 1;
}

int CDefeatCount::Evaluate() {
    const CBattleMission* mission = GetBattleMission();
    // Both bounds are needed, not just one on the combined index: team 3 of kind 0 would otherwise
    // read the entry of team 0, kind 1.
    if (mission == nullptr || team >= kTeams || index >= kKinds) return 0;
    // The counts are laid out by kind, with three teams in each: kind 2, team 1 is entry 2 * 3 + 1
    // = 7, and the last is 17.
    if (CompareU16(mission->defeatCounts[index * kTeams + team], value, op) == 0) return 0;
    result = kMet;
    return 1;
}

int CCommanderState::Init(const std::uint8_t* /*entry*/) {
    index = Param(1);
    value = Param(2);
    expected = Param(3);
    recheck = Param(4);
    return 1;
}

int CCommanderState::Evaluate() {
    const CBattleRoster* roster = GetBattleRoster();
    // Raising a negative count to 0 before the cast keeps it from becoming a huge unsigned bound
    // that would let any index through.
    if (roster == nullptr || index >= static_cast<std::uint32_t>(std::max(roster->commanders.count, 0))) return 0;
    const auto* commander = static_cast<const CCommander*>(roster->commanders.items[index]);
    if (commander == nullptr || expected != (commander->state == value ? 1 : 0)) return 0;
    result = kMet;
    return 1;
}

int CCollectionEntryFlag::Init(const std::uint8_t* /*entry*/) {
    index = Param(1);
    expected = Param(2);
    recheck = Param(3);
    return 1;
}

int CCollectionEntryFlag::Evaluate() {
    if (!MatchesExpected((ProgressEntryFlag(index) & kEntryNoticeSeen) != 0, expected)) return 0;
    result = kMet;
    return 1;
}

int CGroupResultCount::Init(const std::uint8_t* /*entry*/) {
    index = Param(1);
    value = Param(2);
    op = Param(3);
    recheck = Param(4);
    return 1;
}

// The group result pairs {state, value} are the mission's extraSetPair list.
int CGroupResultCount::Evaluate() {
    const CBattleMission* mission = GetBattleMission();
    std::uint32_t n = 0;
    // The mission test sits in the loop condition, so without a mission no pair is read and n
    // stays 0.
    for (std::uint32_t i = 0; mission != nullptr && i < CBattleMission::kExtraSets; ++i)
        if (mission->extraSetPair[i].first == index) ++n;
    result = mission != nullptr && CompareU16(n, value, op) != 0 ? kMet : kNotMet;
    return 1;
}

int CGroupResult::Init(const std::uint8_t* /*entry*/) {
    index = Param(1);
    state = Param(2);
    value = Param(3);
    expected = Param(4);
    return 1;
}

int CGroupResult::Evaluate() {
    const CBattleMission* mission = GetBattleMission();
    if (mission == nullptr) {
        result = kNotMet;
        return 1;
    }
    if (index >= CBattleMission::kExtraSets) return 0;
    const SExtraSetPair& pair = mission->extraSetPair[index];
    // The expectation applies to each half separately, so P4 0 is not the plain opposite of P4 1.
    // A pair {2, 5} against state 2 and value 7 is not met under either, since just one half
    // agrees.
    const bool met = MatchesExpected(pair.first == state, expected) && MatchesExpected(pair.second == value, expected);
    result = met ? kMet : kNotMet;
    return 1;
}

int COpenCounter::Init(const std::uint8_t* /*entry*/) {
    expected = Param(1);
    recheck = Param(2);
    return 1;
}

// The open counter is the mission's missionCounter.
int COpenCounter::Evaluate() {
    const CBattleMission* mission = GetBattleMission();
    result = mission != nullptr && MatchesExpected(mission->missionCounter != 0, expected) ? kMet : kNotMet;
    return 1;
}

int CControllerEventCount::Init(const std::uint8_t* /*entry*/) {
    index = Param(1);
    expected = Param(2);
    return 1;
}

int CControllerEventCount::Evaluate() {
    if (index >= kItemKinds) return 0;
    const CBattleRoster* roster = GetBattleRoster();
    const std::int32_t count = GetControllerEventCount(index);
    // The count does not depend on the player, so the loop only finds out whether someone
    // qualifies; each one who does writes the same result.
    for (std::uint32_t i = 0; roster != nullptr && i < static_cast<std::uint32_t>(std::max(roster->playerTable.count, 0));
         ++i) {
        const COfficer* officer = roster->GetPlayerOfficer(i);
        if (officer == nullptr || officer->ownSquad == nullptr || officer->ownSquad->GetMember(0) == nullptr) continue;
        // A negative count would satisfy neither side.
        result = (expected == 1 ? count > 0 : count == 0) ? kMet : kNotMet;
    }
    return 1;
}

int COfficerInTeamSlot::Init(const std::uint8_t* /*entry*/) {
    // officerBase is added here and not in Evaluate, so it must be set before Init runs. The sum
    // is cut to 16 bits.
    index = static_cast<std::uint16_t>(officerBase + Param(1));
    expected = Param(2);
    recheck = Param(3);
    return 1;
}

// The per-team officer slots are the mission's missionIds, one for each team.
int COfficerInTeamSlot::Evaluate() {
    const CBattleMission* mission = GetBattleMission();
    if (mission == nullptr) {
        result = kNotMet;
        return 1;
    }
    // Any team's slot counts as a match; which one held the officer is not reported.
    const bool in = std::find(std::begin(mission->missionIds), std::end(mission->missionIds), index) !=
                    std::end(mission->missionIds);
    result = (expected == 1 ? in : !in) ? kMet : kNotMet;
    return 1;
}

int CObjectiveSlotFlag::Init(const std::uint8_t* /*entry*/) {
    index = Param(1);
    expected = Param(2);
    return 1;
}

// The objective slots are the mission's flaggedIds.
int CObjectiveSlotFlag::Evaluate() {
    const CBattleMission* mission = GetBattleMission();
    if (mission == nullptr) return 0;
    // Held to the array's size so that the used count can never reach past the slots.
    const std::uint32_t used = std::min<std::uint32_t>(CountObjectiveSlots(*mission), CBattleMission::kFlaggedIds);
    // The slot ids are compared as signed 16-bit numbers, so P1 65535 looks for -1.
    const std::int16_t id = static_cast<std::int16_t>(index);
    const SFlaggedId* slot = std::find_if(std::begin(mission->flaggedIds), std::end(mission->flaggedIds),
                                          [id](const SFlaggedId& s) { return s.id == id; });
    // The search covers the whole array and stops at the first slot with the id. If that slot lies
    // beyond the used ones or is not done, result stays unchanged and no later slot is tried.
    if (slot == std::end(mission->flaggedIds) || static_cast<std::uint32_t>(slot - std::begin(mission->flaggedIds)) >= used || slot->done == 0)
        return 1;
    const CProgressRecord* record = GetProgressRecord();
    // A missing progress record counts as an open lock, so the slot's flag then decides alone.
    // With the lock set the flag reads as clear, which meets a P2 other than 1.
    const bool flag = slot->flag != 0 && (record == nullptr || record->entryLock == 0);
    result = (expected == 1 ? flag : !flag) ? kMet : kNotMet;
    return 1;
}

int COfficerCharacter::Init(const std::uint8_t* /*entry*/) {
    // As with the team slots, the officer index is fixed at Init from officerBase plus P1, in 16
    // bits.
    index = static_cast<std::uint16_t>(officerBase + Param(1));
    value = Param(2);
    expected = Param(3);
    return 1;
}

int COfficerCharacter::Evaluate() {
    const CBattleRoster* roster = GetBattleRoster();
    const COfficer* officer = roster != nullptr ? roster->GetOfficer(index) : nullptr;
    if (officer == nullptr || !MatchesExpected(officer->characterId == value, expected)) return 0;
    result = kMet;
    return 1;
}

int CSceneMode::Init(const std::uint8_t* /*entry*/) {
    value = Param(1);
    return 1;
}

int CSceneMode::Evaluate() {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || record->sceneMode != value) return 0;
    result = kMet;
    return 1;
}

int CSubModeValue::Init(const std::uint8_t* /*entry*/) {
    value = Param(1);
    return 1;
}

int CSubModeValue::Evaluate() {
    const CProgressRecord* record = GetProgressRecord();
    const CParamDatabase* database = GetParamDatabase();
    // The game mode is checked before the table is consulted. Leaving here returns 1 with result
    // untouched, where most types with a missing source return 0 or write kNotMet.
    if (record == nullptr || database == nullptr || record->battle.setup.gameMode != kSubModeGameMode) return 1;
    const std::int32_t found = database->GetSubModeValue(record->subModeNumber);
    // The table's marker for no entry is sorted out before the comparison, so it neither matches
    // P1 nor produces a kNotMet.
    if (found == CParamDatabase::kNoSubModeValue) return 1;
    result = found == value ? kMet : kNotMet;
    return 1;
}
