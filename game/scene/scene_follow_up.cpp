/*
 * Maps a follow-up scene number to an archive file and loads that file in place of the record
 * held.
 */
#include "game/scene/scene_follow_up.h"

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/scene/event_scene_context.h"

namespace {
constexpr std::uint32_t kFollowUpFileBase = 14543;
constexpr std::int32_t kLoweredFirst = 25;
constexpr std::int32_t kLoweredLast = 58;
constexpr std::int32_t kLoweredBy = 8;

std::uint32_t FollowUpFileId(std::int32_t number) {
    // 24 gives file 14567, 25 gives 14560, 58 gives 14593 and 59 gives 14543; numbers 25 to 32
    // thus share files with 17 to 24.
    if (number < 0 || number > kLoweredLast) number = 0;
    if (number >= kLoweredFirst) number -= kLoweredBy;
    return kFollowUpFileBase + static_cast<std::uint32_t>(number);
}
}  // namespace

void LoadSceneFollowUpData(std::int32_t number, void** out) {
    const CEventSceneContext* context = GetEventSceneContext();
    zuno::IMemoryAllocator* pool = GetPool(1);
    if (context == nullptr || context->sceneTable == nullptr || pool == nullptr) return;
    // The old record goes back to pool 1, so it must have come from there.
    if (*out != nullptr) pool->Free(*out);
    *out = LoadFileById(FollowUpFileId(number), pool);
}
