// Least form: without a model draw manager Create makes no instance at all and keeps only the ids and rows. A
// model effect and what a ghost step sets (alpha, colour, draw mask, detail level and the bone palette it
// freezes) are only kept. The per-part patterns and aura weights, the tilt, the look bones and the tint are
// only kept; no character gets a colour effect table or an aura entry yet.
// The model of a battle unit: its instance, its per-frame flag halves, and what the unit and battle code
// read of it.
#pragma once

#include <cstdint>

#include "game/render/model_instance.h"
#include "math/math_types.h"

class CHitVolumeSet;
class CPooledModelObject;
class CSwingChain;
class CUnit;
struct SMotionEntry;
namespace zuno {
class CSceneContext;
}

// The motion state of the model's instance: what the unit's action code plays and the model's motion
// evaluation samples, in seconds of motion time. While a blend runs the incoming motion is set and the
// current one empty.
struct SUnitMotionState {
    float blendSoFar;
    const SMotionEntry* incoming;
    const SMotionEntry* current;
    float endFrame;
    float frame;
    float blendWeight;
    std::int32_t loopCount;
    float elapsed;
    float blendStartFrame;
    // A timed overlay the motion evaluation plays over the motion (index kNoOverlay: none), and the two flags
    // that keep the secondary frame in use while an overlay plays.
    static constexpr std::uint16_t kNoOverlay = 0xFFFF;
    std::uint32_t overlayActive;
    float overlayDuration;
    float overlayElapsed;
    std::uint16_t overlayIndex;
    std::uint8_t overlayFlags[2];
};

// A 48-byte entry of a character's colour effect table: floats in words 0 to 6, 8 and 9 (the fade's or
// pulse's bounds, speeds, times and scroll speeds), the fade word 7 (non-zero: a fade, else a pulse), the
// red, green and blue channel bits, a flag byte, and the parts an aura entry pulses.
struct SColourEffectEntryLayout {
    static constexpr std::uint32_t kBytes = 48;
    static constexpr std::uint32_t kFadeWord = 28;
    static constexpr std::uint32_t kChannels = 40;
    static constexpr std::uint32_t kFlags = 41;
    static constexpr std::uint32_t kPartMask = 44;
    // Aura flags: the first weight rises (else falls); the second follows the first less the pulse.
    static constexpr std::uint8_t kFlagAuraRises = 0x1;
    static constexpr std::uint8_t kFlagAuraFollows = 0x2;
};

// What the unit's display step keeps on one part of its model: the state pattern and the requested pattern
// with their blend times (kNoPattern: none), the part's display bits and its two aura weights.
struct SUnitModelPartLook {
    static constexpr std::uint8_t kNoPattern = 0xFF;

    std::uint8_t statePattern = kNoPattern;
    std::uint8_t requestPattern = kNoPattern;
    std::uint8_t displayBits = 0;
    float stateBlend = 0.0f;
    float requestBlend = 0.0f;
    float auraWeights[2] = {};
};

// The colour effect of one part: a colour level and an alpha level that ramp between their bounds (or
// interpolate over a duration in timed mode), the colour channel shown and two scrolling texture phases.
struct ColorEffectSlot {
    // flags.
    static constexpr std::uint8_t kAlphaRising = 0x01;
    static constexpr std::uint8_t kAlphaClosing = 0x02;
    static constexpr std::uint8_t kAlphaAltSpeed = 0x04;
    static constexpr std::uint8_t kColorRising = 0x08;
    static constexpr std::uint8_t kColorClosing = 0x10;
    static constexpr std::uint8_t kColorAltSpeed = 0x20;
    static constexpr std::uint8_t kTimed = 0x40;
    static constexpr std::uint8_t kLocked = 0x80;
    // modeFlags.
    static constexpr std::uint8_t kPaused = 0x01;
    static constexpr std::uint8_t kAlphaEndsAtZero = 0x02;
    static constexpr std::uint8_t kColorEndsAtZero = 0x04;

    float colorHigh;
    float colorLow;
    float alphaHigh;
    float alphaLow;
    // Ramp mode: the rate per second; timed mode: the elapsed time.
    float speed;
    // Timed mode: the interpolation's length; ramp mode: what hold reloads to.
    float duration;
    // Timed mode: seconds after the duration until the slot ends (negative: never); ramp mode: the wait at
    // the bottom of the alpha ramp.
    float hold;
    float colorLevel;
    float alphaLevel;
    float scrollSpeedU;
    float scrollSpeedV;
    float scrollU;
    float scrollV;
    // The rate of the first ramp after a start, and of the closing ramp (0: end at once).
    float altSpeed;
    float fadeOutSpeed;
    std::uint8_t channel;
    // The channels the shown one is drawn from again at each new alpha cycle; 0 keeps it.
    std::uint8_t channelMask;
    std::uint8_t flags;
    std::uint8_t modeFlags;
};
static_assert(sizeof(ColorEffectSlot) == 64);

class CUnitModel {
public:
    // Per-frame flags: the unit manager releases a unit whose current half carries kFrameRemove; the two
    // visibility bits say whether each player's view shows the model.
    static constexpr std::uint32_t kFrameRemove = 0x1;
    static constexpr std::uint32_t kFrameVisiblePlayer0 = 0x4;
    static constexpr std::uint32_t kFrameVisiblePlayer1 = 0x8;
    // Whether each player's view draws the model's shadow.
    static constexpr std::uint32_t kFrameShadowPlayer0 = 0x40;
    static constexpr std::uint32_t kFrameShadowPlayer1 = 0x80;
    // drawFlags.
    static constexpr std::uint32_t kDrawDisplay = 0x1 | 0x800;
    static constexpr std::uint32_t kDrawOtherUnit = 0x10 | 0x20;
    // Cleared while a thinned unit keeps its last pose; the other follows the unit's action attribute 30.
    static constexpr std::uint32_t kDrawPoseUpdated = 0x400;
    static constexpr std::uint32_t kDrawAttribute30 = 0x1000;
    static constexpr std::uint32_t kDrawHighlight = 0x4000;

    // stateFlags: the model of a player or partner unit; a model drawn larger than 1.5.
    static constexpr std::uint32_t kStatePlayer = 0x10;
    static constexpr std::uint32_t kStateLarge = 0x80;
    // Exposure groups.
    static constexpr std::uint8_t kExposurePlayer = 1;
    static constexpr std::uint8_t kExposurePartner = 2;
    static constexpr std::uint8_t kExposureOther = 3;

    CUnitModel();

    // Empty: no instance, ids or rows.
    void Reset();
    // The model `id` in texture variant `variantId` from the model draw manager's pools: the parts of
    // `partMask`, its bounds, bone map and part settings (`partOption`), and a swing chain when asked. False
    // when no instance was free; the caller then calls Release. A built holder is released first.
    bool Create(std::int32_t id, std::int32_t partOption, std::int16_t variantId, std::uint32_t partMask,
                bool withSwingChain, bool clearTextureFlags);
    // Gives everything back to its pool, in the order it was taken; nothing on an empty holder. The ids,
    // rows and texture slot stay until the next Create or Reset.
    void Release();
    // The ids, the model's two rows (ids from kSecondTableFirstId in the second tables) and the texture slot:
    // the variant's when it is loaded, else the first loaded one of the row's variants.
    void SetModelIds(std::int32_t id, std::int16_t variantId);
    // Part objects for part 0 and the parts of the mask that have model data, with private parameter lists
    // for a cloned model; false for more than 32 parts, a missing object or lists that could not be copied
    // (what was made stays for Release).
    bool CreateParts(std::uint32_t partMask, bool cloneModelData, bool clearTextureFlags);
    bool SetupBounds();
    // A bone map from the pool of the skeleton's size; false (and the model unposeable) without one.
    bool SetupBoneMap();
    // The instance's motion words idle: no motions, full weight, no turn bone, a zero root-height test.
    bool ResetInstanceMotion();
    bool ApplyPartSettings(std::int32_t option);
    // The texture set of `variantId` on every part object (not the second ones) when that variant is loaded;
    // nothing otherwise.
    void SetTextureVariant(std::int16_t variantId);
    // The motion detail level: 2, or 0 for a model nearer than `nearLimit` in the half being written.
    void UpdateMotionDetail(float nearLimit, float farLimit);
    // Every pose bone's parent from the bone map.
    void RestorePoseParents();
    // Bone 0's translation from the bone matrices; zero without them.
    void GetRootPosition(float out[3]) const;
    // The bone matrices the instance's motion step composes this frame (null before its first frame block),
    // the skeleton's bone count and the part count; null and 0 without an instance.
    const zuno::S_MATRIX44* CurrentBoneMatrices() const;
    std::int32_t BoneCount() const;
    std::int32_t PartCount() const;
    // False for a model without an instance or whose bone map could not be made: nothing may pose, skin or
    // classify it.
    bool IsPoseable() const { return instance != nullptr && !unposeable; }
    // Takes a swing chain from the battle's pool, set up and not yet placed; false when the pool is empty.
    bool AttachSwingChain();
    CSwingChain* swingChain = nullptr;

private:
    // A zeroed half of the calling thread, for a holder without an instance.
    static SModelFrameHalf& DetachedHalf();
    void ReleaseSwingChain();
    // The character row's hit volume row and a set for it, both null without a row or a free set.
    void TakeHitVolumes();
    // Bit i set for each part below the instance's part count that has a part object; none without an
    // instance.
    std::uint32_t PresentParts() const;
    CPooledModelObject* PartObject(std::int32_t part) const;
    void SetColorChannel(ColorEffectSlot& slot, std::uint8_t channels, bool alwaysMask);
    // The bodies of the three updates, for models with something running.
    bool UpdateRunningMaterialFades(float dt);
    void UpdateBlinkingParts(float dt);
    void UpdateActiveColorSlots(float dt);

public:
    // Starts the model effect of a special attack on the model; the effects asked for are counted.
    void StartModelEffect();
    std::int32_t modelEffectCount = 0;

    // ---- what the unit's display step asks of the model ----
    static constexpr std::int32_t kParts = 32;
    // drawFlags: the model fades out (the aura shows instead).
    static constexpr std::uint32_t kDrawFadingOut = 0x2;
    // lookEnable: the three look bones and the gauge tint.
    static constexpr std::uint32_t kLookBones = 0x1C0;
    static constexpr std::uint32_t kLookTint = 0x200;
    // Part display bit of a part showing a state pattern.
    static constexpr std::uint8_t kPartState = 0x1;
    // The pattern every part shows over its own (kNoPattern: each part its default).
    void SetPartsPattern(std::uint8_t pattern);
    void RestorePartsPattern() { basePattern = SUnitModelPartLook::kNoPattern; }
    // The state pattern of a part, and its loss (the part then resets to its default).
    void SetPartStatePattern(std::int32_t part, std::uint8_t pattern, float blend);
    void ClearPartState(std::int32_t part);
    // The requested pattern of a part, its reset, and whether one still shows.
    void StartPartPattern(std::int32_t part, std::uint8_t pattern, float blend);
    void ResetPartPattern(std::int32_t part, float blend);
    bool IsPartPatternActive(std::int32_t part) const { return (requestMask & (1u << (part & 31))) != 0; }
    // ---- per-part material fades, blink and colour effects (part i uses slot i) ----
    // Moves part i's material vector from `from` to `to` over `duration` seconds; the ping-pong and
    // stop-at-end bits are set by the caller afterwards. The All forms act on every present part.
    void StartMaterialFade(std::int32_t part, const zuno::S_VECTOR4& from, const zuno::S_VECTOR4& to, float duration);
    void StartMaterialFadeAll(float duration, const zuno::S_VECTOR4& from, const zuno::S_VECTOR4& to);
    void StopMaterialFade(std::int32_t part);
    void StopAllMaterialFades();
    // StopMaterialFade on all 32 slots, present parts or not.
    void ResetMaterialFades();
    // True when a running fade of a present part was stepped.
    // Inline: most models are idle every frame, and the check alone costs less than the call.
    bool UpdateMaterialFades(float dt) { return materialEnabledMask != 0 && UpdateRunningMaterialFades(dt); }
    // Flashes every part towards `colour` and back, `seconds` each way.
    void StartColorFlash(const zuno::S_VECTOR4& colour, float seconds);
    // Blinks part i's alpha between 0.2 and 1.0 with a ramp peaking at `limit` seconds (0 or less: off); a
    // part that already blinks keeps its ramp position. A positive mode overrides the part's draw mode.
    void SetPartBlink(std::int32_t part, std::int32_t mode, float limit, float alpha);
    void SetBlinkAll(std::int32_t mode, float limit, float alpha);
    void ClearBlink();
    void UpdateBlinkAlpha(float dt) {
        if ((blinkEnabledMask | blinkActiveMask | blinkShownMask) != 0) UpdateBlinkingParts(dt);
    }
    // Ramp mode on part i's colour slot: alpha between a and b, colour between c and d; false when the slot
    // is locked or the part has no object.
    bool StartColorFade(std::int32_t part, float a, float b, float speed, float hold, float scrollSpeedU,
                        float scrollSpeedV, float c, float d, float altSpeed, float fadeOutSpeed,
                        std::uint8_t channels, bool keepLevels);
    // Timed mode on part i's colour slot: both levels move from start to end over `duration`, and the slot
    // ends `hold` seconds later (negative: it stays); `lock` refuses later starts. False when locked.
    bool StartColorPulse(std::int32_t part, float alphaStart, float alphaEnd, float colorStart, float colorEnd,
                         float scrollSpeedU, float scrollSpeedV, float duration, float hold, std::uint8_t channels,
                         bool lock);
    // Without force a ramp with a fade-out speed closes towards its end levels first; else the slot clears.
    void EndColorSlot(std::int32_t part, bool force);
    void ClearColorSlots();
    void UpdateColorEffects(float dt) {
        if (colorSlotActiveMask != 0) UpdateActiveColorSlots(dt);
    }
    // A channel 0 to 2 drawn from the mask's bits 0 to 2; an empty mask keeps `current`.
    static std::uint8_t PickColorChannel(std::uint8_t mask, std::uint8_t current);

    // The lean of the parts' cloth away from a push, and its end.
    void SetPartsClothForce(const zuno::S_VECTOR4& direction, float strength) {
        clothForceDirection = direction;
        clothForce = strength;
    }
    void ClearPartsClothForce() {
        clothForceDirection = {};
        clothForce = 0.0f;
    }
    // The gauge tint's material constants.
    void SetTintConstants(const zuno::S_VECTOR4& constants, float value) {
        tintConstants = constants;
        tintValue = value;
    }

    SUnitModelPartLook partLooks[kParts] = {};
    // The one-shot display bits, set or cleared on every part at once.
    static constexpr std::uint8_t kPartBit2 = 0x2;
    static constexpr std::uint8_t kPartBit4 = 0x4;
    static constexpr std::uint8_t kPartBit8 = 0x8;
    void SetPartDisplayBit(std::uint8_t bit, bool on) {
        for (SUnitModelPartLook& look : partLooks)
            look.displayBits = on ? look.displayBits | bit : look.displayBits & static_cast<std::uint8_t>(~bit);
    }
    std::uint8_t basePattern = SUnitModelPartLook::kNoPattern;
    // Parts that show a state pattern, parts that show a requested one; parts the aura pulses on and its
    // red, green and blue enables.
    std::uint32_t stateMask = 0;
    std::uint32_t requestMask = 0;
    std::uint32_t auraMask = 0;
    std::uint8_t auraChannels = 0;
    static constexpr std::uint32_t kSlots = 32;
    ColorEffectSlot colorSlots[kSlots] = {};
    std::uint32_t colorSlotActiveMask = 0;
    // Material fades: the value each part uses ((1, 1, 1, 1) when idle) and its two ends.
    zuno::S_VECTOR4 materialCurrent[kSlots];
    zuno::S_VECTOR4 materialFrom[kSlots] = {};
    zuno::S_VECTOR4 materialTo[kSlots] = {};
    float materialDuration[kSlots] = {};
    float materialElapsed[kSlots] = {};
    std::uint32_t materialEnabledMask = 0;
    std::uint32_t materialPingPongMask = 0;
    std::uint32_t materialStopAtEndMask = 0;
    // Blink: the ramp's peak and position (seconds) and the alpha it gives.
    float blinkLimit[kSlots] = {};
    float blinkValue[kSlots] = {};
    float blinkAlpha[kSlots];
    std::uint32_t blinkActiveMask = 0;
    std::uint32_t blinkEnabledMask = 0;
    std::uint32_t blinkRisingMask = 0;
    // Parts whose written blink alpha may differ from 1.0 (all at first, so that every part is written once).
    std::uint32_t blinkShownMask = ~0u;
    // The character's colour effect table (48-byte entries; colourTable -1: none) and its aura entry (null:
    // none).
    std::int32_t colourTable = -1;
    const std::uint8_t* colourEntries = nullptr;
    std::uint32_t colourEntryCount = 0;
    const std::uint8_t* auraEntry = nullptr;
    // Eight per-part timer groups of four (models with part ratios; below 0: idle).
    float partTimers[8][4] = {};
    zuno::S_VECTOR4 clothForceDirection = {};
    float clothForce = 0.0f;
    // The look bones' (yaw, pitch, 0, 0) and their enable word.
    zuno::S_VECTOR4 lookBones[3] = {};
    std::uint32_t lookEnable = 0;
    zuno::S_VECTOR4 tintConstants = {};
    float tintValue = 0.0f;

    // The instance's per-frame halves: the one drawn this frame, which unit code reads, and the one this
    // frame's jobs write, which is drawn next frame. A holder without an instance reads an all-zero half, and
    // what is written to it goes nowhere.
    SModelFrameHalf& CurrentHalf() { return instance != nullptr ? instance->CurrentHalf() : DetachedHalf(); }
    const SModelFrameHalf& CurrentHalf() const {
        return instance != nullptr ? instance->CurrentHalf() : DetachedHalf();
    }
    SModelFrameHalf& NextHalf() { return instance != nullptr ? instance->JobHalf() : DetachedHalf(); }
    const SModelFrameHalf& NextHalf() const {
        return instance != nullptr ? instance->JobHalf() : DetachedHalf();
    }
    // Sets or clears bits in both halves, so that they outlast the parity flip.
    void SetFrameFlags(std::uint32_t bits, bool on) {
        if (instance == nullptr) return;
        for (SModelFrameHalf& half : instance->halves)
            half.flags = on ? half.flags | bits : half.flags & ~bits;
    }

    // The engine's model instance; null while the unit has no model.
    CModelInstance* instance = nullptr;
    // The character's row of the hit volume table and the set taken for it; null without.
    const std::uint8_t* hitVolumeRow = nullptr;
    CHitVolumeSet* hitVolumes = nullptr;
    // Moves the hit volumes with their bones after the pose is known and switches them by the unit's
    // condition values (eight); nothing without a row, a set or bone matrices. (game/camera/hit_volume_set.cpp)
    void UpdateHitVolumes(const std::int16_t* values);
    // The model's 608-byte character row and its eight part ratios (null for models without per-part
    // health).
    const std::uint8_t* characterRow = nullptr;
    const float* partRatios = nullptr;
    // How the unit was defeated (bits 27, 28, 30 and 31 feed the battle's counters).
    std::uint32_t stateBits = 0;
    // The model's own draw flags (not a per-frame half): the display bits, the highlight bit, and the two
    // bits that draw it as a unit of no player.
    std::uint32_t drawFlags = 0;
    // The model id and texture variant asked for, and the resource-pool slot of the texture set in use.
    std::int16_t modelId = -1;
    std::int16_t variant = -1;
    std::int16_t textureSlot = -1;
    // The model's 352-byte row (characterRow is its 608-byte row).
    const std::uint8_t* modelRow = nullptr;
    std::uint32_t settingsWord = 0;
    std::uint32_t holderMode = 0;
    // The bone map could not be made.
    bool unposeable = false;
    // The costume's model setting, -1 for none.
    std::int32_t setting = -1;
    // Two sizes of the character's model record that framing cameras read: depth and height.
    float recordSizes[2] = {};
    std::uint32_t stateFlags = 0;
    // stateFlags the unit's requests set and clear (kStateBlendReset also by the part ratios, kStateHeldPose
    // while a player is held or holding).
    static constexpr std::uint32_t kStateRequested = 0x2;
    static constexpr std::uint32_t kStateBlendReset = 0x4;
    static constexpr std::uint32_t kStateHeldPose = 0x8;
    // The lights the model is drawn with: its unit's scene context, once the unit's late step copied them.
    const zuno::CSceneContext* sceneContext = nullptr;
    // The model's two blend values.
    float blendValues[2] = {};
    std::uint8_t exposureGroup = 0;
    // Set from the unit's group row.
    std::int32_t groupWord = 0;

    // A ghost model's frozen pose and look: the bone palette it copied, its opacity, colour (this frame's
    // and the previous), the draw flags it takes from its unit and its detail level.
    const zuno::S_MATRIX44* bonePalette = nullptr;
    float alpha = 1.0f;
    zuno::S_VECTOR4 colour = {1.0f, 1.0f, 1.0f, 1.0f};
    zuno::S_VECTOR4 previousColour = {1.0f, 1.0f, 1.0f, 1.0f};
    std::uint32_t drawMask = 0;
    std::int32_t detailLevel = 0;

    // The instance's three motion steps of the frame, set by the movement pass (0 while paused).
    float motionSteps[3] = {};
    // The time of the second motion layer, which plays the unit's secondary action.
    float secondMotionTime = 0.0f;
    SUnitMotionState motionState = {};
    // The motion the model plays: its current time and its length, in seconds. They are the motion state's
    // frame and end frame, which the unit's motion pass advances.
    float MotionTime() const { return motionState.frame; }
    float MotionLength() const { return motionState.endFrame; }
    // The root-motion slot: the root's movement over the previous motion step (in the unit's own frame at
    // scale 1), the root's rotation as a quaternion (x, y, z, w), and the root height the unit hands back.
    zuno::S_VECTOR4 rootDelta = {};
    zuno::S_VECTOR4 rootRotation = {0.0f, 0.0f, 0.0f, 1.0f};
    float rootHeight = 0.0f;
    // The unit's bank angle (radians) while it is not zero, and its flag.
    float bankAngle = 0.0f;
    std::uint8_t bankFlag = 0;
};
