/*
 * One process-wide frame budget that drains by request: IsOnlineTimeUp arms it, and the next
 * CountDownOnlineTimeLimit disarms it and takes the frames off, so time stands still while nobody
 * asks.
 */
#include "ui/menu/online_time_limit.h"

#include <algorithm>

#include "flow/scene_state_manager.h"
#include "game/data/progress_record.h"

namespace {

// The online menu state, and the online menu word of the per-run state (166,516).
constexpr std::int32_t kOnlineMenuState = 35;
constexpr std::uint32_t kRunOnlineMenuWord = 340;

SOnlineTimeLimit g_timeLimit;

}  // namespace

SOnlineTimeLimit& GetOnlineTimeLimit() {
    return g_timeLimit;
}

void CountDownOnlineTimeLimit(float step) {
    if (g_timeLimit.running == 0) return;
    g_timeLimit.running = 0;
    // The fraction is dropped, so 2.9 takes 2 frames; 0.4 would take none and is raised to 1.
    const std::int32_t frames = std::max(static_cast<std::int32_t>(step), 1);
    g_timeLimit.remaining = std::max(g_timeLimit.remaining - frames, 0);
}

std::int32_t IsOnlineTimeUp() {
    const CProgressRecord* record = GetProgressRecord();
    if (GetSceneStateManager().currentId != kOnlineMenuState || record == nullptr ||
        record->RunWord(kRunOnlineMenuWord) != 0)
        return 0;
    g_timeLimit.running = 1;
    return g_timeLimit.remaining <= 0 ? 1 : 0;
}
