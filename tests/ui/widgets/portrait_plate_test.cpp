/*
 * Checks a plate that shows one table row as pages of text with portraits: opening and closing,
 * page turns, and which picture belongs to which page. A test writes the row first, then creates
 * and opens a plate and runs Update past the opening before it presses buttons. Results are read
 * from the plate's fields, the sounds played and the quads drawn. The portrait and the popup's
 * plate are process-wide, so teardown releases them apart from the plates that tests create
 * themselves.
 */
#include "ui/widgets/portrait_plate.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/pad_state.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "game/data/param_database.h"
#include "tests/support/ui_fixture.h"
#include "draw2d/texture_set.h"
#include "draw2d/text/font.h"
#include "ui/ui_system.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/portrait_plate_format.h"

namespace {

using SQuad = CUiFixture::SQuad;
using P = CPortraitPlate;

constexpr std::int32_t kRow = 5;
// Marks an unused page or portrait column in a row.
constexpr std::uint8_t kNone = 255;

class PortraitPlateTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        StartSoundAndTables(false);
        // A fatal failure inside the helper returns only from the helper, so it is checked again
        // before the steps that build on it.
        if (HasFatalFailure()) return;
        LoadFontAndAtlas();
        ASSERT_TRUE(GetUiSetC().Load());
        // Open puts its help line on this bar, so the bar has to exist before any plate is opened.
        ASSERT_NE(CreateHelpBar(), nullptr);
        GetPadState(0).Clear();
        GetPadState(1).Clear();
    }
    void TearDown() override {
        DestroyPortraitPlate();
        ReleasePlatePortrait();
        DestroyHelpBar();
        ReleaseTables();
        // The pad state is shared by the whole process; a press left behind would reach the next
        // test.
        GetPadState(0).Clear();
        CUiFixture::TearDown();
    }

    // Row kRow's page text ids and portrait ids.
    static void SetRow(std::array<std::uint8_t, 3> pages, std::array<std::uint8_t, 3> portraits) {
        // Changes the loaded table in place, so the values stay until the next SetRow or until the
        // tables are released.
        auto& row = GetParamDatabase()->file12853Table1[kRow];
        for (std::size_t p = 0; p < 3; ++p) {
            row[kCharacterRowPageTexts + p] = pages[p];
            row[kCharacterRowPortraits + p] = portraits[p];
        }
    }

    static std::int32_t Press(P& plate, std::uint32_t bits) {
        // The bits are down for exactly one Update, so one call can turn at most one page.
        GetPadState(0).pressed = bits;
        const std::int32_t result = plate.Update(1.0f);
        GetPadState(0).pressed = 0;
        return result;
    }

    // Past the 0.5-s opening.
    static void Shown(P& plate) {
        // At 1/60 s a step the opening takes 30 updates; one more makes sure the plate is past it.
        for (int i = 0; i < 31; ++i) plate.Update(1.0f);
        ASSERT_EQ(plate.state, P::kStateShown);
    }
};

TEST_F(PortraitPlateTest, PagesTurnWithLeftAndRightOnlyWhenThereAreSeveral) {
    struct SCase {
        const char* name;
        std::array<std::uint8_t, 3> pages;
        std::int32_t loadingMode;
        std::int32_t help;
        bool arrows;
        std::vector<std::uint32_t> presses;
        std::vector<std::int32_t> pagesAfter;
        std::vector<std::int32_t> sounds;
    };
    const SCase cases[] = {
        {"one page", {10, kNone, kNone}, 0, 44, false, {kPadLR, kPadLL}, {0, 0}, {}},
        {"one page, loading", {10, kNone, 12}, 1, 123, false, {kPadLR}, {0}, {}},
        {"three pages",
         {10, 11, 12},
         0,
         45,
         true,
         {kPadLR, kPadLR, kPadLR, kPadLL},
         {1, 2, 0, 2},
         {57, 57, 57, 57}},
        {"two pages, loading", {10, 11, kNone}, 1, 124, true, {kPadLL, 0, kPadLL}, {1, 1, 0}, {57, 57}},
    };
    for (const SCase& c : cases) {
        SetRow(c.pages, {kNone, kNone, kNone});
        P plate(c.loadingMode);
        ASSERT_EQ(plate.Create(), 1);
        plate.Open(kRow, P::kPortraitNone, nullptr);
        EXPECT_EQ(GetHelpBar()->currentLine, c.help) << c.name;
        EXPECT_EQ((plate.arrows.flags & CMenuWindow::kFlagVisible) != 0, c.arrows) << c.name;
        Shown(plate);
        // Discards the sounds made up to here, so that only those of the page turns are compared.
        TakeSounds();
        for (std::size_t i = 0; i < c.presses.size(); ++i) {
            EXPECT_EQ(Press(plate, c.presses[i]), 0);
            EXPECT_EQ(plate.page, c.pagesAfter[i]) << c.name << " press " << i;
        }
        EXPECT_EQ(TakeSounds(), c.sounds) << c.name;
        // The counter shows only with several pages: "page/count" in glyphs at (988, 536).
        plate.Draw(5);
        const std::vector<SQuad> quads = Quads(Finish());
        // The quads are in screen pixels, 1.5 times the layout and shifted by half a pixel. Layout
        // x 988 is drawn at 1481.5, and (1481.5 + 0.5) / 1.5 gives 988 again. The limits lie
        // slightly below the position to leave room for the glyphs.
        const bool counter = std::any_of(quads.begin(), quads.end(), [&](const SQuad& q) {
            return q.texture == D3DTextureOf(GetFont().texture) && (q.corners[0].x + 0.5f) / 1.5f >= 987.0f &&
                   (q.corners[0].y + 0.5f) / 1.5f >= 530.0f;
        });
        EXPECT_EQ(counter, c.arrows) << c.name;
        plate.Destroy();
    }
}

TEST_F(PortraitPlateTest, CancelClosesOutsideLoadingModeAndOnlyTheDimIsDrawnWhileClosing) {
    SetRow({10, kNone, kNone}, {kNone, kNone, kNone});
    for (std::int32_t loadingMode : {0, 1}) {
        P plate(loadingMode);
        ASSERT_EQ(plate.Create(), 1);
        plate.Open(kRow, P::kPortraitNone, nullptr);
        // Set by hand because this plate does not come from the popup, which turns the dim on
        // itself.
        plate.dim = 1;
        // The dim fades in over the opening: none at first, 102 of 204 half way.
        plate.Draw(5);
        std::vector<SQuad> quads = Quads(Finish());
        ASSERT_FALSE(quads.empty());
        EXPECT_EQ(quads[0].texture, nullptr);
        EXPECT_EQ(quads[0].corners[0].color >> 24, 0u);
        // 15 of the opening's 30 frames give half of 204; the tolerance of 1 allows for rounding.
        for (int i = 0; i < 15; ++i) plate.Update(1.0f);
        plate.Draw(5);
        quads = Quads(Finish());
        EXPECT_NEAR(static_cast<float>(quads[0].corners[0].color >> 24), 102.0f, 1.0f);
        Shown(plate);
        TakeSounds();
        EXPECT_EQ(Press(plate, 0x8), 0);
        // A plate in loading mode ignores cancel altogether: no change of state and no sound. The
        // rest of the loop is about closing, so it does not apply.
        if (loadingMode != 0) {
            EXPECT_EQ(plate.state, P::kStateShown);
            EXPECT_TRUE(TakeSounds().empty());
            plate.Destroy();
            continue;
        }
        EXPECT_EQ(plate.state, P::kStateClosing);
        EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{4});
        plate.Draw(5);
        quads = Quads(Finish());
        ASSERT_EQ(quads.size(), 1u);
        EXPECT_EQ(quads[0].texture, nullptr);
        std::int32_t result = 0;
        int frames = 0;
        // Closing takes 20 updates, a third of a second, and the last one answers 2. The limit of
        // 40 ends the loop if that answer never comes.
        while (result == 0 && frames < 40) {
            result = plate.Update(1.0f);
            ++frames;
        }
        EXPECT_EQ(result, 2);
        EXPECT_EQ(frames, 20);
        plate.Destroy();
    }
}

TEST_F(PortraitPlateTest, PagesWithOnePortraitIdShareAPictureCappedAtTheTexturesCount) {
    struct SCase {
        std::array<std::uint8_t, 3> portraits;
        std::int32_t pictures[3];
    };
    // The sample portrait holds two pictures.
    const SCase cases[] = {{{7, 7, 9}, {0, 0, 1}}, {{7, 8, 7}, {0, 1, 0}}, {{7, 8, 9}, {0, 1, 1}}};
    // Each new portrait id takes the next picture and a repeated id reuses its own. In {7, 7, 9}
    // the 9 is the second id and gets picture 1. In {7, 8, 9} it would get picture 2, but with two
    // pictures it stays at 1.
    for (const SCase& c : cases) {
        SetRow({10, 11, 12}, c.portraits);
        P plate(0);
        ASSERT_EQ(plate.Create(), 1);
        // Loads the portrait within Open, so it can be fetched on the next line.
        plate.Open(kRow, P::kPortraitNow, nullptr);
        const zuno::CDX9TexContext* portrait = GetPlatePortrait();
        ASSERT_NE(portrait, nullptr);
        ASSERT_EQ(portrait->GetRecordCount(), 2u);
        for (std::int32_t page = 0; page < 3; ++page) {
            // Draw takes the picture from the page field, so setting it directly spares the
            // opening and the button presses.
            plate.page = page;
            plate.Draw(5);
            std::vector<std::int32_t> drawn;
            for (const SQuad& quad : Quads(Finish())) {
                for (std::uint32_t i = 0; i < 2; ++i) {
                    if (quad.texture == portrait->GetRecord(i)->texture)
                        drawn.push_back(static_cast<std::int32_t>(i));
                }
            }
            EXPECT_EQ(drawn, std::vector<std::int32_t>{c.pictures[page]})
                << int{c.portraits[1]} << " page " << page;
        }
        plate.Destroy();
    }
    // The loading picture's release drops the process-wide portrait.
    ReleaseLoadingPicture();
    EXPECT_EQ(GetPlatePortrait(), nullptr);
    // A row outside the table loads row 0's pictures.
    EXPECT_EQ(LoadPlatePortrait(99), 1);
    EXPECT_NE(GetPlatePortrait(), nullptr);
}

TEST_F(PortraitPlateTest, ThePopupClearsItsRequestsPlaysItsSoundAndDims) {
    SetRow({10, 11, kNone}, {3, kNone, kNone});
    ASSERT_NE(CreatePortraitPlate(), nullptr);
    ResetOverlayRequests();
    // Fills every slot with id 6, so the five that the popup clears to -1 stand apart from those
    // it must leave alone.
    for (SOverlayRequest& slot : GetOverlayRequests().slots) slot = {6, 1, 2};
    // A leftover value that opening the popup has to set back to 0.
    PortraitPopupState[1] = 9;
    TakeSounds();
    OpenCharacterPortraitPopup(kRow);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{23});
    for (std::int32_t i = 0; i < SOverlayRequestBlock::kSlotCount; ++i)
        EXPECT_EQ(GetOverlayRequests().slots[i].id, i < 5 ? -1 : 6) << i;
    EXPECT_EQ(GetOverlayRequests().enabled[1], 1);
    EXPECT_EQ(PortraitPopupState[0], 1);
    EXPECT_EQ(PortraitPopupState[1], 0);
    CPortraitPlate* plate = GetPortraitPlate();
    EXPECT_EQ(plate->row, kRow);
    EXPECT_EQ(plate->dim, 1);
    EXPECT_EQ(plate->state, P::kStateOpening);
    // Mode 2 loads no portrait.
    EXPECT_EQ(GetPlatePortrait(), nullptr);
    // A reset forgets the character: nothing more to show.
    plate->Reset();
    // 2 is the same answer a plate gives when it has finished closing, so a caller treats both as
    // done.
    EXPECT_EQ(plate->Update(1.0f), 2);
}

}  // namespace
