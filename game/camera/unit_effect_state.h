// The looping effects a battle unit carries on its bones while its state meets the conditions of its unit
// effect definitions (game/camera/unit_effect_definition.h), and the fixed indicators over it: each
// player's target indicator and lock ring, the squad and special indicators and the one water splash of a
// spawn. One state lives in every unit; the battle frame updates it once per frame on the main thread.
#pragma once

#include <cstdint>

#include "game/camera/unit_bone_source.h"

class CEffectInstance;
class CUnit;
class CUnitDisplayRequests;
struct UnitEffectDefinition;

class CUnitEffectState {
public:
    static constexpr std::int32_t kSlots = 96;
    static constexpr std::int32_t kPlayers = 2;

    // Condition word bits that the pass computes.
    static constexpr std::uint32_t kConditionEventCamera = 0x1;
    static constexpr std::uint32_t kConditionOfficer = 0x2;
    static constexpr std::uint32_t kConditionSquad = 0x4;
    static constexpr std::uint32_t kConditionValue372 = 0x8;
    static constexpr std::uint32_t kConditionGaugeFull = 0x10;
    static constexpr std::uint32_t kConditionStatus40 = 0x20;
    static constexpr std::uint32_t kConditionGaugeBShort = 0x8000;
    static constexpr std::uint32_t kConditionOrderKind7 = 0x40000;
    static constexpr std::uint32_t kConditionFlagsB100 = 0x80000;
    static constexpr std::uint32_t kConditionFlagsC20000 = 0x400000;
    static constexpr std::uint32_t kConditionExtraUnit = 0x800000;
    static constexpr std::uint32_t kConditionGaugeSpent = 0x1000000;
    static constexpr std::uint32_t kConditionLatchedStatus = 0x2000000;
    static constexpr std::uint32_t kConditionStatusHigh400000 = 0x4000000;
    static constexpr std::uint32_t kConditionFocusFirst = 0x10000000;
    static constexpr std::uint32_t kConditionFocusSecond = 0x20000000;
    static constexpr std::uint32_t kConditionLatchedFree = 0x40000000;
    static constexpr std::uint32_t kConditionNoReaction = 0x80000000u;

    // Side flags: one or two links (with flagsD 0x80); the officer's tag and extended-set marks.
    static constexpr std::uint8_t kSideOneLink = 0x01;
    static constexpr std::uint8_t kSideTwoLinks = 0x02;
    static constexpr std::uint8_t kSideOfficerTag = 0x10;
    static constexpr std::uint8_t kSideOfficerExt = 0x20;

    // Spawn kinds of effect table 0: player 0's and player 1's units, any other unit.
    static constexpr std::int32_t kKindPlayer0 = 0;
    static constexpr std::int32_t kKindPlayer1 = 1;
    static constexpr std::int32_t kKindOther = 10;

    // Indicator rows of effect table 0.
    static constexpr std::uint32_t kRowSpecialIndicator = 18;
    static constexpr std::uint32_t kRowSquadIndicator = 68;  // + the officer's indicator kind 1..4
    static constexpr std::uint32_t kRowSplash = 118;
    static constexpr std::uint32_t kRowSplashStage9 = 119;
    static constexpr std::uint32_t kRowTargetCandidate = 129;
    static constexpr std::uint32_t kRowTargetLocked = 130;
    static constexpr std::uint32_t kRowLockRing = 135;

    // Every slot and word cleared; `changed` set. A unit manager's load runs it for each unit slot.
    void Init();
    // A unit's spawn: every live instance is detached where its bone is now, loses its keep flag and is
    // asked to stop; slots and words cleared.
    void Reset();
    // A unit's release: every live instance loses its keep flag and stops; slots cleared.
    void ReleaseAll();
    // The per-frame pass: condition words, definitions when a word changed, view visibility, display
    // selections and the indicators.
    void Update(CUnit* unit, CUnitDisplayRequests* requests);

    // The words of this frame; `changed` set when one differs from the last frame's.
    // (Clears the unit's flagsA 0x1000, which asks for the definitions to be evaluated again.)
    void UpdateConditions(CUnit& unit);
    // The condition word and the side flags the unit's state gives this frame.
    static std::uint32_t ConditionWord(const CUnit& unit);
    static std::uint8_t SideFlagsOf(const CUnit& unit);
    // Whether the definition is wanted by the unit's state words and its filters.
    bool Matches(const CUnit& unit, const UnitEffectDefinition& definition) const;
    // The slot's instance after definition `index` was tested: kept, replaced, ended or spawned.
    CEffectInstance* EvaluateDefinition(CUnit* unit, std::int32_t index, const UnitEffectDefinition& definition,
                                        bool wanted);
    CEffectInstance* SpawnDefinitionEffect(CUnit* unit, const UnitEffectDefinition& definition,
                                           std::int32_t useMain, std::int32_t index);
    // The slot's instance after its definition stopped applying (null: the slot empties).
    CEffectInstance* EndDefinitionEffect(CEffectInstance* current, const CUnit& unit,
                                         const UnitEffectDefinition& definition);
    // Each slot's instance shows only in the views that show the unit.
    void UpdateViewVisibility(const CUnit& unit);

    // The indicators (game/camera/unit_effect_state_indicators.cpp).
    void UpdateTargetIndicators(CUnit* unit, std::int32_t player);
    void UpdateSquadIndicator(CUnit* unit);
    void UpdateSpecialIndicator(CUnit* unit);
    void SpawnWaterSplash(CUnit* unit);

    // The effect table 0 spawn kind of the unit: its player's, or kKindOther.
    static std::int32_t SpawnKindOf(const CUnit* unit);

    std::uint32_t conditions = 0;
    std::uint32_t actionBit = 0;
    std::uint16_t motionBit = 0;
    std::uint8_t sideFlags = 0;
    std::uint32_t partMask = 0;
    std::int32_t meterLevel[4] = {};
    std::int32_t seconds = 0;
    // The gauge value last seen: a change of the gauge re-evaluates the definitions.
    std::int32_t gaugeSeen = 0;
    CEffectInstance* effects[kSlots] = {};
    CEffectInstance* targetIndicator[kPlayers] = {};
    CEffectInstance* targetRing[kPlayers] = {};
    CEffectInstance* squadIndicator = nullptr;
    CEffectInstance* specialIndicator = nullptr;
    std::int32_t splashDone = 0;
    std::int32_t changed = 1;
    // Definitions evaluated by the last pass that evaluated any (at most kSlots).
    std::int32_t evaluatedCount = 0;
    CUnitBoneSource bones;
};

static_assert(sizeof(CUnitEffectState) == 888);

// Loses its keep flag and is asked to stop; nothing for null.
void StopKeptEffect(CEffectInstance* instance);
