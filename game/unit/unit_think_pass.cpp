/*
 * Decides which action a unit plays next. ThinkUnit is the entry: it adds the frame's step to the
 * unit's time, latches input, settles the unit against the ground and packs its state into two
 * words of condition bits. Pending requests, hits, a special attack and a special mode are then
 * tried in that order, and the first that reports success ends the pass. Otherwise the bits are
 * rebuilt, a transition or follow-up is chosen, and a needed fall starts last. The order matters:
 * the condition words read the ground flags, and the transition choice reads the condition words
 * and the latched input.
 */
#include "game/unit/unit_think_pass.h"

#include <cmath>

#include "math/byte_reader.h"
#include "game/camera/action_row_selection.h"
#include "game/data/character_action_format.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "game/unit/unit_action_switch.h"
#include "game/unit/unit_action_tuning.h"
#include "game/unit/unit_gauge_moves.h"

namespace {

using Action = SActionRecordLayout;
using Transition = STransitionLayout;
using Conditional = SConditionalActionLayout;

constexpr float kEpsilon = 1.1920929e-05f;
// Slack for frame counts that rounding leaves just short of a full charge step or a window's
// start.
constexpr float kWindowEpsilon = 0.0011920929f;
// Cosine of 45 degrees, so the four direction categories each cover a quarter of the circle. This
// holds for unit-length vectors.
constexpr float kDiagonal = 0.70710677f;
constexpr std::uint32_t kDirectionBits = 0xF00;
constexpr std::uint32_t kDirectionAhead = 0x100;
constexpr std::uint32_t kDirectionBehind = 0x200;
constexpr std::uint32_t kDirectionLeft = 0x400;
constexpr std::uint32_t kDirectionRight = 0x800;
// Both bits lie outside kDirectionBits, so the direction masking in Update leaves them in place.
constexpr std::uint32_t kForcedButtons = 0x10020000;
constexpr float kStrongStick = 0.7f;

// Control flags (the unit's kind flags).
constexpr std::uint32_t kControlSummoned = 0x4;
constexpr std::uint32_t kControlNoFall = 0x80;
constexpr std::uint32_t kControlCounts = 0x1000;
constexpr std::uint32_t kControlDriven = 0x2000;
constexpr std::uint32_t kControlSupport = 0x4000;
// Two bits, and either one is enough to stop a new selection in ChooseTransition. A transition
// already waiting and the follow-up are still handled there.
constexpr std::uint32_t kControlNoSelect = 0x108000;
constexpr std::uint32_t kControlSideA = 0x40000;
constexpr std::uint32_t kControlUndriven = 0x400000;
// Status words (low, high).
constexpr std::uint32_t kStatusGuardBroken = 0x20;
constexpr std::uint32_t kStatusNoInput = 0x40;
constexpr std::uint32_t kStatusSelfFall = 0x8;
constexpr std::uint32_t kStatusForcedInput = 0x10000;
constexpr std::uint32_t kStatusSummonedCopy = 0x1000000;
constexpr std::uint32_t kStatusTwoPlayers = 0x4000000;
constexpr std::uint32_t kStatusForcedAttack = 0x10000000;
constexpr std::uint32_t kStatusDown = 0x20000000;
constexpr std::uint32_t kStatus1Held = 0x80;
constexpr std::uint32_t kStatus1ConditionB8 = 0x2000;
constexpr std::uint32_t kStatus1ConditionB20 = 0x4000;
constexpr std::uint32_t kStatus1Paired = 0x20000;
constexpr std::uint32_t kStatus1ForcedAttack = 0x40000;
constexpr std::uint32_t kStatus1ConditionB10 = 0x400000;
constexpr std::uint32_t kStatus1Undriven = 0x40000000;
// State words: word 0 the low state flags, word 1 the state flags.
constexpr std::uint32_t kStateClearInput = 0x8000;
constexpr std::uint32_t kStateDownDriven = 0x10000;
constexpr std::uint32_t kStateGroundSkip = 0x200000;
constexpr std::uint32_t kState1ForcedInput = 0x2000;
// Two bits tested with HasAny: either one clears the input and also keeps a ground unit from
// starting to fall.
constexpr std::uint32_t kState1Attached = 0x200040;
constexpr std::uint32_t kState1Condition800 = 0x800;
constexpr std::uint32_t kState1NoFall = 0x8000000;
// Event words: word 0 the low event flags.
constexpr std::uint32_t kEventCondition100 = 0x400;
constexpr std::uint32_t kEventCondition200 = 0x1000;
constexpr std::uint32_t kEventCondition400 = 0x1 | 0x20000;
// The slow word's timed slow and its second bit.
constexpr std::uint32_t kSlowTimed = 0x100000;
constexpr std::uint32_t kSlowSecond = 0x40000;
// The paired-sequence flags.
constexpr std::uint32_t kPairSequenceInput = 0x800;
constexpr std::uint32_t kPairConditionB80 = 0x1000;
constexpr std::uint32_t kPairAllowed = 0x100;
constexpr std::uint32_t kPairBlocked = 0x4000;
constexpr std::uint16_t kPairedInputBase = 57;
// Air flag 0x100: hovering.
constexpr std::uint32_t kAirHover = 0x100;
constexpr std::uint32_t kFrameFlagsTwoPlayers = 0x1;
constexpr std::uint32_t kFrameFlagsConditionA = 0xA;

constexpr std::uint16_t kActionFall = 25;
constexpr std::uint16_t kActionCommonFallFirst = 1000;
constexpr std::uint16_t kActionCommonFall = 1002;
// First of four ids, 1270 to 1273; ServePendingRequests adds 2 for request kind 2 and 1 for the
// kControlCounts flag.
constexpr std::uint16_t kActionRecovery = 1270;
constexpr std::uint16_t kActionPaired = 180;
// TransitionTargetId adds one for each full 60 frames of charge.
constexpr std::uint16_t kActionChargeBase = 92;
constexpr float kFallDrop = 45.0f;
constexpr float kSummonedSinkDepth = 500.0f;
// About the tangent of 35 degrees, compared with height change over distance moved.
constexpr float kSummonedSlope = 0.700208f;

std::uint32_t AttributesA(const std::uint8_t* action) {
    return action != nullptr ? zuno::LoadU32(action + Action::kAttributeWords) : 0;
}

// A null action has no attributes and so counts as a ground action.
bool IsAirborne(const std::uint8_t* action) {
    return (AttributesA(action) & Action::kAttrAirborne) != 0;
}

std::uint32_t Flags(const std::uint8_t* transition) {
    return zuno::LoadU32(transition + Transition::kFlags);
}

float Dot3(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

void ClearInput(CUnit& unit) {
    CUnitInput& in = unit.input;
    in.moveDirection = {};
    in.aimDirection = {};
    in.moveStick = {};
    in.buttonsPressed = 0;
    in.buttonsHeld = 0;
    in.buttonsPressedAlt = 0;
    in.buttonsHeldHard = 0;
    in.buttonsPressedAny = 0;
    in.buttonsHeldAny = 0;
    in.moveMagnitude = 0.0f;
    in.moveActive = 0;
    // Both sets read as nothing held; the combined word keeps last frame's.
    const std::uint32_t notHeldAny = unit.inputLatch.notHeldAny;
    unit.inputLatch = {};
    unit.inputLatch.notHeldAny = notHeldAny;
    unit.heldDirection = 0;
}

// The category of direction v against the facing: ahead, behind, or to the side it turns to.
std::uint32_t FacingCategory(const zuno::S_VECTOR4& facing, const zuno::S_VECTOR4& v) {
    // The dot product equals the cosine only for unit-length vectors. With facing (0,0,-1), a
    // direction of (1,0,0) gives 0, so it is neither ahead nor behind; the side test then compares
    // 0 > -1 and yields right.
    const float d = Dot3(v, facing);
    if (d > kDiagonal) return kDirectionAhead;
    if (d < -kDiagonal) return kDirectionBehind;
    return facing.x * v.z > facing.z * v.x ? kDirectionRight : kDirectionLeft;
}

std::uint32_t WorldCategory(const zuno::S_VECTOR4& reference) {
    // Ahead is negative z here, whatever way the unit faces. The same stick can therefore give a
    // different category than FacingCategory does.
    const float t = -reference.z;
    if (t > kDiagonal) return kDirectionAhead;
    if (t < -kDiagonal) return kDirectionBehind;
    return reference.x > 0.0f ? kDirectionRight : kDirectionLeft;
}

void ClearMotionState(SUnitMotionState& state) {
    state.incoming = nullptr;
    state.current = nullptr;
    state.blendSoFar = 0.0f;
}

// The knock-back of condition bit 0x20: the unit flies back against its lock direction.
bool IsKnockedAgainstLock(const CUnit& unit) {
    // The second lock states 1 and 2 rule the knock-back out even while the first lock state is 1.
    if (unit.lockState != 1 || unit.secondLockState == 1 || unit.secondLockState == 2) return false;
    if (unit.knockbackSpeed < 18.0f || unit.basePosition.y < unit.groundHeight + 20.0f) return false;
    const float lx = unit.lockVector.x, lz = unit.lockVector.z;
    const float kx = unit.knockbackDirection.x, kz = unit.knockbackDirection.z;
    const float lockLength = std::sqrt(lx * lx + lz * lz);
    const float knockLength = std::sqrt(kx * kx + kz * kz);
    // Either vector may be zero, and the cosine below divides by both lengths.
    if (lockLength < kEpsilon || knockLength < kEpsilon) return false;
    // The limit is the cosine of 100 degrees, so the flight must point more than 100 degrees away
    // from the lock on the ground plane. A sideways flight, with cosine 0, does not count.
    return (lx * kx + lz * kz) / (lockLength * knockLength) < -0.17364818f;
}

// A charge timer that has run up to its threshold (a timer that has not started reaches none).
bool HasReached(float timer, float threshold) {
    // The first test matters for a threshold of 0, which an idle timer at 0 would otherwise meet.
    return timer > 0.0f && timer >= threshold;
}

bool IsFallingMoveType(std::uint16_t type) {
    return type == 90 || type == 92 || type == 93;
}

// Tested against the unit's own moveType in ApplyGroundContact, while IsFallingMoveType is tested
// against the type of the action record.
bool KeepsItsFall(std::uint16_t type) {
    return type == 20 || type == 22 || type == 36;
}

}  // namespace

// Works in layers, where a later one overwrites an earlier one: clearing, forced buttons, the
// paired step's trigger, then a last clearing. Stick directions are added after that, and the
// latch is renewed at the end because presses and releases are found by comparing with last
// frame's hold words.
void UnitInputLatch::Update(CUnit& unit) {
    CUnitInput& in = unit.input;
    SUnitInputLatch& latch = unit.inputLatch;
    const std::uint32_t* status = unit.status.statusFlags.words;
    if (unit.stateFlags.HasAny(kStateClearInput, CUnit::kState1InputLocked) || (status[0] & kStatusDown) != 0)
        ClearInput(unit);
    // Forced input can apply while the unit's own input is locked, so this is worked out after the
    // first clearing and puts its buttons into the emptied words.
    const bool forced =
        (status[0] & kStatusForcedInput) != 0 ||
        (unit.stateFlags.HasAny(0, CUnit::kState1InputLocked) && unit.stateFlags.HasAny(0, kState1ForcedInput)) ||
        (unit.actionAttributes.HasAny(Action::kAttrCommonFalls, 0) &&
         ((status[1] & kStatus1ForcedAttack) != 0 || (status[0] & kStatusForcedAttack) != 0));
    if (forced) {
        ClearInput(unit);
        in.buttonsPressed = in.buttonsHeld = in.buttonsPressedAlt = in.buttonsHeldHard = kForcedButtons;
    }
    // The trigger is given when the held direction matches the current step: step 3 matches a
    // heldDirection of 59, since 3 - 1 = 59 - 57. Steps 2 to 6 give trigger 2, others 1. The
    // assignment replaces the other presses of both sets, while the hold words stay.
    if ((unit.pairFlags & kPairSequenceInput) != 0 &&
        static_cast<std::int32_t>(unit.pairedStep) - 1 ==
            static_cast<std::int32_t>(unit.heldDirection) - kPairedInputBase) {
        const std::uint32_t trigger = unit.pairedStep >= 2 && unit.pairedStep <= 6 ? 2 : 1;
        in.buttonsPressed = trigger;
        in.buttonsPressedAlt = trigger;
    }
    // Comes after the forced and paired input so that it wins over both. Moving it up would let
    // those buttons through for a self-running or attached unit.
    if (unit.stateFlags.HasAny(0, CUnit::kState1SelfRunning | kState1Attached)) ClearInput(unit);
    // The combined words are formed once the button layers are settled but before the stick is
    // added, because they take the world direction below while the two sets take the
    // facing-relative one.
    in.buttonsHeldAny = in.buttonsHeld | in.buttonsHeldHard;
    in.buttonsPressedAny = in.buttonsPressed | in.buttonsPressedAlt;

    // Units without a player have no separate stick, so their move direction stands in for it.
    // Direction bits already in the words are dropped, which leaves the stick code below as their
    // source.
    if (!unit.IsPlayerControlled()) {
        in.moveStick = in.moveDirection;
        for (std::uint32_t* word : {&in.buttonsPressed, &in.buttonsHeld, &in.buttonsPressedAlt, &in.buttonsHeldHard,
                                    &in.buttonsPressedAny, &in.buttonsHeldAny}) {
            *word &= ~kDirectionBits;
        }
    }
    if (in.moveActive != 0) {
        // Both sets take the direction at first; the strength test further down removes it from
        // one of them.
        const std::uint32_t local = FacingCategory(unit.facing, in.moveDirection);
        in.buttonsHeld |= local;
        in.buttonsHeldHard |= local;
        // The latch still holds last frame's words here, and a set bit in notHeldA means the
        // direction was up. A press is thus noted on the first frame of a hold and not repeated
        // while it lasts.
        if ((~latch.notHeldA & local) == 0) in.buttonsPressed |= local;
        if ((~latch.notHeldB & local) == 0) in.buttonsPressedAlt |= local;
        const std::uint32_t world = WorldCategory(in.moveStick);
        in.buttonsHeldAny |= world;
        if ((~latch.notHeldAny & world) != 0) in.buttonsPressedAny |= world;
    }
    // One set keeps directions for a stick pushed beyond 0.7, the other for 0.7 and below. Going
    // from 0.4 to 0.9 while still ahead counts as a new press in the hard set, since that set did
    // not hold the direction last frame. The combined words keep their directions at either
    // strength.
    if (in.moveMagnitude > kStrongStick) {
        in.buttonsPressed &= ~kDirectionBits;
        in.buttonsHeld &= ~kDirectionBits;
    } else {
        in.buttonsPressedAlt &= ~kDirectionBits;
        in.buttonsHeldHard &= ~kDirectionBits;
    }
    // A release is a bit held last frame and not held now. Both release words must be taken before
    // notHeldA and notHeldB are overwritten below.
    latch.releasedA = ~latch.notHeldA & ~in.buttonsHeld;
    latch.releasedB = ~latch.notHeldB & ~in.buttonsHeldHard;
    latch.notHeldA = ~in.buttonsHeld;
    latch.notHeldB = ~in.buttonsHeldHard;
    latch.notHeldAny = ~in.buttonsHeldAny;
    // The low eight bits come from the presses and the remaining bits from the holds, so one word
    // can ask for a fresh button press together with a held direction.
    latch.mixed = ((in.buttonsHeld | in.buttonsHeldHard) & ~0xFFu) | ((in.buttonsPressed | in.buttonsPressedAlt) & 0xFFu);
}

void UnitInputLatch::GetTransitionInputs(const CUnit& unit, std::uint32_t inputs[16]) {
    if (unit.status.statusFlags.HasAny(kStatusNoInput, 0)) {
        // The not-held words are zeroed as well, so a test for a button being up finds no bit
        // either.
        for (int i = 0; i < 16; ++i) inputs[i] = 0;
        return;
    }
    const CUnitInput& in = unit.input;
    const SUnitInputLatch& latch = unit.inputLatch;
    // The latch keeps the inverted hold words of this frame once it has run.
    inputs[0] = in.buttonsPressed | in.buttonsPressedAlt;
    inputs[1] = in.buttonsHeld | in.buttonsHeldHard;
    inputs[2] = latch.notHeldA & latch.notHeldB;
    inputs[3] = in.buttonsPressedAny;
    inputs[4] = in.buttonsHeldAny;
    inputs[5] = latch.notHeldAny;
    inputs[6] = in.buttonsPressed;
    inputs[7] = in.buttonsHeld;
    inputs[8] = latch.notHeldA;
    inputs[9] = in.buttonsPressedAlt;
    inputs[10] = in.buttonsHeldHard;
    inputs[11] = latch.notHeldB;
    // A release counts here when neither set holds the bit any more. Pushing the stick from gentle
    // to strong releases the direction in the first set, so word 13 shows it, but the second set
    // still holds it and this word does not.
    inputs[12] = (latch.releasedA | latch.releasedB) & latch.notHeldA & latch.notHeldB;
    inputs[13] = latch.releasedA;
    inputs[14] = latch.releasedB;
    inputs[15] = latch.mixed;
}

// Packs the unit's state into bits that the action lists can require. PickConditionalAction can
// ask for a set bit but not for a clear one, which is why several states have a second bit for
// their opposite. The ground flags must be current, so ApplyGroundContact runs first.
std::int32_t UnitConditionWords::Build(CUnit& unit, UnitActionContext& ctx) {
    const std::uint32_t* status = unit.status.statusFlags.words;
    const std::uint32_t* state = unit.stateFlags.words;
    const std::uint32_t* events = unit.requestFlags.words;
    const std::uint32_t control = unit.kindFlags;
    const std::uint32_t frameFlags = ctx.frame != nullptr ? ctx.frame->flags : 0;
    const bool player = unit.IsPlayerControlled();
    const bool inputLocked = (state[1] & CUnit::kState1InputLocked) != 0;
    const bool specialMode = unit.status.gaugeFull != 0;
    std::uint32_t a = 0;
    // Bits 0x1 and 0x2 tell that some timer has reached its short or long threshold, without
    // saying which. Timers 2 and 3 also get a long-threshold bit of their own below.
    for (int i = 0; i < CUnit::kChargeTimers; ++i) {
        if (HasReached(unit.chargeTimers[i], unit.chargeShortThresholds[i])) a |= 0x1;
        if (HasReached(unit.chargeTimers[i], unit.chargeLongThresholds[i])) a |= 0x2;
    }
    if (HasReached(unit.chargeTimers[2], unit.chargeLongThresholds[2])) a |= 0x20000;
    if (HasReached(unit.chargeTimers[3], unit.chargeLongThresholds[3])) a |= 0x40000;
    if (specialMode) a |= 0x8000;
    // Exactly one of 0x4 and 0x8 is set, so a list entry can ask for either case.
    if ((player || (control & kControlDriven) != 0) && (status[1] & kStatus1Undriven) == 0 &&
        (control & kControlUndriven) == 0) {
        a |= 0x4;
    } else {
        a |= 0x8;
    }
    if (ctx.flags[UnitActionContext::kFlagLanded] != 0) a |= 0x10;
    if (IsKnockedAgainstLock(unit)) a |= 0x20;
    if (!inputLocked) a |= 0x40;
    // Being down is enough by itself. A locked input counts for a player, or for another unit
    // whose kStateDownDriven bit is set.
    if ((inputLocked || (status[0] & kStatusDown) != 0) &&
        (player || (state[0] & kStateDownDriven) != 0 || (status[0] & kStatusDown) != 0)) {
        a |= 0x80;
    }
    if ((events[0] & kEventCondition100) != 0) a |= 0x100;
    if ((events[0] & kEventCondition200) != 0) a |= 0x200;
    if ((events[0] & kEventCondition400) != 0) a |= 0x400;
    if (unit.ActiveSlot().pendingTransition == nullptr) a |= 0x800;
    if (unit.attackActive == 0) a |= 0x1000;
    if ((status[0] & kStatusNoInput) != 0) a |= 0x2000;
    // Measures the position against the unit's own base plus its height offset, whereas bit
    // 0x10000000 below measures it against the ground.
    if (unit.position.y - (unit.basePosition.y + static_cast<float>(unit.identity.heightOffset)) < 150.0f)
        a |= 0x4000;
    if ((status[1] & kStatus1Held) != 0) a |= 0x10000;
    if (ctx.flags[UnitActionContext::kFlagStartFalling] != 0) a |= 0x80000;
    if (unit.status.unitClass == 4) a |= 0x100000;
    a |= (control & kControlSupport) != 0 ? 0x200000 : 0x400000;
    if ((control & kControlCounts) != 0) a |= 0x800000;
    if (inputLocked) a |= 0x1000000;
    if ((frameFlags & kFrameFlagsConditionA) != 0) a |= 0x2000000;
    if ((control & kControlSideA) != 0) a |= 0x4000000;
    if ((state[1] & kState1Condition800) != 0) a |= 0x8000000;
    if (unit.position.y - unit.groundHeight < 600.0f) a |= 0x10000000;
    if (player && (std::fabs(unit.inputMotion[0]) >= kEpsilon || std::fabs(unit.inputMotion[1]) >= kEpsilon ||
                   std::fabs(unit.inputMotion[2]) >= kEpsilon)) {
        a |= 0x20000000;
    }
    if (unit.alternateActionCounter != 0 && unit.alternateActionCooldown <= 0.0f) a |= 0x40000000;
    if ((frameFlags & kFrameFlagsTwoPlayers) != 0) a |= 0x80000000u;

    std::uint32_t b = 0;
    if ((status[0] & kStatusSummonedCopy) != 0 && specialMode) b |= 0x1;
    if (unit.grade < 6) b |= 0x2;
    if (unit.secondGrade != 0) b |= 0x4;
    if ((status[1] & kStatus1ConditionB8) != 0) b |= 0x8;
    if ((status[1] & kStatus1ConditionB10) != 0) b |= 0x10;
    if ((status[1] & kStatus1ConditionB20) != 0) b |= 0x20;
    // Set while the slow is absent, as is 0x200 for the second slow bit, so entries can require an
    // unslowed unit.
    if ((unit.ailmentFlags & kSlowTimed) == 0) b |= 0x40;
    if ((unit.pairFlags & kPairConditionB80) != 0) b |= 0x80;
    if ((status[0] & kStatusGuardBroken) != 0) b |= 0x100;
    if ((unit.ailmentFlags & kSlowSecond) == 0) b |= 0x200;
    if ((status[0] & kStatusTwoPlayers) != 0) b |= 0x400;
    if ((control & kControlSummoned) != 0) b |= 0x800;
    // The masked comparison needs the allowed bit set and the blocked bit clear in a single test.
    if ((unit.pairFlags & (kPairAllowed | kPairBlocked)) == kPairAllowed) b |= 0x1000;
    ctx.conditionA = static_cast<std::int32_t>(a);
    ctx.conditionB = static_cast<std::int32_t>(b);
    return ctx.conditionA;
}

// The first matching entry wins, so the order of the list is its priority. An empty list, or one
// without a match, gives kNoActionId.
std::uint16_t PickConditionalAction(const CUnit& unit, const UnitActionContext& ctx, const std::uint8_t* list) {
    const std::uint32_t a = static_cast<std::uint32_t>(ctx.conditionA);
    const std::uint32_t b = static_cast<std::uint32_t>(ctx.conditionB);
    const std::uint32_t rankSum = std::uint32_t{unit.rankValues[0]} + unit.rankValues[1];
    for (const std::uint8_t* entry = list; entry != nullptr;) {
        const std::uint32_t requiredA = zuno::LoadU32(entry + Conditional::kRequiredA);
        const std::uint32_t requiredB = zuno::LoadU32(entry + Conditional::kRequiredB);
        const std::uint16_t combo = zuno::LoadU16(entry + Conditional::kCombo);
        const bool comboEqual = (zuno::LoadU32(entry + Conditional::kFlags) & Conditional::kFlagComboEqual) != 0;
        const std::uint16_t rank = zuno::LoadU16(entry + Conditional::kRank);
        const std::uint16_t gauge = zuno::LoadU16(entry + Conditional::kGauge);
        const auto key = static_cast<std::int16_t>(zuno::LoadU16(entry + Conditional::kKeyId));
        const auto group = static_cast<std::int16_t>(zuno::LoadU16(entry + Conditional::kGroupRow));
        // A value of 0xFFFF, or -1 for the signed fields, switches that test off, and a required
        // word of 0 asks for nothing. With combo 3 and a counter of 5, an entry matches by default
        // but fails when its equal flag is set.
        const bool matches =
            (a & requiredA) == requiredA && (b & requiredB) == requiredB &&
            (combo == 0xFFFF || (comboEqual ? unit.comboCounter == combo : unit.comboCounter >= combo)) &&
            (rank == 0xFFFF || rank <= rankSum) && (key == -1 || key == unit.keyId) &&
            (group == -1 || group == unit.identity.groupRow) && (gauge == 0xFFFF || gauge <= unit.gaugeByte);
        if (matches) return zuno::LoadU16(entry + Conditional::kActionId);
        const std::uint32_t next = zuno::LoadU32(entry + Conditional::kNext);
        // The link is an offset in bytes from this entry, not from the head of the list, and 0
        // ends the list.
        entry = next != 0 ? entry + next : nullptr;
    }
    return CUnit::kNoActionId;
}

std::int32_t RedirectTransitionTarget(CUnit& unit, std::int32_t id, const std::uint8_t* transition) {
    const std::uint32_t flags = Flags(transition);
    std::uint32_t event = 0;
    // The plain redirect is tested first, so it applies when both flags are set. The counted one
    // needs a nonzero alternateActionCounter; without it the id passes through unchanged.
    if ((flags & Transition::kFlagRedirect) != 0) {
        event = CUnit::kEvent1Redirect;
    } else if ((flags & Transition::kFlagRedirectCounted) != 0 && unit.alternateActionCounter != 0) {
        event = CUnit::kEvent1RedirectCounted;
    } else {
        return id;
    }
    unit.requestFlags.words[1] |= event;
    // The requested id is parked here while the transition's alternate is returned in its place.
    // ServePendingRequests looks at the parked id before its other requests.
    unit.pendingRedirect = static_cast<std::uint16_t>(id);
    return zuno::LoadU16(transition + Transition::kAlternate);
}

std::int32_t TransitionTargetId(const CUnit& unit, const UnitActionContext& ctx, const std::uint8_t* transition) {
    if ((Flags(transition) & Transition::kFlagChargeTarget) != 0)
        return kActionChargeBase + static_cast<std::int32_t>((unit.chargeFrames + kWindowEpsilon) / 60.0f);
    const std::uint16_t listed =
        PickConditionalAction(unit, ctx, GetActionList(transition, Transition::kConditionals));
    return listed != CUnit::kNoActionId ? listed : zuno::LoadU16(transition + Transition::kTarget);
}

// Tries a newly selected transition first, then the one waiting in the slot, then the action's
// follow-up. An early transition is stored in the slot, which is how it survives until a later
// pass.
void ChooseTransition(CUnit& unit, UnitActionContext& ctx, std::int32_t conditionA, std::int32_t conditionB,
                      float step) {
    SUnitMotionState& state = unit.model.motionState;
    SUnitActionSlot& slot = unit.ActiveSlot();
    const std::uint8_t* base = ctx.currentAction;
    // The frame the motion reaches with this step, not the one it stands on. The windows are
    // tested against this value.
    const float d = state.frame + unit.playbackSpeed * step;
    unit.seenLoopCount = state.loopCount;
    // Converting to unsigned before the remainder keeps the draw between 0 and 99.
    const std::uint32_t coin = static_cast<std::uint32_t>(unit.randomA) % 100u;

    const std::uint8_t* chosen = nullptr;
    // A unit in a paired sequence may select for itself only when its action carries kAttrBPaired.
    const bool paired = unit.IsInPairedSequence() && !unit.actionAttributes.HasAny(0, Action::kAttrBPaired);
    if ((unit.kindFlags & kControlNoSelect) == 0 && !paired &&
        GetActionList(base, Action::kTransitions) != nullptr) {
        std::uint32_t inputs[16];
        UnitInputLatch::GetTransitionInputs(unit, inputs);
        const std::uint32_t rankSum = std::uint32_t{unit.rankValues[0]} + unit.rankValues[1];
        if (SelectActionRow(unit.IsPlayerControlled(), base, unit.actionState,
                            static_cast<std::uint32_t>(conditionA), static_cast<std::uint32_t>(conditionB),
                            unit.transitionMask, d, inputs, ctx.cursor, static_cast<std::uint8_t>(unit.keyId),
                            static_cast<std::uint8_t>(unit.identity.groupRow), &ctx.chosenIndex, coin,
                            static_cast<std::uint16_t>(rankSum))) {
            chosen = ctx.ChosenTransition();
        }
    }

    // A blended change that set the new action leaves no transition waiting.
    const auto blend = [&](const std::uint8_t* transition, std::int32_t id, bool useBlendIn, float blendTime) {
        // The slot is looked up again after the change instead of using the reference taken above,
        // so the clearing reaches whichever slot is active by then.
        if (ChangeActionBlended(unit, ctx, state, base, transition, id, step, useBlendIn, blendTime) != 0)
            unit.ActiveSlot().pendingTransition = nullptr;
    };
    const auto useTransition = [&](const std::uint8_t* transition) {
        // The cursor is set before the change so that the context names the transition in use. The
        // mask keeps the index at 0 or 1.
        ctx.cursor[ctx.chosenIndex & 1] = transition;
        ChangeActionDirect(unit, ctx, TransitionTargetId(unit, ctx, transition), transition, step);
    };
    if (chosen != nullptr) {
        const float start = zuno::LoadF32(chosen + Transition::kWindowStart);
        // Too early, or marked to wait: with a window start of 30 and d at 28.5 the transition is
        // kept in the slot. It is then changed to directly if the end window has been reached, and
        // otherwise handed to the blended change.
        if ((Flags(chosen) & Transition::kFlagPending) != 0 || d < start - kWindowEpsilon) {
            slot.pendingTransition = chosen;
            if (IsEndWindowReached(unit, slot.blendTime, step, state)) {
                ChangeActionDirect(unit, ctx, TransitionTargetId(unit, ctx, chosen), chosen, step);
            } else {
                blend(chosen, TransitionTargetId(unit, ctx, chosen), false,
                      zuno::LoadF32(chosen + Transition::kBlendTime));
            }
            return;
        }
        if (d <= zuno::LoadF32(chosen + Transition::kWindowEnd)) {
            ChangeActionDirect(unit, ctx, TransitionTargetId(unit, ctx, chosen), chosen, step);
            return;
        }
        // The window of the chosen transition has passed, so one stored earlier takes over. With
        // none stored, control falls through to the follow-up.
        if (slot.pendingTransition != nullptr) {
            useTransition(slot.pendingTransition);
            return;
        }
    } else if (const std::uint8_t* pending = slot.pendingTransition) {
        ctx.cursor[ctx.chosenIndex & 1] = pending;
        if ((Flags(pending) & Transition::kFlagPending) != 0) {
            blend(pending, TransitionTargetId(unit, ctx, pending), false,
                  zuno::LoadF32(pending + Transition::kBlendTime));
            return;
        }
        // Before its window opens, the waiting transition is left in the slot and the follow-up
        // below is tried. If that sets a new action, blend drops the waiting one.
        if (d + kEpsilon >= zuno::LoadF32(pending + Transition::kWindowStart)) {
            useTransition(pending);
            return;
        }
    }
    if (base == nullptr) {
        ResetToIdle(unit, ctx, slot, state);
        return;
    }
    std::int32_t followUp = zuno::LoadU16(base + Action::kFollowUp);
    const std::uint16_t listed = PickConditionalAction(unit, ctx, GetActionList(base, Action::kFollowUpConditionals));
    // A match in the conditional list replaces the action's fixed follow-up id.
    if (listed != CUnit::kNoActionId) followUp = listed;
    blend(nullptr, followUp, true, -1.0f);
}

// The first four requests exclude each other, so one of them is served per call and the others
// keep their marks. The queued action is tested separately afterwards and can replace what was
// just set.
int ServePendingRequests(CUnit& unit, float step, UnitActionContext& ctx) {
    SUnitMotionState& state = unit.model.motionState;
    std::uint32_t& events = unit.requestFlags.words[0];
    bool handled = false;
    if (unit.pendingRedirect != CUnit::kNoActionId) {
        ChangeActionNow(unit, ctx, state, unit.pendingRedirect, step);
        unit.pendingRedirect = CUnit::kNoActionId;
        handled = true;
    } else if ((events & CUnit::kEventToIdle) != 0) {
        ChangeActionNow(unit, ctx, state, 0, step);
        events &= ~CUnit::kEventToIdle;
        handled = true;
    } else if ((events & CUnit::kEventResetToIdle) != 0) {
        // The old motion and its blend progress are dropped before the change. This request also
        // discards the queued action, which the plain idle request above leaves to be served
        // below.
        ClearMotionState(state);
        ChangeActionNow(unit, ctx, state, 0, step);
        unit.queuedActionId = CUnit::kNoActionId;
        events &= ~CUnit::kEventResetToIdle;
        handled = true;
    } else if (unit.recoveryRequest != 0) {
        ClearMotionState(state);
        // Request kind 2 on a unit with kControlCounts gives 1270 + 2 + 1 = 1273.
        const std::int32_t id = kActionRecovery + (unit.recoveryRequest == 2 ? 2 : 0) +
                                ((unit.kindFlags & kControlCounts) != 0 ? 1 : 0);
        ChangeActionNow(unit, ctx, state, id, step);
        const float x = unit.lastHitDirection[0], z = unit.lastHitDirection[1];
        const float length = std::sqrt(x * x + z * z);
        // Turns the unit to face where the hit came from: a hit direction of (3, 4) has length 5
        // and gives a facing of (-0.6, 0, -0.8). A zero direction leaves the facing as it was and
        // avoids a division by zero.
        if (length > 0.0f) unit.facing = {-x / length, 0.0f, -z / length, 0.0f};
        // Without this the queued action below would replace the recovery in the same call.
        unit.queuedActionId = CUnit::kNoActionId;
        unit.recoveryRequest = 0;
        unit.stateFlags.words[0] |= CUnit::kStateRecovering;
        handled = true;
    }
    if (unit.queuedActionId != CUnit::kNoActionId) {
        const std::uint16_t id = unit.queuedActionId;
        // An id that names no action is dropped rather than tried again every frame.
        unit.queuedActionId = CUnit::kNoActionId;
        if (IsActionIdValid(unit, ctx, id) && !unit.stateFlags.HasAny(0, CUnit::kState1SelfRunning)) {
            ClearMotionState(state);
            // The paired action also needs its status bit and role. A nonzero role keeps
            // ApplyGroundContact from starting a fall.
            if (id == kActionPaired) {
                unit.status.statusFlags.words[1] |= kStatus1Paired;
                unit.pairedRole = 1;
            }
            ChangeActionNow(unit, ctx, state, id, step);
            handled = true;
        }
    }
    // The stop is tied to an action change, so the event stays set when nothing was served here.
    if (handled && (events & CUnit::kEventStopOnChange) != 0) {
        unit.horizontalSpeed = 0.0f;
        unit.verticalSpeed = 0.0f;
        unit.velocity = {};
        events &= ~CUnit::kEventStopOnChange;
    }
    return handled ? 1 : 0;
}

void ApplyGroundContact(CUnit& unit, UnitActionContext& ctx) {
    const float ground = unit.groundHeight;
    // Cleared before the early exits, so a unit that skips the ground test does not carry last
    // pass's landing or fall.
    ctx.flags[UnitActionContext::kFlagLanded] = 0;
    ctx.flags[UnitActionContext::kFlagStartFalling] = 0;
    const std::uint8_t* base = ctx.currentAction;
    if ((unit.motionControl & CUnit::kMotionIgnoreGround) != 0 ||
        (base != nullptr && GetActionMoveType(base) == 93 && (unit.airFlags & kAirHover) != 0) ||
        unit.attackHold != 0 || unit.stateFlags.HasAny(kStateGroundSkip, 0)) {
        return;
    }
    // Some actions measure from a point a quarter of the height below the position: at position
    // 200 and height 160 the test uses 160. Others use the base.
    const float b = (AttributesA(base) & Action::kAttrLowReference) != 0
                        ? unit.position.y - 0.25f * unit.identity.height
                        : unit.basePosition.y;
    const std::uint8_t* action = ctx.GetActionRecord();
    if (IsAirborne(action)) {
        if (b >= ground) return;
        unit.basePosition.y = ground;
        // A unit that is rising or has no vertical speed is lifted to the ground height but stays
        // airborne. Landing needs a downward speed.
        if (unit.verticalSpeed >= 0.0f) return;
        ctx.flags[UnitActionContext::kFlagLanded] = 1;
        unit.requestFlags.words[1] |= CUnit::kEvent1Landed;
        unit.verticalSpeed = 0.0f;
        zuno::S_VECTOR4& f = unit.facing;
        f.y = 0.0f;
        // A facing that was almost vertical has no usable direction left once y is dropped, so it
        // falls back to negative z instead of being divided by nearly zero.
        if (std::fabs(f.x) < kEpsilon && std::fabs(f.z) < kEpsilon) {
            f = {0.0f, 0.0f, -1.0f, 0.0f};
        } else {
            const float length = std::sqrt(f.x * f.x + f.z * f.z);
            f.x /= length;
            f.z /= length;
        }
        return;
    }
    // Positive uphill and negative downhill. The divisor is at least 1, so a unit that barely
    // moved causes no division by zero.
    const float slope = (ground - b) / std::max(unit.moveDistance, 1.0f);
    // These units return before the fall test. Hovering ones are placed 500 below the ground;
    // others follow it after moving more than 1 over a gentle slope, and otherwise keep their
    // height.
    if ((unit.kindFlags & kControlSummoned) != 0) {
        if ((unit.airFlags & kAirHover) != 0) {
            unit.basePosition.y = ground - kSummonedSinkDepth;
        } else if (unit.moveDistance > 1.0f && std::fabs(slope) < kSummonedSlope) {
            unit.basePosition.y = ground;
        }
        return;
    }
    const std::uint16_t type = action != nullptr ? GetActionMoveType(action) : 0;
    const bool testsFall =
        !unit.status.statusFlags.HasAny(kStatusSelfFall, 0) && (AttributesA(action) & Action::kAttrNoFallTest) == 0;
    // A fall needs a drop of at least 45 that is also no smaller than the distance moved. A drop
    // of 50 over 30 gives a slope of -1.67 and falls, while the same drop over 60 gives -0.83 and
    // the unit is set down on the ground.
    if (testsFall && ground <= b - kFallDrop && -slope >= 1.0f && !unit.stateFlags.HasAny(0, kState1NoFall) &&
        unit.pairedRole == 0 && !IsFallingMoveType(type) && !unit.stateFlags.HasAny(0, kState1Attached) &&
        (unit.kindFlags & kControlNoFall) == 0 && !KeepsItsFall(unit.moveType)) {
        // The base keeps its height here, since setting it to the ground would remove the drop.
        // Build turns this flag into a condition bit and StartFallIfNeeded acts on it.
        ctx.flags[UnitActionContext::kFlagStartFalling] = 1;
        return;
    }
    unit.basePosition.y = ground;
}

void StartFallIfNeeded(CUnit& unit, float step, UnitActionContext& ctx) {
    if (ctx.flags[UnitActionContext::kFlagStartFalling] == 0) return;
    // The action is read again because ChooseTransition runs in between; if it is airborne now, no
    // separate fall is needed.
    const std::uint8_t* action = ctx.GetActionRecord();
    if (IsAirborne(action)) return;
    unit.horizontalSpeed = 0.0f;
    unit.verticalSpeed = 0.0f;
    SUnitMotionState& state = unit.model.motionState;
    if ((AttributesA(action) & Action::kAttrCommonFalls) != 0 || unit.stateFlags.HasAny(0, CUnit::kState1InputLocked)) {
        // The flag byte picks 1000 over 1002. A null action can get here through the input lock
        // and takes 1002.
        const bool first = action != nullptr && (action[Action::kFlagByte] & Action::kFlagFallFirst) != 0;
        ChangeActionNow(unit, ctx, state, first ? kActionCommonFallFirst : kActionCommonFall, step);
        return;
    }
    // The plain fall also clears the velocity, which the common falls above keep.
    unit.velocity = {};
    ChangeActionNow(unit, ctx, state, kActionFall, step);
}

void ThinkUnit(CUnit& unit, UnitActionContext& ctx, const SUnitFrameValues* frame) {
    ctx.kind = UnitActionContext::kKindUnit;
    ctx.frame = frame;
    if (frame != nullptr && (unit.kindFlags & CUnit::kKindNoGround) == 0) {
        const bool playerTime = (frame->flags & SUnitFrameValues::kFlagPlayerTime) != 0 && unit.playerTimeTimer > 0.0f;
        // The condition groups as (priority or player time) ? playerStep : unitStep. The step is
        // added to what frameTime already holds.
        unit.frameTime += unit.IsCollisionPriority() || playerTime ? frame->playerStep : frame->unitStep;
    }
    // A frozen unit still takes its step and gives the context its model, but no input, ground or
    // action work follows. A halted unit, tested next, leaves before the model is set.
    if (unit.requestFlags.HasAny(0, CUnit::kEvent1Frozen)) {
        ctx.model = &unit.model;
        ctx.motionOwner = &unit.model;
        return;
    }
    if (unit.stateFlags.HasAny(0, CUnit::kState1Halted)) return;
    if ((unit.ailmentFlags & kSlowTimed) != 0 && unit.slowTimer <= 0.0f && frame != nullptr)
        unit.frameTime *= frame->slowFactor;
    // Read after the slow factor has been applied, so the timers and action changes below run on
    // the slowed time.
    const float step = unit.frameTime;

    ctx.model = &unit.model;
    ctx.motionOwner = &unit.model;
    // With no row in the active slot, the context's current action is left as it was. The entered
    // action then records what the pass began with, before anything changes it.
    if (const std::uint8_t* current = unit.ActiveSlot().currentRow) ctx.currentAction = current;
    ctx.enteredAction = ctx.currentAction;
    ctx.typeRecord = unit.typeRow;

    UnitInputLatch::Update(unit);
    // Last pass's events go before ApplyGroundContact runs, because it raises kEvent1Landed and a
    // later clearing could wipe a landing from this pass.
    unit.requestFlags.words[0] &= ~CUnit::kEventsClearedByThink;
    unit.requestFlags.words[1] &= ~CUnit::kEvents1ClearedByThink;
    ApplyGroundContact(unit, ctx);
    // This first build fills the context's condition words for the requests, hits and special
    // moves tried below.
    UnitConditionWords::Build(unit, ctx);
    // The unit's timed states.
    unit.TickAilments(step);
    unit.TickAilmentTimes(step);
    unit.TickComboCounters(step, ctx);
    unit.TickDefeatFade(step);

    // The calls short-circuit, so the first success skips the rest and also the transition and the
    // fall. A fall flagged in this pass is then not acted on; the next ground test decides it
    // anew.
    if (ServePendingRequests(unit, step, ctx) != 0 || unit.ProcessHits(ctx, step) != 0 ||
        TrySpecialAttack(unit, step, ctx) != 0 || TryStartSpecialMode(unit, step, ctx) != 0) {
        return;
    }

    // The ticks and the attempts above may have changed the unit, so the bits are built again
    // before transitions are matched against them.
    const std::int32_t a = UnitConditionWords::Build(unit, ctx);
    ChooseTransition(unit, ctx, a, ctx.conditionB, step);
    // Comes last so that a fall replaces a ground action that ChooseTransition has just set.
    StartFallIfNeeded(unit, step, ctx);
}
