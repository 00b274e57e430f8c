// The record of a hit that counts, written into the struck unit by hit resolution and read by its reactions.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "game/unit/skill_set.h"

class CAttackInstance;
class COfficer;
class CUnit;

struct HitEvent {
    // eventFlags.
    static constexpr std::uint32_t kPush = 0x1;
    static constexpr std::uint32_t kFirstHit = 0x4;
    static constexpr std::uint32_t kLinkedSkills = 0x80;
    static constexpr std::uint32_t kSoftHit = 0x1000;  // a recoil
    static constexpr std::uint32_t kTimersRun = 0x100000;
    static constexpr std::uint16_t kNoRowIndex = 0xFFFF;
    static constexpr std::int32_t kNoOfficerIndex = 999;

    bool HasHitFlag(std::uint32_t mask) const { return (mask & hitFlags) != 0; }

    zuno::S_VECTOR4 pushVector;
    zuno::S_VECTOR4 sourcePoint;
    zuno::S_VECTOR4 hitDirection;
    zuno::S_VECTOR4 attackPosition;
    zuno::S_VECTOR4 attackerBase;
    zuno::S_VECTOR4 attackerFacing;
    zuno::S_VECTOR4 aimPoint;
    zuno::S_VECTOR4 hitPosition;
    std::uint32_t eventFlags;
    std::uint32_t hitFlags;  // the attack's flags
    std::int32_t attackId;
    float criticalChance;
    std::uint8_t strongAttack;
    std::int8_t bonusLevel;
    std::uint8_t attackerClass;
    std::uint8_t attackerTeam;
    std::uint8_t attackerPlayer;  // 0 or 1 for a player's attack
    std::uint8_t sideBonus;       // far band, 0..3
    std::uint8_t groupBonus;      // near band, 0..3
    std::uint8_t abilityBonus;    // full-gauge kill band, 0..5
    std::uint8_t partIndex;
    std::uint16_t powerPercent;
    std::uint16_t hitEffectId;  // 0xFFFF = none
    std::uint16_t rowIndex;     // the launch row's index; kNoRowIndex for a body volume
    std::uint16_t attackerAttackScale;
    std::uint16_t attackerAttack;
    std::uint16_t extraPercent;
    std::int32_t officerIndex;
    std::int32_t minHealthLeft;
    std::uint32_t hitAilments;
    float attackerTimeLeft;
    float knockbackScale;
    CSkillSet skills;  // the attacker's
    CAttackInstance* attack;
    const std::uint8_t* row;
    CUnit* attacker;
    const std::uint8_t* attackerActions;
    std::int32_t attackerActionCount;
    const void* attackerMotionData;
    std::int16_t attackerMotionId;
    const std::uint8_t* powerOverride;
    COfficer* officer;
};
