#include "game/event/mission_events.h"

#include "game/battle/battle_mission.h"
#include "game/seams/seam_log.h"

void CBattleMission::ReleaseEventGroups() {
    RecordSeamCall("CBattleMission::ReleaseEventGroups");
    eventGroups.groupCount = 0;
}

void PrepareMissionEvents(std::uint32_t /*resume*/) {
    RecordSeamCall("PrepareMissionEvents");
}

void StartMissionEvents() {
    RecordSeamCall("StartMissionEvents");
}
