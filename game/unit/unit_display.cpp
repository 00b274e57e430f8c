// What a unit asks of its model's appearance every frame: patterns, colour effects, aura and fades, the
// gauge tint, the lean away from a push and the look-at.
#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>

#include "math/byte_reader.h"
#include "game/data/character_action_format.h"
#include "game/data/game_database.h"
#include "game/render/model_instance.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"

namespace {

using Look = SUnitModelPartLook;
using Colour = SColourEffectEntryLayout;

constexpr float kPi = 3.14159265f;
constexpr float kEpsilon = 1.1920929e-5f;
// Fade speeds: the aura's change, and the second fade's.
constexpr float kAuraFadeSpeed = 2.0f;
constexpr float kSecondFadeSpeed = 4.0f;
// Blend seconds of a state pattern, a requested pattern and a reset.
constexpr float kStateBlend = 0.5f;
constexpr float kRequestBlend = 0.1f;
constexpr float kResetBlend = 0.5f;
// State patterns.
constexpr std::uint8_t kPatternSpecialSummon = 12;
constexpr std::uint8_t kPatternState1Flag = 15;
constexpr std::uint8_t kPatternAilment = 16;
constexpr std::uint8_t kPatternMarkedOfficer = 22;
// Shares the value 12 with kPatternSpecialSummon, so a part passing between those two states keeps
// its pattern running, because UpdateStatePatterns only acts when the number changes.
constexpr std::uint8_t kPatternPowered = 12;
constexpr std::uint32_t kState1PatternFlag = 0x100000;
// Requested patterns: the marked officer's, the combo ailment's.
constexpr std::uint8_t kRequestMarkedOfficer = 6;
constexpr std::uint8_t kRequestCombo = 2;
// kindFlags that keep the state patterns off.
constexpr std::uint32_t kKindNoStatePatterns = 0x440000;
// The officer flag that marks the controller's condition 0x800000 on the unit.
constexpr std::uint32_t kOfficerMarked = 28;
constexpr std::uint32_t kTypeFlagAfterimage = 0x80;
// The aura timer restarts while this request and a special-move phase last.
constexpr std::uint32_t kRequestAuraPulse = 0x10000;
constexpr std::uint32_t kAilmentPhases = 0x300;
constexpr float kAuraPulseSeconds = 1.0f;
// The gauge tint's material constants at no tint and full tint, and its scale.
constexpr float kTintA[2] = {10.2223f, 20.9943f};
constexpr float kTintB[2] = {-19.7328f, -17.9272f};
constexpr float kTintScale = 1.9547688f;
// Look-at: the vertical share a look may take (tan 30 degrees) once |sin| passes 0.5, the turn speeds.
constexpr float kLookSlope = 0.57735026f;
constexpr float kLookReturnSpeed = kPi / 5.0f;
constexpr float kLookFullSpeed = 2.0f * kPi;
constexpr std::uint16_t kActionLookHold = 33;
constexpr std::uint16_t kActionLookKeep = 34;
constexpr std::uint32_t kAttrLooks = 20;
constexpr std::int32_t kRoleHead = 5;
constexpr std::int32_t kRoleChest = 6;
constexpr std::int32_t kRoleNeck = 4;
constexpr float kLookRaise = 20.0f;
constexpr std::uint32_t kCharacterLowHead = 0x400;
constexpr std::uint32_t kCharacterLowHeadPair = 0xC00;

// The result lies in (-pi, pi], so 1.5 pi comes back as -0.5 pi. NaN fails both comparisons and is
// returned as it is.
float WrapAngle(float a) {
    while (a > kPi) a -= 2.0f * kPi;
    while (a <= -kPi) a += 2.0f * kPi;
    return a;
}

// Moves value toward target by at most delta.
float Approach(float value, float target, float delta) {
    if (value < target) return std::min(value + delta, target);
    // A value already equal to the target also comes through here, and the max holds it in place
    // as long as delta is not negative.
    return std::max(value - delta, target);
}

// Where the bone of a role stands in the unit's bone matrices; the unit's position without one.
zuno::S_VECTOR4 RolePosition(const CUnit& unit, std::int32_t role) {
    const CGameDatabase* database = GetGameDatabase();
    const std::int32_t bone = database != nullptr ? database->GetUnitTableCell(unit.identity.typeId, role) : -1;
    // The table's answer is checked against this unit's own bone count before it is used as an
    // index. The same exit serves a missing database, which gives -1 above.
    if (unit.boneMatrices == nullptr || bone < 0 || bone >= unit.identity.boneCount) return unit.position;
    // The fourth row of the matrix holds the translation.
    const float* row = unit.boneMatrices[bone].m[3];
    return {row[0], row[1], row[2], 1.0f};
}

// Needs both the controller's state bit and the officer's flag. A missing controller or officer
// counts as not marked, so callers may pass null.
bool OfficerMarked(const CUnitController* controller) {
    return controller != nullptr && controller->HasStateBit23() != 0 && controller->officer != nullptr &&
           controller->officer->HasExtFlagBit(kOfficerMarked) != 0;
}

}  // namespace

// Runs one frame in a fixed order: aura edges, view fades, patterns, colours, display mode, then
// the aura timer. skipApply only reaches the two pattern updates; fades, colours and timers
// advance regardless.
void CUnit::UpdateDisplay(float step, bool skipApply) {
    if (model.partRatios != nullptr) {
        // A negative timer is at rest. A running one may drop below zero once, and from then on it
        // is left alone.
        for (auto& group : model.partTimers)
            for (float& timer : group)
                if (timer >= 0.0f) timer -= step;
    }
    auto* instance = static_cast<CModelInstance*>(model.instance);
    // A defeated unit no longer follows aura requests and keeps the flags it had, while the fades
    // below still step.
    if (!IsDefeated()) {
        const bool requested = (auraFlags & kAuraRequested) != 0;
        const bool on = (auraFlags & kAuraOn) != 0;
        // Compares what is requested with what is on, so each branch runs once per change and does
        // not restart the fade every frame.
        if (requested && !on) {
            auraFlags |= kAuraOn;
            fadeSpeed = kAuraFadeSpeed;
            model.drawFlags |= CUnitModel::kDrawFadingOut;
            if (instance != nullptr) instance->drawFlags |= CModelInstance::kDrawForcedHidden;
        } else if (!requested && on) {
            auraFlags &= static_cast<std::uint8_t>(~kAuraOn);
            fadeSpeed = kAuraFadeSpeed;
            model.drawFlags &= ~CUnitModel::kDrawFadingOut;
            if (instance != nullptr) {
                instance->drawFlags &= ~CModelInstance::kDrawForcedHidden;
                // While the aura was on the instance was forced hidden, so each view is set to
                // fade back in and a fade-out still marked is cancelled.
                for (SModelViewFade& fade : instance->fades) {
                    fade.visibilityFadingIn = 1;
                    fade.visibilityFadingOut = 0;
                }
            }
        }
    }
    if (instance != nullptr) {
        for (std::uint32_t view = 0; view < 2; ++view) {
            // Uses the speed an aura change may have set just above, so a new fade already moves
            // in the same frame. The second fade keeps its own constant speed.
            instance->StepVisibilityFade(view, fadeSpeed, step);
            instance->StepBudgetFade(view, kSecondFadeSpeed, step);
        }
    }
    UpdateStatePatterns(skipApply);
    model.UpdateBlinkAlpha(step);
    UpdatePatternRequests(skipApply);
    model.UpdateMaterialFades(step);
    // A negative override leaves the highlight pattern untouched. Otherwise a value of
    // kNoPartPattern or more means no highlight, and the parts' own pattern is restored.
    if (patternOverride >= 0) {
        if (highlightPattern >= kNoPartPattern) {
            model.RestorePartsPattern();
        } else {
            model.SetPartsPattern(highlightPattern);
        }
    }
    if (model.colourTable != -1) {
        // The override only stops new colour requests from being taken up. Effects already running
        // still advance, because UpdateAura steps them.
        if ((patternOverride & kOverrideNoColours) == 0) UpdatePartColourEffects();
        UpdateAura(step);
    }
    if (IsPlayerControlled() && (auraFlags & kAuraHold) == 0) {
        // Going from a mode below 4 to one above 3 passes through 4 for one frame. With
        // displayMode 1 and 6 pending, this frame gives 4 and the next gives 6, since displayMode
        // is then no longer below 4.
        if (pendingDisplayMode > 3 && displayMode < 4 && GetPlayerIndex() < CUnitIdentity::kNoPlayer) {
            displayMode = 4;
        } else {
            displayMode = pendingDisplayMode;
        }
    }
    // The countdown comes before the restart, so while the request and phase last the timer leaves
    // here at exactly 1.0. UpdateAura ran earlier in the frame and reads that value next time,
    // where it gives a strength of 0; the pulse therefore plays only after the restarting stops.
    auraTimer = std::max(auraTimer - step, 0.0f);
    if (requestFlags.HasAny(kRequestAuraPulse, 0) && (ailmentFlags & kAilmentPhases) != 0)
        auraTimer = kAuraPulseSeconds;
}

// Picks one state pattern for the whole unit, lets each part's event pattern replace it, and tells
// the model only about changes. Returns 0 when a part was cleared in this call, otherwise 1, also
// when it leaves early.
int CUnit::UpdateStatePatterns(bool skipApply) {
    // Leaving here touches neither the model nor statePattern, so parts keep the state pattern
    // they already show.
    if ((patternOverride & kOverrideNoStatePatterns) != 0 || (kindFlags & kKindNoStatePatterns) != 0) return 1;
    if (skipApply) return 1;
    // A linked unit takes the marked-officer test from its summoner's controller. The other states
    // are read from the unit itself.
    const CUnit* owner = (kindFlags & kKindLinked) != 0 && summoner != nullptr ? summoner : this;
    const CUnitController* controller = owner->status.controller;
    // The state the unit is in, first match first.
    std::uint8_t pattern = kNoPartPattern;
    float blend = kStateBlend;
    if (stateFlags.HasAny(kStateSpecialSummon, 0)) {
        pattern = kPatternSpecialSummon;
    } else if (stateFlags.HasAny(0, kState1PatternFlag)) {
        pattern = kPatternState1Flag;
    } else if ((ailmentFlags & kAilmentHold2) != 0) {
        pattern = kPatternAilment;
    } else if (OfficerMarked(controller)) {
        pattern = kPatternMarkedOfficer;
        // The marked officer's pattern appears at once, without the half-second blend.
        blend = 0.0f;
    } else if ((identity.typeFlags.words[0] & kTypeFlagAfterimage) != 0 &&
               identity.powerLevel + identity.powerBonus != 0) {
        pattern = kPatternPowered;
    }
    // Only the low byte of partCount is the count, and the cap keeps the loop inside the per-part
    // arrays.
    const std::int32_t parts = std::min<std::int32_t>(identity.partCount & 0xFF, CUnitModel::kParts);
    int settled = 1;
    for (std::int32_t part = 0; part < parts; ++part) {
        // An event pattern on a part wins over the unit's state, so parts of one unit can show
        // different patterns.
        const std::uint8_t shown = partEventPattern[part] < kNoPartPattern ? partEventPattern[part] : pattern;
        if (shown < kNoPartPattern) {
            if (statePattern[part] != shown) {
                model.SetPartStatePattern(part, shown, blend);
                statePattern[part] = shown;
            }
            continue;
        }
        // A part that showed a state pattern loses it and resets to its own.
        if (statePattern[part] == 0) continue;
        // Zero in statePattern stands for no state pattern, so storing it here makes the clear run
        // once.
        model.ClearPartState(part);
        statePattern[part] = 0;
        settled = 0;
    }
    return settled;
}

// Settles each part's request first, then brings the model in line with it. Returns 0 when
// requests are overridden or a part was reset in this call, otherwise 1.
int CUnit::UpdatePatternRequests(bool skipApply) {
    if ((patternOverride & kOverrideNoRequests) != 0) return 0;
    const std::int32_t parts = std::min<std::int32_t>(identity.partCount & 0xFF, CUnitModel::kParts);
    const bool marked = OfficerMarked(status.controller);
    const bool combo = (ailmentFlags & kAilmentCombo) != 0;
    int result = 1;
    for (std::int32_t part = 0; part < parts; ++part) {
        // The marked officer's pattern on every part; the combo ailment's on every empty one, gone with it.
        std::uint8_t request = patternRequest[part];
        // The mark replaces whatever was requested, while the combo pattern only fills parts
        // without a request.
        if (marked) {
            request = kRequestMarkedOfficer;
        } else if (combo) {
            if (request >= kNoPartPattern) request = kRequestCombo;
        } else if (request == kRequestCombo) {
            // The combo's pattern is recognised by its number alone, so a request of 2 from
            // elsewhere does not last without the ailment either.
            request = kNoPartPattern;
        }
        if (request != patternRequest[part]) patternRequest[part] = request;
        // The request is already stored by now, so a skipped frame still keeps patternRequest
        // current and a later call can apply it.
        if (skipApply) continue;
        if (request < kNoPartPattern) {
            if (request != patternCurrent[part]) {
                model.StartPartPattern(part, request, kRequestBlend);
                patternCurrent[part] = request;
            }
        } else if (model.IsPartPatternActive(part)) {
            model.ResetPartPattern(part, kResetBlend);
            patternCurrent[part] = kNoPartPattern;
            result = 0;
        }
    }
    return result;
}

void CUnit::UpdatePartColourEffects() {
    const std::int32_t parts = std::min<std::int32_t>(identity.partCount & 0xFF, CUnitModel::kParts);
    const std::uint32_t entries = model.colourEntryCount;
    for (std::int32_t part = 0; part < parts; ++part) {
        // A request past the colour table is none.
        std::uint8_t request = colourRequest[part];
        // Only the local copy changes; the stored request stays and counts again if a larger table
        // is loaded.
        if (request >= entries) request = kNoPartColour;
        if (request >= kNoPartColour) {
            if (colourCurrent[part] < kNoPartColour) {
                // A ramp with a fade-out speed fades on; any other effect stops.
                model.EndColorSlot(part, false);
                colourCurrent[part] = kNoPartColour;
            }
        } else if (request != colourCurrent[part]) {
            // The call records the effect in colourCurrent, which keeps it from restarting next
            // frame.
            ApplyPartColourEffect(part, request);
        }
    }
}

void CUnit::ApplyPartColourEffect(std::int32_t part, std::uint8_t effect) {
    // Returns before colourCurrent is set, so a request that cannot be served is tried again on
    // the next update.
    if (model.colourEntries == nullptr || effect >= model.colourEntryCount) return;
    const std::uint8_t* entry = model.colourEntries + Colour::kBytes * effect;
    // Extra units colour their parts by their special-move phase.
    const std::int32_t phase =
        (kindFlags & kKindExtra) != 0 ? static_cast<std::int32_t>(ailmentFlags & kAilmentPhases) : 0;
    // Reads by 4-byte word: w(4) is the float at byte 16 of the entry.
    const auto w = [entry](std::uint32_t word) { return zuno::LoadF32(entry + 4 * word); };
    const std::uint8_t channels = entry[Colour::kChannels];
    // A non-zero fade word selects a ramp, zero a pulse. The two calls take the words in different
    // orders, so a change to the entry's layout has to be made in both.
    if (zuno::LoadU32(entry + Colour::kFadeWord) != 0) {
        model.StartColorFade(part, w(0), w(1), w(4), 0.0f, w(8), w(9), w(2), w(3), w(5), w(6), channels, phase != 0);
    } else {
        model.StartColorPulse(part, w(0), w(1), w(2), w(3), w(8), w(9), w(5), -1.0f, channels, phase != 0);
    }
    colourCurrent[part] = effect;
}

// Steps the colour effects first, whether or not an aura pulse is running. The pulse itself needs
// time on auraTimer and an aura entry.
void CUnit::UpdateAura(float step) {
    model.UpdateColorEffects(step);
    const std::uint8_t* entry = model.auraEntry;
    if (auraTimer <= 0.0f || entry == nullptr) return;
    // A triangle over the timer's last second, scaled by 3: 1.0 gives 0, 0.75 gives 1.5, 0.5 gives
    // the peak of 3, 0.25 gives 1.5 again. Values above 1 are expected, hence the clamps below.
    const float g = (auraTimer > 0.5f ? 1.0f - (auraTimer - 0.5f) * 2.0f : auraTimer * 2.0f) * 3.0f;
    const std::uint8_t flags = entry[Colour::kFlags];
    const std::uint32_t allowed = zuno::LoadU32(entry + Colour::kPartMask);
    // The narrowing is stored, so a part the entry does not allow stays out of the mask until it
    // is set again elsewhere.
    model.auraMask &= allowed;
    // Each pass clears the lowest set bit, so a mask of binary 1010 visits parts 1 and 3.
    for (std::uint32_t mask = model.auraMask; mask != 0; mask &= mask - 1) {
        const std::int32_t part = std::countr_zero(mask);
        float* weights = model.partLooks[part].auraWeights;
        // The move is capped by the distance left to 1. With a weight of 0.8 and g at 0.5 it is
        // 0.2, giving 1.0 when the entry's flag says rise and 0.6 otherwise.
        const float move = std::min(1.0f - weights[0], g);
        weights[0] = std::clamp((flags & Colour::kFlagAuraRises) != 0 ? weights[0] + move : weights[0] - move,
                                0.0f, 1.0f);
        // Built from the first weight as just updated, so the order matters. With that at 1.0 and
        // g at 0.25, the result is 0.75 with the flag and 0.25 without it.
        weights[1] = std::clamp((flags & Colour::kFlagAuraFollows) != 0 ? weights[0] - g : weights[0] - (1.0f - g),
                                0.0f, 1.0f);
    }
    model.auraChannels = entry[Colour::kChannels] & 0x7;
}

void CUnit::UpdateGaugeTint(float step) {
    if ((kindFlags & kKindGaugeTint) == 0) return;
    // The tint grows as the count runs down: 25 of 100 left gives 0.75. A maximum of 0 gives full
    // tint and avoids the division.
    const float target = breakMax != 0 ? 1.0f - static_cast<float>(breakCount) / breakMax : 1.0f;
    // The tint rises by step but falls four times as fast, and stops at the target both ways.
    damageTint = damageTint < target ? std::min(damageTint + step, target)
                                     : std::max(damageTint - 4.0f * step, target);
    const float t = damageTint;
    // Mixes linearly between the two ends: at t = 0.5 the constants are about 15.61 and -18.83,
    // with a scale of about 0.98.
    model.SetTintConstants({kTintA[0] * (1.0f - t) + kTintA[1] * t, kTintB[0] * (1.0f - t) + kTintB[1] * t, 0.0f, 0.0f},
                           kTintScale * t);
    if (t > 0.0f) {
        model.lookEnable |= CUnitModel::kLookTint;
    } else {
        model.lookEnable &= ~CUnitModel::kLookTint;
    }
}

void CUnit::UpdateTilt() {
    zuno::S_VECTOR4 direction = {0.0f, 0.0f, 1.0f, 0.0f};
    float strength = 0.0f;
    if (pushObject != nullptr) {
        // Points from the pushing object towards the unit, so the force leads away from it.
        direction = {position.x - pushObject->position.x, position.y - pushObject->position.y,
                     position.z - pushObject->position.z, 0.0f};
        const float length =
            std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
        // At nearly the same position the tiny raw difference is kept, which avoids dividing by
        // zero.
        if (length > kEpsilon) direction = {direction.x / length, direction.y / length, direction.z / length, 0.0f};
        strength = pushObject->strength;
    }
    // Without a push object the strength is still 0, so the force from an earlier push is cleared
    // here.
    if (strength > 0.0f) {
        model.SetPartsClothForce(direction, strength);
    } else {
        model.ClearPartsClothForce();
    }
}

// Stores the target, speed and axis flags; UpdateLookAt does the turning, starting from the
// current angles.
void CUnit::SetLookTarget(float speed, const zuno::S_VECTOR4& direction, std::int32_t mode) {
    if ((kindFlags & kKindLookAt) == 0) return;
    lookTarget = direction;
    // Dropping the returning flag lets a new target take over while the head is still on its way
    // back.
    lookFlags = (lookFlags & ~(kLookReturning | kLookAxes)) | kLookActive;
    if (mode == 0) {
        lookFlags |= kLookYawFirst | kLookPitchFirst | kLookPitchOthers;
    } else if (mode == 1) {
        // Mode 1 sets no yaw flag, so the bones only pitch.
        lookFlags |= kLookPitchOthers;
    } else if (mode == 2) {
        lookFlags |= kLookYawOthers | kLookPitchOthers;
    }
    lookMode = mode;
    lookSpeed = speed;
}

void CUnit::ResetLookAt() {
    lookTarget = {};
    // The active flag stays set during the return. UpdateLookAt clears both flags once the angles
    // reach zero.
    if ((lookFlags & kLookActive) != 0 && (lookFlags & kLookReturning) == 0) lookFlags |= kLookReturning;
    // Mode 1 goes back at 36 degrees per second; other modes keep the speed of their last target.
    if (lookMode == 1) lookSpeed = kLookReturnSpeed;
}

// Turns the stored yaw and pitch towards the target, or back to zero, then shares them among three
// bones. On the frame a return ends the bones are still written, with angles near zero, and the
// next call switches them off.
void CUnit::UpdateLookAt(float step) {
    if ((lookFlags & (kLookActive | kLookReturning)) == 0 || boneMatrices == nullptr) {
        model.lookEnable &= ~CUnitModel::kLookBones;
        return;
    }
    const float turn = lookSpeed * step;
    if ((lookFlags & kLookReturning) != 0) {
        lookYaw = Approach(lookYaw, 0.0f, turn);
        lookPitch = Approach(lookPitch, 0.0f, turn);
        if (std::fabs(lookYaw) < kEpsilon && std::fabs(lookPitch) < kEpsilon)
            lookFlags &= ~(kLookActive | kLookReturning);
    } else {
        const float horizontal = std::sqrt(lookTarget.x * lookTarget.x + lookTarget.z * lookTarget.z);
        // Yaw is measured from the unit's facing: facing +z with a target towards +x gives 90
        // degrees. Wrapping keeps a raw difference of 340 degrees as -20.
        const float yaw = WrapAngle(std::atan2(lookTarget.x, lookTarget.z) - std::atan2(facing.x, facing.z));
        const float pitch = WrapAngle(std::atan2(lookTarget.y, horizontal));
        // Approach works on plain numbers, so a target passing behind the unit from 175 to -175
        // degrees swings the head round through the front, not across the back.
        lookYaw = Approach(lookYaw, yaw, turn);
        lookPitch = Approach(lookPitch, pitch, turn);
    }
    // Each axis spreads over the bones its flags name.
    const auto weightsOf = [this](std::uint32_t first, std::uint32_t others, float* out) {
        const bool a = (lookFlags & first) != 0;
        const bool b = (lookFlags & others) != 0;
        // When the first bone takes no part, its share is split between the other two so the total
        // stays the same. Weights of 0.4, 0.3 and 0.3 become 0, 0.5 and 0.5. With the first bone
        // alone they become 1, 0 and 0.
        const float half = lookWeights[0] / 2.0f;
        out[0] = a && b ? lookWeights[0] : a ? 1.0f : 0.0f;
        out[1] = a && b ? lookWeights[1] : b ? lookWeights[1] + half : 0.0f;
        out[2] = a && b ? lookWeights[2] : b ? lookWeights[2] + half : 0.0f;
    };
    float yawWeights[3];
    float pitchWeights[3];
    weightsOf(kLookYawFirst, kLookYawOthers, yawWeights);
    weightsOf(kLookPitchFirst, kLookPitchOthers, pitchWeights);
    for (int bone = 0; bone < 3; ++bone)
        model.lookBones[bone] = {lookYaw * yawWeights[bone], lookPitch * pitchWeights[bone], 0.0f, 0.0f};
    model.lookEnable |= CUnitModel::kLookBones;
}

// Returns 1 when a look was set or the present one should stand, 0 when there is nothing to look
// at. It never resets the look itself; that is left to ResetLookAt.
int CUnit::LookAtControllerTarget() {
    const CUnitController* controller = status.controller;
    const CUnitController* chosen = controller != nullptr ? controller->target : nullptr;
    const CUnit* target = chosen != nullptr ? chosen->unit : nullptr;
    if (target == nullptr || !target->IsActive() || target->IsRemovePending() ||
        target->stateFlags.HasAny(0, kState1Fresh))
        return 0;
    std::int32_t mode = 0;
    if (currentAction == kActionLookHold) {
        // During this action the target is followed, by pitch only, until the motion reaches the
        // time in the record. After that the last look is held. Without a record it keeps
        // following.
        const std::uint8_t* row = actionRecord;
        if (row != nullptr && model.MotionTime() >= zuno::LoadF32(row + SActionRecordLayout::kFirstFrames))
            return 1;
        mode = 1;
    } else if (currentAction == kActionLookKeep) {
        // Reports success without a new target, so the look stays where it was.
        return 1;
    } else if (actionRecord == nullptr || !HasActionAttribute(actionRecord, kAttrLooks)) {
        return 0;
    }
    // Against such a target the look aims at the neck instead of the chest, unless this unit's own
    // flags match the pair.
    const bool lowHead = target->HasCharacterFlag(kCharacterLowHead) && !HasCharacterFlag(kCharacterLowHeadPair);
    const zuno::S_VECTOR4 head = RolePosition(*this, kRoleHead);
    zuno::S_VECTOR4 point = RolePosition(*target, lowHead ? kRoleNeck : kRoleChest);
    point.y += kLookRaise;
    zuno::S_VECTOR4 direction = {point.x - head.x, point.y - head.y, point.z - head.z, 0.0f};
    const float horizontal = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    const float length = std::sqrt(horizontal * horizontal + direction.y * direction.y);
    // Kept before the limit below, because the speed choice needs the true height difference.
    const float vertical = direction.y;
    // Holds steep looks to 30 degrees up or down. At 100 across and 100 up the sine is 0.71, so
    // the height becomes 57.7; at 50 up it is 0.45 and stays.
    if (length > kEpsilon && std::fabs(direction.y / length) > 0.5f)
        direction.y = std::clamp(direction.y, -horizontal * kLookSlope, horizontal * kLookSlope);
    const float dot = direction.x * facing.x + direction.y * facing.y + direction.z * facing.z;
    const bool unchanged = direction.x == lookTarget.x && direction.y == lookTarget.y && direction.z == lookTarget.z;
    // Targets level with or behind the facing are refused, and an unchanged direction needs a
    // little more than that to be accepted. NaN has to be tested by name because it fails the
    // other comparisons.
    if (length <= kEpsilon || dot <= 0.0f || (unchanged && dot <= 0.1f) || std::isnan(dot)) return 0;
    // A target far above or below and close by is followed slowly: 150 across gives pi / 4 per
    // second, and 100 or less gives 0, which stores the target without turning. This keeps the
    // head from spinning when the target is almost overhead.
    const float speed = std::fabs(vertical) > 150.0f && horizontal < 200.0f
                            ? std::max(horizontal - 100.0f, 0.0f) * kPi / 200.0f
                            : kLookFullSpeed;
    SetLookTarget(speed, direction, mode);
    return 1;
}

void CUnit::ClearPartBit2() {
    model.SetPartDisplayBit(CUnitModel::kPartBit2, false);
}

void CUnit::ClearPartBit4AndEventPatterns() {
    // Only entries holding the event pattern are emptied; other part patterns stay. Emptied parts
    // fall back to the unit's state pattern at the next UpdateStatePatterns.
    for (std::uint8_t& pattern : partEventPattern)
        if (pattern == kEventPartPattern) pattern = kNoPartPattern;
    model.SetPartDisplayBit(CUnitModel::kPartBit4, false);
}

void CUnit::ClearPartBit8() {
    model.SetPartDisplayBit(CUnitModel::kPartBit8, false);
}

void CUnit::SetPartBit4AndEventPatterns() {
    model.SetPartDisplayBit(CUnitModel::kPartBit4, true);
    // Overwrites whatever event pattern each part had. ClearPartBit4AndEventPatterns empties these
    // entries but does not bring the earlier ones back.
    std::fill(std::begin(partEventPattern), std::end(partEventPattern), kEventPartPattern);
}
