// Items in battle: the effects an item kind applies to the unit of a controller when it is taken (counted
// for the mission's conditions), and the item a defeated unit leaves on the ground: the named officer's own
// drop, the general and status weight tables of the parameter database and the special drops, placed beside
// the defeated unit and spawned by the battle manager. Kinds 0..21; 22 is no item.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CUnitController;

inline constexpr std::int32_t kItemKinds = 22;
inline constexpr std::int32_t kNoItem = 22;

// Counts the kind and applies the two effects of its row (of the upgraded kind when upgrade is set and the
// unit has status 0x2000 of its second word) to the controller's unit. Nothing without a controller or unit;
// a kind outside 0..21 is refused.
void RaiseControllerEvent(std::int32_t kind, CUnitController* controller, bool upgrade);
// The count of a kind since the last clear; 0 outside 0..21.
std::int32_t GetControllerEventCount(std::int32_t kind);
// Every kind's count back to 0 (the mission's start).
void ClearControllerEventCounts();

// The effects by type (0..5); value and extra are the entry's, kind the kind being applied.
void ApplyItemEffectHealth(CUnitController& controller, std::uint16_t value);
void ApplyItemEffectGauge1(CUnitController& controller, std::uint16_t value);
void ApplyItemEffectPlayerA(CUnitController& controller, std::uint16_t value, std::uint16_t extra);
void ApplyItemEffectPlayerB(CUnitController& controller, std::uint16_t value, std::uint16_t extra);
void ApplyItemEffectReward(CUnitController& controller, std::int32_t kind);
void ApplyItemEffectGauge2(CUnitController& controller, std::uint16_t value);

// The item of a defeated controller, chosen from its sources in order, placed (at position, or its unit's)
// and spawned; the defeated unit is marked as having had its drop decided. kNoItem when none.
std::int32_t ChooseDefeatDrop(CUnitController* killer, CUnitController* defeated,
                              const zuno::S_VECTOR4* position);
// The named officer's own drop (kNoItem without officer, for 99, or once given), its drop flag into flag.
std::int32_t GetOfficerDrop(const CUnitController* defeated, std::int32_t* flag);
// One draw over the general weight table, by difficulty half, defeated class and killer's health band.
std::int32_t RollDropTable(const CUnitController* killer, const CUnitController* defeated);
// Kind 0 or 4 for a defeated controller flagged for it, or by the killer's skill 13 on a class-4 defeat.
std::int32_t RollSpecialDrop(const CUnitController* killer, const CUnitController* defeated);
// Kinds 10..12 over the status table, for a player character's kill.
std::int32_t RollStatusDrop(const CUnitController* killer, const CUnitController* defeated);
// With the drop option on, an ordinary kind (0..9) becomes 10, 11 or 12 by the level's chances; a negative
// level takes the difficulty row's level of the game mode.
std::int32_t ApplyDropOption(std::int32_t kind, std::int32_t level);
