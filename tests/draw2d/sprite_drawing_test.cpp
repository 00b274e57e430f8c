/*
 * Draws sprites, slices and strips through the 2D helpers on a test device and compares the quads
 * that reach it. A test issues its calls, Finish ends the drawing, Quads lists the result in call
 * order, and Destination and Source reduce a quad to its pixel and texture edges. The back buffer
 * is 1920 by 1080, so scaled design coordinates come out 1.5 times as large. The last two tests
 * need no device: they check a layout calculation and cursor movement by the pad.
 */
#include "draw2d/sprite_drawing.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/pad_state.h"
#include "engine/core/dx9_graphics_device.h"
#include "tests/support/ui_fixture.h"
#include "draw2d/command_buffer_2d.h"

namespace {

using SQuad = CUiFixture::SQuad;

// Positions as the device received them: back-buffer pixels, moved half a pixel.
struct SEdges {
    float x0, y0, x1, y1;
    // Equality is exact, without a tolerance, so expected edges need values a float holds exactly,
    // such as halves or texel counts divided by 64 or 128.
    bool operator==(const SEdges&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of SEdges;
// without it a failed comparison prints raw bytes.
void PrintTo(const SEdges& e, std::ostream* out) {
    *out << "(" << e.x0 << ", " << e.y0 << ", " << e.x1 << ", " << e.y1 << ")";
}

// Corners 0 and 3 are the top left and bottom right, which is enough for an upright quad but not
// for a turned one. Adding 0.5 takes back the half-pixel shift.
SEdges Destination(const SQuad& quad) {
    return {quad.corners[0].x + 0.5f, quad.corners[0].y + 0.5f, quad.corners[3].x + 0.5f,
            quad.corners[3].y + 0.5f};
}

SEdges Source(const SQuad& quad) {
    return {quad.corners[0].u, quad.corners[0].v, quad.corners[3].u, quad.corners[3].v};
}

class SpriteDrawingTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before textures are made.
        if (HasFatalFailure()) return;
        // 64 x 32 and 128 x 64, one image each.
        wide = MakeTexture(6, 5);
        // The arguments are powers of two: 7 and 6 give 128 by 64.
        large = MakeTexture(7, 6);
        ASSERT_NE(wide, nullptr);
        ASSERT_NE(large, nullptr);
    }

    const zuno::CDX9TexContext* wide = nullptr;
    const zuno::CDX9TexContext* large = nullptr;
};

// DrawSprite takes its destination as edges but its source as origin and size: {16, 0, 32, 32} on
// the 64 x 32 texture runs from 16/64 = 0.25 to 48/64 = 0.75. The final argument of 1 or 0
// switches design scaling on or off.
TEST_F(SpriteDrawingTest, SourcePixelsBecomeTextureUnitsAndDesignSpaceScales) {
    // 1920 x 1080: design coordinates grow by 1.5.
    DrawSprite(wide, {100, 50, 200, 150}, {16, 0, 32, 32}, nullptr, 5, 0, 1);
    DrawSprite(wide, {100, 50, 200, 150}, {0, 8, 64, 16}, nullptr, 5, 0, 0);
    // Here both boxes are edges, so the source ends at 96/128 = 0.75 and 64/64 = 1.
    DrawSpriteByCorners(large, {10, 20, 30, 40}, {32, 16, 96, 64}, nullptr, 5, 0);
    // Here the destination is origin and size: 4 + 10 and 6 + 20 give the far corner (14, 26).
    DrawSpriteInRect(wide, {4, 6, 10, 20}, {0, 0, 64, 32}, nullptr, 5, 0, 0);
    DrawTextureAtOrigin(large, 0, nullptr, 5, 0);
    const std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 5u);
    EXPECT_EQ(Destination(quads[0]), (SEdges{150, 75, 300, 225}));
    EXPECT_EQ(Source(quads[0]), (SEdges{0.25f, 0, 0.75f, 1}));
    EXPECT_EQ(Destination(quads[1]), (SEdges{100, 50, 200, 150}));
    EXPECT_EQ(Source(quads[1]), (SEdges{0, 0.25f, 1, 0.75f}));
    EXPECT_EQ(Destination(quads[2]), (SEdges{15, 30, 45, 60}));
    EXPECT_EQ(Source(quads[2]), (SEdges{0.25f, 0.25f, 0.75f, 1}));
    EXPECT_EQ(Destination(quads[3]), (SEdges{4, 6, 14, 26}));
    EXPECT_EQ(Destination(quads[4]), (SEdges{0, 0, 192, 96}));
    EXPECT_EQ(Source(quads[4]), (SEdges{0, 0, 1, 1}));
    EXPECT_EQ(quads[0].texture, D3DTextureOf(wide));
    EXPECT_EQ(quads[2].texture, D3DTextureOf(large));
}

// The fill level reveals space that was reserved without a quad being drawn, which an empty quad
// list alone would not show.
TEST_F(SpriteDrawingTest, NoTextureOrAnIndexPastItReservesAndDrawsNothing) {
    const float whole[4] = {0, 0, 1, 1};
    DrawSpriteUV(nullptr, {0, 0, 8, 8}, whole, nullptr, 5, 0, 1);
    // The texture has one image, so index 0 is the only valid one; 1 is just past it and -1 below
    // it.
    DrawSpriteUV(wide, {0, 0, 8, 8}, whole, nullptr, 5, 1, 1);
    DrawSpriteUV(wide, {0, 0, 8, 8}, whole, nullptr, 5, -1, 1);
    DrawSpriteRotated(nullptr, {0, 0, 8, 8}, 1.0f, {0, 0, 8, 8}, nullptr, 5, 0, 1);
    DrawNineSlice(wide, {0, 0, 8, 8}, 0, 0, {}, nullptr, 5, 3);
    DrawSpriteAt(nullptr, {0, 0, 8, 8}, {0, 0, 8, 8}, nullptr, 0.5f, 0, 1);
    EXPECT_EQ(Get2DFillLevel(), 220);
    EXPECT_TRUE(Quads(Finish()).empty());
}

// Sizes are width and height per segment, row by row. All nine differ, so a segment that uses a
// neighbour's size gives a wrong edge.
TEST_F(SpriteDrawingTest, NineSlicesKeepTheirCornersAndStretchTheRest) {
    SNineSlice slice;
    const std::int32_t sizes[9][2] = {{4, 6}, {8, 5}, {3, 7}, {5, 2}, {9, 3}, {6, 4}, {2, 8}, {7, 9}, {4, 1}};
    std::copy(&sizes[0][0], &sizes[0][0] + 18, &slice.sizes[0][0]);
    // Design 200 x 120 at (20, 40): back-buffer pixels are 1.5 times as large.
    DrawNineSlice(large, {20, 40, 200, 120}, 10, 12, slice, nullptr, 5, 0);
    const std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 9u);
    // A middle piece is bounded by its own row and column neighbours. The centre starts at x 20 +
    // 5 and ends at 220 - 6, from segments 3 and 5; it starts at y 40 + 5 and ends at 160 - 9,
    // from segments 1 and 7.
    const float destination[9][4] = {
        {20, 40, 24, 46},   {24, 40, 217, 45},   {217, 40, 220, 47},
        {20, 46, 25, 152},  {25, 45, 214, 151},  {214, 47, 220, 159},
        {20, 152, 22, 160}, {22, 151, 216, 160}, {216, 159, 220, 160},
    };
    // Rows side by side from x 10; each segment below the one above it in its column, from y 12.
    const float source[9][4] = {
        {10, 12, 14, 18}, {14, 12, 22, 17}, {22, 12, 25, 19}, {10, 18, 15, 20}, {15, 17, 24, 20},
        {24, 19, 30, 23}, {10, 20, 12, 28}, {12, 20, 19, 29}, {19, 23, 23, 24},
    };
    for (int i = 0; i < 9; ++i) {
        const float* d = destination[i];
        EXPECT_EQ(Destination(quads[i]), (SEdges{d[0] * 1.5f, d[1] * 1.5f, d[2] * 1.5f, d[3] * 1.5f})) << i;
        const float* s = source[i];
        EXPECT_EQ(Source(quads[i]), (SEdges{s[0] / 128, s[1] / 64, s[2] / 128, s[3] / 64})) << i;
    }
}

// Segments hold an offset, a width and a height. The offset counts from the source strip's own x,
// so the right cap at offset 36 begins at 8 + 36 = 44.
TEST_F(SpriteDrawingTest, StretchedSpritesShowWhatFitsOfTheirCaps) {
    // Caps of 16 and 12, a middle of 20; the source strip is 48 wide from x 8.
    const SSliceSegments segments = {{{0, 16, 10}, {16, 20, 10}, {36, 12, 10}}};
    struct SCase {
        std::int32_t width;
        std::vector<SEdges> pieces;  // design x0, x1 and source x0, x1 per piece
    };
    const SCase cases[] = {
        // Narrower than the left cap: only that much of it.
        {10, {{0, 10, 8, 18}}},
        // Narrower than both caps: the left cap and the start of the right cap's source.
        {20, {{0, 16, 8, 24}, {16, 20, 44, 48}}},
        // Wider than the caps but narrower than all three: the middle unstretched.
        {40, {{0, 16, 8, 24}, {16, 28, 24, 36}, {28, 40, 44, 56}}},
        {100, {{0, 16, 8, 24}, {16, 88, 24, 44}, {88, 100, 44, 56}}},
    };
    // Finish runs once per width, so the quads of one case never mix with those of the next.
    for (const SCase& c : cases) {
        DrawStretchedSprite({0, 0, c.width, 10}, large, {8, 4, 48, 10}, segments, nullptr, 5, 0);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), c.pieces.size()) << c.width;
        for (std::size_t i = 0; i < quads.size(); ++i) {
            const SEdges d = Destination(quads[i]);
            const SEdges s = Source(quads[i]);
            const SEdges& expected = c.pieces[i];
            // SEdges serves here as four plain numbers: two x positions brought back to design
            // units, then two source columns in texels of the 128-wide texture.
            EXPECT_EQ((SEdges{d.x0 / 1.5f, d.x1 / 1.5f, s.x0 * 128, s.x1 * 128}), expected)
                << c.width << " " << i;
            // The source rows stay 4 to 4 + 10 whatever the width, as stretching is horizontal
            // only.
            EXPECT_EQ(s.y0 * 64, 4.0f);
            EXPECT_EQ(s.y1 * 64, 14.0f);
        }
    }
}

// The corners are x, y pairs in the order top left, top right, bottom left, bottom right. From the
// centre (10, 5) the top left lies at (-10, -5); a quarter turn makes that (5, -10), which is the
// point (15, -5).
TEST_F(SpriteDrawingTest, RotationsTurnTheCornersAndInsetTheSource) {
    S2DCorners corners;
    RotateRectCorners({0, 0, 20, 10}, &corners, 0.5f * 3.14159265f);
    // A quarter turn about the centre (10, 5): top-left goes to the top right.
    const float expected[8] = {15, -5, 15, 15, 5, -5, 5, 15};
    // The cosine of a rounded quarter turn is not exactly zero, hence the tolerance.
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(corners.points[i], expected[i], 1e-4f) << i;

    // An angle of zero keeps the destination upright, so the source inset can be read exactly. One
    // texel goes from each side: 8 to 24 becomes 9 to 23, and 4 to 36 becomes 5 to 35.
    DrawSpriteRotated(large, {0, 0, 20, 10}, 0.0f, {8, 4, 16, 32}, nullptr, 5, 0, 0);
    const std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(Destination(quads[0]), (SEdges{0, 0, 20, 10}));
    EXPECT_EQ(Source(quads[0]), (SEdges{9.0f / 128, 5.0f / 64, 23.0f / 128, 35.0f / 64}));
}

// Origin plus size passes INT32_MAX by 33 here. A sum wrapped to 32 bits would turn negative and
// put the far edge before the near one.
TEST_F(SpriteDrawingTest, BoxesReachingPastTheIntRangeKeepTheirFarEdgesFarther) {
    constexpr std::int32_t kFar = INT32_MAX - 31;
    DrawSprite(wide, {0, 0, 8, 8}, {kFar, kFar, 64, 64}, nullptr, 5, 0, 0);
    DrawSpriteInRect(wide, {kFar, kFar, 64, 64}, {0, 0, 64, 32}, nullptr, 5, 0, 0);
    DrawSpriteRotated(wide, {0, 0, 8, 8}, 0.0f, {kFar, kFar, 64, 64}, nullptr, 5, 0, 0);
    const std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 3u);
    // Picks from each quad the side that was given the huge box: source, destination, source.
    for (const SEdges& edges : {Source(quads[0]), Destination(quads[1]), Source(quads[2])}) {
        EXPECT_GT(edges.x0, 0.0f) << ::testing::PrintToString(edges);
        // Not strictly greater: floats near 2^31 lie at least 128 apart, so edges 64 apart can
        // round to the same value.
        EXPECT_GE(edges.x1, edges.x0) << ::testing::PrintToString(edges);
        EXPECT_GE(edges.y1, edges.y0) << ::testing::PrintToString(edges);
    }
}

// Exactly one quad must arrive, so an immediate sprite may not also be queued for Finish. The
// destination is origin and size, unscaled: 10 + 20 = 30.
TEST_F(SpriteDrawingTest, ImmediateSpritesDrawAtOnceAndStayUnlinked) {
    const std::uint32_t color = 0x80FFFFFFu;
    DrawSpriteAt(wide, {10, 10, 20, 20}, {0, 0, 64, 32}, &color, 0.25f, 0, 0);
    device->FlushImmediate();
    const std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].corners[0].z, 0.25f);
    EXPECT_EQ(quads[0].corners[0].color >> 24, 0x80u);
    EXPECT_EQ(Destination(quads[0]), (SEdges{10, 10, 30, 30}));
}

// Input colours keep red in the lowest byte (0xC8 is 200), while the device's colours hold it in
// bits 16 to 23. The corners run top left, top right, bottom left, bottom right.
TEST_F(SpriteDrawingTest, GradientStripsInterpolateTheirCornerColours) {
    // Red 0 to 200 across a 100-wide strip of caps 20 and 30.
    const std::uint32_t colors[4] = {0xFF000000u, 0xFF0000C8u, 0xFF000000u, 0xFF0000C8u};
    const SSliceSegments segments = {{{0, 20, 8}, {20, 10, 8}, {30, 30, 8}}};
    DrawThreeSliceGradientNow({0, 0, 100, 8}, large, 0, 0, segments, colors, 0.5f);
    const std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 3u);
    // Edges at x 0, 20, 70 and 100: red 0, 40, 140, 200 before the gamma table (0, 4, 68, 149 after).
    const std::uint32_t reds[3][2] = {{0, 4}, {4, 68}, {68, 149}};
    // Neighbouring pieces must have the same red at the edge they share, or the strip would show a
    // seam.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ((quads[i].corners[0].color >> 16) & 0xFF, reds[i][0]) << i;
        EXPECT_EQ((quads[i].corners[1].color >> 16) & 0xFF, reds[i][1]) << i;
        EXPECT_EQ((quads[i].corners[3].color >> 16) & 0xFF, reds[i][1]) << i;
    }
}

// The scale runs from the given one at progress 0 down to 1 at progress 1. Scale 3 at 0.5 gives 2,
// so 40 x 20 becomes 80 x 40 around the same centre (120, 110). Alpha is progress times 255 cut to
// an integer: 127.5 becomes 127.
TEST(SpriteUtilityTest, PopInBoxesGrowAboutTheirCentre) {
    struct SCase {
        float scale;
        float progress;
        S2DBox box;
        std::uint32_t alpha;
    };
    const SCase cases[] = {{2.0f, 0.0f, {80, 90, 80, 40}, 0},
                           {2.0f, 1.0f, {100, 100, 40, 20}, 255},
                           {3.0f, 0.5f, {80, 90, 80, 40}, 127}};
    for (const SCase& c : cases) {
        S2DBox box{};
        std::uint32_t color = 0;
        ComputeLayoutRect(&box, &color, c.scale, {100, 100, 40, 20}, c.progress);
        EXPECT_EQ(box.x, c.box.x);
        EXPECT_EQ(box.y, c.box.y);
        EXPECT_EQ(box.width, c.box.width);
        EXPECT_EQ(box.height, c.box.height);
        EXPECT_EQ(color, 0x00FFFFFFu | c.alpha << 24);
    }
}

// The cursor ranges from 0 to 5 in steps of 2. From 4 a step up reaches 6 and is clamped to 5;
// wrapping happens only from a limit itself, and lands on the opposite one.
TEST(SpriteUtilityTest, CursorsMoveWithThePadAndWrapOnlyWhenPressed) {
    struct SCase {
        std::int32_t value;
        std::uint32_t held;
        std::uint32_t pressed;
        std::uint32_t repeat;
        std::int32_t repeatFlag;
        std::int32_t wrap;
        // The value left in the cursor, and after it the returned answer, which is 1 exactly when
        // the value differs from the one passed in, even through a mere clamp.
        std::int32_t stored;
        std::int32_t changed;
    };
    constexpr std::uint32_t kLeft = kPadLL;
    constexpr std::uint32_t kRight = kPadLR;
    const SCase cases[] = {
        {7, 0, 0, 0, 1, 1, 5, 1},                         // a mere clamp
        {3, 0, 0, 0, 1, 1, 3, 0},                         // nothing pressed
        {3, kLeft, kLeft, kLeft, 1, 0, 1, 1},             // step 2 down
        {0, kLeft, kLeft, kLeft, 1, 1, 5, 1},             // wraps from the minimum
        {0, kLeft, kLeft, kLeft, 1, 0, 0, 0},             // or stays
        {4, kRight, kRight, kRight, 1, 0, 5, 1},          // up, clamped at the maximum
        {5, kRight, kRight, kRight, 1, 1, 0, 1},          // wraps from the maximum
        {3, kLeft | kRight, kRight, kRight, 1, 1, 3, 0},  // up is ignored while down is held
        {0, kLeft, 0, kLeft, 1, 1, 0, 0},                 // repeats never wrap
        {3, kRight, 0, kRight, 1, 1, 5, 1},               // a repeat
        {3, kRight, 0, kRight, 0, 1, 3, 0},               // without the repeat flag
    };
    for (const SCase& c : cases) {
        // Clears what the previous case left, so that the three masks set below are the pad's
        // whole input.
        ResetPadStates();
        CPadState& pad = GetPadState(1);
        pad.held = c.held;
        pad.pressed = c.pressed;
        pad.repeat = c.repeat;
        std::int32_t value = c.value;
        EXPECT_EQ(ClampCursorByPad(&value, 0, 5, 1, kLeft, kRight, c.repeatFlag, c.wrap, 2), c.changed)
            << c.value;
        EXPECT_EQ(value, c.stored) << c.value << " held " << c.held;
    }
    // The pad states outlive this test; buttons left held would reach whichever test runs next.
    ResetPadStates();
}

}  // namespace
