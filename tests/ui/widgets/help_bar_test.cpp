/*
 * Checks the help bar from the line number put in to the quads that come out: a line's text is
 * split into prompt segments, the plate is sized from the measured width, and a finished frame is
 * examined. Make builds the whole chain for one language, from text files through font and tables
 * to the bar, and Draw sorts a frame's quads into plate and glyphs by their texture. The bar and
 * the text tables live outside the fixture, so a test that calls Make more than once has to
 * release them between rounds.
 */
#include "ui/widgets/help_bar.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/data/text_table_format.h"
#include "game/data/text_tables.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/sample_texts.h"
#include "tools/content/text_table_writer.h"
#include "draw2d/texture_set.h"
#include "draw2d/text/font.h"

namespace {

using SQuad = CUiFixture::SQuad;
using W = CMenuWindow;

constexpr std::int32_t kLongLine = 29;

class HelpBarTest : public CUiFixture {
protected:
    // The base teardown comes last, once the bar and the tables are gone. Both releases must
    // accept having nothing left to release, because the language test has already done them in
    // its loop.
    void TearDown() override {
        DestroyHelpBar();
        ReleaseAllTextTables();
        CUiFixture::TearDown();
    }

    // The sample texts with help line 29 made long, in the interface language given.
    CHelpBar* Make(std::uint8_t language) {
        // The language is set first because the file id below is computed from GetLanguageIndex.
        GetApplication().language = language;
        content::ArchiveContent entries;
        content::AddSampleTexts(entries);
        std::vector<content::TextSection> menus(kTextSectionCounts[0]);
        menus[1].resize(639 + CHelpBar::kLineCount);
        menus[1][639 + kLongLine] = "[$DECIDE]Confirm the choice[$] " + std::string(40, 'w');
        menus[1][639 + 3] = "[$CANCEL]Back[$]";
        entries[kEnglishTextFileIds[0] +
                kTextLanguageFileStep * static_cast<std::uint32_t>(GetLanguageIndex())]
            .bytes = content::BuildTextTable(menus);
        StartFiles(entries);
        LoadFontAndAtlas();
        EXPECT_EQ(LoadAllTextTables(), 1);
        CHelpBar* bar = CreateHelpBar();
        // A fatal assertion cannot be used in a function that returns a value, so the tests check
        // the pointer again with ASSERT_NE.
        EXPECT_NE(bar, nullptr);
        return bar;
    }

    struct SFrame {
        std::vector<SQuad> plate;
        std::vector<SQuad> glyphs;
    };
    SFrame Draw(CHelpBar* bar, std::int32_t layer = 5) {
        bar->Draw(layer);
        SFrame frame;
        for (const SQuad& quad : Quads(Finish())) {
            if (quad.texture == D3DTextureOf(GetUiAtlas().texture)) frame.plate.push_back(quad);
            if (quad.texture == D3DTextureOf(GetFont().texture)) frame.glyphs.push_back(quad);
        }
        return frame;
    }

    // Adding 0.5 takes back the half-pixel shift of the corners; 1.5 is the back buffer's width of
    // 1920 over the design width of 1280.
    static float DesignX(const SQuad& quad) { return (quad.corners[0].x + 0.5f) / 1.5f; }
    static float DesignY(const SQuad& quad) { return (quad.corners[0].y + 0.5f) / 1.5f; }
    static float DesignHeight(const SQuad& quad) { return (quad.corners[3].y - quad.corners[0].y) / 1.5f; }
};

TEST_F(HelpBarTest, ALineIsSplitOnceAndAnotherOrNoneHidesTheTextNotTheWindow) {
    CHelpBar* bar = Make(0);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(CreateHelpBar(), bar);
    EXPECT_EQ(bar->currentLine, CHelpBar::kNoLine);
    EXPECT_EQ(bar->flags & W::kFlagVisible, 0u);
    EXPECT_EQ(bar->SetHelp(3), 3);
    EXPECT_EQ(bar->flags & W::kFlagVisible, W::kFlagVisible);
    EXPECT_STREQ(bar->prompt.segments[0], "Back");
    EXPECT_NE(bar->prompt.bits[0], 0u);
    const std::int32_t measured = bar->prompt.MeasureWidth();
    // The plate's right edge stays put: (1090 - w) + (w + 166) is 1256 for any text width w. The
    // squeezed plate of the last test, 628 + 628, ends there too.
    EXPECT_EQ(bar->plateWidth, measured + 166);
    EXPECT_EQ(bar->plateX, 1090 - measured);
    // The same line again is not split again.
    bar->prompt.buffer[0] = 'Z';
    EXPECT_EQ(bar->SetHelp(3), 3);
    EXPECT_EQ(bar->prompt.buffer[0], 'Z');

    bar->ForceOpen();
    for (std::int32_t none : {CHelpBar::kNoLine, -1, 400}) {
        bar->SetHelp(3);
        EXPECT_EQ(bar->SetHelp(none), none);
        EXPECT_EQ(bar->prompt.segments[0], nullptr) << none;
        EXPECT_EQ(bar->flags & (W::kFlagEnabled | W::kFlagVisible), W::kFlagEnabled | W::kFlagVisible)
            << none;
        // Empty lists mean that nothing was submitted, not that it was transparent: the next test
        // gets quads even at alpha 0.
        const SFrame frame = Draw(bar);
        EXPECT_TRUE(frame.plate.empty()) << none;
        EXPECT_TRUE(frame.glyphs.empty()) << none;
    }
}

TEST_F(HelpBarTest, OpeningSlidesThePlateUpAndFadesItsText) {
    CHelpBar* bar = Make(0);
    ASSERT_NE(bar, nullptr);
    bar->SetHelp(3);
    bar->ForceOpen();
    struct SCase {
        // Frames add up over the cases to 0, 3, 6 and 13. At 60 updates a second, 3 frames are
        // 0.05 s, so f is 0.25, the offset 60 x 0.75 = 45 and the alpha 255 x 0.25 = 63. Thirteen
        // frames go past 0.2 s, so f has to stop at 1.
        int frames;
        float offset;
        std::uint32_t alpha;
    };
    // f = elapsed / 0.2: 60 pixels down and transparent, rising to the edge.
    const SCase cases[] = {{0, 60.0f, 0}, {3, 45.0f, 63}, {3, 30.0f, 127}, {7, 0.0f, 255}};
    for (const SCase& c : cases) {
        for (int i = 0; i < c.frames; ++i) bar->Update(1.0f);
        const SFrame frame = Draw(bar);
        ASSERT_FALSE(frame.plate.empty()) << c.frames;
        ASSERT_FALSE(frame.glyphs.empty()) << c.frames;
        EXPECT_NEAR(DesignX(frame.plate[0]), static_cast<float>(bar->plateX), 0.5f);
        EXPECT_NEAR(DesignY(frame.plate[0]), 629.0f + c.offset, 1.0f) << c.offset;
        EXPECT_NEAR(static_cast<float>(frame.plate[0].corners[0].color >> 24), static_cast<float>(c.alpha),
                    1.0f);
        EXPECT_NEAR(static_cast<float>(frame.glyphs[0].corners[0].color >> 24), static_cast<float>(c.alpha),
                    1.0f);
        EXPECT_NEAR(DesignHeight(frame.glyphs[0]), 20.0f, 0.5f);
    }
    // Closing slides it down again.
    bar->Close();
    // Six frames are 0.1 s, half of the slide, which leaves the plate 30 pixels down.
    for (int i = 0; i < 6; ++i) bar->Update(1.0f);
    const SFrame closing = Draw(bar);
    ASSERT_FALSE(closing.plate.empty());
    // The plate stands on whole pixels.
    EXPECT_NEAR(DesignY(closing.plate[0]), 629.0f + 30.0f, 1.0f);
}

TEST_F(HelpBarTest, TheLongLineIsSqueezedInTheOtherLanguagesOnly) {
    struct SCase {
        std::uint8_t language;
        std::int32_t compressed;
    };
    const SCase cases[] = {{2, 1}, {0, 0}};
    for (const SCase& c : cases) {
        CHelpBar* bar = Make(c.language);
        ASSERT_NE(bar, nullptr);
        bar->SetHelp(kLongLine);
        const std::int32_t measured = bar->prompt.MeasureWidth();
        // If the text were short enough to fit, neither language would squeeze it and the
        // comparison would prove nothing.
        ASSERT_GT(measured + 166, 652);
        EXPECT_EQ(bar->compressed, c.compressed);
        bar->ForceOpen();
        for (int i = 0; i < 13; ++i) bar->Update(1.0f);
        const SFrame frame = Draw(bar);
        ASSERT_FALSE(frame.glyphs.empty());
        if (c.compressed != 0) {
            EXPECT_EQ(bar->plateWidth, 628);
            EXPECT_EQ(bar->plateX, 628);
            EXPECT_LT(DesignHeight(frame.glyphs[0]), 19.5f);
        } else {
            EXPECT_EQ(bar->plateWidth, measured + 166);
            EXPECT_EQ(bar->plateX, 1090 - measured);
            EXPECT_NEAR(DesignHeight(frame.glyphs[0]), 20.0f, 0.5f);
        }
        // The next round's Make starts the files, font, atlas and tables again, so this round's
        // are released here, the bar first and the file manager last.
        DestroyHelpBar();
        ReleaseAllTextTables();
        GetFont().Release();
        GetUiAtlas().Unload();
        ReleaseFileReadManager();
    }
}

}  // namespace
