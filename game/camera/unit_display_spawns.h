// One-shot unit effects: the effect rows of voice events, the bursts the unit manager queues when units
// fall or scatter, and the budgeted spawns of queued bone requests (CUnitDisplayRequests::SpawnBoneRequests,
// game/camera/unit_display_requests.h). All run on the main thread in the battle frame.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CEffectInstance;
class CUnit;

// A burst request's node in the unit manager: the effect it started and its owner, kept until the unit
// manager recycles the node.
struct SBurstEffectNode {
    CEffectInstance* instance = nullptr;
    CUnit* owner = nullptr;
};

// The effect row of voice events 1 to 10 (others take event 1's); the variant's low bit picks one of two
// columns that hold the same rows.
std::uint16_t GetVoiceEffectRowA(std::int32_t voiceEvent, std::int32_t variant);
std::uint16_t GetVoiceEffectRowB(std::int32_t voiceEvent);
// One burst of kind 0 to 2 at the position, hidden from the unit-effect and overlay layers and pending its
// start; takes one draw of the game's random generator. 1 when an effect started; a kind above 2 starts none.
int StartBurstEffect(SBurstEffectNode* node, CUnit* owner, std::int32_t kind, const zuno::S_VECTOR4& position,
                     const zuno::S_VECTOR4& direction);
// The row at a copy of the matrix, restarted, charged to spawn budget `budget` (two units when near, else
// one, also when the spawn fails); nothing, and no charge, once the budget is used up. An index outside the
// seven budgets spawns without a charge.
CEffectInstance* SpawnEffectWithBudget(std::uint32_t row, const zuno::S_MATRIX44& matrix, bool near,
                                       std::int32_t budget);
// A row of effect table 0 that follows the caller's matrix (which must outlive the instance's use of it),
// kept (0x200) and advanced by one frame. An effect marked for view tests spawns only where a player's view
// sees the matrix's position, into the pools of the views that see it; a cluster row of a view is merged
// into that view's clusters instead. Null for a row outside the table, a position no view sees, a merged
// row or a refused spawn.
CEffectInstance* SpawnEffectFollowing(std::uint32_t row, zuno::S_MATRIX44* matrix);
