// The clamped gauge counters of a battle unit, shared by the unit, HUD and AI code: the one body of the
// gauge step and the gauge set over SUnitGauge.
#pragma once

#include <cstdint>

class CUnit;
struct SUnitGauge;

// The gauge step: the float copy takes the step and the value its integer part (with a rounding allowance)
// clamped to 0 and the maximum; at the maximum the float copy is pinned there, and a value that would drop
// to 0 from above stays 1 while the float copy is still positive (else the copy becomes 0). Answers the new
// value.
std::int16_t StepGauge(SUnitGauge& gauge, float step);
// The gauge set: the value moves by delta within 0 and the maximum, and the float copy follows. Answers the
// new value.
std::int32_t AddToGauge(SUnitGauge& gauge, std::int32_t delta);
// The gauge set to its maximum.
void FillGauge(SUnitGauge& gauge);

// Gauge 1 moves by delta within 0 and its maximum; reaching the maximum sets the unit's gauge-full event
// once, on the step that fills it.
void AddToGauge1(CUnit* unit, float delta);
// Gauges 2 and 3 move by delta within 0 and their maximum, and the float copy follows; AddToGauge3 answers
// the new value.
void AddToGauge2(CUnit* unit, std::int32_t delta);
std::int32_t AddToGauge3(CUnit* unit, std::int32_t delta);
// The gauge step on gauge 3.
void AddFloatToGauge3(CUnit* unit, float delta);
