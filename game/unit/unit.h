// Least form: AssignToPlayer takes no rank (the battle manager holds no player character yet);
// DropModelPart throws no part; of the frame steps the status effect, ComposeBoneMatrices and SaveLastPose
// stay least (unit_frame_steps.cpp).
// The battle unit record: one fixed record per battle character, handed out by the unit manager's pool.
// Its field order is the contract with the spawn, update, movement and combat code: keep it. Stretches that
// other code owns are kept as opaque working storage of their original width.
#pragma once

#include <cstddef>
#include <cstdint>

#include "math/math_types.h"
#include "game/camera/action_row_selection.h"
#include "game/camera/unit_display_requests.h"
#include "game/camera/unit_effect_state.h"
#include "game/camera/unit_effect_slots.h"
#include "game/camera/unit_model.h"
#include "game/camera/unit_pose.h"
#include "game/sound/unit_voice.h"
#include "game/unit/effect_request_list.h"
#include "game/unit/hit_event.h"
#include "game/unit/skill_set.h"

namespace zuno {
class CCamera;
class CSceneContext;
struct S_SKELETON_BONE;
}  // namespace zuno
class CAfterimage;
class CMapObject;
class CStageManager;
struct CCameraTableRow;
class CAttackInstance;
struct CHitRecord;
class CUnitController;
class CEffectInstance;
struct SMotionEntry;
struct UnitActionContext;
class CSceneEnvironmentController;
struct UnitSpawnParams;
struct SSupportEntry;

// A 64-bit flag set kept as two 32-bit words; bit n of word 1 is flag 32 + n. Tests take one mask per word
// and hit when either does.
struct alignas(8) CFlagSet64 {
    std::uint32_t words[2];

    bool HasAny(std::uint32_t lo, std::uint32_t hi) const { return ((words[0] & lo) | (words[1] & hi)) != 0; }
    static bool HasAny(const std::uint32_t* pair, std::uint32_t lo, std::uint32_t hi) {
        return ((pair[0] & lo) | (pair[1] & hi)) != 0;
    }
};
static_assert(sizeof(CFlagSet64) == 8);

// The only input that movement, actions and attacks read: filled by pad control for player units and by
// the AI drivers otherwise.
struct CUnitInput {
    zuno::S_VECTOR4 moveDirection;  // world-space unit direction of the movement stick (y = 0)
    zuno::S_VECTOR4 aimDirection;   // world-space unit direction of the second stick (y = 0)
    zuno::S_VECTOR4 moveStick;      // the movement stick as (x, 0, -y), normalised
    std::uint32_t buttonsPressed;
    std::uint32_t buttonsHeld;
    std::uint32_t buttonsPressedAlt;
    std::uint32_t buttonsHeldHard;
    // The trigger and hold words of both sets together.
    std::uint32_t buttonsPressedAny;
    std::uint32_t buttonsHeldAny;
    float moveMagnitude;  // stick length before normalising
    std::uint8_t spare1[2];
    std::uint8_t moveActive;  // 1 when the stick left its dead zone this frame
    std::uint8_t aimActive;
    std::int32_t focusIndices[2];  // -1 when the input is cleared
    // Working storage; bytes 16 and 17 are the focus switch's left and right latches.
    std::uint8_t work[24];
};
static_assert(sizeof(CUnitInput) == 112);
static_assert(offsetof(CUnitInput, aimDirection) == 16);
static_assert(offsetof(CUnitInput, moveStick) == 32);
static_assert(offsetof(CUnitInput, buttonsPressed) == 48);
static_assert(offsetof(CUnitInput, buttonsHeldHard) == 60);
static_assert(offsetof(CUnitInput, moveMagnitude) == 72);
static_assert(offsetof(CUnitInput, moveActive) == 78);
static_assert(offsetof(CUnitInput, aimActive) == 79);
static_assert(offsetof(CUnitInput, focusIndices) == 80);
static_assert(offsetof(CUnitInput, work) == 88);

// A gauge: its maximum, its current value and a smoothed float copy of the value.
struct SUnitGauge {
    std::int16_t maximum;
    std::int16_t value;
    float smoothed;
};
static_assert(sizeof(SUnitGauge) == 8);

// What CUnitStatus::Reset takes from the general parameter table.
struct SUnitGeneralValues {
    float gaugeBase;  // the special gauge's base maximum
    std::int16_t valueA;
    float valueB;  // stored truncated
};

// The status block of a unit: health, gauges, status words and health phases.
struct CUnitStatus {
    // Status word 0.
    static constexpr std::uint32_t kActive = 0x1;
    static constexpr std::uint32_t kAutoBattle = 0x2;
    static constexpr std::uint32_t kHitMark = 0x40;  // cleared on player assignment and release
    static constexpr std::uint32_t kGeneralFlag = 0x100;
    // Set while the first player's view is held with the player playing on (or absent), and while the
    // absent first player's group special runs: hit resolution then takes no hit on the unit unguarded.
    static constexpr std::uint32_t kSceneHold = 0x400;
    static constexpr std::uint32_t kSpecialGaugeFilled = 0x100000;
    static constexpr std::uint32_t kSummonedCopy = 0x1000000;
    static constexpr std::uint32_t kRetreated = 0x20000000;
    // Camera-table rows that ask for it may drive the view of a player following the unit.
    static constexpr std::uint32_t kCameraRows = 0x10000;
    // Status word 1.
    static constexpr std::uint32_t kRearmed1 = 0x10;
    static constexpr std::uint32_t kGroupMember1 = 0x10000;
    static constexpr std::uint32_t kDefeatCleared1 = 0x80;  // cleared when the unit is defeated
    static constexpr std::uint32_t kRevivalPending1 = 0x80000;
    static constexpr std::uint32_t kGroupQualified1 = 0x8000000;
    static constexpr std::uint32_t kAutoBattle1 = 0x40000000;

    // Run at spawn on the zeroed block.
    void Reset(const SUnitGeneralValues& general);
    // health := value clamped to [0, maxHealth]; no defeat test.
    void SetHealth(std::int32_t value);
    // The gauge step on gauge 1: the float value takes the delta, the current value its integer part
    // clamped to [0, maximum]; at the maximum the float value is the maximum, and a current value that
    // would drop to 0 from above stays 1 while the float value is still positive.
    void AddToGauge1(float delta);
    // gauge3's current value takes the delta, clamped to [0, maximum].
    void AddToGauge3(std::int16_t delta);

    CUnitController* controller;  // null for units without one
    std::uint32_t typeRowValue;
    std::int16_t generalValueA;
    std::int16_t gauge1Base;
    std::int16_t generalValueB;
    std::uint8_t typeRowByte;
    std::int32_t maxHealth;
    std::int32_t health;
    std::int16_t specialGaugeMax;
    std::int16_t specialGauge;
    std::int16_t specialGaugeStep;
    std::int16_t gaugeMax;  // special gauge maximum, from the general parameter table
    std::uint8_t spare0[4];
    std::uint8_t gaugeFull;  // 1 while the special gauge is full
    std::uint8_t spare1;
    std::uint8_t shownPhase;
    std::uint8_t orphanFrames;  // frames spent away from its controller
    float gaugeValue;           // special gauge value, within [0, gaugeMax]
    // Attack and defence: their scales (1000 and 2000 after reset) and their values (100 and 100).
    std::uint16_t statScales[2];
    std::uint16_t stats[2];
    std::uint8_t spare2[2];
    std::int16_t evadeChance;  // per mille
    std::uint8_t side;         // 0, 1, 2
    std::uint8_t unitClass;    // 0 and 1 leaders, 2 officers, 3 and above rank and file
    std::uint8_t portraitId;
    std::uint8_t portraitIdAlt;
    // All saturate at 9999.
    std::uint16_t killCount;
    std::uint16_t specialKillsOfRank;
    std::uint16_t specialKillsOfOfficers;
    std::uint16_t gaugeKills;
    float statusSpeed;  // copy of the identity's speedScale
    std::uint32_t groupRowWords[2];
    CFlagSet64 statusFlags;
    SUnitGauge gauge1;  // guard gauge
    SUnitGauge gauge2;  // stun gauge
    SUnitGauge gauge3;  // hold gauge
    float recoverySeconds;
    // Working bytes; effectSlot is 255 while no effect slot is held.
    std::uint8_t effectSlot;
    std::uint8_t companionRankBonus;
    std::uint8_t work[110];
    std::int32_t revivalHealth;  // health handed over by a partner
    float specialGaugeAccumulator;
    std::int32_t healthPhaseThresholds[5];
    std::uint8_t healthPhaseCount;
    std::uint8_t healthPhase;
    std::int16_t partHealth[8];
    std::int16_t partHealthCopy[8];
    CUnit* self;
    const std::uint8_t* generalRow;
    float lastValue;
    // Taken from every hit's damage as a percentage of the attack's.
    std::int16_t damageReductionPercent;
    // The special-kill value of the running action; 0 outside actions with attribute 32.
    float specialKillValue;
};

// The gauge step on the special gauge: the accumulator takes the step and the value its integer part (with
// a rounding allowance) clamped to [0, maximum]; reaching the maximum sets status flag 0x10 and pins the
// accumulator there, and a value that would drop to 0 from above stays 1 while the accumulator is positive.
// Answers the new value.
std::int16_t AdvanceGauge(CUnitStatus& status, float step);

// Who the unit is: spawn key, sizes, type, player and rank (a record with no pointers: the same 128 bytes
// on every build).
struct CUnitIdentity {
    static constexpr std::int16_t kNoPlayer = 2;

    std::int32_t key;  // spawn key, unique per spawn
    float radius;
    float width;
    float height;
    std::int32_t subKey;  // the character sub-id x 1000 + key
    float heightRatio;    // height / 111
    std::int32_t value0;
    std::int32_t typeRowWords[6];
    float scale;
    std::int16_t guardRecoveryRate;  // guard gauge points per second, 10
    std::int16_t holdRecoveryRate;   // hold gauge points per second, 30
    std::int16_t boneCount;
    std::int16_t typeId;
    std::int16_t motionIndex;
    std::int16_t groupRow;
    std::int16_t variant;
    std::int16_t typeRowValue;
    std::int32_t heightOffset;  // (height - 111) x scale
    std::int16_t characterValue;
    float speedScale;
    float collisionScale;
    float gaugeRate;
    std::int16_t value1;
    std::int16_t playerIndex;  // 0, 1; 2 = none
    float spawnScale;
    std::int16_t ownerPlayer;   // 0 or 1 for a player-slot unit, 2 = none
    std::int16_t partCount;     // the part loops read its low byte
    std::uint8_t extraPlayer;   // 2 = none
    std::uint8_t rank;          // 255 until set
    std::uint8_t officerPlayer; // 255 = none
    std::uint8_t rankFlag;
    std::uint8_t value2;
    std::uint8_t groupSlot;  // 255 = none
    std::uint8_t spare[2];
    std::int16_t powerBonus;
    std::int16_t powerLevel;  // also the afterimage clone count
    std::int16_t typeKind;
    std::int16_t costumeId;
    CFlagSet64 typeFlags;
};
static_assert(sizeof(CUnitIdentity) == 128);
static_assert(offsetof(CUnitIdentity, scale) == 52);
static_assert(offsetof(CUnitIdentity, heightOffset) == 72);
static_assert(offsetof(CUnitIdentity, playerIndex) == 94);
static_assert(offsetof(CUnitIdentity, groupSlot) == 109);
static_assert(offsetof(CUnitIdentity, typeFlags) == 120);

// What pushes a unit aside: where it stands and how hard it pushes.
struct SUnitPushSource {
    zuno::S_VECTOR4 position;
    float strength;
};

// One attach point of the unit's model.
struct SUnitAttachPoint {
    std::uint8_t placement[48];
    const zuno::S_MATRIX44* boneMatrix;
    std::int32_t boneIndex;
    std::uint32_t flags;
};

// One action slot of the action controller.
struct SUnitActionSlot {
    // The queued state: none; a blended change used the blend-in lead (the motion pass then queues the
    // entered action); blending into the queued action.
    static constexpr std::uint16_t kQueueNone = 0;
    static constexpr std::uint16_t kQueueLead = 1;
    static constexpr std::uint16_t kQueueBlending = 2;

    const std::uint8_t* currentRow;
    const std::uint8_t* row;
    std::int32_t value;
    std::int16_t values[2];
    // The action queued behind the current one, the transition waiting for its window (null: none), the
    // seconds of the blend into the slot's action, whether the blend keeps the motion running (the hold
    // flag) and the queued state.
    const std::uint8_t* queuedRow;
    const std::uint8_t* pendingTransition;
    float blendTime;
    std::uint16_t holdFlag;
    std::uint16_t queuedState;
};

// The latch of the unit's input between frames: the inverted hold words of last frame (set A, set B and
// combined; nothing held before the first frame), the words released this frame, and the mixed word of the
// transition inputs.
struct SUnitInputLatch {
    std::uint32_t notHeldA = 0xFFFFFFFFu;
    std::uint32_t notHeldB = 0xFFFFFFFFu;
    std::uint32_t notHeldAny = 0xFFFFFFFFu;
    std::uint32_t releasedA = 0;
    std::uint32_t releasedB = 0;
    std::uint32_t mixed = 0;
};

// The unit's chain record: the step ids of the chain of moves its motion code walks, their count, the index
// of the current step and that step's id.
struct SUnitChainRecord {
    static constexpr std::uint32_t kSteps = 5;

    std::uint32_t stepIds[kSteps];
    std::uint8_t count;
    std::uint8_t index;
    std::uint32_t currentId;
};

// How far one action's attack events have fired: per event the time of its next firing (seconds past its
// start) and how often it fired; the action the entries belong to (null: none yet).
struct SAttackEmission {
    static constexpr int kEvents = 16;
    struct SEntry {
        float next;
        std::uint8_t count;
    };
    const std::uint8_t* action;
    SEntry entries[kEvents];
};

// Its part files:
//   game/unit/unit.cpp              the unit
//   game/unit/unit_frame_steps.cpp  its steps in the battle manager's passes
//   game/unit/unit_attack_pass.cpp  its attack context, attack events and the hits it received
//   game/unit/unit_damage.cpp       damage and the combat gauges
//   game/unit/unit_ailments.cpp     ailments, combo counters, the defeat step and fade
//   game/unit/hit_resolution.cpp    the hits it deals
//   game/unit/hit_reactions.cpp     the hits it takes
class CUnit {
public:
    // kindFlags.
    static constexpr std::uint32_t kKindPlayer = 0x1;
    static constexpr std::uint32_t kKindWorldAttacker = 0x2;
    static constexpr std::uint32_t kKindLinked = 0x4;
    static constexpr std::uint32_t kKindDetailLevel = 0x20;
    static constexpr std::uint32_t kKindPartRatios = 0x40;
    static constexpr std::uint32_t kKindScripted = 0x80;
    static constexpr std::uint32_t kKindGaugeTint = 0x200;
    static constexpr std::uint32_t kKindLookAt = 0x400;
    static constexpr std::uint32_t kKindPreview = 0x800;
    static constexpr std::uint32_t kKindPlayerClone = 0x2000;
    static constexpr std::uint32_t kKindExtra = 0x4000;
    static constexpr std::uint32_t kKindSurvivesOwner = 0x8000;
    static constexpr std::uint32_t kKindManagerScripted = 0x10000;
    static constexpr std::uint32_t kKindVoicesAllowed = 0x40000;
    static constexpr std::uint32_t kKindPlayerSlot = 0x80000;
    static constexpr std::uint32_t kKindAfterimage = 0x100000;
    static constexpr std::uint32_t kKindNoGround = 0x200000;
    static constexpr std::uint32_t kKindEventControlled = 0x400000;
    static constexpr std::uint32_t kKindCollisionException = 0x800000;

    // stateFlags word 0.
    static constexpr std::uint32_t kStatePassing = 0x1;  // with a pass action: through restricted walls
    static constexpr std::uint32_t kStateCounted = 0x2;  // the battle's counters took its defeat
    static constexpr std::uint32_t kStateActionRunning = 0x8;
    static constexpr std::uint32_t kStateWorldAttacker = 0x2000;
    static constexpr std::uint32_t kStateFlagged = 0x10000;
    static constexpr std::uint32_t kStateControllerRelease = 0x20000;
    static constexpr std::uint32_t kStateSpecialSummon = 0x100000;
    static constexpr std::uint32_t kStateLinkedKind = 0x200000;
    static constexpr std::uint32_t kStateLookTarget = 0x800000;
    static constexpr std::uint32_t kStateDefeatHandled = 0x1000000;
    static constexpr std::uint32_t kStateAfterimages = 0x8000000;
    static constexpr std::uint32_t kStateCrowd = 0x20000000;
    static constexpr std::uint32_t kStateNoThinning = 0x10000000;
    // stateFlags word 1.
    static constexpr std::uint32_t kState1Parked = 0x8;
    static constexpr std::uint32_t kState1Partner = 0x10;
    static constexpr std::uint32_t kState1Priority = 0x20;
    static constexpr std::uint32_t kState1Mounted = 0x40;
    static constexpr std::uint32_t kState1Linked = 0x80;
    static constexpr std::uint32_t kState1Fresh = 0x400;
    static constexpr std::uint32_t kState1CloseUp = 0x1000;
    static constexpr std::uint32_t kState1FocusMode = 0x2000;
    static constexpr std::uint32_t kState1Defeated = 0x40000;
    static constexpr std::uint32_t kState1OfficerLost = 0x200000;
    static constexpr std::uint32_t kState1SkipUpdate = 0x1000000;

    // requestFlags word 0.
    static constexpr std::uint32_t kRequestAction = 0x10;
    static constexpr std::uint32_t kRequestSkipLateStep = 0x800000;
    // requestFlags word 1.
    static constexpr std::uint32_t kRequest1DefeatEvent = 0x800;
    static constexpr std::uint32_t kRequest1Deferred = 0x4000000;

    // actionAttributes: attribute n is bit n.
    static constexpr std::uint32_t kAttr22Word0 = 0x400000;  // hides all parts
    static constexpr std::uint32_t kAttr32Word1 = 0x1;       // counts special kills
    static constexpr std::uint32_t kAttr33Word1 = 0x2;
    static constexpr std::uint32_t kAttr30Word0 = 0x40000000;
    static constexpr std::uint32_t kAttr34Word1 = 0x4;  // no collision
    static constexpr std::uint32_t kAttr36Word1 = 0x10;    // never thinned
    static constexpr std::uint32_t kAttr45Word1 = 0x2000;  // slow step
    static constexpr std::uint32_t kAttr61Word1 = 0x20000000;
    static constexpr std::uint32_t kAttr20Word0 = 0x100000;  // a table event camera holds its end

    // statusFlags word 1: makes collision prefer the unit.
    static constexpr std::uint32_t kStatus1Priority = 0x1000000;
    // pairFlags.
    static constexpr std::uint32_t kPairHidden = 0x200;
    // ailmentFlags: the unit's attacks count as redirectUnit's.
    static constexpr std::uint32_t kAilmentRedirect = 0x10000;
    // The movement code's motion flag that keeps a unit out of collision.
    static constexpr std::uint32_t kMotionNoCollision = 0x80000000u;

    // The event word: set when gauge 1 has just become full; the unit code clears it once it has acted.
    static constexpr std::uint32_t kEventGauge1Full = 0x80000;

    static constexpr std::int32_t kWorldAttackerKey = 0x7FFFFFFF;

    // Flag tests: true when lo hits word 0 or hi hits word 1.
    bool TestActionAttributes(std::uint32_t lo, std::uint32_t hi) const { return actionAttributes.HasAny(lo, hi); }
    bool IsAttr33Only() const {
        return (actionAttributes.words[1] & (kAttr33Word1 | kAttr32Word1)) == kAttr33Word1;
    }
    bool IsActive() const { return status.statusFlags.HasAny(CUnitStatus::kActive, 0); }
    // 1 when lo meets the first word or hi the second word of stateFlags.
    int HasAnyStateFlag(std::uint32_t lo, std::uint32_t hi) const {
        return stateFlags.HasAny(lo, hi) ? 1 : 0;
    }
    // The chain has steps, and its current step is step `step` with that step's id.
    int IsAtChainStep(std::uint32_t step) const;
    // The chain has steps, its current index lies among them and the current id is that step's.
    int IsChainConsistent() const;
    // The player index, 2 for none or anything out of range.
    std::int32_t GetPlayerIndex() const {
        const std::int16_t player = identity.playerIndex;
        return player >= 0 && player < CUnitIdentity::kNoPlayer ? player : CUnitIdentity::kNoPlayer;
    }
    bool IsPairedNotAttr61() const { return pairedRole != 0 && !actionAttributes.HasAny(0, kAttr61Word1); }
    bool IsDefeated() const { return stateFlags.HasAny(0, kState1Defeated); }
    // Hits and the guide and squad effects leave the unit alone.
    static constexpr std::uint32_t kStateInvulnerable = 0x40000;
    bool IsInvulnerable() const { return stateFlags.HasAny(kStateInvulnerable, 0); }
    bool IsRetreated() const { return status.statusFlags.HasAny(CUnitStatus::kRetreated, 0); }
    bool IsPlayerControlled() const { return (kindFlags & kKindPlayer) != 0; }
    // State word 1 bit 1 and status word 1 bit 2: either puts the cells' extra walls (wallsC) in the unit's way.
    bool HasExtraWallState() const { return stateFlags.HasAny(0, 0x2); }
    bool HasExtraWallStatus() const { return status.statusFlags.HasAny(0, 0x4); }
    // The linked unit while the link flag is set (null when the link is not made yet), else the unit itself.
    // Puts a launched attack at the newest end of the attack list of the unit that really owns it (a linked
    // unit's summoner, then its companion while paired) and binds it to that unit.
    void AttachAttack(CAttackInstance* attack);
    // The summoner of a linked unit that has one, else the unit.
    CUnit* GetLinkOwner() { return (kindFlags & kKindLinked) != 0 && summoner != nullptr ? summoner : this; }
    CUnit* ResolveLinkedUnit() { return stateFlags.HasAny(0, kState1Linked) ? linkedUnit : this; }
    // Whether player p's view shows the model this frame; true when the unit has no model.
    bool IsVisibleForPlayer(std::int32_t player) const;
    // A remove was requested for this frame.
    bool IsRemovePending() const { return (model.CurrentHalf().flags & CUnitModel::kFrameRemove) != 0; }
    std::uint8_t GetVoicePortraitId() const;
    // health := value clamped to [0, maxHealth]; nothing once defeated.
    void SetHealth(std::int32_t value);
    // Defeats the unit at once: health 0, the defeat flag, and for units without player control the defeat
    // hit, no attacks, a dropped model part and action 0.
    void Kill();

    // Whether the unit may speak, its sounds then playing without position: never while the mission silences
    // voices; forced units and units with an override object always; online only the local player's units;
    // offline player-controlled units and units marked with state bit 0x80 or 0x40.
    bool CanPlayVoice() const;

    // Predicates of the unit passes and the lock-on.
    bool IsTargetable() const {
        return status.side != 0 && !IsDefeated() && !IsRetreated() &&
               static_cast<std::int8_t>(status.unitClass) <= 2 && model.partRatios == nullptr && removing == 0 &&
               !actionAttributes.HasAny(kAttr22Word0, 0);
    }
    bool IsCollisionPriority() const {
        return IsPlayerControlled() || stateFlags.HasAny(0, kState1Mounted | kState1OfficerLost | kState1Priority) ||
               (kindFlags & (kKindPlayerClone | kKindExtra)) != 0 ||
               status.statusFlags.HasAny(0, kStatus1Priority);
    }
    bool IsPlayerOrFlagged() const {
        return IsPlayerControlled() || stateFlags.HasAny(kStateFlagged, 0) || IsRetreated();
    }
    // Whether the unit is in one of the actions that carry it through a restricted cell's walls.
    bool IsInPassAction() const {
        return stateFlags.HasAny(kStatePassing, 0) &&
               (currentAction == 7 || currentAction == 8 || currentAction == 27 || currentAction == 28 ||
                currentAction == 131);
    }
    bool IsDrawnAsCrowd() const {
        return (stateFlags.HasAny(kStateCrowd, 0) && !IsPlayerOrFlagged()) ||
               stateFlags.HasAny(0, kState1Mounted | kState1OfficerLost) || (kindFlags & kKindManagerScripted) != 0;
    }
    bool IsHiddenFromView() const {
        return (targetingWord & 1) != 0 || stateFlags.HasAny(0, kState1Mounted | kState1OfficerLost) ||
               (pairFlags & kPairHidden) != 0 || (kindFlags & (kKindLinked | kKindScripted)) != 0 ||
               (stateFlags.HasAny(kStateCrowd, 0) && !IsPlayerOrFlagged()) ||
               (kindFlags & (kKindManagerScripted | kKindEventControlled)) != 0;
    }
    bool IsExcludedFromCollision() const {
        return stateFlags.HasAny(0, kState1Parked) ||
               (kindFlags & (kKindLinked | kKindCollisionException)) == kKindLinked ||
               actionAttributes.HasAny(0, kAttr34Word1) || (pairFlags & kPairHidden) != 0 ||
               (motionFlags & kMotionNoCollision) != 0;
    }
    // Stores the horizontal distance moved since the last commit, then makes the pose the previous one.
    void CommitPosition();
    // The movement builds the frame's move in the ground-level position; the position follows it at the
    // offset it had before the move.
    zuno::S_VECTOR4 PositionAboveBase() const {
        return {position.x - basePosition.x, position.y - basePosition.y, position.z - basePosition.z, 0.0f};
    }
    void FollowBasePosition(const zuno::S_VECTOR4& offset) {
        position.x = basePosition.x + offset.x;
        position.y = basePosition.y + offset.y;
        position.z = basePosition.z + offset.z;
    }

    // ---- spawn and release (game/unit/unit_spawn.cpp) ----
    // Makes the record a live unit of params' type under `key`: 1; 0 when the type or its group row is not in
    // the unit tables (the record is left as it was) or when its model cannot be made (the record is then
    // unusable). Only the pool links, the two body volumes and the scene context outlive a respawn.
    int Spawn(const UnitSpawnParams& params, std::int32_t key);
    // The unit's model, its draw flags and exposure group; 0 when it cannot be made.
    int CreateModel(std::int32_t type, std::int32_t isPlayer, std::int32_t isPartner, std::int32_t modelParam,
                    std::int32_t costume, const std::uint8_t* typeRow, std::uint32_t modelVariant);
    // The model's links, the attach points and the look-at.
    void SetupModelLinks(std::int32_t type, const std::uint8_t* characterRow, const std::uint8_t* groupRow);
    // Attach points 0 to 4 from the bones of their role pairs.
    void SetupAttachPoints();
    // Points 6 to 8 on the bones of roles 5, 2 and 4 for a first-table type whose skeleton has all three.
    void SetupLookAt();
    // Identity, sizes and gauges of the type at `scale`.
    void SetupParameters(std::int32_t groupRow, std::int32_t type, const std::uint8_t* typeRow,
                         std::int32_t motionIndex, float scale);
    // Scale, sizes, collision scale and speed (against the spawn scale) at `scale` from the character data.
    void ApplyScale(float scale);
    void ResetPartDisplay();
    // Position (raised by the height offset), facing made level, the roster-area flag, the first commit.
    void SetupPose(const zuno::S_VECTOR4& where, const zuno::S_VECTOR4& direction);
    // The kind flags the character row gives, the fresh flags and the group row's status words.
    void ApplyTypeRows(const std::uint8_t* groupRow, const std::uint8_t* characterRow,
                       const std::uint8_t* typeRow);
    // Links the roster's unit controller (nothing for none): its kind's skills and, for a unit of no player,
    // its general row.
    void AttachController(CUnitController* controller);
    // The general row of the controller: gauge maxima, recovery time and flags; nothing past the 98 rows.
    void ApplyGeneralRow(CUnitController* controller);
    // A fresh unit of no player whose first action row asks for it starts with a smaller first gauge.
    void ApplyGaugeBonus();
    // The kind's two skills.
    void AddKindSkills(std::int32_t kind);
    // The units the character row lists, spawned beside the unit into summonSlotsA.
    void SpawnLinkedUnits();
    // What a spawn and a transformation both build: the motion sets of the group's motion index, the action
    // tables of the group's character resources (nothing while they are not loaded), the cancel mask of
    // the character row, and the afterimage record of a type that has one (taken and given back).
    void SetupMotionSets(std::int32_t motionIndex);
    void SetupActionTables(std::int32_t groupRow);
    void BuildCancelMask(const std::uint8_t* characterRow);
    void TakeAfterimageRecord();
    void ReturnAfterimageRecord();
    // ---- transformation (game/unit/unit_transform.cpp) ----
    // requestFlags word 1: transform (into the slot of the depth, or the character's default target), and
    // transform back.
    static constexpr std::uint32_t kRequest1Transform = 0x20;
    static constexpr std::uint32_t kRequest1TransformBack = 0x400000;
    static constexpr std::int32_t kTransformSlots = 2;
    static constexpr std::uint16_t kNoTransform = 0xFFFF;
    static constexpr std::uint8_t kNoTransformCostume = 255;
    // Rebuilds the unit as the type its transformation request names, keeping its record, key, player and
    // counters, and clears both request bits. Going forward pushes the identity it leaves on the two-slot
    // stack (refused on a full stack); going back pops it. Nothing for a unit whose model is being removed
    // or whose target type or group is not in the tables.
    void Transform();
    // Takes the record's two body volumes from the attack pool, once, when the unit manager loads.
    void CreateAttackObjects();
    // Frees everything the unit holds and clears its active bit.
    void Release();
    // Ends every attack the unit launched (pooled ones go back to the pool) and its hit records.
    void ReleaseAttacks();

    // Makes the unit player p's: a full stun gauge and a hold gauge of a third of the group row's value.
    void AssignToPlayer(std::int32_t player);
    // Ends player control: no player, a full stun gauge and no rank.
    void ReleaseFromPlayer();
    // The player's camera set follows the unit.
    void AttachPlayerCamera(std::int32_t player, std::int32_t mode);
    // Stands the unit at `where` (its body raised by the height offset), facing `facingTo`.
    void SetPlacement(const zuno::S_VECTOR4& where, const zuno::S_VECTOR4& facingTo);
    // Sets or clears the model's display bits, or its highlight bit, on the unit and the active units of its
    // two link tables.
    void SetModelDisplay(std::int32_t on);
    void SetModelHighlight(std::int32_t on);
    // Asks the unit manager to release the unit at the end of this frame (deferred 0) or the next; 0 when a
    // parked, live unit refuses, else 1. Nothing for inactive units; a close-up showing the unit lets it go.
    int RequestRemove(std::int32_t deferred);
    // The defeat step of the hit reactions: the ailments end (one of the holding ones stays in sight on a
    // computer unit), stun and hold go, a full gauge ends, and the defeat event is asked for unless the
    // defeat was handled or the unit is an officer or rank and file without a player.
    void OnDefeatedHit();
    // A defeated non-player unit throws off a detachable part of its model.
    void DropModelPart(CUnitModel* from, const zuno::S_VECTOR4* direction, std::int32_t force);

    // ---- frame steps of the battle passes (game/unit/unit_frame_steps.cpp) ----
    // The unit pass: stage bounds (P views, 0 after the update), the pre-update, the update, the trails,
    // the hold, and the world unit's attack context at the end of the pass.
    // A unit whose position, base position or facing holds a NaN, that stands off the 120,000-unit field or
    // (not a player's) in a blocked cell goes back to its last valid position and previous facing.
    void CheckStageBounds(std::int32_t views);
    void PreUpdate();
    void Update();
    // The model parts the unit shows (bit i: part i); UpdateVisibleParts hands them to the frame the model's
    // jobs prepare.
    std::uint32_t ComputeVisibleParts() const;
    void UpdateVisibleParts();
    void UpdateAfterimages(float step);
    void UpdateHold();
    void RefreshAttackContext();
    // The quadtree pass: the late step with the unit's frame time and view 0's controller, the links that
    // ended, the display.
    // The late step: the draw distance of the unit's class, the position commit (skipped once by
    // kRequest1SkipCommit), the aim, the ground and the view's lights, a linked unit's visibility mirrored
    // from its owner, the attach points' orientation, a player's post-effect preset, the root matrix and
    // the area sounds; the frame time starts again at 0.
    void LateUpdate(float frameTime, CSceneEnvironmentController* view0);
    // The ground under `point` (the unit's position when null): height, normal and attributes from the stage;
    // flat ground at 0 with query kind kGroundKindNone without a stage or for a no-ground unit. With `force`
    // (or while an action runs or a hit was taken) a non-zero previous position becomes the last valid one.
    void QueryGround(const CStageManager* stage, const zuno::S_VECTOR4* point, std::int32_t force);
    // The view's lights into the unit's scene context, the third light the unit's own local light; the
    // model is drawn with that context.
    void CopySceneLights(const CSceneEnvironmentController* view);
    // A player unit that enters a roster area sets placeFlags kPlaceInArea and plays its sound; leaving
    // clears the bit and plays the other.
    void UpdateAreaSounds();
    static constexpr std::uint32_t kPlaceInArea = 0x20;
    // requestFlags word 1: skip the next position commit.
    static constexpr std::uint32_t kRequest1SkipCommit = 0x8000;
    // The map-object query kind of a unit that does not query the ground.
    static constexpr std::uint8_t kGroundKindNone = 6;
    // Positions further than this along x or z lie off the field.
    static constexpr float kFieldExtent = 120000.0f;
    void PruneLinks();
    // ---- display (game/unit/unit_display.cpp) ----
    // The per-frame display step: part timers, aura and fades, state patterns, blink, requested patterns,
    // material curves, the highlight pattern, colour effects and aura pulse, display mode and aura timer.
    // skipApply (an event scene plays) leaves the parts' patterns as they are.
    void UpdateDisplay(float step, bool skipApply);
    // The state pattern each part shows; 1 when no part had to reset.
    int UpdateStatePatterns(bool skipApply);
    // The patterns attacks and events request per part; 0 while a part still resets.
    int UpdatePatternRequests(bool skipApply);
    // Starts the requested colour effects (requests past the colour table count as none).
    void UpdatePartColourEffects();
    void ApplyPartColourEffect(std::int32_t part, std::uint8_t effect);
    // The model's colour effect step and the aura pulse.
    void UpdateAura(float step);
    // The tint that follows the break counter (kindFlags kKindGaugeTint): rises toward 1 - breakCount /
    // breakMax by step, falls by four times the step.
    void UpdateGaugeTint(float step);
    // The lean away from the pushing object.
    void UpdateTilt();
    // Starts a look along `direction` (only with kKindLookAt): mode 0 turns the yaw on the first bone and
    // the pitch on all three, mode 1 the pitch on the other two, mode 2 yaw and pitch on the other two.
    void SetLookTarget(float speed, const zuno::S_VECTOR4& direction, std::int32_t mode);
    void ResetLookAt();
    // Turns the look bones toward the look target, or back to rest.
    void UpdateLookAt(float step);
    // Looks at the controller's target; 1 when a look is set or kept.
    int LookAtControllerTarget();
    // The one-shot display bits of every part: bit 0x4 also marks every part's event pattern with
    // kEventPartPattern, and its clearing turns those marks back into none.
    void ClearPartBit2();
    void ClearPartBit4AndEventPatterns();
    void ClearPartBit8();
    void SetPartBit4AndEventPatterns();
    static constexpr std::uint8_t kEventPartPattern = 0x0A;
    static constexpr std::uint8_t kNoPartPattern = 0x20;
    static constexpr std::uint8_t kNoPartColour = 150;
    // auraFlags.
    static constexpr std::uint8_t kAuraHold = 0x1;
    static constexpr std::uint8_t kAuraRequested = 0x2;
    static constexpr std::uint8_t kAuraOn = 0x4;
    // patternOverride bits: no state patterns, no pattern requests, no colour effects.
    static constexpr std::int8_t kOverrideNoStatePatterns = 0x10;
    static constexpr std::int8_t kOverrideNoRequests = 0x20;
    static constexpr std::int8_t kOverrideNoColours = 0x40;
    // lookFlags.
    static constexpr std::uint32_t kLookActive = 0x1;
    static constexpr std::uint32_t kLookReturning = 0x2;
    static constexpr std::uint32_t kLookYawFirst = 0x4;
    static constexpr std::uint32_t kLookPitchFirst = 0x8;
    static constexpr std::uint32_t kLookYawOthers = 0x10;
    static constexpr std::uint32_t kLookPitchOthers = 0x20;
    static constexpr std::uint32_t kLookAxes = 0x3C;
    // The attack pass: every link of a unit that goes, and the trackers of one that keeps them short.
    // Removes every linked unit (deferred as RequestRemove takes it); nothing when the character keeps its
    // links and force is 0. A linked unit that survives clean-ups keeps its A slot unless forced.
    void DropAllLinks(std::int32_t deferred, std::int32_t force);
    void TrimTrackers();
    // The unit's hit step of a frozen frame (the struggle and ailment timers and the hit reactions by `step`),
    // and its hit-reaction step (the gauges' recovery, the ailment times, the combo counters and the defeat
    // fade by its frame time).
    void StepHits(float step);
    void StepHitReaction();
    // The movement pass: the attack camera, the world unit's hit resolution, the input routing, a linked
    // child's copy of its summoner's action, the interact object, a status effect (1 when spawned).
    void AttackCameraStep(float step);
    void ResolveAttackHits(float step);
    void RouteInput();
    // The motion timing and the current action of `source` (a summoner, or the unit an afterimage clones).
    void CopyActionState(CUnit* source);
    // ---- pad control (game/unit/unit_pad_control.cpp) ----
    // The input block from player p's pad: the sticks turned into world directions by the camera (null:
    // left as read), the buttons through the player's button map and input override.
    void ReadPad(std::int32_t player, zuno::CCamera* camera);
    // Starts the vibration pattern of rumbleKind on the pad, then clears rumbleKind.
    void PlayRumble(std::int32_t pad);
    // Moves toward the unit of the controller's target; nothing without one or when standing on it.
    void AimAtControllerTarget(const CUnitController* controller);
    // The move direction (x, 0, z) at full stick.
    void SetMoveDirection(float x, float z);
    // Input words and bits that pad control reads and writes.
    static constexpr std::uint32_t kButtonNotice = 0x4000;
    static constexpr std::uint32_t kButtonLocked = 0x8;
    static constexpr std::uint32_t kAttr48Word1 = 0x10000;
    static constexpr std::uint32_t kAttr59Word1 = 0x8000000;
    static constexpr std::uint32_t kAilmentRedirectInput = 0x10000;
    // The character data flag that keeps a unit's links when it is reset.
    static constexpr std::uint32_t kCharacterKeepsLinks = 0x10000;
    // requestFlags word 1: the running ghost model stops.
    static constexpr std::uint32_t kRequest1StopGhost = 0x80;
    void UseInteractObject();
    // ---- effects on the unit (game/unit/unit_effects.cpp) ----
    // The status effect (row 11 on bone 0, with sound 8 of bank 0); with `store` the kind is kept in
    // lastStatusKind. 0, with nothing shown or heard, for an invulnerable unit.
    int SpawnStatusEffect(std::int32_t kind, std::int32_t store);
    // Whether a view shows the model this frame (view 0, or either with two views): classified visible there,
    // not faded below 0.1, and the unit's effects-hidden state clear.
    bool IsModelShownForEffects(bool twoViews) const;
    // Whether an action effect with the event flags may show: the model shown for effects (or flag 0x800)
    // and drawable.
    bool CanShowActionEffect(std::uint32_t eventFlags) const;
    static constexpr std::uint32_t kStateHiddenForEffects = 0x400000;
    // ---- hit resolution and holds (game/unit/hit_resolution.cpp) ----
    // Whether the hit of `attack` on body part `part` of `target` counts: 1, and a HitEvent written into the
    // target; 0 for a refused hit (nothing written) or an evaded one (its event written).
    static int ResolveHit(CUnit* target, CAttackInstance* attack, std::int32_t part);
    // The event's power percentage and critical chance from the skills and states of both sides.
    static void ApplyHitModifiers(const CUnit* target, HitEvent& event, const CUnit* attacker,
                                  const std::uint8_t* hitRow);
    // The element levels: one down per resisted element of the row, one up per weakness.
    static void ComputeBonusLevel(const CUnit* target, HitEvent& event, const std::uint8_t* hitRow);
    // An officer's world attack strikes with the officer's attack value.
    static void ApplyOfficerAttackBonus(const CUnit* target, HitEvent& event, const CAttackInstance& attack);
    // Stores {attackId, interval} in the next hit-memory entry; nothing for an interval of about 0.
    static void RememberHit(CUnit* target, float interval, std::int32_t attackId);
    // A unit whose attack bounced off requests its recoil action.
    static void RecoilAttacker(CUnit* unit);
    // The launch and pull reactions.
    static bool IsInLaunchReaction(const CUnit* unit);
    // `grabber` takes hold of `target`, whose guard gauge is emptied.
    static void GrabUnit(CUnit* target, CUnit* grabber);
    // The unit is let go by its holder.
    static void ReleaseHold(CUnit* unit);
    // stateFlags word 0 of a holding and a held unit, and the bone a grabbed unit hangs from.
    static constexpr std::uint32_t kStateHolding = 0x20;
    static constexpr std::uint32_t kStateHeld = kStateLinkedKind;
    static constexpr std::int16_t kGrabBone = 25;
    // Whether the unit is attacking (state word 0 bit 0x2000 or action attribute 33): its hold flags keep
    // its action from being sent to the peer.
    bool TestHoldFlags() const;

    // 1. Placement.
    zuno::S_VECTOR4 position = {};
    // The ground-level position; `position` is it raised by the character's height. The movement builds the
    // frame's move in it, and the position follows.
    zuno::S_VECTOR4 basePosition = {};
    std::uint8_t moveWork0[32] = {};
    zuno::S_VECTOR4 facing = {0.0f, 0.0f, 1.0f, 0.0f};
    std::uint8_t moveWork1[16] = {};
    zuno::S_VECTOR4 upVector = {};
    zuno::S_VECTOR4 moveTarget = {};
    zuno::S_VECTOR4 groundNormal = {};
    zuno::S_VECTOR4 localLightDirection = {};
    zuno::S_VECTOR4 localLightColour = {};
    zuno::S_VECTOR4 approachPoint = {};
    std::uint32_t placeFlags = 0;
    float groundHeight = 0.0f;
    // The map object the unit stands on (null: none) and the motion the world gave the unit this frame; the
    // stage carries units on moving map objects through them.
    CMapObject* platform = nullptr;
    zuno::S_VECTOR4 externalMotion = {};
    float groundWork = 0.0f;
    float groundHeightCopy = 0.0f;
    float moveValueA = 0.0f;
    float launchSpeed = 0.0f;
    float landingHeight = 0.0f;
    float bodyRatio[3] = {};
    float moveDistance = 0.0f;  // horizontal distance moved since the last position commit
    float approachWeight = 0.0f;
    std::int16_t actionRowTag = 0;
    std::uint8_t groundBytes[4] = {};  // ground attribute and sub-attribute, stage-cell attribute, query kind
    CAttackInstance* approachTarget = nullptr;
    float approachRadius = 0.0f;
    std::uint32_t approachWord = 0;
    float knockbackDrag = 0.0f;
    std::int32_t raiseValue = 0;
    zuno::S_VECTOR4 knockbackDirection = {};
    float knockbackSpeed = 0.0f;
    float knockbackSpeedStart = 0.0f;
    std::uint32_t knockbackWord = 0;
    std::uint32_t reactionFlags = 0;

    // 2. Input.
    CUnitInput input = {};
    // The position of the player's focus target; zero while it has none.
    zuno::S_VECTOR4 focusPoint = {};

    // 3. Hit block, cleared at spawn.
    std::uint8_t hitSpare[16] = {};
    HitEvent hitEvents[2] = {};  // hitEventCount of them written this frame
    struct SHitMemory {
        std::int32_t attackId;
        float interval;
    } hitMemory[32] = {};
    CAttackInstance* receivedHitAttack[2] = {};
    float receivedHitValue[2] = {};
    std::uint8_t receivedHitReflect[2] = {};
    CUnit* lastAttacker = nullptr;
    CUnit* killer = nullptr;  // credited with this unit's defeat
    CAttackInstance* lastAttack = nullptr;
    // The received-hit slots: attack, value, ignored byte (receivedHitReflect) and result byte (hitSlotBytes:
    // 0x1 defeated before, 0x2 handled, 0x4 no special reaction, 0x8 guarded in attribute 60, 0x10 a row of
    // hit flag B 0x10000 met a defeated or ailment-8 unit), receivedHitCount of them used.
    std::uint8_t hitSlotBytes[2] = {};
    std::uint8_t hitEventCount = 0;
    std::uint8_t receivedHitCount = 0;
    std::uint8_t hitMemoryIndex = 0;
    std::uint8_t lastAttackerPlayer = 0;
    std::uint8_t defeatBytes[18] = {};

    // 4. Status.
    CUnitStatus status = {};

    // 5. Flying part and draw masks.
    std::uint8_t flyingPart[160] = {};
    std::uint32_t drawFlagsCopy = 0;
    std::uint32_t drawWord = 0;
    std::uint32_t extraPartsMask = 0;

    // 6. Part display block.
    float fadeSpeed = 0.0f;
    std::uint8_t partEventPattern[32] = {};
    std::uint8_t statePattern[32] = {};
    std::uint8_t colourRequest[32] = {};
    std::uint8_t colourCurrent[32] = {};
    std::uint8_t patternRequest[32] = {};
    std::uint8_t patternCurrent[32] = {};
    std::uint8_t highlightPattern = 0;
    std::uint8_t pendingDisplayMode = 0;
    std::uint8_t displayMode = 0;
    std::int8_t patternOverride = 0;
    std::uint8_t auraFlags = 0;

    // 7. Motion sets.
    const void* motionData = nullptr;
    std::int16_t motionId = 0;
    const void* sharedMotionSets[2] = {};
    std::int16_t sharedMotionIds[2] = {};

    // 8. Targeting.
    // How far the unit may enter restricted field cells: statusLevel with status word bit 9, cellPassLevel
    // for the cells' walls.
    std::uint8_t statusLevel = 0;
    std::uint8_t cellPassLevel = 0;
    std::int32_t targetingWord = 0;  // bit 0 keeps the unit out of the views
    float targetingValue = 0.0f;
    CUnit* targetingUnit = nullptr;
    std::uint16_t targetingShorts[2] = {};
    std::int32_t targetingInts[2] = {};
    std::uint32_t ailmentFlags = 0;
    std::uint32_t ailmentFlagsPrev = 0;
    std::uint32_t oneShotFlags = 0;
    std::int16_t struggleCount = 0;
    std::uint8_t ailmentByte = 0;
    std::uint8_t trackerCount = 0;
    float ailmentTimers[11] = {};
    std::uint8_t ailmentWork[24] = {};
    const void* trackObject = nullptr;
    CUnit* trackedUnit = nullptr;
    CUnit* redirectUnit = nullptr;
    std::int32_t attackEnable = 0;
    std::uint32_t dropFlags = 0;
    float aliveTime = 0.0f;
    std::uint32_t attackWord = 0;

    // 9. Action controller.
    zuno::S_VECTOR4 aimVector = {};
    zuno::S_VECTOR4 aimTargetPosition = {};
    SUnitActionSlot actionSlots[2] = {};
    std::int32_t actionSlot = 0;
    const std::uint8_t* actionRecord = nullptr;
    std::uint32_t actionWords[2] = {};
    float motionSpeed = 0.0f;
    float hitStopTime = 0.0f;
    float hitSlowTime = 0.0f;
    std::uint16_t breakMax = 0;
    std::int16_t breakCount = 0;
    std::int32_t transformDepth = 0;
    // The costume of each transformation slot (kNoTransformCostume: empty); type and group are
    // transformSlots.
    std::uint8_t transformCostumes[2] = {255, 255};
    CFlagSet64 stateFlags = {};
    SUnitChainRecord chain = {};
    CFlagSet64 requestFlags = {};
    CFlagSet64 actionAttributes = {};
    CFlagSet64 actionFlags = {};
    std::uint32_t cancelMask = 0;
    std::uint8_t effectSlot = 255;
    std::uint8_t actionStateBytes[3] = {};  // cleared by the character preview
    const std::uint8_t* actionTable = nullptr;
    std::int32_t actionTableCount = 0;
    std::uint32_t actionTableWord = 0;
    CAttackInstance* heldBodyAttack = nullptr;
    CAttackInstance* guardAttack = nullptr;
    CUnit* targetUnit = nullptr;
    CUnit* lockTarget = nullptr;
    CUnit* heldBy = nullptr;
    CUnit* holding = nullptr;
    CUnit* firstHitEnemy = nullptr;
    std::uint32_t holdWord = 0;
    CUnit* lastParameterAttacker = nullptr;
    const std::uint8_t* alternateActionTable = nullptr;
    std::int32_t alternateActionCount = 0;
    CUnit* partnerUnit = nullptr;
    std::int16_t holdBone = 0;
    std::int16_t holdAttach = 0;
    CUnit* lastHitUnit = nullptr;
    std::uint16_t requestedAction = 0;
    std::int16_t chargeValue = 0;
    std::uint32_t reactionTimers[8] = {};
    std::uint8_t actionTimers[24] = {};
    std::uint16_t currentAction = 0;
    std::uint16_t actionCategory = 0;
    std::uint16_t rumbleKind = 0;
    float cameraValue = 0.0f;
    float cameraDuration = 0.0f;  // frames
    std::uint32_t cameraWord = 0;
    std::uint8_t cameraPreset = 6;  // 6 = nothing pending
    std::uint8_t cameraByte = 0;
    const std::uint8_t* partLists[2] = {};
    float reactionMotionScale = 0.0f;
    float frameTime = 0.0f;  // the unit's own time step since the last late update
    std::int16_t pendingPowerLevel = -1;
    std::uint8_t liveChildCount = 0;
    std::uint8_t sightState = 0;  // 1 in sight or no stage, 2 out of sight
    CUnit* mountUnit = nullptr;
    CUnit* linkedUnit = nullptr;
    std::uint32_t pairFlags = 0;
    CUnit* companionUnit = nullptr;
    std::int32_t pairedRole = 0;
    float auraTimer = 0.0f;
    std::uint32_t attackEvents = 0;
    CUnit* lastPlayerAttacker = nullptr;
    float buttonLockTimer = 0.0f;

    // 10. Effect working storage, then the voice state.
    float slideWeight = 0.0f;
    std::uint32_t motionFlags = 0;  // the movement code's motion flag word
    // The looping effects on the unit's bones and its indicators; what they ask of the unit's display.
    // (528 bytes in the 32-bit layout: its 102 instance pointers and the bone source grew to 888.)
    CUnitEffectState effectState;
    CUnitDisplayRequests displayRequests;
    CUnitVoice voice;

    // 11. Previous pose.
    zuno::S_VECTOR4 prevBasePosition = {};
    zuno::S_VECTOR4 prevPosition = {};
    zuno::S_VECTOR4 prevFacing = {};
    std::uint8_t poseWork[16] = {};
    zuno::S_VECTOR4 ownerPose[2] = {};

    // 12. Identity.
    CUnitIdentity identity = {};

    // 13. Cleared at spawn: working storage (the event word first), the attach points.
    std::uint32_t eventFlags = 0;
    std::uint8_t spawnWork[284] = {};
    SUnitAttachPoint attachPoints[10] = {};
    std::uint8_t attachSpare[8] = {};

    // 14. Skills and the frame's two random draws.
    CSkillSet skills = {};
    std::int32_t randomA = 0;
    std::int32_t randomB = 0;

    // 15. Kinds and the bone table.
    std::uint32_t kindFlags = 0;
    std::uint32_t kindWord = 0;
    std::int16_t boneRemap[256] = {};

    // 16. Model links.
    const void* bonePalette = nullptr;
    const void* hitData = nullptr;
    const void* rootMotion = nullptr;
    const zuno::S_MATRIX44* boneMatrices = nullptr;
    void* effectSlotObject = nullptr;
    void* attachmentObject = nullptr;
    zuno::CSceneContext* sceneContext = nullptr;

    // 17, 18. The model and the ghost model.
    CUnitModel model;
    CUnitModel ghostModel;

    // What the unit's action rows are chosen by (game/camera/action_row_selection.h).
    SUnitActionState actionState = {};

    // 19. Attack context, refreshed every frame (RefreshAttackContext) for the unit's attacks to read.
    zuno::S_VECTOR4 attackMoveVector = {};
    CAttackInstance* attackListFirst = nullptr;
    CAttackInstance* attackListLast = nullptr;
    CHitRecord* hitRecordHead = nullptr;  // the newest of the unit's hit records
    const zuno::S_MATRIX44* attackBoneMatrices = nullptr;
    std::int32_t attackBoneCount = 0;
    float attackActionTime = 0.0f;
    CUnit* attackUnit = nullptr;
    CUnit* attackTarget = nullptr;
    float attackSpeedFactor = 1.0f;
    // Flags of the current action that its attacks carry (the attack-instance bits they share).
    std::uint32_t attackContextFlags = 0;
    // The current action slot's attack row while the unit attacks; null otherwise.
    const std::uint8_t* actionHitEntry = nullptr;
    // The attack-table row the body volumes strike with in that action; null when it strikes with none.
    const std::uint8_t* actionBlowRow = nullptr;
    std::int32_t attackLockId = -1;          // -1: none
    std::uint8_t attackOwnerPlayer = 2;      // 0 or 1, 2 or more for none

    // 20. Look-at and lean.
    zuno::S_VECTOR4 lookTarget = {};
    // The look's yaw and pitch offsets, limits (yaw max, pitch max, yaw min, pitch min), turn speed, the
    // three bones' weights, flags and mode.
    float lookYaw = 0.0f;
    float lookPitch = 0.0f;
    float lookLimits[4] = {};
    float lookSpeed = 0.0f;
    float lookWeights[3] = {};
    std::uint32_t lookFlags = 0;
    std::int32_t lookMode = 0;
    zuno::S_VECTOR4 leanDirection = {};
    float leanValues[4] = {};

    // 21. Ghost timing: the ghost model freezes a copy of the unit's pose every ghostInterval seconds and
    // fades it over the last ghostFadeShare of the interval, for ghostDuration seconds.
    float ghostElapsed = 0.0f;
    float ghostDuration = 0.0f;
    float ghostCycle = 0.0f;
    float ghostInterval = 0.0f;
    std::uint32_t ghostDrawFlags = 0;
    float ghostAlpha = 0.0f;
    float ghostFadeShare = 0.0f;
    std::uint8_t ghostStopping = 0;
    std::uint8_t ghostSpare[3] = {};
    zuno::S_VECTOR4 ghostColour = {};

    // 22. Links.
    std::int32_t linkType = 0;
    std::int32_t linkWord = 0;
    CUnit* summoner = nullptr;
    CAttackInstance* summonAttack = nullptr;
    CAfterimage* afterimage = nullptr;
    CUnit* summonSlotsA[8] = {};
    CUnit* summonSlotsB[8] = {};

    // 23. Effect slots (the action effect tables and 12 slots), released at spawn, transformation and release.
    CUnitEffectSlots effectSlots;
    // The kind of the last status effect kept by SpawnStatusEffect.
    std::int32_t lastStatusKind = 0;
    // The words the condition effects test besides the state, status and action flags (whose low state word
    // is the condition table's second flag word: 0x100 there, 0x40000 invulnerable). Bit 0x1000 of flagsA is
    // written by the condition effects when the model hides (the definitions are evaluated again once it
    // shows); flagsC 0x1000000 re-evaluates them and stops the definitions that ask for it.
    std::uint32_t flagsA = 0;
    std::uint32_t flagsC = 0;
    std::uint32_t flagsD = 0;
    std::uint32_t flagsE = 0;
    std::uint8_t reactionLatch = 0;
    std::uint8_t linkCounts[2] = {};
    float value372 = 0.0f;
    std::int16_t gaugeAPrevious = 0;
    std::int16_t gaugeB = 0;
    std::int16_t gaugeBMax = 0;
    // Four meters, each with the two thresholds of its levels 1 and 2.
    struct SMeter {
        float value = 0.0f;
        float thresholds[2] = {};
    };
    SMeter meters[4] = {};

    // 24. Model pose.
    zuno::S_VECTOR4 modelFacing = {};
    zuno::S_VECTOR4 lastValidPosition = {};  // restored when the unit leaves the stage
    zuno::S_MATRIX44 rootMatrix = {};
    std::uint8_t poseFlag = 0;
    float damageTint = 0.0f;

    // 25. Interaction and the pool link.
    std::int32_t interactObjectId = -1;
    void* interactPointer = nullptr;
    std::uint32_t removing = 0;  // non-zero while the unit is being removed
    // The object the unit leans away from (null: none).
    const SUnitPushSource* pushObject = nullptr;
    std::uint8_t pendingUse[2] = {};
    CMapObject* interactObject = nullptr;
    const std::uint8_t* typeRow = nullptr;
    const void* typeWord = nullptr;
    const void* effectSetRecord = nullptr;
    std::uint8_t interactSpare[8] = {};
    CUnit* poolNext = nullptr;  // next record in the pool's free or active list
    CUnit* poolLast = nullptr;  // the record before it in the active list
    // The player index a player-slot unit was spawned for, and its slot.
    std::uint8_t savedPlayerIndex = 0;
    std::uint16_t spawnSlot = 0;

    // ---- stage contact (game/stage/unit_stage_contact.cpp) ----
    // What the stage step records of the stage geometry the unit met: the sweep's contact normal, its kind
    // (kContactNone, kContactStage), the kind before it, and the fraction of the move at the contact.
    struct SStageContact {
        static constexpr std::int32_t kContactStage = 1;
        static constexpr std::int32_t kContactNone = 5;
        float data[4];
        std::int32_t kind;
        std::int32_t previousKind;
        float value;
    };
    // stageStopFlags: a wall slide was blocked again.
    static constexpr std::uint32_t kStageStopSlideBlocked = 0x10;
    SStageContact stageContact = {{}, SStageContact::kContactNone, SStageContact::kContactNone, 0.0f};
    std::uint32_t stageStopFlags = 0;
    // Seconds the unit has been blocked by the stage, and the normal of the wall it last ran into.
    float blockedTime = 0.0f;
    zuno::S_VECTOR4 wallVector = {};
    // Non-zero: a computer unit's sweeps let it through the parts flagged passable.
    std::uint8_t collisionMode = 0;

    // ---- collision step and push-out (game/unit/unit_collision_step.cpp) ----
    // Where the unit was last put down by an anchor (w 0: no anchor), the anchor's facing and how far the
    // anchor point lies above the unit's feet.
    struct SAnchor {
        zuno::S_VECTOR4 position;
        zuno::S_VECTOR4 facing;
        float heightOffset;
    };
    SAnchor anchor = {};
    // Frames the unit keeps still after an anchor let it go.
    float settleTimer = 0.0f;
    // The centre of the unit's collision cylinder, written by every collision step.
    zuno::S_VECTOR4 collisionCentre = {};
    // Non-zero: other units' shapes do not push the unit (map objects' circles still do); the target search
    // ignores height differences.
    std::uint8_t noPush = 0;
    std::uint8_t flatSearch = 0;
    // Quadtree entries of a lower serial do not push the unit; its weight against map objects.
    std::uint32_t pushSerial = 0;
    std::uint32_t pushWeight = 0;
    // Where the target stood when the unit's target search chose it.
    zuno::S_VECTOR4 targetLastPosition = {};
    // The factor of the root motion's vertical part.
    float rootScale = 1.0f;

    // ---- item drops (game/unit/unit_item_drops.cpp) ----
    // The items the unit carries: their ids (kNoItem: none), how many it has, which it carries, which it dropped
    // and which it let go; its drop kind (kDropKindForcedOnly drops only when forced).
    static constexpr std::int32_t kItemSlots = 32;
    static constexpr std::uint16_t kNoItem = 0xFFFF;
    static constexpr std::uint8_t kDropKindForcedOnly = 3;
    // dropFlags: the unit's drop is done.
    static constexpr std::uint32_t kDropDone = 0x4;
    std::uint16_t itemIds[kItemSlots] = {};
    std::uint8_t itemCount = 0;
    std::uint8_t dropKind = 0;
    std::uint32_t carriedItems = 0;
    std::uint32_t droppedItems = 0;
    std::uint32_t releasedItems = 0;
    // The item the unit dropped, where it lies, how it shows and how long it stays; inUse while it does.
    struct SItemDrop {
        zuno::S_VECTOR4 position;
        std::uint16_t itemId;
        std::int32_t item;
        float colour[4];
        float scale;
        float life;
        std::int32_t inUse;
    };
    SItemDrop itemDrop = {};

    // ---- support characters (game/unit/unit_support.cpp) ----
    // A support unit's owner is its linkedUnit (kState1Linked); owner and support unit point at each other
    // through companionUnit. What the support unit keeps of its support entry and row: the slot byte it holds
    // (255: none), its support character, whether an attack called it, its buff key, the support type row's
    // display byte, its unit type's support level (255: none) and the caller's support level and parameter.
    static constexpr std::uint8_t kNoSupportSlot = 255;
    std::uint8_t supportSlot = kNoSupportSlot;
    std::int16_t supportCharacter = -1;
    std::uint8_t supportCostumeCharacter = 0;
    std::uint32_t supportEntryFlags[2] = {};
    std::uint8_t summonedByAttack = 0;
    std::uint8_t buffKey = 0;
    std::uint8_t supportDisplay = 0;
    std::uint8_t supportLevelByte = 255;
    std::uint8_t supportLevel = 0;
    std::uint8_t supportParameter = 0;

    // Spawns the support character of `entry` for `owner` at `position` (on the ground with `snap`; at the
    // owner's position when `avoid` finds the point blocked) and links the two. Null, with no unit, without an
    // entry, for an entry or type row past its table, when a resource of the type is not resident or when the
    // unit manager refuses.
    static CUnit* SpawnSupportCharacter(CUnit* owner, const SSupportEntry* entry, const zuno::S_VECTOR4& position,
                                        std::int32_t snap, std::int32_t avoid);
    // An attack's support call: in special mode the caller's next queued entry, else its default entry.
    static CUnit* CallSupportCharacter(CUnit* caller, const zuno::S_VECTOR4& position, std::int32_t withExtras);
    // The partner of a paired move, 400 to the side of `partner`, held in the owner player's slot `slot`.
    static CUnit* SpawnPairPartner(CUnit* owner, const CUnit* partner, const SSupportEntry* entry,
                                   std::uint8_t slot);
    // The support unit takes over as its owner's player unit; the previous player unit or null (then nothing
    // changes).
    static CUnit* SwapInSupportCharacter(CUnit* support);

    // ---- flags of the movement pass (game/battle/battle_moves.cpp) ----
    // requestFlags word 0: a hit was taken this frame; the next movement job is skipped (set while paused).
    static constexpr std::uint32_t kRequestHitTaken = 0x40;
    static constexpr std::uint32_t kRequestSkipMovement = 0x4000000;
    // requestFlags word 1: a status effect waits to be spawned.
    static constexpr std::uint32_t kRequest1PendingStatus = 0x1000000;
    // skillLevel bit of the special slow step.
    static constexpr std::uint8_t kSkillLevelSpecialSlow = 0x2;
    // Action types from here on are no rows a linked child can take over.
    static constexpr std::uint16_t kFirstUnsharedActionType = 1000;
    // ---- the battle manager's quadtree, attack and event-scene passes ----
    // requestFlags word 1: the gauge step an event scene held back.
    static constexpr std::uint32_t kRequest1PendingGauge = 0x100000;
    // The flag of the unit's character data record that makes a sided unit a camera target.
    static constexpr std::uint32_t kCharacterCameraTarget = 0x400000;
    // Whether the character data's flag word carries the flag; false for a unit without character data.
    bool HasCharacterFlag(std::uint32_t flag) const;
    // While an event scene plays, a unit that is no actor only has its bone matrices composed and its pose
    // kept as the last one.
    void ComposeBoneMatrices();
    void SaveLastPose();
    // The frame time the quadtree pass saved, and the position the attack pass saved before the attacks move.
    float savedFrameTime = 0.0f;
    zuno::S_VECTOR4 attackPassPosition = {};
    // The battle manager's shared override, copied in by the unit pass while it is pending.
    zuno::S_VECTOR4 overrideVector = {};
    float overrideValue = 0.0f;
    // ---- values the unit controller pushes (game/roster/unit_controller.cpp) ----
    // The grade 0..9 the controller hands down every movement pass.
    std::uint8_t grade = 0;
    // The weight, 0..1, of the motion blend that the remote follow of an online battle sets
    // (game/roster/remote_follow.cpp).
    float blendValue = 1.0f;
    // A remote unit plays the motion the peer sent, with its facing (x, z), its two move values and its
    // direction.
    void PlayRemoteMotion(const float* values, const zuno::S_VECTOR4& direction, std::uint16_t motion,
                          float facingX, float facingZ);
    // ---- what the unit controller reads back every frame (game/roster/unit_controller.cpp) ----
    // The level, the stance value and the two appearance words that a named officer's record takes over.
    std::uint8_t level = 0;
    std::int16_t stanceValue = 0;
    std::int16_t appearance[2] = {};
    // The level the HUD and the map show, and whether the body is shown at all (a hidden officer's is not).
    std::uint8_t shownLevel = 0;
    std::uint8_t visible = 1;
    // The setting a mission event gives the officer's body (the officer keeps the same byte as its unitTag).
    std::uint8_t unitSetting = 0;
    // How the map and the HUD mark the unit: a player's officer, another officer of team 1 or 2, anyone else.
    static constexpr std::uint8_t kSideMarkPlayerOfficer = 1;
    static constexpr std::uint8_t kSideMarkOther = 2;
    static constexpr std::uint8_t kSideMarkEnemyOfficer = 3;
    std::uint8_t sideMark = kSideMarkOther;
    // The overlays' gauge colours (0..2; others white) and the gauge's size class (wider from 1 up).
    std::uint8_t colourClass = 0;
    std::uint8_t sizeClass = 0;
    // Sixty per level: the level plate shows the integer part of (counter + a rounding allowance) / 60.
    float levelCounter = 0.0f;
    // How far above the model's height the unit's labels stand.
    float labelOffset = 0.0f;
    // The stage object whose icon the overlays showed last for this unit.
    const CMapObject* rememberedObject = nullptr;
    // The permanent standing effect the officer gives its body (1, 2, 3; 0 none), with its instance.
    std::uint8_t standingEffect = 0;
    CEffectInstance* standingEffectInstance = nullptr;
    void ApplyPermanentEffect1() { ApplyPermanentEffect(1); }
    void ApplyPermanentEffect2() { ApplyPermanentEffect(2); }
    void ApplyPermanentEffect3() { ApplyPermanentEffect(3); }
    void ApplyPermanentEffect(std::uint8_t which);
    // Ends the standing effect after `delay` seconds.
    void ClearPermanentEffect(float delay);
    // The unit's action holds its input: no pad or brain order reaches it.
    bool IsControlLocked() const { return stateFlags.HasAny(0, kState1InputLocked); }
    // Growth points the unit collected for its player's officer; the controller hands them on and clears
    // them.
    std::int16_t pendingGaugePoints = 0;
    // Least: records its call and grants nothing. With the reward flag, one of the pick-up item kinds for the
    // unit, shown with its effect and sound.
    void GrantRandomItem();
    // ---- what the player's HUD panels show of the unit (ui/battle/) ----
    // Display flag words: word 0 shows the three-part (kHudThreePartGauge) or four-part (kHudFourPartGauge)
    // special gauge, word 1 the long one (kHudLongGauge).
    static constexpr std::uint32_t kHudThreePartGauge = 0x8;
    static constexpr std::uint32_t kHudFourPartGauge = 0x800000;
    static constexpr std::uint32_t kHudLongGauge = 0x20;
    std::uint32_t hudDisplayFlags[2] = {};
    // The special resource those gauges measure.
    std::int16_t specialResourceMax = 0;
    std::int16_t specialResource = 0;
    // The special state: in mode kSpecialStateStockOverlay with more than 10 s on its timer, the first two
    // stock bars show the time left over them.
    static constexpr std::int16_t kSpecialStateStockOverlay = 13;
    std::int16_t specialStateMode = 0;
    float specialStateTimer = 0.0f;
    // Non-zero while the stocks cannot be spent; the bars are dimmed.
    std::uint8_t stockLock = 0;
    // The partner is ready once the first counter reaches the second.
    std::int16_t readiness[2] = {};
    // Bit i: boost 150 + i is active (i = 0..4).
    std::uint8_t boostFlags = 0;
    // The name of the move under way; 0 for none.
    std::uint16_t moveNameId = 0;
    // Seconds left of the unit's own timed effect (the panel's third effect icon).
    float effectTimer = 0.0f;
    // Non-zero while the unit offers action A (index 0) or B (index 1) to its player; the action record's
    // attribute kActionATaken or kActionBTaken tells that the player took it.
    static constexpr std::uint32_t kActionATaken = 0x2000000;
    static constexpr std::uint32_t kActionBTaken = 0x4000000;
    std::int32_t actionOffers[2] = {};
    // ---- what the follow camera reads and writes (game/camera/follow_camera.cpp) ----
    // cameraStateWord: keep the follow distance at any pitch; turn the camera by alternateFacing; look ahead
    // of the ridden object.
    static constexpr std::uint32_t kCameraKeepDistance = 0x1;
    static constexpr std::uint32_t kCameraAlternateFacing = 0x800;
    static constexpr std::uint32_t kCameraRideOffset = 0x100000;
    std::uint32_t cameraStateWord = 0;
    zuno::S_VECTOR4 alternateFacing = {0.0f, 0.0f, 1.0f, 0.0f};
    // cameraFlagWord: the bit the follow camera clears every update.
    static constexpr std::uint32_t kCameraFlagFollowUpdate = 0x100;
    std::uint32_t cameraFlagWord = 0;
    // Non-zero stops automatic turning while the unit is held.
    std::uint8_t turnLock = 0;
    // The character's camera distance (its character row's, set with the unit's parameters).
    std::uint32_t cameraDistance = 0;
    // The object the unit rides (null: none) and how far ahead of the unit's ground position the camera looks.
    const void* rideObject = nullptr;
    float rideForwardOffset = 0.0f;
    // ---- what the motion and event cameras read besides (game/camera/motion_camera.cpp, event_camera.cpp) ----
    // The character's camera height offset (its character row's, set with the unit's parameters).
    std::int16_t cameraHeightOffset = 0;
    // The unit's link slot, -1 for none.
    std::int16_t linkIndex = -1;
    // The vertical speed a hit reaction gives the unit, beside its knock-back direction and speed.
    float verticalSpeed = 0.0f;
    // ---- what the camera mode entries read besides (game/camera/camera_mode_entries.cpp) ----
    // stateFlags word 0: no camera shot is taken of the unit.
    static constexpr std::uint32_t kStateNoCameraShot = 0x400000;
    static constexpr std::uint16_t kNoCameraRow = 0xFFFF;
    // Non-zero while the unit is in a paired move.
    std::int32_t pairedMove = 0;
    // The camera-table row the current action's record names; kNoCameraRow for none.
    std::uint16_t GetActionCameraRow() const;
    // ---- what the officer reads (game/roster/officer.cpp) ----
    // The unit's mode; an officer's special state starts once its body's mode is kModeSpecialReady.
    static constexpr std::uint8_t kModeSpecialReady = 2;
    std::uint8_t mode = 0;
    // ---- what the mission's unit state conditions read (game/event/event_condition_officer.cpp) ----
    // The mode bits (0x1, 0x2, 0x4 and 0x100000 are tested).
    std::uint32_t modeBits = 0;
    // Seconds into the running action, and the time it may run.
    float actionTime = 0.0f;
    float actionTimeLimit = 0.0f;
    // Flag word E (bit 0x4000 is tested).
    std::uint32_t flagWordE = 0;
    // The status byte and the status counter, whole (16-bit) and as the float it follows.
    std::uint8_t statusByte = 0;
    std::int16_t statusCounter = 0;
    float statusCounterValue = 0.0f;
    // ---- actions and small operations (game/unit/unit_actions.cpp) ----
    // Ids 0..999 index the unit's own action table (the alternate one while stateFlags word 1 bit 0x10 is
    // set), 1000..1429 the common table of the character pool; ids 1430 to 1999 name nothing.
    static constexpr std::int32_t kFirstCommonAction = 1000;
    static constexpr std::int32_t kFirstInvalidAction = 1430;
    static constexpr std::uint32_t kState1AlternateActions = 0x10;
    // Whether the id names a row of its table; the row (past the table's 16-byte head) or null. Ids from 2000
    // index the second shared table at id - 2000. The common and second shared tables are the context's
    // (a worker channel's copy), or without one the character pool's and the session frame's.
    bool IsValidAction(std::int32_t id, const UnitActionContext* ctx = nullptr) const;
    const std::uint8_t* GetActionRow(std::int32_t id, const UnitActionContext* ctx = nullptr) const;
    // Hold ailments 0x2, 0x4 and 0x20000: a struggle of 20 presses and the reaction the ailment chooses.
    void EnterAilmentA();
    void EnterAilmentB();
    void EnterAilmentC();
    // Lifts the unit by dy into action 24 (190 for the types that cannot be lifted); a unit of class 5 or
    // above only fades in.
    void RaiseAndRequestAction(float dy, std::int32_t value);
    // Requests `action` with a move target, facing and the two move values; nothing while it runs already.
    void SetScriptedMove(float a, float b, std::int32_t action, const zuno::S_VECTOR4& target, float x, float z);
    // The action, move target, move values and facing an online message carries.
    struct SNetState {
        std::uint16_t action;
        zuno::S_VECTOR4 moveTarget;
        float moveValues[2];
        float facingX;
        float facingZ;
    };
    void WriteNetState(SNetState* out) const;
    // With skill 15: one of the status effects 1, 5, 8 or 9 at random.
    void RandomStatusReaction();
    // Two health phases at 70 % and 40 % of the maximum.
    void SetDefaultHealthPhases();
    // A launch's hook on the unit's power level and size: launch flag 0x4000000 raises it, 0x8000000 resets
    // it.
    void OnPowerHit(const std::uint8_t* attackRow);
    // Per-part health from the model's part ratios, for a fresh unit.
    void InitPartHealth();
    // Whether this unit may take `other` as its target.
    bool CanTargetUnit(const CUnit& other) const;
    // The late step's aim vector, partner pose and approach target.
    void UpdateAim();
    // Where the interact object lets the player use it, and its id (-1: none).
    zuno::S_VECTOR4 interactPoint = {};
    // requestedAction := id with the action request bit.
    void PostAction(std::uint16_t id) {
        requestedAction = id;
        requestFlags.words[0] |= kRequestAction;
    }
    // The move values a scripted move sets.
    float moveValues[2] = {};
    // Usable object kinds, the actions they start and the flags of a pending use.
    static constexpr std::int32_t kInteractFirstKind = 10;
    static constexpr std::int32_t kInteractSecondKind = 11;
    static constexpr std::uint32_t kState1FirstUse = 0x2000000;
    static constexpr std::uint32_t kState1SecondUse = 0x4000000;
    // ---- special cameras (game/unit/unit_action_camera.cpp) ----
    // The camera-table entry flags the attack pass reads.
    static constexpr std::uint32_t kCameraEntryLeaderOnly = 0x100000;
    static constexpr std::uint32_t kCameraEntryUnguarded = 0x200000;
    static constexpr std::uint32_t kCameraEntryAlternate = 0x400000;
    static constexpr std::uint32_t kCameraEntrySpecial = 0x1000000;
    static constexpr std::uint32_t kCameraEntryAny = 0x4000;
    // Opens the unit's special-camera slot (a close-up view) for the camera-table entry.
    void StartSpecialCamera(const CCameraTableRow* entry);
    // Makes a fresh unit a copy shown in close-up view `slot` with the power bonus `value`; a summoned copy
    // also starts with its special gauge full.
    void TagSpecialCopy(std::int16_t value, bool summoned, std::int32_t slot);
    // Closes the slot once the current action lets it go.
    void CheckSpecialCamera();
    // A zoom on the player views while the unit speaks a line of the 2000 range.
    void StartVoiceCamera();
    // The camera-table entry of the current action (its alternate when it asks for it); null for none.
    const CCameraTableRow* GetActionCameraEntry() const;
    // ---- grab and carry (game/unit/unit_hold.cpp) ----
    // The unit's skeleton as its model data and its model's reference data give it: local bones with their
    // parents; null without a model instance.
    const zuno::S_SKELETON_BONE* skeletonBones = nullptr;
    const zuno::S_SKELETON_BONE* referenceBones = nullptr;
    std::int32_t skeletonBoneCount = 0;
    // The second set of bone matrices the holder's request word 1 bit 0x4000000 picks; null for none.
    const zuno::S_MATRIX44* alternateBoneMatrices = nullptr;
    // The unit this one rides, with the bone and attach point it rides on; the bone a linked unit held by
    // its summoner hangs from.
    CUnit* carrier = nullptr;
    std::int16_t carrierBone = 0;
    std::int16_t carrierAttach = 0;
    std::int16_t linkBone = 0;
    // The ground height the unit stored before it was lifted.
    float storedGroundHeight = 0.0f;
    // Actions of a hold's end: the held unit falls (its kind variant), the holder lets go of a lost one.
    static constexpr std::uint16_t kActionHoldFall = 1030;
    static constexpr std::uint16_t kActionHoldFallKind = 1031;
    static constexpr std::uint16_t kActionLostHold = 121;
    // Hangs the unit from `bone` of `holder` by its own attach point `attach`.
    void PlaceAtHolderBone(CUnit* holder, std::int32_t bone, std::int32_t attach, bool keepGround,
                           bool boneIsFinal);
    // The world matrix of `bone` through its parents, on `base`: each local translation scaled by the unit's
    // scale (the root's x and z divided by the body ratio unless rootMode is set).
    void ComputeBoneMatrix(zuno::S_MATRIX44* out, const zuno::S_MATRIX44& base,
                           const zuno::S_SKELETON_BONE* bones, std::int32_t boneCount, std::int32_t bone,
                           bool rootMode) const;
    // ---- what the camera mode machine reads and writes (game/camera/camera_mode_machine.cpp) ----
    // cameraRowFlags: the camera-table rows of the unit's actions may drive its player's camera.
    static constexpr std::uint32_t kFlagActionCameraRows = 0x800;
    std::uint32_t cameraRowFlags = 0;
    // The kind of the current action; kActionHandsCamera hands the camera to the top linked unit.
    static constexpr std::int16_t kActionHandsCamera = 26;
    std::int16_t actionKind = 0;
    // The follow-up action waiting to start; kNoFollowUpAction for none.
    static constexpr std::uint16_t kNoFollowUpAction = 0xFFFF;
    std::uint16_t pendingFollowUpAction = kNoFollowUpAction;
    // A unit that other code asks the player's camera to take a shot of; the camera clears it.
    CUnit* shotUnit = nullptr;
    // The eight units linked to this one, each with its score.
    static constexpr std::int32_t kLinkedUnits = 8;
    CUnit* linkedUnits[kLinkedUnits] = {};
    std::int32_t linkedScores[kLinkedUnits] = {};
    // ---- what hit resolution and the attack launch keep (game/unit/hit_resolution.cpp, attack_*.cpp) ----
    // The pad feedback the unit's hits ask of its player's pad: level, strength and frames; its kind is
    // rumbleKind.
    struct SPadFeedback {
        std::uint8_t level;
        std::uint8_t strength;
        std::uint8_t time;
    };
    SPadFeedback padFeedback = {};
    void SetPadFeedback(std::uint8_t feedbackLevel, std::uint8_t strength, std::uint8_t time) {
        padFeedback = {feedbackLevel, strength, time};
    }
    // The point a knock-back aims at, in the unit's own frame at scale 1.
    zuno::S_VECTOR4 aimOffset = {};
    // The direction the unit's held attacks push along.
    zuno::S_VECTOR4 heldAttackPush = {};
    // The attacks the unit keeps for their special kinds (3, 5, 7, 15, and 20 or 21).
    CAttackInstance* kind3Attack = nullptr;
    CAttackInstance* kind5Attack = nullptr;
    CAttackInstance* kind7Attack = nullptr;
    CAttackInstance* kind15Attack = nullptr;
    CAttackInstance* kind20Attack = nullptr;
    // The gauge values a boost (special kind 5) took away, given back when it ends.
    std::int16_t boostSavedGauge1 = 0;
    std::int16_t boostSavedGauge2 = 0;
    // The transformation each depth (0 and 1) turns into next: type, then group (kNoTransform: empty). Going
    // forward the slot takes the identity the unit leaves, going back empties it.
    std::uint16_t transformSlots[2][2] = {{0xFFFF, 0xFFFF}, {0xFFFF, 0xFFFF}};
    // The voice-line group the unit's lines come from; -1 for none.
    std::int16_t voiceLineGroup = -1;
    // The call value of a called unit (56 + the call level).
    std::uint16_t callValue = 0;
    // Seconds to the next random drop while the ailment flags carry 0x400.
    float dropTimer = 0.0f;
    // health := clamp(health + amount, 0, maximum), unless defeated.
    void AddHealth(std::int32_t amount);
    // Removes the linked units of this unit's two summon slot sets that are not flagged to outlive it.
    void DismissSummons();
    // The first active linked unit of the highest score; a score below 0 never counts. Null for none.
    CUnit* GetTopLinkedUnit() const;

    // ---- the attack pass (game/unit/unit_attack_pass.cpp) ----
    // Fires the due events of `action`'s attack event list at `time` seconds of its motion, counted in
    // `state` (cleared first when it belongs to another action).
    void EmitActionAttacks(float time, const std::uint8_t* action, SAttackEmission& state);
    // Once per frame: the attack events of the current (and secondary) action, the thrown body's held
    // attack, the rows of the pending attack events, the fall-out and the officer retreat, then the body
    // volumes' side and scales.
    void UpdateAttacks();
    // Takes in the hits the reactions accepted: the attacker's hit stop, "my attack connected", gauge gain,
    // break and hit counters, reflection and the tally of the attacker's lead unit; the slots are emptied.
    void ProcessReceivedHits();
    // Action attribute 0 (read by the cameras).
    bool HasActionAttribute0() const { return actionAttributes.HasAny(0x1, 0); }
    // requestFlags word 0: my attack connected; word 1: rebuild the attack context's flags.
    static constexpr std::uint32_t kRequestAttackConnected = 0x400;
    static constexpr std::uint32_t kRequest1RefreshContext = 0x200;
    // stateFlags word 0: an attack of the unit connected; the action's time mark lies ahead; the unit fell
    // out of the field (once).
    static constexpr std::uint32_t kStateAttackConnected = 0x800;
    static constexpr std::uint32_t kStateBeforeTimeMark = 0x4000;
    static constexpr std::uint32_t kStateFellOut = 0x80000000u;
    // The emission states of the current and the secondary action.
    SAttackEmission attackEmissions[2] = {};
    // Non-zero when the action restarted itself: the attack events start over.
    std::uint8_t actionRestart = 0;
    // The thrown body: throw flags (0x1 thrown hard, 0x2 thrown, 0x4 forced row 0, 0x8 a held attack flies,
    // 0x10 the second row) and the two throw values.
    std::uint8_t throwFlags = 0;
    float throwValues[2] = {};
    // Seconds to the next gauge attack of skill 103, and of the own hit counter.
    float skillTimer = 0.0f;
    float ownHitTimer = 0.0f;
    // ---- the unit's own frame (game/unit/unit_update.cpp) ----
    // The requests and one-shots other code set during the last frame, consumed in a fixed order: the two
    // random draws, power level, camera preset, the model's display bits and sounds, link releases, the
    // officer group, the defeat event, removal, orphans, the follow point, credit, auto-battle and revival.
    void ProcessRequests();
    // Tracking registration on the tracked unit and the ailments' start sounds, from the change of
    // ailmentFlags since the last frame.
    void UpdateTrackState();
    // A player unit's pending camera preset starts on its camera set; cameraPreset becomes 6.
    void StartCameraPreset();
    // Every attack of the unit's list takes its parameter unit anew, starting from this unit.
    void RefreshAttackParameterUnits();
    // `count` drops for `killer` around the unit, once: the later ones jittered by up to 25 on each axis.
    void SpawnDrops(CUnit* killer, std::int32_t count);
    // oneShotFlags, each consumed in this order.
    static constexpr std::uint32_t kOneShotShowA = 0x1;
    static constexpr std::uint32_t kOneShotHideA = 0x2;
    static constexpr std::uint32_t kOneShotShowB = 0x4;
    static constexpr std::uint32_t kOneShotHideB = 0x8;
    static constexpr std::uint32_t kOneShotShowC = 0x1000;
    static constexpr std::uint32_t kOneShotHideC = 0x2000;
    static constexpr std::uint32_t kOneShotRefreshA = 0x4000;
    static constexpr std::uint32_t kOneShotRefreshB = 0x8000;
    static constexpr std::uint32_t kOneShotsSilent = 0x10 | 0x20;
    // requestFlags word 0: release the type-1 links, set model flag 0x2, reset the blend values, release the
    // links of an action with attribute 41, start the view's long one-shot.
    static constexpr std::uint32_t kRequestReleaseType1 = 0x100000;
    static constexpr std::uint32_t kRequestModelFlag2 = 0x8000000;
    static constexpr std::uint32_t kRequestResetBlend = 0x10000000;
    static constexpr std::uint32_t kRequestReleaseLinks = 0x800;
    static constexpr std::uint32_t kRequestViewOneShot = 0x400000;
    // requestFlags word 1: cleared, remove, the officer-group refresh and its online echo, the follow point.
    static constexpr std::uint32_t kRequest1Cleared = 0x400;
    static constexpr std::uint32_t kRequest1Remove = 0x1000;
    static constexpr std::uint32_t kRequest1OfficerGroup = 0x8000000;
    static constexpr std::uint32_t kRequest1OfficerGroupSent = 0x10000000;
    static constexpr std::uint32_t kRequest1Follow = 0x10;
    // stateFlags word 0: mirrors the owner's action attribute 26. Word 1: drops were spawned; a defeat counted
    // by a special rule.
    static constexpr std::uint32_t kStateOwnerAttr26 = 0x4000000;
    static constexpr std::uint32_t kState1DropsSpawned = 0x200;
    static constexpr std::uint32_t kState1SpecialCredit = 0x400000;
    // dropFlags: the unit leaves drops.
    static constexpr std::uint32_t kDropsAllowed = 0x10000000 | 0x40000000;
    // pairFlags: the credited unit doubles points and drops.
    static constexpr std::uint32_t kPairDoubleCredit = 0x2;
    // Counters of kill credit stop here.
    static constexpr std::uint16_t kCounterLimit = 9999;
    // Trackers a unit of a trimming type keeps, and the units a trim looks at.
    static constexpr std::int32_t kMaxTrackers = 10;
    // An orphan goes once it has been away from its controller this many frames.
    static constexpr std::uint8_t kOrphanFrames = 5;
    // The tracking timer among ailmentTimers.
    static constexpr std::int32_t kTrackingTimer = 4;
    // Bit 0: a restored unit's health is taken back from its controller at the next pre-update.
    std::uint8_t restoreByte = 0;
    // The display grade: the grade, one up for an officer of kind 5 whose general row asks for it.
    std::uint8_t displayGrade = 0;
    // Where the unit follows its newest linked unit to (w 0: none), and that unit's facing.
    zuno::S_VECTOR4 followPoint = {};
    zuno::S_VECTOR4 followFacing = {};

    // ---- the think pass and action switching (game/unit/unit_think_pass.cpp, unit_action_switch.cpp) ----
    // The first id of the second shared action table.
    static constexpr std::int32_t kFirstSharedAction = 2000;
    static constexpr std::uint16_t kNoActionId = 0xFFFF;
    // requestFlags are the unit's event words. Word 0: a stop of the motion pass (0x10), the action changed
    // (0x100000), a change to action 0 (0x200000) and a reset to it (0x20000000) asked for.
    static constexpr std::uint32_t kEventStopOnChange = 0x10;
    static constexpr std::uint32_t kEventActionChanged = 0x100000;
    static constexpr std::uint32_t kEventToIdle = 0x200000;
    static constexpr std::uint32_t kEventResetToIdle = 0x20000000;
    static constexpr std::uint32_t kEventsClearedByThink = 0x38040;
    // Word 1: the motion ended (0x1), the frame is locked (0x2), redirects (0x20, 0x400000), landed
    // (0x800000), frozen for the frame (0x4000000).
    static constexpr std::uint32_t kEvent1MotionEnded = 0x1;
    static constexpr std::uint32_t kEvent1FrameLock = 0x2;
    static constexpr std::uint32_t kEvent1Redirect = 0x20;
    static constexpr std::uint32_t kEvent1RedirectCounted = 0x400000;
    static constexpr std::uint32_t kEvent1Landed = 0x800000;
    static constexpr std::uint32_t kEvent1Frozen = 0x4000000;
    static constexpr std::uint32_t kEvents1ClearedByThink = 0x8040000;
    // stateFlags word 0 (the low state word): an idle reset blends in (0x2), the playback speed is fixed for
    // the action (0x40000), a recovery started (0x10000000).
    static constexpr std::uint32_t kStateIdleReset = 0x2;
    static constexpr std::uint32_t kStateSpeedFixed = 0x40000;
    static constexpr std::uint32_t kStateRecovering = 0x10000000;
    // stateFlags word 1: the action runs on its own (0x8), the reduced alternate set (0x20), no blend
    // (0x400), input locked (0x40000), halted (0x1000000).
    static constexpr std::uint32_t kState1SelfRunning = 0x8;
    static constexpr std::uint32_t kState1AlternateReduced = 0x20;
    static constexpr std::uint32_t kState1NoBlend = 0x400;
    static constexpr std::uint32_t kState1InputLocked = 0x40000;
    static constexpr std::uint32_t kState1Halted = 0x1000000;
    // motionControl: ignore the ground (0x1), no blend-in lead (0x4), hold the end frame (0x8).
    static constexpr std::uint8_t kMotionIgnoreGround = 0x1;
    static constexpr std::uint8_t kMotionNoLead = 0x4;
    static constexpr std::uint8_t kMotionHoldEnd = 0x8;
    // The action's playback speed, computed once per action, and what it is made of.
    float playbackSpeed = 1.0f;
    float stopTimer = 0.0f;
    float speedMultiplier = 1.0f;
    float oneShotSpeed = 1.0f;
    float baseSpeed = 1.0f;
    std::uint8_t speedRank = 5;
    std::uint8_t motionControl = 0;
    // The phase of the action: the motion frame the motion pass measured it at, its index and two values.
    float phaseFrame = 0.0f;
    std::uint16_t phaseIndex = 0;
    std::uint16_t phaseValueA = 0;
    std::uint16_t phaseValueB = 0;
    // Requests the think pass serves: an action to start at once (a redirect), an action queued by other
    // code, and a recovery (1 or 2); kNoActionId for none.
    std::uint16_t pendingRedirect = kNoActionId;
    std::uint16_t queuedActionId = kNoActionId;
    std::uint8_t recoveryRequest = 0;
    // The input latch, the held-direction value and the paired sequence's step.
    SUnitInputLatch inputLatch = {};
    std::uint16_t heldDirection = 0;
    std::uint16_t pairedStep = 0;
    // What the condition words and the transition selector read of the unit (its slow word is ailmentFlags:
    // the timed status effects).
    std::uint32_t airFlags = 0;
    std::uint32_t transitionMask = 0;
    std::int16_t keyId = -1;
    std::uint8_t secondGrade = 0;
    std::uint8_t gaugeByte = 0;
    std::uint16_t comboCounter = 0;
    std::uint16_t rankValues[2] = {};
    std::int32_t lockState = 0;
    std::int32_t secondLockState = 0;
    zuno::S_VECTOR4 lockVector = {};
    float lastHitDirection[2] = {};
    float inputMotion[3] = {};
    std::uint8_t attackActive = 0;
    std::int32_t attackHold = 0;
    // The movement speeds and the running move type.
    float horizontalSpeed = 0.0f;
    zuno::S_VECTOR4 velocity = {};
    std::uint16_t moveType = 0;
    // The loop count of the active motion when the think pass last looked.
    std::int32_t seenLoopCount = 0;
    // The unit data flags (0x2: id 0 becomes 40 with data byte bit 0; 0x400: changes at once wait for a
    // redirect or a paired sequence).
    std::uint32_t dataFlags = 0;
    std::uint8_t dataByte = 0;
    // The motion action 1199 plays (null: the common one), and the alternate set's motions and object.
    const SMotionEntry* specialMotion = nullptr;
    const SMotionEntry* alternateMotions = nullptr;
    std::int32_t alternateMotionCount = 0;
    const void* alternateObject = nullptr;
    // The active action slot.
    SUnitActionSlot& ActiveSlot() { return actionSlots[actionSlot & 1]; }
    const SUnitActionSlot& ActiveSlot() const { return actionSlots[actionSlot & 1]; }
    bool IsInPairedSequence() const { return pairedRole != 0; }

    // ---- damage and combat gauges (game/unit/unit_damage.cpp) ----
    // statusFlags word 0.
    static constexpr std::uint32_t kStatusProtected = 0x2;
    static constexpr std::uint32_t kStatusGuardBroken = 0x20;
    static constexpr std::uint32_t kStatusStunned = 0x40;
    static constexpr std::uint32_t kStatusStunSpent = 0x80;  // the stun gauge refilled; no stun damage
    static constexpr std::uint32_t kStatusStunOpen = 0x100;
    static constexpr std::uint32_t kStatusCannotDie = 0x4000;
    static constexpr std::uint32_t kStatusRetreats = 0x4000000;
    static constexpr std::uint32_t kStatusFadeLingers = 0x8000000;
    static constexpr std::uint32_t kStatusFadeLong = 0x10000000;
    static constexpr std::uint32_t kStatusOfficerDefeat = 0x40000000;
    static constexpr std::uint32_t kStatusOwnDefeat = 0x80000000u;
    // statusFlags word 1.
    static constexpr std::uint32_t kStatus1Quiet = 0x2;
    static constexpr std::uint32_t kStatus1PlayerDamage0 = 0x40;
    static constexpr std::uint32_t kStatus1Held = 0x80;
    static constexpr std::uint32_t kStatus1NoSpecialGain = 0x1000;
    static constexpr std::uint32_t kStatus1SpecialKill = 0x100000;
    // requestFlags.
    static constexpr std::uint32_t kRequestHitReceived = 0x1;
    static constexpr std::uint32_t kRequestStunRefill = 0x2000000;
    static constexpr std::uint32_t kRequestReaction = 0x40000000;
    static constexpr std::uint32_t kRequest1HoldRefill = 0x10000;
    static constexpr std::uint32_t kRequest1CreditAttacker = 0x200000;
    static constexpr std::uint32_t kRequest1LastStand = 0x1000000;
    static constexpr std::uint32_t kRequest1Retreat = 0x20000000;
    // stateFlags word 1: a defeat left at 1 health.
    static constexpr std::uint32_t kState1DefeatAtOne = 0x400000;
    // attackEvents: the stun gauge broke (0x10000: by a gauge-breaking row).
    static constexpr std::uint32_t kEventStunBreak = 0x4;
    static constexpr std::uint32_t kEventStunBreakRow = 0x10000;
    // Critical results of a hit.
    static constexpr std::int32_t kCritical = 2;
    static constexpr std::int32_t kOutrightKill = 3;

    // A taken hit: critical and outright kill, damage, the floors that keep certain units alive, the special
    // gauge, the guard, stun and hold gauges and defeat. Answers the critical bits (0, 2 or 3); `slotValue`
    // (null for none) takes the attacker's gain.
    std::int32_t ApplyHitDamage(float* slotValue, const UnitActionContext& ctx, const std::uint8_t* row,
                                const HitEvent& event, bool lethal);
    // 0, kCritical (with the damage multiplier) or kOutrightKill.
    std::int32_t RollCritical(const std::uint8_t* row, const HitEvent& event, float* multiplier) const;
    // The damage of a hit, at least 0.
    float ComputeDamage(const UnitActionContext& ctx, const std::uint8_t* row, const HitEvent& event,
                        float multiplier) const;
    void GainSpecialOnHit(const UnitActionContext& ctx, const std::uint8_t* row, const HitEvent& event);
    // Writes the attacker's gain for `damage` into `out`.
    void GetAttackerGain(const UnitActionContext& ctx, float* out, const std::uint8_t* row,
                         const HitEvent& event, std::int32_t damage, bool critical) const;
    // Lower the guard (x: the push direction's dot product with the facing), stun and hold gauges.
    void DamageGuard(float x, const std::uint8_t* row, const HitEvent& event);
    void DamageStun(const UnitActionContext& ctx, const std::uint8_t* row, const HitEvent& event);
    void DamageHold(const UnitActionContext& ctx, const std::uint8_t* row, const HitEvent& event);
    // Seconds of a stun and a hold; a player gets half and 20 presses to struggle free.
    float GetStunTime(const HitEvent& event);
    float GetHoldTime(const UnitActionContext& ctx, const HitEvent& event);
    // Per-frame recovery of the guard, stun and hold gauges.
    void RecoverGuard(const UnitActionContext& ctx);
    void RecoverStun(const UnitActionContext& ctx);
    void RecoverHold(const UnitActionContext& ctx);
    // health := max(floor, health - amount), at most maxHealth; a negative amount changes nothing.
    void SubtractHealth(std::int32_t amount);
    // The health the current phase never lets the unit drop below; 0 without one.
    std::int32_t GetHealthFloor() const;
    // The queued (else current) action is special: types 90 to 93 or attribute 32.
    bool IsInSpecialAction(const UnitActionContext& ctx) const;
    // A hit in the special-move phase that does not break it.
    bool IsSpecialPhaseHit(const HitEvent& event) const;
    // The dot product of the facing with the event's horizontal push direction, written to `direction`
    // (negative: the attacker is in front).
    float GetPushDirection(const HitEvent& event, zuno::S_VECTOR4* direction) const;
    // Guard, stun and hold timing: the recovery delays, the stun and two hold timers (seconds, counting down;
    // below 0 idle), and the last-stand timer (-1: not used yet).
    float guardRecoveryDelay = 0.0f;
    float stunRecoveryDelay = 0.0f;
    float holdRecoveryDelay = 0.0f;
    float stunTimer = 0.0f;
    float holdTimer = 0.0f;
    float holdTimer2 = 0.0f;
    float lastStandTimer = -1.0f;
    // The side of the unit that defeated this one, and the reason the full gauge last ended.
    std::uint8_t killerSide = 0;
    std::int32_t fullGaugeEndReason = 0;
    // Hits by player 0 and 1 counted toward the combo bonus, with their timers; the player unit's own count.
    std::uint16_t playerHitCounters[2] = {};
    float playerHitTimers[2] = {};
    std::uint16_t ownHitCounter = 0;
    // The second hit-streak counter: the HUD's streak is the sum of the two.
    std::uint16_t secondHitCounter = 0;

    // ---- ailments, combo counters and defeat fade (game/unit/unit_ailments.cpp) ----
    // ailmentFlags: the timed ailments (0x1 on timer 0, 0x80 on timer 1), the holding ones of timer 2 (0x2,
    // 0x4 which tracks its attacker, 0x8, 0x4000, 0x20000; 0x8000 runs timer 2 at double speed), the
    // special-move phases, the afterimage mode, tracking, the combo ailment and the struggle ailment.
    static constexpr std::uint32_t kAilment1 = 0x1;
    static constexpr std::uint32_t kAilmentHold2 = 0x2;
    static constexpr std::uint32_t kAilmentHold4 = 0x4;
    static constexpr std::uint32_t kAilmentHold8 = 0x8;
    static constexpr std::uint32_t kAilment80 = 0x80;
    static constexpr std::uint32_t kAilmentPhase100 = 0x100;
    static constexpr std::uint32_t kAilmentPhase200 = 0x200;
    static constexpr std::uint32_t kAilmentAfterimages = 0x800;
    static constexpr std::uint32_t kAilmentTracking = 0x1000;
    static constexpr std::uint32_t kAilmentCombo = 0x2000;
    static constexpr std::uint32_t kAilmentHold4000 = 0x4000;
    static constexpr std::uint32_t kAilmentHoldHaste = 0x8000;
    static constexpr std::uint32_t kAilmentHold20000 = 0x20000;
    static constexpr std::uint32_t kAilmentStruggle = 0x100000;
    // What a defeat leaves running: tracking and the redirect.
    static constexpr std::uint32_t kAilmentsKeptByDefeat = kAilmentTracking | kAilmentRedirect;
    static constexpr std::int32_t kAilmentTimers = 11;
    // stateFlags word 0: a defeated body fades out (drawn with the crowd meanwhile).
    static constexpr std::uint32_t kStateFading = kStateCrowd;

    // Starts the ailments of a taken hit.
    void ApplyAilments(const UnitActionContext& ctx, const HitEvent& event);
    // The reaction of a starting ailment (by its start notice), or -1.
    std::int32_t GetAilmentReaction(bool air);
    // Ends the ailments of timer `index`.
    void EndAilment(std::int32_t index);
    // Ends every ailment; a defeat keeps tracking and the redirect with their timers 4 and 10.
    void ClearAilments(bool defeated);
    // The action step's struggle and ailment timers, and the movement step's accumulators, combo counters
    // and defeat fade.
    void TickAilments(float dt);
    void TickAilmentTimes(float dt);
    void TickComboCounters(float dt, const UnitActionContext& ctx);
    void TickDefeatFade(float dt);
    // A launched special row of kind 13 starts the special-move phase of the unit's type.
    void OnSpecialAttackLaunch(const std::uint8_t* row);
    // The units an ailment came from; the ailment's tag (1: the hit carried event flag 0x800000); set while
    // an ailment started this frame; set while the unit may not struggle.
    CUnit* ailmentSource = nullptr;
    CUnit* ailmentAttacker = nullptr;
    std::uint8_t ailmentTag = 0;
    std::uint8_t ailmentStartedThisFrame = 0;
    std::uint8_t noStruggle = 0;
    // The time ailments 0x1 (and the phase 0x200) and 0x20000 have run, and the countdown of 0x400.
    float ailmentTimes[2] = {};
    float ailment400Countdown = 0.0f;
    // The fade of a defeated body: down to 0 for a computer unit, up for a lingering one.
    float fadeCountdown = 0.0f;
    // The player (0 or 1) whose blow sent this defeated unit sliding this frame, -1 for none. The hit
    // reactions run on the worker channels; the battle manager enters the unit in that player's finisher
    // candidates on the main thread, in unit order.
    std::int8_t finisherPlayer = -1;

    // ---- the hits the unit takes (game/unit/hit_reactions.cpp) ----
    // Turns the frame's hit events into what the unit does: each hit is ignored, guarded or taken; a taken
    // hit shows its effect and sound, and the reaction action of the last hit that flinches (the last hit
    // when none does) is requested with the knock-back and launch speeds the movement plays out. 1 when a
    // reaction was requested (or a hit killed the unit outright), else 0; the events are used up.
    int ProcessHits(UnitActionContext& ctx, float dt);
    // Makes id the queued action in ctx and starts its motion on `on` (null: the unit's model) at once, as
    // ChangeActionNow does. 1 when a new action was set; 0 when the id names no record or the unit may not
    // change now (nothing changes), or when the action has no motion (the unit is reset to idle).
    int RequestAction(UnitActionContext& ctx, CUnitModel* on, std::int32_t id, float dt);
    // The unit takes the attacker's action table as its alternate one, so that an id below 1000 names the
    // attacker's action, and the attacker as its partner.
    void UseAttackerAction(const HitEvent& event);
    // The steps of ProcessHits.
    bool IsHitIgnored(const HitEvent& event, float x) const;
    bool TryGuard(const HitEvent& event, float x, std::uint8_t* slotResult);
    bool TryTypeGuard(const HitEvent& event, float x, std::uint8_t* slotResult);
    bool IsGuardCounter(const HitEvent& event, float x);
    bool IgnoresFlinch(const UnitActionContext& ctx, const HitEvent& event) const;
    int GetSpecialReaction(std::uint16_t& effectId, std::int16_t& soundId, const HitEvent& event);
    void SpawnHitEffects(std::uint16_t effectId, std::int16_t soundId, int special, std::uint32_t effectBits,
                         const zuno::S_VECTOR4* point, const zuno::S_VECTOR4* direction);
    int ChooseReaction(UnitActionContext& ctx, const HitEvent& event, float x, float dt, int merged,
                       int special);
    std::int32_t ChooseDefeatedReaction(const UnitActionContext& ctx, const HitEvent& event,
                                        const zuno::S_VECTOR4& toward, float x, int merged, bool airborne);
    std::int32_t ChooseDirectionalReaction(const UnitActionContext& ctx, const HitEvent& event,
                                           const zuno::S_VECTOR4& toward, float x, int air, int withTable);
    std::int32_t ChooseRowReaction(const UnitActionContext& ctx, const HitEvent& event, float x, int air,
                                   int check);
    void SetKind8Spread(const HitEvent& event, float& factor);
    void SetPullReaction(const HitEvent& event, float& factor);
    void SetAimedKnockback(float gravity, const HitEvent& event, float decel);
    void SetDistanceKnockback(const UnitActionContext& ctx, const HitEvent& event, const std::uint8_t* action);
    void SetDefeatSlide(const HitEvent& event);
    void PullToward(const UnitActionContext& ctx, const HitEvent& event, const zuno::S_VECTOR4& point, float dt);
    bool CanStun(const HitEvent& event) const;
    bool HasNoStunGauge() const;
    void Stun(const HitEvent& event);
    void EnterHeldState(const UnitActionContext& ctx, const HitEvent& event);
    void BreakHold(const HitEvent& event);
    // Starts the step of the hit effects over (they take turns across all units).
    static void ResetHitEffectCycle();

    // What a hit sends the unit: the pull toward a point that the movement applies, the distance a pull
    // reaction follows its attack at, the slide of a defeated unit.
    zuno::S_VECTOR4 pullAccumulator = {};
    float followDistance = 0.0f;
    zuno::S_VECTOR4 slideDirection = {};
    // The type's knock-back resistance, a factor of every knock-back speed.
    float knockbackResistance = 1.0f;
    // Non-zero: no hit makes the unit flinch.
    std::uint8_t noFlinch = 0;
    // The effect the unit shows for a hit in its special-move phase (0xFFFF: none).
    std::uint16_t specialPhaseReaction = 0xFFFF;
    // Seconds left of being hit by a player's attack and by an attack under ailment 0x100000.
    float playerHitTimer = 0.0f;
    float ailmentHitTimer = 0.0f;
    // The body part of each of the frame's hit events.
    std::uint8_t hitEventParts[2] = {};
    CEffectRequestList effectRequests;

    // ---- special attacks, special mode and unit timers (game/unit/unit_gauge_moves.cpp) ----
    // The special mode itself is status.gaugeFull (on), status.spare1 (its second byte), status.gaugeMax and
    // status.gaugeValue (the mode gauge), fullGaugeEndReason and the buff timer ailmentTimers[2]; its bonus
    // state is pendingPowerLevel. The action gauge is status.gauge3.
    static constexpr std::int32_t kChargeTimers = 4;
    // The most stocks of 1000 points the special gauge (status.specialGauge) counts.
    std::int16_t specialStockLimit = 0;
    // 1/60 s a special has been charged, and the seconds held past its last stock.
    float chargeFrames = 0.0f;
    float chargeOverflowTime = 0.0f;
    // Set when a special attack starts; the special-mode starts counted.
    std::uint8_t specialUsed = 0;
    std::uint8_t specialStartCount = 0;
    // The unit's end flags: 0x2 when an event broke its special mode.
    std::uint32_t endFlags = 0;
    // Seconds the mode gauge is spared (0..1), and a computer unit's special-mode timer.
    float specialGraceTimer = 0.0f;
    float specialModeTimer = 0.0f;
    // Charge and button-hold timers (seconds, at most 180); the buttons of timers 0 and 1; per timer its short
    // and long threshold; the values timers 0 and 1 take while the action keeps them.
    float chargeTimers[kChargeTimers] = {};
    float buttonHoldTimers[kChargeTimers] = {};
    std::uint16_t chargeButtons[2] = {};
    float chargeShortThresholds[kChargeTimers] = {};
    float chargeLongThresholds[kChargeTimers] = {};
    float holdStartValues[2] = {};
    // The alternate action's cooldown (seconds) and counter.
    float alternateActionCooldown = 0.0f;
    std::uint16_t alternateActionCounter = 0;
    // Item regeneration A (special gauge) and B (health), and whether the unit is kept from both.
    float regenerationTimers[2] = {};
    std::uint8_t noRegeneration = 0;
    // Countdowns (seconds): the player-time step, the slow step, the speed-up and the two item timers.
    float playerTimeTimer = 0.0f;
    float slowTimer = 0.0f;
    float speedUpTimer = 0.0f;
    float itemCountdowns[2] = {};
    // The action gauge's decay accumulator (seconds) and its value before the last action's cost.
    float actionGaugeDecay = 0.0f;
    std::int16_t previousActionGauge = 0;
    // Four model scale layers: flags (0x1 charge-scaled, 0x2 resets to 1.0, 0x4/0x8/0x10 scale x/y/z), an
    // enabled byte and four values; bit i of the mask while layer i is charge-scaled.
    struct SScaleLayer {
        std::uint32_t flags;
        std::uint8_t enabled;
        float values[4];
    };
    SScaleLayer scaleLayers[4] = {};
    std::uint32_t scaleLayerMask = 0;

    // ---- the motion pass and the move types (game/unit/unit_motion_pass.cpp, unit_movement_step.cpp) ----
    // The entered action as the unit mirrors it: currentAction holds its id, moveType its move type,
    // actionWords its two header words, actionAttributes its attribute words and pairedStep its second extra
    // value; the ids of the entered action and the one before it, the current action record before the
    // entry, and the action's two display values.
    std::uint16_t subType = 0;
    std::int16_t actionExtraValue = 0;
    std::uint16_t enteredActionId = kNoActionId;
    std::uint16_t previousActionId = kNoActionId;
    std::uint16_t actionDisplayValues[2] = {};
    const std::uint8_t* previousActionRecord = nullptr;
    // The turn the motion pass applies to the facing (sine 0: none) and the distance it moves the next
    // position along the facing this frame.
    float turnSine = 0.0f;
    float turnCosine = 1.0f;
    float stepDistance = 0.0f;
    // The body part a hit struck this frame (-1: none), the recovery block (its first byte a flag) and the
    // root height handed to the model's root-motion slot.
    std::int16_t hitPartIndex = -1;
    std::uint32_t recoveryBlock[4] = {};
    float rootHeight = 0.0f;
    // Health stages: the stage count of the unit's type (0: the stage follows the health) and the stage
    // reached; gauge 2's base maximum from the type; the contact radius and the two radii it is chosen from.
    std::uint8_t healthStageCount = 0;
    std::uint8_t healthStage = 0;
    std::int16_t gauge2BaseMax = 0;
    float contactRadius = 0.0f;
    float contactRadii[2] = {};
    // Movement values (per 1/60 s): walk and run speeds (the speed scale is identity.speedScale), the jump
    // speeds of entry flags 0x2 and 0x4, the leap and dive speeds, the hover timer (seconds), the ballistic
    // acceleration, a launch's gravity value and its second value, and the knock-back's ground distance per
    // frame.
    float moveSpeed = 0.0f;
    float runSpeed = 0.0f;
    float jumpSpeeds[2] = {};
    float leapSpeed = 0.0f;
    float diveSpeed = 0.0f;
    float hoverTimer = 0.0f;
    float ballisticAcceleration = 0.0f;
    float launchGravity = 0.0f;
    float launchValue = 0.0f;
    float knockbackGroundDistance = 0.0f;
    // A knock-down lowers a player's knock-down counter by the battle's cost while the knock-down byte is set.
    std::uint8_t knockDownByte = 0;
    std::int16_t knockDownCounter = 0;
    // Where the unit turns to: its aim direction (0: none) and aim point, the stored face direction and face
    // point, and the bank angle its turns lean it by.
    zuno::S_VECTOR4 aimDirection = {};
    zuno::S_VECTOR4 aimPoint = {};
    zuno::S_VECTOR4 faceDirection = {};
    zuno::S_VECTOR4 facePoint = {};
    float bankAngle = 0.0f;
    // Where it moves to: the approach vector beside the approach point and word (its flags), the lock point
    // and lock facing of the approach moves, the carry point and timer, the warp position and facing, the
    // owner point and the move word, the orbit, the facing move type 93 stores, the push vector of the hit
    // reactions and the wall vector the stage contact leaves.
    zuno::S_VECTOR4 approachVector = {};
    zuno::S_VECTOR4 lockPoint = {};
    zuno::S_VECTOR4 lockFacing = {};
    zuno::S_VECTOR4 carryPoint = {};
    float carryTimer = 0.0f;
    zuno::S_VECTOR4 warpPosition = {};
    zuno::S_VECTOR4 warpFacing = {};
    zuno::S_VECTOR4 ownerPoint = {};
    std::uint32_t moveWord = 0;
    zuno::S_VECTOR4 orbitCentre = {};
    float orbitRadius = 0.0f;
    std::uint8_t orbitHold = 0;
    zuno::S_VECTOR4 storedFacing = {};
    zuno::S_VECTOR4 pushVector = {};
    // The units the movement reads the positions of: the aim target, the carried object and the carry
    // candidate, and the secondary target the turning keeps.
    CUnit* aimTarget = nullptr;
    CUnit* carriedObject = nullptr;
    CUnit* carryCandidate = nullptr;
    CUnit* secondaryTarget = nullptr;

    // ---- pose steps (game/camera/unit_pose.cpp) ----
    // motionFlags: the root height takes the motion's (the display position keeps the unit where it stands),
    // and the facing takes the motion's bone 1, by its rotated Y or X axis; each lasts one frame.
    static constexpr std::uint32_t kMotionRootHeightSync = 0x80;
    static constexpr std::uint32_t kMotionFacingFromYAxis = 0x400000;
    static constexpr std::uint32_t kMotionFacingFromXAxis = 0x4000;
    // The action whose up direction is the ground normal.
    static constexpr std::uint16_t kActionGroundUp = 25;
    static constexpr std::int32_t kBoneAdjustments = 10;
    BoneAdjustment boneAdjustments[kBoneAdjustments] = {};
    std::uint32_t boneAdjustmentMask = 0;
    // The part thrown off the model (detachedPartCount 0 or 1), and the parts removed and still flying.
    DetachedPart detachedPart = {};
    std::uint32_t detachedPartCount = 0;
    std::uint32_t removedPartMask = 0;
    std::uint32_t flyingPartMask = 0;
    // The pose's root height before the root height scale (rootScale), and the centre of the body lifted
    // off the ground, which the swing chain collides with.
    float rawRootHeight = 0.0f;
    zuno::S_VECTOR4 liftedCentre = {};
    // The world matrix's rows are normalised before the model scale.
    std::uint8_t normaliseWorldRows = 0;
    // Gauge 2 (status.gauge2) takes `amount` into its float value; its value is the integer part (with a
    // rounding allowance) clamped to [0, maximum]; at the maximum the float value is the maximum, and a value
    // that would drop to 0 from above stays 1 while the float value is still positive.
    void ChangeGauge2(float amount);
};

// A hit's ailment duration: frames / 60, longer by the attacker's ability 62 as a percentage.
float GetAilmentTime(const HitEvent& event, float frames);
// The ailments an attack's hit row inflicts.
std::uint32_t GetAttackAilments(const CAttackInstance& attack);
// A hit's element bonus from the attacker's abilities, as a fraction.
float GetElementBonus(const std::uint8_t* row, const HitEvent& event);
// The amount a hit takes from the stun and hold gauges for the attacker's bonus x.
float GetGaugeDamage(const std::uint8_t* row, const HitEvent& event, float x);

// Every active unit of the battle that is not a linked unit is highlighted when `on`, except the units that
// share `unit`'s spawn key, whose highlight goes off with every other one when `on` is 0.
void HighlightOtherUnits(const CUnit& unit, std::int32_t on);

// The same flag tests as CUnit's, on the action controller's words, the status block and the identity.
inline bool TestStateFlagPair(const CUnit& view, std::uint32_t lo, std::uint32_t hi) {
    return view.stateFlags.HasAny(lo, hi);
}
inline bool HasAnyFlag64(const CUnit& view, std::uint32_t lo, std::uint32_t hi) {
    return view.requestFlags.HasAny(lo, hi);
}
inline bool TestActionAttributePair(const CUnit& view, std::uint32_t lo, std::uint32_t hi) {
    return view.actionAttributes.HasAny(lo, hi);
}
inline bool TestStatusFlags(const CUnitStatus& status, std::uint32_t lo, std::uint32_t hi) {
    return status.statusFlags.HasAny(lo, hi);
}
inline bool TestTypeFlags(const CUnitIdentity& identity, std::uint32_t lo, std::uint32_t hi) {
    return identity.typeFlags.HasAny(lo, hi);
}
