/*
 * Folds the UI clock into a repeating phase, from which PulseWave makes its wave; no state is
 * kept, so drawings with equal periods stay in step.
 */
#include "ui/menu/screens/clock_pulse.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#include "ui/ui_system.h"

namespace {

constexpr float kSmallestPeriod = 1.1920929e-05f;

}  // namespace

float ClockPhase(float period, float offset) {
    const auto periodMs = static_cast<std::int64_t>(period * 1000.0f);
    if (periodMs <= 0) return 0.0f;
    // Period 2, offset -0.5, clock 0.25: the sum -250 wraps to 1750, phase 1.75.
    const std::int64_t sum =
        static_cast<std::int64_t>(offset * 1000.0f) + static_cast<std::int64_t>(UiClock * 1000.0f);
    // A negative offset still lands inside the period.
    const std::int64_t phase = (sum % periodMs + periodMs) % periodMs;
    return static_cast<float>(phase) / 1000.0f;
}

float PulseWave(float period) {
    if (period < kSmallestPeriod) return 0.0f;
    return std::fabs(std::cos(std::numbers::pi_v<float> * ClockPhase(period, 0.0f) / period));
}
