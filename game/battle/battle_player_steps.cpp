// Least form: focus, officers and the finisher record their call only;
// StartFinisher starts nothing and answers 0.
// The battle manager's player-facing steps that the battle frame runs.
#include <cstring>

#include "app/spine/game_system_manager.h"
#include "game/battle/battle_hud_words.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/camera_director.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"

namespace {

// Progress flag word: the computer drives the players' units too, so no pad is read.
constexpr std::uint32_t kProgressComputerPlayers = 0x80000;
// The pair flags under which a companion's rumble goes to the player's pad as well.
constexpr std::uint32_t kPairCompanionRumble = 0xC;

}  // namespace

bool CBattleManager::IsPlayerInputHeld(std::int32_t player) const {
    const CGameSystemManager* system = GetGameSystemManager();
    if (system != nullptr && (system->stateFlags & CGameSystemManager::kStateHold) != 0) return true;
    if (system != nullptr && system->stageFrameDriver != nullptr && system->stageFrameDriver->hudHidden != 0)
        return true;
    const CBattleMission* mission = GetBattleMission();
    if (mission != nullptr && mission->eventCameraActive != 0) return true;
    return IsPlayerCameraHeld(player) != 0 || groupSpecial.state[player] != CGroupSpecial::kIdle ||
           BattleHudWords.mapOpen != 0;
}

void CBattleManager::UpdatePlayerTargets() {
    const CProgressRecord* record = GetProgressRecord();
    if (record != nullptr && (record->FlagWord() & kProgressComputerPlayers) != 0) return;
    for (std::int32_t p = 0; p < playerCount && p < kPlayers; ++p) {
        const std::int32_t pad = padSlot[p];
        CUnit* unit = playerUnit[p];
        if (pad < 0 || pad >= kPlayers || unit == nullptr || (unit->kindFlags & CUnit::kKindEventControlled) != 0)
            continue;
        if (unit->stateFlags.HasAny(0, CUnit::kState1Mounted) && unit->mountUnit != nullptr) unit = unit->mountUnit;
        const bool out = unit->IsDefeated() || unit->IsRetreated();
        if (out || IsPlayerInputHeld(p)) {
            std::memset(&unit->input, 0, sizeof(unit->input));
            unit->input.focusIndices[0] = unit->input.focusIndices[1] = -1;
        } else {
            zuno::CCamera* camera = nullptr;
            if (cameraDirector != nullptr && cameraDirector->HasPlayerCamera(p))
                camera = cameraDirector->GetActiveCamera(p);
            unit->ReadPad(p, camera);
            UpdateFocus(unit, p);
        }
        if (out) continue;
        unit->PlayRumble(pad);
        CUnit* companion = unit->companionUnit;
        if (companion != nullptr && (companion->pairFlags & kPairCompanionRumble) != 0) companion->PlayRumble(pad);
    }
}

void CBattleManager::UpdateFocus(CUnit*, std::int32_t) {
    RecordSeamCall("CBattleManager::UpdateFocus");
}

void CBattleManager::ClearFocus(std::int32_t) {
    RecordSeamCall("CBattleManager::ClearFocus");
}

void CBattleManager::ApplyFocusToUnit(CUnit*) {
    RecordSeamCall("CBattleManager::ApplyFocusToUnit");
}

void CBattleManager::RefreshPlayerOfficers() {
    RecordSeamCall("CBattleManager::RefreshPlayerOfficers");
}

void CBattleManager::UpdatePlayerStates() {
    RecordSeamCall("CBattleManager::UpdatePlayerStates");
}

void CBattleManager::UpdateGroupSpecials(float realStep, float scaledStep) {
    constexpr std::uint32_t kRequestGroupSpecial = 0x400000;
    const CProgressRecord* record = GetProgressRecord();
    const std::uint32_t progressFlags = record != nullptr ? record->battle.progressFlags : 0;
    for (std::int32_t p = 0; p < kPlayers; ++p) {
        CUnit* unit = playerUnit[p];
        if (unit == nullptr) continue;
        if (groupSpecial.state[p] != CGroupSpecial::kIdle) {
            groupSpecial.Step(realStep, scaledStep, unit, unit->companionUnit);
        } else if ((unit->requestFlags.words[0] & kRequestGroupSpecial) != 0) {
            if ((progressFlags & kProgressFlagSecondPlayer) == 0) groupSpecial.Start(unit);
            unit->requestFlags.words[0] &= ~kRequestGroupSpecial;
        }
    }
}

void CBattleManager::UpdatePairedMoves(float step) {
    const CProgressRecord* record = GetProgressRecord();
    const std::uint32_t progressFlags = record != nullptr ? record->battle.progressFlags : 0;
    const bool split = (progressFlags & kProgressFlagTwoViews) != 0;
    std::int32_t keep = 0;
    for (std::int32_t p = 0; p < playerCount && p < kPlayers; ++p) {
        CUnit* unit = playerUnit[p];
        if (unit == nullptr || unit->pairedRole == 0) continue;
        if (!split) keep = IsPlayerServed(p) ? 1 : 0;
        if ((progressFlags & kProgressFlagSecondPlayer) != 0) keep = 0;
        pairedMove.Update(step, unit, unit->companionUnit);
    }
    // In split screen the shared presentation is never kept past the frame's drivers.
    if (keep == 0) pairedMove.Reset();
}

int CBattleManager::StartFinisher(CUnit*, std::int32_t, std::int32_t, float, float, std::int32_t) {
    RecordSeamCall("CBattleManager::StartFinisher");
    return 0;
}

void CBattleManager::TickFinisher(float) {
    RecordSeamCall("CBattleManager::TickFinisher");
}

void CBattleManager::EndFinisher() {
    RecordSeamCall("CBattleManager::EndFinisher");
}

void CBattleManager::UpdateFinisherCandidates() {
    RecordSeamCall("CBattleManager::UpdateFinisherCandidates");
}
