// Least form: a launch puts no unit out of a map object, calls no partner, makes no squad regroup, and of the
// special kinds carries out neither 10, 12 nor 18; the reach scale stays 0.
// Its part files:
//   game/unit/attack_instance.cpp        the record, its pool, motion, ending and hit records
//   game/unit/attack_launch_effects.cpp  what a launch does to its owner and what an ending gives back
// The battle's damaging volumes and the records of the hits they make, both nodes of the battle's pools.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "game/sound/unit_voice.h"
#include "game/unit/hit_shape.h"
#include "game/unit/node_pool.h"

class AttackRow;
class CBattleManager;
class CEffectInstance;
class CMapObject;
class CUnit;
struct SAttackTrail;

class CAttackInstance {
public:
    static constexpr std::uint32_t kFlagLive = 0x1;
    // Set together: the attack was told to end.
    static constexpr std::uint32_t kFlagsEnding = 0x6;
    // Set while the parameter unit is player-controlled.
    static constexpr std::uint32_t kFlagPlayerParameter = 0x10;
    static constexpr std::uint32_t kFlagContext40 = 0x40;
    static constexpr std::uint32_t kFlagHeld = 0x100;
    static constexpr std::uint32_t kFlagSkipFirstMove = 0x2000;
    static constexpr std::uint32_t kFlagReflected = 0x40000;
    // The bits an attack takes from its owner's attack context.
    static constexpr std::uint32_t kFlagsFromContext = 0x40 | 0x8000 | 0x10000 | 0x20000 | 0x2000000 | 0x4000000 |
                                                       0x8000000;
    static constexpr std::uint32_t kFlagWaitBeforeHits = 0x200000;
    // slot: the unit's two body volumes are 0 and 1; launched attacks come from the pool.
    static constexpr std::uint16_t kSlotPooled = 2;
    static constexpr int kHitListSize = 32;
    static constexpr int kTrailListSize = 158;
    // Map objects met in one frame: one stage test a frame records at most one.
    static constexpr int kMapHitListSize = 4;
    // A re-hit interval that never comes round.
    static constexpr float kRehitNever = 999.0f;

    // The pool's tear-down: answers whether the instance was live (the flag is cleared) so that only live
    // instances go back to the free list. Its effects and voice were let go when it ended or was detached.
    bool ReleaseFromPool();
    // Starts one attack of `attackRow` at `position` flying along `direction` (its speed from the row); a
    // negative lifetime takes the row's. An aimed row lobs at the owner's target. Then the row's side
    // effects: hit record, camera shake and slow motion.
    void Launch(const zuno::S_VECTOR4& position, const zuno::S_VECTOR4& direction, std::int32_t attachIndex,
                const std::uint8_t* attackRow, CUnit* launcher, float lifetime);
    // Clears what a launch fills in: hit list, flags, rows, effects, timers, target and links to other
    // objects; an external hit list is given back.
    void ResetForLaunch();
    // The unit whose stats the attack uses: a linked unit's summoner while that is active and not being
    // removed, a priority unit's roster officer's unit, then the unit it is redirected to. The owner's
    // attack context flags come along.
    void SetParameterUnit(CUnit* unit);
    // A body volume made ready for a new unit: its hit list and row cleared, live, and bound to the unit.
    void ResetFor(CUnit* unit);
    // Side, reach and scale from the parameter unit.
    void RefreshParameterStats();
    // Ends at the current position when hit processing next sees it.
    void RequestEnd();
    // A fresh launch number for a body volume that takes up its owner's new action: the targets' hit memories
    // of the last action's blow do not hold back the next one.
    void TakeNewAttackId();
    // Turned back by `newOwner`: flies back along its path (right and forward axes and velocity negated,
    // up kept), counts its lifetime from 0 again and belongs to the new owner.
    // The owner, or the owner's linked unit while it is linked to one; null without an owner.
    CUnit* GetOwnerUnit() const;
    void Reflect(CUnit* newOwner);
    // Finishes an ending attack that hit processing took off its owner's list: unlinks it, launches the
    // row's follow-up from `unit` where it ended (a kind-0x100 row only after an early end), passes on the
    // officer and reflection marks, and gives a pooled instance back to the pool.
    void End(CUnit* unit, const std::uint8_t* endRow);
    // Lets go of a removed unit's attack: its owner's special-kind state and a lent hit list, no follow-up.
    void Detach();
    // A trail effect of the attack: the row of effect table 0 following the matrix (the attack's frame),
    // kept; hidden from the unit-effect layers unless the session reduces effects, and from the overlay
    // layer too unless the owner is an extra or player-slot unit. None for 0xFFFF.
    CEffectInstance* SpawnEffect(zuno::S_MATRIX44& matrix, std::uint16_t row);
    // The row's launch effect at the attack, along its direction, left to play out.
    void SpawnLaunchEffect();
    // One frame of an effect's end fade: within a twelfth of a second of the row's end time, a row that fades
    // its effects makes an endless one fade out and hold until the effect end time; a dead one gives none.
    CEffectInstance* UpdateEffectFade(CEffectInstance* effect) const;
    // Lets an effect go when the attack ends or is released: a held one plays out, a faded one stops, the
    // rest are released from the attack's frame and fade (a fading row), are asked to stop (an endless one,
    // unless `atOnce`) or stop.
    void EndEffect(CEffectInstance* effect, bool atOnce) const;
    // EndEffect on both kept effects, which the attack then no longer holds.
    void EndEffects(bool atOnce);
    // Per frame: both kept effects follow the attack's frame and take their end fade.
    void FollowEffects();
    // Clears what the owner keeps for the attack's special kind, while the owner is active.
    void ReleaseBySpecialKind(const std::uint8_t* attackRow);
    // One frame of motion; `step` is the frame time in 1/60 s units. Leaving the stage grid ends it.
    void Move(float step);
    // Whether the attack may strike map objects now: inside its hit window, owner and parameter unit active,
    // not held, and a launched attack no farther than 1000 units from its owner.
    bool CanHitMapObjects() const;
    // Adds a struck unit to the frame's hit list: `list` (an attack trail) when given, else the inline list;
    // a full list ignores the hit (false).
    bool AddHit(CUnit* unit, std::uint8_t part, SAttackTrail* list);
    // Adds a map object the stage test met to the frame's map-object contacts; one already listed, or a full
    // list, ignores it (false).
    bool AddMapHit(CMapObject* object);
    // Orders the inline hit list by each unit's class, lowest first, keeping the order of equals.
    void SortHitsByRank();
    // Sets a re-hit timer (never again for a negative interval); a body volume also sets its row-less list
    // neighbours, so that the unit's two volumes wait together.
    void SetRehitTimerA(float interval);
    void SetRehitTimerB(float interval);
    // Whether an ending boost attack (special kind 5) still follows: while its owner stands, for a second
    // of `step`s after the owner's last launch or pull reaction, as long as its target (the player who last
    // struck the owner) or that one's companion is in an action that it may follow.
    bool KeepsFollowing(float step);

    zuno::S_VECTOR4 Position() const { return FrameRow(3); }
    zuno::S_VECTOR4 FrameRow(int index) const {
        const float* at = shape.placement.m[index];
        return {at[0], at[1], at[2], at[3]};
    }
    bool IsEnding() const { return (flags & kFlagsEnding) != 0; }

private:
    // The frame's axes from the direction of travel: right level unless it points straight up or down.
    void SetFrameAlong(const zuno::S_VECTOR4& along);
    // Gives a lent attack trail back to its owner.
    void DetachHitList();
    // Lobs the shot so that it lands a fifth short of the owner's target, planning for at least 350 units.
    void AimAtTarget(const AttackRow& launchRow);
    void RunLaunchSideEffects(const AttackRow& launchRow);
    // Whether the rest of a launch's effects apply: the attack involves a player.
    bool InvolvesPlayer(const AttackRow& launchRow) const;
    // game/unit/attack_launch_effects.cpp: the owner's side of a launch, its special kinds and what an ending
    // attack gives back.
    void RunOwnerSideEffects(const AttackRow& launchRow);
    void SpreadVoiceGroup(CUnit& o, std::int16_t group);
    // Launch flag 0x8000: the player's earlier formation goes and its officer block's units are called in
    // around it.
    void CallFormation(CUnit& o);
    // Launch flags 0x20000 and 0x80000: one unit of the owner's own type into its first free summon slot.
    void SummonUnit(CUnit& o, const AttackRow& launchRow);
    // A player's attack that asks for it takes the player's attack trail as its hit list.
    void TakeAttackTrail(const AttackRow& launchRow);
    void RunSpecialKind(const AttackRow& launchRow);
    // Special kind 5: the owner's guard and stun gauges are put away and given back when the boost ends.
    void StartBoost(CUnit& o, CBattleManager* manager);
    void EndBoost(CUnit& o);
    // Special kinds 20 and 21: a player's slow motion while the mission's switch allows it.
    void StartMissionSlowMotion(CUnit& o, CBattleManager* manager, bool second);
    // Special kinds 0 and 23 at the attack's end: the cut's battle state and HUD mode go back, and a team
    // cut marks the player's called units.
    void EndCutEffect(const AttackRow& endRow);
    // Special kind 16: the stage's point-effect slot armed around the attack, and disarmed at its end.
    void ArmPointEffect(const AttackRow& launchRow);
    static void DisarmPointEffect(const std::uint8_t* endRow);
    // Special kind 17: each player's view places its radial post effect where the attack shows on the
    // screen, as large as the attack's radius looks there.
    void PlaceScreenSpaceEffect();
    // Launch flags 0x10, 0x20 and 0x40: a screen post effect of preset 1, 2 or 3 at the attack, weaker with
    // its distance from the eye of the camera that looks on; not in two-player play.
    void StartScreenPostEffect(const AttackRow& launchRow);
    // Special kinds 0 (once the owner's special kills reach its player's cut threshold) and 23: the battle
    // stops for the special attack's cut, whose effect becomes the attack's front effect.
    void StartCutEffect(const AttackRow& launchRow);
    // Launch flag 0x2000 and special kind 14, for attacks that involve a player.
    void RunPlayerSlowMotion(const AttackRow& launchRow);
    // Each player's camera that sees the attack shakes, weaker with its distance from the eye.
    void StartLaunchShake(CBattleManager& manager, std::uint32_t launchFlags);

public:

    // The volume: its placement is the attack's world frame (right, up, forward axes, then the position);
    // for a swept sphere its first four parameters are the previous centre.
    HitShape shape = {};
    zuno::S_VECTOR4 direction = {};  // unit direction of travel
    zuno::S_VECTOR4 velocity = {};   // world units per 1/60 s
    zuno::S_VECTOR4 contactPoint = {};
    zuno::S_VECTOR4 previousPosition = {};  // at the start of the current frame
    zuno::S_VECTOR4 contactNormal = {};
    zuno::S_VECTOR4 endPosition = {};  // where the attack was told to end; its follow-up starts here
    std::uint32_t flags = 0;
    // Links in the owner's attack list, oldest to newest.
    CAttackInstance* olderLink = nullptr;
    CAttackInstance* newerLink = nullptr;
    // Null for the attacks of the battle manager's world unit.
    CUnit* owner = nullptr;
    std::uint16_t hitCount = 0;  // entries of the hit list this frame
    std::uint16_t slot = 0;
    float reachScale = 0.0f;
    CUnit* lastStruck = nullptr;
    // The unit the attack's action recorded; a row with kind flag 0x40000 leaves it out of the search.
    CUnit* recordedUnit = nullptr;
    const std::uint8_t* row = nullptr;     // the launch row; null for body volumes
    const std::uint8_t* hitRow = nullptr;  // the row hit resolution reads
    // A body volume: the owner's action it last took up (its blow restarts when the action changes).
    const std::uint8_t* seenAction = nullptr;
    float elapsed = 0.0f;                  // seconds since launch
    CUnit* parameterUnit = nullptr;
    std::uint8_t side = 0;
    std::uint8_t hitLevel = 2;
    std::int16_t officerAttack = 0;
    CEffectInstance* frontEffect = nullptr;
    CEffectInstance* backEffect = nullptr;
    // The row's effect fields: its launch effect row, its effect flags (kRowFadesEffects: the kept effects
    // fade at the end; kRowEffectsGrow: they grow while fading), its end time and its effect end time
    // (seconds). No row file places them, so a launch leaves them at none.
    static constexpr std::uint32_t kRowFadesEffects = 0x400;
    static constexpr std::uint32_t kRowEffectsGrow = 0x800000;
    struct SRowEffects {
        std::uint16_t launchRow = 0xFFFF;
        std::uint32_t flags = 0;
        float endTime = 0.0f;
        float effectEndTime = 0.0f;
    };
    SRowEffects rowEffects;
    float radius = 0.0f;
    float height = 0.0f;
    std::int16_t hitEffect = 0;
    std::uint8_t hitSound = 0;
    std::uint8_t attachIndex = 0;
    // A running launch number that names the attack in hit records and hit memories.
    std::int32_t attackId = 0;
    float lifetime = 0.0f;  // seconds
    float followTimer = 0.0f;
    float rehitTimerA = 0.0f;
    float rehitTimerB = 0.0f;
    float unitScale = 0.0f;
    std::int32_t mapHitCount = 0;
    // The frame's map-object contacts: mapHitSlots, once the stage test met one.
    CMapObject** mapHits = nullptr;
    CMapObject* mapHitSlots[kMapHitListSize] = {};
    // A player's attack trail lent to the attack as its hit list, or null.
    SAttackTrail* externalHits = nullptr;
    CUnit* target = nullptr;
    const std::uint8_t* heldRow = nullptr;  // read instead of hitRow while held
    float spare = -1.0f;
    std::int32_t previousOwnerKey = 0;
    std::uint16_t officerPercent = 0;
    void* linkedObject = nullptr;
    CUnit* linkedUnit = nullptr;
    std::int32_t lockId = -1;  // -1: no lock
    CUnitVoice voice;
    CUnit* hitUnits[kHitListSize] = {};
    std::uint8_t hitParts[kHitListSize] = {};
    CAttackInstance* next = nullptr;
    CAttackInstance* previous = nullptr;

    // Moves every launched attack of the unit's attack list by the two steps (real and scaled).
    static void StepAll(CUnit* unit, float firstStep, float secondStep);
};

// Makes a player's launched attack hittable by that player's later strikes (a planted charge that a later
// strike sets off); one list of records per player.
struct CHitRecord {
    static constexpr std::int32_t kTriggerByHitFlagsA = 0;
    static constexpr std::int32_t kTriggerByHitFlagsB = 1;

    // Gives `attack` of `unit` a record when the unit is a player-slot character: the oldest record of its
    // player is released (its attack told to end) when the player's list is exhausted; none when still full.
    static CHitRecord* Create(CAttackInstance* attack, CUnit* unit);
    void Init(CAttackInstance* hittable, CUnit* unit);
    // Unlinks the record and gives it back to its list; `endAttack` tells a live attack to end.
    void Release(bool endAttack);
    // Whether the striking attack may set the record off and its volume meets the record's capsule; on
    // contact the record is triggered.
    bool TestStrike(const CAttackInstance& striking);
    // Sets off a triggered record: a row that asks for it launches its follow-up row at the record's
    // position for the record's owner; the hittable attack is told to end and the record is released.
    void Detonate();

    // Follows each record of the unit to its attack, dropping those whose attack is gone, ending or was
    // launched again; then tests the unit's striking attacks against its records.
    static void RefreshAll(CUnit* unit);
    // Gives every hit record of the unit back to its list.
    static void ReleaseAll(CUnit* unit);

    zuno::S_VECTOR4 position = {};
    float height = 0.0f;
    float radius = 0.0f;
    std::int32_t attackId = 0;
    std::uint8_t triggered = 0;
    std::uint8_t listIndex = 0;
    std::uint8_t triggerMode = 0;
    CHitRecord* newer = nullptr;
    CHitRecord* older = nullptr;
    CAttackInstance* attack = nullptr;
    CUnit* owner = nullptr;
    CHitRecord* next = nullptr;
    CHitRecord* previous = nullptr;
};

// The parameter unit, or the unit it answers to while its ailment flags carry 0x1000.
CUnit* GetAttackParameterRoot(const CAttackInstance& attack);

// A node of the battle's attack pool ready for a launch; null when the pool is empty or the node taken is
// still live.
CAttackInstance* AcquireAttackInstance(CPoolHolder<CAttackInstance>* pool);

// Ends every attack of the list that starts at `first` (linked newer-wards): each is unlinked and stopped,
// and a pooled one still live goes back to the battle's attack pool.
void ReleaseAttackList(CAttackInstance* first);
