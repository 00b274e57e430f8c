#include "game/battle/battle_mission.h"

#include "app/game_singleton.h"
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
    return CreateGameSingleton<CBattleMission>(
        g_mission, allocator,
        [dataAllocator](CBattleMission* mission) { mission->dataAllocator = dataAllocator; });
}

void ReleaseBattleMission() {
    ReleaseGameSingleton<CBattleMission>(g_mission, [](CBattleMission* mission) {
        mission->ReleaseEventGroups();
        mission->ReleaseMission();
    });
}

CBattleMission* GetBattleMission() {
    return g_mission;
}
