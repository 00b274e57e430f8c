// Least form: the manager hands out the units of a pool its owner gives it, copies a spawn record's model id
// and position into them and marks them active; it runs no unit and frees none.
// The battle's units: a pool from which units are taken and initialised from spawn records.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"

class CUnit;

// What a unit is made from.
struct SUnitSpawnRecord {
    std::int32_t modelId = 0;
    std::int32_t baseId = 0;
    std::int32_t variant = 0;
    float scale = 1.0f;
    zuno::S_VECTOR4 position = {};
};

class CUnitManager {
public:
    // The next free unit of the pool, linked as used; null when none is free.
    CUnit* TakeUnit();
    // 1 when the unit was initialised from the record; a non-zero count adds it to the live units.
    int InitUnitFromSpawn(CUnit* unit, const SUnitSpawnRecord& spawn, std::int32_t count);

    CUnit* pool = nullptr;
    std::int32_t poolSize = 0;
    // Units of the pool taken so far.
    std::int32_t taken = 0;
    // Live units and how many may live at once.
    std::int32_t count = 0;
    std::int32_t limit = 0;
};
