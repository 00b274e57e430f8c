/*
 * Checks how a presentation panel's picture and frame quads are placed and textured, by comparing
 * the results with tables of expected numbers. The fixture builds small in-memory textures and a
 * size table. Its panel helper then sets the global resolution row and returns a panel pointing at
 * those resources. Two whole layouts are run at 1280 x 720 and 1920 x 1080, while the remaining
 * tests call SetPanelQuad directly for edge cases. The panel holds raw pointers into the fixture,
 * and the resolution setting is global state, so setup and teardown must stay paired.
 */
#include "game/scene/presentation_panel_layout.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/system_settings.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/size_table_writer.h"
#include "tools/content/texture_writer.h"

namespace {

// Names a texture inside constant tables, which are built before the fixture has created one.
// TextureOf turns the value into the fixture's pointer, with kNone becoming null.
enum ETexture { kPicture, kSecond, kFrame, kNone };

// One expected quad. Both arrays run left, top, right, bottom. The rectangle is in screen pixels
// and may lie partly off the screen. Texture coordinates are fractions of the texture for the two
// pictures, where values above 1 run past its edge, but pixels within the layout element for frame
// parts.
struct SExpectedQuad {
    std::int32_t slot;
    std::int32_t drawKind;
    std::int32_t rect[4];
    float texCoords[4];
    ETexture texture;
    std::int32_t part;
};

// Rows of the "Resolution" setting.
constexpr std::uint32_t kRow1280x720 = 3;
constexpr std::uint32_t kRow1920x1080 = 9;

// The frame's parts and the sizes of their layout elements (design pixels), as a presentation's frame
// might have them; parts 0 and 1 are the side bands, the others the top and bottom bands.
const std::vector<content::SSizeTableEntry> kFrameElements = {
    {232, 480}, {232, 480}, {976, 232}, {836, 232}, {832, 188}, {980, 188}, {840, 188}, {980, 188},
};

// Written from the layouts' table: a 1024 x 512 picture, a 256 x 256 second picture and frame parts of
// 256 x 512 (0 and 1) and 1024 x 256 (2 to 7).
const SExpectedQuad kPicture1280[] = {
    {1, 1, {-4, 136, 1284, 616}, {-0.00390625f, 0.265625f, 1.25390625f, 1.203125f}, kPicture, 0},
    {3, 1, {-280, -164, 696, 68}, {45.75f, 21.75f, 976.0f, 232.0f}, kFrame, 2},
    {4, 1, {724, -164, 1560, 68}, {0.0f, 21.75f, 682.515625f, 232.0f}, kFrame, 3},
    {5, 1, {-280, 136, -48, 616}, {21.75f, 0.0f, 232.0f, 450.0f}, kFrame, 0},
    {6, 1, {1328, 136, 1560, 616}, {0.0f, 0.0f, 210.25f, 450.0f}, kFrame, 1},
    {7, 1, {-280, 684, 552, 856}, {156.0f, 0.0f, 832.0f, 126.3125f}, kFrame, 4},
    {8, 1, {580, 684, 1560, 856}, {0.0f, 0.0f, 937.890625f, 126.3125f}, kFrame, 5},
};
// The first picture's coordinates come from its screen edges, taken back to 1280 x 720 and divided
// by the texture size. Here the top edge is 204 / 1.5 / 512 = 0.265625, the same as 136 / 512 at
// the smaller resolution. The side edges stay 4 pixels outside the screen instead of scaling to 6,
// so their coordinates differ slightly between the two tables.
const SExpectedQuad kPicture1920[] = {
    {1, 1, {-4, 204, 1924, 924}, {-0.00260416674f, 0.265625f, 1.25260413f, 1.203125f}, kPicture, 0},
    {3, 1, {-420, -246, 1044, 102}, {0.0f, 0.0f, 976.0f, 232.0f}, kFrame, 2},
    {4, 1, {1086, -246, 2340, 102}, {0.0f, 0.0f, 836.0f, 232.0f}, kFrame, 3},
    {5, 1, {-420, 204, -72, 924}, {0.0f, 0.0f, 232.0f, 480.0f}, kFrame, 0},
    {6, 1, {1992, 204, 2340, 924}, {0.0f, 0.0f, 232.0f, 480.0f}, kFrame, 1},
    {7, 1, {-420, 1026, 828, 1284}, {0.0f, 0.0f, 832.0f, 188.0f}, kFrame, 4},
    {8, 1, {870, 1026, 2340, 1284}, {0.0f, 0.0f, 980.0f, 188.0f}, kFrame, 5},
};
// The second picture starts at 0, 0 and is measured by its own size: (1140 - 736) / 256 =
// 1.578125. A frame part shows a share of its element equal to quad size over part size. Slot 4 is
// 792 wide on a 1024 part, so it shows 792 / 1024 * 836 = 646.59375 pixels. Its left edge is
// negative, so the share is taken from the far end, starting at 836 - 646.59375 = 189.40625.
const SExpectedQuad kDouble1280[] = {
    {1, 24, {-4, 0, 772, 536}, {-0.00390625f, 0.0f, 0.75390625f, 1.046875f}, kPicture, 0},
    {2, 32, {736, 168, 1140, 536}, {0.0f, 0.0f, 1.578125f, 1.4375f}, kSecond, 0},
    {3, 1, {-280, -164, -48, 536}, {21.75f, 0.0f, 232.0f, 480.0f}, kFrame, 0},
    {4, 72, {-4, -164, 788, 0}, {189.40625f, 83.375f, 836.0f, 232.0f}, kFrame, 3},
    {6, 1, {1164, 168, 1560, 536}, {0.0f, 0.0f, 232.0f, 345.0f}, kFrame, 0},
    {7, 1, {-280, 612, 560, 856}, {150.9375f, 0.0f, 840.0f, 179.1875f}, kFrame, 6},
    {8, 1, {580, 612, 1560, 856}, {0.0f, 0.0f, 937.890625f, 179.1875f}, kFrame, 7},
    {9, 32, {780, -164, 1560, 144}, {0.0f, 0.0f, 743.4375f, 232.0f}, kFrame, 2},
};
// At this size most frame quads are larger than their part, so the share is held to the whole
// element. The height of slot 4 is an exception: 246 / 256 * 232 = 222.9375, and because its top
// is negative the coordinate starts at 232 - 222.9375 = 9.0625.
const SExpectedQuad kDouble1920[] = {
    {1, 24, {-4, 0, 1158, 804}, {-0.00260416674f, 0.0f, 0.75390625f, 1.046875f}, kPicture, 0},
    {2, 32, {1104, 252, 1710, 804}, {0.0f, 0.0f, 1.578125f, 1.4375f}, kSecond, 0},
    {3, 1, {-420, -246, -72, 804}, {0.0f, 0.0f, 232.0f, 480.0f}, kFrame, 0},
    {4, 72, {-4, -246, 1182, 0}, {0.0f, 9.0625f, 836.0f, 232.0f}, kFrame, 3},
    {6, 1, {1746, 252, 2340, 804}, {0.0f, 0.0f, 232.0f, 480.0f}, kFrame, 0},
    {7, 1, {-420, 918, 840, 1284}, {0.0f, 0.0f, 840.0f, 188.0f}, kFrame, 6},
    {8, 1, {870, 918, 2340, 1284}, {0.0f, 0.0f, 980.0f, 188.0f}, kFrame, 7},
    {9, 32, {1170, -246, 2340, 216}, {0.0f, 0.0f, 976.0f, 232.0f}, kFrame, 2},
};

// Gives a failing check the whole quad on one line, since a single wrong edge says little by
// itself. snprintf cuts the text at the buffer's size and still terminates it.
std::string Describe(const SPanelQuad& quad, std::int32_t slot) {
    char line[200];
    std::snprintf(line, sizeof(line),
                  "slot %d kind %2d rect (%5d, %5d, %5d, %5d) uv (%g, %g, %g, %g) part %d active %d", slot,
                  quad.drawKind, quad.rect[0], quad.rect[1], quad.rect[2], quad.rect[3], quad.texCoords[0],
                  quad.texCoords[1], quad.texCoords[2], quad.texCoords[3], quad.part, quad.active);
    return line;
}

// Owns the three textures and the size table that each test's panel points to. GoogleTest makes a
// new fixture object for every test, so a change to a texture record does not reach the next test
// through these members.
class PresentationPanelLayoutTest : public zuno_test::GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        ASSERT_NE(MakeDevice(), nullptr);
        // Saved before any call to Panel, which overwrites the setting.
        savedResolution = SystemSettings.values[kSettingResolution];
        picture = MakeTexture({{10, 9}});
        // Sizes are given as log2 values, so {8, 8} is 256 x 256 and {10, 9} above is 1024 x 512.
        second = MakeTexture({{8, 8}});
        frame = MakeTexture({{8, 9}, {8, 9}, {10, 8}, {10, 8}, {10, 8}, {10, 8}, {10, 8}, {10, 8}});
        ASSERT_NE(picture, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_NE(frame, nullptr);
        // The expected numbers depend on these part sizes, so a texture read back with other
        // records stops the test here instead of producing a long list of wrong coordinates.
        ASSERT_EQ(frame->GetRecordCount(), 8u);
        ASSERT_EQ(frame->GetRecord(0)->height, 512);
        frameLayout = content::WriteSizeTable(kFrameElements);
    }

    // GoogleTest also runs this after a fatal failure in SetUp, so some textures may still be
    // null. They are released before the base class tears down its own state.
    void TearDown() override {
        for (zuno::CDX9TexContext* texture : {picture, second, frame}) {
            if (texture != nullptr) texture->Release();
        }
        SystemSettings.values[kSettingResolution] = savedResolution;
        GraphicsDeviceTest::TearDown();
    }

    // One texture file with an image of each log2 size.
    static zuno::CDX9TexContext* MakeTexture(
        const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes) {
        std::vector<content::STextureImage> images;
        for (const auto& [log2Width, log2Height] : sizes) {
            content::STextureImage image;
            image.log2Width = log2Width;
            image.log2Height = log2Height;
            // The level data size is computed from the image, so both dimensions must be set
            // first. The texel value is arbitrary, as the tests look only at sizes and
            // coordinates.
            image.levelData.assign(content::TextureLevelDataSize(image), 0x40);
            images.push_back(image);
        }
        const std::vector<std::uint8_t> file = content::WriteTextureFile("0600", images);
        return CreateTextureFromFileImage(file.data(), static_cast<std::uint32_t>(file.size()), 0);
    }

    // A panel at the resolution of the setting's row, every quad marked so that untouched slots show.
    SPresentationPanel Panel(std::uint32_t row) {
        // The layout functions receive nothing but the panel, so the row travels through the
        // global setting. The display size set below has to agree with it: any row other than
        // kRow1920x1080 gets 1280 x 720.
        SystemSettings.values[kSettingResolution] = row;
        SPresentationPanel panel{};
        for (SPanelQuad& quad : panel.quads) {
            // -7 differs from the draw kinds expected in the tables and from the 0 and 1 expected
            // in active, so a slot that was written cannot pass for an untouched one.
            quad.drawKind = -7;
            quad.active = -7;
        }
        panel.displayWidth = row == kRow1920x1080 ? 1920 : 1280;
        panel.screenHeight = row == kRow1920x1080 ? 1080 : 720;
        panel.picture = picture;
        panel.secondPicture = second;
        panel.frameTexture = frame;
        // A borrowed pointer into the fixture's vector, which must not be resized while a panel is
        // in use.
        panel.frameLayout = frameLayout.data();
        panel.frameLayoutBytes = static_cast<std::uint32_t>(frameLayout.size());
        return panel;
    }

    zuno::CDX9TexContext* TextureOf(ETexture texture) const {
        switch (texture) {
            case kPicture:
                return picture;
            case kSecond:
                return second;
            case kFrame:
                return frame;
            case kNone:
                break;
        }
        return nullptr;
    }

    std::uint32_t savedResolution = 0;
    zuno::CDX9TexContext* picture = nullptr;
    zuno::CDX9TexContext* second = nullptr;
    zuno::CDX9TexContext* frame = nullptr;
    std::vector<std::uint8_t> frameLayout;
};

// Runs each layout at each resolution and compares every listed slot in full, then checks that the
// unlisted slots still carry Panel's marks. This catches both a wrong quad and an extra one. For
// example, the double layout must leave slot 5 alone, and the single picture layout slots 2 and 9.
TEST_F(PresentationPanelLayoutTest, BothLayoutsFillTheirSlotsAtBothResolutions) {
    struct SLayoutCase {
        const char* name;
        void (*layout)(SPresentationPanel*);
        std::uint32_t row;
        const SExpectedQuad* quads;
        std::size_t count;
    };
    const SLayoutCase cases[] = {
        {"picture 1280 x 720", LayoutPicturePanel, kRow1280x720, kPicture1280, std::size(kPicture1280)},
        {"picture 1920 x 1080", LayoutPicturePanel, kRow1920x1080, kPicture1920, std::size(kPicture1920)},
        {"double 1280 x 720", LayoutDoublePicturePanel, kRow1280x720, kDouble1280, std::size(kDouble1280)},
        {"double 1920 x 1080", LayoutDoublePicturePanel, kRow1920x1080, kDouble1920, std::size(kDouble1920)},
    };
    for (const SLayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        SPresentationPanel panel = Panel(c.row);
        c.layout(&panel);
        std::printf("%s\n", c.name);
        bool filled[kPanelQuadCount] = {};
        for (std::size_t i = 0; i < c.count; ++i) {
            const SExpectedQuad& want = c.quads[i];
            const SPanelQuad& quad = panel.quads[want.slot];
            // Recorded before the checks, so a slot with wrong values is not reported again as one
            // that should have stayed untouched.
            filled[want.slot] = true;
            const std::string shown = Describe(quad, want.slot);
            std::printf("  %s\n", shown.c_str());
            SCOPED_TRACE(shown);
            EXPECT_EQ(quad.texture, TextureOf(want.texture));
            EXPECT_EQ(quad.part, want.part);
            EXPECT_EQ(quad.drawKind, want.drawKind);
            EXPECT_EQ(quad.active, 1);
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(quad.rect[k], want.rect[k]) << "edge " << k;
                // The tables hold rounded decimals such as 1/384 for the 1920 picture edge, so
                // coordinates are compared to within a few float steps, while the integer edges
                // above must match exactly.
                EXPECT_FLOAT_EQ(quad.texCoords[k], want.texCoords[k]) << "coordinate " << k;
            }
        }
        // Slot 0 and the slots the layout does not use are left as they were.
        for (std::int32_t slot = 0; slot < kPanelQuadCount; ++slot) {
            if (filled[slot]) continue;
            EXPECT_EQ(panel.quads[slot].drawKind, -7) << "slot " << slot;
            EXPECT_EQ(panel.quads[slot].active, -7) << "slot " << slot;
        }
    }
}

// Isolates the rule for frame coordinates, with the horizontal and vertical directions decided
// separately by the sign of the left and top edges. Half of a 1024 x 256 part gives half of the
// element: 488 of 976 pixels across and 116 of 232 down.
TEST_F(PresentationPanelLayoutTest, AFramePartOffTheScreenShowsTheFarSideOfItsElement) {
    SPresentationPanel panel = Panel(kRow1280x720);
    // A 1024 x 256 part (element 976 x 232) placed 512 pixels wide and 128 high: on the screen it shows the
    // element's first half in each direction, left of and above it the second half.
    const struct {
        std::int32_t rect[4];
        float texCoords[4];
    } cases[] = {
        {{100, 100, 612, 228}, {0.0f, 0.0f, 488.0f, 116.0f}},
        {{-100, 100, 412, 228}, {488.0f, 0.0f, 976.0f, 116.0f}},
        {{100, -100, 612, 28}, {0.0f, 116.0f, 488.0f, 232.0f}},
        {{-100, -100, 412, 28}, {488.0f, 116.0f, 976.0f, 232.0f}},
        // Larger than the part: held to the whole element on either side.
        {{-100, 100, 2000, 740}, {0.0f, 0.0f, 976.0f, 232.0f}},
    };
    for (const auto& c : cases) {
        // The same slot is overwritten for every case, so no result may depend on what the
        // previous call left there.
        SetPanelQuad(&panel, 5, 1, c.rect, frame, 2);
        const std::string shown = Describe(panel.quads[5], 5);
        SCOPED_TRACE(shown);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(panel.quads[5].texCoords[k], c.texCoords[k]) << k;
    }
}

// Without a part of some size nothing can be divided by it: the quad keeps its place but is not drawn.
TEST_F(PresentationPanelLayoutTest, AQuadWithoutAUsablePartStaysInactiveWithCoordinatesZero) {
    const std::int32_t rect[4] = {10, 20, 300, 400};
    struct SPartCase {
        const char* name;
        ETexture texture;
        std::int32_t part;
        bool zeroWidth;
        bool zeroHeight;
    };
    // The frame has parts 0 to 7, so part 8 is the first index past the end. The zero-size cases
    // use a valid part whose record is changed in place below.
    const SPartCase cases[] = {
        {"no texture", kNone, 0, false, false},
        {"part past the texture's images", kFrame, 8, false, false},
        {"negative part", kFrame, -1, false, false},
        {"zero width", kFrame, 2, true, false},
        {"zero height", kFrame, 2, false, true},
    };
    zuno::S_TEXTURE_RECORD* record = frame->GetRecord(2);
    const std::uint16_t width = record->width;
    const std::uint16_t height = record->height;
    for (const SPartCase& c : cases) {
        // Set afresh for every case, so the zero width of one case does not carry over into the
        // zero height case.
        record->width = c.zeroWidth ? 0 : width;
        record->height = c.zeroHeight ? 0 : height;
        // Covers both picture slots and two frame slots, because the tables show that each of
        // these groups derives its coordinates differently and so divides by the part size in its
        // own way.
        for (const std::int32_t slot : {1, 2, 3, 9}) {
            SCOPED_TRACE(testing::Message() << c.name << ", slot " << slot);
            SPresentationPanel panel = Panel(kRow1280x720);
            SetPanelQuad(&panel, slot, 24, rect, TextureOf(c.texture), c.part);
            const SPanelQuad& quad = panel.quads[slot];
            EXPECT_EQ(quad.active, 0);
            EXPECT_EQ(quad.drawKind, 24);
            EXPECT_EQ(quad.part, c.part);
            EXPECT_EQ(quad.rect[3], 400);
            for (const float value : quad.texCoords) EXPECT_EQ(value, 0.0f);
        }
    }
    // The checks above are non-fatal, so this is reached even when some fail, and the texture gets
    // its real size back before it is released.
    record->width = width;
    record->height = height;
}

TEST_F(PresentationPanelLayoutTest, SlotZeroSpansTheWholeTextureAndSlotsOutsideTheTableAreNotWritten) {
    SPresentationPanel panel = Panel(kRow1280x720);
    const std::int32_t rect[4] = {-50, -60, 70, 80};
    // With a null texture and part 99 any other slot would be inactive. Slot 0 needs neither: it
    // becomes active with coordinates 0 to 1, and its negative left and top edges do not shift
    // them.
    SetPanelQuad(&panel, 0, 72, rect, nullptr, 99);
    EXPECT_EQ(panel.quads[0].active, 1);
    EXPECT_EQ(panel.quads[0].rect[0], -50);
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(panel.quads[0].texCoords[k], whole[k]) << k;

    const SPresentationPanel before = panel;
    // The two indices lie just outside the table on either side. The picture and part 0 are valid,
    // so only the slot number can be the reason for ignoring the call.
    for (const std::int32_t slot : {-1, kPanelQuadCount}) SetPanelQuad(&panel, slot, 1, rect, picture, 0);
    for (std::int32_t slot = 0; slot < kPanelQuadCount; ++slot) {
        EXPECT_EQ(panel.quads[slot].active, before.quads[slot].active) << slot;
        EXPECT_EQ(panel.quads[slot].drawKind, before.quads[slot].drawKind) << slot;
    }
}

}  // namespace
