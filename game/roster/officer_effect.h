// An officer effect: a tactic or barrage an officer casts, held in one of the roster's 16 slots while it
// lasts. Part of the roster's saved head, so its layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

struct COfficerEffect {
    static constexpr std::int32_t kNoOfficer = 999;
    static constexpr std::int32_t kNoTeam = 3;
    // Target kinds: a field cell, an officer, every flagged area, the whole field around the first player.
    static constexpr std::int32_t kTargetCell = 0;
    static constexpr std::int32_t kTargetOfficer = 1;
    static constexpr std::int32_t kTargetAreas = 2;
    static constexpr std::int32_t kTargetField = 3;
    static constexpr std::int32_t kNoTarget = 4;
    static constexpr std::int32_t kSizeClasses = 4;

    // The values of a free slot.
    void Clear();
    bool IsFree() const { return officer == kNoOfficer; }

    std::uint8_t active;
    std::uint8_t custom;
    std::int32_t officer;
    std::int32_t team;
    std::int32_t targetKind;
    // A field cell (kind 0), or the target officer's index in targetX (kind 1).
    std::int32_t targetX;
    std::int32_t targetZ;
    std::uint16_t row;
    // 0..3: zone half-widths 0, 2, 5 and 7 cells.
    std::int32_t sizeClass;
    float interval;
    // Strength damage and area defence wear, in 1/10000.
    std::int32_t damage;
    std::int32_t areaWear;
    // Half-width in cells of the square the attacks land in.
    std::int32_t spread;
    float volleyInterval;
    float volleyJitter;
    std::uint8_t volleySize;
    std::uint16_t attackParameter;
    std::uint8_t fourVolleys;
    // Below 0 the effect ends after its frame.
    float endValue;
    float strikeTimer;
    float volleyTimers[4];
};
static_assert(sizeof(COfficerEffect) == 88);
static_assert(offsetof(COfficerEffect, officer) == 4);
static_assert(offsetof(COfficerEffect, row) == 24);
static_assert(offsetof(COfficerEffect, volleySize) == 56);
static_assert(offsetof(COfficerEffect, attackParameter) == 58);
static_assert(offsetof(COfficerEffect, fourVolleys) == 60);
static_assert(offsetof(COfficerEffect, endValue) == 64);
static_assert(offsetof(COfficerEffect, volleyTimers) == 72);

// The effect parameter table: rows of 19 16-bit columns in the parameter database (file 12848's table).
struct SOfficerEffectRowLayout {
    static constexpr std::uint32_t kTeam0Attack = 0;
    static constexpr std::uint32_t kOtherTeamsAttack = 1;
    static constexpr std::uint32_t kSecondAttack = 2;
    static constexpr std::uint32_t kThirdAttack = 3;
    static constexpr std::uint32_t kHeight = 5;
    static constexpr std::uint32_t kRotationX = 7;
    static constexpr std::uint32_t kRotationY = 8;
    static constexpr std::uint32_t kRotationZ = 9;
    // Tenths of a second.
    static constexpr std::uint32_t kInterval = 10;
    static constexpr std::uint32_t kDamage = 11;
    static constexpr std::uint32_t kAreaWear = 12;
    static constexpr std::uint32_t kSpread = 13;
    static constexpr std::uint32_t kVolleyInterval = 14;
    static constexpr std::uint32_t kVolleyJitter = 15;
    // Low bytes only.
    static constexpr std::uint32_t kVolleySize = 16;
    static constexpr std::uint32_t kAttackParameter = 17;
    static constexpr std::uint32_t kFourVolleys = 18;
    static constexpr std::uint32_t kColumns = 19;
};
