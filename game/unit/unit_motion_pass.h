// The unit's motion pass, the second of its jobs in the battle's movement pass: it steps the unit's timers
// and gauges, moves the unit by its move type, and then enters the action the think pass chose (or enters
// the current one again when its motion wrapped) with all the bookkeeping a new action brings, or carries
// on with the current one; either way it turns the unit and moves its next position.
//
// Everything here runs on the unit's worker channel after its think pass, without locks: it writes only the
// unit, its own model's motion state and root-motion slot, and the channel's context.
#pragma once

#include <cstdint>

class CUnit;
class CUnitModel;
struct SUnitFrameValues;
struct UnitActionContext;

// The pass over one unit with the channel's frame values (null: none) and the context its think pass left.
void RunMotionPass(CUnit& unit, UnitActionContext& ctx, const SUnitFrameValues* frame);
// The per-frame resets before the move, for the action the pass enters (or plays on).
void PrepareMotionStep(CUnit& unit, UnitActionContext& ctx, const std::uint8_t* enteredAction);
// The bookkeeping of the context's entered action; `rootSlot` is the model whose root motion moves the unit.
void EnterAction(CUnit& unit, UnitActionContext& ctx, CUnitModel& rootSlot);
// Copies the action's attribute words, header words, id, move type, sub type and extra values into the unit.
void MirrorActionAttributes(CUnit& unit, const std::uint8_t* action);
// Whether the entered action has one of the bits and the previous (current) action none of them; whether the
// previous action has one and the entered action, if any, none.
bool ActionGains(const UnitActionContext& ctx, std::uint32_t maskA, std::uint32_t maskB);
bool ActionLoses(const UnitActionContext& ctx, std::uint32_t maskA, std::uint32_t maskB);
// Turns the facing by the prepared turn (or onto its reached target) and moves the next position along the
// facing by the step distance.
void ApplyTurnAndMove(CUnit& unit, UnitActionContext& ctx);
// The entry steps of gauge 2, the special gauge and the health stages, and the facing of an entered action.
void UpdateGauge2OnEntry(CUnit& unit, UnitActionContext& ctx);
void UpdateSpecialGaugeOnEntry(CUnit& unit, UnitActionContext& ctx);
void UpdateHealthStages(CUnit& unit, UnitActionContext& ctx);
void ApplyEntryFacing(CUnit& unit, UnitActionContext& ctx);
void ApplyStickFacingOnEntry(CUnit& unit, UnitActionContext& ctx);
// Brings a down unit back: full gauge 3, health from its stored revive health (or full), no health stage.
void Revive(CUnit& unit);
