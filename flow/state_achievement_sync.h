// State 6, pushed by the start-up save check: lets the achievement manager's worker run its first
// statistics request and store what is pending, for at most a minute, then pops.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"

// Frames state 6 has waited for the busy worker; kept across entries, reset when the limit is reached.
inline std::int32_t AchievementSyncWaitFrames = 0;

class CStateAchievementSync final : public CSceneState {
public:
    static constexpr std::int32_t kId = 6;
    static constexpr std::int32_t kWaitLimit = 3600;

    std::int32_t GetId() override { return kId; }
    std::int32_t Update(float step) override;
    void Draw() override;

    // 0 start the worker, 4 wait, 5 pop.
    std::int32_t step = 0;
};
