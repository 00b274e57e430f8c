/*
 * Draws character portraits from a texture sheet and checks the resulting quads: position,
 * texture, texture coordinates and colour. Each test starts an archive and the UI atlas, loads the
 * global sheet, draws, and reads the quads back from the finished frame. A portrait is drawn as a
 * frame from the atlas followed by a picture from the sheet. The tests keep two failures apart: a
 * portrait number the sheet lacks still gives the frame, whereas a missing sheet gives nothing at
 * all.
 */
#include "ui/resources/portrait_sheet.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/texture_writer.h"
#include "draw2d/texture_set.h"

namespace {

// Must be the id that the sheet's Load asks for; the last test leaves it out of the archive on
// purpose.
constexpr std::uint32_t kSheetFile = 3541;

// Quads are in back-buffer pixels: the 1280 x 720 design space is drawn 1.5 times larger.
void ExpectBox(const CUiFixture::SQuad& quad, float x0, float y0, float x1, float y1, const char* what) {
    // Corner 0 is the top left and corner 3 the bottom right. Direct3D 9 puts pixel centres on
    // whole coordinates, so quads are shifted by half a pixel and 0.5 is added back: a design x of
    // 100 becomes 150 and the corner is stored as 149.5.
    EXPECT_NEAR(quad.corners[0].x + 0.5f, x0 * 1.5f, 0.01f) << what;
    EXPECT_NEAR(quad.corners[0].y + 0.5f, y0 * 1.5f, 0.01f) << what;
    EXPECT_NEAR(quad.corners[3].x + 0.5f, x1 * 1.5f, 0.01f) << what;
    EXPECT_NEAR(quad.corners[3].y + 0.5f, y1 * 1.5f, 0.01f) << what;
}

// Two 64 x 128 portraits.
std::vector<std::uint8_t> SheetFile() {
    content::STextureImage image;
    image.log2Width = 6;
    image.log2Height = 7;
    image.levelData.assign(content::TextureLevelDataSize(image), 0x30);
    // The same image twice gives records 0 and 1, so 2 is the first number that the sheet does not
    // hold.
    return content::WriteTextureFile("0600", {image, image});
}

// Works on the one global sheet, which TearDown releases while the graphics device of the base
// fixture still exists.
class PortraitSheetTest : public CUiFixture {
protected:
    void TearDown() override {
        sheet.Release();
        CUiFixture::TearDown();
    }

    // Needs a loaded sheet with a texture and an index of 0 or 1, as it checks neither.
    d3d9::IDirect3DBaseTexture9* Portrait(std::uint32_t index) const {
        return sheet.texture->GetRecord(index)->texture;
    }

    CPortraitSheet& sheet = GetPortraitSheet();
    // The caller's colour has red in its lowest byte, while Direct3D vertices keep it in bits 16
    // to 23. The same opaque red is therefore expected as 0xFFFF0000 in the quad.
    const std::uint32_t red = 0xFF0000FFu;
};

TEST_F(PortraitSheetTest, ThePortraitSitsInsideItsFrameAtEverySize) {
    StartFiles({{kSheetFile, {SheetFile()}}});
    LoadFontAndAtlas();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(sheet.Load(), 1);
    ASSERT_NE(sheet.texture, nullptr);
    const struct {
        std::int32_t width, height;
        // Everything scales with the frame. At 80 x 96 the portrait starts 8 in and measures 60 x
        // 84, which leaves 12 free on the right and 4 at the bottom; twice the frame size doubles
        // each of these.
        float inset, portraitWidth, portraitHeight;
    } cases[] = {
        {80, 96, 8, 60, 84},
        {160, 192, 16, 120, 168},
    };
    for (const auto& c : cases) {
        DrawCharacterPortrait(sheet, 1, 100, 50, c.width, c.height, &red, 5);
        const std::vector<SQuad> quads = Quads(Finish());
        // Order matters: the frame comes first so that the portrait is painted over it.
        ASSERT_EQ(quads.size(), 2u) << c.width;
        EXPECT_EQ(quads[0].texture, D3DTextureOf(GetUiAtlas().texture));
        ExpectBox(quads[0], 100, 50, 100.0f + c.width, 50.0f + c.height, "frame");
        EXPECT_EQ(quads[1].texture, Portrait(1));
        ExpectBox(quads[1], 100 + c.inset, 50 + c.inset, 100 + c.inset + c.portraitWidth,
                  50 + c.inset + c.portraitHeight, "portrait");
        // The portrait's 60 x 84 pixels of its 64 x 128 texture.
        EXPECT_NEAR(quads[1].corners[3].u, 60.0f / 64.0f, 1e-4f);
        // 84 / 128 = 0.65625, and the width gives 60 / 64 = 0.9375. Both stay the same for either
        // frame size, because only the quad grows and not the part of the texture it shows.
        EXPECT_NEAR(quads[1].corners[3].v, 84.0f / 128.0f, 1e-4f);
        EXPECT_EQ(quads[1].corners[0].color, 0xFFFF0000u) << "the caller's colour";
    }
}

TEST_F(PortraitSheetTest, APortraitTheSheetDoesNotHoldDrawsTheFrameOnly) {
    StartFiles({{kSheetFile, {SheetFile()}}});
    LoadFontAndAtlas();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(sheet.Load(), 1);
    // One past the end, one below zero and the largest 32-bit value, so a check of only the upper
    // or only the lower bound would be caught.
    for (const std::int32_t portrait : {2, -1, 0x7FFFFFFF}) {
        DrawCharacterPortrait(sheet, portrait, 10, 10, 80, 96, nullptr, 5);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), 1u) << portrait;
        EXPECT_EQ(quads[0].texture, D3DTextureOf(GetUiAtlas().texture)) << portrait;
    }
}

TEST_F(PortraitSheetTest, AMissingSheetCountsAsLoadedAndDrawsNothing) {
    StartFiles();
    LoadFontAndAtlas();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(sheet.Load(), 1);
    // Being loaded does not promise a texture: a missing file still sets the flag, so code that
    // uses the sheet has to test the pointer too.
    EXPECT_EQ(sheet.loaded, 1);
    EXPECT_EQ(sheet.texture, nullptr);
    DrawCharacterPortrait(sheet, 0, 10, 10, 80, 96, nullptr, 5);
    EXPECT_TRUE(Quads(Finish()).empty());
    // TearDown releases the sheet a second time after this, so Release must put up with a sheet
    // that is already empty.
    sheet.Release();
    EXPECT_EQ(sheet.loaded, 0);
}

}  // namespace
