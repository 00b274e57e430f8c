// The mission-event actions that change one officer's settings or act around it.
#include "game/event/event_action.h"

#include "game/battle/battle_manager.h"

int SpawnPropsAtOfficer::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetParam(1);
    propType = GetParam(2);
    count = GetParam(3);
    return 1;
}

int SpawnPropsAtOfficer::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}

void SpawnPropsAtOfficer::Apply(COfficer* officer) {
    CBattleManager* battle = GetBattleManager();
    if (officer == nullptr || battle == nullptr) return;
    battle->SpawnPropsAround(officer, static_cast<std::int16_t>(propType), static_cast<std::int16_t>(count));
}
