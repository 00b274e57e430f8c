// Least form: the AI and player steps do nothing, no controller event is raised, a move target is only
// kept, Attach makes no driver, SpawnUnit spawns nothing and ApplyOfficerToUnit does nothing.
// A unit controller of the battle roster: the officer it commands for, its unit, its state word and the two
// 16-bit combat values that a level-up replaces. The whole controller comes with the roster.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"

namespace zuno {
class IMemoryAllocator;
}

class COfficer;
class CUnit;

class CUnitController {
public:
    static constexpr std::uint32_t kStateBit23 = 0x800000;

    int HasStateBit23() const { return (stateWord & kStateBit23) != 0 ? 1 : 0; }
    // Each stores the value clamped to 1..10,000 as the first or second combat value and returns it.
    std::uint32_t SetStatA(std::uint32_t value);
    std::uint32_t SetStatB(std::uint32_t value);

    std::uint32_t stateWord = 0;
    std::uint16_t combatValues[2] = {};
    // The character the unit plays; kNoCharacter for none.
    static constexpr std::uint8_t kNoCharacter = 255;
    std::uint8_t characterId = kNoCharacter;
    COfficer* officer = nullptr;
    CUnit* unit = nullptr;

    // The movement pass's controller steps: the computer's for a non-player unit, the pad's for a player's.
    void AiStep();
    void PlayerStep();
    // Raises `event` for the controller when its officer is defeated; 1 when raised.
    int RaiseEventIfOfficerDefeated(std::int32_t event, std::int32_t argument);
    // The point the controller's unit is to move to.
    void SetMoveTarget(const zuno::S_VECTOR4& target);
    zuno::S_VECTOR4 moveTarget = {};
    // Below 2 until the officer's banner has been shown.
    static constexpr std::uint8_t kBannerShown = 2;
    std::uint8_t bannerState = 0;

    // ---- the roster's pool ----
    explicit CUnitController(std::int32_t index = 0);
    CUnitController(const CUnitController&) = delete;
    CUnitController& operator=(const CUnitController&) = delete;
    // 1, or 0 when what the controller needs cannot be made.
    int Attach(zuno::IMemoryAllocator* allocator);
    // Destroys the controller and returns it to the allocator; nothing for null.
    static void Destroy(zuno::IMemoryAllocator* allocator, CUnitController* controller);
    // Pool index 0..399, fixed for life.
    std::int32_t index = 0;
    // Spawns the controller's unit; 1 when a unit was spawned.
    int SpawnUnit();
    // The officer's settings on the new unit.
    void ApplyOfficerToUnit();
};
