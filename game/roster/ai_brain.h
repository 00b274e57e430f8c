// Least form: neither brain kind chooses targets, thinks, runs actions or states; Init clears the state
// block to its starting values, SetAttackCapacities gives no attacker places, IsUnitUnableToAct answers 0.
// The AI brains of a unit controller: the basic brain of classes 0..3 and the advanced brain of classes 4
// and above, both working on the controller's one state block.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"

class CAiState;
class COfficer;
class CSquad;
class CUnit;
class CUnitController;

// The simulated pad input a brain writes and the controller copies into its unit.
struct AiCommand {
    zuno::S_VECTOR4 direction = {0.0f, 0.0f, 1.0f, 0.0f};
    std::uint8_t move = 0;  // 1: walk along the direction
    std::uint8_t slow = 0;  // 1: half speed
    std::uint32_t pressedButtons = 0;
    std::uint32_t heldButtons = 0;
};

// The block both brains of a controller work on; re-initialised whenever a brain is chosen.
struct AiBrainState {
    AiCommand command;
    zuno::S_VECTOR4 stepVector = {};
    zuno::S_VECTOR4 approachOffset = {};
    zuno::S_VECTOR4 lookDirection = {};
    CUnitController* controller = nullptr;
    CSquad* squad = nullptr;
    COfficer* officer = nullptr;
    CUnit* unit = nullptr;
    std::int32_t routeHandle = -1;
    CAiState* currentState = nullptr;
    std::int32_t mode = 0;
    float retreatTime = 0.0f;
    std::int32_t routeStatus = 6;
    std::int32_t gait = 0;
    float chaseLimit = 500.0f;
    float reactionTime = 0.0f;
    float actionTime = 0.0f;
    float sinceDecision = 0.0f;
    float startDelay = 0.0f;
    float replanTimer = 0.0f;
    float stuckTimer = 1.0f;
    COfficer* moveToOfficer = nullptr;
    CSquad* moveToSquad = nullptr;
    std::uint8_t suspended = 0;
    std::uint8_t situationBits = 0;
    std::uint8_t retreatStarted = 0;
    std::uint8_t unitFlagCopy = 0;
    float approachDistance = 0.0f;
    float approachRefresh = 0.0f;
    std::uint8_t visibleToPlayer = 0;
    std::uint8_t smallAttackerCapacity = 0;
    std::uint8_t largeAttackerCapacity = 0;
    float engageRange = 0.0f;
    float sightRange = 0.0f;
    // The place held in the target's attacker lists.
    static constexpr std::int32_t kRoleNone = 0;
    static constexpr std::int32_t kRoleListA = 1;
    static constexpr std::int32_t kRoleListB = 2;
    static constexpr std::int32_t kRoleListC = 3;
    std::int32_t attackRole = kRoleNone;
    const std::uint8_t* paramRow = nullptr;
    const void* reactionTableA = nullptr;
    const void* matchedEntryA = nullptr;
    const void* reactionTableB = nullptr;
    const void* matchedEntryB = nullptr;
    const void* slotRecord = nullptr;
    std::int32_t reactionKind = 0;
    std::int32_t choiceKind = 0;
    std::int32_t slotValue = 0;
    std::int32_t unitState = 37;
    float targetDistance = 0.0f;
    float targetAngle = 0.0f;
    float plannerAngle = 0.0f;
    float targetHeight = 0.0f;
    std::int32_t attackIndex = 0;
    std::uint32_t attackButtons = 0;
    std::uint32_t attackFlags = 0;
    float attackAngle = 0.0f;
    float approachAngle = 0.0f;
    float tacticCountdown = 0.0f;
    std::int32_t tactic = 0;
    CUnitController* nearestPlayer = nullptr;
    std::int32_t sideTry = 0;
    float stuckMeasure = 0.0f;
    std::uint16_t motionA = 0;
    std::uint16_t motionB = 0;
    std::uint16_t variant = 0;
    std::uint8_t attackDone = 0;
    std::uint8_t lostBattle = 0;
    float followTime = 0.0f;
    float retargetLock = 0.0f;
};

// The brain interface the controller drives.
class CAiBrain {
public:
    virtual ~CAiBrain() = default;
    // Clears the state block to its starting values and binds the controller's squad, officer and unit; 1.
    virtual int Init(CUnitController* controller, AiBrainState* state);
    virtual void Release();
    virtual void Update(float dt);
    virtual void ClearAttackRole();
    // Think from the roster's sliced pass; consumes the controller's think-time.
    void Think();
    // How many attackers of each size may engage this brain's unit.
    void SetAttackCapacities(std::int32_t unitClass);
    int IsUnitUnableToAct() const;
    // The pad-driven step: 1 while the brain has a step queued, and running it.
    int HasQueuedStep() const;
    void RunQueuedStep();

    AiBrainState* state = nullptr;
    // Set while a pad-driven brain has nothing queued.
    std::uint8_t busy = 0;
};

class CAiBrainBasic : public CAiBrain {};

class CAiBrainAdvanced : public CAiBrain {};
