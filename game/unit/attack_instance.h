// Least form: an attack instance keeps its flags, owner, identifier, row and placement only; it moves,
// tests, sounds and shows nothing, and its tear-down stops nothing.
// The battle's damaging volumes and the records of the hits they make, both nodes of the battle's pools.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"

class CUnit;
struct SAttackTrail;

class CAttackInstance {
public:
    static constexpr std::uint32_t kFlagLive = 0x1;

    // The pool's tear-down: stops the instance's sounds and effects, and answers whether it was live (the
    // flag is cleared) so that only live instances go back to the free list.
    bool ReleaseFromPool();
    // Starts the attack of a table-30 row from `owner` (null: the world unit) at `placement` (three axes,
    // then the position), with a new identifier.
    void Launch(CUnit* owner, const std::uint8_t* attackRow, const zuno::S_VECTOR4 (&placement)[4]);

    std::uint32_t flags = 0;
    // Null for the attacks of the battle manager's world unit.
    CUnit* owner = nullptr;
    std::int32_t attackId = 0;
    // A player's attack trail lent to the attack as its hit list, or null.
    SAttackTrail* externalHits = nullptr;
    const std::uint8_t* row = nullptr;
    zuno::S_VECTOR4 placement[4] = {};
    // The volume, its rows, timers and effects.
    std::uint8_t state[720];
    CAttackInstance* next = nullptr;
    CAttackInstance* previous = nullptr;
};

// A hit that an attack made on a unit, kept per player for the lock-on and the hit memory.
struct CHitRecord {
    std::uint8_t state[48];
    CHitRecord* next = nullptr;
    CHitRecord* previous = nullptr;
};
