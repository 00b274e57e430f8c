// The unit's think pass, the first of its jobs in the battle's movement pass: it latches the controller
// input, derives the two condition words, serves pending action requests and chooses the next action from
// the current action's transitions, conditional lists or default follow-up. It runs on the unit's worker
// channel and writes only the unit, its model's motion state and the channel's context.
#pragma once

#include <cstdint>

class CUnit;
struct SUnitFrameValues;
struct UnitActionContext;

// The pass over one unit with the channel's frame values (null: no step) and the channel's context.
void ThinkUnit(CUnit& unit, UnitActionContext& ctx, const SUnitFrameValues* frame);

struct UnitInputLatch {
    // Trigger, hold and release words of both sets from the controller input, with the direction
    // categories of the stick.
    static void Update(CUnit& unit);
    // The 16 words the transitions test (all 0 while the unit's status bit 0x40 is set).
    static void GetTransitionInputs(const CUnit& unit, std::uint32_t inputs[16]);
};

struct UnitConditionWords {
    // Condition word A of the unit's state; word B goes to the context.
    static std::int32_t Build(CUnit& unit, UnitActionContext& ctx);
};

// The action id the conditional list gives the unit, or 0xFFFF.
std::uint16_t PickConditionalAction(const CUnit& unit, const UnitActionContext& ctx, const std::uint8_t* list);
// Picks the next action from the transitions, the pending transition or the default follow-up.
void ChooseTransition(CUnit& unit, UnitActionContext& ctx, std::int32_t conditionA, std::int32_t conditionB,
                      float step);
// Serves a pending redirect, an idle request or a recovery, then the queued action; 1 when the action
// changed.
int ServePendingRequests(CUnit& unit, float step, UnitActionContext& ctx);
// The id a transition leads to after its redirect flags (which keep the requested id as the pending
// redirect).
std::int32_t RedirectTransitionTarget(CUnit& unit, std::int32_t id, const std::uint8_t* transition);
// The target of a transition: the charge action, its conditional list's, or its own.
std::int32_t TransitionTargetId(const CUnit& unit, const UnitActionContext& ctx, const std::uint8_t* transition);
// Lands the unit, keeps it on the ground or notes that it starts falling.
void ApplyGroundContact(CUnit& unit, UnitActionContext& ctx);
// A ground action that starts falling changes to its fall.
void StartFallIfNeeded(CUnit& unit, float step, UnitActionContext& ctx);
