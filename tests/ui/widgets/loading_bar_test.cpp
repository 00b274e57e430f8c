#include "ui/widgets/loading_bar.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "flow/scene_state_manager.h"
#include "tests/support/ui_fixture.h"

namespace {

using SQuad = CUiFixture::SQuad;

class LoadingBarTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartFiles();
        LoadFontAndAtlas();
        ResetLoadingBar();
    }
    void TearDown() override {
        ResetLoadingBar();
        GetSceneStateManager().currentId = kSceneStateNone;
        CUiFixture::TearDown();
    }

    // One frame of the bar: the track first, then the fill's tiles, then the frame's three parts.
    std::vector<SQuad> Frame() {
        DrawLoadingBar();
        ++GetApplication().frameCount;
        std::vector<SQuad> quads = Quads(Finish());
        EXPECT_GE(quads.size(), 4u);
        return quads.size() >= 4 ? std::vector<SQuad>(quads.begin() + 1, quads.end() - 3)
                                 : std::vector<SQuad>{};
    }

    static float FillWidth(const std::vector<SQuad>& fill) {
        float width = 0.0f;
        for (const SQuad& q : fill) width += q.corners[3].x - q.corners[0].x;
        return width;
    }
};

TEST_F(LoadingBarTest, TheLengthCreepsThenCatchesUpTo730WithinFiveFrames) {
    SLoadingBar& bar = GetLoadingBar();
    bar.progress = 40;
    GetApplication().frameCount = 0;
    // One pixel every fifth frame towards trunc(40 x 7.3) = 292.
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(bar.length, 2);
    // The loading screen's countdown at 100 percent: catch-up 5, 4, 3, 2, 1.
    bar.progress = 100;
    std::vector<SQuad> fill;
    for (std::int32_t countdown = 5; countdown > 0; --countdown) {
        SetLoadingCatchUp(countdown);
        fill = Frame();
    }
    EXPECT_EQ(bar.length, SLoadingBar::kFullLength);
    EXPECT_EQ(bar.catchUp, 0);
    // 730 design pixels are 1,095 back-buffer pixels in 64-pixel tiles, some split where the pattern wraps.
    EXPECT_NEAR(FillWidth(fill), 1095.0f, 1.0f);
    EXPECT_GE(fill.size(), 18u);
    EXPECT_NEAR(fill[0].corners[0].x + 0.5f, 411.0f, 1.0f);
    EXPECT_NEAR(fill[0].corners[0].y + 0.5f, 858.0f, 1.0f);
}

TEST_F(LoadingBarTest, ZeroPercentShowsNoFillAndAJumpGoesStraightToTheTarget) {
    SLoadingBar& bar = GetLoadingBar();
    bar.progress = 40;
    SetLoadingCatchUp(0);
    EXPECT_EQ(bar.length, 292);
    EXPECT_NEAR(FillWidth(Frame()), 438.0f, 1.0f);
    bar.progress = 0;
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(bar.length, 0);
    // In scene states 11, 18 and 36 the bar sits 16 pixels lower.
    bar.progress = 100;
    GetSceneStateManager().currentId = 18;
    const std::vector<SQuad> fill = Frame();
    ASSERT_FALSE(fill.empty());
    EXPECT_NEAR(fill[0].corners[0].y + 0.5f, 858.0f + 24.0f, 1.0f);
    // The alpha colours every part.
    bar.alpha = 127;
    EXPECT_EQ(Frame()[0].corners[0].color >> 24, 127u);
}

}  // namespace
