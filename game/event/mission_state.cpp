// The mission's state callbacks, its battle clock with the time limit, and the start of a fresh battle.
#include "game/battle/battle_mission.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "app/application.h"
#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_manager.h"
#include "game/battle/stage_setup.h"
#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/event/mission_evaluation.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/defeat_drops.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/scene/event_scene_start.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "online/event_entries.h"
#include "online/online_session.h"

namespace {

// Message generator kinds the mission posts itself.
constexpr std::uint32_t kGeneratorBattleStart = 10;
constexpr std::uint32_t kGeneratorTimeUp = 12;

// Result flags of the progress record (the battle's progress flag word).
constexpr std::uint32_t kResultVictoryWaits = 0x04;
// OnVictory raises kResultVictoryWaits and returns on each call until this bit is set; only then
// does it end the battle and choose a scene.
constexpr std::uint32_t kResultFlowReady = 0x08;
// While this is clear, an offline defeat waits as long as a player's controller has
// kUnitDefeatHold set.
constexpr std::uint32_t kResultDefeatMayFinish = 0x40;

// The player unit's status bit that keeps an offline defeat from finishing.
constexpr std::uint32_t kUnitDefeatHold = 0x04;

// HUD modes the mission sets: the victory banners show.
constexpr std::uint32_t kHudModeVictory = 1;
// The HUD's outcome banner of a won battle.
constexpr std::uint32_t kVictoryBanner = 0;

constexpr float kSecondsPerMinute = 60.0f;

// The online session's flag that a decided battle takes off.
constexpr std::uint32_t kSessionInPlay = 0x02;

// The pointer leads into the progress record, so writes through it change the record itself.
CBattleProgress* Battle() {
    CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? &record->battle : nullptr;
}

const BattleRow* CurrentBattleRow() {
    const CParamDatabase* db = GetParamDatabase();
    const CBattleProgress* battle = Battle();
    if (db == nullptr || battle == nullptr) return nullptr;
    const std::uint32_t stage = battle->setup.stageEntry;
    return stage < std::size(db->battleRows) ? &db->battleRows[stage] : nullptr;
}

// Only a row value of exactly 1 gives 1. A missing row gives 0, and OnVictory then ends the battle
// without banner or scene.
int ResultBanner() {
    const BattleRow* row = CurrentBattleRow();
    return row != nullptr && row->ResultBanner() == 1 ? 1 : 0;
}

// The request of the mission's own generators: bytes 0 to 3 = 0, 1, 1, 0, the battle clock's seconds.
BattleMessageRequest ClockRequest(const CBattleMission& mission) {
    BattleMessageRequest request;
    request.Init();
    // Raised to at least 0 first, since converting a negative float to an unsigned type is
    // undefined. The fraction is dropped: 75.9 becomes 75.
    request.value = static_cast<std::uint32_t>(std::max(mission.GetBattleClock(), 0.0f));
    return request;
}

std::uint32_t RosterPlayerCount(const CBattleRoster& roster) {
    return static_cast<std::uint32_t>(std::max(roster.playerTable.count, 0));
}

}  // namespace

// The battle clock is simply timer 0 of event group 0, so it advances only when that group's
// timers do. Without the group or the timer it reads 0.
float CBattleMission::GetBattleClock() const {
    const CMissionEventGroup* group = FindEventGroup(0);
    const CGroupTimer* timer = group != nullptr ? group->GetTimer(0) : nullptr;
    return timer != nullptr ? timer->value : 0.0f;
}

// In play mode 1 only the host machine may change the state; elsewhere the call does nothing, so
// callers must not assume the state has changed. In other modes the state is set directly.
void CBattleMission::ApplyEndOfBattle(std::uint32_t endState) {
    const CBattleProgress* battle = Battle();
    if (battle == nullptr || battle->setup.playMode != 1) {
        state = endState;
        return;
    }
    if (!IsOnlineHostMachine()) return;
    // Tests the old state, so it has to come before the assignment below. The session flag is
    // taken off only on the first step into a won or lost state.
    if (state != kStateWon && state != kStateLost && (IsOnlinePlay() || IsSessionConnected() != 0)) {
        if (COnlineSession* session = GetOnlineSession()) session->sessionFlags &= ~kSessionInPlay;
    }
    state = endState;
}

void CBattleMission::OnStart(CBattleMission& mission, float /*step*/) {
    if (MayPostMissionMessages()) {
        BattleMessageRequest request = ClockRequest(mission);
        mission.PostMessageGenerator(kGeneratorBattleStart, request, 0);
    }
    // Moving on to the running state is done before the roster test, so a missing roster cannot
    // hold the mission in its start state.
    mission.state = kStateRunning;
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return;
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        COfficer* officer = static_cast<COfficer*>(roster->officerTable.items[i]);
        // Officers already withdrawn are left out, so they do not count as having appeared.
        if (officer != nullptr && (officer->state & COfficer::kStateWithdrawn) == 0)
            officer->state |= COfficer::kStateHasAppeared;
    }
}

void CBattleMission::OnRun(CBattleMission& mission, float step) {
    mission.UpdateEventGroups();
    // Queued tasks are held back while a player is occupied, but the events, the clock and the
    // time limit carry on.
    if (!IsAnyPlayerOccupied()) mission.RunTaskQueue();
    mission.UpdateClock(step);
    mission.UpdatePlayerSlots();
}

// Advances the group timers, then checks the time limit until the battle is decided. Running out
// of time counts as a loss.
void CBattleMission::UpdateClock(float step) {
    for (std::uint32_t i = 0; i < eventGroupCount; ++i) {
        const CMissionEventGroup* group = eventGroups[i];
        // A group that is inactive or disabled has its timers stand still; for group 0 that also
        // stops the battle clock and with it the time limit.
        if (group != nullptr && (group->groupFlags & CMissionEventGroup::kFlagActive) != 0 &&
            (group->groupFlags & CMissionEventGroup::kFlagDisabled) == 0) {
            UpdateGroupTimers(*this, *eventGroups[i], step);
        }
    }
    // Copied after the timers have moved, so missionTimer includes this step.
    missionTimer = GetBattleClock();
    CBattleProgress* battle = Battle();
    // The timers above go on after the decision; only the time limit check ends here.
    if (battle == nullptr || (battle->progressFlags & kProgressFlagDecided) != 0) return;
    const BattleRow* row = CurrentBattleRow();
    const float limit =
        row != nullptr ? static_cast<float>(row->TimeLimitMinutes()) * kSecondsPerMinute : 0.0f;
    // Reaching the limit is enough. A row of 60 minutes gives 3600 seconds: 3599.9 returns here,
    // 3600 goes on.
    if (GetBattleClock() < limit) return;
    BattleMessageRequest request = ClockRequest(*this);
    request.bytes[0] = 1;
    request.bytes[1] = 0;
    const CBattleRoster* roster = GetBattleRoster();
    const std::uint32_t players = roster != nullptr ? RosterPlayerCount(*roster) : 0;
    // With one player or none the pick is 0 and no random number is drawn.
    const std::uint32_t pick =
        players > 1 ? static_cast<std::uint32_t>(RandomBelow(static_cast<std::int32_t>(players))) : 0;
    // The picked player's index is split low byte first, replacing the 1 and 0 that ClockRequest
    // put there: player 1 gives bytes 1 and 0.
    request.bytes[2] = static_cast<std::uint8_t>(pick);
    request.bytes[3] = static_cast<std::uint8_t>(pick >> 8);
    // The state test must precede ApplyEndOfBattle, which may set kStateLost. A battle already
    // lost posts no time-up message.
    if (MayPostMissionMessages() && state != kStateLost) PostMessageGenerator(kGeneratorTimeUp, request, 0);
    ApplyEndOfBattle(kStateLost);
    // Set even where ApplyEndOfBattle left the state alone on a machine that is not the host, so
    // the time-up branch is not entered again on the next step.
    battle->progressFlags |= kProgressFlagDecided;
}

void CBattleMission::UpdatePlayerSlots() {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr || roster->playerTable.count <= 0) return;
    if (CBattlePlayer* first = roster->GetPlayer(0)) first->FlushAreaEffects(*roster);
    const CBattleProgress* battle = Battle();
    // This flag, not the null test below, is what keeps the first player from being flushed twice
    // in a single-player battle.
    if (battle == nullptr || (battle->progressFlags & kProgressFlagSecondPlayer) == 0) return;
    // GetPlayer answers the first player again when the roster has only one.
    if (CBattlePlayer* second = roster->GetPlayer(1)) second->FlushAreaEffects(*roster);
}

// Runs repeatedly while the battle is won. It shows the banner, waits for messages, tasks and the
// hold time, then waits for kResultFlowReady, and at last ends the battle and requests the victory
// scene.
void CBattleMission::OnVictory(CBattleMission& mission, float /*step*/) {
    if (!IsAnyPlayerOccupied()) mission.RunTaskQueue();
    CProgressRecord* record = GetProgressRecord();
    CBattleProgress* battle = record != nullptr ? &record->battle : nullptr;
    const int banner = ResultBanner();
    const CBattleManager* manager = GetBattleManager();
    if (manager != nullptr && manager->finishCountdown <= 0.0f && banner != 0 && record != nullptr) {
        // Posted every frame: the banner takes the first post and ignores the rest.
        if (IBattleHudService* hud = GetBattleHudService()) {
            hud->PostBanner(0, kVictoryBanner, 0);
            if ((record->battle.progressFlags & kProgressFlagSecondPlayer) != 0)
                hud->PostBanner(1, kVictoryBanner, 0);
        }
        record->hudMode = kHudModeVictory;
    }
    // All three must be settled: no HUD message showing, no task left in the queue, and more than
    // kWonHoldSeconds since the win. A task held back by an occupied player therefore delays the
    // end as well.
    if (IsHudMessageBusy() != 0 || mission.taskCount != 0 || mission.timeSinceWon <= kWonHoldSeconds) return;
    // Without a result banner there is no scene to prepare, so the battle ends at once and skips
    // the kResultFlowReady wait.
    if (banner == 0 || battle == nullptr) {
        mission.state = kStateEnded;
        if (battle != nullptr) {
            battle->progressFlags |= kProgressFlagWon;
            battle->outcome = CBattleProgress::kWon;
        }
        return;
    }
    if ((battle->progressFlags & kResultFlowReady) == 0) {
        battle->progressFlags |= kResultVictoryWaits;
        return;
    }
    mission.state = kStateEnded;
    battle->progressFlags |= kProgressFlagWon;
    battle->outcome = CBattleProgress::kWon;
    // An online guest shows its own player's scene: the second player decides there.
    const std::uint32_t decider = IsOnlinePlay() && !IsOnlineHostMachine() ? 1 : 0;
    CBattleRoster* roster = GetBattleRoster();
    const COfficer* officer = roster != nullptr ? roster->GetPlayerOfficer(decider) : nullptr;
    // With no roster or no officer for the deciding player, the scene is chosen for character id
    // 0.
    const std::int32_t scene = PickVictoryEventScene(officer != nullptr ? officer->characterId : 0);
    mission.handlersPaused = 1;
    mission.WithdrawRetreatingOfficers();
    CSoundSystem::GetVoiceStreamPlayer().StopAll();
    if (IBattleHudService* hud = GetBattleHudService()) hud->ClearSpeechWindows();
    // The scene number is in the record before ArmEventSceneStart is called, so it is already
    // there when the start is armed.
    record->requests.pendingEventScene = scene;
    ArmEventSceneStart();
}

// Ends a lost battle once messages and tasks are done. Unlike a victory it has no hold time and
// requests no scene.
void CBattleMission::OnDefeat(CBattleMission& mission, float /*step*/) {
    if (!IsAnyPlayerOccupied()) mission.RunTaskQueue();
    if (IsHudMessageBusy() != 0 || mission.taskCount != 0) return;
    CBattleProgress* battle = Battle();
    const std::uint32_t flags = battle != nullptr ? battle->progressFlags : 0;
    // Online play skips the hold test. Without a progress record flags is 0, so an offline battle
    // is still tested.
    if (!IsOnlinePlay() && (flags & kResultDefeatMayFinish) == 0) {
        const CBattleRoster* roster = GetBattleRoster();
        const std::uint32_t players = roster != nullptr ? RosterPlayerCount(*roster) : 0;
        for (std::uint32_t i = 0; i < players; ++i) {
            // roster needs no null test here: without one players is 0 and the loop does not run.
            const CBattlePlayer* player = roster->GetPlayer(i);
            if (player != nullptr && player->controller != nullptr &&
                (player->controller->state & kUnitDefeatHold) != 0)
                return;
        }
    }
    // Set before the null test so that the mission ends even when there is no record to take the
    // outcome.
    mission.state = kStateEnded;
    if (battle == nullptr) return;
    battle->outcome = CBattleProgress::kLost;
    battle->progressFlags |= kProgressFlagLost;
}

// Prepares a fresh battle: stage objects first, then the officers, then the events of each group.
// The state it sets is the one that comes before running.
void CBattleMission::Begin() {
    state = kStateStarting;
    ClearControllerEventCounts();
    CBattleRoster* roster = GetBattleRoster();
    // Slot 0 is selected before IsStageSetupLoaded is asked and before the sites are created. If
    // no set-up is loaded, both creation calls are skipped and the rest still runs.
    SelectStageSetupSlot(0);
    if (roster != nullptr && IsStageSetupLoaded() != 0) {
        roster->CreateSites();
        roster->CreateAreaStageObjects();
    }
    // A step of 0 updates the officers without letting time pass, so they are up to date before
    // the event groups are replayed.
    if (roster != nullptr) roster->UpdateOfficers(0.0f);
    for (std::uint32_t i = 0; i < eventGroupCount; ++i) {
        if (eventGroups[i] != nullptr) ReplayEventGroup(*this, *eventGroups[i]);
    }
    // Repeated after the replay, again with no time passing, so that officer changes made by the
    // events are taken up before the first real step.
    if (roster != nullptr) roster->UpdateOfficers(0.0f);
}
