/*
 * Keeps a gauge as a whole number plus a float copy, so that small steps can add up between whole
 * values. StepGauge moves the float and derives the number from it, while AddToGauge and FillGauge
 * set the number and overwrite the float, dropping any fraction. AddToGauge1 differs: it moves
 * only the float copy and may raise an event flag on the unit.
 */
#include "game/data/gauges.h"

#include <algorithm>

#include "game/unit/unit.h"

namespace {

// Lifts values that lie a rounding step below a whole number onto it before truncation.
constexpr float kTruncationLift = 0.0011920929f;

// The integer part, for any float a gauge may hold.
std::int64_t IntegerPart(float value) {
    // Converting a float outside the target's range is undefined, so it is clamped first; the
    // upper bound is the largest float below 2^31.
    return static_cast<std::int64_t>(std::clamp(value, -2147483648.0f, 2147483520.0f));
}

std::int32_t ClampToGauge(std::int64_t value, std::int32_t maximum) {
    if (value >= maximum) return maximum;
    return value < 0 ? 0 : static_cast<std::int32_t>(value);
}

}  // namespace

std::int16_t StepGauge(SUnitGauge& gauge, float step) {
    const std::int16_t old = gauge.value;
    float fraction = gauge.smoothed + step;
    std::int32_t value = ClampToGauge(IntegerPart(fraction + kTruncationLift), gauge.maximum);
    if (value == gauge.maximum) fraction = static_cast<float>(gauge.maximum);
    if (value == 0 && old != 0) {
        // From smoothed 1.5 a step of -1.0 leaves 0.5: the integer part is 0, but the gauge stays
        // at 1.
        if (fraction > 0.0f) {
            value = 1;
        } else {
            fraction = 0.0f;
        }
    }
    gauge.value = static_cast<std::int16_t>(value);
    gauge.smoothed = fraction;
    return gauge.value;
}

std::int32_t AddToGauge(SUnitGauge& gauge, std::int32_t delta) {
    // The 64-bit sum keeps a delta near the 32-bit limits from wrapping before the clamp.
    const std::int32_t value = ClampToGauge(std::int64_t{gauge.value} + delta, gauge.maximum);
    gauge.value = static_cast<std::int16_t>(value);
    gauge.smoothed = static_cast<float>(value);
    return value;
}

void FillGauge(SUnitGauge& gauge) {
    gauge.value = gauge.maximum;
    gauge.smoothed = static_cast<float>(gauge.maximum);
}

void AddToGauge1(CUnit* unit, float delta) {
    SUnitGauge& gauge = unit->status.gauge1;
    const float maximum = gauge.maximum;
    const float old = gauge.smoothed;
    float value = old + delta;
    if (value >= maximum) {
        value = maximum;
    } else if (value < 0.0f) {
        value = 0.0f;
    }
    gauge.smoothed = value;
    // With maximum 100, going from 99.5 to 100 sets the flag; another add at 100 does not, because
    // old already counts as full.
    if (IntegerPart(value + kTruncationLift) == gauge.maximum && IntegerPart(old + kTruncationLift) < gauge.maximum) {
        unit->eventFlags |= CUnit::kEventGauge1Full;
    }
}

void AddToGauge2(CUnit* unit, std::int32_t delta) {
    AddToGauge(unit->status.gauge2, delta);
}

std::int32_t AddToGauge3(CUnit* unit, std::int32_t delta) {
    return AddToGauge(unit->status.gauge3, delta);
}

void AddFloatToGauge3(CUnit* unit, float delta) {
    StepGauge(unit->status.gauge3, delta);
}
