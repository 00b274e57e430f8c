/*
 * Changes a unit's action and runs the motion that belongs to it. The change functions find a
 * record through FetchAction, which leaves it in the context as the queued action, then write the
 * unit's action slot and hand the motion to AdvanceMotion or StartMotionNow. In the motion state,
 * current is the motion that plays and incoming the one being blended in; setting one clears the
 * other. ResetToIdle is the way out when an action turns out to have no motion. Playback speed,
 * action phase and the end-window tests work on the same unit and state.
 */
#include "game/unit/unit_action_switch.h"

#include <algorithm>
#include <cmath>

#include "math/byte_reader.h"
#include "game/data/character_action_format.h"
#include "game/data/resource_pools.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "game/unit/unit_think_pass.h"

namespace {

using Action = SActionRecordLayout;
using Transition = STransitionLayout;

constexpr float kEpsilon = 1.1920929e-05f;
constexpr float kIdleBlendTime = 0.16666667f;
constexpr float kStartFrameLimit = 1.0f / 30.0f;
constexpr float kStoppedStep = 1.0f / 60.0f;
constexpr std::int32_t kSpecialMotionAction = 1199;
// Id 0 of a unit with data flag 0x2 and data byte bit 0 is its action 40.
constexpr std::uint32_t kDataIdleSubstitute = 0x2;
constexpr std::uint32_t kDataChangesWait = 0x400;
constexpr std::uint16_t kIdleSubstitute = 40;
constexpr std::uint32_t kPairFlagChangesAllowed = 0x100;
// Motion pass bonus of the special mode on the slow word; the double-speed status bit.
constexpr std::uint32_t kSlowSpecialBonus = 0x800;
constexpr std::uint32_t kStatus1DoubleSpeed = 0x2000000;
// Indexed by the unit's speed rank: rank 5 leaves the speed as it is, and higher ranks than 6 are
// clamped to the last factor.
constexpr float kSpeedRankFactors[] = {0.5f, 0.555f, 0.625f, 0.714f, 0.833f, 1.0f, 1.667f};
// Control flag of a unit whose motions never blend.
constexpr std::uint32_t kKindNoBlend = 0x8000;

std::uint32_t AttributesA(const std::uint8_t* action) {
    return zuno::LoadU32(action + Action::kAttributeWords);
}
std::uint32_t AttributesB(const std::uint8_t* action) {
    return zuno::LoadU32(action + Action::kAttributeWords + 4);
}
float F32(const std::uint8_t* record, std::uint32_t at) {
    return zuno::LoadF32(record + at);
}

// An index outside the table gives null, which callers treat as an action without a motion.
const SMotionEntry* MotionRow(const SMotionEntry* table, std::int32_t count, std::int32_t index) {
    return table != nullptr && index >= 0 && index < count ? table + index : nullptr;
}

const SMotionEntry* ActionMotion(const CUnit& unit, const UnitActionContext& ctx, const std::uint8_t* action) {
    return action != nullptr ? LookupMotion(unit, ctx, action, zuno::LoadU16(action + Action::kMotionIndex))
                             : nullptr;
}

std::int32_t SubstituteIdle(const CUnit& unit, std::int32_t id) {
    return id == 0 && (unit.dataFlags & kDataIdleSubstitute) != 0 && (unit.dataByte & 1) != 0 ? kIdleSubstitute
                                                                                              : id;
}

bool IsAlternateActive(const CUnit& unit) {
    return unit.stateFlags.HasAny(0, CUnit::kState1AlternateActions);
}

// While the frame passes the end: held at the end in a paired sequence (unless the action allows it) or
// under motion control 0x8; otherwise back to 0 with the end event, unless the frame is locked.
void CheckLoop(CUnit& unit, SUnitMotionState& state) {
    const bool holdEnd = (unit.motionControl & CUnit::kMotionHoldEnd) != 0;
    if (state.frame > state.endFrame) {
        if (unit.IsPairedNotAttr61() || holdEnd) {
            state.frame = state.endFrame;
        } else {
            // Under the frame lock the frame stays past the end and no event is raised, though the
            // loop is still counted. Otherwise the overshoot is dropped: frame 1.02 of a motion
            // ending at 1.0 restarts at 0, not at 0.02.
            if (!unit.requestFlags.HasAny(0, CUnit::kEvent1FrameLock)) {
                if (!unit.stateFlags.HasAny(0, CUnit::kState1SelfRunning))
                    unit.requestFlags.words[1] |= CUnit::kEvent1MotionEnded;
                state.frame = 0.0f;
            }
            ++state.loopCount;
        }
    }
    // Covers a frame driven below the start, as a negative playback speed does; without the hold
    // control it may stay negative.
    if (state.frame < 0.0f && holdEnd) state.frame = 0.0f;
}

float FrameCount(const SMotionEntry* motion) {
    return motion->time;
}

// fmod that a motion without length leaves at 0.
float WrapFrame(float frame, float length) {
    return length > kEpsilon ? std::fmod(frame, length) : 0.0f;
}

}  // namespace

bool IsActionIdValid(const CUnit& unit, const UnitActionContext& ctx, std::int32_t id) {
    return unit.IsValidAction(id, &ctx);
}

const std::uint8_t* LookupAction(const CUnit& unit, const UnitActionContext& ctx, std::int32_t id) {
    return unit.GetActionRow(id, &ctx);
}

// The order of the tests picks the table: second shared, the unit's special motion, common,
// alternate set, then the unit's own. The special motion has to come before the common range, and
// a set without motions of its own falls through to the unit's table.
const SMotionEntry* LookupMotion(const CUnit& unit, const UnitActionContext& ctx, const std::uint8_t* action,
                                 std::int32_t index) {
    if (action == nullptr) return nullptr;
    const std::int32_t id = zuno::LoadU16(action + Action::kId);
    if (id >= CUnit::kFirstSharedAction) return MotionRow(ctx.sharedMotions, ctx.sharedMotionCount, index);
    if (id == kSpecialMotionAction && unit.specialMotion != nullptr) return unit.specialMotion;
    if (id >= CUnit::kFirstCommonAction || (AttributesA(action) & Action::kAttrCommonMotions) != 0)
        return MotionRow(ctx.commonMotions, ctx.commonMotionCount, index);
    if (IsAlternateActive(unit) && unit.alternateMotions != nullptr)
        return MotionRow(unit.alternateMotions, unit.alternateMotionCount, index);
    const auto* own = static_cast<const SMotionSlot*>(unit.motionData);
    return own != nullptr ? MotionRow(own->entries, own->motionCount, index) : nullptr;
}

// Writes the context only when a row was found, so a failed fetch leaves the earlier queued action
// in place. The alternate set may have been left even so.
const std::uint8_t* FetchAction(CUnit& unit, UnitActionContext& ctx, std::int32_t id,
                                const std::uint8_t* transition) {
    const std::uint8_t* action = LookupAction(unit, ctx, id);
    // The alternate set lasts only as long as the unit fetches actions valid in it; common and
    // shared ids do not end it. The row is looked up again because leaving the set changes the
    // tables the unit uses.
    if (action != nullptr && IsAlternateActive(unit) && id < CUnit::kFirstCommonAction &&
        (AttributesB(action) & Action::kAttrBAlternateValid) == 0) {
        AlternateActionSet::Leave(unit);
        action = LookupAction(unit, ctx, id);
    }
    if (action == nullptr) return nullptr;
    ctx.queuedAction = action;
    ctx.queuedActionId = static_cast<std::uint16_t>(id);
    ctx.queuedTransition = transition;
    return action;
}

// Returns 1 when a fetched action was put in the slot and its motion handed on, and 0 when the
// change was refused, failed, or merely started the current action's motion again.
int ChangeActionNow(CUnit& unit, UnitActionContext& ctx, SUnitMotionState& state, std::int32_t id, float step) {
    // A unit with this data flag refuses the change unless a redirect is pending, it is in a
    // paired sequence, or its pair flags allow changes.
    if ((unit.dataFlags & kDataChangesWait) != 0 && unit.pendingRedirect == CUnit::kNoActionId &&
        !unit.IsInPairedSequence() && (unit.pairFlags & kPairFlagChangesAllowed) == 0) {
        return 0;
    }
    SUnitActionSlot& slot = unit.ActiveSlot();
    const std::uint8_t* base = ctx.currentAction;
    const std::uint8_t* fetched = nullptr;
    // Asking for the action already playing fetches nothing unless one of its conditionals
    // applies; fetched then stays null and the same motion is started again. With the alternate
    // set active the row is always fetched afresh.
    if (base != nullptr && id == zuno::LoadU16(base + Action::kId) && !IsAlternateActive(unit)) {
        const std::uint16_t listed = PickConditionalAction(unit, ctx, GetActionList(base, Action::kConditionals));
        if (listed != CUnit::kNoActionId) {
            fetched = FetchAction(unit, ctx, listed, nullptr);
            if (fetched == nullptr) return 0;
        }
    } else {
        fetched = FetchAction(unit, ctx, id, nullptr);
        if (fetched == nullptr) return 0;
        // Conditionals are followed one level: an action picked here does not have its own list
        // consulted.
        const std::uint16_t listed =
            PickConditionalAction(unit, ctx, GetActionList(fetched, Action::kConditionals));
        if (listed != CUnit::kNoActionId) {
            fetched = FetchAction(unit, ctx, listed, nullptr);
            if (fetched == nullptr) return 0;
        }
    }
    const SMotionEntry* motion = nullptr;
    int result = 0;
    if (fetched != nullptr) {
        motion = ActionMotion(unit, ctx, fetched);
        slot.blendTime = unit.stateFlags.HasAny(0, CUnit::kState1NoBlend) ? 0.0f : F32(fetched, Action::kBlendTime);
        slot.holdFlag = (AttributesA(fetched) & Action::kAttrHoldBlend) != 0 ? 1 : 0;
        slot.currentRow = fetched;
        result = 1;
    } else {
        motion = ActionMotion(unit, ctx, base);
        // A change still queued is cut short: the base motion is taken without a blend, and
        // StartMotionNow then clears the queue state.
        if (slot.queuedState != SUnitActionSlot::kQueueNone && base != nullptr) {
            slot.blendTime = 0.0f;
            slot.holdFlag = (AttributesA(base) & Action::kAttrHoldBlend) != 0 ? 1 : 0;
        }
    }
    if (motion == nullptr) {
        // An action whose motion is past its table is never left in the slot.
        if (fetched != nullptr) ResetToIdle(unit, ctx, slot, state);
        return 0;
    }
    StartMotionNow(unit, ctx, state, motion, step, slot.blendTime);
    return result;
}

// Switches without waiting for the end of the current motion, and moves the unit to slot 0. A null
// transition means no blend; an id that cannot be fetched leaves slot and motion untouched.
void ChangeActionDirect(CUnit& unit, UnitActionContext& ctx, std::int32_t id, const std::uint8_t* transition,
                        float step) {
    id = SubstituteIdle(unit, id);
    if (transition != nullptr) id = RedirectTransitionTarget(unit, id, transition);
    const std::uint8_t* fetched = FetchAction(unit, ctx, id, transition);
    if (fetched == nullptr) return;
    // Must come before actionSlot is set to 0, while ActiveSlot still refers to the slot being
    // left.
    unit.ActiveSlot().pendingTransition = nullptr;
    unit.actionSlot = 0;
    SUnitActionSlot& slot = unit.actionSlots[0];
    slot.currentRow = fetched;
    const float blendTime = transition != nullptr ? F32(transition, Transition::kBlendTime) : 0.0f;
    // After a reset to idle the slot keeps the blend time and hold flag that ResetToIdle gave it.
    // The motion advance below still uses the transition's blend time.
    if (!unit.stateFlags.HasAny(CUnit::kStateIdleReset, 0)) {
        slot.blendTime = blendTime;
        slot.holdFlag = transition != nullptr &&
                                (zuno::LoadU32(transition + Transition::kFlags) & Transition::kFlagHold) != 0
                            ? 1
                            : 0;
    }
    SUnitMotionState& state = unit.model.motionState;
    state.blendSoFar = 0.0f;
    const SMotionEntry* motion = ActionMotion(unit, ctx, fetched);
    if (motion == nullptr) {
        ResetToIdle(unit, ctx, slot, state);
        return;
    }
    AdvanceMotion(unit, ctx, state, motion, blendTime, slot.holdFlag != 0, step, true);
}

// Called while an action runs, it does one of three things: carries on a queued row, switches to
// the requested action once the end window opens, or keeps the base action's motion going. Only
// the switch returns 1.
int ChangeActionBlended(CUnit& unit, UnitActionContext& ctx, SUnitMotionState& state,
                        const std::uint8_t* baseAction, const std::uint8_t* transition, std::int32_t id,
                        float step, bool useBlendIn, float blendTime) {
    id = SubstituteIdle(unit, id);
    SUnitActionSlot& slot = unit.ActiveSlot();
    float s = unit.playbackSpeed * step;
    if (unit.stopTimer > 0.0f ||
        (state.incoming != nullptr && slot.holdFlag == 0 && state.blendSoFar + s < slot.blendTime)) {
        s = 0.0f;
    }
    // The lead is taken from the action being left: it is how long before that action's end the
    // switch may begin.
    const float blendIn = baseAction == nullptr || (unit.motionControl & CUnit::kMotionNoLead) != 0
                              ? 0.0f
                              : F32(baseAction, Action::kBlendInTime);

    if (slot.queuedState != SUnitActionSlot::kQueueNone) {
        const std::uint8_t* queued = slot.queuedRow;
        const SMotionEntry* motion = ActionMotion(unit, ctx, queued);
        if (motion == nullptr) {
            ResetToIdle(unit, ctx, slot, state);
            return 0;
        }
        // The queued motion is restarted at most on the first pass; once the state is blending,
        // later passes only advance it.
        const bool restart = queued != baseAction && slot.queuedState != SUnitActionSlot::kQueueBlending;
        AdvanceMotion(unit, ctx, state, motion, slot.blendTime, slot.holdFlag != 0, step, restart);
        slot.queuedState = SUnitActionSlot::kQueueBlending;
        if (slot.blendTime < state.blendSoFar + s) slot.queuedState = SUnitActionSlot::kQueueNone;
        return 0;
    }

    // The same id never switches here, so a repeated request lets the base action's motion run on.
    const bool otherAction = baseAction == nullptr || id != zuno::LoadU16(baseAction + Action::kId);
    if (otherAction && IsEndWindowReachedWithLead(unit, slot.blendTime, blendIn, state, step)) {
        if (transition != nullptr) id = RedirectTransitionTarget(unit, id, transition);
        // An invalid id leaves fetched null, so its motion is null too and the unit falls back to
        // idle below.
        const std::uint8_t* fetched =
            IsActionIdValid(unit, ctx, id) ? FetchAction(unit, ctx, id, transition) : nullptr;
        const SMotionEntry* motion = ActionMotion(unit, ctx, fetched);
        if (motion == nullptr) {
            ResetToIdle(unit, ctx, slot, state);
            return 0;
        }
        if (useBlendIn && blendIn > 0.0f) {
            slot.blendTime = blendIn;
            slot.queuedState = SUnitActionSlot::kQueueLead;
            // The action the motion pass enters next, queued at once.
            slot.queuedRow = fetched;
        } else {
            // A negative blend time asks for the fetched action's own.
            slot.blendTime = blendTime < 0.0f ? F32(fetched, Action::kBlendTime) : blendTime;
            slot.queuedState = SUnitActionSlot::kQueueNone;
        }
        if (!unit.stateFlags.HasAny(CUnit::kStateIdleReset, 0))
            slot.holdFlag = (AttributesA(fetched) & Action::kAttrHoldBlend) != 0 ? 1 : 0;
        slot.currentRow = fetched;
        // Puts the old motion just past its end, even when the lead opened the window early.
        // AdvanceMotion clamps this to the end frame when it records where the blend starts: with
        // an end of 1.0, blendStartFrame becomes 1.0.
        state.frame = state.endFrame + kEpsilon;
        state.blendSoFar = 0.0f;
        if (state.incoming == motion) state.current = nullptr;
        AdvanceMotion(unit, ctx, state, motion, slot.blendTime, slot.holdFlag != 0, step, true);
        return 1;
    }

    const SMotionEntry* motion = ActionMotion(unit, ctx, baseAction);
    if (motion == nullptr) {
        ResetToIdle(unit, ctx, slot, state);
        return 0;
    }
    AdvanceMotion(unit, ctx, state, motion, slot.blendTime, slot.holdFlag != 0, step, false);
    return 0;
}

// With both motions null, the next AdvanceMotion takes its motion at once instead of blending from
// the failed one. The idle-reset flag guards the hold flag set here until AdvanceMotion completes
// a blend and clears it.
void ResetToIdle(CUnit& unit, UnitActionContext& ctx, SUnitActionSlot& slot, SUnitMotionState& state) {
    state.incoming = nullptr;
    state.current = nullptr;
    state.blendSoFar = 0.0f;
    // The set is left first, so that the idle action is never a row of a table the unit no longer uses.
    AlternateActionSet::Leave(unit);
    slot.currentRow = LookupAction(unit, ctx, 0);
    unit.stateFlags.words[0] |= CUnit::kStateIdleReset;
    slot.holdFlag = 1;
    slot.blendTime = kIdleBlendTime;
}

// Moves the state on by one step. With restart the motion is begun anew, by a blend or at once;
// without it the blend or the current motion continues. When the state is empty the motion is
// taken at once, whatever the blend time.
void AdvanceMotion(CUnit& unit, UnitActionContext& ctx, SUnitMotionState& state, const SMotionEntry* motion,
                   float blendTime, bool hold, float step, bool restart) {
    if (motion == nullptr) return;
    const SUnitFrameValues* frame = ctx.frame;
    float x = unit.stateFlags.HasAny(0, CUnit::kState1SelfRunning) ? 0.0f : blendTime;
    // A near-zero speed sets the stop timer again on each call, so the first call after the speed
    // returns is still held. Otherwise the timer runs down by the step, and no motion time passes
    // meanwhile.
    if (unit.stopTimer > 0.0f || std::fabs(unit.playbackSpeed) < kEpsilon) {
        unit.stopTimer = std::fabs(unit.playbackSpeed) < kEpsilon ? kStoppedStep : unit.stopTimer - step;
        step = 0.0f;
    }
    float c = unit.playbackSpeed * step;
    if (unit.speedUpTimer > 0.0f && frame != nullptr) c *= frame->speedUpFactor;
    state.elapsed += c;
    // The epsilon keeps a zero blend time from dividing by zero. A step of 0.02 in a blend of 0.1
    // gives a weight of about 0.2.
    const float w = std::min(c / (x + kEpsilon), 1.0f);

    if (state.incoming != nullptr) {
        state.blendSoFar += c;
        if (!restart) {
            if (x > state.blendSoFar && !hold) {
                // Without hold the weight grows by a tenth of itself per sixtieth of a second,
                // from 0.2 to 0.22 for instance, and the frame stands still until the blend time
                // is over.
                state.blendWeight = std::min(state.blendWeight + state.blendWeight * 0.1f * c * 60.0f, 1.0f);
                return;
            }
            if (x > state.blendSoFar) {
                // With hold the weight is linear, 0.05 into a blend of 0.2 giving 0.25, and the
                // frame advances during the blend.
                state.blendWeight = state.blendSoFar / x;
            } else {
                // The blend is over: the incoming motion becomes the current one, and slots may
                // take new hold flags again.
                unit.stateFlags.words[0] &= ~CUnit::kStateIdleReset;
                state.current = motion;
                state.incoming = nullptr;
            }
            state.frame += c;
            CheckLoop(unit, state);
            return;
        }
        if (x == 0.0f) {
            state.current = motion;
            state.incoming = nullptr;
            state.elapsed = 0.0f;
            state.blendSoFar = 0.0f;
        } else {
            state.incoming = motion;
            state.current = nullptr;
            state.blendSoFar = c;
            state.blendWeight = w;
            state.elapsed = c;
        }
        state.loopCount = 0;
        state.endFrame = FrameCount(motion);
        // A held blend starts its motion at the time already blended, wrapped to the motion's
        // length; one without hold starts at 0 and waits there.
        SetStartFrame(unit, hold ? WrapFrame(state.blendSoFar, FrameCount(motion)) : 0.0f, ctx, state, true);
        return;
    }

    if (state.current == nullptr) {
        state.current = motion;
        SetStartFrame(unit, 0.0f, ctx, state, false);
        state.loopCount = 0;
        state.elapsed = 0.0f;
        state.endFrame = FrameCount(motion);
        return;
    }
    if (!restart) {
        // Without hold the frame waits until the blend time has passed, and only the blend clock
        // runs.
        if (!hold && x > state.blendSoFar) {
            state.blendSoFar += c;
            return;
        }
        const float before = state.frame;
        state.frame += c;
        // A step that leaves frame 0 is not checked for the end, so a motion shorter than one step
        // wraps on the following call.
        if (before != 0.0f) CheckLoop(unit, state);
        return;
    }
    state.loopCount = 0;
    if (x == 0.0f) {
        state.current = motion;
        state.endFrame = FrameCount(motion);
        SetStartFrame(unit, 0.0f, ctx, state, true);
        return;
    }
    const float before = state.frame;
    state.incoming = motion;
    state.current = nullptr;
    state.blendSoFar = c;
    state.blendWeight = w;
    // Has to be read before endFrame is replaced by the new motion's length: it marks where the
    // outgoing motion stood, never past its own end.
    state.blendStartFrame = std::min(before, state.endFrame);
    state.elapsed = c;
    state.endFrame = FrameCount(motion);
    SetStartFrame(unit, hold ? WrapFrame(c, FrameCount(motion)) : 0.0f, ctx, state, true);
}

// Starts the motion whatever the state of the old one, blending when a blend time remains. A call
// that gets to the end clears the slot's queue state and raises the action-changed event; a null
// motion or a missing model returns before that.
void StartMotionNow(CUnit& unit, UnitActionContext& ctx, SUnitMotionState& state, const SMotionEntry* motion,
                    float step, float blendTime) {
    if (motion == nullptr) return;
    SUnitActionSlot& slot = unit.ActiveSlot();
    float x = unit.stateFlags.HasAny(0, CUnit::kState1SelfRunning) || (unit.kindFlags & kKindNoBlend) != 0
                  ? 0.0f
                  : blendTime;
    if (unit.stopTimer > 0.0f) {
        unit.stopTimer -= step;
        step = 0.0f;
    }
    if (ctx.model == nullptr) {
        state.current = nullptr;
        state.incoming = nullptr;
        return;
    }
    const float c = unit.playbackSpeed * step;
    state.loopCount = 0;
    state.elapsed = c;
    const float w = x != 0.0f ? std::min(c / x, 1.0f) : 1.0f;
    // Kept because a blended start wraps its first frame at the length of the motion before, while
    // endFrame is replaced only further down.
    const float endBefore = state.endFrame;
    const auto takeAtOnce = [&] {
        state.current = motion;
        state.incoming = nullptr;
        SetStartFrame(unit, 0.0f, ctx, state, false);
    };
    const auto blendInto = [&] {
        state.current = nullptr;
        state.incoming = motion;
        state.blendSoFar = c;
        state.blendWeight = w;
        SetStartFrame(unit, WrapFrame(c, endBefore), ctx, state, false);
    };
    const bool selfRunning = unit.stateFlags.HasAny(0, CUnit::kState1SelfRunning);
    bool kept = false;
    // A queued change counts as no blend under way. If a blend was in fact running, current is
    // null and the new motion is taken at once.
    if (state.incoming == nullptr || slot.queuedState != SUnitActionSlot::kQueueNone) {
        if (state.current == nullptr) {
            takeAtOnce();
            state.elapsed = 0.0f;
        } else if (motion != state.current || selfRunning) {
            x == 0.0f ? takeAtOnce() : blendInto();
        } else {
            // The same motion again keeps its end frame. A self-running unit never gets here,
            // since it treats every start as a new motion.
            kept = true;
            if (x == 0.0f) {
                SetStartFrame(unit, 0.0f, ctx, state, false);
            } else {
                blendInto();
            }
        }
    } else if (motion != state.incoming || selfRunning) {
        x == 0.0f ? takeAtOnce() : blendInto();
    } else {
        kept = true;
        x == 0.0f ? takeAtOnce() : blendInto();
    }
    if (!kept) state.endFrame = FrameCount(motion);
    unit.requestFlags.words[0] |= CUnit::kEventActionChanged;
    slot.queuedState = SUnitActionSlot::kQueueNone;
}

// The frame lock wins over everything. A restart raises the motion-ended event, since the motion
// before is cut off, and starts exactly at the given frame. Any other start of a unit that is not
// self-running adds the frame time, capped at a thirtieth of a second: 0.05 adds about 0.033.
void SetStartFrame(CUnit& unit, float frame, UnitActionContext&, SUnitMotionState& state, bool restart) {
    if (unit.requestFlags.HasAny(0, CUnit::kEvent1FrameLock)) return;
    if (unit.stateFlags.HasAny(0, CUnit::kState1SelfRunning)) {
        state.frame = frame;
    } else if (restart) {
        unit.requestFlags.words[1] |= CUnit::kEvent1MotionEnded;
        state.frame = frame;
    } else {
        state.frame = frame + std::min(unit.frameTime, kStartFrameLimit);
    }
}

// Works the speed out once and then latches it with the speed-fixed flag, until that flag is
// cleared elsewhere. Base speed 1.0, scale 1.2 and rank 2 give 1.2 * 0.625 = 0.75. The one-shot
// speed is used up here, also when the action's fixed speed ignores it.
void UpdatePlaybackSpeed(CUnit& unit, UnitActionContext& ctx) {
    unit.speedMultiplier = 1.0f;
    const std::uint8_t* action = ctx.enteredAction != nullptr ? ctx.enteredAction : ctx.currentAction;
    if (action != nullptr && !unit.stateFlags.HasAny(CUnit::kStateSpeedFixed, 0)) {
        const std::uint32_t attributesB = AttributesB(action);
        if ((AttributesA(action) & Action::kAttrFixedSpeed) != 0) {
            unit.playbackSpeed = F32(action, Action::kSpeedScale);
            unit.oneShotSpeed = 1.0f;
        } else {
            unit.playbackSpeed = unit.baseSpeed * F32(action, Action::kSpeedScale) * unit.oneShotSpeed;
            unit.oneShotSpeed = 1.0f;
            // Added before the random and rank factors, so those scale the bonus as well.
            if ((attributesB & Action::kAttrBSpeedBonus) != 0 && (unit.ailmentFlags & kSlowSpecialBonus) != 0)
                unit.playbackSpeed += 0.2f;
            if ((attributesB & Action::kAttrBRandomSpeed) != 0) {
                // The unsigned cast keeps the remainder within 0 to 39 even for a negative value,
                // so the factor runs from 0.80 to 1.19.
                const std::uint32_t r = static_cast<std::uint32_t>(unit.randomA) % 40u;
                unit.playbackSpeed *= 0.8f + static_cast<float>(r) * 0.01f;
            }
            if ((attributesB & Action::kAttrBSpeedRank) != 0) {
                const std::size_t rank = std::min<std::size_t>(unit.speedRank, std::size(kSpeedRankFactors) - 1);
                unit.playbackSpeed *= kSpeedRankFactors[rank];
            }
        }
        unit.stateFlags.words[0] |= CUnit::kStateSpeedFixed;
    }
    // Tested outside the latch, so it overrides a speed already set. The bit is used up, yet the
    // playback speed stays 2.0 while the latch holds; speedMultiplier returns to 1 on the next
    // call.
    if (unit.status.statusFlags.HasAny(0, kStatus1DoubleSpeed)) {
        unit.playbackSpeed = 2.0f;
        unit.speedMultiplier = 2.0f;
        unit.status.statusFlags.words[1] &= ~kStatus1DoubleSpeed;
    }
}

// Takes the last phase whose start has been reached. With starts 0, 0.5 and 1.2, a phase frame of
// 0.6 gives index 1. Without a phase table, or before the first start, the action's defaults
// stand, the first of them serving as index too.
void UpdateActionPhase(CUnit& unit, const std::uint8_t* action) {
    if (action == nullptr) return;
    unit.phaseIndex = zuno::LoadU16(action + Action::kPhaseDefaults);
    unit.phaseValueA = zuno::LoadU16(action + Action::kPhaseDefaults);
    unit.phaseValueB = zuno::LoadU16(action + Action::kPhaseDefaults + 2);
    const std::uint8_t* phases = GetActionList(action, Action::kPhaseTable);
    if (phases == nullptr) return;
    for (std::uint32_t i = 0; i < SActionPhaseLayout::kEntries; ++i) {
        const std::uint8_t* entry = phases + i * SActionPhaseLayout::kEntryBytes;
        // The search stops at the first start not yet reached, so the entries have to be in
        // ascending order.
        if (unit.phaseFrame + 0.0011920929f <= zuno::LoadF32(entry + SActionPhaseLayout::kStart)) break;
        unit.phaseIndex = static_cast<std::uint16_t>(i);
        unit.phaseValueA = zuno::LoadU16(entry + SActionPhaseLayout::kValueA);
        unit.phaseValueB = zuno::LoadU16(entry + SActionPhaseLayout::kValueB);
    }
}

// Looks one step ahead: with speed 1, step 0.02 and end 1.0 it holds once the frame passes about
// 0.98. Without the hold flag the blend must be over as well. Frame 0, a held end and a paired
// sequence never open the window.
bool IsEndWindowReached(const CUnit& unit, float blendTime, float step, const SUnitMotionState& state) {
    if ((unit.motionControl & CUnit::kMotionHoldEnd) != 0 || unit.IsPairedNotAttr61() || state.frame == 0.0f)
        return false;
    const float s = unit.playbackSpeed * step + kEpsilon;
    return state.endFrame < state.frame + s &&
           (unit.ActiveSlot().holdFlag != 0 || blendTime < state.blendSoFar + s);
}

// The same test with the window opened earlier by the lead: a lead of 0.1 in the example moves the
// limit from about 0.98 to 0.88.
bool IsEndWindowReachedWithLead(const CUnit& unit, float blendTime, float blendIn, const SUnitMotionState& state,
                                float step) {
    if (blendIn <= 0.0f) return IsEndWindowReached(unit, blendTime, step, state);
    if ((unit.motionControl & CUnit::kMotionHoldEnd) != 0 || unit.IsPairedNotAttr61() || state.frame == 0.0f)
        return false;
    const float s = unit.playbackSpeed * step + kEpsilon;
    return state.frame + s > state.endFrame - blendIn &&
           (unit.ActiveSlot().holdFlag != 0 || blendTime < state.blendSoFar + s);
}

// Stores the source's pointers without copying the tables, so they must stay valid until Leave. A
// level below 2 also sets the reduced flag.
void AlternateActionSet::Enter(CUnit& unit, const SAlternateActionSource& source) {
    unit.alternateActionTable = source.actions;
    unit.alternateActionCount = source.actionCount;
    unit.alternateMotions = source.motions;
    unit.alternateMotionCount = source.motionCount;
    unit.alternateObject = source.object;
    unit.stateFlags.words[1] |= CUnit::kState1AlternateActions;
    if (source.level < 2) unit.stateFlags.words[1] |= CUnit::kState1AlternateReduced;
}

// Frees nothing and may be called with no set active. Action slots are not touched, so a caller
// whose slot may hold a row of the set has to replace it, as ResetToIdle does.
void AlternateActionSet::Leave(CUnit& unit) {
    unit.stateFlags.words[1] &= ~(CUnit::kState1AlternateActions | CUnit::kState1AlternateReduced);
    unit.alternateActionTable = nullptr;
    unit.alternateActionCount = 0;
    unit.alternateMotions = nullptr;
    unit.alternateMotionCount = 0;
    unit.alternateObject = nullptr;
}
