// What a unit is spawned from: the request the unit manager's spawn operations fill and CUnit::Spawn reads.
#pragma once

#include <cstdint>

#include "math/math_types.h"

struct UnitSpawnParams {
    // Scale modes: the group row's scale, a random one of 0.85 to 1.00, 1.3, or `scale`.
    static constexpr std::uint32_t kScaleGroup = 0;
    static constexpr std::uint32_t kScaleRandom = 1;
    static constexpr std::uint32_t kScaleLarge = 2;
    static constexpr std::uint32_t kScaleGiven = 3;
    // Variants from here on ask for a random one.
    static constexpr std::int16_t kRandomVariant = 16;
    static constexpr std::uint8_t kNoSide = 0xFF;

    // Back to the defaults below.
    void Reset() { *this = UnitSpawnParams{}; }

    zuno::S_VECTOR4 position = {};
    zuno::S_VECTOR4 direction = {};
    // Types 0..211 are rows of the first unit tables, 212 and above of the second.
    std::int16_t typeId = -1;
    std::int16_t groupRow = -1;
    std::int16_t costumeId = -1;
    std::int16_t variant = -1;
    std::uint8_t spare0 = 0;
    // The side a summoned unit takes (kNoSide: the one its spawn gives it).
    std::uint8_t side = kNoSide;
    // 1: the model fades in.
    std::uint8_t fadeIn = 0;
    std::uint8_t spare1 = 0;
    std::int8_t modelParam = 0;
    // A player-slot unit: exposure group 1 and the player's draw flags.
    std::uint8_t isPlayer = 0;
    // Whether a player-slot unit binds its player's camera.
    std::uint8_t bindCamera = 1;
    std::uint8_t summoned = 0;
    // A partner unit: exposure group 2; for a summoned unit, whether it is shown as its owner's partner.
    std::uint8_t isPartner = 0;
    std::uint8_t groundMode = 1;
    // 1: the unit starts with kindFlags 0x200000 and never queries the ground.
    std::uint8_t noGround = 0;
    std::uint8_t spare2 = 0;
    std::uint32_t scaleMode = kScaleGroup;
    float scale = 1.0f;
};
