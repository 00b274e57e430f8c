#include "ui/widgets/status_gauges.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "tests/support/ui_fixture.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/texture_set.h"
#include "ui/ui_system.h"

namespace {

using SQuad = CUiFixture::SQuad;

float DesignX(float x) {
    return (x + 0.5f) / 1.5f;
}
float Left(const SQuad& quad) {
    return DesignX(quad.corners[0].x);
}
float Right(const SQuad& quad) {
    return DesignX(quad.corners[3].x);
}
float Width(const SQuad& quad) {
    return Right(quad) - Left(quad);
}
// A channel as the 2D path draws it: through its 2.2 gamma curve.
std::uint32_t Gamma(std::uint32_t c) {
    return static_cast<std::uint32_t>(255.0 * std::pow(static_cast<double>(c) / 255.0, 2.2));
}
// Direct3D ARGB of a colour before the gamma curve.
std::uint32_t Argb(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return a << 24 | Gamma(r) << 16 | Gamma(g) << 8 | Gamma(b);
}

class StatusGaugesTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        UiClock = 0.0f;
        StartFiles();
        LoadFontAndAtlas();
    }
    void TearDown() override {
        UiClock = 0.0f;
        CUiFixture::TearDown();
    }

    // A bar without label at (100, 200), 172 wide, kind 0, alpha 255; the quads after the three of its
    // background.
    std::vector<SQuad> Bar(std::int32_t value, std::int32_t max, std::int32_t plus, std::int32_t extra,
                           std::int32_t showSegments = 0) {
        DrawStatusGauge(0, 0, 100, 200, 172, value, max, 255, 5, plus, showSegments, 0, extra, showSegments);
        std::vector<SQuad> quads = Quads(Finish());
        EXPECT_GE(quads.size(), 3u);
        if (quads.size() < 3) return {};
        EXPECT_FLOAT_EQ(Left(quads[0]), 100.0f);
        EXPECT_FLOAT_EQ(Right(quads[2]), 272.0f);
        return {quads.begin() + 3, quads.end()};
    }

    // The digit drawn by a quad of sheet type 7 (atlas entry 123, ten cells of 3 texels).
    static int DigitOf(const SQuad& quad) {
        const STextureSetEntry entry = GetUiAtlas().GetEntry(123);
        return static_cast<int>(
            std::lround((quad.corners[0].u * 512.0f - static_cast<float>(entry.x)) / 3.0f));
    }
};

TEST_F(StatusGaugesTest, TheFillKeepsItsEndsAndShowsAnyShareFromTwoOn) {
    struct SCase {
        std::int32_t value, extra, max;
        std::vector<float> widths;  // of the fill's quads
    };
    const SCase cases[] = {
        // 2 of 10,000 truncates to no share, yet shows one pixel: 13 wide, drawn as 7 and 6.
        {1, 1, 10000, {7.0f, 6.0f}},
        {2, 0, 10000, {7.0f, 6.0f}},
        // 1 alone shows nothing beyond the ends.
        {1, 0, 10000, {6.0f, 6.0f}},
        // A whole bar is one gradient three-slice of the full 172, its ends 15 wide off the design width.
        {500, 0, 500, {15.0f, 142.0f, 15.0f}},
        // Past the maximum it stays whole.
        {900, 0, 500, {15.0f, 142.0f, 15.0f}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.value);
        const std::vector<SQuad> fill = Bar(c.value, c.max, 0, c.extra);
        ASSERT_EQ(fill.size(), c.widths.size());
        float x = 100.0f;
        for (std::size_t i = 0; i < fill.size(); ++i) {
            EXPECT_NEAR(Left(fill[i]), x, 1e-3f);
            EXPECT_NEAR(Width(fill[i]), c.widths[i], 1e-3f);
            x += c.widths[i];
        }
    }
}

TEST_F(StatusGaugesTest, AShortFillCutsTheGradientWhereItsHalvesMeet) {
    // 20 of 160: f = 20, E = 32 is a three-slice; 19 of 160 gives E = 31: halves of 16 and 15.
    const std::vector<SQuad> whole = Bar(20, 160, 0, 0);
    ASSERT_EQ(whole.size(), 3u);
    const std::vector<SQuad> halves = Bar(19, 160, 0, 0);
    ASSERT_EQ(halves.size(), 2u);
    EXPECT_NEAR(Width(halves[0]), 16.0f, 1e-3f);
    EXPECT_NEAR(Width(halves[1]), 15.0f, 1e-3f);
    // Kind 0 runs from (0x00, 0x8A, 0x9C) to (0x40, 0xE4, 0xCC); the cut is at 16 / 31.
    const float t = 16.0f / 31.0f;
    const std::uint32_t cut =
        Argb(static_cast<std::uint32_t>(0x40 * t), 0x8A + static_cast<std::uint32_t>(0x5A * t),
             0x9C + static_cast<std::uint32_t>(0x30 * t), 255);
    EXPECT_NE(cut, Argb(0x00, 0x8A, 0x9C, 255));
    EXPECT_EQ(halves[0].corners[0].color, Argb(0x00, 0x8A, 0x9C, 255));
    EXPECT_EQ(halves[0].corners[1].color, cut);
    EXPECT_EQ(halves[1].corners[0].color, cut);
    EXPECT_EQ(halves[1].corners[3].color, Argb(0x40, 0xE4, 0xCC, 255));
    // The right half is the image's last 15 texels.
    const STextureSetEntry fill = GetUiAtlas().GetEntry(142);
    EXPECT_FLOAT_EQ(halves[1].corners[1].u * 512.0f, static_cast<float>(fill.x + fill.width));
}

TEST_F(StatusGaugesTest, ExtraAndPlusSegmentsEndSixPixelsBeforeTheFill) {
    // 100 + 60 of 320: f = 80, E = 92; extra 80 x 60 / 160 = 30; plus 80 x 40 / 160 = 20.
    UiClock = 2.25f;
    const std::vector<SQuad> quads = Bar(100, 320, 40, 60, 1);
    ASSERT_EQ(quads.size(), 5u);
    const SQuad& extra = quads[3];
    EXPECT_NEAR(Left(extra), 100.0f + 92 - 6 - 30, 1e-3f);
    EXPECT_NEAR(Width(extra), 30.0f, 1e-3f);
    EXPECT_EQ(extra.corners[0].color >> 24, 255u);
    // Gradient at 1 - 6 / 122 is (60, 223, 201), lowered by 100 and not below 0.
    EXPECT_EQ(extra.corners[0].color, Argb(0, 123, 101, 255));
    // The plus starts where the extra does, pulsing: a quarter into the second, alpha 100.
    const SQuad& plus = quads[4];
    EXPECT_NEAR(Left(plus), Left(extra), 1e-3f);
    EXPECT_NEAR(Width(plus), 20.0f, 1e-3f);
    EXPECT_EQ(plus.corners[0].color >> 24, 100u);
    // Gradient at 1 - 6 / 112 is (60, 223, 201), raised by 180 for kind 0 and not above 255.
    EXPECT_EQ(plus.corners[0].color, Argb(240, 255, 255, 100));

    // Without an extra the plus ends six pixels before the fill; a tiny share is still 3 wide.
    const std::vector<SQuad> alone = Bar(300, 320, 1, 0, 1);
    ASSERT_EQ(alone.size(), 4u);
    const float e = static_cast<float>(160 * 300 / 320 + 12);
    EXPECT_NEAR(Width(alone[3]), 3.0f, 1e-3f);
    EXPECT_NEAR(Left(alone[3]), 100.0f + e - 6 - 3, 1e-3f);
}

TEST_F(StatusGaugesTest, DigitNumbersAreRightAlignedAndClampedToTheirField) {
    struct SCase {
        std::int32_t value, digits, zeros;
        std::vector<int> digitsDrawn;
        std::vector<int> cells;
    };
    const SCase cases[] = {
        {12345, 3, 0, {9, 9, 9}, {0, 1, 2}},
        {5, 3, 0, {5}, {2}},
        {5, 3, 1, {0, 0, 5}, {0, 1, 2}},
        {0, 2, 0, {0}, {1}},
        {407, 4, 0, {4, 0, 7}, {1, 2, 3}},
        // Ten digits count as a power of 1: any value becomes 0.
        {42, 10, 0, {0}, {9}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DrawDigitNumber(c.value, c.digits, 300, 100, 255, 7, -1, 1.0f, c.zeros, 5, 0, nullptr), 1);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), c.digitsDrawn.size());
        for (std::size_t i = 0; i < quads.size(); ++i) {
            EXPECT_EQ(DigitOf(quads[i]), c.digitsDrawn[i]);
            // Type 7 steps 20 design pixels per cell.
            EXPECT_NEAR(Left(quads[i]), 300.0f + 20.0f * static_cast<float>(c.cells[i]), 1e-3f);
        }
    }
}

TEST_F(StatusGaugesTest, DigitOptionsColourTheDigitsAndBadgeTheFirst) {
    // Spacing 40 at scale 0.5 steps 20; the colour's alpha gives way to the alpha asked for.
    const std::uint32_t red = 0xFF0000FFu;
    EXPECT_EQ(DrawDigitNumber(7, 3, 300, 100, 128, 7, 40, 0.5f, 0, 5, 1, &red), 1);
    std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 2u);
    const float cell = 340.0f;
    EXPECT_NEAR(Left(quads[0]), cell - 24.0f, 1e-3f);
    EXPECT_NEAR(Width(quads[0]), 30.0f, 1e-3f);
    EXPECT_NEAR(Left(quads[1]), cell, 1e-3f);
    EXPECT_EQ(quads[1].corners[0].color, Argb(255, 0, 0, 128));

    // Layer 16 draws at once, before anything queued, and leaves the 2D state to be applied again.
    DrawDigitNumber(1, 1, 600, 100, 255, 3, -1, 1.0f, 0, 5, 0, nullptr);
    EXPECT_EQ(DrawDigitNumber(8, 1, 300, 100, 255, 7, -1, 1.0f, 0, kDigitDirectLayer, 0, nullptr), 1);
    EXPECT_EQ(Get2DStateCache().texture, nullptr);
    quads = Quads(Finish());
    ASSERT_GE(quads.size(), 1u);
    EXPECT_NEAR(Left(quads[0]), 300.0f, 1e-3f);
    EXPECT_EQ(DigitOf(quads[0]), 8);
}

TEST_F(StatusGaugesTest, ABadFieldOrTypeDrawsNothing) {
    EXPECT_EQ(DrawDigitNumber(5, 0, 300, 100, 255, 7, -1, 1.0f, 0, 5, 0, nullptr), 0);
    EXPECT_EQ(DrawDigitNumber(5, 3, 300, 100, 255, 9, -1, 1.0f, 0, 5, 0, nullptr), 0);
    EXPECT_EQ(DrawDigitNumber(5, 3, 300, 100, 255, -1, -1, 1.0f, 0, 5, 0, nullptr), 0);
    EXPECT_TRUE(Quads(Finish()).empty());
}

TEST_F(StatusGaugesTest, TheCountHeaderPrintsTheCountInItsFieldBesideTheTitle) {
    // Without text tables both texts are empty: the panel, then "  42" in its field.
    DrawCountHeader(42, 5, 397);
    const std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 9u + 4u);
    EXPECT_FLOAT_EQ(Left(quads[0]), 707.0f);
    EXPECT_FLOAT_EQ(Right(quads[8]), 707.0f + 489.0f);
    EXPECT_FLOAT_EQ(Left(quads[9]), 1099.0f);
    EXPECT_LE(Right(quads[12]), 1099.0f + 96.0f);
}

class RecordPanelTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartOverSampleTables();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        database = GetParamDatabase();
        record = GetProgressRecord();
        for (auto& row : database->galleryRows) row[4] = 255;
    }
    void TearDown() override {
        if (CProgressRecord* live = GetProgressRecord()) live->Destroy();
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        CUiFixture::TearDown();
    }

    // Gallery row `row` of the stage with column-3 item `item`, enabled or not, done or not.
    void SetItem(std::size_t row, std::uint16_t stage, std::uint8_t item, bool enabled, bool done) {
        database->galleryRows[row][4] = item;
        database->galleryRows[row][6] = static_cast<std::uint8_t>(stage & 0xFF);
        database->galleryRows[row][7] = static_cast<std::uint8_t>(stage >> 8);
        if (item == 255) return;
        database->file12856Table8[item][0] = enabled ? 1 : 0;
        record->contentFlags.galleryColumn3[item] = done ? 0x20 : 0;
    }

    // The glyphs on the design row at y from design x on: what is not drawn from the atlas, as the panel is.
    static std::vector<SQuad> Row(const std::vector<SQuad>& quads, float y, float x) {
        std::vector<SQuad> row;
        for (const SQuad& quad : quads) {
            if (quad.texture == D3DTextureOf(GetUiAtlas().texture)) continue;
            if (std::abs((quad.corners[0].y + 0.5f) / 1.5f - y) < 0.5f && Left(quad) >= x - 1e-3f)
                row.push_back(quad);
        }
        return row;
    }

    CParamDatabase* database = nullptr;
    CProgressRecord* record = nullptr;
};

TEST_F(RecordPanelTest, ThePanelCountsTheStagesEnabledItemsAndGrowsOnceCleared) {
    constexpr std::int32_t kStage = 3;
    constexpr std::int32_t kX = 100;
    // Nine enabled items of the stage, all done: "9/9". A disabled one, a row without item and another
    // stage's item, each done, would make it "9/10" or "10/10".
    for (std::uint8_t i = 0; i < 9; ++i) SetItem(i, kStage, static_cast<std::uint8_t>(10 + i), true, true);
    SetItem(9, kStage, 30, false, true);
    SetItem(10, kStage, 255, true, true);
    SetItem(11, kStage + 1, 31, true, true);

    DrawRecordPanel(kStage, kX, 5);
    std::vector<SQuad> quads = Quads(Finish());
    EXPECT_EQ(Row(quads, 233.0f, kX + 312).size(), 3u);
    // The panel: nine slices from (x, 177), 104 high before the stage is cleared.
    ASSERT_GE(quads.size(), 9u);
    EXPECT_FLOAT_EQ(Left(quads[0]), kX);
    EXPECT_FLOAT_EQ((quads[8].corners[3].y + 0.5f) / 1.5f, 177.0f + 104.0f);

    record->contentFlags.stageEntries[kStage][0] = 0x20;
    DrawRecordPanel(kStage, kX, 5);
    quads = Quads(Finish());
    ASSERT_GE(quads.size(), 9u);
    EXPECT_FLOAT_EQ((quads[8].corners[3].y + 0.5f) / 1.5f, 177.0f + 168.0f);

    // An entry outside the record draws nothing.
    DrawRecordPanel(static_cast<std::int32_t>(kStageEntryCount), kX, 5);
    DrawRecordPanel(-1, kX, 5);
    EXPECT_TRUE(Quads(Finish()).empty());
}

}  // namespace
