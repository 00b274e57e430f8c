/*
 * Checks a linear fader driven by a millisecond clock that the caller passes in. Update moves the
 * value and reports whether it changed, while Freeze turns a running fade into a shorter one that
 * waits.
 */
#include "sound/core/se_fader.h"

#include <gtest/gtest.h>

namespace {

SeFader Running(float from, float to, std::uint32_t duration, std::uint32_t start) {
    SeFader fader;
    fader.Init();
    fader.from = from;
    fader.to = to;
    fader.current = from;
    fader.durationMs = duration;
    fader.startMs = start;
    // Init leaves the fader frozen, so the flag has to be cleared before Update will move it from
    // startMs.
    fader.restart = 0;
    return fader;
}

TEST(SeFaderTest, InitIsIdleAtOneAndFrozen) {
    SeFader fader;
    fader.Init();
    EXPECT_EQ(fader.durationMs, 0u);
    EXPECT_EQ(fader.current, 1.0f);
    EXPECT_EQ(fader.to, 1.0f);
    EXPECT_EQ(fader.restart, 1);
    EXPECT_FALSE(fader.Update(1000));
}

TEST(SeFaderTest, UpdateRampsLinearlyAndEndsAtTheTarget) {
    SeFader fader = Running(1.0f, 0.0f, 100, 1000);
    // 25 of 100 ms have passed, so the value is 1 - 0.25 = 0.75; asking again at the same time
    // reports no change.
    EXPECT_TRUE(fader.Update(1025));
    EXPECT_EQ(fader.current, 0.75f);
    EXPECT_FALSE(fader.Update(1025));
    EXPECT_TRUE(fader.Update(1100));
    EXPECT_EQ(fader.current, 0.0f);
    // A zero duration marks the finished fade as idle, which is why the later update returns
    // false.
    EXPECT_EQ(fader.durationMs, 0u);
    EXPECT_FALSE(fader.Update(1200));
}

TEST(SeFaderTest, TimesCompareAcrossTheClocksWrap) {
    SeFader fader = Running(0.0f, 1.0f, 100, 0xFFFFFFF0u);
    // From 0xFFFFFFF0 to 0x22 is 16 + 34 = 50 ms in unsigned arithmetic, half of the fade.
    EXPECT_TRUE(fader.Update(0x00000022u));
    EXPECT_EQ(fader.current, 0.5f);
}

TEST(SeFaderTest, FreezeKeepsTheValueAndTheTimeLeft) {
    SeFader fader = Running(0.0f, 1.0f, 100, 1000);
    // At 40 of 100 ms the fade has reached 0.4; that becomes the new start, with 60 ms left to
    // run.
    fader.Freeze(1040);
    EXPECT_EQ(fader.restart, 1);
    EXPECT_EQ(fader.current, 0.4f);
    EXPECT_EQ(fader.from, 0.4f);
    EXPECT_EQ(fader.durationMs, 60u);
    // Frozen: neither an update nor a second freeze changes it.
    EXPECT_FALSE(fader.Update(1090));
    fader.Freeze(1090);
    EXPECT_EQ(fader.durationMs, 60u);

    SeFader late = Running(0.0f, 1.0f, 100, 1000);
    // Freezing after the end must clamp: the value stops at the target and the time left is zero,
    // not a wrapped negative.
    late.Freeze(1200);
    EXPECT_EQ(late.current, 1.0f);
    EXPECT_EQ(late.durationMs, 0u);
}

}  // namespace
