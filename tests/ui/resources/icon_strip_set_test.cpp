/*
 * Checks how icon ids become a strip and a row, and how a loaded strip turns them into a texture
 * and a rectangle. A strip has up to three texture files, one per family. The language picks the
 * file numbers, the texture gives the rectangle's width and the row gives its top. The files of
 * one strip differ in width here, so a checked width also proves which file was loaded.
 */
#include "ui/resources/icon_strip_set.h"

#include <gtest/gtest.h>

#include "app/application.h"
#include "engine/core/dx9_tex_context.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/texture_writer.h"

namespace {

// A strip texture 32 << tag pixels wide, so a rectangle tells which file it came from.
std::vector<std::uint8_t> StripTexture(std::uint32_t tag) {
    content::STextureImage image;
    image.log2Width = 5 + tag;
    image.log2Height = 4;
    image.levelData.assign(content::TextureLevelDataSize(image), 0x20);
    return content::WriteTextureFile("0600", {image});
}

TEST(IconStripLocateTest, EachFamilyMapsIdsToStripAndRow) {
    using S = CIconStripSet;
    // Most cases sit at the edge of a range: in the first family id 19 is the row 19 of strip 0,
    // and id 20 opens strip 1. Ids such as -1, 9 in the second family and 61 in the third give
    // strip 0, row 0 and no error.
    const struct {
        S::SLocation (*locate)(std::int32_t);
        std::int32_t icon, strip, row;
    } cases[] = {
        {&S::LocateIconA, 19, 0, 19}, {&S::LocateIconA, 20, 1, 0}, {&S::LocateIconA, 64, 0, 0},
        {&S::LocateIconA, 71, 7, 6},  {&S::LocateIconA, -1, 0, 0}, {&S::LocateIconB, 8, 6, 0},
        {&S::LocateIconB, 5, 3, 1},   {&S::LocateIconB, 9, 0, 0},  {&S::LocateIcon, 60, 6, 0},
        {&S::LocateIcon, 61, 0, 0},   {&S::LocateIcon, 47, 3, 7},
    };
    for (const auto& c : cases) {
        const S::SLocation at = c.locate(c.icon);
        EXPECT_EQ(at.strip, c.strip) << c.icon;
        EXPECT_EQ(at.row, c.row) << c.icon;
    }
}

class IconStripSetTest : public CUiFixture {
protected:
    void TearDown() override {
        strips.ReleaseAll();
        ResetApplication();
        CUiFixture::TearDown();
    }

    CIconStripSet& strips = GetIconStripSet();
};

TEST_F(IconStripSetTest, StripsLoadByLanguageOnceAndGiveRectanglesFromTheirWidth) {
    // Strip 0 in German (+60): first, second and third family files; strip 2's third file is missing.
    StartFiles({{3760, {StripTexture(0)}},
                {3766, {StripTexture(1)}},
                {3767, {StripTexture(2)}},
                {3759, {StripTexture(3)}},
                {3773, {StripTexture(1)}}});
    ASSERT_FALSE(HasFatalFailure());
    // The language must be set before the first load, because it decides the file numbers: here
    // strip 0 reads 3760, 3766 and 3767, and strip 2 reads 3759 and 3773.
    GetApplication().language = 4;
    EXPECT_EQ(strips.GetIconRectA(19).width, 0) << "nothing before the load";
    EXPECT_EQ(strips.GetIconTextureA(19), nullptr);

    EXPECT_EQ(strips.LoadLanguageUiTextures(0), 1);
    const S2DBox first = strips.GetIconRectA(19);
    EXPECT_EQ(first.x, 0);
    // First-family rows are 48 high, so row 19 starts at 19 x 48 = 912. Second-family rows are 64
    // high, which puts id 1 at 64 below.
    EXPECT_EQ(first.y, 912);
    EXPECT_EQ(first.width, 32);
    EXPECT_EQ(first.height, 48);
    const S2DBox second = strips.GetIconRectB(1);
    EXPECT_EQ(second.y, 64);
    EXPECT_EQ(second.width, 64);
    EXPECT_EQ(second.height, 64);
    EXPECT_EQ(strips.GetIconRect(61).width, 128) << "an id past every range is strip 0, row 0";
    EXPECT_EQ(strips.GetIconRect(61).y, 0);
    EXPECT_NE(strips.GetIconTextureA(0), nullptr);
    EXPECT_EQ(strips.GetIconRectA(20).width, 0) << "strip 1 is not loaded";
    EXPECT_EQ(strips.GetIconRectB(8).width, 0) << "strip 6 has no second-family file";

    // A loaded strip is not loaded again.
    const zuno::CDX9TexContext* held = strips.GetIconTextureA(0);
    EXPECT_EQ(strips.LoadLanguageUiTextures(0), 1);
    EXPECT_EQ(strips.GetIconTextureA(0), held);
    // A count of 1 shows that the repeated load took no further reference.
    EXPECT_EQ(held->GetRefCount(), 1);

    // A partial strip stays partial.
    EXPECT_EQ(strips.LoadLanguageUiTextures(2), 1);
    // Of these files just 3759 is 256 wide, so id 29 lies in strip 2, and the missing third file
    // did not stop the first from loading.
    EXPECT_EQ(strips.GetIconRectA(29).width, 256);
    EXPECT_NE(strips.GetSecondStrip(2), nullptr);
    EXPECT_EQ(strips.GetThirdStrip(2), nullptr);

    // Strips are numbered 0 to 7, so these are the nearest numbers outside.
    for (const std::int32_t bad : {8, -1}) EXPECT_EQ(strips.LoadLanguageUiTextures(bad), 0) << bad;

    strips.ReleaseStrip(2);
    EXPECT_EQ(strips.GetSecondStrip(2), nullptr);
    EXPECT_NE(strips.GetIconTextureA(0), nullptr);
    strips.ReleaseAll();
    EXPECT_EQ(strips.GetIconTextureA(0), nullptr);
    EXPECT_EQ(strips.GetSecondStrip(0), nullptr);
    EXPECT_EQ(strips.GetIconRect(0).width, 0);
}

}  // namespace
