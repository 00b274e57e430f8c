// The stage's sway state: four slowly drifting phases the stage materials sway vegetation and cloth by.
#pragma once

#include <cstdint>

struct StageSwayState {
    static constexpr std::uint32_t kPhaseCount = 4;
    static constexpr std::uint32_t kRecordCount = 64;
    static constexpr std::uint32_t kRecordBytes = 128;
    static constexpr std::uint32_t kModeAfterReset = 2;

    std::uint32_t counter = 0;
    std::uint32_t mode = 0;
    // 1 on stages 3 and 12.
    std::uint32_t flag = 0;
    float phases[kPhaseCount] = {};
    // Filled and read by the stage materials.
    std::uint8_t records[kRecordCount][kRecordBytes] = {};
};

// The process's sway state (main thread only).
StageSwayState& GetStageSway();
// Clears the state for a stage being set up; mode 2, and the flag for stages 3 and 12.
void ResetSway(std::int32_t stageIndex);
// Drifts each phase by a random jitter and its rate over the frame, wrapping phases past pi.
void UpdateSway(float seconds);
