/*
 * Runs a timed fade as a straight line between two unshaped values and bends the result with a
 * curve. Start or Settle leaves the ramp waiting, StartClock sets it going, and Evaluate then
 * reads it at a tick. Advance freezes it, after which StartClock must be called again.
 */
#include "game/sound/music/fade_ramp.h"

#include "math/trigonometry.h"

float FadeRamp::Shape(std::int32_t curve, float x) {
    // The curve bends the value itself, not a 0..1 fraction of the ramp.
    switch (curve) {
        case kQuarterSine:
            return FastSin(x * 1.5707964f);
        case kSquare:
            return x * x;
        case kSCurve:
            return (FastSin((x - 0.5f) * 3.1415927f) + 1.0f) * 0.5f;
        default:
            return x;
    }
}

void FadeRamp::Start(float start, float target, std::uint32_t timeMs, std::int32_t shapeCurve) {
    curve = shapeCurve;
    remaining = timeMs;
    from = start;
    to = target;
    value = Shape(curve, timeMs == 0 ? target : start);
    waiting = 1;
}

void FadeRamp::Settle(float v) {
    remaining = 0;
    from = v;
    to = v;
    value = v;
    waiting = 1;
}

void FadeRamp::StartClock(std::uint32_t now) {
    waiting = 0;
    startTick = now;
}

bool FadeRamp::Evaluate(std::uint32_t now) {
    if (waiting != 0 || remaining == 0) {
        return false;
    }
    // Unsigned difference: a wrapping tick count still measures the right time.
    const std::uint32_t t = now - startTick;
    float x = to;
    if (t < remaining) {
        x = from + (to - from) * static_cast<float>(t) / static_cast<float>(remaining);
    } else {
        remaining = 0;
    }
    value = Shape(curve, x);
    return true;
}

void FadeRamp::Advance(std::uint32_t now) {
    if (waiting != 0) {
        return;
    }
    const std::uint32_t t = now - startTick;
    float x = to;
    if (t < remaining) {
        x = from + (to - from) * static_cast<float>(t) / static_cast<float>(remaining);
        remaining -= t;
        // Keeps the unshaped value, so the curve is not applied twice on resuming. A ramp from 0
        // to 1 over 1000 ms, frozen after 250, goes on from 0.25 with 750 ms left, at the same
        // slope.
        from = x;
    } else {
        remaining = 0;
    }
    value = Shape(curve, x);
    waiting = 1;
}
