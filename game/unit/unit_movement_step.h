// How a unit moves while its action plays: every action names a move type (0..131), whose handler the
// movement step runs once per frame after the unit's knock-back; then the unit turns toward its aim
// direction, its stick (with aim assist), a target or a push, levels a tilted facing and lets its bank angle
// decay. The entry steps set the speeds of a move type that starts with a jump, a leap or an approach.
//
// Everything here runs in the unit's motion pass on its worker channel: it writes only the unit (and its own
// voice's reaction events) and reads other units only for their positions.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CUnit;
class CUnitVoice;
struct SPendingCue;
struct UnitActionContext;

// The unit's movement of the frame by `step` seconds.
void MovementStep(CUnit& unit, float step, UnitActionContext& ctx);
// Prepares a turn of at most `maxAngle` radians toward `direction` (turn sine and cosine; the context's
// turn-reached flag and target when the turn gets there). ApplyTurnAndMove carries it out.
void TurnToward(CUnit& unit, float maxAngle, UnitActionContext& ctx, const zuno::S_VECTOR4& direction);
// Sets the vertical and horizontal speed of a launch at `speed` along `direction`, raised by `extraAngle`
// degrees (at most 85 degrees above the horizon), and the launch's gravity value.
void Launch(CUnit& unit, float speed, float gravity, const zuno::S_VECTOR4& direction, float extraAngle);
// The entry steps of the entered action's move type (the motion pass runs them in this order on entry).
void OnMoveTypeEntry(CUnit& unit, UnitActionContext& ctx);
void ApplyMoveTypeEntryEffects(CUnit& unit, UnitActionContext& ctx);
void SetupEntryVelocity(CUnit& unit, UnitActionContext& ctx);
// Whether the unit has an aim point (any coordinate off zero).
bool HasAimPoint(const CUnit& unit);
// A hit of `damage` pushing by `push` is heavy: 40 or more without a push, else 30 or more or a push of 16.
bool IsHeavyHit(float damage, const zuno::S_VECTOR4& push);
// Appends a reaction event for the voice to answer (at the source's position; (0, 0, 0, 1) without one);
// null when four are stored.
SPendingCue* AddReactionEvent(CUnitVoice& voice, const CUnit* source, std::int16_t valueA, std::int16_t valueB);
