/*
 * Computes a linear ramp from its start time and duration. Elapsed time is an unsigned difference,
 * so it stays right when the millisecond clock wraps.
 */
#include "sound/core/se_fader.h"

namespace {

float ValueAt(const SeFader& fader, std::uint32_t elapsed) {
    return (fader.to - fader.from) * static_cast<float>(elapsed) / static_cast<float>(fader.durationMs) +
           fader.from;
}

}  // namespace

void SeFader::Init() {
    durationMs = 0;
    startMs = 0;
    from = 1.0f;
    to = 1.0f;
    current = 1.0f;
    restart = 1;
}

bool SeFader::Update(std::uint32_t t) {
    if (durationMs == 0 || restart != 0) return false;
    const float before = current;
    const std::uint32_t elapsed = t - startMs;
    if (elapsed < durationMs) {
        current = ValueAt(*this, elapsed);
    } else {
        current = to;
        durationMs = 0;
    }
    return current != before;
}

void SeFader::Freeze(std::uint32_t t) {
    if (restart != 0) return;
    restart = 1;
    const std::uint32_t elapsed = t - startMs;
    if (elapsed < durationMs) {
        current = ValueAt(*this, elapsed);
        from = current;
        // A ramp from 0 to 1 over 1000 ms, frozen after 250, keeps from = 0.25 and 750 ms, and so
        // its slope.
        durationMs -= elapsed;
    } else {
        current = to;
        durationMs = 0;
    }
}
