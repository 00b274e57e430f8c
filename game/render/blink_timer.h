// The blink of a battle message entry: a countdown (or a count up to 0) after which the entry's blink value
// flips sign every 0.2 s, and a cycle that restarts above 0.3 s. Stepped once per frame on the main thread.
#pragma once

#include <cfloat>

struct CBlinkTimer {
    // FLT_MAX: finished; negative: counting up to 0; positive: counting down.
    float countdown = FLT_MAX;
    float blink = 0.0f;
    float cycle = 0.0f;
};

// Step in seconds.
void UpdateBlinkTimer(CBlinkTimer& timer, float step);
