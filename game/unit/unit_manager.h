// Least form: the manager takes its pool of unit records, hands them out, copies a spawn record's model id
// and position into them and marks them active; a linked spawn also takes the team and the linked flag; it
// runs no unit, releases none alone, saves and restores nothing; its taken records stand for the active
// list; the end-of-frame step sends no effect request; releasing a unit only marks it inactive, its record
// stays taken.
// The battle's units: a pool from which units are taken and initialised from spawn records.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"

namespace zuno {
class IMemoryAllocator;
}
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
    // Takes `capacity` unit records from the allocator; 1, or 0 when they cannot be had.
    int LoadAll(zuno::IMemoryAllocator* unitAllocator, std::int32_t capacity);
    // Releases every unit and gives the records back.
    void ReleaseAll();
    // The live units of a resumed battle restore their part of the snapshot (null: none).
    void RestorePropSnapshot(const std::uint8_t* part);
    // The next free unit of the pool, linked as used; null when none is free.
    CUnit* TakeUnit();
    // 1 when the unit was initialised from the record; a non-zero count adds it to the live units.
    int InitUnitFromSpawn(CUnit* unit, const SUnitSpawnRecord& spawn, std::int32_t count);
    // The end-of-frame step of the battle frame: the effect requests the units made this frame go out.
    void FlushEffectRequests();
    // A linked unit (kindFlags 0x4) of the type and variant for the team; null while kMaxLinkedUnits live
    // or when no unit is free. A unit whose initialisation fails comes back unlinked and uncounted.
    CUnit* SpawnLinkedUnit(std::int32_t type, std::int32_t variant, std::int32_t team, std::uint32_t bits,
                           std::int32_t extra);
    // Releases a unit that leaves the battle: its counters lowered, its record back to the pool.
    void ReleaseUnit(CUnit* unit);

    static constexpr std::int32_t kMaxLinkedUnits = 30;

    // The allocator that made the manager, and the one its records came from.
    zuno::IMemoryAllocator* allocator = nullptr;
    zuno::IMemoryAllocator* unitAllocator = nullptr;
    CUnit* pool = nullptr;
    std::int32_t poolSize = 0;
    // Units of the pool taken so far.
    std::int32_t taken = 0;
    // Live units and how many may live at once.
    std::int32_t count = 0;
    std::int32_t unitLimit = 0;
    std::int32_t linkedCount = 0;

    // The units' part of the mid-battle image at start: its end, or null when it does not fit before limit.
    std::uint8_t* WritePropSnapshot(std::uint8_t* start, std::uint8_t* limit) const;
};
