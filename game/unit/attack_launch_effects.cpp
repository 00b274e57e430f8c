// What a launch does to its owner beyond placing the attack: the special kinds, the voice-line group, the
// lent attack trail and the summoned units a row dismisses; and what an ending attack gives back.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_param_table.h"
#include "game/camera/camera_director.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/game_camera.h"
#include "game/roster/battle_roster.h"
#include "game/sound/se_manager.h"
#include "game/sound/voice_line_table.h"
#include "game/stage/stage_manager.h"
#include "math/vector_math.h"
#include "game/data/character_pair_table.h"
#include "game/data/progress_record.h"
#include "game/unit/attack_instance.h"
#include "game/render/post_effect_controller.h"
#include "game/stage/area_grid.h"
#include "game/unit/attack_row.h"
#include "game/unit/called_units.h"
#include "game/unit/unit.h"
#include "game/unit/unit_gauge_moves.h"

namespace {

using Layout = STable30Layout;

// Added before flooring so that a gauge a hair short of a whole number through float error still
// counts as whole: 99.9995 plus this floors to 100.
constexpr float kRounding = 0.0011920929f;
// stateFlags word 1: boosted by a special kind 5 attack.
constexpr std::uint32_t kState1Boosted = 0x100;
constexpr std::uint32_t kState1BoostPending = 0x10000;
// ailmentFlags: the special-move phases, and their one-shot requests to come back after a boost.
constexpr std::uint32_t kPhaseA = 0x100;
constexpr std::uint32_t kPhaseB = 0x200;
// StartBoost puts these two bits in oneShotFlags, not ailmentFlags, when it suspends a phase, and
// EndBoost tests and clears them there.
constexpr std::uint32_t kOneShotPhaseA = 0x80000;
constexpr std::uint32_t kOneShotPhaseB = 0x100000;
// statusFlags word 0: stunned.
constexpr std::uint32_t kStatusStunned = 0x40;

// A value of the battle constants; 0 while none are loaded.
float BattleConstant(std::int32_t index) {
    const CBattleParamTable* table = GetBattleParamTable();
    const float* value = table != nullptr ? table->GetFloat(index) : nullptr;
    return value != nullptr ? *value : 0.0f;
}

// current := clamp(current + amount, 0, maximum), and its smoothed copy.
void AddToGauge(SUnitGauge& gauge, std::int32_t amount) {
    // The sum is formed in 32 bits and clamped before it is narrowed: 30000 plus 10000 with a
    // maximum of 32000 gives 32000 instead of wrapping round.
    gauge.value = static_cast<std::int16_t>(std::clamp<std::int32_t>(gauge.value + amount, 0, gauge.maximum));
    gauge.smoothed = static_cast<float>(gauge.value);
}

// The point's place on the screen (clip x and y over w); false when it lies on the eye's plane.
bool ProjectToScreen(const zuno::S_MATRIX44& viewProjection, const zuno::S_VECTOR4& point, float* out) {
    float clip[4];
    for (int column = 0; column < 4; ++column)
        clip[column] = point.x * viewProjection.m[0][column] + point.y * viewProjection.m[1][column] +
                       point.z * viewProjection.m[2][column] + point.w * viewProjection.m[3][column];
    // The divide by w needs this test. On false, out stays unwritten, so the caller has to skip
    // the point.
    if (clip[3] == 0.0f) return false;
    out[0] = clip[0] / clip[3];
    out[1] = clip[1] / clip[3];
    return true;
}

// The timer goes to -1 rather than 0 so that StartSlowMotion, which wants a strictly greater time,
// afterwards accepts any length from 0 upwards.
void EndSlowMotion(CBattleManager* manager) {
    if (manager == nullptr) return;
    manager->timeScaleTimer = -1.0f;
    manager->timeScale = 1.0f;
}

// Starts a slow motion of `scale` for `seconds` unless a longer one runs.
void StartSlowMotion(CBattleManager* manager, float scale, float seconds) {
    // Only the durations are compared, not the scales: with the timer at 2 seconds and a scale of
    // 0.1, a request for 1.5 seconds at 0.03 is dropped, and so is one of equal length. The
    // negated test also turns away a NaN duration.
    if (manager == nullptr || !(seconds > manager->timeScaleTimer)) return;
    manager->timeScale = scale;
    manager->timeScaleTimer = seconds;
}

// Special kind 1: the special gauge fills by the row's power in percent of its maximum.
void FillSpecialGauge(CUnit& owner, const AttackRow& row) {
    CUnitStatus& status = owner.status;
    if (status.gaugeFull != 0) return;
    const float maximum = static_cast<float>(status.gaugeMax);
    const float before = std::floor(status.gaugeValue + kRounding);
    status.gaugeValue =
        std::clamp(status.gaugeValue + maximum * static_cast<float>(row.U16(Layout::kPower)) / 100.0f, 0.0f, maximum);
    constexpr std::uint32_t kStatusGaugeReached = 0x80000;
    // The flag marks the crossing, not the state, so it is set on the step from below the maximum
    // to it. Both sides use the same rounding; otherwise a value a hair under the maximum could
    // count as a crossing twice.
    if (before < maximum && std::floor(status.gaugeValue + kRounding) >= maximum)
        status.statusFlags.words[0] |= kStatusGaugeReached;
}

// Special kind 2: a heal by the row's power in percent of the maximum health, half for units of no player,
// raised by skill 44.
void Heal(CUnit& owner, const AttackRow& row) {
    constexpr std::uint8_t kSkillHeal = 44;
    // Skill 44 raises the amount after the halving. With 1000 maximum health and a power of 30, a
    // unit of no player starts from 300, drops to 150, and a skill value of 20 makes it 180. The
    // cast in the last line drops any fraction.
    float amount = static_cast<float>(owner.status.maxHealth) * static_cast<float>(row.U16(Layout::kPower)) / 100.0f;
    if (!owner.IsPlayerControlled()) amount *= 0.5f;
    if (owner.skills.Holds(kSkillHeal)) amount += amount * static_cast<float>(owner.skills.GetValueA(kSkillHeal)) / 100.0f;
    owner.AddHealth(static_cast<std::int32_t>(amount));
}

}  // namespace

void CUnit::AddHealth(std::int32_t amount) {
    if (IsDefeated()) return;
    // Widened to 64 bits so that a huge amount can't overflow before the clamp to 0 and the
    // maximum.
    const std::int64_t health = static_cast<std::int64_t>(status.health) + amount;
    status.health = static_cast<std::int32_t>(std::clamp<std::int64_t>(health, 0, status.maxHealth));
}

void CUnit::DismissSummons() {
    for (CUnit** slots : {summonSlotsA, summonSlotsB}) {
        for (int i = 0; i < 8; ++i) {
            CUnit* summoned = slots[i];
            // Only linked units that name this one as their summoner and aren't marked to outlive
            // it are removed. The rest keep their slot, which SummonUnit still counts as taken.
            if (summoned == nullptr || (summoned->kindFlags & kKindLinked) == 0 || summoned->summoner != this ||
                (summoned->kindFlags & kKindSurvivesOwner) != 0)
                continue;
            summoned->RequestRemove(0);
            slots[i] = nullptr;
        }
    }
}

void CAttackInstance::RunOwnerSideEffects(const AttackRow& launchRow) {
    if (owner == nullptr) return;
    CUnit& o = *owner;
    constexpr std::uint32_t kLaunchSummons = 0x20000 | 0x80000;
    // Comes before SpreadVoiceGroup, which walks the summon slots, so a unit summoned here gets
    // the row's voice group too. It also comes before the dismissal, so a row with both flags can
    // remove what it has just summoned.
    if (launchRow.HasFlags(0, kLaunchSummons)) SummonUnit(o, launchRow);
    constexpr std::uint32_t kLaunchCallsFormation = 0x8000;
    if (launchRow.HasFlags(0, kLaunchCallsFormation) && o.IsPlayerControlled()) CallFormation(o);
    constexpr std::uint32_t kLaunchDismisses = 0x10000;
    constexpr std::uint32_t kCharacterKeepsSummons = 0x10000;
    constexpr std::uint32_t kRequest1Interrupt = 0x8;
    if (launchRow.HasFlags(0, kLaunchDismisses)) {
        if (!o.HasCharacterFlag(kCharacterKeepsSummons)) o.DismissSummons();
        o.requestFlags.words[1] |= kRequest1Interrupt;
    }
    constexpr std::uint32_t kLaunchPostEffects = 0x70;
    if (launchRow.HasFlags(0, kLaunchPostEffects)) StartScreenPostEffect(launchRow);
    constexpr std::uint32_t kLaunchTransforms = 0x10000000;
    // The same 16-bit field serves several readers: a pair table entry here and in SummonUnit, a
    // line group for the reply below, and the special kind proper when the row's special flag is
    // set. The flags decide which meaning holds.
    const std::uint16_t pairEntry = launchRow.U16(Layout::kSpecialKind);
    if (launchRow.HasFlags(0, kLaunchTransforms) && pairEntry != Layout::kNoRow &&
        (o.transformDepth == 0 || o.transformDepth == 1)) {
        // The slot of the owner's depth takes what a later transformation turns it into.
        const SCharacterPair pair = GetCharacterPair(o.identity.typeId, pairEntry);
        o.transformSlots[o.transformDepth][0] = pair.type;
        o.transformSlots[o.transformDepth][1] = pair.groupRow;
    }
    // Read as signed so that 0xFFFF becomes -1, which means no group and leaves each unit's
    // current one in place.
    const auto group = static_cast<std::int16_t>(launchRow.U16(Layout::kVoiceGroup));
    if (group != -1) SpreadVoiceGroup(o, group);
    o.OnSpecialAttackLaunch(launchRow.Bytes());
    o.OnPowerHit(launchRow.Bytes());
    // The owner answers with a line of the row's line group, picked by weight.
    constexpr std::uint32_t kKindReplyLine = 0x10000000;
    constexpr std::int32_t kFirstVoiceSet = 0;
    CVoiceLineTable* lines = GetVoiceLineTable();
    if (launchRow.HasFlags(kKindReplyLine, 0) && lines != nullptr)
        lines->PlayLine(o.GetVoicePortraitId(), launchRow.U16(Layout::kSpecialKind), kFirstVoiceSet, &o);
    TakeAttackTrail(launchRow);
}

void CAttackInstance::SummonUnit(CUnit& o, const AttackRow& launchRow) {
    constexpr std::uint16_t kLastPairEntry = 3;
    constexpr std::uint16_t kGroundedEntry = 22;
    constexpr std::uint32_t kState1Partnered = 0x10;
    constexpr std::uint32_t kLaunchSummonA = 0x20000;
    constexpr std::uint32_t kLaunchSummonB = 0x80000;
    constexpr std::uint32_t kKindGrounded = 0x800000;
    constexpr std::int32_t kModeSummon = 1;
    constexpr std::int32_t kModeSecondSummon = 2;
    CBattleManager* manager = GetBattleManager();
    // Linked units and world attackers summon nothing, so a summoned unit that is linked can't
    // start a chain of further summons.
    if (manager == nullptr || (o.kindFlags & (CUnit::kKindLinked | CUnit::kKindWorldAttacker)) != 0) return;
    const std::uint16_t entry = launchRow.U16(Layout::kSpecialKind);
    const bool partnered =
        o.stateFlags.HasAny(0, kState1Partnered) && o.partnerUnit != nullptr && o.partnerUnit->IsActive();
    SLinkedSpawnValues values;
    // The default is the owner's own type and group row. It stands for entries above 3, entry 22
    // among them; lower entries overwrite it from the pair table.
    values.type = o.identity.typeId;
    values.groupRow = o.identity.groupRow;
    // Entries 0 to 3 name a unit of the pair table of the owner's character (its partner's when partnered).
    if (entry <= kLastPairEntry) {
        const SCharacterPair pair = GetCharacterPair((partnered ? o.partnerUnit : &o)->identity.typeId, entry);
        if (pair.type == SCharacterPair::kNoType) return;
        values.type = pair.type;
        values.groupRow = pair.groupRow;
    }
    // A partnered owner fills the second set of slots, so its summons and those made alone each
    // have their own limit of 8. With no free slot the launch goes on without a summon.
    CUnit** slots = partnered ? o.summonSlotsB : o.summonSlotsA;
    std::int32_t free = 0;
    while (free < 8 && slots[free] != nullptr) ++free;
    if (free == 8) return;
    const std::int32_t mode =
        launchRow.HasFlags(0, kLaunchSummonB) && !launchRow.HasFlags(0, kLaunchSummonA) ? kModeSecondSummon : kModeSummon;
    CUnit* summoned = manager->SpawnLinkedUnit(&o, values, Position(), o.facing, 0, mode, this, 0);
    slots[free] = summoned;
    if (summoned == nullptr || entry != kGroundedEntry) return;
    summoned->kindFlags |= kKindGrounded;
    const CAreaGrid* grid = GetStageAreaGrid();
    // The unit appears at the attack's position, which may lie in a blocked area; it then takes
    // the owner's place. Both positions are moved so that they don't disagree.
    if (grid != nullptr && grid->IsInArea(CAreaGrid::kBlockedArea, summoned->position)) {
        summoned->position = o.position;
        summoned->basePosition = o.basePosition;
    }
}

void CAttackInstance::CallFormation(CUnit& o) {
    constexpr std::uint32_t kEventCalled = 0x80000;
    constexpr std::int32_t kPresetFormation = 6;
    CBattleManager* manager = GetBattleManager();
    const std::int32_t player = o.GetPlayerIndex();
    if (manager == nullptr || player < 0 || player >= CBattleManager::kPlayers) return;
    // Earlier formation units have to go first, because the loop below overwrites slots and would
    // leave them with no slot to be found by.
    ReleaseFormationOfficers(&o);
    SOfficerBlock& block = manager->officerBlocks[player];
    const std::int32_t n = std::min<std::int32_t>(block.count, 16);
    for (std::int32_t k = 0; k < n; ++k) {
        CUnit* called = CUnit::CallSupportCharacter(&o, Position(), 1);
        if (called == nullptr) continue;
        called->attackEvents |= kEventCalled;
        // This is the mark by which ReleaseFormationOfficers finds the unit at the next call.
        called->pairFlags |= kPairFormation;
        block.officers[k] = called;
        PlaceCalledUnit(*called, o, k, n);
    }
    if (CPostEffectController* post = GetPostEffectController()) post->StartPresetSlot(player, kPresetFormation);
}

// Writes the group straight into each unit within reach and doesn't pass it on from there, so
// units that hold or ride one another can't make it loop.
void CAttackInstance::SpreadVoiceGroup(CUnit& o, std::int16_t group) {
    o.voiceLineGroup = group;
    for (CUnit* unit : {o.holding, o.heldBy, o.mountUnit})
        if (unit != nullptr) unit->voiceLineGroup = group;
    if ((o.kindFlags & CUnit::kKindLinked) != 0 && o.summoner != nullptr) o.summoner->voiceLineGroup = group;
    for (CUnit** slots : {o.summonSlotsA, o.summonSlotsB})
        for (int i = 0; i < 8; ++i)
            if (slots[i] != nullptr) slots[i]->voiceLineGroup = group;
    // Units partnered with the owner or with one of its linked units speak with it.
    constexpr std::uint32_t kState1Partnered = 0x10;
    const CBattleManager* manager = GetBattleManager();
    if (manager == nullptr || manager->units == nullptr) return;
    for (std::int32_t i = 0; i < manager->unitCount; ++i) {
        CUnit* unit = manager->units[i];
        if (unit == nullptr || !unit->IsActive() || !unit->stateFlags.HasAny(0, kState1Partnered)) continue;
        const CUnit* partner = unit->partnerUnit;
        if (partner != nullptr && (partner == &o || ((partner->kindFlags & CUnit::kKindLinked) != 0 &&
                                                     partner->summoner == &o)))
            unit->voiceLineGroup = group;
    }
}

void CAttackInstance::TakeAttackTrail(const AttackRow& launchRow) {
    constexpr std::uint32_t kLaunchUsesTrail = 0x8;
    constexpr std::uint16_t kTrailRow = 2;
    constexpr std::uint16_t kSecondTrailRow = 41;
    constexpr std::uint32_t kKindTrailUser = 0x2000;
    // Row 2 takes a trail even without the launch flag; row 41 still needs the flag and then gets
    // the second trail.
    const std::uint16_t index = launchRow.U16(Layout::kIndex);
    CBattleManager* manager = GetBattleManager();
    if (manager == nullptr || (!launchRow.HasFlags(0, kLaunchUsesTrail) && index != kTrailRow)) return;
    if (!owner->IsPlayerControlled() && (owner->kindFlags & kKindTrailUser) == 0) return;
    // Goes through the link owner, so a linked unit draws on the trail of the player it belongs
    // to.
    const std::int32_t player = owner->GetLinkOwner()->GetPlayerIndex();
    if (player != 0 && player != 1) return;
    SAttackTrail* trail = manager->SetAttackTrail(player, index == kSecondTrailRow ? 1 : 0, this);
    if (trail == nullptr) return;
    // Whatever an earlier user counted in the trail would otherwise carry over into this attack.
    // The trail is the manager's; externalHits only points at it.
    trail->count = 0;
    externalHits = trail;
}

void CAttackInstance::RunSpecialKind(const AttackRow& launchRow) {
    if ((launchRow.KindFlags() & Layout::kKindSpecial) == 0 || owner == nullptr) return;
    CUnit& o = *owner;
    CBattleManager* manager = GetBattleManager();
    // Kinds 0, 14 and 23 have no case here: StartCutEffect and RunPlayerSlowMotion test for them.
    // Cases that only store this attack in the owner are undone by ReleaseBySpecialKind.
    switch (launchRow.U16(Layout::kSpecialKind)) {
        case 1:
            FillSpecialGauge(o, launchRow);
            break;
        case 2:
            Heal(o, launchRow);
            break;
        case 3:
            o.kind3Attack = this;
            break;
        case 4:
            o.guardAttack = this;
            break;
        case 5:
            StartBoost(o, manager);
            break;
        case 7:
            o.kind7Attack = this;
            break;
        case 6: {
            constexpr zuno::S_VECTOR4 kFlashColour = {0.1f, 0.1f, 0.2f, 1.0f};
            constexpr float kFlashSeconds = 0.6666667f;
            o.model.StartColorFlash(kFlashColour, kFlashSeconds);
            break;
        }
        case 8: {
            constexpr std::int32_t kConstantDropTime = 15;
            constexpr std::uint32_t kAilmentDrops = 0x400;
            // The constant counts sixtieths of a second: 90 gives 1.5 seconds, and with no
            // constants loaded the time is 0.
            o.ailmentTimers[6] = BattleConstant(kConstantDropTime) / 60.0f;
            o.ailmentFlags |= kAilmentDrops;
            o.dropTimer = 0.0f;
            break;
        }
        case 9:
            o.model.StartModelEffect();
            break;
        case 11: {
            constexpr std::uint32_t kStatus1Marked = 0x10;
            o.status.statusFlags.words[1] |= kStatus1Marked;
            const std::int32_t player = o.GetPlayerIndex();
            CProgressRecord* record = GetProgressRecord();
            if (record != nullptr && (player == 0 || player == 1))
                record->BumpSpecialEventCount(static_cast<std::uint32_t>(player));
            break;
        }
        case 16:
            ArmPointEffect(launchRow);
            break;
        case 17: {
            constexpr std::int32_t kPresetScreenSpace = 11;
            const std::int32_t player = o.GetPlayerIndex();
            CPostEffectController* post = GetPostEffectController();
            if (post != nullptr && (player == 0 || player == 1)) post->StartPresetSlot(player, kPresetScreenSpace);
            PlaceScreenSpaceEffect();
            break;
        }
        case 15:
            o.kind15Attack = this;
            break;
        case 20:
        case 21:
            StartMissionSlowMotion(o, manager, launchRow.U16(Layout::kSpecialKind) == 21);
            break;
        default:
            break;
    }
}

// Empties the owner's gauges for the time of the attack and keeps their values for EndBoost,
// suspends a running special-move phase and, for units of no player, reworks the lifetime.
void CAttackInstance::StartBoost(CUnit& o, CBattleManager* manager) {
    constexpr std::uint32_t kEventBoostPending = 0x4;
    constexpr std::uint32_t kEventBoostForced = 0x100;
    constexpr std::int32_t kTopAiLevel = 6;
    constexpr std::uint8_t kSkillBoostTime = 49;
    const bool playerPending = o.IsPlayerControlled() && (o.attackEvents & kEventBoostPending) != 0;
    if ((o.status.side == 0 && !playerPending) || o.status.statusFlags.HasAny(0, CUnit::kState1Linked)) return;
    const CUnitController* controller = o.status.controller;
    // The brain's level is the grade its controller hands down.
    const std::int32_t aiLevel = o.grade;
    if (controller != nullptr && aiLevel >= kTopAiLevel &&
        (o.attackEvents & (kEventBoostPending | kEventBoostForced)) == 0)
        return;
    // Saved only when no boost is running yet. A second one started during the first would
    // overwrite the saved values with the drained gauges, and EndBoost could no longer give the
    // original amounts back.
    if (!o.stateFlags.HasAny(0, kState1Boosted)) {
        // EndBoost repeats this test; the two must agree, or gauge 1 would be taken and not
        // returned.
        if ((o.kindFlags & CUnit::kKindPartRatios) == 0) {
            o.boostSavedGauge1 = o.status.gauge1.value;
            o.status.gauge1.value = 0;
            o.status.gauge1.smoothed = 0.0f;
        }
        o.boostSavedGauge2 = o.status.gauge2.value;
        o.status.gauge2.value = 0;
        o.status.gauge2.smoothed = 0.0f;
    }
    o.stateFlags.words[1] |= kState1Boosted;
    o.kind5Attack = this;
    // The phase is swapped for a request to return. When both bits are set only phase A is
    // remembered, though both are cleared.
    if ((o.ailmentFlags & (kPhaseA | kPhaseB)) != 0) {
        o.oneShotFlags |= (o.ailmentFlags & kPhaseA) != 0 ? kOneShotPhaseA : kOneShotPhaseB;
        o.ailmentFlags &= ~(kPhaseA | kPhaseB);
    }
    if (!o.IsPlayerControlled()) {
        // Both extras are shares of the launch lifetime and are summed, not compounded. With 10
        // seconds, a skill value of 20 and level 0 the boost lasts 10 + 2 + 3 = 15 seconds; at
        // level 6 it is 10 + 2 - 5 = 7.
        const float base = lifetime;
        float extra = 0.0f;
        if (manager != nullptr) {
            for (const CUnit* player : manager->playerUnit) {
                if (player == nullptr || !player->skills.Holds(kSkillBoostTime)) continue;
                extra = base * static_cast<float>(player->skills.GetValueA(kSkillBoostTime)) / 100.0f;
                break;
            }
        }
        // Weaker brains boost for longer.
        static constexpr float kByAiLevel[] = {0.3f, 0.2f, 0.1f, 0.0f, -0.1f, -0.2f, -0.5f};
        if ((o.attackEvents & kEventBoostPending) == 0 && controller != nullptr)
            extra += base * kByAiLevel[std::clamp(aiLevel, 0, kTopAiLevel)];
        lifetime = base + extra;
    }
    target = o.lastPlayerAttacker;
}

void CAttackInstance::EndBoost(CUnit& o) {
    constexpr std::int32_t kConstantStunDelay = 126;
    // A unit stunned at this point forfeits the saved gauges, as they are zeroed below without
    // being returned.
    if (!o.status.statusFlags.HasAny(kStatusStunned, 0)) {
        // Added to what the gauge gained during the boost, not put in its place: 80 saved and 30
        // now with a maximum of 100 give 100.
        if ((o.kindFlags & CUnit::kKindPartRatios) == 0) AddToGauge(o.status.gauge1, o.boostSavedGauge1);
        AddToGauge(o.status.gauge2, o.boostSavedGauge2);
        if (o.status.gauge2.value <= 0) o.status.recoverySeconds = BattleConstant(kConstantStunDelay) / 60.0f;
    }
    o.boostSavedGauge1 = o.boostSavedGauge2 = 0;
    o.kind5Attack = nullptr;
    o.stateFlags.words[1] &= ~(kState1Boosted | kState1BoostPending);
    // A phase comes back only with the special gauge full and ailment timer 2 run out. The
    // requests are dropped below in either case, so a refused one isn't tried again.
    const bool mayReturn = o.status.gaugeFull != 0 && o.ailmentTimers[2] <= 0.0f;
    if ((o.oneShotFlags & kOneShotPhaseA) != 0 && mayReturn) ApplySpecialModeBuffA(o);
    if ((o.oneShotFlags & kOneShotPhaseB) != 0 && mayReturn) ApplySpecialModeBuffB(o);
    o.oneShotFlags &= ~(kOneShotPhaseA | kOneShotPhaseB);
}

void CAttackInstance::StartMissionSlowMotion(CUnit& o, CBattleManager* manager, bool second) {
    constexpr std::int32_t kHighestRank = 5;
    constexpr std::uint32_t kSwitchFirst = 0x2000;
    constexpr std::uint32_t kSwitchSecond = 0x1000;
    constexpr std::uint32_t kState1First = 0x2000000;
    constexpr std::uint32_t kState1Second = 0x4000000;
    if ((o.kindFlags & CUnit::kKindPlayerSlot) == 0 || o.identity.rank > kHighestRank) return;
    const CBattleMission* mission = GetBattleMission();
    if (mission == nullptr || (mission->switchBits & (second ? kSwitchSecond : kSwitchFirst)) == 0) return;
    // Kinds 20 and 21 share this field, and ReleaseBySpecialKind reads it to learn whether the
    // checks above let the slow motion through.
    o.kind20Attack = this;
    o.stateFlags.words[1] &= ~(second ? kState1Second : kState1First);
    const float launchLifetime = lifetime;
    lifetime = launchLifetime + o.frameTime;
    // The factor 10 is the inverse of the 0.1 scale. A lifetime of 0.5 gives a timer of 5 seconds;
    // the second variant takes off one frame, which at 1/60 leaves about 4.983.
    const float slow = second ? 10.0f * launchLifetime - o.frameTime : 10.0f * launchLifetime;
    constexpr float kSlowScale = 0.1f;
    StartSlowMotion(manager, kSlowScale, slow);
}

void CAttackInstance::ReleaseBySpecialKind(const std::uint8_t* attackRow) {
    if (attackRow == nullptr || owner == nullptr || !owner->IsActive()) return;
    const AttackRow r(attackRow);
    CUnit& o = *owner;
    // Cleared only while it still names this attack: a later one may have taken the field, and its
    // entry must stay.
    if (r.IsSpecialKind(4) && o.guardAttack == this) o.guardAttack = nullptr;
    if (r.IsSpecialKind(15) && o.kind15Attack == this) o.kind15Attack = nullptr;
    constexpr std::uint32_t kLaunchSummons = 0x20000 | 0x80000;
    if (r.HasFlags(0, kLaunchSummons)) o.DismissSummons();
    // When StartBoost refused the boost and no other one runs, the bit is absent and there is
    // nothing to return.
    if (r.IsSpecialKind(5) && o.stateFlags.HasAny(0, kState1Boosted)) EndBoost(o);
    if (r.IsSpecialKind(3)) o.kind3Attack = nullptr;
    if (r.IsSpecialKind(7)) o.kind7Attack = nullptr;
    if (r.IsSpecialKind(20) || r.IsSpecialKind(21)) {
        // StartMissionSlowMotion may have turned the launch down. Ending the slow motion
        // regardless would cut short one that something else started.
        const bool wasSet = o.kind20Attack != nullptr;
        o.kind20Attack = nullptr;
        if (wasSet) EndSlowMotion(GetBattleManager());
    }
}

void CAttackInstance::EndCutEffect(const AttackRow& endRow) {
    constexpr std::uint16_t kSpecialCut = 0;
    constexpr std::uint16_t kSpecialTeamCut = 23;
    constexpr std::uint32_t kHudBattleEnd = 5;
    constexpr std::uint32_t kPairCutDone = 0x4000;
    const bool team = endRow.IsSpecialKind(kSpecialTeamCut);
    if (!team && !endRow.IsSpecialKind(kSpecialCut)) return;
    CBattleManager* manager = GetBattleManager();
    if (manager != nullptr) manager->stateFlags &= ~CBattleManager::kStateFlag40;
    CProgressRecord* record = GetProgressRecord();
    // 5 is the value StartCutEffect wrote; a mode set by something else since then is left alone.
    if (record != nullptr && record->hudMode == kHudBattleEnd) record->hudMode = 0;
    if (!team || manager == nullptr || owner == nullptr || (owner->kindFlags & CUnit::kKindPlayerSlot) == 0) return;
    const std::int32_t player = owner->GetPlayerIndex();
    if (player < 0 || player >= CBattleManager::kPlayers) return;
    for (CUnit* called : manager->officerBlocks[player].officers)
        if (called != nullptr) called->pairFlags |= kPairCutDone;
}

void CAttackInstance::ArmPointEffect(const AttackRow& launchRow) {
    constexpr float kBelowGround = 5000.0f;
    CStageManager* stage = GetStageManager();
    if (stage == nullptr) return;
    const zuno::S_VECTOR4 at = Position();
    stage->pointEffect.flags[0] = 1;
    stage->pointEffect.flags[1] = 1;
    stage->pointEffect.flags[2] = 0;
    stage->pointEffect.radius = launchRow.Float(Layout::kRadius);
    stage->pointEffect.point[0] = at.x;
    stage->pointEffect.point[1] = at.y - kBelowGround;
    stage->pointEffect.point[2] = at.z;
}

void CAttackInstance::DisarmPointEffect(const std::uint8_t* endRow) {
    constexpr std::uint16_t kSpecialPointEffect = 16;
    CStageManager* stage = GetStageManager();
    if (endRow == nullptr || stage == nullptr || !AttackRow(endRow).IsSpecialKind(kSpecialPointEffect)) return;
    stage->pointEffect = CStageManager::SPointEffectSlot{};
}

void CAttackInstance::PlaceScreenSpaceEffect() {
    CBattleManager* manager = GetBattleManager();
    CPostEffectController* post = GetPostEffectController();
    if (manager == nullptr || manager->cameraDirector == nullptr || post == nullptr) return;
    const zuno::S_VECTOR4 at = Position();
    for (std::int32_t view = 0; view < CBattleManager::kPlayers; ++view) {
        const CGameCamera* camera = manager->cameraDirector->GetActiveCamera(view);
        if (camera == nullptr) continue;
        const zuno::S_CAMERA& record = camera->camera;
        zuno::S_VECTOR4 look;
        // The on-screen radius can't be read from the world radius, as it depends on the distance
        // and the projection. So a second point is set off by the radius at right angles to the
        // line of sight, both are projected, and their screen distance is the radius passed on.
        Vec4Subtract(&look, &record.target, &record.eye);
        zuno::S_VECTOR4 across;
        PerpendicularOf(&across, &look);
        const zuno::S_VECTOR4 edge = {at.x + across.x * radius, at.y + across.y * radius, at.z + across.z * radius,
                                      1.0f};
        float centre[2];
        float rim[2];
        if (!ProjectToScreen(record.viewProjection, {at.x, at.y, at.z, 1.0f}, centre) ||
            !ProjectToScreen(record.viewProjection, edge, rim))
            continue;
        // The tone reversal is drawn on the first view only.
        if (view == 0) post->SetToneReversal(centre[0], centre[1], std::hypot(rim[0] - centre[0], rim[1] - centre[1]));
    }
}

void CAttackInstance::StartScreenPostEffect(const AttackRow& launchRow) {
    // Strength and three timings of presets 1 to 3 (launch flags 0x10, 0x20, 0x40).
    static constexpr float kPresets[3][4] = {{1.0f, 0.1f, 0.2f, 0.5f}, {0.9f, 0.1f, 0.2f, 0.2f}, {0.7f, 0.1f, 0.1f, 0.1f}};
    constexpr std::uint32_t kOnlineFirstSide = 0x100;
    constexpr float kFalloffRange = 4000.0f;
    const std::uint32_t launchFlags = launchRow.LaunchFlags();
    // Takes the lowest preset flag that is set: 0x20 with 0x40 gives index 1. The search stops at
    // 2, so the index stays within the table whatever the flags are.
    int preset = 0;
    while (preset < 2 && (launchFlags & (0x10u << preset)) == 0) ++preset;
    CBattleManager* manager = GetBattleManager();
    CPostEffectController* post = GetPostEffectController();
    const CProgressRecord* record = GetProgressRecord();
    if (manager == nullptr || manager->cameraDirector == nullptr || post == nullptr || owner == nullptr) return;
    const std::uint32_t progress = record != nullptr ? record->battle.progressFlags : 0;
    const bool online = (progress & kProgressFlagNetwork) != 0;
    if (!online && (progress & kProgressFlagSecondPlayer) != 0) return;
    const std::int32_t player = online && record != nullptr && (record->OnlineFlags() & kOnlineFirstSide) == 0 ? 1 : 0;
    if (!owner->IsVisibleForPlayer(player)) return;
    const CGameCamera* camera = manager->cameraDirector->GetActiveCamera(player);
    if (camera == nullptr) return;
    const zuno::S_VECTOR4 at = Position();
    const zuno::S_VECTOR4& eye = camera->camera.eye;
    const float falloff =
        1.0f - std::sqrt((at.x - eye.x) * (at.x - eye.x) + (at.y - eye.y) * (at.y - eye.y) + (at.z - eye.z) * (at.z - eye.z)) /
                   kFalloffRange;
    // The strength falls in a straight line with the distance from the eye: at 1000 units 0.75 is
    // left, so the 0.9 preset starts at 0.675, and from 4000 on no effect starts. The timings
    // aren't scaled.
    if (falloff <= 0.0f) return;
    post->StartScreenPointEffect(camera->camera, {at.x, at.y, at.z, 1.0f}, kPresets[preset][0] * falloff,
                                 kPresets[preset][1], kPresets[preset][2], kPresets[preset][3]);
}

void CAttackInstance::StartCutEffect(const AttackRow& launchRow) {
    constexpr std::uint16_t kSpecialCut = 0;
    constexpr std::uint16_t kSpecialTeamCut = 23;
    constexpr std::uint32_t kStatus1NoCut = 0x100000;
    constexpr std::uint32_t kThresholdStep = 10;
    constexpr std::uint32_t kHighestThreshold = 50;
    constexpr std::uint16_t kCutEffectRow = 161;
    constexpr std::uint16_t kTeamCutEffectRow = 133;
    constexpr std::uint32_t kEffectStartPending = 0x4000;
    constexpr std::uint32_t kEffectDisplayBits = 0x42;
    constexpr std::int32_t kCutSoundBank = 0;
    constexpr std::int32_t kCutSound = 21;
    constexpr std::uint32_t kHudCut = 5;
    const bool team = launchRow.IsSpecialKind(kSpecialTeamCut);
    if ((!team && !launchRow.IsSpecialKind(kSpecialCut)) || owner == nullptr) return;
    CBattleRoster* roster = GetBattleRoster();
    CBattleManager* manager = GetBattleManager();
    const std::int32_t player = owner->GetPlayerIndex();
    if (roster == nullptr || manager == nullptr || (player != 0 && player != 1) ||
        owner->status.statusFlags.HasAny(0, kStatus1NoCut))
        return;
    // Only the plain cut depends on kills. With a threshold of 10, 9 kills do nothing, 12 play the
    // cut and leave the threshold, and 20 play it and raise the threshold to 20. It moves one step
    // per cut, even at 35 kills, and stops at 50.
    if (!team) {
        std::uint8_t& threshold = roster->cutThresholds[player];
        const std::uint32_t kills = std::uint32_t{owner->status.specialKillsOfRank} + owner->status.specialKillsOfOfficers;
        if (kills < threshold) return;
        if (kills >= threshold + kThresholdStep)
            threshold = static_cast<std::uint8_t>(std::min(threshold + kThresholdStep, kHighestThreshold));
    }
    CEffectInstance* cut = SpawnEffect(shape.placement, team ? kTeamCutEffectRow : kCutEffectRow);
    // Without an effect instance the old front effect stays, and the sound, the freeze and the
    // display mode still follow.
    if (cut != nullptr) {
        cut->flags |= kEffectStartPending | CEffectInstance::kFlagKeep;
        cut->hideBits = static_cast<std::uint16_t>(cut->hideBits | kEffectDisplayBits);
        // The old effect has to be ended before its pointer is replaced, or nothing here could end
        // it afterwards.
        EndEffect(frontEffect, false);
        frontEffect = cut;
    }
    GetSeManager().PlaySe(kCutSoundBank, kCutSound, 1);
    // Written directly instead of through StartSlowMotion, so a longer slow motion already running
    // can't refuse the freeze.
    manager->timeScale = 0.0f;
    manager->timeScaleTimer = lifetime;
    if (CProgressRecord* record = GetProgressRecord()) record->hudMode = kHudCut;
    manager->stateFlags |= CBattleManager::kStateFlag40;
}

void CAttackInstance::RunPlayerSlowMotion(const AttackRow& launchRow) {
    constexpr std::uint32_t kLaunchSlowMotion = 0x2000;
    constexpr std::uint16_t kSpecialDeepSlow = 14;
    constexpr float kSlowScale = 0.1f;
    constexpr float kDeepSlowScale = 0.033333335f;
    CBattleManager* manager = GetBattleManager();
    if (launchRow.HasFlags(0, kLaunchSlowMotion)) StartSlowMotion(manager, kSlowScale, lifetime);
    // When a row asks for both, the line above has just tried the same lifetime, and an equal
    // length is refused, so the 0.1 scale stays. Swapping the two lines would let the deeper one
    // win.
    if (launchRow.IsSpecialKind(kSpecialDeepSlow)) StartSlowMotion(manager, kDeepSlowScale, lifetime);
}
