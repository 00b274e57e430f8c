// The timed interpolator behind every music fade: it can wait before its clock starts, run on the tick
// count, be frozen while the music is paused and continue later from where it stood.
#pragma once

#include <cstdint>

struct FadeRamp {
    // Curves; any other value is linear (the music player uses 0 and 1).
    static constexpr std::int32_t kQuarterSine = 2;
    static constexpr std::int32_t kSquare = 3;
    static constexpr std::int32_t kSCurve = 4;

    std::int32_t curve = 0;
    std::uint32_t remaining = 0;  // ms still to run; 0 = settled
    std::uint32_t startTick = 0;  // tick at which the running part began
    float from = 0.0f;            // value at startTick
    float to = 0.0f;
    float value = 0.0f;       // the shaped value the player applies
    std::uint8_t waiting = 1;  // 1 while the clock has not been started

    // Waits to run from `from` to `to` over timeMs; the value is already shaped from `from` (from `to`
    // when timeMs is 0).
    void Start(float from, float to, std::uint32_t timeMs, std::int32_t curve);
    // At rest at v: nothing left to run, waiting.
    void Settle(float v);
    // Starts the clock of a waiting ramp at now.
    void StartClock(std::uint32_t now);
    // False, changing nothing, while waiting or settled; else the value at now (settling at the end).
    bool Evaluate(std::uint32_t now);
    // Freezes a running ramp at now: it keeps its value and the time left and waits for its clock again.
    void Advance(std::uint32_t now);

    bool IsRunning() const { return remaining != 0; }
    bool IsWaiting() const { return waiting != 0; }

    static float Shape(std::int32_t curve, float x);
};
