// The roster's per-frame phases and passes: which passes each mission state runs, and the passes themselves,
// two of them sliced by the pacing timer so that squads and officers are stepped a share at a time.
#include "game/roster/battle_roster.h"

#include <algorithm>
#include <cstdint>

#include "app/application.h"
#include "app/event_holder.h"
#include "app/game_object.h"
#include "app/thread.h"
#include "engine/core/dx9_system.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_param_table.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/event/battle_message_generator.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_player.h"
#include "game/roster/officer.h"
#include "game/roster/officer_rank_list.h"
#include "game/roster/squad.h"
#include "game/roster/squad_ai.h"
#include "game/roster/unit_controller.h"
#include "game/roster/unit_driver.h"
#include "game/unit/unit.h"
#include "online/network_system.h"
#include "online/online_session.h"

namespace {

// Per-team arrays in the passes have this many entries, so a team number of 3 or more is tested
// for and left out before it is used as an index.
constexpr std::uint32_t kTeams = 3;
// The most squads one call may visit. Online play ignores the pacing timer in the squad pass, so
// this count and the table size are then its only bounds.
constexpr std::int32_t kSquadsPerSlice = 101;
constexpr std::int32_t kOfficersPerSlice = 51;
// Budget armed separately for the squad slice and the officer slice; it decides when their loops
// stop taking new entries.
constexpr std::int32_t kSliceMicroseconds = 333;
constexpr std::int32_t kShortControllerMicroseconds = 666;
constexpr std::int32_t kLongControllerMicroseconds = 1666;
// The three millisecond limits below stop no loop. They are compared with the measured time after
// a pass has finished and give its return value.
constexpr double kSquadSliceMilliseconds = 1.5;
constexpr double kOfficerSliceMilliseconds = 0.75;
constexpr double kControllerSliceMilliseconds = 3.0;
constexpr float kDensityGridPeriod = 0.5f;
constexpr float kRegenerationPeriod = 1.0f;
constexpr float kStandbyLatchSeconds = 1.0f;
// Upper stop for the squad timers that count up, in the same unit as dt.
constexpr float kSquadTimerCap = 5400.0f;
constexpr std::int32_t kRegenerationParameter = 67;
// Rank position of an officer that is not in the ranked list; it is written to the whole officer
// table before the list is rebuilt.
constexpr std::uint8_t kNoRank = 255;
constexpr std::uint32_t kSpecialKindRegenerates = 4;
// A controller's unit that carries this status can take no health.
constexpr std::uint32_t kUnitStatusInvulnerable = 0x40000;
// The progress record's battle flag word: the players' characters are driven by the computer too (the
// battle section calls the bit "locked").
constexpr std::uint32_t kProgressComputerDriven = kProgressFlagLocked;
constexpr std::uint32_t kProgressPlayersDefeated = 0x80;
// The battle message generator that announces the players' defeat.
constexpr std::uint32_t kPlayersDefeatedMessage = 12;
constexpr std::uint32_t kSecondsPerMinute = 60;
// Two to the power of 32, the first float too large for a 32-bit unsigned integer. A clock at or
// above it must not be cast.
constexpr float kClockRange = 4294967296.0f;
// The online flags word: this machine is the online host (the online code calls the bit "players
// committed").
constexpr std::uint32_t kOnlineHostFlag = 0x100;

// A controller the other machine of an online battle moves: a player character, remote.
constexpr std::uint32_t kRemotePlayerCharacter =
    CUnitController::kStatePlayerCharacter | CUnitController::kStateRemote;
// Squad flags of the sliced pass.
constexpr std::uint32_t kSquadFlagPadControlled = 0x1000000;
// A squad with one or more of these bits does not count as active in the sliced pass, even when
// its active flag is set.
constexpr std::uint32_t kSquadOutOfPlayMask = 0x20018;
constexpr std::uint32_t kSquadNoDecisionMask = 0x1000 | 0x800000 | 0x4000 | CSquad::kSpawned;
constexpr std::uint8_t kSquadKindEscort = 3;
constexpr std::uint8_t kSquadKindCrowd = 2;
// The officer's second state word (bits 32 and up of its state): standby and hand-over bits.
constexpr std::uint64_t kSecondWordStandbyMask = (std::uint64_t{0x8} | 0x20 | 0x10) << 32;
constexpr std::uint32_t kGaugeSpecialSlot = 0x100;
constexpr std::uint32_t kGaugeSpecialRunning = 0x200;
constexpr std::uint32_t kGaugeSpecialEnding = 0x400;
// The union of the three special bits above (0x100, 0x200 and 0x400), so that ending a special
// clears them together.
constexpr std::uint32_t kGaugeSpecialBits = 0x700;
constexpr std::uint32_t kGaugeTeam0Special = 0x200000;
constexpr std::uint64_t kExtBit17 = std::uint64_t{1} << 17;

// An officer counts as active while it exists, has neither withdrawn nor lost its squads to the
// field, and still reports an active squad. The state bits are tested first, so HasActiveSquad is
// not asked about an officer they already rule out.
bool IsOfficerActive(const COfficer* officer) {
    return (officer->state & COfficer::kStateExists) != 0 &&
           (officer->state & (COfficer::kStateWithdrawn | COfficer::kStateAllSquadsOut)) == 0 &&
           officer->HasActiveSquad() != 0;
}

// True only in online play with a progress record whose host bit is clear. Without a record the
// answer is false, so callers then take the same path as the host.
bool IsOnlineGuest() {
    const CProgressRecord* record = GetProgressRecord();
    return IsOnlinePlay() && record != nullptr && (record->OnlineFlags() & kOnlineHostFlag) == 0;
}

// The players' defeat message: a random player's, stamped with the mission clock's second in the minute.
void PostPlayersDefeatMessage(CBattleMission& mission, std::int32_t playerCount) {
    BattleMessageRequest request = {};
    request.Init();
    const float clock = mission.missionTimer;
    // The range test comes before the cast because converting a float outside the unsigned range
    // is undefined; a NaN fails the test too and gives 0. A clock of 125.7 becomes 125, and 125 %
    // 60 stores 5.
    request.value =
        clock > 0.0f && clock < kClockRange ? static_cast<std::uint32_t>(clock) % kSecondsPerMinute : 0;
    const auto player = static_cast<std::uint16_t>(RandomBelow(playerCount));
    // Cause 0 (a player down) at +8, the player at +10.
    request.bytes[2] = static_cast<std::uint8_t>(player);
    // The 16-bit player number is stored low byte first, the high byte here.
    request.bytes[3] = static_cast<std::uint8_t>(player >> 8);
    CBattleMessageGenerator* generator = CreateBattleMessageGenerator(
        mission.GeneratorAllocator(), kPlayersDefeatedMessage, request, mission.messageSerial, 0);
    if (generator == nullptr) return;
    // The serial moves on as soon as a generator has been created with it, so a number is used up
    // even when the message list then turns the generator away.
    ++mission.messageSerial;
    // A generator the full message list cannot keep would be owned by nobody.
    if (mission.AddGenerator(generator) == 0) {
        DeleteGameObject(generator, mission.GeneratorAllocator());
        return;
    }
    // Reached only once the mission's list has accepted the generator; the refused one was deleted
    // above and must not be queued as a task.
    mission.PushTask(generator, 1);
}

// An online guest leaves the verdict to the host: it neither announces the defeat nor decides the battle.
void EndBattleOnPlayersDefeat(CBattleMission& mission, std::int32_t playerCount) {
    // The caller repeats this on each sync while the defeat condition holds. On a host or offline
    // the first call sets the lost state, and that state keeps later calls from posting the
    // message again.
    const bool online = IsOnlinePlay();
    const bool guest = IsOnlineGuest();
    if (!guest && mission.state != CBattleMission::kStateLost) PostPlayersDefeatMessage(mission, playerCount);
    if (online && !guest && mission.state != CBattleMission::kStateWon &&
        mission.state != CBattleMission::kStateLost)
        // The host decides the battle here: the online layer's pending reset request is dropped.
        OnlineRequestWord &= ~kOnlineRequestReset;
    if (!guest) mission.state = CBattleMission::kStateLost;
    // Set on guests too: they leave the mission state alone but still raise the end flag and mark
    // the defeat in the progress record.
    mission.endFlag = 1;
    if (CProgressRecord* record = GetProgressRecord()) record->FlagWord() |= kProgressPlayersDefeated;
}

// Without a progress record the answer is false, so human-controlled units stay under their
// players.
bool IsComputerDriven() {
    CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->FlagWord() & kProgressComputerDriven) != 0;
}

// Both pause bytes must be set; one alone does not stop the sliced passes.
bool AreRosterPassesPaused() {
    const CBattleMission* mission = GetBattleMission();
    return mission != nullptr && mission->pauseBytes[0] != 0 && mission->pauseBytes[1] != 0;
}

// The high-resolution counter (the process clock where there is none), in milliseconds since `start`.
double MillisecondsSince(std::uint64_t start) {
    const zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    // With no timer to read, the elapsed time is reported as 0, so the sliced passes count as
    // within their limits and return true.
    if (system == nullptr || system->GetTimerFrequency() == 0) return 0.0;
    // The tick difference is scaled to milliseconds before the division: 3000 ticks at 1000000
    // ticks per second give 3.0.
    return static_cast<double>(system->ReadTimer() - start) * 1000.0 /
           static_cast<double>(system->GetTimerFrequency());
}

std::uint64_t ReadPassClock() {
    const zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    return system != nullptr ? system->ReadTimer() : 0;
}

}  // namespace

// ---- the pacing timer ----------------------------------------------------------------------------------

void CBattleRoster::ArmPacingTimer(std::int32_t microseconds) {
    // An installed expiry poll replaces the timer altogether, so the timer is not restarted while
    // one is set. Passes arm it right before their loop, since the budget runs from the restart.
    if (pacingExpiryPoll == nullptr && pacingTimer != nullptr) pacingTimer->Restart(microseconds);
}

bool CBattleRoster::IsPacingTimerExpired() {
    // The poll has priority over the timer, matching ArmPacingTimer, which leaves the timer
    // untouched in that case.
    if (pacingExpiryPoll != nullptr) return pacingExpiryPoll(pacingExpiryContext);
    // Without a timer the budget never runs out: the slices are bounded by their counts alone.
    if (pacingTimer == nullptr) return false;
    return pacingTimer->GetElapsedEvent()->IsSet();
}

// ---- phases ------------------------------------------------------------------------------------------

void CBattleRoster::RunPhase0(float dt) {
    UpdateTeamStrength();
    // Forced, so the grid is rebuilt on each call in this phase instead of waiting for the
    // half-second period used in phase 1.
    UpdateDensityGrid(dt, true);
    RunCommonPasses(dt);
}

void CBattleRoster::RunPhase1(float dt) {
    // The fullest phase. Strength, specials and the density grid are refreshed before the common
    // passes, so squads and officers are stepped against this frame's values; gates, areas,
    // handovers and threats follow, once the units have moved on.
    UpdateTeamStrength();
    UpdateSpecialOfficers(dt);
    UpdateDensityGrid(dt, false);
    RunCommonPasses(dt);
    UpdateGates(dt);
    UpdateAreas(dt);
    UpdateHandovers();
    UpdateAreaThreats();
}

void CBattleRoster::RunPhase2(float dt) {
    RunCommonPasses(dt);
}

void CBattleRoster::RunPhase4(float dt) {
    // No squad or officer pass runs here: controllers are still synced and recycled, then the
    // brains of those that remain active have their working blocks reset.
    SyncActiveControllers(dt);
    RecycleControllers();
    ResetBrains();
}

void CBattleRoster::RunCommonPasses(float dt) {
    // Syncing and recycling come first because the passes after them work on squads and officers
    // whose controllers should already be up to date for this frame.
    SyncActiveControllers(dt);
    RecycleControllers();
    UpdateSquadAi(dt);
    UpdateOfficers(dt);
    UpdatePlayerOfficers();
    UpdatePlayerTimers(dt);
    // The officer slice runs only if the squad slice took less than its 1.5 ms limit. On a slow
    // frame the officers are left out, and officerCursor holds their place until the next call
    // that reaches them.
    if (UpdateSquadsSliced()) UpdateOfficersSliced(dt);
}

void CBattleRoster::InstallPhases() {
    // The index is the mission state as RunMissionPhase reads it, so the order here must follow
    // the state values. States 2 and 3 share one phase.
    phases[0] = &CBattleRoster::RunPhase0;
    phases[1] = &CBattleRoster::RunPhase1;
    phases[2] = &CBattleRoster::RunPhase2;
    phases[3] = &CBattleRoster::RunPhase2;
    phases[4] = &CBattleRoster::RunPhase4;
}

void CBattleRoster::RunMissionPhase(float dt) {
    // Drops the reachable-area result of the previous frame, so whatever asks for it during this
    // one cannot take the old one as valid.
    reachableAreas.valid = 0;
    const CBattleMission* mission = GetBattleMission();
    // With no mission the roster behaves as if the battle were running. The state is read once: if
    // a pass changes it, for example to lost, the current phase still runs to its end and the next
    // call picks the new one. A state beyond the table runs nothing.
    const std::uint32_t state = mission != nullptr ? mission->state : CBattleMission::kStateRunning;
    if (state < std::size(phases) && phases[state] != nullptr) (this->*phases[state])(dt);
}

// ---- team strength and specials ------------------------------------------------------------------------

void CBattleRoster::UpdateTeamStrength() {
    std::uint32_t strength[kTeams] = {};
    // Team 0 counts as present from the start; teams 1 and 2 must have at least one officer that
    // has neither withdrawn nor lost its squads to the field.
    bool present[kTeams] = {true, false, false};
    for (std::int32_t i = 0; i < officerTable.count; ++i) {
        const COfficer* officer = At<COfficer>(officerTable, i);
        if (officer->team >= kTeams) continue;
        // The two tests differ on purpose of use: a defeated officer adds no strength but can
        // still make its team present, and one with its squads out still adds strength.
        if ((officer->state & (COfficer::kStateWithdrawn | COfficer::kStateDefeated)) == 0)
            strength[officer->team] += officer->strengthValue;
        if ((officer->state & (COfficer::kStateWithdrawn | COfficer::kStateAllSquadsOut)) == 0)
            present[officer->team] = true;
    }
    for (std::int32_t i = 0; i < areaTable.count; ++i) {
        const CBattleArea* area = At<CBattleArea>(areaTable, i);
        // Each area that is not released adds 10 to its owner. A negative owner means none of the
        // three teams and is skipped before the value is used as an index.
        if ((area->flags & CBattleArea::kReleased) == 0 && area->owner >= 0 &&
            area->owner < static_cast<std::int32_t>(kTeams))
            strength[area->owner] += 10;
    }
    const CBattleMission* mission = GetBattleMission();
    const std::uint32_t a = mission != nullptr ? mission->strengthBonusCounts[0] : 0;
    const std::uint32_t b = mission != nullptr ? mission->strengthBonusCounts[1] : 0;
    strength[0] += 6 * a;
    // The second bonus count is worth 6 points in total per unit, split evenly when teams 1 and 2
    // both have strength. With a count of 4, each gets 12, or a single one gets 24. A team at zero
    // gets nothing, so the bonus cannot revive it.
    if (strength[1] != 0 && strength[2] != 0) {
        strength[1] += 3 * b;
        strength[2] += 3 * b;
    } else if (strength[1] != 0) {
        strength[1] += 6 * b;
    } else if (strength[2] != 0) {
        strength[2] += 6 * b;
    }
    std::uint32_t total = 0;
    for (std::uint32_t t = 0; t < kTeams; ++t) {
        if (present[t]) {
            strength[t] += teamStrengthBonus[t];
            // The percentage applies after the flat bonus, and 0 means no scaling rather than no
            // strength. For example, 40 plus a bonus of 10 at 150 percent gives 75.
            if (teamStrengthPercent[t] != 0) strength[t] = teamStrengthPercent[t] * strength[t] / 100;
        }
        teamStrength[t] = static_cast<std::uint16_t>(strength[t]);
        // Sums the stored 16-bit values, not the wider working ones, so that the shares below are
        // parts of the same numbers the roster keeps.
        total += teamStrength[t];
    }
    for (std::uint32_t t = 0; t < kTeams; ++t) {
        // Shares are cut to whole percent and may add up to less than 100: three equal teams get
        // 33 each. The zero test avoids a division by zero when no team has strength.
        teamStrengthShare[t] = total == 0 ? 0
                                          : static_cast<std::uint16_t>(static_cast<float>(teamStrength[t]) /
                                                                       static_cast<float>(total) * 100.0f);
    }
}

void CBattleRoster::UpdateSpecialOfficers(float dt) {
    // The slot list is rebuilt from the officers' gauge flags on each call; unused slots keep
    // kNoOfficer.
    std::fill(std::begin(specialOfficers), std::end(specialOfficers), kNoOfficer);
    std::uint32_t candidates[kTeams] = {kNoOfficer, kNoOfficer, kNoOfficer};
    std::uint32_t filled = 0;
    for (std::int32_t i = 0; i < officerTable.count; ++i) {
        COfficer* officer = At<COfficer>(officerTable, i);
        // Slots fill in officer table order, and officers beyond kSpecialSlots are passed over in
        // this call.
        if ((officer->gaugeFlags & kGaugeSpecialSlot) != 0 && filled < kSpecialSlots)
            specialOfficers[filled++] = static_cast<std::uint32_t>(i);
        if ((officer->gaugeFlags & kGaugeSpecialRunning) != 0) officer->UpdateSpecialStart();
        // The flags are read again after UpdateSpecialStart, so a change made there counts at
        // once. Each team keeps one candidate, and a later officer in the table replaces an
        // earlier one.
        if ((officer->gaugeFlags & (kGaugeSpecialRunning | kGaugeSpecialEnding)) != 0 &&
            officer->team < kTeams)
            candidates[officer->team] = static_cast<std::uint32_t>(i);
    }
    CBattleMission* mission = GetBattleMission();
    for (std::uint32_t s = 0; s < filled && officerTable.count > 0; ++s) {
        const std::int32_t index = specialOfficers[s] < static_cast<std::uint32_t>(officerTable.count)
                                       ? static_cast<std::int32_t>(specialOfficers[s])
                                       : 0;
        COfficer* officer = At<COfficer>(officerTable, index);
        const bool teamIdle =
            officer->team >= kTeams || mission == nullptr || mission->specialActive[officer->team] == 0;
        // A special begins only while its team has none active. The slot bit is tested again
        // because an earlier BeginSpecial in this loop runs between the gathering and this point.
        // Officers of team 0 need one more gauge bit than the others.
        if (teamIdle && officer->HasExtFlagBit31() == 0 && (officer->gaugeFlags & kGaugeSpecialSlot) != 0 &&
            (officer->team != 0 || (officer->gaugeFlags & kGaugeTeam0Special) != 0)) {
            officer->BeginSpecial();
        }
    }
    regenerationTimer += dt;
    // RegenerateTeams sets the timer back to 0 itself and drops the overshoot, so a timer at 1.03
    // restarts at 0 and not at 0.03.
    if (regenerationTimer >= kRegenerationPeriod) RegenerateTeams();
    for (std::uint32_t t = 0; t < kTeams; ++t) {
        if (candidates[t] == kNoOfficer) continue;
        COfficer* officer = At<COfficer>(officerTable, static_cast<std::int32_t>(candidates[t]));
        const CSquad* squad = officer->ownSquad;
        // Only a special whose officer's own squad has lost its leader or stands at a gate is
        // ended here. The candidates were gathered before the BeginSpecial calls.
        if (squad == nullptr || (squad->flags & (CSquad::kLeaderLost | CSquad::kAtGate)) == 0) continue;
        // Bit 17 in either extension word keeps the special going even though the squad would
        // otherwise end it.
        if (((officer->extA | officer->extB) & (std::uint64_t{0x20000})) != 0) continue;
        // The mission's record of the team's special is cleared together with the officer's own
        // flags and timer. Leaving specialActive set would keep the team's next special from
        // beginning in the loop above.
        if (mission != nullptr) {
            mission->specialActive[t] = 0;
            mission->specialOfficer[t] = kNoOfficer;
            mission->specialKind[t] = 255;
        }
        officer->gaugeFlags &= ~kGaugeSpecialBits;
        officer->specialTimer = 0.0f;
        officer->EndSpecialEffects(0);
    }
}

void CBattleRoster::RegenerateTeams() {
    const CBattleMission* mission = GetBattleMission();
    const CBattleParamTable* table = GetBattleParamTable();
    const float* value = table != nullptr ? table->GetFloat(kRegenerationParameter) : nullptr;
    // The table value is cut to a whole number, and a missing table or entry heals by 0.
    const std::int32_t amount = value != nullptr ? static_cast<std::int32_t>(*value) : 0;
    for (std::uint32_t t = 0; mission != nullptr && t < kTeams; ++t) {
        if (mission->specialActive[t] == 0 || mission->specialKind[t] != kSpecialKindRegenerates) continue;
        for (std::int32_t i = 0; i < officerTable.count; ++i) {
            COfficer* officer = At<COfficer>(officerTable, i);
            if (officer->team != t || !IsOfficerActive(officer)) continue;
            for (std::uint32_t s = 0; s < officer->GetSquadCount(); ++s) {
                CSquad* squad = officer->GetSquad(s);
                if (squad == nullptr) continue;
                // Spawned squads have controllers whose health must be raised one by one; the
                // others exist only as leader and pool totals, so those totals are changed
                // directly.
                if ((squad->flags & CSquad::kSpawned) != 0) {
                    RegenerateTrackedSquad(squad, amount);
                } else {
                    RegeneratePooledSquad(squad, amount);
                }
            }
        }
    }
    regenerationTimer = 0.0f;
}

void RegeneratePooledSquad(CSquad* squad, std::int32_t amount) {
    // Keeps the strength from before the healing. The new value is limited to the maximum first
    // and raised to 1 last, so the floor wins.
    squad->leaderPrevious = squad->leaderStrength;
    squad->leaderStrength = std::max(std::min(squad->leaderStrength + amount, squad->leaderMax), 1);
    std::int32_t cap = squad->poolMax;
    if (squad->membersLeft != squad->memberCount) {
        // A squad without members has no per-member share to scale by.
        cap = squad->memberCount == 0 ? 0 : squad->poolMax / squad->memberCount * squad->membersLeft;
    }
    // The floor is one point for each member left, and it wins over the cap.
    squad->poolStrength =
        std::max(std::min(squad->poolStrength + amount, cap), static_cast<std::int32_t>(squad->membersLeft));
}

void RegenerateTrackedSquad(CSquad* squad, std::int32_t amount) {
    // One slot more than the member count, because the representative has a slot as well; the
    // array size limits the result.
    const std::uint32_t slots = std::min<std::uint32_t>(squad->memberCount + 1u, CSquad::kSlots);
    for (std::uint32_t s = 0; s < slots; ++s) {
        CUnitController* controller = squad->members[s];
        if (controller == nullptr || (controller->state & CUnitController::kStateDefeated) != 0) continue;
        if (controller->unit != nullptr &&
            controller->unit->status.statusFlags.HasAny(kUnitStatusInvulnerable, 0))
            continue;
        const std::int32_t old = controller->health;
        // Limited by the controller's maximum, with at least 1 left. An amount of 10 on 95 of 100
        // gives 100, a gain of 5.
        const std::int32_t healed = std::max(std::min(old + amount, controller->maxHealth), 1);
        controller->health = healed;
        controller->SetPeakHealth(old);
        // The trail is only ever raised here, so it does not fall behind the healed value but
        // keeps a higher one.
        controller->healthTrail = std::max(controller->healthTrail, healed);
        controller->state |= CUnitController::kStateHealthChanged;
        // The squad totals must follow the controllers. The representative's health is the leader
        // strength itself, while other members add just what they really gained, 5 in the example
        // above, and not the full amount.
        if ((controller->state & CUnitController::kStateRepresentative) != 0) {
            squad->leaderPrevious = squad->leaderStrength;
            squad->leaderStrength = healed;
        } else {
            squad->poolStrength += healed - old;
        }
    }
}

// ---- density grid and controller sync ----------------------------------------------------------------

void CBattleRoster::UpdateDensityGrid(float dt, bool force) {
    // Unforced calls rebuild the grid only when half a second has added up. A forced call skips
    // the wait and also restarts the period.
    if (!force) {
        densityGridTimer += dt;
        if (densityGridTimer < kDensityGridPeriod) return;
    }
    densityGridTimer = 0.0f;
    // The counts are built from nothing each time, so squads that moved or left play need no
    // separate removal.
    for (DensityCell& cell : densityGrid) {
        for (auto& group : cell.groups) std::fill(group, group + 3, std::uint8_t{0});
    }
    for (std::int32_t i = 0; i < squadTable.count; ++i) {
        CSquad* squad = At<CSquad>(squadTable, i);
        if ((squad->flags & (CSquad::kAtGate | CSquad::kOutOfPlay)) != 0 || squad->team >= kTeams) continue;
        const std::int32_t x = squad->routeCell[0];
        const std::int32_t z = squad->routeCell[1];
        if (x < 0 || z < 0) {
            // A squad with no valid cell is put at the origin and left out of this count; it can
            // be counted in a later rebuild.
            squad->PlaceAt(0.0f, 0.0f);
            continue;
        }
        // The grid covers 28 x 28 cells; a squad beyond it is not counted.
        if (x >= static_cast<std::int32_t>(kGridSize) || z >= static_cast<std::int32_t>(kGridSize)) continue;
        // Cells are stored with z running fastest: cell (2, 5) is entry 2 * 28 + 5 = 61.
        DensityCell& cell = densityGrid[x * kGridSize + z];
        // Group 0 counts every squad that reaches this line. Those whose leader is bound to an
        // area stop there; the rest also go into group 2 or 1 by crowd limit, and crowd squads
        // into group 3 as well.
        ++cell.groups[0][squad->team];
        if (squad->leader != nullptr && squad->leader->IsAreaBound() != 0) continue;
        ++cell.groups[squad->UsesTightCrowdLimit() != 0 ? 2 : 1][squad->team];
        if (squad->kind == kSquadKindCrowd) ++cell.groups[3][squad->team];
    }
}

void CBattleRoster::SyncActiveControllers(float dt) {
    CBattleManager* manager = GetBattleManager();
    CBattleMission* mission = GetBattleMission();
    // A true result here is treated as the players' defeat. It is handled before the controllers
    // are synced, and the sync still goes on for this frame.
    if (manager != nullptr && mission != nullptr && manager->IsPlayerSpecialActive())
        EndBattleOnPlayersDefeat(*mission, playerTable.count);
    for (std::int32_t i = 0; i < activeControllers.count; ++i) {
        CUnitController* controller = At<CUnitController>(activeControllers, i);
        controller->FrameSync(dt);
        // Time at zero health adds up between FrameSync and RefreshStats, so it sees the health
        // that FrameSync left. It is not set back here when health returns.
        if (controller->health == 0)
            controller->zeroHealthTime = std::max(controller->zeroHealthTime + dt, 0.0f);
        controller->RefreshStats();
    }
}

// ---- squads, officers and players --------------------------------------------------------------------

void CBattleRoster::UpdateSquadAi(float dt) {
    for (std::int32_t i = 0; i < squadTable.count; ++i) {
        CSquad* squad = At<CSquad>(squadTable, i);
        if (squad->handle == nullptr) continue;
        // At a gate or out of play a squad's timers stand still, but MemberCheck below still runs.
        // A squad without a handle gets neither.
        if ((squad->flags & (CSquad::kOutOfPlay | CSquad::kAtGate)) == 0) {
            if (squad->kind == kSquadKindEscort && (squad->flags & CSquad::kSpawned) != 0 &&
                squad->AreMembersOnGoalCell() != 0)
                squad->DespawnMembers();
            squad->handle->FaceOfficer();
            // Three timers count up to the cap while the spawn cooldown counts down and stops at
            // 0.
            squad->moveCredit = std::min(squad->moveCredit + dt, kSquadTimerCap);
            squad->engageTimer = std::min(squad->engageTimer + dt, kSquadTimerCap);
            squad->replanTimer = std::min(squad->replanTimer + dt, kSquadTimerCap);
            squad->spawnCooldown = std::max(squad->spawnCooldown - dt, 0.0f);
        }
        squad->handle->MemberCheck();
    }
}

void CBattleRoster::UpdateOfficers(float dt) {
    rankedOfficers.count = 0;
    for (std::int32_t i = 0; i < officerTable.count; ++i) {
        COfficer* officer = At<COfficer>(officerTable, i);
        // Cleared before the activity test, so an officer that drops out of play does not keep
        // last frame's rank.
        officer->rankPosition = kNoRank;
        if (!IsOfficerActive(officer)) continue;
        officer->Update(dt);
        if (!OfficerRankList::Qualifies(*officer)) continue;
        // The count is taken before Insert because Insert works on this same list; the comparison
        // needs the earlier value.
        const std::int32_t ranked = rankedOfficers.count;
        if (OfficerRankList(rankedOfficers).Insert(officer) > ranked)
            officer->gaugeFlags |= COfficer::kGaugeBit24;
    }
    // A second walk, so that tags and handovers are applied after every officer has been updated
    // and ranked. It covers inactive officers too.
    for (std::int32_t i = 0; i < officerTable.count; ++i) {
        COfficer* officer = At<COfficer>(officerTable, i);
        ApplyAllyTags(officer);
        ApplyHandover(officer);
    }
}

void CBattleRoster::UpdatePlayerOfficers() {
    // Players' officers are scanned on each call and do not wait for their turn in the sliced
    // pass, which in turn only prunes their contacts unless the computer drives them.
    for (std::int32_t i = 0; i < playerTable.count; ++i) {
        COfficer* officer = At<CBattlePlayer>(playerTable, i)->officer;
        if (officer == nullptr) continue;
        officer->ScanForContacts();
        officer->BuildReachMap();
    }
}

void CBattleRoster::UpdatePlayerTimers(float dt) {
    for (std::int32_t i = 0; i < playerTable.count; ++i) {
        CBattlePlayer* player = At<CBattlePlayer>(playerTable, i);
        if (player->attackTime > 0.0f) player->attackTime = std::max(player->attackTime - dt, 0.0f);
        if (player->defenceTime > 0.0f) player->defenceTime = std::max(player->defenceTime - dt, 0.0f);
        // Counts calls, not seconds, unlike the two timers above, and stops at 0.
        if (player->countdown != 0) --player->countdown;
    }
}

// ---- the sliced passes -------------------------------------------------------------------------------

bool CBattleRoster::UpdateSquadsSliced() {
    // A paused pass reports true, as if it had finished in time, so the caller goes on normally.
    if (AreRosterPassesPaused()) return true;
    ArmPacingTimer(kSliceMicroseconds);
    const std::uint64_t start = ReadPassClock();
    const std::int32_t count = squadTable.count;
    // The table may have shrunk since the last call. The cursor is then set to the last squad and
    // wraps to 0 after it.
    if (count > 0 && squadCursor >= static_cast<std::uint32_t>(count)) squadCursor = count - 1;
    const bool online = IsOnlinePlay();
    for (std::int32_t visited = 0; visited < count && visited < kSquadsPerSlice; ++visited) {
        // Online the timer is ignored, so the number of squads stepped depends on the counts alone
        // and not on the speed of the machine. With 250 squads, three calls of up to 101 go
        // through the table once.
        if (!online && IsPacingTimerExpired()) break;
        CSquad* squad = At<CSquad>(squadTable, static_cast<std::int32_t>(squadCursor));
        // Moved on before the squad is worked on, so the next call starts after the last squad
        // visited.
        squadCursor = squadCursor + 1 >= static_cast<std::uint32_t>(count) ? 0 : squadCursor + 1;
        squad->TryReturnThroughGate();
        // These checks come before the activity test below, so they also run for squads that are
        // not active.
        if ((squad->flags & kSquadFlagPadControlled) == 0 && (squad->flags & CSquad::kOfficerLed) != 0 &&
            squad->leader != nullptr && squad->leader->kind < 2) {
            squad->CheckLowStrength(40, 60, 1);
            squad->CheckLowStrength(0, 40, 2);
            squad->CheckRally();
        }
        const bool active =
            (squad->flags & CSquad::kActive) != 0 && (squad->flags & kSquadOutOfPlayMask) == 0;
        // Decisions are left out for player squads, for squads whose leader has withdrawn and for
        // those with a no-decision bit. A squad with no leader at all still decides.
        if (active && (squad->flags & CSquad::kPlayerSquad) == 0 &&
            (squad->leader == nullptr || (squad->leader->state & COfficer::kStateWithdrawn) == 0) &&
            (squad->flags & kSquadNoDecisionMask) == 0 && squad->handle != nullptr)
            squad->handle->Update();
    }
    return MillisecondsSince(start) < kSquadSliceMilliseconds;
}

bool CBattleRoster::UpdateOfficersSliced(float dt) {
    if (AreRosterPassesPaused()) return true;
    ArmPacingTimer(kSliceMicroseconds);
    const std::uint64_t start = ReadPassClock();
    const std::int32_t count = officerTable.count;
    if (count > 0 && officerCursor >= static_cast<std::uint32_t>(count)) officerCursor = count - 1;
    const bool computerDriven = IsComputerDriven();
    for (std::int32_t visited = 0; visited < count && visited < kOfficersPerSlice; ++visited) {
        // Unlike the squad pass, this one obeys the timer online as well.
        if (IsPacingTimerExpired()) break;
        COfficer* officer = At<COfficer>(officerTable, static_cast<std::int32_t>(officerCursor));
        officerCursor = officerCursor + 1 >= static_cast<std::uint32_t>(count) ? 0 : officerCursor + 1;
        if (IsOfficerActive(officer)) {
            // Player-side officers get their contacts pruned by range here but are stepped only
            // when the computer drives them; the others are always stepped when active.
            if ((officer->state & COfficer::kStatePlayerSide) != 0) {
                officer->PruneContactsByRange();
                if (computerDriven) officer->StepSliced();
            } else {
                officer->StepSliced();
            }
        } else if ((officer->state & COfficer::kStateAllSquadsOut) != 0) {
            officer->ChooseTargetGate();
            if ((officer->state & kSecondWordStandbyMask) != 0) {
                // Adds this frame's dt only on frames in which the officer is visited. Past one
                // second, the threat latch is cleared again on each visit.
                officer->standbyTimer += dt;
                if (officer->standbyTimer > kStandbyLatchSeconds) areaThreatLatch = 0;
            }
        }
    }
    return MillisecondsSince(start) < kOfficerSliceMilliseconds;
}

// ---- gates, areas and brains -------------------------------------------------------------------------

void CBattleRoster::UpdateGates(float dt) {
    const bool online = IsOnlinePlay();
    const bool guest = IsOnlineGuest();
    for (std::int32_t i = 0; i < gateTable.count; ++i) {
        CAreaGate* gate = At<CAreaGate>(gateTable, i);
        // Assigning a keeper takes the gate's whole turn; its update waits for a later call in
        // which the flag is clear.
        if ((gate->flags & CAreaGate::kKeeperDue) != 0) {
            gate->AssignKeeper();
            continue;
        }
        // Offline every gate is decided here. Online a guest decides none, and the host only those
        // whose online team matches the current one, so an ownership still in dispute is left
        // alone.
        const bool decides = !online || (!guest && gate->onlineTeam == gate->team);
        if (decides && gate->team != CAreaGate::kNoTeam) {
            gate->Update(dt);
            gate->FollowOfficerTeam();
        }
    }
}

void CBattleRoster::UpdateAreas(float dt) {
    const bool online = IsOnlinePlay();
    const bool guest = IsOnlineGuest();
    for (std::int32_t i = 0; i < areaTable.count; ++i) {
        CBattleArea* area = At<CBattleArea>(areaTable, i);
        // Copied on each call, so clearing the bit in flags alone does not last while flags2 still
        // has it.
        if ((area->flags2 & CBattleArea::kCaptainPost2) != 0) area->flags |= CBattleArea::kCaptainPost;
        area->UpdatePresence();
        // An owner change is finished on its own: garrison, reachability and healing wait for a
        // later call, when the flag is clear.
        if ((area->flags & CBattleArea::kChanging) != 0) {
            area->FinishOwnerChange();
            continue;
        }
        // The host holds back an area whose new owner is not confirmed yet. A guest does not wait
        // here, but it leaves healing and defender links to the host below.
        if (online && !guest && area->confirmedOwner != area->owner) continue;
        area->DispatchGarrison(dt);
        if ((area->flags & CBattleArea::kReleased) == 0) area->DispatchPlayerEscort();
        area->UpdateReachability();
        if (!guest) {
            area->Regenerate(dt);
            area->LinkDefenders();
        }
        if ((area->flags & CBattleArea::kCapturePending) != 0) area->ResolvePendingCapture();
        area->UpdateLowHealth();
    }
}

void CBattleRoster::ResetBrains() {
    for (std::int32_t i = 0; i < activeControllers.count; ++i)
        At<CUnitController>(activeControllers, i)->ResetBrainWorkingBlock();
}

// ---- the battle manager's controller passes ----------------------------------------------------------

void CBattleRoster::UpdateControllerDrivers(float dt) {
    // Written as a negated comparison so that a NaN is turned away along with zero and negative
    // times.
    if (!(dt > 0.0f)) return;
    const bool computerDriven = IsComputerDriven();
    const bool online = IsOnlinePlay();
    for (std::int32_t i = 0; i < activeControllers.count; ++i) {
        CUnitController* controller = At<CUnitController>(activeControllers, i);
        const bool human = (controller->state & CUnitController::kStateHumanControlled) != 0;
        // Done for each human-controlled unit with a driver, also when the computer is moving it.
        if (human && controller->driver != nullptr) controller->driver->AddFrameTime(dt);
        if (human && !computerDriven) {
            // Online, only the other machine's player character follows what it sends; the local player's
            // unit is synchronised by the battle's online states.
            if (online) {
                // Both bits of the mask must be set, hence the comparison with the full mask: a
                // remote unit that is no player character does not match.
                if ((controller->state & kRemotePlayerCharacter) == kRemotePlayerCharacter)
                    controller->FollowRemote();
            } else {
                controller->StepHumanBrain(dt);
            }
        } else if ((controller->state & kRemotePlayerCharacter) == kRemotePlayerCharacter) {
            controller->FollowRemote();
        } else {
            controller->UpdateBrain(dt);
        }
    }
}

bool CBattleRoster::UpdateControllersSliced(float dt) {
    if (AreRosterPassesPaused()) return true;
    const std::int32_t count = activeControllers.count;
    // An empty table must return before the cursor is set to count - 1 below.
    if (count == 0 || !(dt > 0.0f)) return true;
    const CBattleManager* manager = GetBattleManager();
    const bool shortBudget = manager != nullptr && (manager->battleSpeedOption & 0x1) != 0;
    ArmPacingTimer(shortBudget ? kShortControllerMicroseconds : kLongControllerMicroseconds);
    const std::uint64_t start = ReadPassClock();
    if (controllerCursor >= static_cast<std::uint32_t>(count)) controllerCursor = count - 1;
    const bool computerDriven = IsComputerDriven();
    bool expired = false;
    std::uint32_t at = controllerCursor;
    // Unlike the other two slices, this loop does not stop when the budget runs out: it walks the
    // whole table once and only becomes choosier about which controllers it steps.
    for (std::int32_t visited = 0; visited < count; ++visited) {
        CUnitController* controller = At<CUnitController>(activeControllers, static_cast<std::int32_t>(at));
        at = at + 1 >= static_cast<std::uint32_t>(count) ? 0 : at + 1;
        // Once expired, the pass stays expired and the timer is not asked again. If the walk
        // starts at 40 and the budget is found spent at 70, the cursor stays at 70 and the next
        // call begins there.
        if (!expired) expired = IsPacingTimerExpired();
        if (!expired) {
            controllerCursor = at;
        } else {
            // Past the budget only the low classes of teams 1 and 2 keep moving; the cursor waits on the
            // first one skipped.
            const COfficer* officer = controller->officer;
            // A controller without an officer counts as team 0 and is therefore skipped once the
            // budget is spent.
            const std::uint8_t team = officer != nullptr ? officer->team : 0;
            if (team < 1 || team > 2 || controller->unitClass > 2) continue;
        }
        if ((controller->state & (CUnitController::kStateDefeated | CUnitController::kStateRetreatMirror)) !=
                0 ||
            controller->unit == nullptr)
            continue;
        const bool human = (controller->state & CUnitController::kStateHumanControlled) != 0;
        if (human && controller->driver != nullptr) controller->driver->Update();
        // A human-controlled unit gets its driver update but no brain tick unless the computer
        // drives the players, which keeps the brain from working against the player's input.
        if (!human || computerDriven) controller->BrainTick();
    }
    return MillisecondsSince(start) < kControllerSliceMilliseconds;
}
