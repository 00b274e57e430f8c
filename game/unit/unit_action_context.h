// The unit's action context of a frame: what its action step hands the hit reactions, damage, gauges and
// ailments (the tuning, the action tables, the queued and the current action record and the unit's model),
// and the reads of an action record they share. Each worker channel has its own, on its own cache line after
// the frame block in the channel's data buffer, so that units stepped at once on different channels never
// share one; the main thread's passes (the frozen frame) build theirs on the stack.
#pragma once

#include <cstdint>

#include "app/application_channel.h"
#include "math/byte_reader.h"
#include "math/math_types.h"
#include "app/worker_channels.h"
#include "game/data/character_action_format.h"
#include "game/unit/unit_action_tuning.h"

class CUnit;
class CUnitModel;
struct SMotionEntry;
struct SSessionFrameBlock;

struct alignas(64) UnitActionContext {
    static constexpr std::uint16_t kNoAction = 0xFFFF;

    // Clears the context for `unit`'s step under `tuning`: its current action record, its model, the common
    // action table (ids 1000 to 1429) of the character pool, no queued action.
    void Reset(CUnit& unit, const UnitActionTuning* actionTuning);
    // Takes the second shared action table and the common and second shared motion tables from the frame
    // block (a channel's copy, or the session's own).
    void UseSessionTables(const SSessionFrameBlock& block);

    const UnitActionTuning* tuning = nullptr;
    // The action requested this frame (null, and kNoAction as its id: none) and the one the unit plays
    // (null: none).
    const std::uint8_t* queuedAction = nullptr;
    const std::uint8_t* currentAction = nullptr;
    CUnitModel* model = nullptr;
    std::uint16_t queuedActionId = kNoAction;
    // Rows (past their table's head) and counts of the common table and of the second shared table (ids
    // from 2000); null rows: no table.
    const std::uint8_t* commonActions = nullptr;
    std::int32_t commonActionCount = 0;
    const std::uint8_t* sharedActions = nullptr;
    std::int32_t sharedActionCount = 0;
    // The transition the queued action was fetched with (null: none).
    const std::uint8_t* queuedTransition = nullptr;
    // The unit values of the frame block the pass runs under (null: none; its flags, rates and delays then
    // read 0).
    const SUnitFrameValues* frame = nullptr;

    // The think pass's part. The turn target TurnToward stores for the move; the transition selector's
    // choice (an index into its two cursor slots); the kind (kKindUnit); the motion state's owner; the action
    // the motion pass entered; the unit's type record; the common and second shared motion tables; the two condition
    // words; the flag bytes (turn reached, landed this frame, start falling, then nine the reset clears).
    static constexpr std::uint32_t kKindUnit = 4;
    static constexpr int kFlagTurnReached = 0;
    static constexpr int kFlagLanded = 1;
    static constexpr int kFlagStartFalling = 2;
    zuno::S_VECTOR4 turnTarget = {};
    std::int32_t chosenIndex = 0;
    std::uint32_t kind = 0;
    CUnitModel* motionOwner = nullptr;
    const std::uint8_t* cursor[2] = {};
    const std::uint8_t* enteredAction = nullptr;
    const std::uint8_t* typeRecord = nullptr;
    const SMotionEntry* commonMotions = nullptr;
    std::int32_t commonMotionCount = 0;
    const SMotionEntry* sharedMotions = nullptr;
    std::int32_t sharedMotionCount = 0;
    std::int32_t conditionA = 0;
    std::int32_t conditionB = 0;
    std::uint8_t flags[12] = {};

    // The transition the selector chose; null for none.
    const std::uint8_t* ChosenTransition() const { return cursor[chosenIndex & 1]; }

    // The tuning handed in, else the defaults.
    const UnitActionTuning& GetTuning() const;
    // The queued action record, else the current one; null without either.
    const std::uint8_t* GetActionRecord() const {
        return queuedAction != nullptr ? queuedAction : currentAction;
    }
};

inline constexpr UnitActionTuning kDefaultUnitActionTuning = DefaultUnitActionTuning();

inline const UnitActionTuning& UnitActionContext::GetTuning() const {
    return tuning != nullptr ? *tuning : kDefaultUnitActionTuning;
}

// The context of the channel whose data buffer holds `frameBlock` (the channel's copy of the frame block),
// made fresh on the first cache line after the block.
UnitActionContext* StartChannelActionContext(void* frameBlock);
// The context of that channel as its last start left it (the unit's later jobs of the frame read it).
UnitActionContext* ChannelActionContext(void* frameBlock);
static_assert(CWorkerChannels::kFrameBlockSize + alignof(UnitActionContext) + sizeof(UnitActionContext) <=
                  CApplicationChannel::kDataBufferSize,
              "every channel's data buffer holds its action context after the frame block");

// An action record's move type, id, and whether it carries attribute n (bit n of its two attribute words).
inline std::uint16_t GetActionMoveType(const std::uint8_t* record) {
    return zuno::LoadU16(record + SActionRecordLayout::kMoveType);
}
inline std::uint16_t GetActionSubType(const std::uint8_t* record) {
    return zuno::LoadU16(record + SActionRecordLayout::kSubType);
}
inline std::uint16_t GetActionId(const std::uint8_t* record) {
    return zuno::LoadU16(record + SActionRecordLayout::kId);
}
inline bool HasActionAttribute(const std::uint8_t* record, std::uint32_t n) {
    return n < 64 && (zuno::LoadU32(record + SActionRecordLayout::kAttributeWords + 4 * (n / 32)) &
                      (1u << (n % 32))) != 0;
}
// Move types 7 and 8 launch the unit.
inline bool IsLaunchMoveType(const std::uint8_t* record) {
    const std::uint16_t type = GetActionMoveType(record);
    return type == 7 || type == 8;
}
// The list or table an action record (or a transition entry) points at through the offset field `at`; null
// for none. The loader checked that it lies in the action file.
inline const std::uint8_t* GetActionList(const std::uint8_t* record, std::uint32_t at) {
    if (record == nullptr) return nullptr;
    const std::uint32_t offset = zuno::LoadU32(record + at);
    return offset != 0 ? record + offset : nullptr;
}
