#include "game/roster/battle_roster.h"

#include <iterator>

#include "app/game_singleton.h"
#include "game/seams/seam_log.h"
#include "game/roster/officer.h"

namespace {
CBattleRoster* g_roster = nullptr;
}

void CBattleRoster::WithdrawDeployedOfficers() {
    RecordSeamCall("CBattleRoster::WithdrawDeployedOfficers");
}

void CBattleRoster::ReleaseUnits() {
    RecordSeamCall("CBattleRoster::ReleaseUnits");
}

COfficer* CBattleRoster::GetPlayerOfficer(std::uint32_t player) const {
    if (officers == nullptr || officerCount == 0) return nullptr;
    const std::uint32_t index = player < std::size(playerOfficers) ? playerOfficers[player] : 0;
    return &officers[index < officerCount ? index : 0];
}

void CBattleRoster::Release() {
    RecordSeamCall("CBattleRoster::Release");
}

void CBattleRoster::RestoreFromSnapshot(const std::uint8_t* /*part*/) {
    RecordSeamCall("CBattleRoster::RestoreFromSnapshot");
}

void CBattleRoster::CreateAreaStageObjects() {
    RecordSeamCall("CBattleRoster::CreateAreaStageObjects");
}

void CBattleRoster::RestoreState() {
    RecordSeamCall("CBattleRoster::RestoreState");
}

void CBattleRoster::RequestCharacterResources() {
    RecordSeamCall("CBattleRoster::RequestCharacterResources");
}

CBattleRoster* CreateBattleRoster(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateBattleRoster");
    return CreateGameSingleton<CBattleRoster>(g_roster, allocator);
}

void ReleaseBattleRoster() {
    ReleaseGameSingleton<CBattleRoster>(g_roster, [](CBattleRoster* roster) {
        roster->ReleaseUnits();
        roster->Release();
    });
}

CBattleRoster* GetBattleRoster() {
    return g_roster;
}

void CBattleRoster::RunPhase(std::uint32_t /*missionState*/, float /*step*/) {
    RecordSeamCall("CBattleRoster::RunPhase");
}
