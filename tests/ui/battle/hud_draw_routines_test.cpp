#include "ui/battle/hud_draw_routines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "tests/support/ui_fixture.h"
#include "ui/draw/texture_set.h"
#include "ui/widgets/menu_draw_helpers.h"

namespace {

TEST(HudDrawRoutines, DigitsAreCountedPastTheLargestPowerOfTheTable) {
    struct SCase {
        std::uint64_t value;
        std::int32_t digits;
    };
    const SCase cases[] = {{0, 1},
                           {9, 1},
                           {10, 2},
                           {999999999, 9},
                           {1000000000, 10},
                           {std::numeric_limits<std::uint32_t>::max(), 10},
                           {std::numeric_limits<std::uint64_t>::max(), 20}};
    for (const SCase& c : cases) EXPECT_EQ(CountDecimalDigits(c.value), c.digits) << c.value;
}

TEST(HudDrawRoutines, TimersShowMinutesSecondsAndHundredths) {
    struct SCase {
        float time;
        STimerDigits digits;
    };
    const SCase cases[] = {{83.456f, {1, 23, 45}}, {0.0f, {0, 0, 0}}, {3599.99f, {59, 59, 99}}};
    for (const SCase& c : cases) {
        const STimerDigits digits = SplitTimerTime(c.time);
        EXPECT_EQ(digits.minutes, c.digits.minutes) << c.time;
        EXPECT_EQ(digits.seconds, c.digits.seconds) << c.time;
        EXPECT_EQ(digits.hundredths, c.digits.hundredths) << c.time;
    }
}

class HudDrawRoutinesTest : public CUiFixture {
protected:
    void TearDown() override {
        UiFrameSet = nullptr;
        CUiFixture::TearDown();
    }

    void LoadBannerSet() {
        StartFiles();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(GetUiSetB().Load());
        ASSERT_TRUE(GetUiSetC().Load());
    }

    // Design units of the 1920-wide back buffer.
    static float DesignX(float pixels) { return pixels * 1280.0f / kWidth; }
};

TEST_F(HudDrawRoutinesTest, CountdownTicksOnWholeSecondsWithTheWarningSoundFromTenDown) {
    StartSoundAndTables(true);
    ASSERT_FALSE(HasFatalFailure());
    struct SCase {
        std::int32_t remaining;
        std::int32_t previous;
        std::vector<std::int32_t> sounds;
    };
    const SCase cases[] = {{660, 1, {83}}, {600, 1, {84}}, {0, 1, {}},
                           {630, 1, {}},   {660, 0, {}},   {-60, 1, {}}};
    for (const SCase& c : cases) {
        PlayCountdownTick(c.remaining, c.previous);
        EXPECT_EQ(TakeSounds(), c.sounds) << c.remaining << " after " << c.previous;
    }
    Finish();
    ReleaseTables();
}

TEST_F(HudDrawRoutinesTest, SplitScreenIsTwoLocalPlayersOutsideNetworkPlay) {
    StartSoundAndTables(true);
    ASSERT_FALSE(HasFatalFailure());
    struct SCase {
        std::uint32_t flags;
        bool split;
    };
    const SCase cases[] = {{0, false},
                           {kProgressFlagSecondPlayer, true},
                           {kProgressFlagSecondPlayer | kProgressFlagNetwork, false},
                           {kProgressFlagNetwork, false}};
    for (const SCase& c : cases) {
        GetProgressRecord()->battle.progressFlags = c.flags;
        EXPECT_EQ(IsLocalSplitScreen(), c.split) << c.flags;
    }
    ReleaseTables();
    EXPECT_FALSE(IsLocalSplitScreen());
}

// Without a number sprite set the separators come from the banner set, each at half its entry's width.
TEST_F(HudDrawRoutinesTest, TimerSeparatorsFallBackToTheBannerSet) {
    LoadBannerSet();
    ASSERT_FALSE(HasFatalFailure());
    DrawTimerSprites(100, 200, 83.456f, 255);
    // " 1", "23" and "45" in fallback digits, then the separators.
    std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 7u);
    quads.erase(quads.begin(), quads.begin() + 5);
    const STextureSetEntry separator = GetUiSetC().GetEntry(57);
    const float lefts[2] = {154.0f, 232.0f};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(quads[i].texture, D3DTextureOf(GetUiSetC().texture));
        EXPECT_NEAR(DesignX(quads[i].corners[0].x), lefts[i], 0.5f);
        EXPECT_NEAR(DesignX(quads[i].corners[1].x - quads[i].corners[0].x), separator.width / 2, 0.5f);
    }
}

// The underline bar is the number sprite set's texture, 352 wide, or without it the banner set's, 384 wide.
TEST_F(HudDrawRoutinesTest, LabelledNumbersUnderlineWithTheSetAtHand) {
    LoadBannerSet();
    ASSERT_FALSE(HasFatalFailure());
    CTextureSet numbers(kUiSetBTextureBase);
    ASSERT_TRUE(numbers.Load());
    struct SCase {
        CTextureSet* numberSet;
        const zuno::CDX9TexContext* bar;
        float width;
    };
    const SCase cases[] = {{nullptr, GetUiSetC().texture, 384.0f}, {&numbers, numbers.texture, 352.0f}};
    for (const SCase& c : cases) {
        UiFrameSet = c.numberSet;
        DrawLabelledNumber(300, 400, nullptr, 12, nullptr, 255, 0, 0, nullptr, 0);
        // Two digits, then the bar.
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), 3u);
        const SQuad& bar = quads.back();
        EXPECT_EQ(bar.texture, D3DTextureOf(c.bar));
        EXPECT_NEAR(DesignX(bar.corners[0].x), 284.0f, 0.5f);
        EXPECT_NEAR(DesignX(bar.corners[1].x - bar.corners[0].x), c.width, 0.5f);
    }
    UiFrameSet = nullptr;
    numbers.Unload();
}

TEST_F(HudDrawRoutinesTest, PopInBadgeSlidesThePlateInAndShowsTheIconLater) {
    LoadBannerSet();
    ASSERT_FALSE(HasFatalFailure());
    struct SCase {
        float time;
        std::int32_t plain;
        std::int32_t side;
        // Design left edges of the plate and the icon; 0 when not drawn.
        float plate;
        float icon;
    };
    const SCase cases[] = {
        {-1.0f, 0, 0, 327.0f, 280.0f},  // still
        {-1.0f, 1, 0, 0.0f, 280.0f},    // a plain badge has no plate
        {0.05f, 0, 0, 227.0f, 0.0f},    // half-way in, no icon yet
        {0.05f, 0, 1, -235.0f, 0.0f},   // from the other side
        {0.2f, 0, 0, 327.0f, 280.0f},   // in place; the flash copies follow
    };
    for (const SCase& c : cases) {
        DrawPopInBadge({c.time, c.plain}, c.side, 255.0f, 100, 100);
        const std::vector<SQuad> quads = Quads(Finish());
        std::size_t at = 0;
        if (c.plate != 0.0f) {
            ASSERT_LT(at, quads.size()) << c.time;
            EXPECT_NEAR(DesignX(quads[at++].corners[0].x), c.plate, 0.5f) << c.time;
        }
        if (c.icon != 0.0f) {
            ASSERT_LT(at, quads.size()) << c.time;
            EXPECT_NEAR(DesignX(quads[at++].corners[0].x), c.icon, 0.5f) << c.time;
        }
        const std::size_t flashes = c.time >= 0.1667f && c.time < 0.2667f ? 2 : 0;
        EXPECT_EQ(quads.size(), at + flashes) << c.time;
    }
}

}  // namespace
