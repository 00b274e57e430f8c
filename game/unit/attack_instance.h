// Least form: an attack instance keeps its flags, owner, identifier, row, placement, list links and parameter
// unit only; it moves, tests, sounds and shows nothing, its tear-down stops nothing, and its parameter unit
// is never a roster officer's unit nor takes the owner's attack context flags; stepping a unit's attacks,
// refreshing its hit records and releasing them only record their call.
// The battle's damaging volumes and the records of the hits they make, both nodes of the battle's pools.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"

class CUnit;
struct SAttackTrail;

class CAttackInstance {
public:
    static constexpr std::uint32_t kFlagLive = 0x1;
    // Set while the parameter unit is player-controlled.
    static constexpr std::uint32_t kFlagPlayerParameter = 0x10;
    // slot: the unit's two body volumes are 0 and 1; launched attacks come from the pool.
    static constexpr std::uint16_t kSlotPooled = 2;

    // The pool's tear-down: stops the instance's sounds and effects, and answers whether it was live (the
    // flag is cleared) so that only live instances go back to the free list.
    bool ReleaseFromPool();
    // Starts the attack of a table-30 row from `owner` (null: the world unit) at `placement` (three axes,
    // then the position), with a new identifier.
    void Launch(CUnit* owner, const std::uint8_t* attackRow, const zuno::S_VECTOR4 (&placement)[4]);
    // The unit whose stats the attack uses: a linked unit's summoner while that is active and not being
    // removed, then the unit it is redirected to.
    void SetParameterUnit(CUnit* unit);
    // A body volume made ready for a new unit: its hit list and row cleared, live, and bound to the unit.
    void ResetFor(CUnit* unit);

    std::uint32_t flags = 0;
    // Null for the attacks of the battle manager's world unit.
    CUnit* owner = nullptr;
    std::int32_t attackId = 0;
    // A player's attack trail lent to the attack as its hit list, or null.
    SAttackTrail* externalHits = nullptr;
    const std::uint8_t* row = nullptr;
    zuno::S_VECTOR4 placement[4] = {};
    // Links in the owner's attack list, oldest to newest.
    CAttackInstance* olderLink = nullptr;
    CAttackInstance* newerLink = nullptr;
    CUnit* parameterUnit = nullptr;
    std::uint16_t slot = 0;
    // The volume, its rows, timers and effects.
    std::uint8_t state[688];
    CAttackInstance* next = nullptr;
    CAttackInstance* previous = nullptr;

    // Moves every launched attack of the unit's attack list by the two steps (real and scaled).
    static void StepAll(CUnit* unit, float firstStep, float secondStep);
};

// A hit that an attack made on a unit, kept per player for the lock-on and the hit memory.
struct CHitRecord {
    std::uint8_t state[48];
    CHitRecord* next = nullptr;
    CHitRecord* previous = nullptr;

    // Ages the unit's hit records and drops those that ran out, before its attacks move.
    static void RefreshAll(CUnit* unit);
    // Gives every hit record of the unit back to its list.
    static void ReleaseAll(CUnit* unit);
};

// Ends every attack of the list that starts at `first` (linked newer-wards): each is unlinked and stopped,
// and a pooled one still live goes back to the battle's attack pool.
void ReleaseAttackList(CAttackInstance* first);
