// The clamped gauge counters of a battle unit, shared by the unit, HUD and AI code.
#pragma once

#include <cstdint>

class CUnit;

// Gauge 1 moves by delta within 0 and its maximum; reaching the maximum sets the unit's gauge-full event
// once, on the step that fills it.
void AddToGauge1(CUnit* unit, float delta);
// Gauges 2 and 3 move by delta within 0 and their maximum, and the float copy follows; AddToGauge3 answers
// the new value.
void AddToGauge2(CUnit* unit, std::int32_t delta);
std::int32_t AddToGauge3(CUnit* unit, std::int32_t delta);
// Gauge 3 moved by a fraction: the float copy carries the fraction, the value its integer part. A gauge
// that was not empty shows 1 for as long as some of it is left.
void AddFloatToGauge3(CUnit* unit, float delta);
