/*
 * Checks two single-instance windows: a corner overlay through the quads it draws, and a hub frame
 * through the values its Draw stores in its own fields. A case sets the time by stepping Update or
 * by writing UiClock, then calls Draw. Finish and Quads then hand back what that drawing produced.
 * The windows and UiClock outlive a test body, so TearDown clears them before the fixture goes
 * down.
 */
#include "ui/widgets/screen_overlays.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "tests/support/ui_fixture.h"
#include "draw2d/texture_set.h"
#include "ui/ui_system.h"

namespace {

using SQuad = CUiFixture::SQuad;

class ScreenOverlaysTest : public CUiFixture {
protected:
    void TearDown() override {
        // Each test makes just one of the two windows, and the hub test has already destroyed its
        // own, so both calls must also cope with having nothing to destroy.
        DestroyHubFrameWindow();
        DestroyScreenCornerOverlay();
        UiClock = 0.0f;
        CUiFixture::TearDown();
    }
};

TEST_F(ScreenOverlaysTest, TheCornersAreMirroredAndSlideAlongTheirDiagonals) {
    StartFiles();
    ASSERT_TRUE(GetUiSetC().Load());
    CScreenCornerOverlay* overlay = CreateScreenCornerOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(CreateScreenCornerOverlay(), overlay);
    EXPECT_EQ(overlay->flags & (CMenuWindow::kFlagEnabled | CMenuWindow::kFlagVisible), 0u);
    overlay->Open();
    struct SCase {
        bool close;
        int frames;
        float distance;
        std::uint32_t alpha;
    };
    // The frames add up, because the overlay is not reset between cases. The fade lasts 0.2 s, or
    // 12 frames: after 6 the distance is 60 * 0.5 = 30 and alpha 127, and after 13 the overlay is
    // at rest. Three frames into the close, a quarter of the way is undone: 60 * 0.25 = 15 and 255
    // * 0.75 = 191.
    const SCase cases[] = {
        {false, 0, 60.0f, 0}, {false, 6, 30.0f, 127}, {false, 7, 0.0f, 255}, {true, 3, 15.0f, 191}};
    for (const SCase& c : cases) {
        if (c.close) overlay->Close();
        for (int i = 0; i < c.frames; ++i) overlay->Update(1.0f);
        overlay->Draw(5);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), 4u) << c.frames;
        // Design x0, y0 (first corner of the quad) and x1, y1 (last corner) of each copy.
        const float d = c.distance;
        // Each copy is 448 x 304, and its first corner is the one at the screen's corner. On the
        // right and bottom copies the last corner therefore has the smaller coordinate, such as
        // 1280 - 448 = 832, which is how the mirroring shows.
        const float expected[4][4] = {{-d, -d, 448 - d, 304 - d},
                                      {1280 + d, -d, 832 + d, 304 - d},
                                      {-d, 720 + d, 448 - d, 416 + d},
                                      {1280 + d, 720 + d, 832 + d, 416 + d}};
        for (int i = 0; i < 4; ++i) {
            const SQuad& q = quads[static_cast<std::size_t>(i)];
            EXPECT_EQ(q.texture, D3DTextureOf(GetUiSetC().texture));
            // Whole pixels of the distance: its fraction is cut off.
            EXPECT_NEAR((q.corners[0].x + 0.5f) / 1.5f, expected[i][0], 1.0f) << i << " at " << d;
            EXPECT_NEAR((q.corners[0].y + 0.5f) / 1.5f, expected[i][1], 1.0f) << i << " at " << d;
            EXPECT_NEAR((q.corners[3].x + 0.5f) / 1.5f, expected[i][2], 1.0f) << i << " at " << d;
            EXPECT_NEAR((q.corners[3].y + 0.5f) / 1.5f, expected[i][3], 1.0f) << i << " at " << d;
            EXPECT_NEAR(static_cast<float>(q.corners[0].color >> 24), static_cast<float>(c.alpha), 1.0f);
        }
    }
}

TEST_F(ScreenOverlaysTest, TheHubFrameKeepsOneWindowAndRecordsItsLayerAndFrame) {
    const std::int32_t poolBefore = GetPool(13)->BytesInUse();
    CHubFrameWindow* frame = CreateHubFrameWindow();
    ASSERT_NE(frame, nullptr);
    // A second create answers null here, while the corner overlay's create hands back the existing
    // window.
    EXPECT_EQ(CreateHubFrameWindow(), nullptr);
    EXPECT_EQ(GetHubFrameWindow(), frame);
    frame->ForceOpen();
    struct SCase {
        std::int32_t layer;
        std::int32_t frameRateMode;
        float clock;
        std::uint8_t drawLayer;
        std::int32_t frameNumber;
    };
    // The frame number is the clock times the frame rate, cut to a whole number: 2.5 * 60 = 150,
    // 2.5 * 30 = 75, and 0.01 * 60 = 0.6 gives 0. The odd layers 5 and 3 are recorded as the even
    // ones below them, 4 and 2.
    const SCase cases[] = {{5, CApplication::kFrameRate60, 2.5f, 4, 150},
                           {2, CApplication::kFrameRate30, 2.5f, 2, 75},
                           {3, CApplication::kFrameRate60, 0.01f, 2, 0}};
    for (const SCase& c : cases) {
        GetApplication().frameRateMode = c.frameRateMode;
        UiClock = c.clock;
        frame->Draw(c.layer);
        EXPECT_EQ(frame->drawLayer, c.drawLayer) << c.layer;
        EXPECT_EQ(frame->frameNumber, c.frameNumber) << c.layer;
    }
    // Three draws have run by now, and none of them may have queued a quad.
    EXPECT_TRUE(Quads(Finish()).empty());
    DestroyHubFrameWindow();
    EXPECT_EQ(GetHubFrameWindow(), nullptr);
    EXPECT_EQ(GetPool(13)->BytesInUse(), poolBefore);
}

}  // namespace
