// A prepared row of the attack table read in place: flags, sizes, motion and what follows it.
#pragma once

#include <cstdint>

#include "math/byte_reader.h"
#include "game/data/game_database_format.h"

class AttackRow {
public:
    using Layout = STable30Layout;

    explicit AttackRow(const std::uint8_t* bytes) : bytes(bytes) {}

    // Kind flags.
    static constexpr std::uint32_t kKindPierces = 0x1;
    // Flies on where it touches the ground or the stage.
    static constexpr std::uint32_t kKindOutlivesGround = 0x2;
    static constexpr std::uint32_t kKindStill = 0x20;
    static constexpr std::uint32_t kKindFollowUpIfEarly = 0x100;
    static constexpr std::uint32_t kKindFollowsGround = 0x200;
    static constexpr std::uint32_t kKindAimed = 0x4000;
    static constexpr std::uint32_t kKindHandsOverEffects = 0x200000;
    // Launch flags.
    static constexpr std::uint32_t kLaunchRealStep = 0x4;
    static constexpr std::uint32_t kLaunchHittableMode0 = 0x20000000;
    static constexpr std::uint32_t kLaunchHittableMode1 = 0x40000000;
    // Hit flags.
    static constexpr std::uint32_t kHitASetsOffMode0 = 0x20000000;
    static constexpr std::uint32_t kHitBSetsOffMode1 = 0x200;

    const std::uint8_t* Bytes() const { return bytes; }
    std::uint32_t HitFlagsA() const { return zuno::LoadU32(bytes + Layout::kHitFlagsA); }
    std::uint32_t HitFlagsB() const { return zuno::LoadU32(bytes + Layout::kHitFlagsB); }
    std::uint32_t KindFlags() const { return zuno::LoadU32(bytes + Layout::kKindFlags); }
    std::uint32_t LaunchFlags() const { return zuno::LoadU32(bytes + Layout::kLaunchFlags); }
    float Float(std::uint32_t offset) const { return zuno::LoadF32(bytes + offset); }
    std::uint16_t U16(std::uint32_t offset) const { return zuno::LoadU16(bytes + offset); }
    std::uint16_t FollowUpRow() const { return U16(Layout::kFollowUpRow); }
    std::uint16_t PatternCount() const { return U16(Layout::kPatternCount); }

    // (kindMask AND kind flags) or (launchMask AND launch flags) is non-zero.
    bool HasFlags(std::uint32_t kindMask, std::uint32_t launchMask) const {
        return ((KindFlags() & kindMask) | (LaunchFlags() & launchMask)) != 0;
    }
    // The row is special and its special kind is `kind`.
    bool IsSpecialKind(std::uint16_t kind) const {
        return (KindFlags() & Layout::kKindSpecial) != 0 && U16(Layout::kSpecialKind) == kind;
    }

private:
    const std::uint8_t* bytes;
};
