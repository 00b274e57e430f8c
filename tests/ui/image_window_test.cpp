#include "ui/image_window.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ui_fixture.h"
#include "tools/content/sample_ui.h"
#include "ui/draw/texture_set.h"

namespace {

using SQuad = CUiFixture::SQuad;

class ButtonWidgetTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartFiles();
        LoadFontAndAtlas();
    }

    // Texture units of sample atlas entry n: 32 x 28 cells, 16 to a row of the 512-pixel texture.
    static void ExpectSourceIsEntry(const SQuad& quad, int n) {
        const float x = static_cast<float>(n % 16 * 32), y = static_cast<float>(n / 16 * 28);
        EXPECT_FLOAT_EQ(quad.corners[0].u, x / 512.0f) << n;
        EXPECT_FLOAT_EQ(quad.corners[0].v, y / 512.0f) << n;
        EXPECT_FLOAT_EQ(quad.corners[3].u, (x + 32.0f) / 512.0f) << n;
        EXPECT_FLOAT_EQ(quad.corners[3].v, (y + 28.0f) / 512.0f) << n;
    }
};

TEST_F(ButtonWidgetTest, EachStyleDrawsItsImageAndSelectedItsHighlight) {
    struct SCase {
        std::int32_t style;
        int image;
        int highlight;
    };
    const SCase cases[] = {{0, 98, 97}, {1, 94, 93}, {2, 96, 95}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.style);
        CImageWindow owner;
        CButtonWidget button(c.style);
        owner.x = 100;
        owner.y = 40;
        owner.AttachChild(&button);
        button.x = 20;
        button.y = 10;
        button.scale = 0.5f;
        button.highlightAlpha = 1.0f;
        const SWindowRect rect = button.GetImageRect();
        EXPECT_EQ(rect.width, 32);
        EXPECT_EQ(rect.height, 28);

        button.OnDraw(5);
        std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), 1u);
        ExpectSourceIsEntry(quads[0], c.image);
        // At (120, 50) in design space, 1.5 times on the 1920-wide back buffer, at half opacity.
        EXPECT_FLOAT_EQ(quads[0].corners[0].x + 0.5f, 180.0f);
        EXPECT_FLOAT_EQ(quads[0].corners[0].y + 0.5f, 75.0f);
        EXPECT_FLOAT_EQ(quads[0].corners[3].x + 0.5f, 228.0f);
        EXPECT_EQ(quads[0].corners[0].color >> 24, 127u);

        button.selected = 1;
        button.OnDraw(5);
        button.DrawScaled(2.0f, 1.0f, 5);
        quads = Quads(Finish());
        ASSERT_EQ(quads.size(), 3u);
        ExpectSourceIsEntry(quads[1], c.highlight);
        EXPECT_EQ(quads[1].corners[0].color >> 24, 255u);
        EXPECT_FLOAT_EQ(quads[1].corners[0].x, quads[0].corners[0].x);
        // Twice the size about the same centre.
        ExpectSourceIsEntry(quads[2], c.highlight);
        EXPECT_FLOAT_EQ(quads[2].corners[0].x + 0.5f, 180.0f - 24.0f);
        EXPECT_FLOAT_EQ(quads[2].corners[3].x + 0.5f, 228.0f + 24.0f);
        button.Detach();
    }
}

TEST_F(ButtonWidgetTest, StyleFiveAndHiddenButtonsDrawNothing) {
    CButtonWidget unknown(5);
    unknown.selected = 1;
    const SWindowRect rect = unknown.GetImageRect();
    EXPECT_EQ(rect.width, 0);
    EXPECT_EQ(rect.height, 0);
    unknown.OnDraw(5);
    unknown.DrawScaled(1.0f, 1.0f, 5);
    CButtonWidget hidden(CButtonWidget::kStyleYes);
    hidden.state = CImageWindow::kStateHidden;
    hidden.OnDraw(5);
    // An unselected button has no highlight to scale.
    CButtonWidget plain(CButtonWidget::kStyleNo);
    plain.DrawScaled(1.0f, 1.0f, 5);
    EXPECT_TRUE(Quads(Finish()).empty());
}

}  // namespace
