// Least form: the player, camera and model display calls only keep what they were asked in the record's own
// words; no model, camera set or player record follows them.
// The battle unit record: the fields that the shared gauge routines, the battle section and the character
// preview use. The unit code adds the rest of the record.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"
#include "game/sound/unit_voice.h"

class CUnitController;

// Gauges 2 and 3: a 16-bit value under its maximum, with a float copy that the HUD and the AI read.
struct SUnitGauge {
    std::int16_t maximum;
    std::int16_t value;
    float valueFloat;
};

class CUnit {
public:
    // Set when gauge 1 has just become full; the unit code clears it once it has acted on it.
    static constexpr std::uint32_t kEventGauge1Full = 0x80000;

    float gauge1 = 0.0f;
    std::int16_t gauge1Maximum = 0;
    SUnitGauge gauge2 = {};
    SUnitGauge gauge3 = {};
    std::uint32_t eventFlags = 0;

    // What the battle section reads and sets when enemies fall and players level up.
    static constexpr std::uint32_t kStateCounted = 0x2;
    static constexpr std::uint32_t kState1Linked = 0x80;

    // The linked unit while the link flag is set (null when the link is not made yet), else the unit itself.
    CUnit* ResolveLinkedUnit() { return (stateWord1 & kState1Linked) != 0 ? linkedUnit : this; }

    std::int32_t maxHealth = 1000;
    std::uint8_t unitClass = 0;  // 0 and 1 leaders, 2 officers, 3 and above rank and file
    std::uint32_t stateFlags = 0;
    std::uint32_t stateWord1 = 0;
    // The state bits of the unit's model that tell how it was defeated.
    std::uint32_t modelStateBits = 0;
    CUnit* linkedUnit = nullptr;
    CUnitController* controller = nullptr;

    static constexpr std::uint32_t kControlPlayer = 0x1;  // player-controlled

    // Whether the unit's sounds play without position. Voices muted by the option, forced and marked units
    // and the local player's units online come with the unit code; for now a player-controlled unit does.
    bool CanPlayVoice() const { return (controlFlags & kControlPlayer) != 0; }

    float position[3] = {};
    std::uint32_t controlFlags = 0;
    // 0x2: the battle manager's world attacker.
    std::uint32_t kindFlags = 0;
    // Orders the units; the world unit's is the largest.
    std::int32_t key = 0;
    CUnitVoice voice;

    static constexpr std::uint32_t kStateActive = 0x1;
    // What the character preview sets on its unit.
    static constexpr std::uint32_t kState1Preview = 0x400000 | 0x800;
    // The model's display bits, and its highlight bit.
    static constexpr std::uint32_t kModelDisplayBits = 0x1 | 0x800;
    static constexpr std::uint32_t kModelHighlightBit = 0x4000;
    static constexpr std::int32_t kNoPlayer = -1;

    bool IsActive() const { return (stateFlags & kStateActive) != 0; }
    // The unit is no longer a player's.
    void ReleaseFromPlayer();
    // Makes the unit player `player`'s.
    void AssignToPlayer(std::int32_t player);
    // The player's camera set follows the unit.
    void AttachPlayerCamera(std::int32_t player, std::int32_t follow);
    // Position (height offset from the model record) and facing.
    void SetPlacement(const zuno::S_VECTOR4& where, const zuno::S_VECTOR4& facingTo);
    // Sets or clears the display bits, or the highlight bit, of the model.
    void SetModelDisplay(std::int32_t on);
    void SetModelHighlight(std::int32_t on);
    // Flags the model state dirty so that the unit code removes the unit.
    void RequestModelUpdate(std::int32_t half);

    std::int32_t player = kNoPlayer;
    std::int32_t cameraPlayer = kNoPlayer;
    zuno::S_VECTOR4 placement = {};
    zuno::S_VECTOR4 facing = {0.0f, 0.0f, 1.0f, 0.0f};
    std::uint32_t modelBits = 0;
    std::int32_t removalRequested = 0;
    // Cleared by the preview when it takes the unit.
    std::uint8_t actionBytes[3] = {};
    // From the spawn record; the preview frames the model with them.
    std::int32_t modelId = -1;
    float modelSizeA = 0.0f;
    float modelSizeB = 0.0f;
    // The costume's model setting, -1 for none.
    std::int32_t modelSetting = -1;
};
