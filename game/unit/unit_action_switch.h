// Action switching and motion playback: the lookup of a unit's actions and motions by id, the three ways of
// changing its action (at once, directly from a transition, blended after the current motion's end window),
// the reset to idle, the alternate action set, the motion state's time keeping and the playback speed.
// Everything here runs in the unit's jobs on its worker channel: it writes only the unit, its model's
// motion state and the channel's context.
#pragma once

#include <cstdint>

class CUnit;
struct SMotionEntry;
struct SUnitActionSlot;
struct SUnitMotionState;
struct UnitActionContext;

// Whether id names an action of its table, and that action (null for none): the unit's one action lookup
// with the context's shared tables.
bool IsActionIdValid(const CUnit& unit, const UnitActionContext& ctx, std::int32_t id);
const std::uint8_t* LookupAction(const CUnit& unit, const UnitActionContext& ctx, std::int32_t id);
// The motion entry `index` of the table the action plays from: the second shared table for ids from 2000,
// the unit's special motion for action 1199, the common table for ids from 1000 and for actions with
// attribute A bit 31, the alternate set's while it is active, else the unit's own. Null past the count.
const SMotionEntry* LookupMotion(const CUnit& unit, const UnitActionContext& ctx, const std::uint8_t* action,
                                 std::int32_t index);
// Looks id up and makes it the context's new action with the transition data; an action not valid in the
// alternate set ends the set and is looked up again in the unit's own table. Null when there is none.
const std::uint8_t* FetchAction(CUnit& unit, UnitActionContext& ctx, std::int32_t id,
                                const std::uint8_t* transition);

// Changes to id at once (through its conditional list) and starts its motion; 1 when a new action was set.
int ChangeActionNow(CUnit& unit, UnitActionContext& ctx, SUnitMotionState& state, std::int32_t id, float step);
// Changes to id from the transition (null: none) in slot 0, restarting its motion; a missing action keeps
// the current one, a missing motion resets to idle.
void ChangeActionDirect(CUnit& unit, UnitActionContext& ctx, std::int32_t id, const std::uint8_t* transition,
                        float step);
// Plays the base action on until its end window, then changes to id blended over `blendTime` seconds (< 0:
// the new action's own); 1 when a new action was set.
int ChangeActionBlended(CUnit& unit, UnitActionContext& ctx, SUnitMotionState& state,
                        const std::uint8_t* baseAction, const std::uint8_t* transition, std::int32_t id,
                        float step, bool useBlendIn, float blendTime);
// Empties the motion state and makes action 0 the slot's, blended in over 1/6 s.
void ResetToIdle(CUnit& unit, UnitActionContext& ctx, SUnitActionSlot& slot, SUnitMotionState& state);

// Steps the motion state by `step` toward motion m (restart: m starts over).
void AdvanceMotion(CUnit& unit, UnitActionContext& ctx, SUnitMotionState& state, const SMotionEntry* motion,
                   float blendTime, bool hold, float step, bool restart);
// Starts motion m at once or blended over `blendTime` seconds.
void StartMotionNow(CUnit& unit, UnitActionContext& ctx, SUnitMotionState& state, const SMotionEntry* motion,
                    float step, float blendTime);
void SetStartFrame(CUnit& unit, float frame, UnitActionContext& ctx, SUnitMotionState& state, bool restart);

// The playback speed of the entered action, once per action.
void UpdatePlaybackSpeed(CUnit& unit, UnitActionContext& ctx);
// The phase index and values of the action at the unit's phase frame.
void UpdateActionPhase(CUnit& unit, const std::uint8_t* action);

// The end of the current motion is within this frame's step (and the blend is done or held).
bool IsEndWindowReached(const CUnit& unit, float blendTime, float step, const SUnitMotionState& state);
// The same, `blendIn` seconds before the end when it is positive.
bool IsEndWindowReachedWithLead(const CUnit& unit, float blendTime, float blendIn, const SUnitMotionState& state,
                                float step);

// What a unit plays while it uses another object's actions (for example while it carries it): the object's
// action table (with its 16-byte head) and count, its motion table and count, its level.
struct SAlternateActionSource {
    const std::uint8_t* actions;
    std::int32_t actionCount;
    const SMotionEntry* motions;
    std::int32_t motionCount;
    std::int32_t level;
    const void* object;
};

struct AlternateActionSet {
    // Own ids name the source's actions and motions (the reduced set below level 2).
    static void Enter(CUnit& unit, const SAlternateActionSource& source);
    static void Leave(CUnit& unit);
};
