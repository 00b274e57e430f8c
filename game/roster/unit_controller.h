// Least form: the officer mirrors set no guard stance, refresh no hold state, repaint nothing and give no
// standing effect or level.
// A unit controller of the battle roster: the roster's handle on one fighting unit. It ties the unit to its
// officer and squad, keeps the unit's battle values while the unit lives and after it is gone, owns the two
// AI brains with their state block and the driver that lists who attacks it. The roster makes a fixed pool of
// 400 at battle start; controller 0 is the first player's character, 1 the second player's in two-player
// play.
#pragma once

#include <cstddef>
#include <cstdint>

#include "math/math_types.h"
#include "game/roster/ai_brain.h"

namespace zuno {
class CByteReader;
class IMemoryAllocator;
}  // namespace zuno
class CBattleArea;
class COfficer;
class CSquad;
class CUnit;
class CUnitDriver;

// The controller's leading block: the values the roster snapshot saves, in their saved order. It is 208
// bytes, written and read field by field in little-endian order.
struct SUnitControllerRecord {
    std::uint32_t state = 0;
    std::uint32_t state2 = 0;
    std::uint8_t kind = 0;
    std::uint8_t lookA = 0;
    std::int16_t nameIndex = 0;
    std::uint8_t slot = 0;
    std::uint8_t lookB = 0;
    std::uint8_t spare0[2] = {};
    zuno::S_VECTOR4 homePosition = {};
    zuno::S_VECTOR4 position = {};
    zuno::S_VECTOR4 facing = {1.0f, 0.0f, 0.0f, 0.0f};
    std::uint16_t characterId = 0;
    std::uint8_t unitClass = 0;  // 0..3 take the basic brain, 4 and above the advanced one
    std::uint8_t gate = 255;
    std::uint16_t aiRow = 0;
    std::uint8_t spare1[10] = {};
    std::int32_t maxHealth = 0;
    std::int32_t health = 0;
    std::int32_t healthTrail = 0;
    std::int32_t leaderValue = 0;
    std::int16_t gaugeMax = 0;
    std::int16_t gauge = 0;
    std::int16_t reserved = -1;
    std::int16_t gaugeB = -1;
    std::int16_t attackPercent = 100;
    std::int16_t defencePercent = 100;
    std::uint8_t spare2[4] = {};
    zuno::S_VECTOR4 moveGoal = {};
    zuno::S_VECTOR4 currentWaypoint = {0.0f, 0.0f, 0.0f, 1.0f};
    float moveGoalGround[2] = {};
    float waypointGround[2] = {};  // (0, 0): no waypoint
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
    std::uint8_t spare3[6] = {};

    static constexpr std::uint32_t kSize = 208;
    // Writes the block to `out` (kSize bytes).
    void WriteTo(std::uint8_t* out) const;
    // Reads the block; on a short read nothing is taken and 0 is answered (the reader keeps where).
    int ReadFrom(zuno::CByteReader& in);
};
static_assert(offsetof(SUnitControllerRecord, homePosition) == 16);
static_assert(offsetof(SUnitControllerRecord, characterId) == 64);
static_assert(offsetof(SUnitControllerRecord, maxHealth) == 80);
static_assert(offsetof(SUnitControllerRecord, gaugeMax) == 96);
static_assert(offsetof(SUnitControllerRecord, moveGoal) == 112);
static_assert(offsetof(SUnitControllerRecord, moveGoalGround) == 144);
static_assert(offsetof(SUnitControllerRecord, targetIndex) == 176);
static_assert(offsetof(SUnitControllerRecord, thinkTime) == 184);
static_assert(offsetof(SUnitControllerRecord, previousTargetIndex) == 200);
static_assert(sizeof(SUnitControllerRecord) == SUnitControllerRecord::kSize);

// Its part files:
//   game/roster/unit_controller.cpp  the controller
//   game/roster/squad_setup.cpp      its set-up from its squad
//   game/roster/remote_follow.cpp    the remote follow of an online battle's other player
//   game/roster/unit_controller_spawn.cpp  its unit's spawn
class CUnitController : public SUnitControllerRecord {
public:
    // state.
    static constexpr std::uint32_t kStateInPlay = 0x1;
    static constexpr std::uint32_t kStatePlayerCharacter = 0x2;
    static constexpr std::uint32_t kStateDefeated = 0x4;
    static constexpr std::uint32_t kStateRepresentative = 0x40;
    static constexpr std::uint32_t kStateHumanControlled = 0x80;
    static constexpr std::uint32_t kStateFromGate = 0x100;
    static constexpr std::uint32_t kStateRemote = 0x400;
    static constexpr std::uint32_t kStateMoveOrder = 0x800;
    static constexpr std::uint32_t kStateFacingOrder = 0x1000;
    // The remote follow's hand-over: a motion playing, a motion received with or without a position, a
    // position check, a knock-down and a get-up pending.
    static constexpr std::uint32_t kStateRemoteMotionPlaying = 0x4000;
    static constexpr std::uint32_t kStateRemoteMotionAt = 0x8000;
    static constexpr std::uint32_t kStateRemoteMotion = 0x10000;
    static constexpr std::uint32_t kStateRemoteCheck = 0x40000;
    static constexpr std::uint32_t kStateRemoteKnockDown = 0x100000;
    static constexpr std::uint32_t kStateRemoteGetUp = 0x200000;
    static constexpr std::uint32_t kStateOneShotReported = 0x400000;
    static constexpr std::uint32_t kStateNamedOfficer = 0x800000;
    static constexpr std::uint32_t kStateMirror10000 = 0x1000000;
    static constexpr std::uint32_t kStateOfficerRefresh = 0x2000000;
    static constexpr std::uint32_t kStateHealthChanged = 0x4000000;
    static constexpr std::uint32_t kStateRetreatMirror = 0x8000000;
    static constexpr std::uint32_t kStateMirror10000000 = 0x10000000;
    static constexpr std::uint32_t kStateMirror2000A = 0x20000000;
    static constexpr std::uint32_t kStateMirror2000B = 0x40000000;
    static constexpr std::uint32_t kStateMirror4000 = 0x80000000u;
    // The brain's route walk: a route is held, the unit follows it, it steps round what blocks the lane.
    static constexpr std::uint32_t kStateRouteInUse = 0x8;
    static constexpr std::uint32_t kStateFollowRoute = 0x10;
    static constexpr std::uint32_t kStateAvoid = 0x20;
    // state2.
    static constexpr std::uint32_t kState2Mirror4000 = 0x1;
    static constexpr std::uint32_t kState2ActionMirror = 0x2;
    // Kept for callers that name the named-officer bit by its number.
    static constexpr std::uint32_t kStateBit23 = kStateNamedOfficer;

    static constexpr std::int32_t kPoolSize = 400;
    static constexpr std::uint16_t kNoIndex = 999;
    static constexpr std::uint16_t kNoCharacter = 2000;
    static constexpr std::int32_t kNoPlayer = 2;
    static constexpr std::int32_t kFirstAdvancedClass = 4;
    static constexpr std::int32_t kDamageCounterCap = 99999;
    static constexpr float kHitTime = 5.0f;
    static constexpr float kOnlineZeroHealthLimit = 8.0f;
    static constexpr std::uint16_t kSpawnMarker = 10000;
    static constexpr std::int16_t kEventCountdownMax = 80;
    static constexpr std::int32_t kStatMinimum = 1;
    static constexpr std::int32_t kStatMaximum = 10000;

    // Life cycle (the roster and the squads).
    explicit CUnitController(std::int32_t index = 0);
    CUnitController(const CUnitController&) = delete;
    CUnitController& operator=(const CUnitController&) = delete;
    // Makes the driver from the allocator: a player driver for controller 0, and 1 in two-player play. 1, or
    // 0 when the driver cannot be made.
    int Attach(zuno::IMemoryAllocator* allocator);
    // Puts the controller into play as member `slot` of the squad; 1, or 0 when its unit cannot be spawned.
    int Spawn(CSquad* squad, std::uint32_t slot);
    // The squad's member set-up: describes the controller's unit as member `slot` of the squad. 0.
    int InitFromSquad(CSquad* squadToJoin, std::uint32_t slot);
    // Takes the controller out of play: its attackers and its target let go, its unit and brain forgotten.
    int Detach();
    // Detaches and frees the driver and the controller (made from `allocator`); nothing for null.
    static void Destroy(zuno::IMemoryAllocator* allocator, CUnitController* controller);
    // The brain of the class becomes the active one, initialised with the state block.
    void SelectBrain(std::int32_t unitClass);

    // Targeting.
    void SetTarget(CUnitController* newTarget);
    void ClearTarget(std::int32_t forget);

    // The snapshot entry: the leading block, the officer's and the squad's table indices, the driver's
    // entry. Null when it does not fit before limit.
    std::uint8_t* WriteSnapshot(std::uint8_t* out, std::uint8_t* limit) const;
    // Reads the entry back: the officer and the squad bound by their indices in the roster's tables (an
    // index past a table binds its first entry, none for an empty table), the driver attached, the brain of
    // the class chosen; unit and targets are forgotten. 0, with nothing taken, when the entry is short.
    int ReadSnapshot(zuno::CByteReader& in);

    // The frame update (every live controller, every frame): the unit's values back into the controller,
    // then the attack and defence percentages.
    void FrameSync(float dt);
    void RefreshStats();
    // The movement pass's mirrors of the controller's and the officer's flags into the unit.
    void PushStateToUnit();
    void PushLateFlagsToUnit();
    void PushOfficerFlagsToUnit();
    void RefreshUnitFromOfficer();
    // The brain dispatch: the sliced think, the per-frame update, the pad-driven step (the brain's unit
    // refreshed, then its timers stepped unless it is suspended; without a unit it is suspended).
    void BrainTick();
    void UpdateBrain(float dt);
    void StepHumanBrain(float dt);
    // The remote follow, every frame, of a unit the other machine of an online battle moves: the unit walks,
    // plays and presses what the peer last sent, and is put in place when it falls too far behind. 1.
    std::int32_t FollowRemote();
    // The unit's simulated stick toward the move goal; with checkTurn a stick far off the remote facing
    // gives way to it.
    void SteerToMoveGoal(bool checkTurn);
    // The unit's ground position toward the point, at most 25 units a call unless noLimit (then onto the
    // point, and onto the move goal).
    void MoveUnitToward(const zuno::S_VECTOR4& point, std::int32_t noLimit);
    void SnapToMoveGoal();
    // The unit plays the remote motion with the remote facing, values and direction.
    void ApplyRemoteMotion();
    void ClearUnitInput();
    void PressGuardButtons();
    // Presses button 0x08 and caps the unit's blend value at 1.
    void PressButton8();
    // Whether the unit's motion is one the online sender sends as it is.
    int IsSpecialMotion() const;
    // Remote code 132 with a motion outside the plain moves (0..6, 10..18, 35..37).
    int IsSpecialRemoteMotion() const;
    // Resets the working block of the active brain's current state.
    void ResetBrainWorkingBlock();
    // The unit's position, facing and second gauge, before the snapshot is written.
    void CaptureUnitState();

    // Queries.
    std::int32_t GetPlayerIndex() const;
    // 1 for the unit of player p's own officer.
    int IsPlayerOfficerUnit(std::int32_t player) const;
    std::int32_t GetOwnerPlayer() const;
    // The grade the unit shows: a named officer's mood class 4 raises it by one (at most 9), 5 makes it 9.
    std::int32_t GetGrade() const;
    int IsSquadPositionSource() const;
    int IsOfficerInPlayerParty() const;
    // The unit's base position while the unit is in play, else the controller's position.
    void GetWorldPosition(zuno::S_VECTOR4* out) const;
    // The area an area-bound officer names (its current area); null when the officer is not area-bound or
    // names no area of the roster.
    CBattleArea* GetTetheredArea() const;
    // 1 when there is a tethered area and position lies outside its cells.
    int IsOutsideTetheredArea() const;
    // 1 when the officer's character entry row carries its route-layer flag: its routes take layer 1.
    int HasKindFlag() const;
    // The action code sent to the peer for the unit; 0 without a unit.
    std::int32_t GetNetActionCode() const;
    // Online only: whether the other machine moves this unit (flag 0x400). A player's character is remote
    // unless it is the local player's; any other unit is remote on the machine that does not commit the
    // battle.
    void UpdateRemoteFlag();
    // Stores position x 0.002, truncated, as the controller's 500-unit cell (x, z) and answers it.
    const std::int32_t* UpdateCell500();
    // Stores position x 0.0004, truncated, as the controller's 2,500-unit block (x, z) and answers it.
    const std::int32_t* UpdateCell2500();
    int IsDefeated() const { return (state & kStateDefeated) != 0 ? 1 : 0; }
    int IsInPlay() const { return (state & kStateInPlay) != 0 ? 1 : 0; }
    int HasStateBit23() const { return (state & kStateBit23) != 0 ? 1 : 0; }
    int IsPadControlled() const { return (state & kStateHumanControlled) != 0 ? 1 : 0; }
    // The move goal (x, y, z, 1) with its ground pair (x, z).
    void SetMoveGoal(const zuno::S_VECTOR4& point) {
        moveGoal = {point.x, point.y, point.z, 1.0f};
        moveGoalGround[0] = point.x;
        moveGoalGround[1] = point.z;
    }
    // The second goal vector, a ground point (x, 0, z, 1), with its ground pair.
    void SetFaceGoal(float x, float z) {
        currentWaypoint = {x, 0.0f, z, 1.0f};
        waypointGround[0] = x;
        waypointGround[1] = z;
    }
    // Takes a saved unit description back: the whole leading record, goals and timers included.
    void CopyDescription(const SUnitControllerRecord& saved) {
        static_cast<SUnitControllerRecord&>(*this) = saved;
    }

    // Orders for a remote unit.
    void SetMoveTarget(const zuno::S_VECTOR4& target);
    void SetFacing(const zuno::S_VECTOR4& direction);
    void NormalizeFacing();

    // Each stores the value clamped to 1..10,000 as the attack or the defence percent and returns it.
    std::uint32_t SetStatA(std::uint32_t value);
    std::uint32_t SetStatB(std::uint32_t value);

    // The unit spawn: where it appears (the last point-test result; the home position follows), the spawn
    // (1 when a unit was spawned; 0 without a free unit or, for a computer unit, before its character's
    // resources are loaded) and the officer's settings on the new unit.
    int ChooseSpawnPoint(std::uint32_t slot, zuno::S_VECTOR4* outPosition, zuno::S_VECTOR4* outFacing,
                         std::int32_t useOfficerPoint);
    // 1 without a stage, in area 2, or where the grid does not block the point and no map object covers it.
    static int IsSpawnPointUsable(const zuno::S_VECTOR4& point);
    int SpawnUnit();
    void ApplyOfficerToUnit();
    // The unit's skills become player 0's or 1's chosen skills (online, skill 49 at least at the battle's
    // online level).
    void LoadPlayerSkills(std::int32_t player);
    // The spawn record's size rule: large, random (rank and file) or the group row's.
    std::uint32_t SpawnScaleMode() const;
    // Player p's camera set follows the fresh unit and starts again behind it.
    void AttachPlayerCameras(std::int32_t player);
    // How the map marks the unit (CUnit::kSideMark...).
    std::uint8_t SideMarkOf() const;
    // The side the unit fights on: its squad's team, else its officer's (0 without either).
    std::uint8_t SquadSide() const;
    // The officer's standing effect 0..3 on the unit: 0 ends the unit's after kStandingEffectClearDelay.
    static constexpr float kStandingEffectClearDelay = 0.01f;
    void ApplyStandingEffect();

    // Online: offers the frame's damage to the peer (a player character's fall to 0, a representative's
    // loss).
    void SendDamage(std::int32_t oldHealth, std::int32_t newHealth, bool hit);

    // Combat events.
    void OnHitBy(CUnitController* attacker);
    // The health trail, the peak a health bar fades from, := value held within 1 and maxHealth.
    void SetPeakHealth(std::int32_t value);
    // The unit's and the controller's health := value (never below 1 on the controller); 0 defeats.
    void ApplyHealth(CUnitController* attacker, std::int32_t value, std::int32_t notify);
    // 1 when OnDefeated ran.
    std::int32_t Defeat(CUnitController* attacker, std::int32_t notify);
    // The killer is credited, the squad and the area are told: the area's result.
    std::int32_t OnDefeated(CUnitController* killer, std::int32_t cause);
    // The unit's item drop when it is due; the drop's result, or 0.
    std::int32_t TryDrop();
    // Whether the (x, z) point lies where the unit may go: within its officer's area and navigation cell
    // when it has them, and within 500 units.
    int IsWithinLeash(const float* point) const;
    // Whether the battle map and the unit effects show the special marker for the unit.
    int ShowsSpecialMarker() const;
    // Raises item effect `kind` for the controller when its officer is a player's officer; 1 when raised.
    int RaiseEventIfPlayerOfficer(std::int32_t kind, std::int32_t upgrade);
    // Raises item effect `kind` for the controller when its officer has been defeated; 1 when raised.
    int RaiseEventIfOfficerDefeated(std::int32_t kind, std::int32_t upgrade);

    COfficer* officer = nullptr;
    CSquad* squad = nullptr;
    std::int32_t index = 0;
    CAiBrain* activeBrain = nullptr;
    CAiBrainBasic basicBrain;
    CAiBrainAdvanced advancedBrain;
    CAiBrain* advancedSlot = nullptr;  // the advanced brain while it is the active one
    CUnit* unit = nullptr;
    CUnitController* target = nullptr;
    void* spawnPointer = nullptr;
    CUnitController* lastAttacker = nullptr;
    CUnitDriver* driver = nullptr;
    std::uint8_t aiBytes[16] = {};
    zuno::S_VECTOR4 aiVector = {};
    std::uint8_t aiValues[24] = {};
    float hitTimer = 0.0f;
    std::int16_t eventCountdown = 0;
    std::uint16_t spawnMarker = 0;
    std::int32_t hittingPlayer = kNoPlayer;
    AiBrainState brainState;
    float remoteFacingX = 1.0f;
    float remoteFacingZ = 0.0f;
    float remoteValues[2] = {};
    float remoteDirection[2] = {1.0f, 0.0f};
    std::uint16_t remoteMotion = 0;
    std::uint16_t remoteRetries = 0;
    std::int16_t remoteAction = 0;
    std::uint8_t remoteCode = 0;
    std::uint8_t remotePreviousCode = 0;
    // The 500-unit cell of position at the last UpdateCell500.
    std::int32_t cell500[2] = {};
    // The 2,500-unit block of position at the last UpdateCell2500.
    std::int32_t cell2500[2] = {};

    // OnDefeated's credit of a player's killer and the area's reaction to the defeat.
    void CreditKiller(CUnitController& killer);
    std::int32_t ReactInArea(CUnitController* killer);

    // The allocator the driver came from.
    zuno::IMemoryAllocator* driverAllocator = nullptr;
    // The battle manager's movement pass shows the officer's banner once, when the unit first moves.
    static constexpr std::uint8_t kBannerShown = 2;
    std::uint8_t bannerState = 0;
    // The unit budget's ground distance to the nearest player, at most 10,000.
    std::uint16_t playerDistance = 0;
    // What the unit effects read of the controller: its rank (at most 2 or above) and its order kind (7
    // marks the unit's condition word).
    std::uint8_t rank = 0;
    std::uint16_t orderKind = 0;
    static constexpr std::uint32_t kStateBit10 = 0x400;
    int HasStateBit10() const { return (state & kStateBit10) != 0 ? 1 : 0; }
};
