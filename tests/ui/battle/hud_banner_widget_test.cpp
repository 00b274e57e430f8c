#include "ui/battle/hud_banner_widget.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "app/system_settings.h"
#include "draw2d/texture_set.h"
#include "engine/core/memory_allocator.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "tests/support/ui_fixture.h"
#include "ui/battle/battle_hud.h"

namespace {

using SRecord = CHudBannerWidget::SRecord;

constexpr std::int32_t kFullHd = 9;

class HudBannerTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        savedResolution = SystemSettings.values[kSettingResolution];
        SystemSettings.values[kSettingResolution] = kFullHd;
        StartSoundAndTables(true);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(GetUiSetB().Load());
        ASSERT_TRUE(GetUiSetC().Load());
        uiBytesBefore = GetPool(13)->BytesInUse();
        banner = NewUiObject<CHudBannerWidget>();
        ASSERT_NE(banner, nullptr);
        ASSERT_EQ(banner->Init(2, 0), 1);
        TakeSounds();
    }
    void TearDown() override {
        if (banner != nullptr) {
            banner->Release();
            DeleteUiObject(banner);
        }
        EXPECT_EQ(GetPool(13)->BytesInUse(), uiBytesBefore) << "the ring went back to the UI allocator";
        TakeSounds();
        ReleaseTables();
        SystemSettings.values[kSettingResolution] = savedResolution;
        CUiFixture::TearDown();
    }

    // Updates in steps of dt for the seconds given, alternating the frame slots as the HUD does.
    void Run(float seconds, float dt = 0.01f) {
        const int steps = static_cast<int>(std::lround(seconds / dt));
        for (int i = 0; i < steps; ++i) Step(dt);
    }
    void Step(float dt = 0.01f) {
        banner->Update(dt, slot);
        drawn = slot;
        slot ^= 1;
    }
    const SRecord& Shown() const { return *banner->RecordAt(drawn); }

    // Quads the last updated slot draws, from the banner set and from the HUD set.
    struct SCounts {
        int pictures = 0;
        int digits = 0;
        std::vector<SQuad> quads;
    };
    SCounts DrawAndCount() {
        banner->Draw(drawn);
        SCounts counts;
        for (const SQuad& quad : Quads(Finish())) {
            if (quad.texture == D3DTextureOf(GetUiSetC().texture)) ++counts.pictures;
            if (quad.texture == D3DTextureOf(GetUiSetB().texture)) {
                ++counts.digits;
                counts.quads.push_back(quad);
            }
        }
        return counts;
    }

    CHudBannerWidget* banner = nullptr;
    std::int32_t slot = 0;
    std::int32_t drawn = 0;
    std::int64_t uiBytesBefore = 0;
    std::uint32_t savedResolution = 0;
};

// Each family's timeline: the phase, scale, transparency and glow a moment after the banner starts.
TEST_F(HudBannerTest, EachKindRunsItsTimeline) {
    struct SCase {
        std::int32_t kind;
        float seconds;
        std::int32_t phase;
        float scale;
        std::int32_t transparency;
        std::int32_t glowAlpha;
    };
    const SCase cases[] = {
        // Picture: entering fades in, grows to 1.2 and shrinks back while the glow rises.
        {2, 0.10f, 0, 1.0f, 197, 0},
        {2, 0.23f, 0, 1.1f, 122, 0},
        {2, 0.37f, 0, 1.114f, 46, 109},
        // Show: the glow fades from 255 over half a second; exit: three times as large, fading out.
        {2, 0.69f, 1, 1.0f, 0, 137},
        {2, 1.20f, 1, 1.0f, 0, 0},
        {2, 1.58f, 3, 1.81f, 103, 255},
        {2, 1.85f, 4, 1.0f, 0, 255},
        // Slide: fades in over 0.67 s, holds a second, fades out over half a second.
        {4, 0.33f, 0, 1.0f, 129, 0},
        {4, 1.20f, 1, 1.0f, 0, 0},
        {4, 1.92f, 3, 1.0f, 112, 0},
        {4, 2.25f, 4, 1.0f, 0, 0},
        // Spin: shrinks from 1.5 and turns in, then the glow flashes.
        {6, 0.135f, 0, 1.25f, 127, 255},
        {6, 0.34f, 1, 1.0f, 0, 218},
        {6, 0.57f, 1, 1.0f, 0, 127},
        // Outcome: 2.5 s in all, whatever the phases.
        {0, 0.50f, 0, 1.0f, 0, 0},
        {0, 1.50f, 1, 1.0f, 0, 0},
        {0, 2.25f, 3, 1.0f, 0, 0},
        {0, 2.55f, 4, 1.0f, 0, 0},
        // Number: 2.67 s.
        {10, 1.0f, 0, 1.0f, 0, 0},
        {10, 2.70f, 4, 1.0f, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at " << c.seconds << " s");
        ASSERT_EQ(banner->Init(2, 0), 1);
        banner->PostBanner(c.kind, 5);
        Run(c.seconds);
        const SRecord& r = Shown();
        EXPECT_EQ(r.phase, c.phase);
        // An ended banner keeps its last scale; only an idle one's other values matter.
        if (c.phase != CHudBannerWidget::kPhaseIdle) {
            EXPECT_NEAR(r.scale, c.scale, 0.05f);
        }
        EXPECT_NEAR(r.transparency, c.transparency, 8);
        EXPECT_NEAR(r.glowAlpha, c.glowAlpha, 8);
        EXPECT_EQ(banner->currentPhase, r.phase);
    }
}

TEST_F(HudBannerTest, TheLowestPendingKindShowsFirstAndALaterPostOfAKindReplacesTheFirst) {
    banner->PostBanner(7, 0);
    banner->PostBanner(3, 0);
    banner->PostBanner(9, 12);
    banner->PostBanner(9, 34);
    banner->PostBanner(12, 1);
    banner->PostBanner(-1, 1);
    std::vector<std::int32_t> shown;
    for (int i = 0; i < 2000 && !banner->IsIdle(); ++i) {
        Step();
        if (Shown().phase == 0 && Shown().time <= 0.011f) shown.push_back(Shown().kind);
        if (Shown().kind == 9) {
            EXPECT_EQ(Shown().value, 34);
        }
    }
    EXPECT_EQ(shown, (std::vector<std::int32_t>{3, 7, 9}));
    // One cue per banner, as each starts: 31, 24 and the number's 24.
    EXPECT_EQ(TakeSounds(), (std::vector<std::int32_t>{31, 24, 24}));
}

TEST_F(HudBannerTest, AnOutcomeWaitsForTheRunningBannerThenDropsTheRestAndLatches) {
    banner->PostBanner(5, 0);
    Run(0.5f);
    ASSERT_EQ(Shown().kind, 5);
    banner->PostBanner(7, 0);
    banner->PostBanner(0, 0);
    EXPECT_EQ(banner->latched, 1);
    // Kind 5 runs to its end (1.71 s in all) before the outcome takes over.
    Run(1.0f);
    EXPECT_EQ(Shown().kind, 5);
    Run(0.3f);
    EXPECT_EQ(Shown().kind, 0);
    EXPECT_EQ(banner->pending[7].kind, CHudBannerWidget::kNoKind) << "pending banners are dropped";
    banner->PostBanner(1, 0);
    banner->PostBanner(2, 0);
    EXPECT_EQ(banner->pending[1].kind, CHudBannerWidget::kNoKind);
    Run(3.0f);
    EXPECT_TRUE(banner->IsIdle());
    Run(1.0f);
    EXPECT_EQ(Shown().kind, CHudBannerWidget::kNoKind) << "nothing follows the outcome";
    // Kind 5's cue as it started, the outcome's once, on its first visible frame.
    EXPECT_EQ(TakeSounds(), (std::vector<std::int32_t>{30, 81}));
}

TEST_F(HudBannerTest, TheOutcomeCuePlaysOnTheFirstVisibleFrameOnce) {
    banner->PostBanner(0, 0);
    banner->Update(0.0f, 0);
    EXPECT_TRUE(TakeSounds().empty()) << "not visible at time 0";
    banner->Draw(0);
    Finish();
    EXPECT_TRUE(TakeSounds().empty());
    banner->Update(0.02f, 1);
    banner->Draw(1);
    Finish();
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{81});
    Run(1.0f);
    DrawAndCount();
    EXPECT_TRUE(TakeSounds().empty());
}

TEST_F(HudBannerTest, NumbersOfMoreThanSixDigitsAnimateButAreNotDrawn) {
    struct SCase {
        std::int32_t value;
        int quads;
    };
    for (const SCase c : {SCase{1000000, 0}, SCase{100000, 7}, SCase{30, 3}, SCase{0, 2}}) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(banner->Init(2, 0), 1);
        banner->PostBanner(10, c.value);
        Run(1.0f);
        EXPECT_EQ(Shown().phase, 0);
        EXPECT_EQ(DrawAndCount().digits, c.quads);
    }
}

TEST_F(HudBannerTest, ANumberRowIsCentredOnTheScreen) {
    banner->PostBanner(9, 42);
    Run(1.0f);
    const SCounts counts = DrawAndCount();
    ASSERT_EQ(counts.digits, 3);
    // Two cells of 96 and the suffix of 192 (design), centred on a 1920-wide screen.
    const float total = (2 * 96 + 192) * 1.5f;
    EXPECT_NEAR(counts.quads[0].corners[0].x, 960.0f - total / 2.0f, 1.0f);
    EXPECT_NEAR(counts.quads[0].corners[1].x - counts.quads[0].corners[0].x, 144.0f, 1.0f);
    EXPECT_NE(counts.quads[0].corners[0].color, counts.quads[0].corners[2].color) << "a gradient";
}

TEST_F(HudBannerTest, GlowingKindsDrawTheirPictureTwiceWhileShowing) {
    struct SCase {
        std::int32_t kind;
        float seconds;
        int pictures;
    };
    for (const SCase c :
         {SCase{2, 0.6f, 2}, SCase{7, 0.6f, 1}, SCase{2, 1.5f, 1}, SCase{6, 0.1f, 1}, SCase{6, 0.35f, 2}}) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at " << c.seconds);
        ASSERT_EQ(banner->Init(2, 0), 1);
        banner->PostBanner(c.kind, 0);
        Run(c.seconds);
        EXPECT_EQ(DrawAndCount().pictures, c.pictures);
    }
}

TEST_F(HudBannerTest, SplitScreenPlacesEachPlayersBannerAQuarterFromTheMiddle) {
    GetProgressRecord()->battle.progressFlags |= kProgressFlagTwoViews;
    CHudBannerWidget second;
    ASSERT_EQ(banner->Init(2, 0), 1);
    ASSERT_EQ(second.Init(2, 1), 1);
    EXPECT_EQ(banner->y, -270);
    EXPECT_EQ(second.y, 270);
    EXPECT_FLOAT_EQ(banner->scale, 0.7f);
    // Outside the battle play state a post restores the full size.
    banner->PostBanner(2, 0);
    EXPECT_FLOAT_EQ(banner->scale, 1.0f);
    second.Release();
    GetProgressRecord()->battle.progressFlags &= ~kProgressFlagTwoViews;
}

TEST_F(HudBannerTest, WithoutARingNothingUpdatesOrDraws) {
    banner->Release();
    banner->PostBanner(2, 0);
    Step();
    EXPECT_EQ(banner->RecordAt(0), nullptr);
    EXPECT_EQ(DrawAndCount().pictures, 0);
}

}  // namespace
