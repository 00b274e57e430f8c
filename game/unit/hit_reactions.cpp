// The hits a unit takes, once a frame in its action step: each hit event is ignored, guarded or taken; a
// taken hit shows its effect and sound, and one reaction action is chosen from the side the attacker stands
// on and the strength of the hit, with the knock-back and launch speeds that the movement then plays out.
// Chance comes from the unit's two draws of the frame (randomA, randomB), never from the generator.
#include "game/unit/hit_reactions.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "math/byte_reader.h"
#include "game/battle/battle_frame_record.h"
#include "game/data/character_action_format.h"
#include "game/data/game_database_format.h"
#include "game/unit/attack_row.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "game/unit/unit_action_tuning.h"

namespace {

using Layout = STable30Layout;
using Action = SActionRecordLayout;

constexpr float kEpsilon = 1.1920929e-5f;
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr std::int32_t kNoReaction = -1;
// stateFlags word 0: the unit's defeat slide has begun.
constexpr std::uint32_t kStateSlideStarted = 0x100;

// eventFlags of a hit event.
constexpr std::uint32_t kEventPush = 0x1;
constexpr std::uint32_t kEventKeepDirection = 0x4;
constexpr std::uint32_t kEventTowardAttack = 0x20;
constexpr std::uint32_t kEventPullToSource = 0x40;
constexpr std::uint32_t kEventMayIgnore = 0x200;
constexpr std::uint32_t kEventIgnore = 0x400;
constexpr std::uint32_t kEventPullToAttack = 0x800;
constexpr std::uint32_t kEventSoft = 0x1000;
constexpr std::uint32_t kEventNeverFlinch = 0x80000;
constexpr std::uint32_t kEventTimersRun = 0x100000;
constexpr std::uint32_t kEventAlwaysStun = 0x200000;
constexpr std::uint32_t kEventPriorityOwner = 0x400000;
// hitFlags of a hit event (the attack's flags).
constexpr std::uint32_t kHitUnguardable = 0x40;
constexpr std::uint32_t kHitUnguardableB = 0x40000;
constexpr std::uint32_t kHitPowerOverride = 0x100;
constexpr std::uint32_t kHitAlwaysDamages = 0x200;
constexpr std::uint32_t kHitSlideDefeated = 0x800000;
constexpr std::uint32_t kHitSlideAlongPush = 0x10000000;
// Hit flags A of the row.
constexpr std::uint32_t kRowAKeepHitStop = 0x2;
constexpr std::uint32_t kRowAGuardCounter = 0x8;
constexpr std::uint32_t kRowANoArmour = 0x100;
constexpr std::uint32_t kRowALethalToRank = 0x20;
constexpr std::uint32_t kRowAKeepSpeed = 0x200;
constexpr std::uint32_t kRowANoCounterChance = 0x2000;
constexpr std::uint32_t kRowASpecial = 0x4000;
constexpr std::uint32_t kRowAGrab = 0x20000;
constexpr std::uint32_t kRowALethal = 0x100000;
// Hit flags B of the row.
constexpr std::uint32_t kRowBSetsAttack = 0x20;
constexpr std::uint32_t kRowBBreakHold = 0x200;
constexpr std::uint32_t kRowBKeepState = 0x8000;
constexpr std::uint32_t kRowBMarksDefeated = 0x10000;
constexpr std::uint32_t kRowBHolds = 0x20000;
constexpr std::uint32_t kRowBUnguardable = 0x40000;
constexpr std::uint32_t kRowBReactionFlag = 0x200000;
constexpr std::uint32_t kRowBRowReactionResisted = 0x400000;
constexpr std::uint32_t kRowBAttackerActions = 0x80000000u;
// Direction flags of the row.
constexpr std::uint32_t kDirNoSpreadA = 0x1;
constexpr std::uint32_t kDirNoSpreadB = 0x2;
constexpr std::uint32_t kDirAimed = 0x8;
constexpr std::uint32_t kDirClassSlide = 0x10;
constexpr std::uint32_t kDirNegatePush = 0x20;
constexpr std::uint32_t kDirNoStun = 0x40;
constexpr std::uint32_t kDirAlwaysStun = 0x80;
constexpr std::uint32_t kDirStrong = 0x100;
// Unit words.
constexpr std::uint32_t kStatusNoResist = 0x100;
constexpr std::uint32_t kStatus1NoHoldRequest = 0x2;
constexpr std::uint32_t kStatus1Slides = 0x800000;
constexpr std::uint32_t kRequestGuarded = 0x20000;
constexpr std::uint32_t kRequestSpecialReaction = 0x10000;
constexpr std::uint32_t kRequestAttackerAction = 0x80;
constexpr std::uint32_t kRequestInterrupt = 0x40000000;
constexpr std::uint32_t kState1GuardCounter = 0x800;
constexpr std::uint32_t kState1Slowed = 0x100;
constexpr std::uint32_t kState1Alternate = 0x10;
constexpr std::uint32_t kAilmentsHolding = 0x2000E;
// The ailment timers of the holding ailments and of the struggle ailment 0x100000.
constexpr std::int32_t kHoldTimer = 2;
constexpr std::int32_t kStruggleTimer = 8;
constexpr std::uint32_t kAilmentPhases = 0x300;
constexpr std::uint32_t kKindVariant = 0x1000;
constexpr std::uint8_t kSkillLevelArmour = 0x10;
// Reaction actions.
constexpr std::int32_t kStunAction = 122;
constexpr std::int32_t kHeldAction = 135;
constexpr std::int32_t kCollapseAction = 1060;
constexpr std::uint16_t kKindLaunch = 7;
constexpr std::uint16_t kKindAimedLaunch = 8;
constexpr std::uint16_t kKindPull = 131;

// Rows follow EReactionTable. Columns 0 to 3 are the sectors of GetReactionSector, and 4 and 5 are
// two further front reactions. Columns 6 to 11 repeat that order for the second set: in the fourth
// row column 1 is 1004 and column 7 is 1005.
constexpr std::uint16_t kReactionTables[6][kReactionColumns] = {
    {1030, 1034, 1032, 1036, 1030, 1030, 1031, 1035, 1033, 1037, 1031, 1031},
    {1010, 1020, 1012, 1022, 1010, 1024, 1011, 1021, 1013, 1023, 1011, 1025},
    {1014, 1020, 1016, 1022, 1014, 1024, 1015, 1021, 1017, 1023, 1015, 1025},
    {1000, 1004, 1002, 1006, 1000, 1008, 1001, 1005, 1003, 1007, 1001, 1009},
    {110, 110, 111, 110, 110, 110, 110, 110, 111, 110, 110, 110},
    {100, 102, 101, 103, 108, 109, 104, 106, 105, 107, 108, 109},
};

// The hit effects that take turns, by the bits of the hit's effect set.
constexpr std::uint16_t kCycleEffects[7] = {64, 63, 65, 62, 52, 66, 51};
constexpr std::int16_t kCycleSounds[7] = {-55, -55, -55, -55, 51, -55, 52};
// The index taken last, shared by all units, so that hits on different units take turns too.
std::atomic<std::uint32_t> effectCycle{0};

std::uint32_t RowU32(const std::uint8_t* row, std::uint32_t offset) {
    return zuno::LoadU32(row + offset);
}
float RowF32(const std::uint8_t* row, std::uint32_t offset) {
    return zuno::LoadF32(row + offset);
}
std::uint16_t RowU16(const std::uint8_t* row, std::uint32_t offset) {
    return zuno::LoadU16(row + offset);
}
std::uint32_t HitA(const HitEvent& e) {
    return RowU32(e.row, Layout::kHitFlagsA);
}
std::uint32_t HitB(const HitEvent& e) {
    return RowU32(e.row, Layout::kHitFlagsB);
}
std::uint32_t Directions(const HitEvent& e) {
    return RowU32(e.row, Layout::kDirectionFlags);
}
float Distance(const HitEvent& e) {
    return RowF32(e.row, Layout::kKnockBack);
}
float Speed(const HitEvent& e) {
    return RowF32(e.row, Layout::kKnockBackSpeed);
}
float GroundLaunch(const HitEvent& e) {
    return RowF32(e.row, Layout::kGroundLaunch);
}
float AirLaunch(const HitEvent& e) {
    return RowF32(e.row, Layout::kAirLaunch);
}
bool NearZero(float value) {
    return std::fabs(value) < kEpsilon;
}

// The row's power, or the override row's for a hit that takes it.
std::uint16_t Power(const HitEvent& e) {
    // The flag alone is not enough: without an override row the hit keeps its own power.
    if ((e.hitFlags & kHitPowerOverride) != 0 && e.powerOverride != nullptr)
        return RowU16(e.powerOverride, Layout::kPower);
    return RowU16(e.row, Layout::kPower);
}

// A unit without a current action reads as having no attributes, so callers need no null test of
// their own.
std::uint32_t AttributesA(const std::uint8_t* action) {
    return action != nullptr ? RowU32(action, Action::kAttributeWords) : 0;
}
std::uint32_t AttributesB(const std::uint8_t* action) {
    return action != nullptr ? RowU32(action, Action::kAttributeWords + 4) : 0;
}
std::uint16_t MoveKind(const std::uint8_t* action) {
    return action != nullptr ? RowU16(action, Action::kMoveType) : 0;
}

// Attribute n of the unit's current action.
bool Attribute(const CUnit& u, int n) {
    // The 64 attributes lie in two words: 33 is bit 1 of the second word, and 60 is its bit 28.
    return n < 32 ? u.actionAttributes.HasAny(1u << n, 0) : u.actionAttributes.HasAny(0, 1u << (n - 32));
}

// The record of `id` in a table image (a 16-byte head, then its records), or null past `count`.
const std::uint8_t* TableRecord(const std::uint8_t* rows, std::int32_t count, std::int32_t id) {
    // `rows` must already point past the head; both callers add SDatabaseHeaderLayout::kBytes
    // themselves.
    if (rows == nullptr || id < 0 || id >= count) return nullptr;
    return rows + static_cast<std::size_t>(id) * Action::kBytes;
}

// Measured from +z towards +x, hence x as the first argument: (0, 1) gives 0 and (1, 0) gives a
// quarter turn.
float HorizontalAngle(float x, float z) {
    return std::atan2(x, z);
}

// Brings an angle into -pi to pi, so that a difference of two angles means the shorter way round:
// 3.5 becomes about -2.78.
float WrapAngle(float angle) {
    while (angle > kPi) angle -= kTwoPi;
    while (angle < -kPi) angle += kTwoPi;
    return angle;
}

zuno::S_VECTOR4 Sub(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

}  // namespace

// The column is clamped, but the table is not: it must name one of the six rows.
std::uint16_t GetReactionTableId(EReactionTable table, int column) {
    return kReactionTables[static_cast<int>(table)][std::clamp(column, 0, kReactionColumns - 1)];
}

// Returns 0 for front, 1 for the -x side of a unit facing +z, 2 for behind and 3 for its +x side.
// Facing (0, 1) with the attacker at (1, 0) gives s = 1 and c = 0, so 3. On the exact diagonals
// one side wins: (1, 1) gives 3 and (-1, 1) gives 0, so no direction falls into two sectors.
int GetReactionSector(float towardX, float towardZ, float facingX, float facingZ) {
    // A zero vector lies at angle 0, along +z.
    if (towardX == 0.0f && towardZ == 0.0f) towardZ = 1.0f;
    if (facingX == 0.0f && facingZ == 0.0f) facingZ = 1.0f;
    // The sine and cosine of the angle from the facing to the attacker, both scaled by the two lengths: the
    // quarter boundaries are where they are equal or opposite, with no angle to compute.
    const float s = towardX * facingZ - towardZ * facingX;
    const float c = towardZ * facingZ + towardX * facingX;
    // Chosen without branching: the sides of random hits would mispredict.
    const bool front = (s >= -c) & (s < c);
    const bool right = (s >= c) & (s > -c);
    const bool left = (s <= c) & (s < -c);
    return front ? 0 : right ? 3 : left ? 1 : 2;
}

// Variants 1 and 2 turn the sector a quarter one way or the other, so a front hit becomes 3 or 1.
// Variants 3 and 4 touch front hits only and move them to the extra columns 4 and 5.
int ApplyReactionVariant(int sector, int variant) {
    switch (variant) {
        case 1:
            return (sector + 3) % 4;
        case 2:
            return (sector + 1) % 4;
        case 3:
            return sector == 0 ? 4 : sector;
        case 4:
            return sector == 0 ? 5 : sector;
        default:
            return sector;
    }
}

// A hit that lifts needs less speed to count as strong: speed 35 without lift is not strong, speed
// 35 with a lift of 5 is.
bool IsStrongHit(const std::uint8_t* row) {
    const float speed = RowF32(row, Layout::kKnockBackSpeed);
    const float launch = RowF32(row, Layout::kGroundLaunch);
    if (NearZero(launch)) return speed >= 40.0f;
    return speed >= 30.0f || launch >= 16.0f || launch <= -16.0f;
}

void CUnit::ResetHitEffectCycle() {
    effectCycle.store(0, std::memory_order_relaxed);
}

// Points the unit at the attacker's action table and motion data, which stay the attacker's;
// nothing is copied. Bit 0x10, set in both cases, is the one ChooseRowReaction tests as
// kState1Alternate. It has to run before RequestAction, so that the id is requested with these
// tables in place.
void CUnit::UseAttackerAction(const HitEvent& event) {
    constexpr std::uint32_t kState1AttackerSet = 0x10;
    constexpr std::uint32_t kState1PlayerAttackerSet = 0x30;
    stateFlags.words[1] |= event.attackerPlayer < 2 ? kState1PlayerAttackerSet : kState1AttackerSet;
    alternateActionTable = event.attackerActions;
    alternateActionCount = event.attackerActionCount;
    motionData = event.attackerMotionData;
    motionId = event.attackerMotionId;
    partnerUnit = event.attacker;
}

// Here and in the guard tests x below 0 means a hit from the front and above 0 one from behind. At
// exactly 0 a hit can still be ignored, while TryGuard needs attribute 50 for it.
bool CUnit::IsHitIgnored(const HitEvent& event, float x) const {
    constexpr std::uint32_t kStateMayIgnore = 0x4000;
    if (!IsPlayerControlled() || !Attribute(*this, 33) || (event.eventFlags & kEventMayIgnore) == 0 ||
        !stateFlags.HasAny(kStateMayIgnore, 0))
        return false;
    // A hit from behind lands unless the action ignores hits from every side.
    return !(x > 0.0f && !Attribute(*this, 50));
}

// More than a question: on success it also sets the guard-counter state. TryGuard therefore calls
// it last, once nothing can refuse the guard any more.
bool CUnit::IsGuardCounter(const HitEvent& event, float x) {
    if (identity.typeKind != 2 || !Attribute(*this, 37) || x >= 0.0f) return false;
    if (!event.skills.Holds(52) && (HitA(event) & kRowAGuardCounter) == 0) return false;
    stateFlags.words[1] |= kState1GuardCounter;
    return true;
}

// Attributes 37 and 60 both guard, from the front or, with attribute 50, from all sides. A grab
// gets through attribute 60, even when 37 is set as well. On success ProcessHits drops the hit
// before ailments, damage and reaction.
bool CUnit::TryGuard(const HitEvent& event, float x, std::uint8_t* slotResult) {
    const bool guarding = Attribute(*this, 37) || Attribute(*this, 60);
    if (!guarding || !(x < 0.0f || Attribute(*this, 50))) return false;
    if ((event.hitFlags & (kHitUnguardable | kHitUnguardableB)) != 0 || (HitB(event) & kRowBUnguardable) != 0)
        return false;
    if ((HitA(event) & kRowAGrab) != 0 && Attribute(*this, 60)) return false;
    voice.QueueCue(&position, 0, IsGuardCounter(event, x) ? -58 : -52);
    requestFlags.words[0] |= kRequestGuarded;
    // Bit 0x2 marks a hit that was stopped, and 0x8 adds that attribute 60 was in force. The slot
    // is null when both slots of received hits are taken.
    if (slotResult != nullptr) *slotResult |= 0x2 | (Attribute(*this, 60) ? 0x8 : 0);
    return true;
}

// Second chance for a hit that TryGuard refused because of kHitUnguardable: a unit of type kind 2
// still stops it, unless it is a grab, and goes into the guard-counter state without the skill or
// row test of IsGuardCounter.
bool CUnit::TryTypeGuard(const HitEvent& event, float x, std::uint8_t* slotResult) {
    if (!(x < 0.0f || Attribute(*this, 50)) || identity.typeKind != 2 ||
        (event.hitFlags & kHitUnguardable) == 0 || (HitA(event) & kRowAGrab) != 0)
        return false;
    requestFlags.words[0] |= kRequestGuarded;
    if (slotResult != nullptr) *slotResult |= 0x2;
    voice.QueueCue(&position, 0, -58);
    stateFlags.words[1] |= kState1GuardCounter;
    return true;
}

// Tells whether the hit leaves the unit's action running. ProcessHits still deals the damage; a
// true result only steers which hit is reacted to and whether the reaction is the reduced one.
bool CUnit::IgnoresFlinch(const UnitActionContext& ctx, const HitEvent& event) const {
    const std::uint32_t a = HitA(event);
    // For a defeated or retreated unit armour no longer counts; only the row itself can spare it
    // the reaction.
    if (IsDefeated() || IsRetreated()) return (a & kRowAKeepSpeed) != 0;
    if ((ailmentFlags & 0x4000) != 0) return (a & kRowAKeepSpeed) != 0;
    const bool guardWhole = !status.statusFlags.HasAny(kStatusGuardBroken, 0) && status.gauge1.value > 0;
    const bool stunned = status.statusFlags.HasAny(kStatusStunned, 0);
    const bool rowBreaks = (a & (kRowANoArmour | kRowAGrab)) != 0 || (event.hitFlags & kHitUnguardable) != 0;
    // Normal armour needs gauge1 above 0 and unbroken, no stun, and a gauge2 that is not used up;
    // a maximum of 0 means the unit has no gauge2 and passes that part.
    const bool armour =
        guardWhole && !stunned && (status.gauge2.maximum == 0 || status.gauge2.value > 0) && !rowBreaks;
    const std::uint32_t current = AttributesA(ctx.currentAction);
    // A second kind of armour, for units not controlled by a player that have a gauge2 and are in
    // the air or in an air reaction. It can hold with gauge2 empty, as long as the row does not
    // break it.
    const bool actionArmour = status.gauge2.maximum != 0 && !IsPlayerControlled() && !stunned &&
                              (ailmentFlags & kAilmentsHolding) == 0 &&
                              (current & (Action::kAttrAirborne | Action::kAttrAirReaction)) != 0 &&
                              !rowBreaks && (!status.statusFlags.HasAny(kStatusNoResist, 0) || guardWhole);
    const bool slowed = stateFlags.HasAny(0, kState1Slowed);
    // Being slowed cancels the two armours only; the other reasons in this list still hold.
    return (event.eventFlags & kEventNeverFlinch) != 0 || (a & kRowAKeepSpeed) != 0 ||
           (current & 0x80) != 0 || (armour && !slowed) || (actionArmour && !slowed) || noFlinch != 0 ||
           (kindFlags & kKindExtra) != 0 || (skills.skillLevel & kSkillLevelArmour) != 0 ||
           (Attribute(*this, 33) && (HitB(event) & kRowBSetsAttack) != 0);
}

// Returns 1 only when the unit's special-phase reaction replaces the hit's own effect. The two
// references can change even when it returns 0: outside the phases a soft hit loses effect and
// sound, and an armoured unit shows effect 91 without sound.
int CUnit::GetSpecialReaction(std::uint16_t& effectId, std::int16_t& soundId, const HitEvent& event) {
    const bool armoured = (kindFlags & kKindExtra) != 0 || (skills.skillLevel & kSkillLevelArmour) != 0;
    if ((ailmentFlags & kAilmentPhases) == 0) {
        if ((event.eventFlags & kEventSoft) != 0) {
            effectId = 0xFFFF;
            soundId = -1;
        } else if (armoured) {
            effectId = 91;
            soundId = -1;
        }
        return 0;
    }
    if (!IsSpecialPhaseHit(event) && !armoured) return 0;
    effectId = specialPhaseReaction;
    // effectId has been overwritten by now, so a unit without such a reaction shows nothing for
    // this hit: SpawnHitEffects stops at 0xFFFF before it reaches the sound.
    if (effectId == 0xFFFF) return 0;
    soundId = -1;
    requestFlags.words[0] |= kRequestSpecialReaction;
    attackEvents |= 0x4000;
    return 1;
}

// An effect id of 0xFFFF silences everything, including the sound and the strong-hit flashes. A
// special reaction keeps its own effect and takes part in neither the turns nor the flashes.
void CUnit::SpawnHitEffects(std::uint16_t effectId, std::int16_t soundId, int special,
                            std::uint32_t effectBits, const zuno::S_VECTOR4* point,
                            const zuno::S_VECTOR4* direction) {
    if (effectId == 0xFFFF) return;
    // Without a bit of the set the turn would come round to where it stands: most hits have none.
    if (special == 0 && (effectBits & 0x7F) != 0) {
        std::uint32_t index = effectCycle.load(std::memory_order_relaxed);
        // The search starts one past the last index, so the effects of a set alternate. With bits
        // 0 and 2 set and the index at 0, the first hit takes index 2 (effect 65) and the next
        // goes round through 3 to 6 to index 0 (effect 64).
        for (int step = 0; step < 7; ++step) {
            index = (index + 1) % 7;
            if ((effectBits & (1u << index)) != 0) {
                effectId = kCycleEffects[index];
                soundId = kCycleSounds[index];
                break;
            }
        }
        effectCycle.store(index, std::memory_order_relaxed);
    }
    // A unit with part ratios shows the effect at the contact point, moved 50 units along the hit.
    // Others show it 60 units from their own position, against the hit: at z = 500 with a hit
    // along +z it appears at 440.
    zuno::S_VECTOR4 at = position;
    if (model.partRatios != nullptr && point != nullptr) {
        at = *point;
        if (direction != nullptr) {
            at.x += direction->x * 50.0f;
            at.y += direction->y * 50.0f;
            at.z += direction->z * 50.0f;
        }
    } else if (direction != nullptr) {
        at.x -= direction->x * 60.0f;
        at.y -= direction->y * 60.0f;
        at.z -= direction->z * 60.0f;
    }
    const zuno::S_VECTOR4 facingTo = direction != nullptr ? *direction : zuno::S_VECTOR4{};
    // The list can be full, as one strong hit may use three of its four entries, so the pointer is
    // tested and an effect that does not fit is dropped.
    if (SEffectRequest* request = effectRequests.Push(static_cast<std::int16_t>(effectId), &at, 0))
        request->direction = facingTo;
    if (special == 0 && (effectBits & (0x100 | 0x80)) != 0) {
        const std::int16_t second = (effectBits & 0x200) != 0 ? 1 : 0;
        // ProcessHits sets 0x200 for an aimed launch: the pair is then 143 and 145 instead of 142
        // and 144.
        const std::int16_t flash = static_cast<std::int16_t>(142 + second);
        if (SEffectRequest* request = effectRequests.Push(flash, &at, 0)) request->direction = facingTo;
        if (SEffectRequest* request = effectRequests.Push(static_cast<std::int16_t>(144 + second), &at, 6))
            request->direction = facingTo;
    }
    if (soundId != -1) voice.QueueCue(&at, -1, soundId);
}

// Also true for a unit that has a gauge2 which does not count at the moment: under a player's
// control, under a holding ailment or already stunned.
bool CUnit::HasNoStunGauge() const {
    return status.gauge2.maximum == 0 || IsPlayerControlled() || (ailmentFlags & kAilmentsHolding) != 0 ||
           status.statusFlags.HasAny(kStatusStunned, 0);
}

// Stun is meant for rows without a knock-back distance. gauge2 has to be used up first, unless the
// event carries kEventAlwaysStun.
bool CUnit::CanStun(const HitEvent& event) const {
    if (status.statusFlags.HasAny(kStatusStunned, kStatus1Held)) return false;
    if (!NearZero(Distance(event)) || HasNoStunGauge()) return false;
    if (status.gauge2.value > 0 && (event.eventFlags & kEventAlwaysStun) == 0) return false;
    return (Directions(event) & kDirNoStun) == 0;
}

// Once the stunned flag is set HasNoStunGauge returns true, so a reaction chosen after this call
// for the same hit sees a unit whose gauge no longer resists.
void CUnit::Stun(const HitEvent& event) {
    status.statusFlags.words[0] |= kStatusStunned;
    stunTimer = GetStunTime(event);
    requestFlags.words[1] |= 0x2000;
    requestFlags.words[0] &= ~0x2000000u;
    attackEvents |= 0x1000;
    if (!status.statusFlags.HasAny(0, kStatus1NoHoldRequest)) requestFlags.words[0] |= kRequestInterrupt;
}

// Held takes the place of stunned: the stun flag goes and gauge2 is refilled, so the unit has to
// be worn down again. The smoothed value is set along with it, so that it does not trail behind
// the refill.
void CUnit::EnterHeldState(const UnitActionContext& ctx, const HitEvent& event) {
    status.statusFlags.words[1] |= 0x200080;
    trackedUnit = event.attacker;
    holdTimer2 = 1.0f;
    holdTimer = GetHoldTime(ctx, event);
    if (status.unitClass <= 2) attackEvents |= 0x2000;
    requestFlags.words[1] |= 0x4000;
    requestFlags.words[1] &= ~0x10000u;
    status.statusFlags.words[0] &= ~kStatusStunned;
    status.gauge2.value = status.gauge2.maximum;
    status.gauge2.smoothed = static_cast<float>(status.gauge2.maximum);
    if (!status.statusFlags.HasAny(0, kStatus1NoHoldRequest)) requestFlags.words[0] |= kRequestInterrupt;
}

// Only a hit by the unit in trackedUnit, which EnterHeldState sets to the attacker, breaks the
// hold. Each kind of hold leaves its own one-shot bit; for the held state that bit is all that is
// set here, and the state itself is not cleared.
void CUnit::BreakHold(const HitEvent& event) {
    if (trackedUnit == nullptr || trackedUnit != event.attacker) return;
    if ((ailmentFlags & 0x1000) != 0) {
        ailmentTimers[4] = 0.0f;
        ailmentFlags &= ~0x1000u;
        oneShotFlags |= 0x10000;
    }
    if ((ailmentFlags & kAilmentHold4) != 0) {
        oneShotFlags |= 0x20000;
        EndAilment(kHoldTimer);
    }
    if (status.statusFlags.HasAny(0, kStatus1Held)) oneShotFlags |= 0x40000;
}

void CUnit::PullToward(const UnitActionContext& ctx, const HitEvent& event, const zuno::S_VECTOR4& point,
                       float dt) {
    const float dx = point.x - position.x;
    const float dz = point.z - position.z;
    const float distance = std::sqrt(dx * dx + dz * dz);
    // Stops the pull near the point, and also keeps the division by distance below away from zero.
    if (distance < 100.0f) return;
    const bool air = (AttributesA(ctx.currentAction) & Action::kAttrAirborne) != 0;
    if (NearZero(Speed(event)) && NearZero(air ? AirLaunch(event) : GroundLaunch(event))) return;
    // dx and dz times this factor give a step of 60 * dt * speed along the line. At dt = 1/60,
    // speed 20 and 400 units of distance it is 0.05, so the step is 20 units. Steps are added up,
    // so two pulls in one frame both count.
    const float pull = 60.0f * dt * Speed(event) / distance;
    pullAccumulator.x += dx * pull;
    pullAccumulator.z += dz * pull;
    pullAccumulator.w += point.w;
}

// Turns the reaction named by the row into an action id, or kNoReaction when the caller has to
// choose another way. While it returns an id from the attacker's table, kRequestAttackerAction
// stays set; the paths that fail after setting it clear it again.
std::int32_t CUnit::ChooseRowReaction(const UnitActionContext& ctx, const HitEvent& event, float x, int air,
                                      int check) {
    std::int32_t id = RowU16(event.row, air != 0 ? Layout::kAirReaction : Layout::kGroundReaction);
    if (id == Layout::kNoRow) return kNoReaction;
    const std::uint8_t* record = nullptr;
    if ((HitB(event) & kRowBAttackerActions) != 0 && id < 1000) {
        if (event.attackerActions != nullptr)
            record = TableRecord(event.attackerActions + SDatabaseHeaderLayout::kBytes,
                                 event.attackerActionCount, id);
        requestFlags.words[0] |= kRequestAttackerAction;
    } else {
        record = GetActionRow(id, &ctx);
        // While the alternate table is in use, a record that is not marked valid for it is looked
        // up in the unit's own table instead.
        if (record != nullptr && id < 1000 && stateFlags.HasAny(0, kState1Alternate) &&
            (AttributesB(record) & Action::kAttrBAlternateValid) == 0 && actionTable != nullptr)
            record = TableRecord(actionTable + SDatabaseHeaderLayout::kBytes, actionTableCount, id);
    }
    // An id that names no action gives no reaction.
    if (record == nullptr) {
        requestFlags.words[0] &= ~kRequestAttackerAction;
        return kNoReaction;
    }
    // Rear and kind variants are neighbours of the base id: base 200 has 201 for the kind, 202 for
    // the rear and 203 for both. Both tests read the base record; the shifted id is not looked up
    // here.
    if (x >= 0.0f && (AttributesA(record) & Action::kAttrNoRearVariant) == 0) id += 2;
    if ((kindFlags & kKindVariant) != 0 && (AttributesB(record) & Action::kAttrBKindVariant) != 0) id += 1;
    // A grounded unit does not take an airborne action from the row unless it is grabbed; the
    // caller then falls back to the direction tables.
    if (air == 0 && check == 0 && (HitA(event) & kRowAGrab) == 0 &&
        (AttributesA(record) & Action::kAttrAirborne) != 0) {
        requestFlags.words[0] &= ~kRequestAttackerAction;
        return kNoReaction;
    }
    return id;
}

// The row's own reaction comes first, unless the unit's gauge still resists it. Otherwise sector
// and variant give the column, and speed and lift give the table.
std::int32_t CUnit::ChooseDirectionalReaction(const UnitActionContext& ctx, const HitEvent& event,
                                              const zuno::S_VECTOR4& toward, float x, int air,
                                              int withTable) {
    const std::uint16_t named = RowU16(event.row, air != 0 ? Layout::kAirReaction : Layout::kGroundReaction);
    if (named != Layout::kNoRow && (HasNoStunGauge() || status.statusFlags.HasAny(kStatusNoResist, 0) ||
                                    (HitB(event) & kRowBRowReactionResisted) == 0)) {
        const std::int32_t id = ChooseRowReaction(ctx, event, x, air, 0);
        if (id != kNoReaction) return id;
    }
    const std::uint16_t c = RowU16(event.row, Layout::kReactionVariant);
    // Unsigned, so that a negative draw cannot give a negative remainder. The draw is fixed for
    // the frame, so repeated calls choose alike. With 13 the variant is 13 % 5 = 3, which sends a
    // front hit to column 4.
    const std::uint32_t draw = static_cast<std::uint32_t>(randomA);
    int variant = 0;
    if (c < 6)
        variant = c == 5 || status.unitClass > 2 ? static_cast<int>(draw % 5) : c;
    else
        variant = status.unitClass < 3 ? 0 : static_cast<int>(draw % 5);
    const int column =
        ApplyReactionVariant(GetReactionSector(toward.x, toward.z, facing.x, facing.z), variant);

    const float power = Speed(event);
    const float u = air != 0 ? AirLaunch(event) : GroundLaunch(event);
    const bool forceful = power >= 30.0f || (Directions(event) & kDirStrong) != 0;
    EReactionTable table = EReactionTable::Light;
    bool kindColumns = (kindFlags & kKindVariant) != 0;
    if (withTable != 0 && (HitA(event) & kRowASpecial) != 0) {
        table = EReactionTable::Special;
    } else if (withTable != 0) {
        // Speed 35 with lift 12 is Strong, and with lift 5 Medium. Speed 20 with lift 12 stays
        // Light unless the row carries kDirStrong, while a lift of 16 either way is Strong at any
        // speed.
        if ((forceful && u >= 10.0f) || u >= 16.0f || u <= -16.0f)
            table = EReactionTable::Strong;
        else if (forceful && u > 0.0f && u < 10.0f)
            table = EReactionTable::Medium;
    } else {
        // Without a launch the second set of columns is chosen by the draw's lowest bit, not by
        // the unit's kind.
        table = power >= 30.0f && NearZero(Distance(event)) ? EReactionTable::Down : EReactionTable::Fall;
        kindColumns = (draw & 1) != 0;
    }
    std::int32_t id = GetReactionTableId(table, column + (kindColumns ? 6 : 0));
    // In these tables the rear version is the next id, not two further as for the reactions named
    // by a row. An id without a record is kept as it is.
    if (x >= 0.0f) {
        const std::uint8_t* record = GetActionRow(id, &ctx);
        if (record != nullptr && (AttributesA(record) & Action::kAttrNoRearVariant) == 0) id += 1;
    }
    return id;
}

// Tries the row's reaction, then the air tables for a unit already in the air, then a collapse on
// the spot for a hit that does not lift, and last the air tables with the ground lift. Knock-back
// and launch speed are set on the way, except for a soft collapse, which leaves both as they were.
std::int32_t CUnit::ChooseDefeatedReaction(const UnitActionContext& ctx, const HitEvent& event,
                                           const zuno::S_VECTOR4& toward, float x, int merged,
                                           bool airborne) {
    constexpr std::uint32_t kStateLinkedHit = 0x200000;
    // Attacks end; the defeat-cause bits and the time alive stay.
    attackEnable = 0;
    dropFlags &= 0xFF000000u;
    attackWord = 0;
    if ((merged != 0 && stateFlags.HasAny(kStateLinkedHit, 0)) ||
        (Attribute(*this, 17) && ((HitA(event) & kRowAKeepSpeed) != 0 || Attribute(*this, 7))))
        return kNoReaction;
    std::int32_t id = kNoReaction;
    const std::uint16_t named = RowU16(event.row, airborne ? Layout::kAirReaction : Layout::kGroundReaction);
    if (named != Layout::kNoRow) id = ChooseRowReaction(ctx, event, x, 1, 1);
    if (id != kNoReaction) {
        knockbackSpeed = Speed(event);
        launchSpeed = AirLaunch(event);
    } else if ((AttributesA(ctx.currentAction) & (Action::kAttrAirborne | Action::kAttrAirReaction)) != 0) {
        id = ChooseDirectionalReaction(ctx, event, toward, x, 1, 1);
        knockbackSpeed = Speed(event);
        launchSpeed = AirLaunch(event);
        dropFlags |= 0x1;
    } else if ((GroundLaunch(event) <= 0.0f && !airborne) || (event.eventFlags & kEventSoft) != 0) {
        // Gives 1060 or 1061 by the draw, and 1062 or 1063 for a unit of the variant kind.
        id = kCollapseAction + ((kindFlags & kKindVariant) != 0 ? 2 : 0) + (randomA & 1);
        if ((event.eventFlags & kEventSoft) == 0) {
            knockbackSpeed = Speed(event);
            launchSpeed = 0.0f;
        }
    } else {
        id = ChooseDirectionalReaction(ctx, event, toward, x, 1, 1);
        knockbackSpeed = Speed(event);
        launchSpeed = GroundLaunch(event);
        dropFlags |= 0x1;
    }
    DropModelPart(&model, &event.hitPosition, 0);
    return id;
}

// `merged` is 1 when no hit of the frame makes the unit flinch: a living unit then gets only hit
// stop, speed and perhaps a stun. ProcessHits does not use the returned launch value; it goes by
// ctx.queuedAction and by the speeds left in the unit.
int CUnit::ChooseReaction(UnitActionContext& ctx, const HitEvent& event, float x, float dt, int merged,
                          int special) {
    zuno::S_VECTOR4 toward = {};
    // `toward` points from the unit to where the blow came from. For a push that is the push
    // turned round, since the source point need not lie behind it.
    if ((event.eventFlags & kEventPush) != 0) {
        toward = {-event.pushVector.x, event.pushVector.y, -event.pushVector.z, 0.0f};
    } else {
        toward = Sub(event.sourcePoint, position);
        const float length = std::sqrt(toward.x * toward.x + toward.y * toward.y + toward.z * toward.z);
        // With the source practically on the unit, within about 0.0035 units, the difference has
        // no usable direction, so the hit's own is taken.
        if (length < std::sqrt(kEpsilon)) {
            toward = event.hitDirection;
        } else {
            toward.x /= length;
            toward.y /= length;
            toward.z /= length;
        }
    }
    const std::uint32_t current = AttributesA(ctx.currentAction);
    // The wider test, which takes in air reactions, chooses the branch below; the narrower `air`
    // is what the ailment and defeat reactions are given.
    const bool airborne = (current & (Action::kAttrAirborne | Action::kAttrAirReaction | 0x100)) != 0;
    const bool air = (current & Action::kAttrAirborne) != 0;
    const std::uint32_t a = HitA(event);
    const float speed = Speed(event);
    int launch = 0;
    std::int32_t id = kNoReaction;
    bool chosen = false;

    if (IsDefeated() || IsRetreated()) {
        OnDefeatedHit();
        id = (ailmentFlags & 0x20006) != 0 ? GetAilmentReaction(air)
                                           : ChooseDefeatedReaction(ctx, event, toward, x, merged, air);
        chosen = true;
    } else if (merged != 0) {
        if ((a & kRowAKeepHitStop) == 0) hitStopTime = 0.032141242f;
        if ((a & kRowAKeepSpeed) == 0) knockbackSpeed = IsPlayerControlled() || special != 0 ? 0.0f : speed;
        const std::uint16_t kind = MoveKind(ctx.currentAction);
        if ((kind == kKindLaunch || kind == kKindAimedLaunch) && CanStun(event) &&
            (Directions(event) & kDirAlwaysStun) != 0)
            Stun(event);
        // A unit struggling in a hold is set free by a hit it does not flinch from, and the action
        // and interrupt requested for the hold are withdrawn.
        if ((ailmentFlags & kAilmentsHolding) != 0 && struggleCount != 0) {
            EndAilment(kHoldTimer);
            requestedAction = 0xFFFF;
            requestFlags.words[0] &= ~kRequestInterrupt;
        }
        stateFlags.words[0] &= ~0x8000u;
    } else {
        id = GetAilmentReaction(air);
        // A hold takes only if the unit is not held already, has neither the type flag nor skill
        // 50 against it, and its gauge3 is empty. In the air it becomes held as well, but may
        // still go on to an air reaction.
        if ((HitB(event) & kRowBHolds) != 0 && !identity.typeFlags.HasAny(0x80000, 0) &&
            !status.statusFlags.HasAny(0, kStatus1Held) && !skills.Holds(50) && status.gauge3.value <= 0) {
            EnterHeldState(ctx, event);
            if (!airborne) id = kHeldAction;
        }
        if (id == kNoReaction) {
            const bool holding = (ailmentFlags & kAilmentsHolding) != 0;
            if (airborne) {
                if (!holding) {
                    id = ChooseDirectionalReaction(ctx, event, toward, x, 1, 1);
                    knockbackSpeed = speed;
                    launchSpeed = AirLaunch(event);
                    // Comes after the choice, so the stun does not change the reaction picked for
                    // this same hit.
                    if (CanStun(event)) Stun(event);
                }
            } else {
                const float lift = GroundLaunch(event);
                // A working gauge2 cancels the lift, not the hit: launch stays 0, and the reaction
                // comes from the Fall or Down table unless the row names one.
                const bool resisted =
                    lift == 0.0f || (!HasNoStunGauge() && (event.hitFlags & kHitUnguardable) == 0 &&
                                     !status.statusFlags.HasAny(kStatusNoResist, 0));
                bool goesOn = true;
                knockbackSpeed = speed;
                if (resisted) {
                    launchSpeed = 0.0f;
                    // A unit under a holding ailment reacts to an unlifted hit only from speed 40
                    // on. The lifted case below asks for speed 30 or a lift of 16 either way, the
                    // same limits as in IsStrongHit.
                    if (holding) goesOn = struggleCount == 0 && speed >= 40.0f;
                } else {
                    launch = 1;
                    launchSpeed = lift;
                    if (holding && !(struggleCount == 0 && (speed >= 30.0f || std::fabs(lift) >= 16.0f))) {
                        launchSpeed = 0.0f;
                        goesOn = false;
                    }
                }
                if (goesOn) {
                    if (CanStun(event)) {
                        const bool weak =
                            speed < 30.0f && std::fabs(lift) < 16.0f && !(launch == 0 && speed >= 30.0f);
                        const bool forced = (Directions(event) & kDirAlwaysStun) != 0 ||
                                            (event.eventFlags & kEventAlwaysStun) != 0;
                        // Speed 20 with lift 8 is weak and stuns only when forced; speed 30 stuns
                        // without it.
                        if (forced || !weak) {
                            Stun(event);
                            // An unguardable hit, or a unit that does not resist, gets no stun
                            // action: the unit is stunned and still thrown by the reaction chosen
                            // below.
                            if ((event.hitFlags & kHitUnguardable) == 0 &&
                                !status.statusFlags.HasAny(kStatusNoResist, 0)) {
                                id = kStunAction;
                                knockbackSpeed = speed;
                                launchSpeed = 0.0f;
                            }
                        }
                    }
                    if (id == kNoReaction) id = ChooseDirectionalReaction(ctx, event, toward, x, 0, launch);
                }
            }
            // A strong hit frees the unit from a hold only if a reaction was found to replace it;
            // otherwise it can still end the struggle ailment.
            if (IsStrongHit(event.row) && struggleCount == 0) {
                if (id != kNoReaction && holding) {
                    EndAilment(kHoldTimer);
                    requestedAction = 0xFFFF;
                } else if ((ailmentFlags & kAilmentStruggle) != 0) {
                    EndAilment(kStruggleTimer);
                }
            }
        }
        chosen = true;
    }

    bool taken = false;
    if (chosen && id != kNoReaction) {
        if ((ailmentFlags & kAilmentHold4000) != 0 && struggleCount == 0) {
            EndAilment(kHoldTimer);
            requestedAction = 0xFFFF;
        }
        // Copied rather than only set, so that a reaction without this row flag clears the state
        // left by an earlier one.
        stateFlags.words[0] = (stateFlags.words[0] & ~kRowBKeepState) | (HitB(event) & kRowBKeepState);
        // The id alone does not tell whose action it is: stun (122), held (135) and the ids 100 to
        // 111 of the direction tables are below 1000 too. The request flag is still set only if
        // ChooseRowReaction accepted the attacker's action.
        if ((HitB(event) & kRowBAttackerActions) != 0 && id < 1000 &&
            requestFlags.HasAny(kRequestAttackerAction, 0))
            UseAttackerAction(event);
        taken = RequestAction(ctx, &model, id, dt) != 0;
        const UnitActionTuning& tuning = ctx.GetTuning();
        // The tuning times are in sixtieths of a second: 30 gives half a second.
        if (event.attackerPlayer < 2) playerHitTimer = tuning.playerHitTime / 60.0f;
        if ((ailmentFlags & kAilmentStruggle) != 0) ailmentHitTimer = tuning.ailmentHitTime / 60.0f;
    }

    if (IsPlayerControlled() && (a & kRowAKeepHitStop) == 0) {
        const std::uint8_t* action = ctx.queuedAction != nullptr ? ctx.queuedAction : ctx.currentAction;
        rumbleKind = !taken ? 4 : MoveKind(action) == kKindAimedLaunch ? 2 : 3;
    }
    if (event.strongAttack != 0 && event.attackerPlayer < 2 && (event.eventFlags & kEventTimersRun) != 0 &&
        (event.eventFlags & kEventPriorityOwner) == 0 && taken && Power(event) > 5 &&
        (a & kRowANoCounterChance) == 0)
        attackEvents |= 0x800;
    // Cleared on the way out so that the next hit does not take its reaction from this attacker's
    // table by mistake.
    requestFlags.words[0] &= ~kRequestAttackerAction;
    return launch;
}

// The factor runs from 0.80 to 1.19, and ProcessHits scales the launch speed by it: a draw of 57
// gives 57 % 40 = 17, so 0.97. It is set before the row's no-spread flags are tested, so those
// stop the turn only.
void CUnit::SetKind8Spread(const HitEvent& event, float& factor) {
    const std::uint32_t draw = static_cast<std::uint32_t>(randomA);
    factor = 0.8f + static_cast<float>(draw % 40) * 0.01f;
    if ((Directions(event) & (kDirNoSpreadA | kDirNoSpreadB)) != 0) return;
    zuno::S_VECTOR4 away = Sub(position, event.sourcePoint);
    if (away.x * away.x + away.z * away.z < kEpsilon) away = event.hitDirection;
    const float from = HorizontalAngle(knockbackDirection.x, knockbackDirection.z);
    // Turns the direction a quarter of the way towards the line from source to unit: if the two
    // are 90 degrees apart it turns by 22.5. Without the wrap, directions on either side of pi
    // would turn the long way round.
    const float turn = 0.25f * WrapAngle(HorizontalAngle(away.x, away.z) - from);
    const float s = std::sin(turn);
    const float c = std::cos(turn);
    const float kx = knockbackDirection.x;
    const float kz = knockbackDirection.z;
    knockbackDirection.x = kx * c + kz * s;
    knockbackDirection.z = kz * c - kx * s;
}

// Makes the attack itself the thing the unit is drawn to; the pointer is kept, not a copy. With
// kEventKeepDirection the distance is a fixed 50 and the factor stays at the caller's 1.0.
void CUnit::SetPullReaction(const HitEvent& event, float& factor) {
    const std::uint32_t draw = static_cast<std::uint32_t>(randomA);
    approachTarget = event.attack;
    approachRadius = 0.0f;
    if ((event.eventFlags & kEventKeepDirection) != 0) {
        followDistance = 50.0f;
        return;
    }
    // Six draws in ten follow at 250 units, the others at 150. A draw of 57 gives 250 and a factor
    // of 0.8 + 0.57 = 1.37.
    followDistance = draw % 10 > 3 ? 250.0f : 150.0f;
    factor = 0.8f + static_cast<float>(draw % 100) * 0.01f;
}

namespace {

// Knocks far: 1.0 near the attacker, down to 0.8 from 2,000 units on.
float DistanceFactor(float distance) {
    // At 1,000 units this gives 0.9.
    return 0.8f + std::max(0.0f, 0.2f - 0.2f * distance / 2000.0f);
}

}  // namespace

// Throws the unit so that it comes down near the aim point. Without an upward launch, without
// gravity or already at the point it changes nothing, and the speed and direction set before stay.
void CUnit::SetAimedKnockback(float gravity, const HitEvent& event, float decel) {
    if (!(launchSpeed > 0.0f) || !(gravity > 0.0f)) return;
    const float dx = event.aimPoint.x - position.x;
    const float dz = event.aimPoint.z - position.z;
    const float length2 = dx * dx + dz * dz;
    if (length2 < kEpsilon) return;
    const float d = std::sqrt(length2);
    knockbackDirection = {dx / d, 0.0f, dz / d, 0.0f};
    const float flight = 2.0f * launchSpeed / gravity;
    // A start speed v slowed by decel covers v * t - decel * t * t / 2 in the flight time, solved
    // here for v. Launch 20 and gravity 1 give t = 40; for 800 units at decel 0.1 that is 2 + 20 =
    // 22, times 0.92 for the distance, so 20.24.
    knockbackSpeed = DistanceFactor(d) * (flight * decel / 2.0f + d / flight);
}

// Works out the speed that carries the unit to the end of the line from the attacker to the aim
// point, plus the row's distance. The time comes from the tuning on the ground and from the fall
// in the air; every early return leaves the earlier speed in place.
void CUnit::SetDistanceKnockback(const UnitActionContext& ctx, const HitEvent& event,
                                 const std::uint8_t* action) {
    const UnitActionTuning& tuning = ctx.GetTuning();
    const bool airReaction = (AttributesA(action) & Action::kAttrAirReaction) != 0;
    const float a = airReaction ? tuning.knockbackFrictionAir : tuning.knockbackFrictionGround;
    const float lx = event.aimPoint.x - event.attackerBase.x;
    const float lz = event.aimPoint.z - event.attackerBase.z;
    const float line2 = lx * lx + lz * lz;
    if (!(line2 > kEpsilon)) return;
    const float line = std::sqrt(line2);
    const float along =
        (lx * (position.x - event.attackerBase.x) + lz * (position.z - event.attackerBase.z)) / line;
    // With a line of 500, the unit 300 along it and a row distance of 50, there are 250 units left
    // to go. Only the part along the line counts; standing to the side of it changes nothing.
    float d = line - std::fabs(along) + Distance(event);
    float t = 0.0f;
    if (!airReaction) {
        // The more time the attacker has left, the shorter the throw: 0.4 gives 0.4167 / 0.5, so
        // about 0.83 of the distance. The added 0.1 keeps the divisor above zero when no time is
        // left.
        if (GroundLaunch(event) > 0.0f) d = 0.41666666f / (event.attackerTimeLeft + 0.1f) * d;
        t = tuning.groundKnockbackTime;
    } else {
        const float g = 0.98f * RowF32(action, Action::kGravity);
        if (!(g > 0.0f)) return;
        const float v = launchSpeed;
        const float h = std::max(basePosition.y - landingHeight, 1.0f);
        if (std::fabs(v) < kEpsilon) {
            t = std::sqrt(2.0f * h / g);
        } else if (v > 0.0f) {
            const float up = v / g;
            const float top = std::max(basePosition.y + g * up * up / 2.0f + v * up - landingHeight, 1.0f);
            t = std::sqrt(2.0f * top / g) + up;
        } else {
            // Time to fall the height h when already moving down: h = 100, g = 2 and v = -15 give
            // (25 - 15) / 2 = 5.
            t = (std::sqrt(2.0f * g * h + v * v) + v) / g;
        }
        // A throw faster than 30 gets more time, and so a gentler speed: at d / t = 40 the excess
        // is 10 and the time grows by 0.3 of itself.
        const float excess = std::max(0.0f, d / t - 30.0f);
        t += excess * excess * 0.003f * t;
    }
    if (!(t > 0.0f)) return;
    // A unit already past the end of the line has a negative distance left; the lower limit keeps
    // it from being drawn back.
    knockbackSpeed = std::max(0.0f, DistanceFactor(d) * (t * a / 2.0f + d / t));
    // ProcessHits sets this bit just before the call, so the order there must stay; an early
    // return above leaves it set.
    reactionFlags &= ~0x1u;
    if ((Directions(event) & kDirStrong) != 0) reactionFlags |= 0x2;
}

// Starts the slide of a defeated unit from the final knock-back, so it has to run after all speed
// changes it should see; with a speed of 0 there is no slide.
void CUnit::SetDefeatSlide(const HitEvent& event) {
    constexpr std::uint32_t kStateSlide = kStateSlideStarted;
    constexpr std::uint32_t kStateSlideAlongPush = 0x200;
    const bool slides = status.statusFlags.HasAny(0, kStatus1Slides) ||
                        (status.unitClass == 4 && (Directions(event) & kDirClassSlide) != 0);
    if (!slides || (ailmentFlags & 0x2430E) != 0 || knockbackSpeed == 0.0f || moveType == 27 ||
        moveType == 28)
        return;
    zuno::S_VECTOR4 from = Sub(position, event.attackerBase);
    const float length = std::sqrt(from.x * from.x + from.y * from.y + from.z * from.z);
    const float kLength =
        std::sqrt(knockbackDirection.x * knockbackDirection.x + knockbackDirection.y * knockbackDirection.y +
                  knockbackDirection.z * knockbackDirection.z);
    float k =
        (knockbackDirection.x * from.x + knockbackDirection.y * from.y + knockbackDirection.z * from.z) /
        (length * kLength);
    // A unit standing exactly on the attacker's base makes this 0 / 0; the replacement keeps NaN
    // out of slideWeight.
    if (std::isnan(k)) k = FLT_MAX;
    // k is the cosine between the knock-back and the line away from the attacker: the weight is 0
    // when they agree, 1 at a right angle and 4 when opposed.
    slideWeight = (1.0f - k) * (1.0f - k);
    stateFlags.words[0] |= kStateSlide;
    if ((event.hitFlags & (kHitPowerOverride | kHitSlideAlongPush)) != 0) {
        stateFlags.words[0] |= kStateSlideAlongPush;
        slideDirection = event.pushVector;
    } else {
        slideDirection = event.attackerFacing;
    }
}

// Goes through at most two hits, applying damage and ailments to each, then plays a single
// reaction for the frame. A return of 0 does not mean that nothing struck: damage may have been
// dealt without an action being queued.
int CUnit::ProcessHits(UnitActionContext& ctx, float dt) {
    const std::uint8_t count = std::min<std::uint8_t>(hitEventCount, 2);
    if (count == 0) return 0;
    std::uint8_t reactionIndex = 0;
    zuno::S_VECTOR4 reactionPush = {};
    bool allIgnore = true;
    bool reactionDue = false;
    std::uint16_t effectId = 0xFFFF;
    std::int16_t soundId = -1;
    std::uint32_t effectBits = 0;
    int special = 0;
    float verticalFactor = 1.0f;
    float x = 0.0f;
    const zuno::S_VECTOR4* lastTakenDirection = nullptr;

    for (std::uint8_t i = 0; i < count; ++i) {
        const HitEvent& e = hitEvents[i];
        if (e.row == nullptr) continue;
        zuno::S_VECTOR4 push = {};
        x = GetPushDirection(e, &push);
        const bool ignored = IsHitIgnored(e, x);
        std::uint8_t* slot = nullptr;
        // Only two results are kept for the unit; after that slot stays null, and the hit is still
        // handled in full but not reported.
        if (receivedHitCount < 2) {
            const std::uint8_t s = receivedHitCount++;
            receivedHitValue[s] = 0.0f;
            receivedHitAttack[s] = e.attack;
            hitSlotBytes[s] = IsDefeated() ? 0x1 : 0x0;
            receivedHitReflect[s] = ignored ? 1 : 0;
            slot = &hitSlotBytes[s];
        }
        // Comes before the hit is judged, so that ignored and guarded hits are remembered as well.
        RememberHit(this, RowF32(e.row, Layout::kRehitInterval), e.attackId);
        if (e.strongAttack != 0) effectBits |= 0x80;
        if (ignored) {
            requestFlags.words[0] |= kRequestGuarded;
            attackEvents |= 0x8000;
            if (slot != nullptr) *slot |= 0x2;
            continue;
        }
        // Leaves before ApplyAilments, so a guarded hit brings no ailment either.
        if (TryGuard(e, x, slot) || (Attribute(*this, 37) && TryTypeGuard(e, x, slot))) continue;
        if ((kindFlags & kKindExtra) == 0) ApplyAilments(ctx, e);
        if ((HitB(e) & kRowBBreakHold) != 0) BreakHold(e);
        // For a unit without part ratios a pulling hit only moves it: it is marked like a stopped
        // hit and skips damage and reaction. Its ailments have been applied by now.
        if (model.partRatios == nullptr && (e.eventFlags & (kEventPullToSource | kEventPullToAttack)) != 0) {
            PullToward(ctx, e, (e.eventFlags & kEventPullToSource) != 0 ? e.sourcePoint : e.attackPosition,
                       dt);
            if (slot != nullptr) *slot |= 0x2;
            continue;
        }
        // Tested after ApplyAilments, so such a hit can still bring an ailment although it does no
        // damage.
        if ((e.eventFlags & kEventIgnore) != 0) continue;

        const std::uint32_t rowA = HitA(e);
        bool damaged = false;
        bool lethal = false;
        // A lethal row does damage only to a unit class above 2 with kRowALethalToRank, or when
        // the attack always damages. Other rows hurt the other side only; a hit from the unit's
        // own side goes on to the reaction without damage.
        if ((rowA & kRowALethal) != 0) {
            lethal = true;
            damaged = ((rowA & kRowALethalToRank) != 0 && status.unitClass > 2) ||
                      (e.hitFlags & kHitAlwaysDamages) != 0;
        } else {
            if (model.partRatios != nullptr) hitStopTime = 0.0f;
            damaged = e.attackerTeam != status.side;
        }
        if (damaged) {
            // A held attack strikes with its override row's power; the shared row itself stays as it is.
            const std::uint8_t* damageRow = e.row;
            std::uint8_t overridden[Layout::kBytes];
            if ((e.hitFlags & kHitPowerOverride) != 0 && e.powerOverride != nullptr) {
                std::memcpy(overridden, e.row, sizeof overridden);
                std::memcpy(overridden + Layout::kPower, e.powerOverride + Layout::kPower,
                            sizeof(std::uint16_t));
                damageRow = overridden;
            }
            // The slot pointer's offset is the index that the parallel receivedHit arrays share.
            float* slotValue = slot != nullptr ? &receivedHitValue[slot - hitSlotBytes] : nullptr;
            effectBits |= static_cast<std::uint32_t>(ApplyHitDamage(slotValue, ctx, damageRow, e, lethal));
            // An officer's defeat goes to the officer code: the unit reacts no further this frame.
            if (status.statusFlags.HasAny(kStatusOfficerDefeat, 0)) {
                // Both counts are cleared, so the second event is dropped and the slots filled
                // above are not reported.
                receivedHitCount = 0;
                hitEventCount = 0;
                return 1;
            }
        }

        // Overwritten by each hit taken, so effect, sound and special come from the last one,
        // while the reaction may belong to the first.
        effectId = e.hitEffectId;
        soundId = static_cast<std::int16_t>(RowU16(e.row, Layout::kReactionSound));
        special = GetSpecialReaction(effectId, soundId, e);
        lastAttacker = e.attacker;
        lastAttack = e.attack;
        lastAttackerPlayer = e.attackerPlayer;
        requestFlags.words[0] |= kRequestHitTaken;
        reactionDue = true;
        lastTakenDirection = &e.hitDirection;
        if (special == 0 && slot != nullptr) {
            *slot |= 0x4;
            if ((HitB(e) & kRowBMarksDefeated) != 0 && (IsDefeated() || (ailmentFlags & 0x8) != 0))
                *slot |= 0x10;
        }
        const bool steady = IgnoresFlinch(ctx, e) || special != 0;
        // Picks the hit to react to. Steady then flinching takes the second; flinching then steady
        // keeps the first; two alike take the second. allIgnore stays true only if no hit made the
        // unit flinch, and is passed on as `merged`.
        if (allIgnore || !steady) {
            reactionIndex = i;
            reactionPush = push;
            allIgnore = allIgnore && steady;
        } else {
            allIgnore = false;
        }
        hitEventParts[i] = e.partIndex;
        reactionMotionScale = RowF32(e.row, Layout::kReactionMotionScale) *
                              (stateFlags.HasAny(0, kState1Slowed) ? 0.66f : 1.0f);
        // A grab ends the round: a second event is dropped, since the count is cleared below.
        if ((HitA(e) & kRowAGrab) != 0) break;
    }
    hitEventCount = 0;

    // When no hit was taken the index is still 0, so the lines after the reaction block read event
    // 0.
    const HitEvent& e = hitEvents[reactionIndex];
    if (e.row == nullptr) return 0;
    // A unit with part ratios is not knocked back. It shows the effect at the contact point, and
    // the one action it can get here is the stun.
    if (model.partRatios != nullptr) {
        if (!reactionDue) return 0;
        SpawnHitEffects(effectId, soundId, special, effectBits, &e.hitPosition, lastTakenDirection);
        if (IsDefeated() || IsRetreated()) {
            OnDefeatedHit();
        } else if (CanStun(e) && ((Directions(e) & kDirAlwaysStun) != 0 || IsStrongHit(e.row))) {
            Stun(e);
            return RequestAction(ctx, &model, kStunAction, dt);
        }
        return 0;
    }

    const std::uint8_t* action = nullptr;
    if (reactionDue) {
        // Has to come before SpawnHitEffects, because the kind of the chosen action decides on the
        // 0x200 bit and so on the flash effects.
        ChooseReaction(ctx, e, x, dt, allIgnore ? 1 : 0, special);
        action = ctx.queuedAction != nullptr ? ctx.queuedAction : ctx.currentAction;
        if (ctx.queuedAction != nullptr) {
            CountBattleEvent(&BattleFrameRecord::reactions);
            const std::uint16_t kind = MoveKind(action);
            if (kind == kKindAimedLaunch) effectBits |= 0x200;
            if (e.strongAttack != 0) reactionFlags |= 0x10;
            if ((HitB(e) & kRowBReactionFlag) != 0) reactionFlags |= 0x4;
            if (kind == kKindAimedLaunch && (e.eventFlags & kEventKeepDirection) == 0)
                SetKind8Spread(e, verticalFactor);
            if (kind == kKindPull) SetPullReaction(e, verticalFactor);
        }
        SpawnHitEffects(effectId, soundId, special, effectBits, nullptr, lastTakenDirection);
        if ((HitA(e) & kRowAKeepSpeed) == 0) {
            knockbackDirection = reactionPush;
            if ((Directions(e) & kDirNegatePush) != 0) {
                knockbackDirection.x = -knockbackDirection.x;
                knockbackDirection.z = -knockbackDirection.z;
            }
            // A player's unit is thrown less far by fast hits: 45 becomes about 30, while 29 stays
            // 29.
            if (IsPlayerControlled() && knockbackSpeed >= 30.0f && (Directions(e) & kDirNoStun) == 0 &&
                MoveKind(action) != kKindPull)
                knockbackSpeed *= 0.666f;
            launchSpeed *= verticalFactor;
            // The two values are added, so 0.2 and 0.8 leave the speed unchanged, and a larger
            // knockbackResistance means a faster throw.
            knockbackSpeed = (knockbackResistance + e.knockbackScale) * knockbackSpeed;
        }
        reactionFlags |= 0x1;
        const UnitActionTuning& tuning = ctx.GetTuning();
        // Aimed rows and rows with a distance work out their own speed, which replaces the one
        // above together with its player and resistance factors. Either may return early, and then
        // the speed above stands.
        if ((Directions(e) & kDirAimed) != 0 && ctx.queuedAction != nullptr) {
            const bool kind8 = MoveKind(ctx.queuedAction) == kKindAimedLaunch;
            const float decel = kind8 ? tuning.knockbackFrictionAirType8 : tuning.knockbackFrictionAir;
            SetAimedKnockback(0.98f * RowF32(ctx.queuedAction, Action::kGravity), e, decel);
        } else if (!NearZero(Distance(e)) && ctx.queuedAction != nullptr &&
                   ((AttributesA(ctx.queuedAction) & Action::kAttrAirborne) == 0 || Speed(e) == 0.0f) &&
                   (!allIgnore || (!IsPlayerControlled() && special == 0))) {
            SetDistanceKnockback(ctx, e, ctx.queuedAction);
        }
        if (std::isnan(knockbackSpeed)) knockbackSpeed = 0.0f;
        // Taken once the speed is settled for this reaction and NaN has been ruled out, so both
        // fields start out equal.
        knockbackSpeedStart = knockbackSpeed;
        reactionFlags &= ~0x8u;
        if ((IsDefeated() || IsRetreated()) && (e.hitFlags & kHitSlideDefeated) != 0) {
            SetDefeatSlide(e);
            // A player's blow that sends a defeated unit sliding may open the finisher on it.
            if (stateFlags.HasAny(kStateSlideStarted, 0) && e.attackerPlayer <= 1)
                finisherPlayer = static_cast<std::int8_t>(e.attackerPlayer);
        }
    }
    // Runs after SetDefeatSlide, which has therefore judged the earlier speed; this one replaces
    // whatever was worked out above.
    if (ctx.queuedAction != nullptr && MoveKind(ctx.queuedAction) == kKindAimedLaunch &&
        (AttributesA(ctx.queuedAction) & Action::kAttrAirborne) == 0 &&
        !status.statusFlags.HasAny(0, kStatus1Held))
        knockbackSpeed = ctx.GetTuning().kind8KnockbackSpeed;
    knockbackDrag = (HitA(e) & kRowASpecial) != 0 ? 0.2f : 0.0f;
    placeFlags &= ~0x2u;
    // Without a new action the running one goes on, so the motion scale stored for the hit is
    // taken back to 1.0.
    if (ctx.queuedAction == nullptr) {
        reactionMotionScale = 1.0f;
        return 0;
    }
    if ((AttributesA(ctx.queuedAction) & Action::kAttrFaceAttacker) != 0) {
        const float dx = e.sourcePoint.x - position.x;
        const float dz = e.sourcePoint.z - position.z;
        const float length = std::sqrt(dx * dx + dz * dz);
        // Turns on the ground plane only; with the source straight above or below the length is 0
        // and the old facing stays.
        if (length > 0.0f) facing = {dx / length, 0.0f, dz / length, 0.0f};
    }
    return reactionDue ? 1 : 0;
}
