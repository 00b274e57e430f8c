/*
 * Checks the frame step against a fake clock, then the random generator, the 128-bit masks and the
 * mapping of language codes. Several tests write state that the whole process shares: the clock,
 * the vsync setting, the generator's state, the application's language and two environment
 * variables. They put it back to a fixed or saved value afterwards, so that later tests do not
 * start from what they left.
 */
#include "app/application.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/bit_mask128.h"
#include "app/system_settings.h"
#include "platform/win32/win32_time.h"
#include "tests/support/engine_fixture.h"

namespace {

// ---- frame timing ----------------------------------------------------------------------------------------

struct SStepCase {
    double measured;  // seconds
    std::int32_t mode;
    std::uint32_t vsync;
    float step;
};

class MeasureFrameTest : public CEngineFixture, public ::testing::WithParamInterface<SStepCase> {
protected:
    void TearDown() override {
        win32::RemoveFakeClock();
        SystemSettings.values[kSettingVsync] = 0;
        CEngineFixture::TearDown();
    }
};

TEST_P(MeasureFrameTest, SnapsCapsOrKeepsTheMeasuredStep) {
    const SStepCase& c = GetParam();
    win32::InstallFakeClock(1000000000);
    SystemSettings.values[kSettingVsync] = c.vsync;
    CApplication application;
    application.frameRateMode = c.mode;
    application.lastTime = system->ReadTimer();
    // The clock counts units of 100 ns, 10,000,000 to the second; adding 0.5 rounds to the
    // nearest, so 1/60 s becomes 166,667.
    const auto units = static_cast<win32::LONGLONG>(c.measured * 10000000.0 + 0.5);
    win32::AdvanceFakeClock(units);

    application.MeasureFrame();

    EXPECT_FLOAT_EQ(application.stepSeconds, c.step);
    // The measured time is capped at one second, so the 2.0 row expects 1.0; the tolerance is one
    // clock unit.
    EXPECT_NEAR(application.measuredFraction, std::min(static_cast<double>(units) / 10000000.0, 1.0), 1e-7);
    EXPECT_EQ(application.lastTime, system->ReadTimer());
}

// In the rows with vsync 0 the measurement decides: in mode 1, 0.0190 is kept, 0.0100 rises to
// 1/60 and 0.0600 falls to 0.05. In the rows with vsync 1 or 2 the setting decides: 0.0400 becomes
// 1/30 under 1, and 0.0450 becomes 1/60 under 2 even in mode 2, where 0.0200 without vsync rises
// to 1/30.
INSTANTIATE_TEST_SUITE_P(
    Steps, MeasureFrameTest,
    ::testing::Values(SStepCase{1.0 / 60, 1, 0, 1.0f / 60}, SStepCase{0.0175, 1, 0, 1.0f / 60},  // snapped
                      SStepCase{0.0155, 1, 0, 1.0f / 60}, SStepCase{0.0190, 1, 0, 0.0190f},
                      SStepCase{0.0100, 1, 0, 1.0f / 60},  // never below one nominal frame
                      SStepCase{0.0400, 1, 0, 0.0400f}, SStepCase{0.0600, 1, 0, 0.05f},
                      SStepCase{2.0, 1, 0, 0.05f},  // measured 1.0 s
                      SStepCase{0.0400, 1, 1, 1.0f / 30}, SStepCase{0.0250, 1, 2, 1.0f / 60},
                      SStepCase{0.0600, 1, 3, 0.05f},  // Vsync 3 counts as 0
                      SStepCase{0.0340, 2, 1, 1.0f / 30}, SStepCase{0.0200, 2, 0, 1.0f / 30},
                      SStepCase{0.0450, 2, 0, 0.0450f}, SStepCase{0.0450, 2, 2, 1.0f / 60}));

TEST(FrameStepTest, StepInFramesCountsNominalFramesOfTheMode) {
    CApplication application;
    application.stepSeconds = 0.05f;
    // 0.05 s at 60 frames a second is 3; below, 1/30 s at 30 is 1, and a timeScale of 0.5 halves
    // that.
    EXPECT_FLOAT_EQ(application.GetStepFrames(), 3.0f);
    application.frameRateMode = CApplication::kFrameRate30;
    application.stepSeconds = 1.0f / 30;
    EXPECT_FLOAT_EQ(application.GetStepFrames(), 1.0f);
    application.timeScale = 0.5f;
    EXPECT_FLOAT_EQ(application.GetStepFrames(), 0.5f);
}

// ---- random generator, bit masks and language ------------------------------------------------------------

class RandomTest : public ::testing::Test {
protected:
    void SetUp() override { RandomState = kRandomStart; }
    void TearDown() override { RandomState = kRandomStart; }
};

TEST_F(RandomTest, BelowTwoAnswersZeroWithoutSteppingTheGenerator) {
    for (const std::int32_t n : {0, 1, -5}) {
        EXPECT_EQ(RandomBelow(n), 0);
        EXPECT_EQ(RandomState.load(), kRandomStart);
    }
}

TEST_F(RandomTest, DrawsFromTheGamesGenerator) {
    // x = x * 1103515245 + 12345 from 12345; each draw is (x >> 16) mod n.
    const std::uint32_t states[] = {3554416254u, 2802067423u, 3596950572u};
    // 3554416254 >> 16 is 54236, which mod 32768 leaves 21468; the next state gives 42756, and mod
    // 10 the second draw is 6.
    EXPECT_EQ(RandomBelow(32768), static_cast<std::int32_t>((states[0] >> 16) % 32768));
    EXPECT_EQ(RandomState.load(), states[0]);
    EXPECT_EQ(RandomBelow(10), static_cast<std::int32_t>((states[1] >> 16) % 10));
    StepRandom();
    EXPECT_EQ(RandomState.load(), states[2]);
}

TEST_F(RandomTest, DrawsFromSeveralThreadsLoseNoStep) {
    constexpr int kThreads = 4;
    constexpr int kDraws = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kDraws; ++i) RandomBelow(100);
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::uint32_t expected = kRandomStart;
    // Each step applies the same function, so the state after 20,000 draws depends on their number
    // and not on which thread made them; an update lost between load and store would leave it
    // behind.
    for (int i = 0; i < kThreads * kDraws; ++i) expected = expected * 1103515245u + 12345u;
    EXPECT_EQ(RandomState.load(), expected);
}

// Bit n sits in word n / 32 at position n % 32: 77 is word 2, bit 13, or 0x2000. From 128 on the
// word index would pass the array's end, so the mask stays empty.
TEST(BitMask128Test, SetsOnlyBitNAndNothingFrom128On) {
    struct SCase {
        std::uint32_t n;
        S_BIT_MASK128 mask;
    };
    const SCase cases[] = {
        {0, {{1, 0, 0, 0}}},          {31, {{0x80000000u, 0, 0, 0}}},  {32, {{0, 1, 0, 0}}},
        {77, {{0, 0, 0x2000, 0}}},    {127, {{0, 0, 0, 0x80000000u}}}, {128, {{0, 0, 0, 0}}},
        {0xFFFFFFFFu, {{0, 0, 0, 0}}}};
    for (const SCase& c : cases) {
        const S_BIT_MASK128 mask = MakeBitMask128(c.n);
        for (int word = 0; word < 4; ++word)
            EXPECT_EQ(mask.words[word], c.mask.words[word]) << c.n << " word " << word;
    }
}

TEST(LanguageTest, IndexAndSelectionFollowTheLanguageCode) {
    struct SCase {
        std::uint8_t language;
        int index;
    };
    CApplication& application = GetApplication();
    const std::uint8_t saved = application.language;
    for (const SCase c :
         {SCase{0, 0}, SCase{1, 0}, SCase{2, 1}, SCase{3, 2}, SCase{4, 3}, SCase{5, 4}, SCase{7, 0}}) {
        // Codes 0 and 1 share index 0, 2 to 5 map to one less, and 7 falls back to 0.
        application.language = c.language;
        EXPECT_EQ(GetLanguageIndex(), c.index) << int{c.language};
        const char* const names[] = {"english", "french", "italian", "german", "spanish"};
        EXPECT_STREQ(SelectByLanguage(names[0], names[1], names[2], names[3], names[4]), names[c.index]);
    }
    application.language = saved;
}

TEST(PlatformLanguageTest, ReadsTheClientsInterfaceLanguage) {
    struct SCase {
        const char* store;
        const char* text;
        std::uint8_t language;
    };
    const SCase cases[] = {{"1", "english", 0}, {"1", "french", 2},   {"1", "italian", 3}, {"1", "german", 4},
                           {"1", "spanish", 5}, {"1", "japanese", 0}, {"0", "german", 0}};
    for (const SCase& c : cases) {
        ::setenv("VARNHOLT_STORE", c.store, 1);
        ::setenv("VARNHOLT_STORE_LANGUAGE", c.text, 1);
        // The language text counts only while the store variable is 1: german gives 4 there but 0
        // under a store of 0, and japanese, which has no code in the table, gives 0 as well.
        EXPECT_EQ(ReadPlatformLanguage(), c.language) << c.text;
    }
    ::unsetenv("VARNHOLT_STORE");
    ::unsetenv("VARNHOLT_STORE_LANGUAGE");
}

}  // namespace
