#include "game/roster/battle_roster.h"

#include <iterator>

#include "app/game_singleton.h"
#include "game/seams/seam_log.h"
#include "game/roster/officer.h"

namespace {
CBattleRoster* g_roster = nullptr;
}

CBattleRoster::CBattleRoster(zuno::IMemoryAllocator* allocator) : allocator(allocator) {
    InstallPhases();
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

void CBattleRoster::PrepareEventScene() {
    RecordSeamCall("CBattleRoster::PrepareEventScene");
}

void CBattleRoster::ClearOfficerFlags() {
    RecordSeamCall("CBattleRoster::ClearOfficerFlags");
}

void CBattleRoster::Release() {
    RecordSeamCall("CBattleRoster::Release");
}

void CBattleRoster::RestoreFromSnapshot(const std::uint8_t* /*part*/) {
    RecordSeamCall("CBattleRoster::RestoreFromSnapshot");
}

std::uint8_t* CBattleRoster::WriteSnapshot(std::uint8_t* start, std::uint8_t* limit) const {
    RecordSeamCall("CBattleRoster::WriteSnapshot");
    return start != nullptr && start <= limit ? start : nullptr;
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

void CBattleRoster::PostMoveStep(float) {
    RecordSeamCall("CBattleRoster::PostMoveStep");
}


void CBattleRoster::RecycleControllers() {
    RecordSeamCall("CBattleRoster::RecycleControllers");
}

void CBattleRoster::ApplyAllyTags(COfficer*) {
    RecordSeamCall("CBattleRoster::ApplyAllyTags");
}

void CBattleRoster::ApplyHandover(COfficer*) {
    RecordSeamCall("CBattleRoster::ApplyHandover");
}

void CBattleRoster::UpdateHandovers() {
    RecordSeamCall("CBattleRoster::UpdateHandovers");
}

void CBattleRoster::UpdateAreaThreats() {
    RecordSeamCall("CBattleRoster::UpdateAreaThreats");
}
