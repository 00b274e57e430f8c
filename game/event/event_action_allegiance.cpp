/*
 * Carries out scripted battle events that make officers follow the allied leader, pull them back
 * to an area, change their team, withdraw them, or preset the officer or team tied to their
 * defeat. Init copies the event's parameters into fields, then Execute either does the work at
 * once or puts the action among the mission's delayed ones. There Tick counts delayLeft down and
 * returns 0 while it must wait, 1 when it is done. Ticks resolve officers afresh from the index
 * and the player mask saved by Execute, so Execute has to run before Tick.
 */
#include "game/event/event_action_allegiance.h"

#include <algorithm>
#include <cstdint>

#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/event/event_action_local.h"
#include "game/event/officer_side.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"

namespace {

using event_action::Seconds;

constexpr float kPi = 3.14159265f;
constexpr float kCellSize = 500.0f;
constexpr std::uint8_t kAllyTeam = 0;
constexpr std::uint8_t kEnemyTeam = 1;
constexpr std::uint8_t kThirdTeam = 2;
// Officer bits by value: a player's officer ("down"), defeated, withdrawn, every squad out, player side.
constexpr std::uint64_t kDown = COfficer::kStatePlayerOfficer;
constexpr std::uint64_t kDefeated = COfficer::kStateDefeated;
constexpr std::uint64_t kWithdrawn = COfficer::kStateWithdrawn;
constexpr std::uint64_t kAllSquadsOut = COfficer::kStateAllSquadsOut;
constexpr std::uint64_t kOutOfPlay = COfficer::kStatePlayerSide;

// Does no checks of its own: i must lie below the table's count, and the entry can be null, so
// callers test the result.
COfficer* OfficerAt(const CBattleRoster& roster, std::int32_t i) {
    return static_cast<COfficer*>(roster.officerTable.items[i]);
}

// A leader of the team that stands on the field: not down, withdrawn or defeated.
bool IsFieldLeader(const COfficer* officer, std::uint8_t team) {
    return officer != nullptr && officer->HasState(kDown | kWithdrawn | kDefeated) == 0 && officer->team == team &&
           officer->IsLeader() != 0;
}

// The first (or last) allied field leader of the table; else the first player's officer.
COfficer* FindAllyLeader(bool last) {
    // With field leaders at entries 3 and 8, the first is entry 3 and the last is entry 8. Without
    // a roster the result is null, which MakeFollower accepts.
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return nullptr;
    COfficer* found = nullptr;
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        COfficer* officer = OfficerAt(*roster, i);
        if (!IsFieldLeader(officer, kAllyTeam)) continue;
        found = officer;
        if (!last) break;
    }
    return found != nullptr ? found : roster->GetPlayerOfficer(0);
}

// The officer takes the role, leaves its orders and goes after the leader (never after itself).
void MakeFollower(COfficer& officer, COfficer* leader, std::uint8_t role) {
    officer.SetBehaviour(role);
    // The role is set even when there is no leader to follow. The self test matters because the
    // table search can return the very officer being changed.
    if (leader != nullptr && leader != &officer) officer.SetLeader(leader, true);
}

void SetRingRates(COfficer& officer, float rateA, float rateB) {
    for (std::uint32_t i = 0; i < officer.GetSquadCount(); ++i) {
        // Empty squad slots are skipped. The scales are stored per squad, so this reaches just the
        // squads the officer has at the time of the call.
        if (CSquad* squad = officer.GetSquad(i)) {
            squad->damageDealtScale = rateA;
            squad->damageTakenScale = rateB;
        }
    }
}

// The world centre of a 500-unit cell.
void CellCentre(std::uint16_t x, std::uint16_t z, float out[2]) {
    // Half a cell is added to get from the cell's corner to its middle: cell 3 gives 3 * 500 + 250
    // = 1750.
    out[0] = static_cast<float>(x) * kCellSize + kCellSize / 2.0f;
    out[1] = static_cast<float>(z) * kCellSize + kCellSize / 2.0f;
}

// Waits in the mission's delayed actions; a full list drops the action.
void JoinDelayed(CEventAction* action) {
    if (CBattleMission* mission = GetBattleMission()) mission->AddRunningAction(action);
}

bool IsUsableArea(const CBattleArea* area, const CBattleArea* current) {
    // A null current area excludes nothing, so an officer standing outside any area can be sent to
    // each unreleased one.
    return area != nullptr && area != current && (area->flags & CBattleArea::kReleased) == 0;
}

// The area an officer in `current` retreats to: the nearest selectable area of its own team (the first on
// ties), else the last area of team 0, else the last of team 2; never the current one.
CBattleArea* FindRetreatArea(const CBattleRoster& roster, std::uint8_t team, const CBattleArea* current) {
    CBattleArea* nearest = nullptr;
    CBattleArea* lastAlly = nullptr;
    CBattleArea* lastThird = nullptr;
    for (std::int32_t i = 0; i < roster.areaTable.count; ++i) {
        CBattleArea* area = roster.GetArea(static_cast<std::uint32_t>(i));
        if (!IsUsableArea(area, current)) continue;
        // Distance and reach are values stored on the area, not worked out here for the officer.
        // The strict comparison keeps the earlier area on ties: with distances 900, 400 and 400
        // the second one wins.
        if (area->owner == team && area->officerCanReach != 0 &&
            (nearest == nullptr || area->playerDistance < nearest->playerDistance))
            nearest = area;
        // The two fallbacks ignore reach and distance, and are used whatever team the officer is
        // on.
        if (area->owner == kAllyTeam) lastAlly = area;
        if (area->owner == kThirdTeam) lastThird = area;
    }
    if (nearest != nullptr) return nearest;
    // Still null when neither team 0 nor team 2 owns a usable area, so the caller has to check.
    return lastAlly != nullptr ? lastAlly : lastThird;
}

// Sends the officer to the point: a down officer is placed there, any other ordered there; both come back.
void SendBack(COfficer& officer, const float point[2]) {
    if (officer.IsPlayerOfficer() != 0) {
        officer.SetPlayerPlacement(point);
    } else {
        officer.Relocate(kPi / 2.0f, point, true, true, true, false, 0);
    }
    officer.Appear(false);
}

}  // namespace

// ---- type 118 ----

void MakeOfficerAllyFollower::Apply(COfficer* officer) {
    if (officer == nullptr) return;
    officer->moodClass = kBehaviour;
    SetRingRates(*officer, kRateA, kRateB);
    // Picks the first allied field leader, while type 124 picks the last.
    MakeFollower(*officer, FindAllyLeader(false), kRole);
}

// ---- type 121 ----

int RegroupOfficerAtAllyBase::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    // Whole seconds, not sixtieths.
    delay = static_cast<float>(GetParam(2));
    phase = 0;
    return 1;
}

int RegroupOfficerAtAllyBase::Execute(std::uint8_t mask) {
    playerMask = mask;
    // Countdown and phase are reset here as well, so running the action again starts from the
    // beginning with the full delay.
    delayLeft = delay;
    phase = 0;
    JoinDelayed(this);
    return 1;
}

// Works in two phases that share delayLeft: the event's own delay runs out, the retreat begins,
// then kWithdrawWait runs out before the officer is moved to the base and given a leader.
int RegroupOfficerAtAllyBase::Tick(float step) {
    delayLeft -= step;
    if (delayLeft > 0.0f) return 0;
    COfficer* officer = ResolveActionOfficer(officerIndex, playerMask);
    // Checked in both phases, so an officer defeated between the start of the retreat and the move
    // ends the action without being relocated.
    if (officer == nullptr || officer->HasState(kDown | kOutOfPlay | kDefeated) != 0) return 1;
    if (phase == 0) {
        officer->BeginRetreat(false, false);
        phase = 1;
        delayLeft = kWithdrawWait;
        return 0;
    }
    // The wait has already run out here, so the action stays queued and asks again on each tick
    // until the withdrawal is ready.
    if (!officer->IsWithdrawReady()) return 0;
    COfficer* leader = FindAllyLeader(false);
    const CBattleRoster* roster = GetBattleRoster();
    const CBattleArea* area = roster != nullptr ? roster->FindAreaOfKind(kAllyTeam) : nullptr;
    // With no base area the action ends here: the officer has begun its retreat but is neither
    // moved nor given a leader.
    if (area == nullptr) return 1;
    std::uint16_t cell[2] = {};
    area->GetAnchorCell(cell);
    float point[2];
    CellCentre(cell[0], cell[1], point);
    officer->Relocate(3.0f * kPi / 2.0f, point, true, true, false, false, 0);
    if (officer->HasStateBit5() != 0) officer->Appear(false);
    MakeFollower(*officer, leader, kRole);
    return 1;
}

// ---- type 123 ----

int RetreatOfficerToArea::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    // Kept as 8 bits to compare with eventGroupB, so a parameter of 258 would be stored as 2.
    tag = static_cast<std::uint8_t>(GetParam(2));
    phase = 0;
    return 1;
}

// Leaves delayLeft alone because the first phase of Tick sets it before anything reads it.
int RetreatOfficerToArea::Execute(std::uint8_t mask) {
    playerMask = mask;
    phase = 0;
    JoinDelayed(this);
    return 1;
}

int RetreatOfficerToArea::Tick(float step) {
    COfficer* officer = ResolveActionOfficer(officerIndex, playerMask);
    if (officer == nullptr) return 1;
    if (phase == 0) {
        // Tested before the retreat starts and again once it is ready, since the state can change
        // during the wait.
        if (officer->HasStateBit4() != 0) return 1;
        officer->BeginRetreat(false, false);
        phase = 1;
        delayLeft = kWithdrawWait;
        return 0;
    }
    if (!officer->IsWithdrawReady()) return 0;
    if (officer->HasStateBit4() != 0) return 1;
    // The countdown sits below the readiness test, so kWithdrawWait starts to run down once the
    // withdrawal is ready. In type 121 it runs from the start of the retreat.
    delayLeft -= step;
    if (delayLeft > 0.0f) return 0;
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 1;
    // The area the officer is in now is looked up so that the search can leave it out.
    const CBattleArea* current = roster->FindAreaByCell(officer->routeCell[0], officer->routeCell[1]);
    const CBattleArea* area = FindRetreatArea(*roster, officer->team, current);
    if (area == nullptr) return 1;
    float point[2];
    CellCentre(area->anchor[0], area->anchor[1], point);
    SendBack(*officer, point);
    // Officers whose eventGroupB matches the tag go to the same point at once, without a retreat
    // phase and whatever their team. The main officer is skipped because it has just been sent.
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        COfficer* other = OfficerAt(*roster, i);
        if (other != nullptr && other != officer && other->eventGroupB == tag) SendBack(*other, point);
    }
    return 1;
}

// ---- type 124 ----

int DefectOfficersToAlly::Init(const std::uint8_t* /*entry*/) {
    for (std::uint32_t i = 0; i < kOfficers; ++i) officers[i] = GetOfficerParam(1 + i);
    return 1;
}

int DefectOfficersToAlly::Execute(std::uint8_t /*mask*/) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 1;
    COfficer* enemyLeader = nullptr;
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        COfficer* officer = OfficerAt(*roster, i);
        // There is no break, so the last enemy field leader of the table is kept. Both leaders are
        // chosen before any listed officer is changed, so the changes cannot affect the choice.
        if (IsFieldLeader(officer, kEnemyTeam)) enemyLeader = officer;
    }
    COfficer* allyLeader = FindAllyLeader(true);
    // An index equal to base plus count marks an empty slot in the list: with a base of 100 and 40
    // officers, 140 is skipped.
    const std::uint32_t placeholder = std::uint32_t{officerBase} + officerCount;
    for (const std::uint32_t index : officers) {
        if (index == placeholder) continue;
        COfficer* officer = roster->GetOfficer(index);
        // Officers already on the allied team keep their leader, role and damage scales.
        if (officer == nullptr || officer->team == kAllyTeam) continue;
        MakeFollower(*officer, allyLeader, kRole);
        officer->moodClass = kBehaviour;
        SetRingRates(*officer, kRateA, kRateB);
    }
    // Applied even when no listed officer was changed, and the leader may itself be one of those
    // listed.
    if (enemyLeader != nullptr) enemyLeader->strengthValue = kLeaderWeight;
    return 1;
}

// ---- types 166 and 194 ----

void CEscortAction::SetOfficerEscort(COfficer* officer) const {
    if (officer == nullptr) return;
    officer->state |= COfficer::kStateDefeatPending;
    // With byOfficer at 1 the target officer's index is stored and defeaterTeam keeps its old
    // value, even if the target cannot be resolved. Otherwise the team is stored and the officer
    // index is cleared, so an earlier preset cannot linger.
    if (byOfficer == 1) {
        const COfficer* target = ResolveActionOfficer(targetIndex, playerMask);
        officer->presetBreaker = target != nullptr ? static_cast<std::uint16_t>(target->ownIndex) : COfficer::kNone16;
    } else {
        officer->defeaterTeam = static_cast<std::uint8_t>(targetTeam);
        officer->presetBreaker = COfficer::kNone16;
    }
    officer->presetParam = escortValue;
}

int SetOfficerEscortDelayed::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    targetIndex = GetOfficerParam(2);
    escortValue = GetParam(3);
    delay = Seconds(GetParam(4));
    byOfficer = GetParam(5);
    targetTeam = GetParam(6);
    return 1;
}

int SetOfficerEscortDelayed::Execute(std::uint8_t mask) {
    return DelayedExecute(mask, delay);
}

int SetOfficerEscortDelayed::Tick(float step) {
    return TickThenApply(step, officerIndex);
}

void SetOfficerEscortDelayed::Apply(COfficer* officer) {
    SetOfficerEscort(officer);
}

int EscortOfficersInRect::Init(const std::uint8_t* /*entry*/) {
    x0 = GetParam(1);
    z0 = GetParam(2);
    x1 = GetParam(3);
    z1 = GetParam(4);
    targetIndex = GetOfficerParam(5);
    escortValue = GetParam(6);
    delay = Seconds(GetParam(7));
    byOfficer = GetParam(8);
    targetTeam = GetParam(9);
    return 1;
}

int EscortOfficersInRect::Execute(std::uint8_t mask) {
    // In this mode an online machine that is not the host finishes here, without queuing the
    // action.
    const CProgressRecord* record = GetProgressRecord();
    if (record != nullptr && record->modeNumber == kHostOnlyMode && IsOnlinePlay() && !event_action::OnlineHost())
        return 1;
    return DelayedExecute(mask, delay);
}

int EscortOfficersInRect::Tick(float step) {
    delayLeft -= step;
    if (delayLeft > 0.0f) return 0;
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 1;
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        COfficer* officer = OfficerAt(*roster, i);
        // Officers with all squads out, withdrawn, or without an active squad are passed over
        // before their squads are looked at.
        if (officer == nullptr || officer->HasState(kAllSquadsOut | kWithdrawn) != 0 || officer->HasActiveSquad() == 0)
            continue;
        for (std::uint32_t s = 0; s < officer->GetSquadCount(); ++s) {
            const CSquad* squad = officer->GetSquad(s);
            if (squad == nullptr) continue;
            const std::int32_t bx = squad->routeCell[0];
            const std::int32_t bz = squad->routeCell[1];
            // The bounds are cell numbers and inclusive: x0 = 10 and x1 = 12 accept cells 10, 11
            // and 12. The corners must come in ascending order, as 12 to 10 matches nothing.
            if (bx >= x0 && bx <= x1 && bz >= z0 && bz <= z1) {
                SetOfficerEscort(officer);
                // One squad inside the rectangle is enough, and stopping here applies the preset
                // once per officer.
                break;
            }
        }
    }
    return 1;
}

// ---- type 179 ----

int ChangeOfficerTeams::Init(const std::uint8_t* /*entry*/) {
    team = GetParam(1);
    newTeam = GetParam(2);
    withdraw = GetParam(3);
    return 1;
}

int ChangeOfficerTeams::Execute(std::uint8_t /*mask*/) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 1;
    // Table entries from kScanned onward are left alone, even if they are on the team.
    const std::int32_t scanned = std::min<std::int32_t>(roster->officerTable.count, kScanned);
    for (std::int32_t i = 0; i < scanned; ++i) {
        COfficer* officer = OfficerAt(*roster, i);
        if (officer == nullptr || officer->team != team || officer->present == 0) continue;
        // A withdraw value of 1 takes precedence, and newTeam is then ignored.
        if (withdraw == 1) {
            officer->Withdraw();
        } else {
            officer->SetTeam(static_cast<std::uint8_t>(newTeam));
        }
    }
    return 1;
}

// ---- type 195 ----

int WithdrawOfficerOnlineAndWait::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    for (std::uint32_t i = 0; i < 5; ++i) kept[i] = GetParam(2 + i);
    // Offline the delay is zero, which makes Execute finish without queuing.
    delay = IsOnlinePlay() ? kOnlineDelay : 0.0f;
    return 1;
}

int WithdrawOfficerOnlineAndWait::Execute(std::uint8_t mask) {
    playerMask = mask;
    delayLeft = delay;
    CBattleMission* mission = GetBattleMission();
    // The mission-wide latch lets one such withdrawal through. While it is set, later actions skip
    // the withdrawal but still go on to the wait below.
    if (IsOnlinePlay() && mission != nullptr && mission->withdrawalLatch == 0) {
        COfficer* officer = ResolveActionOfficer(officerIndex, playerMask);
        // Leaves before the latch is set, so a missing or player-side officer does not use up the
        // withdrawal.
        if (officer == nullptr || IsOfficerOnPlayerSide(officer) != 0) return 1;
        mission->withdrawalLatch = 1;
        if (CBattleManager* battle = GetBattleManager()) battle->globalWithdrawal = 1;
        officer->Withdraw();
    }
    // A delay of practically zero runs Tick once and ends here instead of joining the delayed
    // actions.
    if (delayLeft >= -kDelayEpsilon && delayLeft <= kDelayEpsilon) {
        Tick(0.0f);
        return 1;
    }
    JoinDelayed(this);
    return 1;
}

int WithdrawOfficerOnlineAndWait::Tick(float step) {
    delayLeft -= step;
    if (delayLeft > 0.0f) return 0;
    const COfficer* officer = ResolveActionOfficer(officerIndex, playerMask);
    const CBattleRoster* roster = GetBattleRoster();
    if (officer == nullptr || roster == nullptr) return 1;
    // Once the delay is over, this keeps waiting for as long as the roster reports the officer's
    // unit type as active, so the wait has no upper limit of its own.
    return roster->IsUnitTypeActive(officer->characterId) ? 0 : 1;
}
