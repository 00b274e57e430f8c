/*
 * Fills a unit's action context and places it in a worker channel's buffer. Reset must come before
 * UseSessionTables, since it assigns a blank context and would wipe the session tables.
 * StartChannelActionContext constructs the context at the address ChannelActionContext computes,
 * so later jobs find the same object from the frame block alone.
 */
#include "game/unit/unit_action_context.h"

#include <new>

#include "math/byte_reader.h"
#include "spine/game_system_manager.h"
#include "game/data/game_database_format.h"
#include "game/data/resource_pools.h"
#include "game/unit/unit.h"

void UnitActionContext::Reset(CUnit& unit, const UnitActionTuning* actionTuning) {
    *this = UnitActionContext{};
    tuning = actionTuning;
    currentAction = unit.actionRecord;
    model = &unit.model;
    const CCharacterResourcePool* characters = CCharacterResourcePool::Get();
    // Until the shared slot is loaded, the common rows stay null with a count of 0.
    if (characters == nullptr || characters->IsSlotLoaded(CCharacterResourcePool::kSharedSlot) == 0) return;
    const SCharacterSlot* common = characters->GetSlot(CCharacterResourcePool::kSharedSlot);
    if (common == nullptr || common->actionTable == nullptr) return;
    commonActions = common->actionTable + SDatabaseHeaderLayout::kBytes;
    commonActionCount = static_cast<std::int32_t>(zuno::LoadU32(common->actionTable));
}

void UnitActionContext::UseSessionTables(const SSessionFrameBlock& block) {
    const SSessionFrameBlock::SHead& head = block.head;
    sharedActions = head.sharedActions;
    // A null table forces the count to 0, whatever the head holds.
    sharedActionCount = head.sharedActions != nullptr ? head.sharedActionsFirst : 0;
    commonMotions = head.motion87;
    commonMotionCount = head.motion87Count;
    sharedMotions = head.motion86;
    sharedMotionCount = head.motion86Count;
}

UnitActionContext* StartChannelActionContext(void* frameBlock) {
    return ::new (static_cast<void*>(ChannelActionContext(frameBlock))) UnitActionContext();
}

UnitActionContext* ChannelActionContext(void* frameBlock) {
    constexpr std::uintptr_t kLine = alignof(UnitActionContext);
    const auto end = reinterpret_cast<std::uintptr_t>(frameBlock) + CWorkerChannels::kFrameBlockSize;
    // Rounds up to a multiple of 64: an end at 0x1010 gives 0x1040, and one at 0x1040 stays.
    return reinterpret_cast<UnitActionContext*>((end + kLine - 1) & ~(kLine - 1));
}
