// The working state of one unit's action step: so far what the hit reactions and the damage read (the
// tuning, the action tables, the current and the queued action, the model). Each worker channel has its own,
// on its own cache line after the frame block in the channel's data buffer, so that units stepped at once on
// different channels never share one; the main thread's passes (the frozen frame) build theirs on the stack.
#pragma once

#include <cstdint>

#include "app/application_channel.h"
#include "app/worker_channels.h"

class CUnit;
class CUnitModel;
struct UnitActionTuning;

struct alignas(64) UnitActionContext {
    static constexpr std::uint16_t kNoAction = 0xFFFF;

    // Clears the context for `unit`'s step under `tuning`: its current action record, its model, the common
    // action table (ids 1000 to 1429) of the character pool, no queued action.
    void Reset(CUnit& unit, const UnitActionTuning* tuning);

    const UnitActionTuning* tuning = nullptr;
    // The action the step asked for this frame (kNoAction and null: none), and the one the unit plays.
    std::uint16_t queuedActionId = kNoAction;
    const std::uint8_t* queuedAction = nullptr;
    const std::uint8_t* currentAction = nullptr;
    CUnitModel* model = nullptr;
    // Rows (past their table's head) and counts of the common table and of the second shared table (ids
    // from 2000); null rows: no table.
    const std::uint8_t* commonActions = nullptr;
    std::int32_t commonActionCount = 0;
    const std::uint8_t* sharedActions = nullptr;
    std::int32_t sharedActionCount = 0;
};

// The context of the channel whose data buffer holds `frameBlock` (the channel's copy of the frame block),
// made fresh on the first cache line after the block.
UnitActionContext* StartChannelActionContext(void* frameBlock);
static_assert(CWorkerChannels::kFrameBlockSize + alignof(UnitActionContext) + sizeof(UnitActionContext) <=
                  CApplicationChannel::kDataBufferSize,
              "every channel's data buffer holds its action context after the frame block");
