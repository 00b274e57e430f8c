#include "game/unit/unit_manager.h"

#include <memory>
#include <new>

#include "app/memory_pools.h"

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

CUnit* CUnitManager::SpawnLinkedUnit(std::int32_t type, std::int32_t variant, std::int32_t team, std::uint32_t,
                                     std::int32_t) {
    RecordSeamCall("CUnitManager::SpawnLinkedUnit");
    if (linkedCount >= kMaxLinkedUnits) return nullptr;
    CUnit* unit = TakeUnit();
    if (unit == nullptr) return nullptr;
    SUnitSpawnRecord spawn;
    spawn.modelId = type;
    spawn.variant = variant;
    if (InitUnitFromSpawn(unit, spawn, 1) == 0) return unit;
    unit->status.side = static_cast<std::uint8_t>(team);
    unit->kindFlags |= CUnit::kKindLinked;
    ++linkedCount;
    return unit;
}

int CUnitManager::LoadAll(zuno::IMemoryAllocator* units, std::int32_t capacity) {
    RecordSeamCall("CUnitManager::LoadAll");
    if (units == nullptr || capacity <= 0) return 0;
    const auto bytes = static_cast<std::int32_t>(sizeof(CUnit)) * capacity;
    void* memory = units->AllocateAlignedZeroed(bytes, 16, &kGameAllocInfo);
    if (memory == nullptr) return 0;
    pool = static_cast<CUnit*>(memory);
    for (std::int32_t i = 0; i < capacity; ++i) ::new (static_cast<void*>(pool + i)) CUnit;
    unitAllocator = units;
    poolSize = capacity;
    return 1;
}

void CUnitManager::ReleaseUnit(CUnit* unit) {
    RecordSeamCall("CUnitManager::ReleaseUnit");
    if (unit == nullptr) return;
    if (unit->IsActive() && count > 0) --count;
    if ((unit->kindFlags & CUnit::kKindLinked) != 0 && linkedCount > 0) --linkedCount;
    unit->status.statusFlags.words[0] &= ~CUnitStatus::kActive;
    unit->model.CurrentHalf().flags &= ~CUnitModel::kFrameRemove;
}

void CUnitManager::FlushEffectRequests() { RecordSeamCall("CUnitManager::FlushEffectRequests"); }

void CUnitManager::ReleaseAll() {
    RecordSeamCall("CUnitManager::ReleaseAll");
    if (pool == nullptr) return;
    std::destroy_n(pool, poolSize);
    unitAllocator->Free(pool);
    pool = nullptr;
    unitAllocator = nullptr;
    poolSize = 0;
    taken = 0;
    count = 0;
}

void CUnitManager::RestorePropSnapshot(const std::uint8_t* /*part*/) {
    RecordSeamCall("CUnitManager::RestorePropSnapshot");
}

std::uint8_t* CUnitManager::WritePropSnapshot(std::uint8_t* start, std::uint8_t* limit) const {
    RecordSeamCall("CUnitManager::WritePropSnapshot");
    return start != nullptr && start <= limit ? start : nullptr;
}
