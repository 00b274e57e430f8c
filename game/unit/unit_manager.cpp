#include "game/unit/unit_manager.h"

#include "game/seams/seam_log.h"
#include "game/unit/unit.h"

CUnit* CUnitManager::TakeUnit() {
    RecordSeamCall("CUnitManager::TakeUnit");
    if (pool == nullptr || taken >= poolSize) return nullptr;
    return &pool[taken++];
}

int CUnitManager::InitUnitFromSpawn(CUnit* unit, const SUnitSpawnRecord& spawn, std::int32_t counted) {
    RecordSeamCall("CUnitManager::InitUnitFromSpawn");
    if (unit == nullptr) return 0;
    unit->model.Create(unit, spawn.modelId, 0, 0);
    unit->position = spawn.position;
    unit->status.statusFlags.words[0] |= CUnitStatus::kActive;
    if (counted != 0) ++count;
    return 1;
}
