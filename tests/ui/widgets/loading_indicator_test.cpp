/*
 * Drives the loading indicator through its global counters and switches and checks the quads each
 * draw leaves in the finished frame. A draw takes its animation phase from the frame counter and
 * then advances it, so a test can set the counter and see any moment at once. The background is
 * loaded separately, follows its own scroll counter and can be chosen by the progress record's
 * flag word. Parts are told apart by the height at which they stand. Counters, switches, scene
 * state and record are shared by the tests, so the teardown puts back what would change a later
 * one.
 */
#include "ui/widgets/loading_indicator.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "tests/support/ui_fixture.h"
#include "draw2d/texture_set.h"
#include "ui/widgets/loading_indicator_format.h"

namespace {

using SQuad = CUiFixture::SQuad;

// Design-space left and top of a quad's first corner on the 1920 x 1080 back buffer.
float DesignX(const SQuad& quad) {
    // The corners are shifted by half a pixel and the design space is 1280 wide, a factor of 1.5:
    // a corner at 1033 gives 1033.5 / 1.5 = 689.
    return (quad.corners[0].x + 0.5f) / 1.5f;
}
float DesignY(const SQuad& quad) {
    return (quad.corners[0].y + 0.5f) / 1.5f;
}
// Corner 3 is opposite corner 0. The half-pixel shift cancels out in the difference.
float DesignWidth(const SQuad& quad) {
    return (quad.corners[3].x - quad.corners[0].x) / 1.5f;
}

class LoadingIndicatorTest : public CUiFixture {
protected:
    void TearDown() override {
        ReleaseLoadingIndicator();
        // Only some tests create the record, so it may be null here.
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        LoadingIndicatorLayout = 0;
        LoadingIndicatorSpinner = 0;
        LoadingIndicatorBackground = 0;
        GetSceneStateManager().currentId = kSceneStateNone;
        CUiFixture::TearDown();
    }

    // The quads of one indicator draw at frame counter `frame`.
    std::vector<SQuad> PumpAt(std::uint32_t frame) {
        // Setting the counter makes each case independent of the draws before it. The value set is
        // the one drawn, and the counter is one higher afterwards.
        LoadingIndicatorFrameCount = frame;
        PumpLoadingIndicator();
        return Quads(Finish());
    }

    // The match is on the first corner, within one design pixel. For a turned quad that corner is
    // no longer the top left, so the ring cannot be looked up this way.
    static std::vector<SQuad> AtY(const std::vector<SQuad>& quads, float y) {
        std::vector<SQuad> found;
        std::copy_if(quads.begin(), quads.end(), std::back_inserter(found),
                     [&](const SQuad& q) { return DesignY(q) > y - 1.0f && DesignY(q) < y + 1.0f; });
        return found;
    }
};

TEST_F(LoadingIndicatorTest, TheRecordIsKeptAndOnlyItsDrawsAdvanceTheCounters) {
    StartFiles();
    LoadFontAndAtlas();
    // Values other than zero show both that the calls without an indicator leave the counter alone
    // and that creation resets both counters.
    LoadingIndicatorFrameCount = 7;
    LoadingIndicatorScrollCount = 3;
    // Without the indicator nothing is drawn or counted.
    PumpLoadingIndicator();
    DrawLoadingIndicatorStep();
    DrawLoadingBackdropStep();
    EXPECT_EQ(LoadingIndicatorFrameCount, 7u);
    EXPECT_TRUE(Quads(Finish()).empty());

    // The pool's use is noted before creation so that the last check can tell whether the release
    // gave everything back.
    const std::int32_t poolBefore = GetPool(13)->BytesInUse();
    CLoadingIndicator* indicator = CreateLoadingIndicator();
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(LoadingIndicatorFrameCount, 0u);
    EXPECT_EQ(LoadingIndicatorScrollCount, 0u);
    PumpLoadingIndicator();
    // A second creation returns the existing indicator and leaves the counter at 1 instead of
    // starting the animation over.
    EXPECT_EQ(CreateLoadingIndicator(), indicator);
    EXPECT_EQ(GetLoadingIndicator(), indicator);
    EXPECT_EQ(LoadingIndicatorFrameCount, 1u);
    DrawLoadingIndicatorStep();
    DrawLoadingBackdropStep();
    EXPECT_EQ(LoadingIndicatorFrameCount, 3u);
    // The pump and the two steps are three calls since creation, so both counters stand at 3,
    // although neither switch was on.
    EXPECT_EQ(LoadingIndicatorScrollCount, 3u);
    // A step draws what the switches ask: nothing with both off.
    Finish();
    DrawLoadingIndicatorStep();
    EXPECT_TRUE(Quads(Finish()).empty());
    LoadingIndicatorSpinner = 1;
    DrawLoadingIndicatorStep();
    EXPECT_FALSE(Quads(Finish()).empty());
    // Part numbers outside 0..7 give part 0, entry 173.
    EXPECT_EQ(GetLoadingPartRect(9).x, GetUiAtlas().GetEntry(173).x);
    EXPECT_EQ(GetLoadingPartRect(-1).y, GetUiAtlas().GetEntry(173).y);
    // Within the range, part n is entry 173 + n.
    EXPECT_EQ(GetLoadingPartRect(4).x, GetUiAtlas().GetEntry(177).x);
    ReleaseLoadingIndicator();
    EXPECT_EQ(GetLoadingIndicator(), nullptr);
    EXPECT_EQ(GetPool(13)->BytesInUse(), poolBefore);
}

TEST_F(LoadingIndicatorTest, TheRingTurnsAndADotJoinsEverySecond) {
    StartFiles();
    LoadFontAndAtlas();
    ASSERT_NE(CreateLoadingIndicator(), nullptr);
    struct SCase {
        std::uint32_t frame;
        std::size_t dots;
    };
    // The number of dots is (frame % 120) / 30: 95 gives 3, and 125 wraps to 5, which gives none.
    const SCase cases[] = {{0, 0}, {30, 1}, {95, 3}, {125, 0}};
    for (const SCase& c : cases) {
        const std::vector<SQuad> quads = PumpAt(c.frame);
        // The centre icon and the caption stand still.
        EXPECT_EQ(AtY(quads, 612.0f).size(), 1u) << c.frame;
        ASSERT_EQ(AtY(quads, 619.0f).size(), 1u) << c.frame;
        EXPECT_NEAR(DesignX(AtY(quads, 619.0f)[0]), 689.0f, 1.0f);
        EXPECT_NEAR(DesignWidth(AtY(quads, 619.0f)[0]), 368.0f, 1.0f);
        const std::vector<SQuad> dots = AtY(quads, 648.0f);
        ASSERT_EQ(dots.size(), c.dots) << c.frame;
        for (std::size_t k = 0; k < dots.size(); ++k)
            EXPECT_NEAR(DesignX(dots[k]), 1055.0f + 11.0f * static_cast<float>(k), 1.0f) << k;
        // The three fixed quads are the ring, the centre icon and the caption; any other quad must
        // be a dot.
        ASSERT_EQ(quads.size(), 3 + c.dots) << c.frame;
    }
    // A quarter turn after 135 draws: the ring's first corner is no longer its top left.
    const SQuad still = PumpAt(0)[0];
    EXPECT_NEAR(DesignX(still), 1097.0f, 2.0f);
    EXPECT_NEAR(DesignY(still), 588.0f, 2.0f);
    const SQuad turned = PumpAt(135)[0];
    // The ring covers 1097 to 1209 across and 588 to 700 down. A quarter turn takes its first
    // corner to the top right or the bottom left, depending on the direction, and either is
    // accepted.
    const bool quarter =
        (std::abs(DesignX(turned) - 1209.0f) < 2.0f && std::abs(DesignY(turned) - 588.0f) < 2.0f) ||
        (std::abs(DesignX(turned) - 1097.0f) < 2.0f && std::abs(DesignY(turned) - 700.0f) < 2.0f);
    EXPECT_TRUE(quarter) << DesignX(turned) << ", " << DesignY(turned);
}

TEST_F(LoadingIndicatorTest, TheFigureRunsThenStandsStillForTheLast30FramesOfEachCycle) {
    StartFiles();
    LoadFontAndAtlas();
    ASSERT_NE(CreateLoadingIndicator(), nullptr);
    // Layout 1 replaces the ring with a figure that moves 33 pixels in 90 frames, so frame 45 puts
    // it about 16 pixels along, at 721. It then waits at 738 until frame 120 starts the cycle
    // again at 705.
    LoadingIndicatorLayout = 1;
    struct SCase {
        std::uint8_t language;
        std::uint32_t frame;
        float figureX;
        float captionX;
    };
    // French moves the figure's parts 51 pixels right.
    const SCase cases[] = {{0, 0, 705, 327},   {0, 45, 721, 327}, {0, 90, 738, 327},
                           {0, 119, 738, 327}, {2, 90, 789, 378}, {0, 120, 705, 327}};
    for (const SCase& c : cases) {
        // The indicator is not created again between cases, so the language has to be read at each
        // draw.
        GetApplication().language = c.language;
        const std::vector<SQuad> quads = PumpAt(c.frame);
        ASSERT_EQ(AtY(quads, 292.0f).size(), 1u) << c.frame;
        EXPECT_NEAR(DesignX(AtY(quads, 292.0f)[0]), c.figureX, 1.0f) << c.frame;
        ASSERT_EQ(AtY(quads, 315.0f).size(), 1u) << c.frame;
        EXPECT_NEAR(DesignX(AtY(quads, 315.0f)[0]), c.captionX, 1.0f) << c.frame;
        EXPECT_EQ(AtY(quads, 345.0f).size(), (c.frame % 120) / 30) << c.frame;
    }
}

TEST_F(LoadingIndicatorTest, TheBackgroundScrollsRightInTwoCopiesOutsideTheStatesWithoutIt) {
    StartFiles();
    LoadFontAndAtlas();
    ASSERT_NE(CreateLoadingIndicator(), nullptr);
    ASSERT_EQ(LoadLoadingBackground(), 1);
    // Loading again while the picture is held also reports success.
    EXPECT_EQ(LoadLoadingBackground(), 1);
    // One picture is 1280 design pixels wide, which at half a pixel per draw is 2560 draws. The
    // counter therefore wraps to 200, and after the draw it reads 201, not 2761.
    LoadingIndicatorScrollCount = 200 + 2560;
    DrawLoadingBackdropStep();
    std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 2u);
    // Half a design pixel per draw, in back-buffer pixels: 100 x 1.5.
    EXPECT_NEAR(quads[0].corners[0].x + 0.5f, 150.0f - 1920.0f, 1.0f);
    EXPECT_NEAR(quads[1].corners[0].x + 0.5f, 150.0f, 1.0f);
    EXPECT_NEAR(quads[1].corners[3].x + 0.5f, 150.0f + 1920.0f, 1.0f);
    EXPECT_NEAR(quads[1].corners[3].y + 0.5f, 1080.0f, 1.0f);
    EXPECT_EQ(LoadingIndicatorScrollCount, 201u);
    // The background is still loaded here, so it is the scene state alone that keeps it from being
    // drawn.
    for (std::int32_t state : {11, 12, 20}) {
        GetSceneStateManager().currentId = state;
        DrawLoadingBackdropStep();
        EXPECT_TRUE(Quads(Finish()).empty()) << state;
    }
}

TEST_F(LoadingIndicatorTest, AMissingBackgroundFailsToLoadAndDrawsNothing) {
    content::ArchiveContent entries;
    // The file id is present but has no bytes, which makes the load fail.
    entries[kLoadingBackgroundFileId] = {{}};
    StartFiles(entries);
    ASSERT_NE(CreateLoadingIndicator(), nullptr);
    EXPECT_EQ(LoadLoadingBackground(), 0);
    DrawLoadingBackdropStep();
    EXPECT_TRUE(Quads(Finish()).empty());
}

TEST_F(LoadingIndicatorTest, TheProgressFlagWordPicksTheBackgroundAndTheCentreIcon) {
    // Without picture 3540 only the flag's choice of it fails to load.
    content::ArchiveContent entries;
    entries[kLoadingBackgroundAltFileId] = {{}};
    StartFiles(entries);
    LoadFontAndAtlas();
    ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    struct SCase {
        std::uint32_t flags;
        std::int32_t loaded;
        float centreX;  // entries 174 and 175 of the sample atlas start at texels 448 and 480
    };
    // The two bits work independently: 0x200 picks the background and 0x400 the centre icon, so
    // 0x600 changes both.
    const SCase cases[] = {{0, 1, 448}, {0x200, 0, 448}, {0x400, 1, 480}, {0x600, 0, 480}};
    for (const SCase& c : cases) {
        GetProgressRecord()->FlagWord() = c.flags;
        // Creation would return the existing indicator, and a background still held would report 1
        // whatever the flag says. Both have to go before the new flag word can take effect.
        ReleaseLoadingIndicator();
        ASSERT_NE(CreateLoadingIndicator(), nullptr);
        EXPECT_EQ(LoadLoadingBackground(), c.loaded) << c.flags;
        const std::vector<SQuad> centre = AtY(PumpAt(0), 612.0f);
        ASSERT_EQ(centre.size(), 1u) << c.flags;
        // The atlas is 512 texels wide, so u x 512 is the texel column: entry 174 is cell 14 of
        // its row, and 14 x 32 = 448.
        EXPECT_NEAR(centre[0].corners[0].u * 512.0f, c.centreX, 1.0f) << c.flags;
    }
}

// A released background is read again, in the variant the flag word now asks for.
TEST_F(LoadingIndicatorTest, AReleasedBackgroundIsReadAgain) {
    content::ArchiveContent entries;
    // With the alternative picture empty, the result of a load tells which one was read: 0 means
    // the alternative.
    entries[kLoadingBackgroundAltFileId] = {{}};
    StartFiles(entries);
    ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    GetProgressRecord()->FlagWord() = 0;
    EXPECT_EQ(LoadLoadingBackground(), 1);
    GetProgressRecord()->FlagWord() = 0x200;
    // A background already held is kept without comparing it with the flag word, so this still
    // reports 1.
    EXPECT_EQ(LoadLoadingBackground(), 1);
    ReleaseLoadingBackground();
    EXPECT_EQ(LoadLoadingBackground(), 0);
}

TEST_F(LoadingIndicatorTest, TheScreenFillsCoverTheScreenOpaque) {
    struct SCase {
        void (*fill)();
        std::uint32_t colour;
    };
    const SCase cases[] = {{&FillScreenBlack, 0xFF000000u}, {&FillScreenWhite, 0xFFFFFFFFu}};
    for (const SCase& c : cases) {
        // No files or atlas were started in this test, so the fills have to work without them.
        c.fill();
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), 1u);
        EXPECT_EQ(quads[0].corners[0].color, c.colour);
        EXPECT_NEAR(quads[0].corners[3].x + 0.5f, 1920.0f, 1.0f);
        EXPECT_NEAR(quads[0].corners[3].y + 0.5f, 1080.0f, 1.0f);
    }
}

}  // namespace
