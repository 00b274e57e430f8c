// The two clock-driven pulses that the menus' blinking and glowing drawings share, on the UI clock.
#pragma once

// ((offset and the UI clock in whole milliseconds) modulo (the period in whole milliseconds)) / 1000: a phase
// in [0, period) seconds. 0 for a period under a millisecond.
float ClockPhase(float period, float offset);
// |cos(pi x phase / period)|: 1 at the start of each period, 0 in its middle; 0 for a period too small to
// divide by.
float PulseWave(float period);
