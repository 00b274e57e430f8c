// The unit's attack pass: the attack context its attacks read, the attack events of its actions, the rows
// its pending attack events launch, and the hits it received in the last resolution.
#include "game/unit/unit_attack_pass.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/application.h"
#include "math/byte_reader.h"
#include "game/battle/battle_frame_record.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_param_table.h"
#include "game/data/game_database.h"
#include "game/data/progress_record.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/sound/se_manager.h"
#include "game/unit/attack_instance.h"
#include "game/unit/attack_launch.h"
#include "game/unit/attack_row.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"

namespace {

using Events = STable31Layout;

// Event times are compared a little late, so that an event due on a frame's boundary fires on it.
constexpr float kEventTimeSlack = 0.0011920929f;
// stateFlags word 0: the secondary action runs beside the current one.
constexpr std::uint32_t kStateSecondaryAction = 0x1;
// stateFlags word 0 of a target whose bones are its alternate set.
constexpr std::uint32_t kStateAlternateBones = 0x4000000;
// Attack-row kind flag: the event's bone is taken from the unit's target.
constexpr std::uint32_t kKindTargetBone = 0x400000;
// The action's time mark: a frame count in seconds, 999 frames (16.65 s) or more meaning none.
constexpr float kTimeMarkLimit = 16.65f;
// Far below the range of ordinary motion times, so the test "mark > MotionTime()" in
// RefreshAttackContext fails and the before-mark state is cleared for an action without a mark.
constexpr float kNoTimeMark = -999.0f;
// Attributes of an action record read here.
constexpr std::uint32_t kAttrFiresOnConnection = 18;
constexpr std::uint32_t kAttrThrowRows = 0;
// Hit flags A of an action slot's entry that keep a hold going.
constexpr std::uint32_t kEntryHolds = 0x10000 | 0x20000;

// attackEvents bits, in the order their rows launch.
constexpr std::uint32_t kEventRecoil = 0x1;
constexpr std::uint32_t kEventExtra = 0x2;
constexpr std::uint32_t kEventStunBreak = 0x4;
constexpr std::uint32_t kEvent8 = 0x8;
constexpr std::uint32_t kEvent10 = 0x10;
constexpr std::uint32_t kEventKiller = 0x20;
constexpr std::uint32_t kEventSided = 0x40;
constexpr std::uint32_t kEvent200 = 0x200;
// Swallows one charge row. It is taken only when the charge request is up, the gauge is not full
// and the unit is not defeated, so until then it stays pending.
constexpr std::uint32_t kEventChargeSkipped = 0x400;
constexpr std::uint32_t kEventPlayerStruck = 0x800;
constexpr std::uint32_t kEventDown = 0x1000;
constexpr std::uint32_t kEventDownByPlayer = 0x2000;
constexpr std::uint32_t kEvent4000 = 0x4000;
constexpr std::uint32_t kEvent8000 = 0x8000;
// Modifies kEventStunBreak rather than launching anything itself: it picks row 24 over row 21 and
// is cleared together with that bit.
constexpr std::uint32_t kEventStunBreakRow = 0x10000;
constexpr std::uint32_t kEventLaunched = 0x20000;
constexpr std::uint32_t kEventPlayer42 = 0x40000;
constexpr std::uint32_t kEventPlayer43 = 0x80000;
constexpr std::uint32_t kEventSideRow = 0x100000;
constexpr std::uint32_t kEvent200000 = 0x200000;
// oneShotFlags bits of the tracked unit's rows.
constexpr std::uint32_t kOneShotTracked = 0x10000;
constexpr std::uint32_t kOneShotTracked47 = 0x20000;
constexpr std::uint32_t kOneShotTrackedHeld = 0x40000;
// statusFlags word 1 of the held state (grab and carry), cleared by row 48.
constexpr std::uint32_t kStatus1HeldState = 0x200000;
// ailmentFlags bits with rows.
constexpr std::uint32_t kAilmentDrops = 0x400;
constexpr std::uint32_t kAilmentPulse = 0x200;
constexpr std::uint32_t kAilmentInflicted = 0x20000;
// ailmentFlags 0x80000: an officer's ailment also bursts with row 94.
constexpr std::uint32_t kAilmentOfficerBurst = 0x80000;
// requestFlags word 1: the charge row.
constexpr std::uint32_t kRequest1Charge = 0x8000000;
constexpr std::int32_t kChargeSound = 87;
// The attack flags the rows here add.
constexpr std::uint32_t kFlagLaunchedRow = 0x10000000;
constexpr std::uint32_t kFlagHitsOwner = 0x200;
// Lies within kFlagsUncounted (0x48), so a thrown body marked with it adds nothing to the gauge
// and gives a reduced tally in ProcessReceivedHits.
constexpr std::uint32_t kFlagAttackerSpecial = 0x8;
// The same bit is part of kFlagsGaugeExcluded, so a second-row throw counts for neither gauge nor
// tally unless kFlagHeldRowKind is set too.
constexpr std::uint32_t kFlagSecondThrow = 0x20000000;
// Equal to kFlagGaugeAnyway: copying it from the launching attack lets a second-row throw count
// after all.
constexpr std::uint32_t kFlagHeldRowKind = 0x4000000;
// Throw flags.
constexpr std::uint8_t kThrowHard = 0x1;
constexpr std::uint8_t kThrown = 0x2;
constexpr std::uint8_t kThrowForceFirst = 0x4;
// Set while heldBodyAttack exists. It switches ThrownBodyRow from its starting test to its
// keep-going test.
constexpr std::uint8_t kThrowHeldFlies = 0x8;
constexpr std::uint8_t kThrowSecondRow = 0x10;
// The fall-out: the cell attribute that drops a unit, the units it spares and what it marks.
constexpr std::uint8_t kCellFall = 1;
constexpr std::uint32_t kState1FallSpared = 0x8;
constexpr std::uint32_t kStateFallSpared = 0x200000;
constexpr std::uint32_t kDropFellOut = 0x20000000;
// The officer's retreat state (second word bit 0x4) and the rows of the officer kinds 0 to 6.
constexpr std::uint64_t kOfficerRetreatNow = 1ull << 34;
// Indexed by officer kind. Kinds 0 to 2 launch nothing, and the reader must check the kind against
// the table size first: kind 3 gives row 91, kind 6 gives row 89.
constexpr std::int32_t kRetreatRows[] = {-1, -1, -1, 91, 90, 92, 89};
// Battle constants.
constexpr std::int32_t kConstantPlayerHitTime = 11;
constexpr std::int32_t kConstantOwnHitTime = 12;
// Stored in frames like the hit times and the slow time; the users divide by 60 to get seconds.
constexpr std::int32_t kConstantDropTime = 16;
constexpr std::int32_t kConstantDropDistance = 17;
constexpr std::int32_t kConstantHitSlow = 33;
constexpr std::int32_t kConstantOfficerTally = 129;
constexpr std::int32_t kConstantDefeatedTally = 130;
// A percentage that is taken off the tally, not the part that is kept.
constexpr std::int32_t kConstantSpecialShare = 138;
// Skills: the gauge attack, the break bonus and the tally bonus.
constexpr std::int32_t kSkillGaugeAttack = 103;
constexpr std::int32_t kSkillBreakBonus = 55;
constexpr std::int32_t kSkillTallyBonus = 43;
// Received-hit slot results.
constexpr std::uint8_t kSlotDefeatedBefore = 0x1;
// A hit with this result skips the hit counters and the tally, but still reports its connection
// and can still feed the gauge.
constexpr std::uint8_t kSlotHandled = 0x2;
constexpr std::uint8_t kSlotDirection = 0x8;
constexpr std::uint8_t kSlotBreak = 0x10;
// Hit flags of the received hit's row.
constexpr std::uint32_t kHitAFirstContactKeepsStop = 0x1;
constexpr std::uint32_t kHitASlowsAttacker = 0x8000;
constexpr std::uint32_t kHitANoCount = 0x100000;
constexpr std::uint32_t kHitBNoConnection = 0x100;
constexpr std::uint32_t kHitBSpecialKill = 0x100000;
// Attack flags that keep a hit from counting toward the gauge and the tally.
constexpr std::uint32_t kFlagsUncounted = 0x48;
constexpr std::uint32_t kFlagsGaugeExcluded = 0x20008000;
constexpr std::uint32_t kFlagGaugeAnyway = 0x4000000;
// pairFlags of a paired unit's companion and link.
constexpr std::uint32_t kPairLinked = 0x400;
constexpr std::uint32_t kPairContext800 = 0x800;
// stateFlags word 1: the break was counted; statusFlags word 1 of a special kill.
constexpr std::uint32_t kState1BreakCounted = 0x1;
constexpr std::uint32_t kState1SpecialKill = 0x100000;
constexpr std::uint16_t kHitCounterCeiling = 999;
constexpr std::int32_t kTallyRankLimit = 6;

bool IsActiveUnit(const CUnit* unit) {
    return unit != nullptr && unit->IsActive();
}

// A missing table or index reads as 0, so callers need no check of their own: timers become 0 and
// scaled tallies vanish instead of faulting.
float Constant(std::int32_t index) {
    const CBattleParamTable* table = GetBattleParamTable();
    const float* value = table != nullptr ? table->GetFloat(index) : nullptr;
    return value != nullptr ? *value : 0.0f;
}

const std::uint8_t* AttackRowById(std::int32_t id) {
    const CGameDatabase* database = GetGameDatabase();
    return database != nullptr ? database->GetAttackRow(id) : nullptr;
}

// The frame of the unit's body: its first attach point's bone, else upright at its position along its facing.
const zuno::S_MATRIX44* BodyFrame(const CUnit& unit, zuno::S_MATRIX44& scratch) {
    // The result may point at the unit's live bone or into the caller's scratch, so the scratch
    // must outlive every use of the returned pointer.
    if (unit.attachPoints[0].boneMatrix != nullptr) return unit.attachPoints[0].boneMatrix;
    zuno::S_VECTOR4 forward = {unit.facing.x, 0.0f, unit.facing.z, 0.0f};
    // A facing with no horizontal part has length 0; the fallback to +Z avoids dividing by it and
    // keeps the matrix valid.
    const float length = std::sqrt(forward.x * forward.x + forward.z * forward.z);
    forward = length > 0.0f ? zuno::S_VECTOR4{forward.x / length, 0.0f, forward.z / length, 0.0f}
                            : zuno::S_VECTOR4{0.0f, 0.0f, 1.0f, 0.0f};
    // Rows are right, up, forward and position. Facing +Z gives right = (1, 0, 0); facing +X gives
    // right = (0, 0, -1), so the frame stays orthogonal for every heading.
    scratch = {{{forward.z, 0.0f, -forward.x, 0.0f},
                {0.0f, 1.0f, 0.0f, 0.0f},
                {forward.x, 0.0f, forward.z, 0.0f},
                {unit.position.x, unit.position.y, unit.position.z, 1.0f}}};
    return &scratch;
}

// Launches row `id` at the unit's body; `owner` (when given) becomes the attack's parameter unit.
CAttackInstance* LaunchAtBody(CUnit& unit, std::int32_t id, CUnit* owner) {
    // A missing row launches nothing and gives null, so callers that change the attack must test
    // the result.
    const std::uint8_t* row = AttackRowById(id);
    if (row == nullptr) return nullptr;
    zuno::S_MATRIX44 scratch;
    CAttackInstance* attack = LaunchAttackRow(&unit, row, BodyFrame(unit, scratch), 0);
    if (attack != nullptr && owner != nullptr) {
        // The parameter unit has to be set first, because the refresh that follows is meant to
        // take its stats from the new unit.
        attack->SetParameterUnit(owner);
        attack->RefreshParameterStats();
    }
    return attack;
}

// Clears `bit` of `word` and answers whether it was set.
bool Take(std::uint32_t& word, std::uint32_t bit) {
    // The bit is cleared whatever the caller goes on to test. Where Take stands first in a
    // condition, an event whose other conditions fail is dropped, not kept for a later pass.
    const bool set = (word & bit) != 0;
    word &= ~bit;
    return set;
}

bool HasModelMotion(const CUnit& unit) {
    return unit.model.motionState.current != nullptr || unit.model.motionState.incoming != nullptr;
}

// The unit whose bone a target-bone event attaches to: a player's battle target, its own target or the
// first enemy it struck; a computer unit's controller target. Null unless active with bone matrices.
const CUnit* EventTarget(const CUnit& unit) {
    const CUnit* target = nullptr;
    if (unit.IsPlayerControlled()) {
        const CBattleManager* battle = GetBattleManager();
        const std::int32_t player = unit.GetPlayerIndex();
        // The comparison with kNoPlayer keeps a unit without a player from indexing focusUnit.
        if (battle != nullptr && player < CUnitIdentity::kNoPlayer) target = battle->focusUnit[player];
        if (target == nullptr) target = unit.targetUnit;
        if (target == nullptr) target = unit.firstHitEnemy;
    } else if (const CUnitController* controller = unit.status.controller;
               controller != nullptr && controller->target != nullptr) {
        target = controller->target->unit;
    }
    // The fallbacks above replace only a null target. A focus unit that is set but inactive gives
    // null here, even if targetUnit would have qualified.
    return IsActiveUnit(target) && target->boneMatrices != nullptr ? target : nullptr;
}

// The attach frame of bone `bone` for an event of `row`; null when the bone is not there.
const zuno::S_MATRIX44* EventFrame(const CUnit& unit, const std::uint8_t* row, std::uint16_t bone) {
    // Without a usable target the event falls back to the unit's own bone. With a target the bone
    // index must exist in the target's skeleton, otherwise the result is null and there is no
    // fallback.
    if ((AttackRow(row).KindFlags() & kKindTargetBone) != 0) {
        if (const CUnit* target = EventTarget(unit)) {
            const zuno::S_MATRIX44* bones =
                target->stateFlags.HasAny(kStateAlternateBones, 0) && target->alternateBoneMatrices != nullptr
                    ? target->alternateBoneMatrices
                    : target->boneMatrices;
            return bone < target->identity.boneCount ? &bones[bone] : nullptr;
        }
    }
    if (unit.boneMatrices == nullptr || bone >= unit.identity.boneCount) return nullptr;
    return &unit.boneMatrices[bone];
}

// The row the thrown body's held attack takes from the current action; -1 for none.
std::int32_t ThrownBodyRow(const CUnit& unit) {
    // The order of the tests matters: move kinds 27 and 28 and type kind 5 have fixed rows, and
    // the force-first flag gives row 0 before the action's attribute or the throw values are
    // looked at. UpdateAttacks calls this in each pass and ends the held attack when the answer
    // changes.
    const std::uint8_t* action = unit.actionRecord;
    if (action == nullptr) return -1;
    const std::uint16_t kind = GetActionMoveType(action);
    if (kind == 27 || kind == 28) return 39;
    if (kind != 7 && kind != 8) return -1;
    if (unit.identity.typeKind == 5) return 46;
    if ((unit.throwFlags & kThrowForceFirst) != 0) return 0;
    if (!HasActionAttribute(action, kAttrThrowRows)) return -1;
    bool thrown = false;
    if ((unit.throwFlags & kThrowHeldFlies) != 0) {
        // Once the attack is out, it lasts while the second throw value is above half of the
        // first: with throwValues[0] at 40 it goes on at 21 and stops at 20. This branch comes
        // first, so the limit of 30 below only decides whether a hard throw starts.
        thrown = unit.heldBodyAttack != nullptr && unit.throwValues[1] > unit.throwValues[0] * 0.5f;
    } else if ((unit.throwFlags & kThrowHard) != 0) {
        thrown = unit.throwValues[0] >= 30.0f;
    } else {
        thrown = (unit.throwFlags & kThrown) != 0;
    }
    if (!thrown) return -1;
    return (unit.throwFlags & kThrowSecondRow) != 0 ? 1 : 0;
}

// The officer of the unit an ailment came from, while it exists; null for none.
COfficer* AilmentSourceOfficer(const CUnit& unit) {
    const CUnit* source = unit.ailmentSource;
    const CUnitController* controller = source != nullptr ? source->status.controller : nullptr;
    COfficer* officer = controller != nullptr ? controller->officer : nullptr;
    return officer != nullptr && officer->HasState(COfficer::kStateExists) ? officer : nullptr;
}

// Whether an attack counts toward the tally, and toward the gauge (which its flags 0x48 also keep from it).
bool CountsTowardTally(const CAttackInstance& attack) {
    // Either excluded bit blocks the attack, but the gauge-anyway bit overrides both. Flags
    // 0x20000000 alone do not count; 0x24000000 do.
    return (attack.flags & kFlagsGaugeExcluded) == 0 || (attack.flags & kFlagGaugeAnyway) != 0;
}
bool CountsTowardGauge(const CAttackInstance& attack) {
    // The override in CountsTowardTally does not lift the 0x48 bits: such an attack may still give
    // a tally, yet never fills the gauge.
    return (attack.flags & kFlagsUncounted) == 0 && CountsTowardTally(attack);
}

// The attack row an action's body volumes strike with; null for none or a row past the table.
const std::uint8_t* FindBlowRow(const std::uint8_t* action) {
    if (action == nullptr) return nullptr;
    const std::uint16_t row = zuno::LoadU16(action + SActionRecordLayout::kBlowRow);
    const CGameDatabase* database = GetGameDatabase();
    if (row == SActionRecordLayout::kNoBlowRow || database == nullptr) return nullptr;
    return database->GetAttackRow(row);
}

}  // namespace

// Radians from +Z, positive toward +X: (1, 0) in x and z gives pi/2, and (-1, -1) gives -3pi/4.
// Height is ignored. The x == 0 case also covers the zero vector, which gives 0 and would
// otherwise divide by zero; straight back gives +pi.
float YawOfVector(const zuno::S_VECTOR4& v) {
    if (v.x == 0.0f) return v.z >= 0.0f ? 0.0f : std::numbers::pi_v<float>;
    const float length = std::sqrt(v.x * v.x + v.z * v.z);
    // Rounding can push the quotient just past 1 in size, where acos would return NaN.
    const float angle = std::acos(std::clamp(v.z / length, -1.0f, 1.0f));
    return v.x > 0.0f ? angle : -angle;
}

// The sum is formed in 32 bits before it is limited, so it cannot wrap the 16-bit value: 29900 +
// 500 gives 30000.
void AddClamped16(std::int16_t& value, std::int32_t delta) {
    value = static_cast<std::int16_t>(std::clamp<std::int32_t>(value + delta, -30000, 30000));
}

bool CUnit::TestHoldFlags() const {
    return stateFlags.HasAny(kStateWorldAttacker, 0) || actionAttributes.HasAny(0, kAttr33Word1);
}

// Fills the fields that the unit's attacks read, or clears the hit entry and blow row when the
// unit has nothing that needs them. The hold state and the time mark are settled last, since the
// hold test depends on the entry chosen above.
void CUnit::RefreshAttackContext() {
    // A list in which the first attack is followed directly by the last does not count as more
    // than bodies, so such a unit gets a full context only through TestHoldFlags.
    const bool moreThanBodies = attackListFirst != nullptr && attackListFirst->newerLink != attackListLast;
    if ((TestHoldFlags() || moreThanBodies) && (kindFlags & kKindAfterimage) == 0) {
        actionHitEntry = ActiveSlot().currentRow;
        actionBlowRow = FindBlowRow(actionHitEntry);
        attackActionTime = model.MotionTime();
        attackUnit = this;
        attackSpeedFactor = 1.0f;
        attackMoveVector = velocity;
        // The player is looked for in steps, each tried only while none is found: link owner,
        // mount, then the linked unit of an extra. A world attacker is set to no player
        // afterwards, which overrides whatever was found.
        std::int32_t player = GetLinkOwner()->GetPlayerIndex();
        if (player >= CUnitIdentity::kNoPlayer && mountUnit != nullptr) player = mountUnit->GetPlayerIndex();
        if (player >= CUnitIdentity::kNoPlayer && (kindFlags & kKindExtra) != 0 && linkedUnit != nullptr)
            player = linkedUnit->GetPlayerIndex();
        if ((kindFlags & kKindWorldAttacker) != 0) player = CUnitIdentity::kNoPlayer;
        attackOwnerPlayer = static_cast<std::uint8_t>(player);
        attackTarget = GetLaunchTarget(*this);
        // The flags are rebuilt only on request, and the request is used up here. Bit 0x1 marks a
        // pass that rebuilt them; in other passes only that bit is cleared and the rest keep their
        // earlier values.
        if (requestFlags.HasAny(0, kRequest1RefreshContext)) {
            requestFlags.words[1] &= ~kRequest1RefreshContext;
            // A linked unit with a summoner takes its flags from the summoner's state, not from
            // its own.
            const CUnit& from = (kindFlags & kKindLinked) != 0 && summoner != nullptr ? *summoner : *this;
            constexpr std::uint32_t kRebuilt = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x400 | 0x800;
            std::uint32_t flags = 0x1;
            if (from.actionAttributes.HasAny(0, kAttr32Word1)) {
                flags |= 0x2;
                const CUnit* paired =
                    from.stateFlags.HasAny(0, kState1Linked) && from.linkedUnit != nullptr ? from.linkedUnit : &from;
                // Bit 0x400 depends on 0x2: the paired role is looked at only while the source has
                // the attribute tested above.
                if (paired->pairedRole != 0) flags |= 0x400;
            }
            if (from.status.gaugeFull != 0) flags |= 0x4;
            if ((from.ailmentFlags & kAilmentAfterimages) != 0) flags |= 0x8;
            if (from.stateFlags.HasAny(0, kState1Linked)) flags |= 0x10;
            if ((from.pairFlags & kPairLinked) != 0) flags |= 0x20;
            if ((from.pairFlags & kPairContext800) != 0) flags |= 0x800;
            // Bits outside kRebuilt belong to others and survive. A new context bit must be added
            // to that mask, or once set it would not be cleared again.
            attackContextFlags = (attackContextFlags & ~kRebuilt) | flags;
        } else {
            attackContextFlags &= ~0x1u;
        }
        // The unit's bone link: its model's current bone matrices, taken at the start of its update.
        attackBoneMatrices = boneMatrices;
        attackBoneCount = identity.boneCount;
    } else {
        actionHitEntry = nullptr;
        actionBlowRow = nullptr;
        // The walk stops at the first pooled attack, so it relies on the bodies standing at the
        // front of the list. With hitRow null, ProcessReceivedHits skips any hit still recorded
        // for these bodies.
        for (CAttackInstance* body = attackListFirst; body != nullptr && body->slot < CAttackInstance::kSlotPooled;
             body = body->newerLink)
            body->hitRow = nullptr;
    }
    // Only a linked pair has a lock id; -1 stands for none.
    attackLockId = (pairFlags & kPairLinked) != 0 ? lockState : -1;
    // With no entry the hold ends as well, so a unit that took the clearing branch above cannot
    // stay in the holding state.
    if (stateFlags.HasAny(kStateHolding, 0) &&
        (actionHitEntry == nullptr || (zuno::LoadU32(actionHitEntry) & kEntryHolds) == 0))
        stateFlags.words[0] &= ~kStateHolding;
    if ((kindFlags & kKindWorldAttacker) == 0) {
        float mark = kNoTimeMark;
        if (actionRecord != nullptr) {
            const float value = zuno::LoadF32(actionRecord + SActionRecordLayout::kOptionalFrames);
            // A value of 12.5 becomes the mark, while 16.65 or more leaves the action without one.
            if (value < kTimeMarkLimit) mark = value;
        }
        // The comparison is strict: with a mark of 0.5 the state is set at time 0.3 and cleared
        // once the motion reaches 0.5.
        if (mark > model.MotionTime())
            stateFlags.words[0] |= kStateBeforeTimeMark;
        else
            stateFlags.words[0] &= ~kStateBeforeTimeMark;
    }
}

// Walks the action's event list and launches those that are due, at most one launch per event in a
// call. The counts and next times live in the given state, so the current and the secondary action
// each need their own.
void CUnit::EmitActionAttacks(float time, const std::uint8_t* action, SAttackEmission& state) {
    if (action == nullptr || !HasModelMotion(*this)) return;
    const std::uint16_t listId = zuno::LoadU16(action + SActionRecordLayout::kEffectGroup);
    if (listId == Events::kEndOfList) return;
    const CGameDatabase* database = GetGameDatabase();
    const std::uint8_t* list = database != nullptr ? database->GetAttackEventList(listId) : nullptr;
    if (list == nullptr) return;
    // Progress is tied to the record's address. Starting the same record again does not reset it,
    // which is why UpdateAttacks clears the stored action on a restart.
    if (state.action != action) {
        for (SAttackEmission::SEntry& entry : state.entries) entry = {};
        state.action = action;
    }
    const bool onConnection = HasActionAttribute(action, kAttrFiresOnConnection);
    const float t = time - ActiveSlot().blendTime + kEventTimeSlack;
    for (int e = 0; e < Events::kEntryCount; ++e) {
        const std::uint8_t* event = list + Events::kEntryBytes * static_cast<std::uint32_t>(e);
        const std::uint16_t rowId = zuno::LoadU16(event + Events::kEntryRow);
        if (rowId == Events::kEndOfList) break;
        SAttackEmission::SEntry& entry = state.entries[e];
        // The maximum is the total for one run of the action, and a maximum of 0 launches nothing.
        if (entry.count >= event[Events::kEntryMaxCount]) continue;
        const float start = zuno::LoadF32(event + Events::kEntryStart);
        // Example: with start 0.5, interval 0.2 and a maximum of 3, launches fall due at 0.5, 0.7
        // and 0.9, next growing from 0 to 0.2 and 0.4. After a long frame the missed launches
        // follow one per call. Events that fire on connection ignore the start and wait for the
        // request that ProcessReceivedHits raises.
        const bool due = onConnection ? requestFlags.HasAny(kRequestAttackConnected, 0)
                                      : t >= start && entry.next <= t - start;
        if (!due) continue;
        // A row outside table 30 or a bone the skeleton lacks launches nothing.
        const std::uint8_t* row = database->GetAttackRow(rowId);
        const std::uint16_t bone = zuno::LoadU16(event + Events::kEntryBone);
        const zuno::S_MATRIX44* frame = row != nullptr ? EventFrame(*this, row, bone) : nullptr;
        // Leaving before the count goes up keeps the event due, so it is tried again in the next
        // call, for instance once a target has bones.
        if (frame == nullptr) continue;
        // Counted before the launch, so a launch that returns null uses up one of the allowed
        // times too.
        ++entry.count;
        entry.next += zuno::LoadF32(event + Events::kEntryInterval);
        CAttackInstance* attack = LaunchAttackRow(this, row, frame, bone);
        if (attack != nullptr) CountBattleEvent(&BattleFrameRecord::actionLaunches);
        // While partnered, the attack stays launched by this unit but takes its parameters from
        // the partner.
        if (attack != nullptr && stateFlags.HasAny(0, kState1Partner) && partnerUnit != nullptr) {
            attack->SetParameterUnit(partnerUnit);
            attack->RefreshParameterStats();
        }
    }
}

// Launches in a fixed order: action events, the thrown body, then the pending events and timed
// rows, and last the fall-out and the retreat. A unit without motion returns at once, so its
// pending bits wait for a pass in which it has one.
void CUnit::UpdateAttacks() {
    if (!HasModelMotion(*this) || (kindFlags & kKindAfterimage) != 0) return;
    // A restarted action may use the same record, whose address alone would not reset the counts.
    // Forgetting both actions makes EmitActionAttacks start them afresh.
    if (stateFlags.HasAny(kStateActionRunning, 0) && actionRestart != 0)
        attackEmissions[0].action = attackEmissions[1].action = nullptr;

    EmitActionAttacks(model.MotionTime(), actionRecord, attackEmissions[0]);
    // The two action slots alternate, so the secondary action is in the one not in use: slot 0
    // gives 1 and slot 1 gives 0. While none runs, the stored action is dropped so that the next
    // one starts with fresh counts.
    if (stateFlags.HasAny(kStateSecondaryAction, 0))
        EmitActionAttacks(model.secondMotionTime, actionSlots[(actionSlot & 1) ^ 1].currentRow, attackEmissions[1]);
    else
        attackEmissions[1].action = nullptr;

    // The thrown body strikes for the unit whose hit launched it.
    const std::int32_t thrownRow = ThrownBodyRow(*this);
    // A change of row ends the held attack in this pass; the else-if puts off any replacement to a
    // later pass, when ThrownBodyRow has been asked again with kThrowHeldFlies cleared.
    if (heldBodyAttack != nullptr) {
        if (thrownRow < 0 || !IsActiveUnit(lastAttacker) || heldBodyAttack->row != AttackRowById(thrownRow)) {
            heldBodyAttack->RequestEnd();
            heldBodyAttack = nullptr;
            throwFlags &= static_cast<std::uint8_t>(~kThrowHeldFlies);
        }
    } else if (thrownRow >= 0 && IsActive() && IsActiveUnit(lastAttacker)) {
        if (CAttackInstance* attack = LaunchAtBody(*this, thrownRow, nullptr)) {
            // With this flag ProcessReceivedHits reads the tally power from heldRow instead of the
            // thrown body's own row.
            attack->flags |= CAttackInstance::kFlagHeld;
            attack->direction = moveTarget;
            attack->SetParameterUnit(lastAttacker);
            attack->RefreshParameterStats();
            if (lastAttacker->actionAttributes.HasAny(0, kAttr32Word1) ||
                (lastAttack != nullptr && (lastAttack->flags & CAttackInstance::kFlagContext40) != 0))
                attack->flags |= kFlagAttackerSpecial;
            if ((throwFlags & kThrowSecondRow) != 0) attack->flags |= kFlagSecondThrow;
            if (lastAttack != nullptr) {
                // Passing on an existing heldRow keeps the first row of a chain: a body struck by
                // another thrown body still refers to the hit that began it.
                attack->heldRow = lastAttack->heldRow != nullptr ? lastAttack->heldRow : lastAttack->hitRow;
                attack->flags |= lastAttack->flags & kFlagHeldRowKind;
            }
            heldBodyAttack = attack;
            throwFlags |= kThrowHeldFlies;
        }
    }

    // The pending attack events, each bit once.
    if (Take(attackEvents, kEventLaunched) && groundBytes[2] != kCellFall && IsActiveUnit(lastAttacker)) {
        if (CAttackInstance* attack = LaunchAtBody(*this, 40, lastAttacker)) attack->flags |= kFlagLaunchedRow;
    }
    // The next record is read before detonating, so the walk does not depend on what Detonate does
    // to the current one.
    for (CHitRecord *record = hitRecordHead, *older = nullptr; record != nullptr; record = older) {
        older = record->older;
        if (record->triggered != 0) record->Detonate();
    }
    if (Take(oneShotFlags, kOneShotTracked) && IsActiveUnit(trackedUnit)) {
        LaunchAtBody(*this, 49, trackedUnit);
        LaunchAtBody(*this, 51, trackedUnit);
    }
    if (Take(oneShotFlags, kOneShotTracked47) && IsActiveUnit(trackedUnit)) LaunchAtBody(*this, 47, trackedUnit);
    // The hold is extended and the held state ended only if row 48 really launched. The one-shot
    // bit is used up either way.
    if (Take(oneShotFlags, kOneShotTrackedHeld) && IsActiveUnit(trackedUnit) &&
        status.statusFlags.HasAny(0, kStatus1HeldState) && LaunchAtBody(*this, 48, trackedUnit) != nullptr) {
        holdTimer += 3.0f;
        status.statusFlags.words[1] &= ~kStatus1HeldState;
    }
    if ((ailmentFlags & kAilmentDrops) != 0 && dropTimer <= 0.0f) {
        if (const std::uint8_t* row = AttackRowById(44)) {
            // Picks a whole distance below the constant and a whole number of degrees, both from
            // RandomBelow. At 90 degrees the direction is +X, so a distance of 5 puts the drop 5
            // units along X at the unit's own height.
            const float distance = static_cast<float>(RandomBelow(static_cast<std::int32_t>(Constant(kConstantDropDistance))));
            const float angle = static_cast<float>(RandomBelow(360)) * (std::numbers::pi_v<float> / 180.0f);
            const zuno::S_VECTOR4 along = {std::sin(angle), 0.0f, std::cos(angle), 0.0f};
            const zuno::S_VECTOR4 at = {position.x + along.x * distance, position.y, position.z + along.z * distance,
                                        1.0f};
            zuno::S_MATRIX44 scratch;
            LaunchAttackPattern(this, row, at, along, *BodyFrame(*this, scratch), 0, -1.0f);
        }
        // Restarted even when row 44 is missing, so the lookup is not repeated in every pass. A
        // constant of 90 frames gives 1.5 seconds.
        dropTimer = Constant(kConstantDropTime) / 60.0f;
    }
    if (status.gaugeFull != 0 && skills.Holds(kSkillGaugeAttack) && skillTimer < 0.0f) {
        LaunchAtBody(*this, 41, nullptr);
        skillTimer = static_cast<float>(skills.GetValueA(kSkillGaugeAttack)) / 60.0f;
    }
    // A player's hit counts only against unit classes 0 and 1, while a player's own unit qualifies
    // whoever struck it. The progress counter goes up only for a player attacker and does not
    // depend on the launch succeeding.
    if (Take(attackEvents, kEventDown) && IsActiveUnit(lastAttacker) &&
        ((lastAttacker->IsPlayerControlled() && status.unitClass < 2) || IsPlayerControlled())) {
        LaunchAtBody(*this, 27, lastAttacker);
        const std::int32_t player = lastAttacker->GetPlayerIndex();
        CProgressRecord* record = GetProgressRecord();
        if (player < CUnitIdentity::kNoPlayer && record != nullptr)
            record->BumpPlayerCounter(static_cast<std::uint32_t>(player));
    }
    // Uses the same row as the event above, but without the class limit or the progress counter.
    // If both bits are pending, row 27 can launch twice.
    if (Take(attackEvents, kEventDownByPlayer) && IsActiveUnit(lastAttacker) &&
        (lastAttacker->IsPlayerControlled() || IsPlayerControlled()))
        LaunchAtBody(*this, 27, lastAttacker);
    if (Take(attackEvents, kEventExtra) && (kindFlags & kKindExtra) != 0) LaunchAtBody(*this, 27, nullptr);
    if (Take(attackEvents, kEventKiller) && IsActiveUnit(killer)) LaunchAtBody(*this, 56, killer);
    if (Take(attackEvents, kEventSided) && !IsPlayerControlled() && status.side != 0 && status.unitClass <= 1)
        LaunchAtBody(*this, 12, nullptr);
    if ((attackEvents & kEventStunBreak) != 0) {
        const bool byRow = (attackEvents & kEventStunBreakRow) != 0;
        // Both bits go before the state is tested, so a unit that is stunned, defeated or
        // retreated loses the event instead of launching it later.
        attackEvents &= ~(kEventStunBreak | kEventStunBreakRow);
        if (!status.statusFlags.HasAny(kStatusStunned, 0) && !IsDefeated() && !IsRetreated())
            LaunchAtBody(*this, byRow ? 24 : 21, nullptr);
    }
    // Events with no condition beyond their bit. The array order is the launch order, so 0x200
    // goes before 0x10.
    constexpr struct {
        std::uint32_t bit;
        std::int32_t row;
    } kPlainRows[] = {{kEvent8, 26}, {kEvent200, 25}, {kEvent10, 15}, {kEvent200000, 57}};
    for (const auto& plain : kPlainRows)
        if (Take(attackEvents, plain.bit)) LaunchAtBody(*this, plain.row, nullptr);
    if (requestFlags.HasAny(0, kRequest1Charge) && status.gaugeFull == 0 && !IsDefeated()) {
        // The request bit is not cleared in this function; the skip bit holds back the row and its
        // sound for one pass only.
        if (!Take(attackEvents, kEventChargeSkipped)) {
            LaunchAtBody(*this, 14, nullptr);
            if (CanPlayVoice()) GetSeManager().PlaySeByCodeEx(kChargeSound, 0);
        }
    }
    if (Take(attackEvents, kEventPlayer42) && IsPlayerControlled()) LaunchAtBody(*this, 42, nullptr);
    if (Take(attackEvents, kEventPlayer43) && IsPlayerControlled()) LaunchAtBody(*this, 43, nullptr);
    if (Take(attackEvents, kEventSideRow)) LaunchAtBody(*this, status.side == 1 ? 96 : status.side == 2 ? 97 : 95, nullptr);
    if (Take(attackEvents, kEventRecoil)) LaunchAtBody(*this, 4, nullptr);
    if (Take(attackEvents, kEventPlayerStruck) && lastAttacker != nullptr && lastAttacker->IsPlayerControlled()) {
        LaunchAtBody(*this, 15, nullptr);
        lastAttacker->rumbleKind = 6;
    }
    if (Take(attackEvents, kEvent4000)) LaunchAtBody(*this, 6, nullptr);
    if (Take(attackEvents, kEvent8000)) LaunchAtBody(*this, 5, nullptr);
    // ailmentTimes[0] is shared with the officer's world attack further down. When both ailments
    // are set, the pulse goes first and its reset keeps the other from firing in the same pass.
    if ((ailmentFlags & kAilmentPulse) != 0 && ailmentTimes[0] > 1.0f) {
        ailmentTimes[0] = 0.0f;
        LaunchAtBody(*this, 59, nullptr);
    }
    COfficer* sourceOfficer = AilmentSourceOfficer(*this);
    // For a computer unit whose source officer is not defeated, a tag gives 93 and no tag gives
    // 99. In all other cases a tag gives 98 and no tag gives 93. The choice serves both the unit's
    // own ailment row and the officer's world attack.
    const std::int32_t ailmentRow =
        !IsPlayerControlled() && sourceOfficer != nullptr && !sourceOfficer->HasState(COfficer::kStateDefeated)
            ? (ailmentTag != 0 ? 93 : 99)
            : (ailmentTag != 0 ? 98 : 93);
    if ((ailmentFlags & kAilmentInflicted) != 0 && IsActiveUnit(ailmentAttacker) && ailmentTimes[1] > 1.0f) {
        ailmentTimes[1] = 0.0f;
        LaunchAtBody(*this, ailmentRow, ailmentAttacker);
    }
    // The ailment of an officer's attack strikes again for the officer's side as a world attack.
    if ((ailmentFlags & kAilment1) != 0 && sourceOfficer != nullptr && ailmentTimes[0] > 1.0f) {
        ailmentTimes[0] = 0.0f;
        if (CBattleManager* battle = GetBattleManager()) {
            zuno::S_MATRIX44 scratch;
            const float* at = BodyFrame(*this, scratch)->m[3];
            const zuno::S_VECTOR4 where = {at[0], at[1], at[2], 1.0f};
            // An officer without a squad of its own strikes with an attack value of 0.
            const std::int16_t officerAttack = sourceOfficer->ownSquad != nullptr ? sourceOfficer->ownSquad->attack : 0;
            // The burst row 94 is added behind the ailment row; -1 marks it as absent and is
            // skipped. Both strike at the same place for the officer's team.
            for (const std::int32_t row : {ailmentRow, (ailmentFlags & kAilmentOfficerBurst) != 0 ? 94 : -1}) {
                if (row < 0) continue;
                if (CAttackInstance* attack = battle->LaunchWorldAttackAt(row, sourceOfficer->team, where, nullptr)) {
                    attack->linkedObject = sourceOfficer;
                    attack->officerAttack = officerAttack;
                }
            }
        }
    }

    // The fall-out, once: a computer unit of the rank and file standing on a falling cell.
    if (!stateFlags.HasAny(kStateFellOut, 0) && !IsDefeated() && !IsPlayerControlled() &&
        groundBytes[2] == kCellFall && !IsExcludedFromCollision() && !stateFlags.HasAny(kStateFallSpared, kState1FallSpared) &&
        status.unitClass >= 4) {
        // The fall is credited to the last unit that struck this one, else to the first player's
        // unit.
        CUnit* owner = lastParameterAttacker;
        if (owner == nullptr) {
            const CBattleManager* battle = GetBattleManager();
            owner = battle != nullptr ? battle->playerUnit[0] : nullptr;
        }
        // Without an owner the state is not marked, so the fall is tried again in the next pass.
        // With one it is marked even if the launch gave nothing, which keeps the fall to a single
        // time.
        if (owner != nullptr) {
            LaunchAtBody(*this, 3, owner);
            dropFlags |= kDropFellOut;
            stateFlags.words[0] |= kStateFellOut;
        }
    }

    // The officer's retreat: its units strike themselves out with the row of its kind.
    const COfficer* officer = status.controller != nullptr ? status.controller->officer : nullptr;
    // A retreated unit is passed over only if it also carries the retreat status. One retreated
    // without that status still strikes itself and first gets the long fade.
    if (officer != nullptr && (officer->state & kOfficerRetreatNow) != 0 && !IsDefeated() &&
        !(status.statusFlags.HasAny(kStatusRetreats, 0) && IsRetreated())) {
        if (IsRetreated()) status.statusFlags.words[0] |= kStatusFadeLong;
        const std::int32_t row = officer->kind < std::size(kRetreatRows) ? kRetreatRows[officer->kind] : -1;
        if (row >= 0) {
            if (CAttackInstance* attack = LaunchAtBody(*this, row, nullptr)) attack->flags |= kFlagHitsOwner;
        }
    }

    // Runs last so that the bodies see the state left by the launches above. Like the walk in
    // RefreshAttackContext, it stops at the first pooled attack.
    for (CAttackInstance* body = attackListFirst; body != nullptr && body->slot < CAttackInstance::kSlotPooled;
         body = body->newerLink)
        body->RefreshParameterStats();
}

// Settles the recorded hits for both sides: the attacker's motion, connection, gauge and counters,
// and this unit's own marks. The count is reset at the end, which is what retires the slots, as
// their attacks are not cleared.
void CUnit::ProcessReceivedHits() {
    // The slot arrays are read for two hits at most, even if the count is higher.
    const std::int32_t count = std::min<std::int32_t>(receivedHitCount, 2);
    for (std::int32_t i = 0; i < count; ++i) {
        CAttackInstance* attack = receivedHitAttack[i];
        if (attack == nullptr || attack->hitRow == nullptr) continue;
        const AttackRow hitRow(attack->hitRow);
        CUnit* p = attack->parameterUnit;
        // Everything credited to the attacker below goes to the redirect unit, while the motion
        // pause and slow-down still go to the attack's owner.
        if (p != nullptr && (p->ailmentFlags & kAilmentRedirect) != 0 && p->redirectUnit != nullptr)
            p = p->redirectUnit;
        CUnit* o = attack->owner;
        const std::uint8_t result = hitSlotBytes[i];

        // The attacker's motion pause ends at its first connection.
        if (o != nullptr) {
            // lastStruck is null only until the attack's first processed hit, because it is set at
            // the end of this loop. A later victim of the same attack therefore does not end the
            // pause again.
            if (attack->lastStruck == nullptr && (hitRow.HitFlagsA() & kHitAFirstContactKeepsStop) == 0 &&
                !stateFlags.HasAny(kStateDefeatHandled, 0))
                o->hitStopTime = 0.0f;
            if ((hitRow.HitFlagsA() & kHitASlowsAttacker) != 0) o->hitSlowTime = Constant(kConstantHitSlow) / 60.0f;
        }
        // Raises the request that on-connection events in EmitActionAttacks wait for. If the
        // companion and the attack's linked unit are both linked, the linked unit gets the request
        // and the state; otherwise the request goes to the parameter unit and the state to the
        // owner.
        if ((hitRow.HitFlagsB() & kHitBNoConnection) == 0 && p != nullptr) {
            CUnit* link = attack->linkedUnit;
            if (p->mountUnit == nullptr && p->companionUnit != nullptr && (p->companionUnit->pairFlags & kPairLinked) != 0 &&
                link != nullptr && (link->pairFlags & kPairLinked) != 0) {
                link->requestFlags.words[0] |= kRequestAttackConnected;
                link->stateFlags.words[0] |= kStateAttackConnected;
            } else {
                p->requestFlags.words[0] |= kRequestAttackConnected;
                if (o != nullptr) o->stateFlags.words[0] |= kStateAttackConnected;
            }
        }
        if (p != nullptr && CountsTowardGauge(*attack)) {
            // A linked attacker passes the gain to its linked unit, and it is that unit's special
            // action or status that can block it. The rate still comes from the attacker.
            CUnit* gainer = p->stateFlags.HasAny(0, kState1Linked) && p->linkedUnit != nullptr ? p->linkedUnit : p;
            UnitActionContext ctx;
            ctx.currentAction = gainer->actionRecord;
            if (!gainer->IsInSpecialAction(ctx) && !gainer->status.statusFlags.HasAny(0, kStatus1NoSpecialGain))
                AdvanceGauge(gainer->status, receivedHitValue[i] * p->identity.gaugeRate);
        }
        if ((result & kSlotDirection) != 0 && o != nullptr) {
            const float dx = o->position.x - position.x;
            const float dz = o->position.z - position.z;
            const float length = std::sqrt(dx * dx + dz * dz);
            // When both stand on the same spot there is no direction, so the earlier one is kept.
            if (length > 0.0f) {
                o->lastHitDirection[0] = dx / length;
                o->lastHitDirection[1] = dz / length;
            }
        }
        // The flag on this unit lets a break count once, even if both slots report it. With a
        // count of 3, a bonus of 2 and a maximum of 5, the sum of 6 is cut to 5.
        if ((result & kSlotBreak) != 0 && !stateFlags.HasAny(0, kState1BreakCounted) && p != nullptr) {
            const std::int32_t bonus = p->skills.Holds(kSkillBreakBonus) ? p->skills.GetValueA(kSkillBreakBonus) : 0;
            p->breakCount = static_cast<std::int16_t>(std::min<std::int32_t>(p->breakCount + 1 + bonus, p->breakMax));
            stateFlags.words[1] |= kState1BreakCounted;
        }
        if (p != nullptr && !IsPlayerControlled() && p->status.side != status.side && (result & kSlotHandled) == 0 &&
            (hitRow.HitFlagsA() & kHitANoCount) == 0) {
            if (p->IsPlayerControlled()) {
                const std::int32_t player = p->GetPlayerIndex();
                if (player < CUnitIdentity::kNoPlayer) {
                    // These counters belong to the struck unit, one per player; ownHitCounter
                    // below belongs to the attacker and leaves out hits on a unit that was already
                    // defeated. Each hit restarts the timer beside its counter.
                    playerHitCounters[player] = std::min<std::uint16_t>(playerHitCounters[player] + 1, kHitCounterCeiling);
                    playerHitTimers[player] = Constant(kConstantPlayerHitTime) / 60.0f;
                }
                if ((result & kSlotDefeatedBefore) == 0) {
                    p->ownHitCounter = std::min<std::uint16_t>(p->ownHitCounter + 1, kHitCounterCeiling);
                    p->ownHitTimer = Constant(kConstantOwnHitTime) / 60.0f;
                }
            }
            if ((p->IsPlayerControlled() || (p->kindFlags & kKindExtra) != 0) && CountsTowardTally(*attack) &&
                p->identity.rank < kTallyRankLimit) {
                // A thrown body is valued by the row of the hit that threw it, when one was kept.
                const std::uint8_t* powerRow =
                    (attack->flags & CAttackInstance::kFlagHeld) != 0 && attack->heldRow != nullptr ? attack->heldRow
                                                                                                    : attack->hitRow;
                // Example: power 40 against class 2 with a factor of 1.5 gives 60. If the unit was
                // defeated before the hit, (60 + 1) / 2 gives 30. A tally skill of 20 adds 6,
                // making 36, and a special share of 50 takes off 18, leaving 18 points.
                std::int32_t e = zuno::LoadU16(powerRow + STable30Layout::kPower);
                if (status.unitClass <= 2) e = static_cast<std::int32_t>(static_cast<float>(e) * Constant(kConstantOfficerTally));
                // A unit defeated before the hit gives half, rounded up, so 1 stays 1. One that is
                // defeated now but was not before uses the defeated factor instead.
                if ((result & kSlotDefeatedBefore) != 0) {
                    e = (e + 1) / 2;
                } else if (IsDefeated()) {
                    e = static_cast<std::int32_t>(static_cast<float>(e) * Constant(kConstantDefeatedTally));
                }
                CUnit* lead = p->GetLinkOwner();
                if (lead->skills.Holds(kSkillTallyBonus)) e += e * lead->skills.GetValueA(kSkillTallyBonus) / 100;
                if ((attack->flags & kFlagsUncounted) != 0)
                    e = std::max(0, e - static_cast<std::int32_t>(static_cast<float>(e) * Constant(kConstantSpecialShare) / 100.0f));
                AddClamped16(lead->pendingGaugePoints, e);
            }
        }
        if (receivedHitReflect[i] != 0) {
            attack->Reflect(this);
            // Cleared so that the next hit recorded in this slot does not reflect by leftover
            // state.
            receivedHitReflect[i] = 0;
        }
        // Each hit overwrites the mark, so with two hits the later one decides.
        if ((hitRow.HitFlagsB() & kHitBSpecialKill) != 0)
            stateFlags.words[1] |= kState1SpecialKill;
        else
            stateFlags.words[1] &= ~kState1SpecialKill;
        if (kind5Attack != nullptr && (moveType == 7 || moveType == 8)) kind5Attack->lifetime = 0.0f;
        // Has to come after the first-connection test above, which relies on it still being null.
        attack->lastStruck = this;
    }
    // The mark stands only if the last parameter attacker still has the attribute, whatever the
    // hits' rows said. This also runs in passes without hits, so the mark goes when the attribute
    // does.
    if (lastParameterAttacker == nullptr || !lastParameterAttacker->actionAttributes.HasAny(0, kAttr32Word1))
        stateFlags.words[1] &= ~kState1SpecialKill;
    receivedHitCount = 0;
}
