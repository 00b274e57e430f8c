/*
 * Checks two functions that turn the global UiClock into a repeating phase and a pulse. Each case
 * sets the clock directly and compares one result within a small tolerance.
 */
#include "ui/menu/screens/clock_pulse.h"

#include <gtest/gtest.h>

#include "ui/ui_system.h"

namespace {

class ClockPulseTest : public ::testing::Test {
protected:
    // UiClock is global, so it is put back to 0 for whatever test runs next.
    void TearDown() override { UiClock = 0.0f; }
};

TEST_F(ClockPulseTest, ThePhaseCountsWholeMillisecondsOfTheOffsetAndTheClock) {
    struct SCase {
        float clock, period, offset, phase;
    };
    // The phase is in seconds, not a fraction of the period: 3000 ms modulo 666 ms leaves 336 ms,
    // so 0.336.
    const SCase cases[] = {
        {2.5f, 1.0f, 0.0f, 0.5f},
        {0.25f, 1.0f, 0.5f, 0.75f},
        {0.75f, 1.0f, 0.5f, 0.25f},
        // Truncated to milliseconds before the modulo.
        {1.0009f, 1.0f, 0.0f, 0.0f},
        {3.0f, 0.666f, 0.0f, 0.336f},
        // A negative offset stays inside the period; a period under a millisecond has no phase.
        {0.1f, 1.0f, -0.3f, 0.8f},
        {5.0f, 0.0f, 0.0f, 0.0f},
        {5.0f, 0.0005f, 0.0f, 0.0f},
    };
    for (const SCase& c : cases) {
        UiClock = c.clock;
        EXPECT_NEAR(ClockPhase(c.period, c.offset), c.phase, 1e-6f) << c.clock << " " << c.period;
    }
}

TEST_F(ClockPulseTest, ThePulseIsOneAtEachStartAndZeroInTheMiddle) {
    struct SCase {
        float clock, period, pulse;
    };
    // The values fit |cos(pi * clock / period)|: 1 s into a 4 s period gives cos(pi / 4) = 0.7071.
    // Periods under a millisecond give 0, not 1.
    const SCase cases[] = {
        {0.0f, 1.0f, 1.0f},  {2.0f, 1.0f, 1.0f},      {0.5f, 1.0f, 0.0f},
        {1.0f, 4.0f, 0.7071068f}, {0.5f, 0.0f, 0.0f}, {0.5f, 0.00001f, 0.0f},
    };
    for (const SCase& c : cases) {
        UiClock = c.clock;
        EXPECT_NEAR(PulseWave(c.period), c.pulse, 1e-5f) << c.clock << " " << c.period;
    }
}

}  // namespace
