// Least form: the AI and player steps do nothing, no controller event is raised, a move target is only
// kept, Attach makes no driver, SpawnUnit spawns nothing and ApplyOfficerToUnit does nothing; Spawn only
// describes the controller from its squad (no unit, brain or driver), Detach only takes it out of play.
// A unit controller of the battle roster: the officer it commands for, its unit, its state word and the two
// 16-bit combat values that a level-up replaces. The whole controller comes with the roster.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"

namespace zuno {
class IMemoryAllocator;
}

class COfficer;
class CSquad;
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

    // ---- read and called by the squads ----
    static constexpr std::uint32_t kStateInPlay = 0x1;
    static constexpr std::uint32_t kStateDefeated = 0x4;
    static constexpr std::uint32_t kStateRemote = 0x400;
    // Puts the controller into play as member `slot` of the squad; 1, or 0 when its unit cannot be spawned.
    int Spawn(CSquad* squad, std::uint32_t slot);
    // Takes the controller out of play. 1.
    int Detach();
    std::uint32_t state = 0;
    zuno::S_VECTOR4 position = {};
    std::int32_t health = 0;
    CSquad* squad = nullptr;
    std::int32_t index = 0;
    // The member set-up of a squad (`InitFromSquad`) writes the leading block's values.
    static constexpr std::uint32_t kStatePlayerCharacter = 0x2;
    static constexpr std::uint32_t kStateRepresentative = 0x40;
    static constexpr std::uint32_t kStateHumanControlled = 0x80;
    static constexpr std::uint32_t kStateNamedOfficer = 0x800000;
    // Describes the controller's unit as member `slot` of the squad. 0.
    int InitFromSquad(CSquad* squadToJoin, std::uint32_t slot);
    std::uint32_t state2 = 0;
    std::uint8_t kind = 0;
    std::uint8_t lookA = 0;
    std::int16_t nameIndex = 0;
    std::uint8_t slot = 0;
    std::uint8_t lookB = 0;
    zuno::S_VECTOR4 homePosition = {};
    zuno::S_VECTOR4 facing = {1.0f, 0.0f, 0.0f, 0.0f};
    std::uint8_t unitClass = 0;
    std::uint8_t gate = 255;
    std::uint16_t aiRow = 0;
    std::int32_t maxHealth = 0;
    std::int32_t healthTrail = 0;
    std::int32_t leaderValue = 0;
    std::int16_t gaugeMax = 0;
    std::int16_t gauge = 0;
    std::int16_t reserved = -1;
    std::int16_t gaugeB = -1;
    std::int16_t attackPercent = 100;
    std::int16_t defencePercent = 100;
    zuno::S_VECTOR4 moveGoal = {};
    zuno::S_VECTOR4 currentWaypoint = {0.0f, 0.0f, 0.0f, 1.0f};
    float moveGoalGround[2] = {};
    float waypointGround[2] = {};
    float routePoint[2] = {};
    float previousRoutePoint[2] = {};
    std::uint16_t targetIndex = 999;
    std::uint16_t secondIndex = 999;
    std::uint16_t actionCode = 0;
    std::uint8_t justTargeted = 0;
    std::uint8_t grade = 0;
    float thinkTime = 0.0f;
    float outOfFormationTime = 0.0f;
    std::int32_t secondTimer = 0;
    float zeroHealthTime = 0.0f;
    std::uint16_t previousTargetIndex = 999;
    // ---- the roster's pool ----
    explicit CUnitController(std::int32_t index = 0);
    CUnitController(const CUnitController&) = delete;
    CUnitController& operator=(const CUnitController&) = delete;
    // 1, or 0 when what the controller needs cannot be made.
    int Attach(zuno::IMemoryAllocator* allocator);
    // Destroys the controller and returns it to the allocator; nothing for null.
    static void Destroy(zuno::IMemoryAllocator* allocator, CUnitController* controller);
    // Pool index 0..399, fixed for life.
    // Spawns the controller's unit; 1 when a unit was spawned.
    int SpawnUnit();
    // The officer's settings on the new unit.
    void ApplyOfficerToUnit();
};
