/*
 * Holds one process-wide sway state that a reset clears for a new stage and an update then
 * advances by random jitter plus a steady rate.
 */
#include "game/stage/stage_sway.h"

#include <numbers>

#include "app/application.h"

namespace {
StageSwayState g_sway;

constexpr float kJitter[StageSwayState::kPhaseCount] = {0.25f, 0.5f, 0.1f, 0.1f};
constexpr float kRate[StageSwayState::kPhaseCount] = {0.5f, 1.0f, 0.5f, 0.1f};
constexpr float kDrawScale = 1.0f / 65536.0f;
constexpr std::uint32_t kDrawRange = 65535;
constexpr float kPi = std::numbers::pi_v<float>;
}  // namespace

StageSwayState& GetStageSway() {
    return g_sway;
}

void ResetSway(std::int32_t stageIndex) {
    g_sway = StageSwayState{};
    g_sway.mode = StageSwayState::kModeAfterReset;
    g_sway.flag = stageIndex == 3 || stageIndex == 12 ? 1 : 0;
}

void UpdateSway(float seconds) {
    for (std::uint32_t k = 0; k < StageSwayState::kPhaseCount; ++k) {
        const std::uint32_t draw = (StepRandom() >> 16) % kDrawRange;
        float& phase = g_sway.phases[k];
        // The jitter does not scale with seconds: phase 0 gains up to just under 0.25 per call.
        phase += static_cast<float>(draw) * kJitter[k] * kDrawScale + kRate[k] * seconds;
        // One subtraction suffices for small steps: 3.2 becomes about -3.083.
        if (phase > kPi) phase -= 2.0f * kPi;
    }
}
