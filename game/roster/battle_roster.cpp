#include "game/roster/battle_roster.h"

#include <iterator>

#include "app/game_object.h"
#include "game/seams/seam_log.h"
#include "game/roster/officer.h"

namespace {
CBattleRoster* g_roster = nullptr;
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
    if (g_roster != nullptr) return g_roster;
    g_roster = NewGameObject<CBattleRoster>(allocator);
    if (g_roster != nullptr) g_roster->owner = allocator;
    return g_roster;
}

void ReleaseBattleRoster() {
    if (g_roster == nullptr) return;
    g_roster->ReleaseUnits();
    g_roster->Release();
    DeleteGameObject(g_roster, g_roster->owner);
    g_roster = nullptr;
}

CBattleRoster* GetBattleRoster() {
    return g_roster;
}
