// A taken hit's damage, critical and defeat, and the guard, stun and hold gauges with their recovery.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "math/byte_reader.h"
#include "game/data/game_database_format.h"
#include "game/data/gauges.h"
#include "game/unit/attack_row.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"

namespace {

using Row = STable30Layout;

// Also used by RollCritical as the limit below which a critical chance counts as zero.
constexpr float kZeroLengthSquared = 1.1920929e-5f;
constexpr float kRounding = 1.1920929e-3f;
// The damage ratio counts up to three times the defence.
constexpr float kRatioCap = 3.0f;
// The most health a single hit can take, unless it is lethal and sets the health directly.
constexpr std::int32_t kMaxDamage = 32767;

// hitFlags of a hit event.
constexpr std::uint32_t kHitGrab = 0x40;
constexpr std::uint32_t kHitLethal = 0x200;
constexpr std::uint32_t kHitCauseKnockdown = 0x20000;
constexpr std::uint32_t kHitCauseSlam = 0x2000000;
constexpr std::uint32_t kHitCauseBlast = 0x4000000;
constexpr std::uint32_t kHitCauseCrush = 0x8000000;
// eventFlags of a hit event.
constexpr std::uint32_t kEventSideAttack = 0x2000;
constexpr std::uint32_t kEventClassRule = 0x8000;
constexpr std::uint32_t kEventBodyBlow = 0x10000;
constexpr std::uint32_t kEventGuardCrush = 0x20000;
constexpr std::uint32_t kEventDefeatAtOne = 0x40000;
constexpr std::uint32_t kEventBreaksGauges = 0x200000;
// Row hit flags.
constexpr std::uint32_t kRowAKeepsAlive = 0x10;
constexpr std::uint32_t kRowASoldierKill = 0x20;
constexpr std::uint32_t kRowABlast = 0x4000000;
constexpr std::uint32_t kRowBHold = 0x20000;
constexpr std::uint32_t kRowBBreaksStun = 0x2000000;
// The row's death-cause byte that names a special death.
constexpr std::uint8_t kSpecialDeathCause = 253;
constexpr std::uint16_t kHoldRefillRow = 48;
// Ailments during which the guard and the stun gauge take no damage.
constexpr std::uint32_t kGuardAilments = 0x2430E;
constexpr std::uint32_t kStunAilments = 0x2400E;
constexpr std::uint32_t kPhaseAilment = 0x100;
// typeFlags word 0.
constexpr std::uint32_t kTypeBackGuardBreak = 0x8;
constexpr std::uint32_t kTypeCloneBoss = 0x20;
constexpr std::uint32_t kTypeNoAilment1 = 0x4000;
constexpr std::uint32_t kTypeNoHold = 0x80000;
constexpr std::uint32_t kTypeAbility104 = 0x100000;
// kindFlags.
constexpr std::uint32_t kKindArmoured = 0x4000;
constexpr std::uint32_t kKindLastStandCheck = 0x20000;
constexpr std::uint32_t kKindAbility114 = 0x1000000;
// stateFlags word 0 bit 31 lets damage through the no-damage switch; word 1 0x100 stops recovery.
constexpr std::uint32_t kStateTakesDamage = 0x80000000u;
constexpr std::uint32_t kState1NoRecovery = 0x100;
constexpr std::uint8_t kSkillLevelArmour = 0x10;
constexpr std::uint8_t kSkillLevelStunPair = 0x8;
// Action attributes and types read here.
constexpr std::uint32_t kAttrDoubleRecovery = 8;
constexpr std::uint32_t kAttrSpecial = 32;
constexpr std::uint16_t kStunAction = 122;
constexpr std::uint16_t kHoldAction = 135;

// ComputeDamage also relies on this before it indexes playerHitCounters with attackerPlayer.
bool IsPlayerAttack(const HitEvent& event) {
    return event.attackerPlayer < 2;
}

// The damage-table index of class + 1, clamped to the table.
std::int32_t ClassIndex(std::uint8_t unitClass) {
    // Index 0 is left for callers that bypass the class: ComputeDamage picks it for event flag
    // 0x8000 and for the status flag kStatus1PlayerDamage0.
    return std::min<std::int32_t>(unitClass + 1, UnitActionTuning::kClassPercents - 1);
}

std::int16_t SideLevel(const UnitActionTuning& tuning, std::uint8_t side) {
    return tuning.sideLevel[std::min<std::int32_t>(side, UnitActionTuning::kSides - 1)];
}

// The level-difference factor of a computer unit's attack.
float LevelFactor(std::int32_t diff) {
    // The lower bounds belong to their band: a difference of 20 gives 1.2, 19 and -20 give 1.0,
    // and -21 gives 0.833.
    if (diff >= 60) return 2.0f;
    if (diff >= 40) return 1.5f;
    if (diff >= 20) return 1.2f;
    if (diff >= -20) return 1.0f;
    if (diff >= -40) return 0.833f;
    if (diff >= -60) return 0.666f;
    return 0.5f;
}

// The combo bonus index of a hit counter: 0 for none, the count - 1 up to 10, 9 above.
std::int32_t ComboIndex(std::uint16_t count) {
    if (count == 0) return 0;
    return std::min<std::int32_t>(count - 1, UnitActionTuning::kComboSteps - 1);
}

// The player test comes first, so the attacker's class has no say in a player's hit.
float DamageBase(const UnitActionTuning& tuning, const HitEvent& event) {
    if (IsPlayerAttack(event)) return tuning.damageBasePlayer;
    if (event.attackerClass <= 1) return tuning.damageBaseLeader;
    if (event.attackerClass == 2) return tuning.damageBaseOfficer;
    if (event.attackerClass == 3) return tuning.damageBaseClass3;
    return tuning.damageBaseSoldier;
}

bool IsFull(const SUnitGauge& gauge) {
    return gauge.value >= gauge.maximum;
}

}  // namespace

float GetElementBonus(const std::uint8_t* row, const HitEvent& event) {
    const std::int16_t element = static_cast<std::int16_t>(zuno::LoadU16(row + Row::kElement));
    // Elements 1 to 9 map to abilities 0 to 8. The value is read as signed, so 0xFFFF is -1 and
    // earns nothing.
    float bonus = element >= 1 && element <= 9 ? event.skills.GetAbility(element - 1) : 0.0f;
    if (event.HasHitFlag(kHitCauseBlast)) bonus += event.skills.GetAbility(19);
    return bonus;
}

// Shared by the stun and hold gauges; x is the sum of the caller's bonuses, and the result is the
// row's value times 1 + x, not below 0. A row value of 100 with x = 0 on a side attack by a class
// 4 unit gives 100 * (1 + 0.2 - 0.9) = 30.
float GetGaugeDamage(const std::uint8_t* row, const HitEvent& event, float x) {
    const std::int16_t element = static_cast<std::int16_t>(zuno::LoadU16(row + Row::kElement));
    float stun = zuno::LoadF32(row + Row::kStunDamage);
    if (element == 2 || element == 7) stun *= 0.5f;
    if ((event.eventFlags & kEventSideAttack) != 0) x += 0.2f;
    if (event.attackerClass >= 4) x -= 0.9f;
    return std::max(0.0f, stun * x + stun);
}

// Picks the direction in the order attack position, push vector, source point. The first points
// towards the attack position, the last away from the source. The result is the cosine between the
// unit's facing and that direction, so a positive value means the unit is pushed the way it faces,
// as when struck from behind. DamageGuard depends on that sign.
float CUnit::GetPushDirection(const HitEvent& event, zuno::S_VECTOR4* direction) const {
    float dx;
    float dz;
    if ((event.eventFlags & 0x20) != 0) {
        dx = event.attackPosition.x - position.x;
        dz = event.attackPosition.z - position.z;
    } else if ((event.eventFlags & HitEvent::kPush) != 0) {
        dx = event.pushVector.x;
        dz = event.pushVector.z;
    } else {
        dx = position.x - event.sourcePoint.x;
        dz = position.z - event.sourcePoint.z;
    }
    float lengthSquared = dx * dx + dz * dz;
    if (lengthSquared < kZeroLengthSquared) {
        // No direction to push along: the frame's random word scatters units struck at one point.
        const float angle =
            std::fmod(static_cast<float>(static_cast<std::uint32_t>(randomA) & 0xFFFFF), 6.2831855f);
        dx = std::sin(angle);
        dz = std::cos(angle);
        // Sine and cosine already form a vector of length 1, so the division below leaves it as it
        // is.
        lengthSquared = 1.0f;
    }
    const float length = std::sqrt(lengthSquared);
    const zuno::S_VECTOR4 dir = {dx / length, 0.0f, dz / length, 0.0f};
    if (direction != nullptr) *direction = dir;
    return facing.x * dir.x + facing.z * dir.z;
}

// True when ailment 0x100 is active and nothing in the hit overrides it: a positive bonus level, a
// strong attack, a grab or the attacker's ability 47. Such a hit costs no health in ApplyHitDamage
// but drains more of the stun gauge in DamageStun.
bool CUnit::IsSpecialPhaseHit(const HitEvent& event) const {
    return (ailmentFlags & kPhaseAilment) != 0 && event.bonusLevel <= 0 && event.strongAttack == 0 &&
           !event.HasHitFlag(kHitGrab) && !event.skills.Holds(47);
}

bool CUnit::IsInSpecialAction(const UnitActionContext& ctx) const {
    const std::uint8_t* record = ctx.GetActionRecord();
    if (record == nullptr) return false;
    const std::uint16_t type = GetActionId(record);
    return (type >= 90 && type <= 93) || HasActionAttribute(record, kAttrSpecial);
}

// The health below which ordinary damage can't take the unit in its current phase; 0 without
// phases or once the phase lies past the count or the five thresholds.
std::int32_t CUnit::GetHealthFloor() const {
    const std::uint8_t phase = status.healthPhase;
    if (status.healthPhaseCount == 0 || phase >= status.healthPhaseCount || phase >= 5) return 0;
    return status.healthPhaseThresholds[phase];
}

void CUnit::SubtractHealth(std::int32_t amount) {
    if (amount < 0) return;
    // Worked out in 64 bits so the subtraction can't overflow. With health 5200, a floor of 5000
    // and damage 500 the unit stops at 5000, not 4700.
    const std::int64_t left = std::int64_t{status.health} - amount;
    status.health = left >= status.maxHealth
                        ? status.maxHealth
                        : static_cast<std::int32_t>(std::max<std::int64_t>(GetHealthFloor(), left));
}

std::int32_t CUnit::RollCritical(const std::uint8_t* row, const HitEvent& event, float* multiplier) const {
    float base = event.criticalChance;
    if (status.gaugeFull != 0 && (skills.skillMasks[2] & 0x4) != 0)
        base -= static_cast<float>(skills.GetValueB(2));
    const float power = zuno::LoadU16(row + Row::kPower);
    // Power 10 and a base of 5 give 5 percent. A positive bonus level gives 110, which beats any
    // roll from 0 to 99. A negative chance passes the zero test but loses to every roll.
    const float chance = event.bonusLevel > 0 ? 110.0f : power * base * 0.1f;
    if (std::fabs(chance) < kZeroLengthSquared ||
        !(static_cast<float>(static_cast<std::uint32_t>(randomA) % 100) < chance))
        return 0;
    // From class 4 up a critical kills outright, and the multiplier is left as the caller set it.
    if (status.unitClass >= 4) return kOutrightKill;
    // This is a share added to the bonus sum in ComputeDamage, not a factor on the finished
    // damage, so a plain critical adds 0.5.
    float factor = 0.5f;
    if (event.strongAttack != 0) factor += event.skills.GetAbility(105) + event.skills.GetAbility(111);
    if (multiplier != nullptr) *multiplier = factor;
    return kCritical;
}

// Builds the damage in three stages: a sum of bonuses b, clamped into level; the ratio of attack
// to defence; and percentages that depend on who hits whom. It changes nothing on the unit. The
// event's skills belong to the attacker, the member skills to the unit being hit.
float CUnit::ComputeDamage(const UnitActionContext& ctx, const std::uint8_t* row, const HitEvent& event,
                           float multiplier) const {
    const UnitActionTuning& tuning = ctx.GetTuning();
    const CSkillSet& abilities = event.skills;
    const bool playerAttack = IsPlayerAttack(event);
    const bool strong = event.strongAttack != 0;
    const std::uint8_t defenderClass = status.unitClass;
    const auto a = [&](std::int32_t id) { return abilities.GetAbility(id); };

    float b = 1.0f;
    // A grab sets the sum instead of adding to it, so the line must stay ahead of the bonuses
    // below.
    if (event.HasHitFlag(kHitGrab)) b = (playerAttack ? 1.0f : 0.6f) + a(23);
    if ((event.eventFlags & kEventSideAttack) != 0 && !strong) b += 0.2f;
    if ((ailmentFlags & 0x80) != 0) b += 0.5f;
    if ((ailmentFlags & 0x2000) != 0 && playerAttack)
        b += tuning.comboBonus[ComboIndex(playerHitCounters[event.attackerPlayer])] - 1.0f;
    if ((ailmentFlags & 0x2) != 0) b += 0.2f + a(25);
    if ((ailmentFlags & 0x4) != 0) b += 0.2f + a(26);
    if ((ailmentFlags & 0x8) != 0) b += 0.2f + a(54);
    if ((ailmentFlags & 0x100000) != 0) b += a(56);
    // Either of the two ailments, or both, adds ability 57 once.
    if ((ailmentFlags & 0x20001) != 0) b += a(57);
    if ((ailmentFlags & 0x4000) != 0) b += 0.2f + a(28);
    if (status.statusFlags.HasAny(kStatusStunned, 0)) b += tuning.stunnedBonus * 0.01f + a(21);
    if (status.statusFlags.HasAny(0, kStatus1Held)) b += a(27);
    if ((event.eventFlags & HitEvent::kLinkedSkills) != 0) b += tuning.flaggedHitBonus * 0.01f;
    if (strong) {
        b += tuning.strongAttackBonus * 0.01f + a(22) + a(101);
        if (defenderClass <= 2) b += a(113);
        if (defenderClass >= 3) b += a(115);
        if ((kindFlags & kKindAbility114) != 0) b += a(114);
        if (identity.typeFlags.HasAny(kTypeAbility104, 0)) b += a(104);
        b += a(109) * static_cast<float>(event.abilityBonus);
    }
    if (status.gaugeFull != 0) {
        // A full gauge on the defender's side lowers the sum, and more so with the skill in bit
        // 0x4.
        b -= tuning.gaugeFullDefence * 0.01f;
        if ((skills.skillMasks[2] & 0x4) != 0) b -= static_cast<float>(skills.GetValueA(2)) * 0.01f;
    }
    if ((event.hitAilments & 0x1) != 0 && identity.typeFlags.HasAny(kTypeNoAilment1, 0)) b -= 0.75f;
    // Ability 24 replaces the defender's reduction for this attribute with a bonus.
    if (actionAttributes.HasAny(0x1, 0)) b += abilities.Holds(24) ? a(24) : -tuning.attr0Defence * 0.01f;
    if (event.sideBonus != 0) {
        b += a(29) * static_cast<float>(event.sideBonus);
        if (strong) b += a(110) * static_cast<float>(event.sideBonus);
    }
    b += (a(106) + a(107) + a(108)) * static_cast<float>(event.groupBonus);
    // The multiplier is RollCritical's result, or 0 without a critical. A negative bonus level
    // lowers the sum by half a point per level.
    b += GetElementBonus(row, event) + multiplier + static_cast<float>(event.bonusLevel) * 0.5f;
    if (event.bonusLevel > 0) b += a(59);

    // A power percent of 100 adds nothing, so level is then b plus a small rounding term. With 120
    // percent and b = 1.5 it is about 1.7. The clamp keeps any pile of bonuses or penalties
    // between a quarter and four times.
    const float level =
        std::clamp(static_cast<float>(event.powerPercent) * 0.01f - 1.0f + kRounding + b, 0.25f, 4.0f);
    const float base = DamageBase(tuning, event);
    const float attack =
        static_cast<float>(event.attackerAttack) * static_cast<float>(event.attackerAttackScale) * 0.01f;
    const float defence =
        static_cast<float>(status.stats[1]) * static_cast<float>(status.statScales[1]) * 0.01f;
    // Zero defence takes the cap directly, which avoids the division.
    const float ratio = defence > 0.0f ? attack / defence : kRatioCap;
    float sideFactor = 1.0f;
    if (tuning.sideLevelsOn != 0 && !playerAttack) {
        // Only attacks by computer units are scaled by the levels of the two sides. With event
        // flag 0x8000 a team other than 0 isn't weakened by a lower level.
        sideFactor = LevelFactor(SideLevel(tuning, event.attackerTeam) - SideLevel(tuning, status.side));
        if ((event.eventFlags & kEventClassRule) != 0 && event.attackerTeam != 0)
            sideFactor = std::max(sideFactor, 1.0f);
    }
    const float power = zuno::LoadU16(row + Row::kPower);
    const float g = static_cast<float>(tuning.globalDamagePercent) / 100.0f * base * power;
    const float capped = std::min(ratio, kRatioCap);
    // Only the last term sees level and the side factor; the extra and reduction percentages work
    // on the bare capped ratio. For g = 100, ratio 2, level 1.5, side factor 1, extra 10 and
    // reduction 20 the sum is 20 - 40 + 300 = 280.
    float damage = capped * g * static_cast<float>(event.extraPercent) * 0.01f -
                   capped * g * static_cast<float>(status.damageReductionPercent) * 0.01f +
                   g * level * std::min(ratio * sideFactor, kRatioCap);

    if (IsPlayerControlled()) {
        // The quarter is tested before the half, since health under a quarter meets both
        // conditions.
        if (static_cast<float>(status.health) < static_cast<float>(status.maxHealth) * 0.25f) {
            damage *= 0.5f;
        } else if (static_cast<float>(status.health) < static_cast<float>(status.maxHealth) * 0.5f) {
            damage *= 0.75f;
        }
        const std::int32_t index =
            (event.eventFlags & kEventClassRule) != 0 ? 0 : ClassIndex(event.attackerClass);
        damage *= static_cast<float>(tuning.damageToPlayerPercent[index]) * 0.01f;
    } else if (defenderClass >= 3 && !playerAttack) {
        // Between two units of class 3 and up without a player the damage stays unscaled.
        if (event.attackerClass < 3) damage *= tuning.soldierByLeaderPercent * 0.01f;
    } else if (playerAttack) {
        const std::int32_t index =
            status.statusFlags.HasAny(0, kStatus1PlayerDamage0) ? 0 : ClassIndex(defenderClass);
        damage *= static_cast<float>(tuning.playerDamagePercent[index]) * 0.01f;
    } else {
        // What is left is a computer unit's hit on a computer unit of class 2 or lower.
        damage *= tuning.leaderByNonPlayerPercent * 0.01f;
    }

    const std::uint32_t rowFlagsA = zuno::LoadU32(row + Row::kHitFlagsA);
    // Replaces the whole calculation with one point more than the health left. ApplyHitDamage can
    // still hold it back through protection or a health floor.
    if ((identity.typeKind == 1 && (rowFlagsA & kRowABlast) != 0) ||
        (identity.typeKind == 3 && (event.eventFlags & kEventBodyBlow) != 0))
        damage = static_cast<float>(status.health) + 1.0f;
    // A negative sum becomes 0, and so does NaN, because the comparison fails for it.
    return damage > 0.0f ? damage : 0.0f;
}

// Fills the struck unit's own gauge, faster the less health it has: power 10 counts as 30 below a
// quarter and as 20 below half. Nothing is gained during a special action or while the gauge is
// already full.
void CUnit::GainSpecialOnHit(const UnitActionContext& ctx, const std::uint8_t* row, const HitEvent& event) {
    if (IsInSpecialAction(ctx) || status.statusFlags.HasAny(0, kStatus1NoSpecialGain) ||
        status.gaugeFull != 0)
        return;
    const UnitActionTuning& tuning = ctx.GetTuning();
    float gain = zuno::LoadU16(row + Row::kPower);
    const float health = static_cast<float>(status.health);
    const float maximum = static_cast<float>(status.maxHealth);
    if (health < maximum * 0.25f) {
        gain *= 3.0f;
    } else if (health < maximum * 0.5f) {
        gain *= 2.0f;
    }
    if (event.attackerClass <= 2) {
        gain *= event.strongAttack != 0 ? tuning.specialGainStrong : tuning.specialGainLow;
    } else if (event.strongAttack != 0) {
        gain *= tuning.specialGainStrongSoldier;
    }
    // Added after the multipliers, so ability 18 is worth the same at any health.
    gain += skills.GetAbility(18);
    AdvanceGauge(status, identity.gaugeRate * gain);
}

// The attacker's counterpart to GainSpecialOnHit, scaled by the class of the unit hit and using
// the attacker's abilities. On an early return the output keeps its old value, so the caller has
// to initialise it.
void CUnit::GetAttackerGain(const UnitActionContext& ctx, float* out, const std::uint8_t* row,
                            const HitEvent& event, std::int32_t damage, bool critical) const {
    const float power = zuno::LoadU16(row + Row::kPower);
    if (damage <= 0 || power <= 0.0f || out == nullptr) return;
    const UnitActionTuning& tuning = ctx.GetTuning();
    float gain = tuning.attackerGainBase * power;
    if (status.unitClass <= 2) {
        gain *= event.strongAttack != 0 ? tuning.attackerGainStrong : tuning.attackerGainLow;
    } else if (event.strongAttack != 0) {
        gain *= tuning.attackerGainStrongSoldier;
    }
    gain += event.skills.GetAbility(18);
    if (critical) gain += event.skills.GetAbility(63);
    *out = gain;
}

void CUnit::DamageGuard(float x, const std::uint8_t* row, const HitEvent& event) {
    SUnitGauge& guard = status.gauge1;
    // The value x comes from GetPushDirection: a type with flag 0x8 loses its whole guard when
    // pushed the way it faces.
    if (IsDefeated() || (event.eventFlags & kEventBreaksGauges) != 0 ||
        (identity.typeFlags.HasAny(kTypeBackGuardBreak, 0) && x > 0.0f)) {
        guard.value = 0;
        guard.smoothed = 0.0f;
    } else if (guard.value == 0 && (ailmentFlags & kGuardAilments) != 0) {
        // An empty guard under one of these ailments is left alone, and the recovery delay isn't
        // renewed either.
        return;
    } else {
        const float base = zuno::LoadU16(row + Row::kGuardDamage);
        // A strong attack counts 1.0 and hides the side attack's 0.2; the two don't add up.
        float c = event.strongAttack != 0 ? 1.0f : (event.eventFlags & kEventSideAttack) != 0 ? 0.2f : 0.0f;
        if (event.attackerTeam != 0 && event.attackerClass <= 1 && !IsPlayerAttack(event)) c += 1.0f;
        if ((event.eventFlags & kEventGuardCrush) != 0) c += 1.0f;
        // The attacker's ability 53 works against the defender's ability 9.
        c += event.skills.GetAbility(53) - skills.GetAbility(9);
        if (event.bonusLevel > 0) {
            // A positive bonus level makes the loss 101 times the base, capped at the gauge's
            // maximum. A negative one drives a player's loss to 0, while computer units get half a
            // point off per level. Without either, base 20 on a plain side attack costs 20 * 1.2 =
            // 24.
            c = 100.0f;
        } else if (event.bonusLevel < 0) {
            c = IsPlayerControlled() ? -100.0f : c + static_cast<float>(event.bonusLevel) * 0.5f;
        }
        StepGauge(guard, -std::min(std::max(0.0f, c * base + base), static_cast<float>(guard.maximum)));
        // RecoverGuard takes the frame time off before it tests the delay, so adding it here
        // leaves a full second.
        guardRecoveryDelay = frameTime + 1.0f;
    }
    // The flag outlasts the empty gauge: RecoverGuard clears it only once the guard is full again.
    if (guard.value == 0 && !status.statusFlags.HasAny(kStatusGuardBroken, 0))
        status.statusFlags.words[0] |= kStatusGuardBroken;
}

namespace {

// A clone boss in its second health phase with fewer than three clones takes no stun or hold damage.
bool IsShieldedClone(const CUnit& unit) {
    return unit.identity.typeFlags.HasAny(kTypeCloneBoss, 0) && unit.identity.powerLevel < 3 &&
           unit.status.healthPhaseCount != 0 && unit.status.healthPhase == 2;
}

}  // namespace

void CUnit::DamageStun(const UnitActionContext& ctx, const std::uint8_t* row, const HitEvent& event) {
    SUnitGauge& stun = status.gauge2;
    // Players don't lose stun here, nor does a unit whose stun is spent or already empty. These
    // returns also leave the recovery delay untouched.
    if (stun.value == 0 || stun.maximum == 0 || status.statusFlags.HasAny(kStatusStunSpent, 0) ||
        IsPlayerControlled() || (ailmentFlags & kStunAilments) != 0 ||
        (event.eventFlags & HitEvent::kSoftHit) != 0 || IsShieldedClone(*this))
        return;
    const UnitActionTuning& tuning = ctx.GetTuning();
    const bool rowBreaks = (zuno::LoadU32(row + Row::kHitFlagsB) & kRowBBreaksStun) != 0;
    // Empties the gauge in one go, without regard to its size or to the stun bonuses.
    if (rowBreaks || (event.eventFlags & kEventBreaksGauges) != 0) {
        stun.value = 0;
        stun.smoothed = 0.0f;
        attackEvents |= kEventStunBreak;
    } else {
        float x = event.skills.GetAbility(11);
        if ((event.skills.skillLevel & kSkillLevelStunPair) != 0)
            x += static_cast<float>(event.skills.levelPairs[3][0]) * 0.01f;
        x += event.bonusLevel >= 0 ? static_cast<float>(event.bonusLevel)
                                   : static_cast<float>(event.bonusLevel) * 0.5f;
        // A tuning value of 60 percent adds 0.4, so hits that cost no health in this phase still
        // wear the unit down.
        if (IsSpecialPhaseHit(event)) x += (100.0f - tuning.specialPhaseStunPercent) * 0.01f;
        StepGauge(stun, -std::min(GetGaugeDamage(row, event, x), static_cast<float>(stun.maximum)));
        // A grab that empties the gauge while the unit's gaugeFull is 0 doesn't break it: one
        // point is put back, and the break is left to another hit.
        if (stun.value == 0) {
            const bool grab = event.HasHitFlag(kHitGrab);
            if ((!grab || status.gaugeFull != 0) && !status.statusFlags.HasAny(kStatusStunOpen, 0)) {
                attackEvents |= kEventStunBreak;
                if (rowBreaks) attackEvents |= kEventStunBreakRow;
            }
            if (grab && status.gaugeFull == 0) AddToGauge(stun, 1);
        }
    }
    stunRecoveryDelay = tuning.stunRecoveryDelay / 60.0f + frameTime;
}

void CUnit::DamageHold(const UnitActionContext& /*ctx*/, const std::uint8_t* row, const HitEvent& event) {
    if (IsDefeated() || identity.typeFlags.HasAny(kTypeNoHold, 0) || (ailmentFlags & kGuardAilments) != 0 ||
        IsShieldedClone(*this))
        return;
    SUnitGauge& hold = status.gauge3;
    // One hit takes at most the maximum less one, so a full gauge of 100 can't be emptied in a
    // single blow. The lower limit of 0 below covers a maximum of 0.
    const float amount = std::min(GetGaugeDamage(row, event, event.skills.GetAbility(12)),
                                  static_cast<float>(hold.maximum - 1));
    StepGauge(hold, -std::max(0.0f, amount));
    holdRecoveryDelay = frameTime + 10.0f;
}

// Has a side effect on player units: it sets the struggle count that RecoverStun watches, and it
// halves the time. With 5 recovery seconds and ability 10 at 0.2 a computer unit is stunned for 6
// seconds, a player for 3.
float CUnit::GetStunTime(const HitEvent& event) {
    float time = status.recoverySeconds * (1.0f + event.skills.GetAbility(10));
    if (IsPlayerControlled()) {
        struggleCount = 20;
        time *= 0.5f;
    }
    return time;
}

float CUnit::GetHoldTime(const UnitActionContext& ctx, const HitEvent& event) {
    // The tuning value counts sixtieths of a second, so 300 means 5 seconds, or 2.5 for a player.
    // The struggle count set below is the same one GetStunTime sets.
    float time = ctx.GetTuning().holdTime / 60.0f;
    if (IsPlayerControlled()) {
        struggleCount = 20;
        time *= 0.5f;
    }
    return time * (1.0f + event.skills.GetAbility(62));
}

void CUnit::RecoverGuard(const UnitActionContext& ctx) {
    if (IsDefeated() || stateFlags.HasAny(0, kState1NoRecovery) || model.partRatios != nullptr) return;
    const std::uint8_t* action = ctx.GetActionRecord();
    if (action == nullptr) return;
    guardRecoveryDelay -= frameTime;
    // Holds recovery off for as long as such an action lasts and lets it start almost at once
    // afterwards.
    if (IsLaunchMoveType(action)) guardRecoveryDelay = 0.01f;
    if (guardRecoveryDelay >= 0.0f) return;
    const float rate = HasActionAttribute(action, kAttrDoubleRecovery) ? 2.0f : 1.0f;
    StepGauge(status.gauge1, static_cast<float>(identity.guardRecoveryRate) * frameTime * rate);
    if (IsFull(status.gauge1)) status.statusFlags.words[0] &= ~kStatusGuardBroken;
}

// Runs the stun gauge both ways: it refills slowly while the unit isn't stunned, and ends the stun
// once the gauge is full. What ends a stun early does so by filling the gauge, so the flags are
// cleaned up in the one place at the end.
void CUnit::RecoverStun(const UnitActionContext& ctx) {
    if (IsDefeated() || stateFlags.HasAny(0, kState1NoRecovery)) return;
    const UnitActionTuning& tuning = ctx.GetTuning();
    const std::uint8_t* action = ctx.GetActionRecord();
    SUnitGauge& stun = status.gauge2;
    const bool stunned = status.statusFlags.HasAny(kStatusStunned, 0);
    stunRecoveryDelay -= frameTime;
    stunTimer -= frameTime;
    if (action != nullptr && IsLaunchMoveType(action)) stunRecoveryDelay = tuning.stunRecoveryDelay / 60.0f;
    if (action != nullptr && HasActionAttribute(action, kAttrDoubleRecovery)) {
        // The request is set further down while action 122 plays, so it is met here at the
        // earliest on the next call, in an action with attribute 8 and with another action queued.
        if (stunned && requestFlags.HasAny(kRequestStunRefill, 0) && ctx.queuedAction != nullptr) {
            FillGauge(stun);
            requestFlags.words[0] &= ~kRequestStunRefill;
        }
    } else if (stunRecoveryDelay < 0.0f && !stunned) {
        StepGauge(stun, tuning.stunRecoveryRate * 60.0f * frameTime);
    }
    if (action != nullptr && GetActionId(action) == kStunAction) requestFlags.words[0] |= kRequestStunRefill;
    // The stun ends when its time is up, when health sits on the phase's floor, or when a player
    // has used up the struggle count.
    if (stunned && (stunTimer < 0.0f || status.health == GetHealthFloor() ||
                    (IsPlayerControlled() && struggleCount < 1)))
        FillGauge(stun);
    if (stunned && IsFull(stun)) {
        // The spent flag makes DamageStun pass the unit over, so it can't be stunned again while
        // that flag stays set.
        status.statusFlags.words[0] = (status.statusFlags.words[0] & ~kStatusStunned) | kStatusStunSpent;
        stunRecoveryDelay = -1.0f;
        requestFlags.words[0] &= ~kRequestStunRefill;
    }
}

void CUnit::RecoverHold(const UnitActionContext& ctx) {
    if (IsDefeated()) return;
    const std::uint8_t* action = ctx.GetActionRecord();
    SUnitGauge& hold = status.gauge3;
    const bool held = status.statusFlags.HasAny(0, kStatus1Held);
    holdRecoveryDelay -= frameTime;
    holdTimer -= frameTime;
    holdTimer2 -= frameTime;
    // A launch puts recovery off by one second for a held unit and by five for a free one.
    if (action != nullptr && IsLaunchMoveType(action)) holdRecoveryDelay = held ? 1.0f : 5.0f;
    if (action != nullptr && HasActionAttribute(action, kAttrDoubleRecovery)) {
        if (held && requestFlags.HasAny(0, kRequest1HoldRefill) && ctx.queuedAction != nullptr) {
            FillGauge(hold);
            requestFlags.words[1] &= ~kRequest1HoldRefill;
        }
    } else if (holdRecoveryDelay < 0.0f) {
        // Unlike stun, the hold gauge keeps filling while the unit is held, at a fixed 50 per
        // second, so 100 points come back in about two seconds.
        StepGauge(hold, (held ? 50.0f : static_cast<float>(identity.holdRecoveryRate)) * frameTime);
    }
    if (action != nullptr && GetActionId(action) == kHoldAction) requestFlags.words[1] |= kRequest1HoldRefill;
    const bool stunned = status.statusFlags.HasAny(kStatusStunned, 0);
    // Also fills when a stunned unit stands at its health floor, whether or not it is held.
    if ((held && holdTimer < 0.0f) || (stunned && status.health == GetHealthFloor()) ||
        (held && IsPlayerControlled() && struggleCount < 1))
        FillGauge(hold);
    if (held && IsFull(hold)) {
        status.statusFlags.words[1] &= ~kStatus1Held;
        requestFlags.words[1] &= ~kRequest1HoldRefill;
    }
}

// Applies a hit in a set order: gauges, critical roll, damage, special gain, health, and last what
// happens at zero health. The return value is the result of the critical roll, which can be set
// even when protection kept the health unchanged.
std::int32_t CUnit::ApplyHitDamage(float* slotValue, const UnitActionContext& ctx, const std::uint8_t* row,
                                   const HitEvent& event, bool lethal) {
    const UnitActionTuning& tuning = ctx.GetTuning();
    if (tuning.noDamage != 0 && !stateFlags.HasAny(kStateTakesDamage, 0)) return 0;
    const std::uint32_t rowFlagsA = zuno::LoadU32(row + Row::kHitFlagsA);
    const std::uint32_t rowFlagsB = zuno::LoadU32(row + Row::kHitFlagsB);
    // Protection only sets the damage amount to 0. The gauges are still hit, and a lethal hit
    // doesn't look at it.
    const bool isProtected = status.statusFlags.HasAny(kStatusProtected, 0) || IsSpecialPhaseHit(event) ||
                             (kindFlags & kKindArmoured) != 0 || (skills.skillLevel & kSkillLevelArmour) != 0;
    lethal = lethal || event.HasHitFlag(kHitLethal) ||
             ((rowFlagsA & kRowASoldierKill) != 0 && status.unitClass >= 3);
    const bool wasDefeated = IsDefeated();
    const bool player = IsPlayerControlled();
    // Settled before any health is lost: a player with more than 1 health, and with the timer run
    // out, survives one killing hit.
    const bool lastStand = !wasDefeated && player && lastStandTimer < 0.0f && status.health > 1;

    DamageGuard(GetPushDirection(event, nullptr), row, event);
    if (!wasDefeated) DamageStun(ctx, row, event);
    if ((rowFlagsB & kRowBHold) != 0) DamageHold(ctx, row, event);

    // Stays 0 when there is no critical, so ComputeDamage can add it in either case.
    float multiplier = 0.0f;
    const std::int32_t critical = RollCritical(row, event, &multiplier);
    float damage = 0.0f;
    if (!lethal) damage = ComputeDamage(ctx, row, event, multiplier);
    if (lethal || (critical & 1) != 0) damage = static_cast<float>(status.health);
    // Comes before the health loss, so the low-health multipliers go by the health the unit had
    // when the hit landed.
    GainSpecialOnHit(ctx, row, event);

    std::int32_t dealt = 0;
    if (lethal) {
        // Sets the health directly, past both the phase floor and minHealthLeft.
        if (!wasDefeated) status.health = status.maxHealth > 0 ? 0 : status.maxHealth;
    } else {
        // Capped while still a float, since converting a value too large for an integer is
        // undefined.
        std::int32_t amount =
            isProtected ? 0 : static_cast<std::int32_t>(std::min(damage, static_cast<float>(kMaxDamage)));
        // With health 100 and 30 to be left, a hit for 90 takes 70; at 30 or less it takes
        // nothing.
        if (event.minHealthLeft >= 1)
            amount = status.health <= event.minHealthLeft
                         ? 0
                         : std::min(amount, status.health - event.minHealthLeft);
        // The difference counts the health really lost after floors and limits. It stays 0 for a
        // lethal hit, so that one brings the attacker no gain.
        const std::int32_t before = status.health;
        if (!wasDefeated) SubtractHealth(amount);
        dealt = before - status.health;
    }
    if (status.health <= 0 && !wasDefeated) {
        const bool keptAlive =
            (rowFlagsA & kRowAKeepsAlive) != 0 || status.statusFlags.HasAny(kStatusCannotDie, 0) ||
            (tuning.playersCannotDie != 0 && player) || requestFlags.HasAny(0, kRequest1LastStand);
        if (keptAlive) {
            status.health = std::min(status.maxHealth, 1);
        } else if (lastStand) {
            status.health = 1;
            // The timer has to fall below 0 before a last stand can save the unit again.
            lastStandTimer = 1.0f;
        }
    }
    if (slotValue != nullptr) GetAttackerGain(ctx, slotValue, row, event, dealt, (critical & 2) != 0);
    // Once requested, this counts among the reasons above that keep the unit alive at the next
    // killing hit.
    if (player && (kindFlags & kKindLastStandCheck) != 0 && status.health == 1 && identity.powerBonus < 2)
        requestFlags.words[1] |= kRequest1LastStand;

    if (status.health <= 0 && !wasDefeated) {
        // Keeps a computer unit of class 2 or lower at 1 health with a flag set, and skips the
        // killer, drop flags and reaction below.
        if (!player && status.unitClass <= 2 && !status.statusFlags.HasAny(kStatusOwnDefeat, 0)) {
            // An officer's defeat is the officer code's to handle.
            status.statusFlags.words[0] |= kStatusOfficerDefeat;
            SetHealth(1);
        } else if (status.statusFlags.HasAny(kStatusRetreats, 0)) {
            // The retreat is requested only the first time, while the flag and the 1 health are
            // set on each such hit.
            if (!status.statusFlags.HasAny(CUnitStatus::kRetreated, 0))
                requestFlags.words[1] |= kRequest1Retreat;
            status.statusFlags.words[0] |= CUnitStatus::kRetreated;
            status.health = std::min(status.maxHealth, 1);
        } else {
            if (!player && (event.eventFlags & kEventDefeatAtOne) != 0) {
                // Leaves 1 health but carries on into the defeat below, so the state flags, not
                // the health, show that this unit is beaten.
                status.health = 1;
                stateFlags.words[1] |= kState1DefeatAtOne;
            }
            killerSide = event.attackerTeam;
            // The kill goes to the attacker's link owner, or to nobody when the event has no
            // attacker.
            killer = event.attacker != nullptr ? event.attacker->GetLinkOwner() : nullptr;
            stateFlags.words[1] |= kState1Defeated;
            requestFlags.words[0] |= kRequestReaction;
            requestFlags.words[1] |= kRequest1CreditAttacker;
            // Each cause sets its own bit and none excludes another, so a strong grab leaves both
            // 0x80000000 and 0x10000000.
            if (event.HasHitFlag(kHitGrab)) dropFlags |= 0x80000000u;
            if (event.HasHitFlag(kHitCauseKnockdown)) dropFlags |= 0x40000000;
            if (event.strongAttack != 0) dropFlags |= 0x10000000;
            if (event.HasHitFlag(kHitCauseSlam)) dropFlags |= 0x8000000;
            if (event.HasHitFlag(kHitCauseBlast)) dropFlags |= 0x2000000;
            if (event.HasHitFlag(kHitCauseCrush)) dropFlags |= 0x4000000;
            if (row[Row::kDeathCause] == kSpecialDeathCause) dropFlags |= 0x1000000;
        }
    }
    // Comes after DamageHold, so the refill wins over this hit's own drain. RecoverHold then finds
    // the gauge full and releases the unit.
    if (event.rowIndex == kHoldRefillRow && status.statusFlags.HasAny(0, kStatus1Held))
        FillGauge(status.gauge3);
    // Set for protected and harmless hits too; only the no-damage return at the top passes it by.
    requestFlags.words[0] |= kRequestHitReceived;
    return critical;
}
