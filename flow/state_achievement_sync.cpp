/*
 * Update walks the steps 0, 4 and 5 on separate frames, and Draw keeps the loading indicator
 * moving until step 5 asks for the pop.
 */
#include "flow/state_achievement_sync.h"

#include "spine/achievement_manager.h"
#include "app/event_holder.h"
#include "flow/scene_state_manager.h"
#include "ui/widgets/loading_indicator.h"

std::int32_t CStateAchievementSync::Update(float /*step*/) {
    CAchievementManager* achievements = GetAchievementManager();
    switch (step) {
        case 0:
            // A worker that has already been started is left alone; with no manager at all, busy
            // stays false and the state simply passes through.
            if (achievements != nullptr && achievements->started.load() == 0) achievements->Start();
            step = 4;
            break;
        case 4: {
            // Busy until the worker has had its first statistics answer (or given up on it).
            const bool busy = achievements != nullptr && achievements->worker != nullptr &&
                              achievements->outsideEvent != nullptr && !achievements->outsideEvent->IsSet();
            // The count grows on busy frames alone, so the 3600th busy frame gives up and zeroes
            // it.
            if (busy && ++AchievementSyncWaitFrames < kWaitLimit) break;
            if (busy) AchievementSyncWaitFrames = 0;
            step = 5;
            break;
        }
        case 5: {
            CSceneStateManager& manager = GetSceneStateManager();
            manager.RequestPop();
            manager.CommitTransition(0, 0, 0, 0);
            break;
        }
        default:
            break;
    }
    return 0;
}

void CStateAchievementSync::Draw() {
    if (step != 5) PumpLoadingIndicator();
}
