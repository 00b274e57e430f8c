/*
 * Works out what happens when one squad strikes another and what its losses lead to. Engage picks
 * a fixed or computed amount and hands it to ApplyDamage, which wears down the target's member
 * pool first and its leader afterwards, then passes defeats on to Defeat, Break and the
 * fought-over area. OnMemberDefeated and the two Remote methods reach the same broken state from a
 * fallen body or a reported event. ResetStrength and TryReturnThroughGate bring a broken squad
 * back, while CheckLowStrength and CheckRally watch team 0's remaining strength. They share the
 * squad's strength counters and flags, and the officer's state, extended bits and warning latches.
 */
#include "game/roster/squad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "app/application.h"
#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_param_table.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/officer_local.h"
#include "game/roster/roster_cells.h"
#include "game/roster/unit_controller.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/route_table.h"
#include "game/stage/stage_link_table.h"
#include "game/unit/unit.h"
#include "online/battle_world_messages.h"
#include "online/online_session.h"

namespace {

// Battle parameters of the exchange of blows.
constexpr std::int32_t kBaseDamage = 17;
// This and the other values up to kRalliedPercent are indexes into the battle parameter table,
// read through Param, not amounts in themselves.
constexpr std::int32_t kEngageInterval = 28;
constexpr std::int32_t kLeaderDamageScale = 29;
constexpr std::int32_t kCommanderAttack = 42;  // 43 for teams other than 0
constexpr std::int32_t kKindAttack = 44;       // 44, 45, 46 by kind 0-1, 2, 3-4
constexpr std::int32_t kCommanderDefence = 47;  // 48 for teams other than 0
constexpr std::int32_t kKindDefence = 49;       // 49, 50, 51 by kind 0-1, 2, 3-4
constexpr std::int32_t kAttackerType = 52;      // 52..57 by officer kind 0..5
constexpr std::int32_t kDefenderType = 58;      // 58..63 by officer kind 0..5
constexpr std::int32_t kSideAttack = 65;
constexpr std::int32_t kSideDefence = 66;
constexpr std::int32_t kLastBody = 80;
constexpr std::int32_t kRalliedPercent = 92;
// Officer kinds from this value up get a type factor of 1, which also keeps the lookups inside
// 52..57 and 58..63.
constexpr std::uint8_t kTypedKinds = 6;
// Caps the ratio of attacker type factor to defender type factor, so 4.5 against 1.0 counts as 3.
constexpr float kMaxLevelFactor = 3.0f;
constexpr float kMaxSideFactor = 2.0f;
// A difficulty percentage below this in game mode 3 makes the difficulty factor 10.
constexpr std::uint8_t kHardGameMode = 3;
constexpr float kHardFactor = 10.0f;
constexpr std::uint16_t kHardPercentLimit = 1000;

// Officer state bits (the second word from bit 32 on).
constexpr std::uint64_t kOfficerCommander = COfficer::kStateLeader;
constexpr std::uint64_t kOfficerHeldAtOne = COfficer::kStateBodyOut;
constexpr std::uint64_t kOfficerDefeatPending = COfficer::kStateDefeatPending;
constexpr std::uint64_t kOfficerRallied = COfficer::kStateRallied;
constexpr std::uint64_t kOfficerGateBound = COfficer::kStateGateBound;
constexpr std::uint64_t kOfficerTiedToArea =
    COfficer::kStateAreaBound | COfficer::kStateGarrison | COfficer::kStateAreaLinked;
constexpr std::uint64_t kOfficerStandby =
    COfficer::kStateStandby1 | COfficer::kStateStandby2 | COfficer::kStateStandby3;
constexpr std::uint64_t kOfficerNoGateReturn = COfficer::kStateAreaBound | COfficer::kStateGarrison |
                                               COfficer::kStatePlayerEscort | COfficer::kStateNoTargetGate;
// Extended bits: immune on other teams (2, first set); immune (13); keeps half its strength (1); not one blow
// (43); the warnings speak (36, 7); gate return (34, 19, 20); keeps the area mark (52); squad pass (38).
constexpr std::uint32_t kExtHalfStrength = 1;
constexpr std::uint32_t kExtImmuneOffTeam0 = 2;
constexpr std::uint32_t kExtWarningSpeaks = 7;
constexpr std::uint32_t kExtImmune = 13;
constexpr std::uint32_t kExtNoReturn = 19;
constexpr std::uint32_t kExtReturns = 20;
constexpr std::uint32_t kExtLastStandA = 23;
constexpr std::uint32_t kExtLastStandB = 24;
constexpr std::uint32_t kExtGateSeeking = 34;
constexpr std::uint32_t kExtCommanderSpeaks = 36;
constexpr std::uint32_t kExtSquadPass = 38;
constexpr std::uint32_t kExtNoOneBlow = 43;
constexpr std::uint32_t kExtKeepsAreaMark = 52;

// Battle message kinds and the battle map's officer events.
constexpr std::uint32_t kMessageFirstWarning = 5;
constexpr std::uint32_t kMessageSecondWarning = 6;
constexpr std::uint32_t kMessageRally = 7;
constexpr std::int32_t kMapRestored = 1;
constexpr std::int32_t kMapRally = 3;
constexpr std::int32_t kMapFirstWarning = 4;
constexpr std::int32_t kMapSecondWarning = 5;
constexpr std::uint32_t kWarningRally = 0x4;

// The leader body's controller: its unit is a player's linked body (no warning, no rally).
constexpr std::uint32_t kControllerNoWarnings = CUnitController::kStateRetreatMirror;
// Unit status, second word: the player's unit takes the rally's effect; a unit that does not count as near.
constexpr std::uint32_t kUnitStatusRallyEffect = 0x10000000;
constexpr std::uint32_t kUnitStatusNotNear = 0x20000000;
constexpr std::uint32_t kUnitActionGaugeRose = 0x200000;
constexpr std::int32_t kRallyGaugePoints = 1000000;
constexpr std::int32_t kRallyItemKind = 1;

// Both scan limits are squared distances, 5000 and 500 units, because the scan compares dx * dx +
// dz * dz without taking a root.
constexpr float kWarningScanSquared = 25000000.0f;
constexpr float kRallyScanSquared = 250000.0f;
// Stands for "no player found" and is also the bound checked before a player index is used, so
// valid indexes are 0 and 1.
constexpr std::uint8_t kNoPlayer = 2;
constexpr std::uint8_t kBattleModesQuiet = 1;

// These four tests answer false for a null officer, so callers can pass a squad's leader
// unchecked. ExtA and ExtB each read a single word, where ExtAny asks the officer through
// HasExtFlagBit.
bool ExtA(const COfficer* officer, std::uint32_t bit) {
    return officer != nullptr && (officer->extA & (1ull << bit)) != 0;
}
bool ExtB(const COfficer* officer, std::uint32_t bit) {
    return officer != nullptr && (officer->extB & (1ull << bit)) != 0;
}
bool ExtAny(const COfficer* officer, std::uint32_t bit) {
    return officer != nullptr && officer->HasExtFlagBit(bit) != 0;
}
bool State(const COfficer* officer, std::uint64_t bits) {
    return officer != nullptr && officer->HasState(bits) != 0;
}

// The fallback covers both a missing table and a missing entry. Callers choose one that leaves
// their formula neutral, mostly 1 for factors.
float Param(std::int32_t i, float fallback) {
    const CBattleParamTable* table = GetBattleParamTable();
    const float* value = table != nullptr ? table->GetFloat(i) : nullptr;
    return value != nullptr ? *value : fallback;
}

// A null squad becomes kNone, so the online messages can name "no squad" without a separate case.
std::uint16_t IndexOf(const CSquad* squad) {
    return squad != nullptr ? static_cast<std::uint16_t>(squad->ownIndex) : CSquad::kNone;
}

COfficer* OfficerOf(const CSquad* squad) {
    return squad != nullptr ? squad->leader : nullptr;
}

// Both halves matter: a squad can have a leader pointer without the flag, and then its losses must
// not defeat that officer.
bool IsOfficerLed(const CSquad& squad) {
    return (squad.flags & CSquad::kOfficerLed) != 0 && squad.leader != nullptr;
}

// The difficulty factor: the current difficulty row's percentage over 100.
float DifficultyFactor() {
    const CParamDatabase* database = GetParamDatabase();
    const BattleLevelRow* row = database != nullptr ? database->GetCurrentLevelRow() : nullptr;
    if (row == nullptr) return 1.0f;
    // In that mode the result is in effect at least 10: a row of 250 gives 10 instead of 2.5,
    // while a row of 1500 still gives 15.
    const CProgressRecord* record = GetProgressRecord();
    if (record != nullptr && record->battle.setup.gameMode == kHardGameMode && row->baseValue < kHardPercentLimit)
        return kHardFactor;
    return static_cast<float>(row->baseValue) / 100.0f;
}

// Three consecutive parameters starting at `first` serve five kinds. With first = 44, kind 1 reads
// 44, kind 2 reads 45 and kind 4 reads 46; higher kinds stay at 1.
float KindFactor(std::uint8_t kind, std::int32_t first) {
    if (kind <= 1) return Param(first, 1.0f);
    if (kind == 2) return Param(first + 1, 1.0f);
    if (kind <= 4) return Param(first + 2, 1.0f);
    return 1.0f;
}

// The leader's floor of the mission's guarded officer: its current guard percentage of leaderMax.
std::int32_t GuardFloor(const CSquad& target) {
    const CBattleMission* mission = GetBattleMission();
    // A result of 0 means no floor. The zero count has to be refused here because the phase clamp
    // below subtracts 1 from it.
    if (mission == nullptr || target.leader == nullptr || mission->healthPhaseCount == 0 ||
        mission->healthPhaseOfficer != target.leader->ownIndex) {
        return 0;
    }
    // A phase past the end uses the last valid percentage instead of reading outside the array.
    const std::uint32_t phase =
        std::min<std::uint32_t>(mission->healthPhase, std::min<std::uint32_t>(mission->healthPhaseCount,
                                                                              CBattleMission::kHealthPhases) -
                                                          1);
    // The product is taken in 64 bits so that a large leaderMax can't overflow. For example, 30
    // percent of 2000 gives a floor of 600.
    return static_cast<std::int32_t>(std::int64_t{mission->healthPhasePercent[phase]} * target.leaderMax / 100);
}

// The area a fight of the target wears down: its officer's area when the officer is tied to one, else the
// area under the target.
CBattleArea* FightArea(const CSquad& target) {
    CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return nullptr;
    const COfficer* officer = target.leader;
    // An officer on standby loses the tie for this purpose, and the ground the squad stands on
    // decides instead.
    if (officer != nullptr && officer->homeArea != CBattleRoster::kNoArea && State(officer, kOfficerTiedToArea) &&
        !State(officer, kOfficerStandby)) {
        return roster->GetArea(officer->homeArea);
    }
    return roster->FindAreaAtXZ(target.position);
}

std::int32_t Truncated(float value, std::int32_t fallback) {
    if (!(value > 0.0f)) return fallback;
    if (value >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return std::max(static_cast<std::int32_t>(value), fallback);
}

// Posts one of the squads' battle messages by the officers' rule.
void PostSquadMessage(std::uint32_t kind, std::uint32_t first, std::uint32_t second) {
    officer_detail::PostMessageValues(kind, {first, second});
}

void AlertMap(std::int32_t kind, const COfficer* officer) {
    if (IBattleHudService* hud = GetBattleHudService()) hud->AlertOfficerOnMap(kind, officer);
}

bool IsOnlineGuest() {
    return officer_detail::IsOnlineBattleGuest();
}

// A team-0 squad in play with its leader: the only kind the warnings and the rally look at.
bool WatchesStrength(const CSquad& squad) {
    return squad.team == 0 && squad.IsActive() != 0 && (squad.flags & CSquad::kLeaderLost) == 0;
}

// Slot 0 is taken as the leader's body. An empty slot does not mute, so a squad without spawned
// bodies can still warn and rally.
bool LeaderSlotMutes(const CSquad& squad) {
    const CUnitController* head = squad.members[0];
    return head != nullptr && (head->state & kControllerNoWarnings) != 0;
}

}  // namespace

// ---- the exchange of blows ----------------------------------------------------------------------------

int CSquad::Engage(CSquad* target) {
    // Refuses until engageTimer has reached the interval. The timer is reset only after a blow has
    // been dealt, so a refused attempt does not cost the squad its wait.
    if (target == nullptr || engageTimer < Param(kEngageInterval, 0.0f)) return 0;
    if (const CNavigationGrid* grid = GetStageNavigationGrid();
        grid != nullptr && (target->routeCell[0] != routeCell[0] || target->routeCell[1] != routeCell[1])) {
        NavCellCoord next = {};
        // Squads in different route cells need a route for the leader's layer. Without one the
        // target can't be reached, so the follow is dropped rather than retried from here. Squads
        // sharing a cell skip the lookup.
        if (grid->GetNextCell(&next, {routeCell[0], routeCell[1]}, {target->routeCell[0], target->routeCell[1]},
                              OfficerRouteLayer(leader)) == 0) {
            StopFollowing();
            return 0;
        }
    }
    float amount = 1.0f;
    // A fixed rule wins outright; the formula runs only when no rule has set the amount.
    if (GetFixedDamage(target, &amount) == 0) ComputeDamage(target, &amount);
    const std::int32_t lost = ApplyDamage(target, amount, this, team, true, true);
    // ApplyDamage returns bodies lost, not strength, so a blow that only wears the pool down adds
    // nothing to the officer's count.
    if (lost > 0 && leader != nullptr) leader->AddKoCount(static_cast<std::uint32_t>(lost));
    engageTimer = 0.0f;
    return 1;
}

int CSquad::GetFixedDamage(const CSquad* target, float* amount) const {
    // Returns 1 when a rule settles the amount and 0, with `amount` untouched, when ComputeDamage
    // should decide.
    const COfficer* o = OfficerOf(target);
    if ((target->team != 0 && ExtA(o, kExtImmuneOffTeam0)) || ExtAny(o, kExtImmune)) {
        *amount = 0.0f;
        return 1;
    }
    const float whole = static_cast<float>(target->poolMax) + static_cast<float>(target->leaderMax);
    // Must come before the kind rules below, since those can hand out the target's whole strength
    // in one exchange.
    if (ExtAny(o, kExtNoOneBlow)) return 0;
    const CBattleRoster* roster = GetBattleRoster();
    const CBattleArea* area = roster != nullptr ? roster->FindAreaAtXZ(target->position) : nullptr;
    // A target standing in an area its own team owns, and which is not released, is spared the
    // kind rules and takes formula damage.
    const bool heldGround =
        area != nullptr && area->owner == target->team && (area->flags & CBattleArea::kReleased) == 0;
    // An officer-led squad of kind 0 to 2 overruns one of kind 3 or more. With poolMax 900 and
    // leaderMax 100 the amount is 1000, which empties the pool; a surviving leader is only reached
    // by the next blow, because ApplyDamage does not carry the excess over.
    if (kind <= 2 && target->kind >= 3 && (flags & kOfficerLed) != 0) {
        if (heldGround) return 0;
        *amount = whole;
        return 1;
    }
    // Between two squads of kind 3 or more each blow takes half the full strength, so the 900 and
    // 100 above give 500 and a full pool needs two blows.
    if (kind >= 3 && target->kind >= 3) {
        if (heldGround) return 0;
        *amount = whole * 0.5f;
        return 1;
    }
    return 0;
}

int CSquad::ComputeDamage(const CSquad* target, float* amount) const {
    // Multiplies independent factors onto the attack to defence ratio. With attack 120, defence
    // 80, a base damage of 20, percentages of 110 and 100 and everything else at 1, the result is
    // 1.5 * 20 * 1.1 = 33.
    const COfficer* a = leader;
    const COfficer* o = target->leader;
    const std::uint8_t attackerTeam = a != nullptr ? a->team : team;
    const float base = static_cast<float>(attack) / static_cast<float>(target->defence);
    // A commander's parameter replaces the factor for the squad's kind; the two are not
    // multiplied. The defence side below follows the same pattern.
    const float attackFactor = IsOfficerLed(*this) && State(a, kOfficerCommander)
                                   ? Param(attackerTeam != 0 ? kCommanderAttack + 1 : kCommanderAttack, 1.0f)
                                   : KindFactor(kind, kKindAttack);
    const float defenceFactor = IsOfficerLed(*target) && State(o, kOfficerCommander)
                                    ? Param(target->team != 0 ? kCommanderDefence + 1 : kCommanderDefence, 1.0f)
                                    : KindFactor(target->kind, kKindDefence);
    // The attacker's type factor applies only to officers of teams other than 0; team 0 and squads
    // without an officer count 1. The defender's factor has no such team test.
    const float ma =
        attackerTeam == 0 || a == nullptr || a->kind >= kTypedKinds ? 1.0f : Param(kAttackerType + a->kind, 1.0f);
    const float mt = o == nullptr || o->kind >= kTypedKinds ? 1.0f : Param(kDefenderType + o->kind, 1.0f);
    float w = 1.0f;
    float b = 1.0f;
    if (const CBattleMission* mission = GetBattleMission();
        mission != nullptr && attackerTeam < CBattleMission::kTeams && mission->teamBoosted[attackerTeam] != 0) {
        const std::uint8_t side = mission->teamBoostMode[attackerTeam];
        // Mode 1 leaves both side factors at 1 even while the team is boosted.
        if (side == 0 || side == 2 || side == 3) {
            w = Param(kSideAttack, 1.0f);
            b = Param(kSideDefence, 1.0f);
        }
    }
    // The parameter is a percentage, so 80 scales the damage a rallied officer's squad takes by
    // 0.8. CheckRally sets the state read here.
    const float rallied =
        State(o, kOfficerRallied) ? Param(kRalliedPercent, 100.0f) * 0.01f : 1.0f;
    float value = base * Param(kBaseDamage, 1.0f) * DifficultyFactor() * attackFactor * defenceFactor *
                  std::min(ma / mt, kMaxLevelFactor) * std::min(w / b, kMaxSideFactor) *
                  (target->damageTakenScale * damageDealtScale) * rallied *
                  (static_cast<float>(attackPercent) / static_cast<float>(target->defencePercent));
    // Written as a negation so that not-a-number also becomes 1. Infinity passes through and is
    // capped in ApplyDamage.
    if (!(value >= 1.0f)) value = 1.0f;
    // The last-body factor is applied after the minimum and can push the value under 1 again,
    // hence the second clamp: 3 * 0.2 = 0.6 is returned as 1.
    if (target->CountMembers() == 1) {
        const float last = value * Param(kLastBody, 1.0f);
        value = last >= 1.0f ? last : 1.0f;
    }
    *amount = value;
    return 1;
}

std::int32_t CSquad::ApplyDamage(CSquad* t, float x, CSquad* s, std::uint8_t b, bool scaleLeader, bool hitArea) {
    // Returns the number of bodies lost. A blow hits either the pool or the leader: the leader is
    // touched only once membersLeft is 0. The attacking officer's team overrides the team passed
    // in, which matters for the area hits at the end.
    if (t == nullptr) return 0;
    if (s != nullptr && s->leader != nullptr) b = s->leader->team;
    COfficer* o = t->leader;
    COfficer* attackerOfficer = OfficerOf(s);
    // An amount past the target's whole strength (infinity too) is capped before it becomes an integer; not
    // a number, or below 1, counts 1.
    const float whole = std::max(static_cast<float>(std::int64_t{t->poolMax} + t->leaderMax), 1.0f);
    const float capped = x >= 1.0f ? std::min(x, whole) : 1.0f;
    std::int32_t lost = 0;
    const std::int32_t c = t->membersLeft;
    if (c > 0) {
        const auto loss = static_cast<std::int32_t>(capped);
        const std::int32_t p = t->poolStrength - loss;
        if (ExtA(o, kExtHalfStrength)) {
            // The floor is half the share of the members still standing. With poolMax 1000, 10
            // members and 6 left it is 6 * 100 / 2 = 300. A pool already below it is left alone,
            // and no body or area hit results.
            const std::int32_t floor = t->memberCount > 0 ? c * (t->poolMax / t->memberCount) / 2 : 0;
            if (t->poolStrength >= floor) t->poolStrength = std::max(p, floor);
            return 0;
        }
        if (p <= 0) {
            // An emptied pool takes all remaining members at once. The squad itself breaks here
            // only if its leader is already gone; otherwise the leader fights on.
            t->poolStrength = 0;
            t->membersLeft = 0;
            if ((t->flags & kLeaderLost) != 0) t->Break(s, kNoTeam);
            lost = c;
        } else if (p < c) {
            // Keeps at least one point of strength per member: 8 members with 5 points left become
            // 5 members, and 3 bodies are lost.
            t->poolStrength = p;
            t->membersLeft = static_cast<std::uint8_t>(p);
            lost = c - p;
        } else {
            t->poolStrength = p;
            // A pool that has sunk below half its share per member may lose a body.
            if ((p / c) * 2 < t->poolMax / c && c >= 2 && RandomBelow(c) == 0) {
                // With poolMax 1000 and 10 members, a pool of 490 gives 49 * 2 = 98 against 100
                // and so earns a roll, while 500 does not. Requiring two members keeps this roll
                // from taking the last one.
                t->DecrementMembers();
                lost = 1;
            }
        }
    } else {
        // A scaled loss is truncated but never falls below 1, so a small leader scale can't turn a
        // blow into nothing.
        const std::int32_t loss =
            scaleLeader ? Truncated(capped * Param(kLeaderDamageScale, 1.0f), 1) : static_cast<std::int32_t>(capped);
        const std::int32_t previous = t->leaderStrength;
        t->leaderPrevious = previous;
        const std::int32_t v = previous - std::max(loss, 1);
        // Starts from the mission's guard floor, and an officer commanding a team other than 0
        // raises it to at least 40 percent: 800 of a leaderMax of 2000. The larger floor holds.
        std::int32_t floor = GuardFloor(*t);
        const bool led = IsOfficerLed(*t);
        if (led && State(o, kOfficerCommander) && o->team != 0)
            floor = std::max(floor, static_cast<std::int32_t>(0.4f * static_cast<float>(t->leaderMax)));
        // A leader already under the floor keeps his strength: the floor stops losses but does not
        // heal.
        if (previous >= floor) t->leaderStrength = std::max(v, floor);
        // The immune case restores the value from before the blow, so this check has to follow the
        // subtraction.
        if (led && ExtAny(o, kExtImmune)) {
            t->leaderStrength = previous;
            return 0;
        }
        if (ExtA(o, kExtHalfStrength) || (led && ExtB(o, kExtHalfStrength))) {
            // With leaderMax 2000 a leader at 1500 can't be brought below 1000, and one already at
            // 800 stays at 800.
            const std::int32_t half = t->leaderMax / 2;
            t->leaderStrength = previous >= half ? std::max(t->leaderStrength, half) : previous;
            return 0;
        }
        const bool lastStand = ExtAny(o, kExtLastStandA) || ExtAny(o, kExtLastStandB);
        // An officer-led squad's leader is held at 1 instead of falling. Without officer
        // leadership a leader who reaches 0 goes on to the defeat below.
        if (lastStand && (t->leaderStrength > 0 || led)) {
            if (t->leaderStrength <= 0) {
                t->leaderStrength = 1;
                // The old state is read before the bit is set, so the online message goes out only
                // when the hold begins and not on each later blow.
                const bool told = State(o, kOfficerHeldAtOne);
                o->state = (o->state | kOfficerHeldAtOne) & ~kOfficerDefeatPending;
                if (!told && IsOnlinePlay()) SendLastStandMessage(IndexOf(t), IndexOf(s));
            }
            return 0;
        }
        if (t->leaderStrength > 0) return 0;
        t->leaderStrength = 0;
        // The flag is set before Defeat and Break are called, so both run with the leader already
        // counted as lost.
        t->flags |= kLeaderLost;
        if (led) o->Defeat(attackerOfficer, kNoTeam);
        t->Break(s, kNoTeam);
        lost = 1;
    }
    // The area takes one hit per body, so losing 5 members at once wears it down five times. The
    // early returns above skip this because no body fell.
    if (hitArea && lost > 0 && o != nullptr) {
        if (CBattleArea* area = FightArea(*t)) {
            for (std::int32_t i = 0; i < lost; ++i)
                area->TakeHit(attackerOfficer, nullptr, b, o, false, false, false, 0, true);
        }
    }
    return lost;
}

// ---- losses and breaking -------------------------------------------------------------------------------

std::int32_t CSquad::OnMemberDefeated(CUnitController* c, CUnitController* k, std::int32_t a) {
    // The pending state is read once, before Defeat can run, so that the officer's defeat and the
    // squad's break below are credited by the same rule.
    COfficer* o = leader;
    const bool led = IsOfficerLed(*this);
    const bool pending = State(o, kOfficerDefeatPending);
    // The representative body stands for the leader and does not reduce the member count; another
    // body, or a null controller, does.
    if (c != nullptr && (c->state & CUnitController::kStateRepresentative) != 0) {
        flags |= kLeaderLost;
        if (led) {
            // A pending defeat ignores who struck the last blow: credit goes to the preset breaker
            // if there is one, else to the recorded team.
            if (pending && o->presetBreaker != CSquad::kNone) {
                o->Defeat(officer_detail::OfficerAt(o->presetBreaker), kNoTeam);
            } else if (pending) {
                o->Defeat(nullptr, o->defeaterTeam);
            } else {
                o->Defeat(k != nullptr ? k->officer : nullptr, static_cast<std::uint8_t>(a));
            }
        }
    } else {
        DecrementMembers();
    }
    // The squad holds only while it has both strength and a body. The sum is widened to 64 bits to
    // avoid overflow.
    const bool strengthLeft = std::int64_t{poolStrength} + leaderStrength > 0 && CountMembers() > 0;
    // A player's squad falls with its leader, however many members remain.
    const bool playerLost = (flags & (kPlayerSquad | kLeaderLost)) == (kPlayerSquad | kLeaderLost);
    if (strengthLeft && !playerLost) return 0;
    // A squad waiting in a gate queue is not broken, even when it has nothing left.
    if ((flags & kInGateQueue) != 0) return 0;
    if (pending && led) {
        const COfficer* breaker = o->presetBreaker != CSquad::kNone ? officer_detail::OfficerAt(o->presetBreaker)
                                                                    : nullptr;
        if (breaker != nullptr) return Break(breaker->ownSquad, kNoTeam);
        return Break(nullptr, o->defeaterTeam);
    }
    return Break(k != nullptr ? k->squad : nullptr, kNoTeam);
}

std::int32_t CSquad::Break(CSquad* q, std::uint8_t a) {
    const COfficer* breaker = OfficerOf(q);
    killerOfficer = breaker != nullptr ? static_cast<std::uint16_t>(breaker->ownIndex) : kNone;
    // The team is taken from the breaking officer, then from the breaking squad, and from `a` only
    // when there is no squad at all.
    killerTeam = breaker != nullptr ? breaker->team : (q != nullptr ? q->team : a);
    // The route slot and the follow are given up before Deactivate takes the squad out of play.
    ReleaseRouteSlot();
    StopFollowing();
    Deactivate();
    // Offline the result is 0; online it is whatever sending the break message returns.
    if (!IsOnlinePlay()) return 0;
    return SendSquadBreakMessage(IndexOf(this), defeatCount, IndexOf(q), 0);
}

void CSquad::ReleaseLinks() {
    // Cuts the links in both directions: this squad leaves the one it follows, and its own
    // follower list is emptied. An orderKind of 0 is CSquadAi::kFree.
    LeaveFollowedSquad();
    orderKind = 0;
    // The storage is kept for the followers a later join brings: a squad taken out of play in the middle
    // of a battle would otherwise make the next join allocate in a steady frame. Release frees it.
    followers.count = 0;
}

void CSquad::OnLeaderDefeatedRemote(CUnitController* k) {
    COfficer* o = leader;
    COfficer* killerOfficer = k != nullptr ? k->officer : nullptr;
    flags |= kLeaderLost;
    // An officer who already has state bit 4 gets neither another Defeat nor another area hit, so
    // a repeated report does not count twice here.
    if (o != nullptr && o->HasStateBit4() == 0) {
        if (IsOfficerLed(*this)) o->Defeat(killerOfficer, kNoTeam);
        CBattleRoster* roster = GetBattleRoster();
        CBattleArea* area = nullptr;
        if (roster != nullptr) {
            // Garrisoned and area-linked officers charge the loss to their own area, others to the
            // area under the squad.
            area = State(o, COfficer::kStateGarrison | COfficer::kStateAreaLinked)
                       ? roster->GetArea(o->GetCurrentArea())
                       : roster->FindAreaAtXZ(position);
        }
        if (area != nullptr)
            area->TakeHit(killerOfficer, nullptr, killerOfficer != nullptr ? killerOfficer->team : kNoTeam, o, false,
                          true, false, 0, false);
    }
    leaderPrevious = leaderStrength;
    // With a positive leaderMax this leaves one point, so unless the pool is negative the strength
    // sum stays positive and the body count decides whether the squad is spent.
    leaderStrength = leaderMax > 0 ? 1 : leaderMax;
    const bool spent = std::int64_t{poolStrength} + leaderStrength <= 0 || CountMembers() <= 0;
    // A squad already out of play or queued at a gate is left as it is, so the break is not
    // carried out twice.
    if (spent && (flags & (kOutOfPlay | kInGateQueue)) == 0) Break(k != nullptr ? k->squad : nullptr, kNoTeam);
}

void CSquad::BreakRemote(CSquad* q) {
    // A second report for a squad already out of play ends here. Unlike Break, this method sends
    // no break message itself, so the event is not echoed back.
    if ((flags & (kOutOfPlay | kInGateQueue)) != 0) return;
    const COfficer* breaker = OfficerOf(q);
    if (IsOfficerLed(*this) && leader->HasStateBit4() == 0) leader->Defeat(const_cast<COfficer*>(breaker), kNoTeam);
    killerOfficer = breaker != nullptr ? static_cast<std::uint16_t>(breaker->ownIndex) : kNone;
    killerTeam = breaker != nullptr ? breaker->team : kNoTeam;
    ReleaseRouteSlot();
    StopFollowing();
    // The breaking squad's slot 0 body gets the credit for each member still standing. Members
    // already defeated are skipped, and the slots are walked before Deactivate runs.
    CUnitController* by = q != nullptr ? q->members[0] : nullptr;
    for (std::uint32_t slot = 0; slot < kSlots; ++slot) {
        CUnitController* member = members[slot];
        if (member != nullptr && member->IsDefeated() == 0) member->OnDefeated(by, kNoTeam);
    }
    Deactivate();
}

// ---- restoring ----------------------------------------------------------------------------------------

void CSquad::ResetStrength(bool keepOrders) {
    COfficer* o = leader;
    // The full mask comparison requires both bits: only a broken squad whose members are still
    // spawned needs the extra pass.
    if (!keepOrders && (flags & (kOutOfPlay | kSpawned)) == (kOutOfPlay | kSpawned) && o != nullptr) {
        // The squad pass lets the members of a broken squad go while the officer is marked.
        const std::uint64_t bit = 1ull << kExtSquadPass;
        o->extA |= bit;
        // The pass runs with no elapsed time while the squad still counts as out of play; the
        // flags are cleared only afterwards. The mark is then removed from both extended words so
        // that later passes don't act on it.
        if (CBattleRoster* roster = GetBattleRoster()) roster->UpdateSquadAi(0.0f);
        o->extA &= ~bit;
        o->extB &= ~bit;
    }
    if (!ExtAny(o, kExtKeepsAreaMark)) flags2 &= ~kAreaChangedHands;
    flags &= ~(kOutOfPlay | kLeaderLost);
    poolStrength = poolMax;
    // leaderPrevious is reset as well, so the restored leader does not appear to have just changed
    // strength.
    leaderStrength = leaderPrevious = leaderMax;
    membersLeft = memberCount;
    if (IsOfficerLed(*this)) {
        o->state &= ~(COfficer::kStateAllSquadsOut | COfficer::kStateDefeated);
        if (o->HasStateBit5() == 0) {
            // Only a value of 0 is replaced; another non-zero value of `present` is kept.
            if (kind <= 1 && o->present == 0) o->present = 1;
            if (o->kind <= 2 && !State(o, COfficer::kStateGarrison | COfficer::kStatePlayerEscort))
                AlertMap(kMapRestored, o);
        }
    }
    if (keepOrders) return;
    // A pending destination takes precedence and carries the pending re-plan along as an argument;
    // Replan runs alone only without one.
    if ((flags & kDestinationPending) != 0) {
        SetDestination(nullptr, (flags & kDestinationStrict) != 0, (flags & kReplanPending) != 0, false);
    } else if ((flags & kReplanPending) != 0) {
        Replan();
    }
}

void CSquad::TryReturnThroughGate() {
    COfficer* o = leader;
    if (o == nullptr || State(o, kOfficerNoGateReturn) || !ExtAny(o, kExtGateSeeking)) return;
    // A guest may try only once per hold flag. The flag is used up here, even if a later check
    // refuses the return.
    if (IsOnlineGuest()) {
        if ((flags & kOnlineHold) == 0) return;
        flags &= ~kOnlineHold;
    }
    // Comparing the masked flags with kOutOfPlay alone demands that the squad is broken and is
    // neither spawned, queued nor awaiting a gate order.
    if ((flags & (kOutOfPlay | kSpawned | kInGateQueue | kGateOrderPending)) != kOutOfPlay) return;
    if (ExtAny(o, kExtNoReturn) || !ExtAny(o, kExtReturns)) return;
    CBattleRoster* roster = GetBattleRoster();
    CAreaGate* gate = roster != nullptr ? roster->GetGate(o->targetGate) : nullptr;
    if (gate == nullptr) return;
    if (gate->team == std::uint32_t{o->team}) {
        // The host announces the return only when the gate accepted the squad. The last argument
        // is 1 here, where Break sends 0.
        if (gate->AddSquadPriority(this) != 0 && officer_detail::IsOnlineBattleHost())
            SendSquadBreakMessage(IndexOf(this), defeatCount, kNone, 1);
        return;
    }
    // The gate belongs to another team. A gate-bound officer then has the bits changed that the
    // return test above reads. They belong to the officer, so his other squads are affected too.
    if (!State(o, kOfficerGateBound)) return;
    if ((flags & kOfficerLed) != 0) {
        o->extA &= ~(1ull << kExtReturns);
    } else {
        o->extA |= 1ull << kExtNoReturn;
    }
}

// ---- warnings and the rally ---------------------------------------------------------------------------

std::int32_t CSquad::ScanNearbySquads(bool* playerNear, bool* enemyNear, std::int32_t variant) const {
    *playerNear = false;
    *enemyNear = false;
    // Variant 1 uses the wide limit and serves the warnings; the rally passes 2 and uses the
    // narrow one. The return value is the player index of the first near player squad, or
    // kNoPlayer.
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr || leader == nullptr) return kNoPlayer;
    std::int32_t result = kNoPlayer;
    std::int32_t enemies = 0;
    const float limit = variant == 1 ? kWarningScanSquared : kRallyScanSquared;
    for (std::int32_t i = 0; i < roster->squadTable.count; ++i) {
        const auto* other = static_cast<const CSquad*>(roster->squadTable.items[i]);
        const bool player = (other->flags & kPlayerSquad) != 0;
        if (!player && !(other->IsActive() != 0 && other->team != 0)) continue;
        // Squads in cells the leader can't reach are ignored, however close they are.
        if (leader->GetReachValue(other->routeCell[0], other->routeCell[1]) == 0) continue;
        const float dx = other->position[0] - position[0];
        const float dz = other->position[1] - position[1];
        const float distance = dx * dx + dz * dz;
        if (player) {
            if (variant != 1) {
                const CUnitController* head = other->members[0];
                const CUnit* unit = head != nullptr ? head->unit : nullptr;
                if (unit == nullptr || unit->status.statusFlags.HasAny(0, kUnitStatusNotNear)) continue;
            }
            // The distance limit applies to player squads; enemies below are counted by reach
            // alone.
            if (!(distance < limit)) continue;
            // playerNear can be set while the result stays kNoPlayer, when the first near player
            // squad has no leader. Callers must check the index before using it.
            if (!*playerNear && other->leader != nullptr) result = other->leader->playerIndex;
            *playerNear = true;
            continue;
        }
        ++enemies;
        if (variant == 1) {
            // For the warnings one enemy squad of kind 0 to 2 is enough, while heavier kinds count
            // only from the second enemy on.
            if (other->kind < 3 || enemies > 1) {
                *enemyNear = true;
                break;
            }
        } else if (enemies >= 2) {
            break;
        }
    }
    if (variant != 1) *enemyNear = enemies > 1;
    return result;
}

void CSquad::CheckLowStrength(std::int32_t low, std::int32_t high, std::int32_t bit) {
    COfficer* o = leader;
    if (o == nullptr || LeaderSlotMutes(*this)) return;
    // A `bit` of 1 selects the first warning and another value the second. The same value is the
    // latch in warningBits, so it must not collide with kWarningRally.
    const std::uint32_t mask = static_cast<std::uint32_t>(bit);
    std::uint8_t& shown = bit == 1 ? o->firstWarning : o->secondWarning;
    const std::int64_t most = std::int64_t{poolMax} + leaderMax;
    // Pool and leader are taken together: 300 and 50 left of a total of 1000 give 35. An empty
    // maximum gives 0 instead of dividing by it.
    const std::int64_t p = most > 0 ? (std::int64_t{poolStrength} + leaderStrength) * 100 / most : 0;
    if ((o->warningBits & mask) != 0) {
        // The latch opens again only when strength climbs back to `high` or the squad stops
        // qualifying. Sinking below `low` keeps it, so swings inside the band don't repeat the
        // warning.
        if (p >= high || team != 0 || (flags & kLeaderLost) != 0) {
            o->warningBits &= ~mask;
            shown = 0;
        }
        return;
    }
    // The band includes `low` and excludes `high`. A squad that drops past the whole band between
    // two calls gets no warning from it.
    if (!WatchesStrength(*this) || o->warningCooldown > 0.0f || p < low || p >= high) return;
    bool playerNear = false;
    bool enemyNear = false;
    ScanNearbySquads(&playerNear, &enemyNear, 1);
    o->warningBits |= mask;
    const bool speaks = ExtAny(o, kExtCommanderSpeaks) || ExtAny(o, kExtWarningSpeaks);
    if (bit == 1) {
        const CProgressRecord* record = GetProgressRecord();
        const std::uint8_t mode = record != nullptr ? record->battle.setup.gameMode : 0;
        // The first warning is posted only for speaking officers and in modes above 1, while the
        // second is always posted and carries the speaking flag as its value.
        if (speaks && mode > kBattleModesQuiet) PostSquadMessage(kMessageFirstWarning, o->ownIndex, 1);
        AlertMap(kMapFirstWarning, o);
    } else {
        PostSquadMessage(kMessageSecondWarning, o->ownIndex, speaks ? 1 : 0);
        AlertMap(kMapSecondWarning, o);
    }
    shown = 1;
    // A new warning allows a new rally: CheckRally refuses while rallyShown is set.
    o->rallyShown = 0;
}

void CSquad::CheckRally() {
    COfficer* o = leader;
    if (o == nullptr || LeaderSlotMutes(*this)) return;
    if ((o->warningBits & kWarningRally) != 0) {
        if (!WatchesStrength(*this) || !(o->rallyCooldown > 0.0f)) o->warningBits &= ~kWarningRally;
        return;
    }
    // The rally depends on the second warning being shown, so CheckLowStrength must have raised it
    // first.
    if (!WatchesStrength(*this) || o->secondWarning == 0 || o->rallyCooldown > 0.0f) return;
    bool playerNear = false;
    bool enemyNear = false;
    const std::int32_t player = ScanNearbySquads(&playerNear, &enemyNear, 2);
    if (!playerNear) return;
    // The latch is set before the checks below, so a rally they refuse still waits for the latch
    // to clear before the next scan.
    o->warningBits |= kWarningRally;
    CSquad* own = o->ownSquad;
    if (o->rallyShown != 0 || (own != nullptr && own->IsPlayerNear() != 0)) return;
    if (IsOfficerLed(*this)) {
        // ComputeDamage reads this state to scale the damage taken. The flag is also put on the
        // officer's own squad and on each squad under him.
        o->state |= kOfficerRallied;
        o->rallyTimer = 0.0f;
        if (own != nullptr) own->flags2 |= kRallied;
        for (std::uint32_t i = 0; i < o->GetSquadCount(); ++i) {
            if (CSquad* squad = o->GetSquad(i)) squad->flags2 |= kRallied;
        }
    }
    // Grades 0 to 2 restore to 70 percent and higher grades to 50.
    const float r = o->rallyGrade <= 2 ? 0.7f : 0.5f;
    std::int32_t healed = 0;
    CUnitController* head = own != nullptr ? own->members[0] : nullptr;
    if (own != nullptr && (own->flags & kSpawned) != 0 && head != nullptr && head->IsDefeated() == 0 &&
        head->unit != nullptr) {
        head->SetPeakHealth(head->health);
        // Health is set to a share of the maximum, not increased by it: at 200 of 1000 with 0.7
        // the body ends at 700 and `healed` is 500.
        const std::int32_t target = static_cast<std::int32_t>(r * static_cast<float>(head->maxHealth));
        healed = target - head->health;
        head->health = std::clamp(target, 1, std::max(head->maxHealth, 1));
        head->state |= CUnitController::kStateHealthChanged;
        if (healed > 0) {
            if (IBattleHudService* hud = GetBattleHudService())
                hud->AttachUnitIcon(IBattleHudService::kUnitIconHeal, head->unit, healed, 0);
        }
    }
    CBattleRoster* roster = GetBattleRoster();
    // The index may be kNoPlayer although a player is near; in that case the player's effects are
    // skipped and the rally still goes on.
    const CBattlePlayer* entry = roster != nullptr && player < kNoPlayer ? roster->GetPlayer(player) : nullptr;
    CUnitController* playerController = entry != nullptr ? entry->controller : nullptr;
    CUnit* playerUnit = playerController != nullptr ? playerController->unit : nullptr;
    if (playerUnit != nullptr && playerUnit->status.statusFlags.HasAny(0, kUnitStatusRallyEffect)) {
        playerUnit->SpawnStatusEffect(0, 0);
        playerController->RaiseEventIfPlayerOfficer(kRallyItemKind, 0);
        const CBattleManager* manager = GetBattleManager();
        COfficer* focus = manager != nullptr ? manager->focusOfficer[player] : nullptr;
        if (focus != nullptr) {
            // Fullness is noted before the points are added, so the item is granted only when this
            // gain is what fills the gauge.
            const bool wasFull = focus->IsGaugeFull() != 0;
            if (focus->AddGaugePoints(kRallyGaugePoints) != 0) playerUnit->actionFlags.words[0] |= kUnitActionGaugeRose;
            if (!wasFull && focus->IsGaugeFull() != 0) playerUnit->GrantRandomItem();
        }
    }
    // Gives the squad's leader strength the same share as the body's health. It is done even when
    // no body is spawned.
    if (own != nullptr) own->SetLeaderStrength(static_cast<std::int32_t>(r * static_cast<float>(own->leaderMax)));
    PostSquadMessage(kMessageRally, o->ownIndex, static_cast<std::uint32_t>(player));
    // Keeps the rally to one per warning until CheckLowStrength clears it.
    o->rallyShown = 1;
    o->rallyCooldown = 0.0f;
    AlertMap(kMapRally, o);
    // `healed` stays 0 when the officer's own squad had no standing body to heal, and the message
    // is sent all the same.
    if (IsOnlinePlay()) SendRallyHealMessage(IndexOf(own), healed);
}
