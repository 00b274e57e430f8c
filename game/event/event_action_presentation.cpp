// The mission-event actions that steer the players' view and sound and end the battle around an officer.
#include "game/battle/battle_mission.h"
#include "game/data/progress_record.h"
#include "game/event/event_action.h"
#include "game/event/event_action_local.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "online/net_command.h"
#include "online/online_session.h"

namespace {

// Progress flag cleared when the battle ends around an officer in online play.
constexpr std::uint32_t kProgressFlagOnlineRunning = 0x400;

using event_action::kOnlineHostFlag;
using event_action::PresentationOff;
using event_action::Seconds;
using event_action::SplitPlay;

}  // namespace

int FocusPlayerOnOfficer::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    on = GetParam(2);
    lock = GetParam(3);
    delay = Seconds(GetParam(4));
    return 1;
}

int FocusPlayerOnOfficer::Execute(std::uint8_t mask) {
    return DelayedExecute(mask, delay);
}

// The countdown and the officer lookup are left to TickThenApply, which needs the index because
// Apply works on a resolved officer.
int FocusPlayerOnOfficer::Tick(float step) {
    return TickThenApply(step, officerIndex);
}

void FocusPlayerOnOfficer::Apply(COfficer* officer) {
    CBattleMission* mission = GetBattleMission();
    if (officer == nullptr || mission == nullptr) return;
    if (on == 1) {
        // The officer only has to exist; the focus itself is set by the action's index. A lock
        // other than 1 counts as unlocked, and it plays no part when the focus is cleared.
        mission->SetPlayerFocus(officerIndex, lock == 1 ? 1 : 0, 0);
    } else {
        mission->ClearPlayerFocus(0);
    }
}

int StartCameraEffect::Init(const std::uint8_t* /*entry*/) {
    effect = GetParam(1);
    time = Seconds(GetParam(2));
    delay = Seconds(GetParam(3));
    return 1;
}

int StartCameraEffect::Execute(std::uint8_t mask) {
    // Returning 1 here ends the action before its delay starts, so the mode is tested when the
    // event fires and not again in Tick.
    if (PresentationOff() || SplitPlay()) return 1;
    return DelayedExecute(mask, delay);
}

int StartCameraEffect::Tick(float step) {
    delayLeft -= step;
    // Returning 0 keeps the action waiting. It acts on the first tick that brings the remaining
    // time to zero or below, and a missing mission still ends it with 1.
    if (delayLeft > 0.0f) return 0;
    if (CBattleMission* mission = GetBattleMission()) {
        mission->cameraEffectPower = effect;
        mission->cameraEffectTime = time;
    }
    return 1;
}

int PlaySound::Init(const std::uint8_t* /*entry*/) {
    sound = GetParam(1);
    delay = Seconds(GetParam(2));
    return 1;
}

int PlaySound::Execute(std::uint8_t mask) {
    return DelayedExecute(mask, delay);
}

int PlaySound::Tick(float step) {
    delayLeft -= step;
    if (delayLeft > 0.0f) return 0;
    // P1 packs two numbers: bits 7 to 14 and bits 0 to 6. For example 0x0485 splits into 9 and 5.
    // Bit 15 is dropped by the mask.
    GetSeManager().PlaySe((sound >> 7) & 0xFF, sound & 0x7F, 1);
    return 1;
}

int EndBattleOnOfficer::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    return 1;
}

int EndBattleOnOfficer::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

void EndBattleOnOfficer::Apply(COfficer* officer) {
    CBattleMission* mission = GetBattleMission();
    if (officer == nullptr || mission == nullptr) return;
    CProgressRecord* record = GetProgressRecord();
    const bool online = IsOnlinePlay();
    // The record is tested on its own because offline play, or a missing record, must still reach
    // the steps below that end the battle.
    if (online && record != nullptr) record->battle.progressFlags &= ~kProgressFlagOnlineRunning;
    mission->handlersPaused = 1;
    mission->WithdrawRetreatingOfficers();
    CSoundSystem::GetVoiceStreamPlayer().StopAll();
    // Only the machine whose record carries the host flag sends the command, so one end message
    // goes out although the local steps above do not depend on being host.
    if (online && record != nullptr && (record->OnlineFlags() & kOnlineHostFlag) != 0)
        SendNetCommand(kNetCommandBattleEnd, 0);
}
