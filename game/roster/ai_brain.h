// Least form: the kinds' RunAction and SelectState and the advanced PickTactic do nothing; no behaviour state
// runs (none is ever current, so its busy hook, Execute and Update are not reached); Think's movement steps
// (CheckGateExit, CheckMarchOrder, the retreat and order steps) never act, CheckTargetRoute lets the think go
// on, UpdateLook, IsApproachReached and the route planned to a new target do nothing, and StopMoving leaves
// the route bits and the waypoint; IsUnitUnableToAct has no active-state or action-lock test of the unit.
// The AI brains of a unit controller: the basic brain of classes 0..3 and the advanced brain of classes 4
// and above, both working on the controller's one state block. A brain chooses and keeps its unit's target
// (with a place in the target's attacker lists), measures it, runs the timers of the current action and
// thinks, at most once per time slice, what the unit does next; what it wants is an AiCommand, a simulated
// pad input. Main thread only.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"

class CAiState;
class COfficer;
class CSquad;
class CUnit;
class CUnitController;
class CBattleArea;

// The simulated pad input a brain writes and the controller copies into its unit.
struct AiCommand {
    zuno::S_VECTOR4 direction = {0.0f, 0.0f, 1.0f, 0.0f};
    std::uint8_t move = 0;  // 1: walk along the direction
    std::uint8_t slow = 0;  // 1: half speed
    std::uint32_t pressedButtons = 0;
    std::uint32_t heldButtons = 0;

    // Direction (0, 0, 1, 0), no buttons, no move.
    void Clear();
    // The unit's input block: cleared, then the direction, the buttons and the move flag, each copy the unit
    // keeps, and the speed factor (1 moving, 0.5 moving slowly, else 0). Nothing for null.
    void ApplyToUnit(CUnit* unit) const;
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
    // The list-B entry (SAiReactionEntryB) chosen last, or null.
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

// The brain interface the controller drives. The virtual operations are in the game's slot order.
class CAiBrain {
public:
    // Action codes (the controller's actionCode) the base reads.
    static constexpr std::uint16_t kActionIdle = 0;
    static constexpr std::uint16_t kActionAttack = 4;
    static constexpr std::uint16_t kActionApproach = 5;
    static constexpr std::uint16_t kActionRetreat = 8;
    static constexpr std::uint16_t kActionEmote = 9;
    static constexpr std::uint16_t kActionUnitSide = 11;
    static constexpr std::uint16_t kActionAdvance = 13;
    static constexpr std::uint16_t kActionFollowLeader = 14;
    static constexpr std::uint16_t kActionReturn = 15;
    static constexpr std::uint16_t kActionMoveTo = 16;
    static constexpr std::uint16_t kActionGetUp = 17;
    // Times cap here (seconds).
    static constexpr float kTimeCap = 5400.0f;

    virtual ~CAiBrain() = default;
    // Clears the state block to its starting values and binds the controller's squad, officer and unit; 1.
    virtual int Init(CUnitController* controller, AiBrainState* state);
    // Gives back the route slot the brain holds while a stage is loaded.
    virtual void Release();
    // The per-frame step (each kind's).
    virtual void Update(float dt) = 0;
    virtual void PickTactic() = 0;
    // Action 9 (emote) for classes above 3, else 0, for 600 seconds; 1.
    virtual int OnVictory();
    // The officer retreats (unless it already does) and the battle is noted as lost; 0.
    virtual int OnDefeat();
    virtual void OnReturnStart();
    // Idle, the controller's second timer at 10, the out-of-formation time at 0 (past 10) or 5, no reaction.
    virtual void ResetAction();
    virtual void OnAttacked(CUnitController* attacker);
    virtual void ClearAttackRole();
    // mode := mode; with reset (and a mode other than 2) idle for the start delay, at least a second.
    virtual void SetMode(std::int32_t mode, std::int32_t reset);
    virtual int IsBusy() const;
    virtual int IsAction3Done();
    // True without a target; else whether the target is nearer than the approach distance (on the ground).
    virtual int IsTargetInRange() const;
    // True without a target; else whether the target lies within pi/8 of the unit's facing.
    virtual int IsTargetInCone() const;
    // Searches the roster for a target and claims a place on it.
    virtual void FindTarget();
    // Keeps the target in step: a small unit turns on a player within its engage range, and the target
    // turns on this unit when it should.
    virtual void UpdateTarget();
    virtual int RunAction() = 0;
    // Whether the controller could be taken as a target now (within sight, with a free place).
    virtual int CanTarget(CUnitController* candidate);
    virtual void SelectState() = 0;
    // Gets the unit up (button 0x1) while it is down, else ends the action.
    virtual void OnActionEnd();

    // The think of the roster's sliced pass; consumes the controller's think-time unless it stops early.
    void Think();
    // The common part of every kind's Update.
    void StepTimers(float dt);
    void UpdateTargetGeometry();
    int IsValidTarget(const CUnitController* candidate) const;
    // Whether the candidate is a valid target within range and, with checkSlots, has a free place for this
    // unit, and the route tables reach it within a few cells; the distance is written when it is.
    int IsReachable(float range, CUnitController* candidate, float* distance, bool checkSlots) const;
    int CanSeek();
    // Whether the target is kept; a target that is not is cleared.
    int ShouldKeepTarget();
    // Takes a place in the candidate's attacker lists and the candidate as the target; 1 when taken.
    int ClaimTarget(CUnitController* candidate, bool check);
    void FindNearestPlayer();
    // At the mission's end (states 2 and 3) the winners' OnVictory and the others' OnDefeat; else 0.
    int OnMissionEnd();
    void PrepareReaction();
    int IsReactionDone() const;
    // Drops the matched list-B entry (and stops the unit) once it no longer holds or the action is done.
    void CheckReactionHold();
    // The reaction of the kind for param frames (kind 2: until it ends by itself); idle unless retreating.
    void SetReaction(std::int32_t kind, std::int32_t param);
    // No command; idle for that long.
    void Idle(float seconds);
    // The parameter row of the controller and the engage and sight ranges of its officer's behaviour.
    void ApplyRanges();
    // How many small and large attackers may engage the unit, from the AI block; then ApplyRanges.
    void SetAttackCapacities(std::int32_t unitClass);
    // unit := the controller's unit; 0 when there is none.
    int RefreshUnit();
    int IsUnitUnableToAct() const;

    AiBrainState* state = nullptr;

protected:
    // 0 for classes 0..3, 1 above.
    std::int32_t ClassGroup() const;
    // The area the officer is bound to search in, or null.
    const CBattleArea* GetTetheredArea() const;
    float GetSearchRange() const;
    // The steps that belong to the behaviour states and to movement.
    int CheckGateExit();
    int CheckMarchOrder();
    int CheckTargetRoute();
    int CheckRetreatOrder();
    int CheckOrderStep();
    void UpdateLook();
    void PlanRouteToTarget();
    int IsApproachReached();
    // Clears the command and stops the unit's movement and action.
    void StopMoving();
};

class CAiBrainBasic : public CAiBrain {
public:
    // RefreshUnit; without a unit the brain is suspended, else unless suspended StepTimers.
    void Update(float dt) override;
    void PickTactic() override;
    int RunAction() override;
    void SelectState() override;
};

class CAiBrainAdvanced : public CAiBrain {
public:
    void Update(float dt) override;
    void PickTactic() override;
    int RunAction() override;
    void SelectState() override;
};
