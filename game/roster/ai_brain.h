// The AI brains of a unit controller: the basic brain of classes 0..3 and the advanced brain of classes 4
// and above, both working on the controller's one state block. A brain chooses and keeps its unit's target
// (with a place in the target's attacker lists), measures it, runs the timers of the current action and
// thinks, at most once per time slice, what the unit does next; what it wants is an AiCommand, a simulated
// pad input. Main thread only.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "game/roster/ai_state.h"

class CAiState;
struct SAiSurroundPattern;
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
    static constexpr std::uint16_t kActionHold = 1;
    static constexpr std::uint16_t kActionAttack = 4;
    static constexpr std::uint16_t kActionApproach = 5;
    static constexpr std::uint16_t kActionKeepDistance = 6;
    static constexpr std::uint16_t kActionLineUp = 7;
    static constexpr std::uint16_t kActionRetreat = 8;
    static constexpr std::uint16_t kActionEmote = 9;
    static constexpr std::uint16_t kActionChase = 10;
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
    // plannerAngle := the facing angle minus the bearing to the other unit, degrees in [-180, 180] (0 when it
    // stands on this one); answers it.
    float AngleToTarget(const CUnitController* other);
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

    // ---- starting actions ----
    void Hold(float seconds);
    // Action 10 toward a target that has a brain, for frames / 60 s, until it is nearer than the limit.
    void StartChase(std::int32_t frames, float limit, std::int32_t gait);
    // Action 4 with attack `index` of the attack table; nothing for an index past the table.
    void StartAttack(std::int32_t index);
    // Action 5 toward a point around the target, or 6 (keep distance) when that point is not usable ground.
    void StartApproach(float baseDistance, float angleDegrees, std::int32_t frames);
    // For the surround planner: a place for a large unit in the candidate's list A (or, unless onlyListA, B)
    // and, unless keepTarget, the candidate as target under a lasting reaction of kind 2; 0 without a place.
    int OfferSlot(CUnitController* candidate, bool onlyListA, bool keepTarget);
    // For the planner's scoring: how far the candidate is for this unit, -1 when it is not to be engaged.
    float EngageDistance(CUnitController* candidate, bool planning);
    // For the surround planner: busy for it (actions 1, 7, 14..16, an attack with flag 0x8, a fresh decision,
    // a unit that cannot take orders); resets plannerAngle.
    int IsBusyForPlanner();

    // ---- movement ----
    // The command toward the point, with the gait.
    void Steer(const zuno::S_VECTOR4& point);
    // The command's direction (normalised on the ground) and move; nothing for a zero ground vector.
    void SetMoveDirection(const zuno::S_VECTOR4& v);
    // 0 +x, 1 -z, 2 -x, 3 +z.
    void SetHeading(std::int32_t code);
    // Action 16 to the point (on the ground) for that long, following the officer's or the squad's
    // position when given; the target is given up.
    void MoveTo(const zuno::S_VECTOR4& point, COfficer* officer, CSquad* squad, float seconds);
    // A route to the move goal in the brain's slot; true when one is ready.
    int PlanRoute(bool force);
    // A route update toward the point at most once a second; true while the route holds.
    int ReplanIfDue(const zuno::S_VECTOR4& point);
    int IsPathBlocked(const zuno::S_VECTOR4& point) const;
    // At most once a second: blocked straight path -> follow the route; clear -> steer straight.
    void CheckDirectPath(const zuno::S_VECTOR4& point);
    int MoveToward(const zuno::S_VECTOR4& point, bool stopNear);
    int FollowRoute();
    // The route walk of action 13: members keep parallel lanes and sidestep what blocks them.
    int FollowRouteAvoiding();
    void UpdateLook();
    // The member's place in the squad's formation around the area or the officer's move target.
    int GetFormationPoint(zuno::S_VECTOR4* out, const CBattleArea* area) const;
    // Clears the command and stops the unit's movement and action.
    void StopMoving();
    // StopMoving that keeps the follow-route bit: the end of the walking actions.
    void EndWalk();
    void ClearWaypoint();

    AiBrainState* state = nullptr;

protected:
    // 0 for classes 0..3, 1 above.
    std::int32_t ClassGroup() const;
    // The area the officer is bound to search in, or null.
    const CBattleArea* GetTetheredArea() const;
    float GetSearchRange() const;
    // The orders Think tries: each answers whether it acted.
    int CheckGateExit();
    int CheckMarchOrder();
    // After a new target: wait (0) while its route is being planned; a target out of reach is given up.
    int CheckTargetRoute();
    int CheckRetreatOrder();
    int CheckOrderStep();
    int FollowOrder();
    int ReturnToFormation();
    int AdvanceToObjective();
    // The first live, targetable enemy member of the squad becomes the move goal; true when one did.
    bool TargetSquadMember(const CSquad& squad);
    int IsApproachReached();
    // The react state (the keep-near one for row 98 when the kind has it) becomes current, with Exit and
    // Enter on a change; the row's reaction lists are taken except for row 98. Without a target or with
    // row 99 no state is current.
    void ChooseState(CAiState* react, CAiState* keepNear);
    // The dispatch both kinds share; false for an action it does not run.
    int RunCommonAction();
    // The action runs.
    int AttackRun();
    int ApproachRun();
    int KeepDistanceRun();
    int RetreatRun();
    int ChaseRun();
    int MoveToRun();
    int FollowLeaderRun();
    // The approach point turned aside by 20 degrees; false when that point is blocked.
    int TurnAside(zuno::S_VECTOR4* p, const zuno::S_VECTOR4& offset, const zuno::S_VECTOR4& targetPosition);
    int PickFreeSide(zuno::S_VECTOR4* p, const zuno::S_VECTOR4& offset, const zuno::S_VECTOR4& targetPosition);
    // Buttons 0x10, and 0x40 with a wide row, and the step vector as the direction.
    void WalkStep();
    // The route operations' layer: 1 when the controller's kind takes layer 1.
    std::int32_t RouteLayer() const;
};

class CAiBrainBasic : public CAiBrain {
public:
    // Base Init; the state bound to the controller and this brain.
    int Init(CUnitController* controller, AiBrainState* state) override;
    // Gives back the route slot as the base does (an unreleased slot is never reused), then the state's.
    void Release() override;
    // RefreshUnit; without a unit the brain is suspended, else unless suspended StepTimers.
    void Update(float dt) override;
    void PickTactic() override;
    int RunAction() override;
    void SelectState() override;

    CAiStateReactBasic reactState;
};

class CAiBrainAdvanced : public CAiBrain {
public:
    // The player planner's marks: busy for the planner (set with a surround slot, refreshed by the planner's
    // prune), moved from list B to list A by a pattern, to leave list A after the pattern run.
    static constexpr std::uint32_t kFlagSurroundSlot = 0x1;
    static constexpr std::uint32_t kFlagMovedToA = 0x2;
    static constexpr std::uint32_t kFlagLeaveA = 0x4;

    int Init(CUnitController* controller, AiBrainState* state) override;
    void Release() override;
    // As the basic one; the get-up timer runs down to -1 while the brain is not suspended.
    void Update(float dt) override;
    // Every 5 s a new tactic 0..2; the action time ends in any case.
    void PickTactic() override;
    // Nothing while the start delay runs; else the common dispatch with the line-up and the emote.
    int RunAction() override;
    void SelectState() override;
    // A unit that is down gets up after a random delay of up to a second; else the action ends.
    void OnActionEnd() override;

    // Action 7: attack `attackIndex` from slot `slot` of a line (five abreast, rows 200 apart) before the
    // anchor. Ignored above slot 49 or while lining up already.
    void StartLineUp(const zuno::S_VECTOR4& anchor, std::int32_t attackIndex, std::int32_t slot);
    // The surround planner's slot: a random start delay below the pattern's spread count (frames).
    void AssignSurroundSlot(const SAiSurroundPattern* record, std::int32_t value);

    float getUpTimer = 0.0f;
    std::uint32_t flags = 0;
    zuno::S_VECTOR4 lineUpAnchor = {};
    zuno::S_VECTOR4 lineUpOffset = {};
    CAiStateReact reactState;
    CAiStateKeepNear keepNearState;

private:
    int LineUpRun();
    int EmoteRun();
};
