#include "game/battle/battle_mission.h"

#include "app/game_object.h"
#include "game/seams/seam_log.h"

namespace {
CBattleMission* g_mission = nullptr;
}

int CBattleMission::BuildRoster() {
    RecordSeamCall("CBattleMission::BuildRoster");
    return 1;
}

void CBattleMission::Initialize() {
    RecordSeamCall("CBattleMission::Initialize");
}

void CBattleMission::RestoreFromSnapshot() {
    RecordSeamCall("CBattleMission::RestoreFromSnapshot");
}

void CBattleMission::RestoreEventGroups(const std::uint8_t* /*part*/) {
    RecordSeamCall("CBattleMission::RestoreEventGroups");
}

void CBattleMission::StartEvents() {
    RecordSeamCall("CBattleMission::StartEvents");
}

void CBattleMission::ReleaseMission() {
    RecordSeamCall("CBattleMission::ReleaseMission");
}

CBattleMission* CreateBattleMission(zuno::IMemoryAllocator* allocator,
                                    zuno::IMemoryAllocator* dataAllocator) {
    RecordSeamCall("CreateBattleMission");
    if (g_mission != nullptr) return g_mission;
    g_mission = NewGameObject<CBattleMission>(allocator);
    if (g_mission == nullptr) return nullptr;
    g_mission->owner = allocator;
    g_mission->dataAllocator = dataAllocator;
    return g_mission;
}

void ReleaseBattleMission() {
    if (g_mission == nullptr) return;
    g_mission->ReleaseEventGroups();
    g_mission->ReleaseMission();
    DeleteGameObject(g_mission, g_mission->owner);
    g_mission = nullptr;
}

CBattleMission* GetBattleMission() {
    return g_mission;
}
