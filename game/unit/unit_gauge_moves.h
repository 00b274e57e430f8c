// A unit's special attacks, its special mode and the timers its think and motion passes keep: the special
// gauge pays for special attacks in stocks of 1000 points; the special mode is a timed state with its own
// draining gauge (status.gaugeFull, gaugeMax, gaugeValue); the action gauge (status.gauge3) is spent and
// refilled by actions; held buttons charge attacks; items regenerate gauges.
//
// Everything but EndSpecialMode, the buffs, ClearChargeTimers, UpdateChargeScaling and EndSpecialModeBonus runs
// in the unit's movement jobs on its worker channel and writes only the unit. Those five also run on the main
// thread, between movement passes.
#pragma once

#include <cstdint>

class CUnit;
struct UnitActionContext;

// Why a special mode ended (kept in CUnit::fullGaugeEndReason).
enum ESpecialModeEnd : std::int32_t {
    kSpecialEndBreak = 0,      // broken by an event, or the unit was defeated
    kSpecialEndEmpty = 1,      // a player's mode gauge ran out outside a special attack
    kSpecialEndAttackOver = 2, // the special attack that used the mode is over
    kSpecialEndCancelled = 3,  // the player ended it with most of the gauge spent
    kSpecialEndRequested = 4,  // high status bit 0x20 asked for it
};

// Whole stocks of the special gauge: min(gauge / 1000, stock limit).
std::int32_t GetSpecialStocks(const CUnit& unit);

// The current action lets a special start (attribute A 0x200), the unit holds no one and is neither mounted
// nor without its officer.
bool CanStartSpecial(const CUnit& unit);
// The think pass's special-attack trigger: charges a held special, starts special attacks 90 and 92 (180
// for low grades in special mode), and breaks the mode on request. 1 when it changed the action.
int TrySpecialAttack(CUnit& unit, float step, UnitActionContext& ctx);
// The think pass's special-mode start (actions 140 and 141) and the start request it serves. 1 when it
// changed the action.
int TryStartSpecialMode(CUnit& unit, float step, UnitActionContext& ctx);
// Asks the unit to enter special mode at its next think pass (TryStartSpecialMode serves it).
void RequestSpecialModeStart(CUnit& unit);
// The motion pass's special-mode timer, drain and end checks.
void UpdateSpecialMode(CUnit& unit, float step, const UnitActionContext& ctx);
// Ends the special mode for `reason` (ESpecialModeEnd): a fifth of the mode gauge goes.
void EndSpecialMode(CUnit& unit, std::int32_t reason);
// The special mode's two buffs (a type chooses one by its special data flags) and its speed bonus.
void ApplySpecialModeBuffA(CUnit& unit);
void ApplySpecialModeBuffB(CUnit& unit);
void StartSpecialModeBonus(CUnit& unit);
void EndSpecialModeBonus(CUnit& unit);

// The charge timers of a player unit, by its step; `index` 0 or 1 for one timer under `action` and the
// transition data it was fetched with (null: none). `boostedStep` is the step the charge grows by.
void UpdateChargeTimers(CUnit& unit, float step, const UnitActionContext& ctx);
void UpdateChargeTimer(CUnit& unit, const UnitActionContext& ctx, std::int32_t index, const std::uint8_t* action,
                       const std::uint8_t* transition, float step, float boostedStep);
// Zeroes the four charge and four hold timers.
void ClearChargeTimers(CUnit& unit);
// The motion pass's per-frame timers: the alternate-action cooldown, item regeneration, countdowns and the
// action gauge's decay.
void UpdateUnitTimers(CUnit& unit, float step, const UnitActionContext& ctx);
// The action gauge on entering `action`: its cost is taken (a negative cost refills) unless the special mode
// makes actions free.
void ApplyActionGaugeCost(CUnit& unit, const std::uint8_t* action);
// Model scale layers that grow with the charge of the active slot's action (attribute B 0x40), else reset.
void UpdateChargeScaling(CUnit& unit);
void ApplyChargeScale(CUnit& unit);
