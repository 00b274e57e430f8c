/*
 * Checks the 2D canvas at three levels: the size table it reads, its creation and release from
 * sample files, and what its panels send to the device. Panels are examined in two ways. The call
 * log, reduced to stencil, depth and colour-write steps, shows the order of the clipping protocol,
 * while the quads of a finished frame show where window, strips and bands lie. The device skips
 * states it already has, so the expected steps of one panel depend on the panels drawn before it.
 */
#include "ui/draw/canvas_2d.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_window.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/size_table_writer.h"
#include "tools/content/texture_writer.h"
#include "ui/draw/command_buffer_2d.h"
#include "ui/draw/size_table_format.h"

namespace {

// The stencil, colour-write, depth-write and depth-compare states the device was sent, and each draw as the
// number of quads it held: the clipping protocol as the device sees it.
std::vector<std::string> Protocol(const std::vector<std::string>& calls) {
    // The keys are Direct3D 9 render state numbers, as the log prints them. A state that is not
    // listed here is left out of the protocol.
    static const std::map<unsigned, std::string> kStates = {
        {14, "depth writes"}, {23, "depth compare"}, {52, "stencil"}, {53, "stencil fail"},
        {54, "depth fail"},   {55, "stencil pass"},  {56, "compare"}, {57, "reference"},
        {58, "mask"},         {168, "colour writes"}};
    std::vector<std::string> protocol;
    for (const std::string& call : calls) {
        unsigned state = 0;
        unsigned value = 0;
        unsigned ignored[5] = {};
        // Both numbers must parse for the call to count as a render state. A state missing from
        // the table ends here too and is not tried as a draw.
        if (std::sscanf(call.c_str(), "SetRenderState(%u, %u)", &state, &value) == 2) {
            const auto named = kStates.find(state);
            if (named != kStates.end()) protocol.push_back(named->second + " " + std::to_string(value));
        } else if (std::sscanf(call.c_str(), "DrawIndexedPrimitive(%u, %u, %u, %u, %u, %u)", &ignored[0],
                               &ignored[1], &ignored[2], &ignored[3], &ignored[4], &value) == 6) {
            // The last argument is the triangle count, and a quad is two triangles: 8 triangles
            // are logged as "draw 4".
            protocol.push_back("draw " + std::to_string(value / 2));
        }
    }
    return protocol;
}

// Fixture that releases the canvas before the base fixture takes down the device and pools.
// Releasing is also right for a test whose canvas was never made.
class CanvasTest : public CUiFixture {
protected:
    void TearDown() override {
        ReleaseCanvas();
        CUiFixture::TearDown();
    }

    C2DCanvas* MakeCanvas() {
        StartFiles();
        // A failed assertion inside StartFiles does not leave this function, so it is asked for
        // here. The caller gets null and asserts on that.
        if (HasFatalFailure() || CreateCanvas(GetPool(3)) != 1) return nullptr;
        return GetCanvas();
    }

    // The protocol of what `draw` sends.
    template <class TDraw>
    std::vector<std::string> Record(TDraw draw) {
        d3d9::EnableCallLog(device->GetD3DDevice(), true);
        draw();
        // Quads may still be waiting in a batch after draw returns. They are flushed while the log
        // is on, or the last draws would be missing from this recording and turn up in the next.
        device->FlushImmediate();
        d3d9::EnableCallLog(device->GetD3DDevice(), false);
        return Protocol(d3d9::TakeCallLog(device->GetD3DDevice()));
    }
};

TEST(SizeTable, EntriesAreReadOnlyWithinTheCount) {
    const std::vector<std::uint8_t> table = content::WriteSizeTable({{48, 40}, {40, 48}, {8, 64}});
    std::vector<std::uint8_t> twoOfThree = table;
    // The first byte is the low byte of the entry count, so the third entry is still in the image
    // but no longer counted.
    twoOfThree[0] = 2;
    std::vector<std::uint8_t> countPastTheEnd = table;
    countPastTheEnd[0] = 4;
    const std::vector<std::uint8_t> shortHead(table.begin(), table.begin() + 12);
    const struct {
        const char* name;
        const std::vector<std::uint8_t>& image;
        std::int32_t index;
        // Tells whether the image as a whole is accepted, not whether the index has an entry: an
        // index outside the count still reads as true, with a size of 0 x 0.
        bool read;
        SSizeEntry entry;
    } cases[] = {
        {"first", table, 0, true, {48, 40}},
        {"last", table, 2, true, {8, 64}},
        {"past the count", table, 3, true, {0, 0}},
        {"before the first", table, -1, true, {0, 0}},
        {"the third behind a count of two", twoOfThree, 2, true, {0, 0}},
        {"a count past the end", countPastTheEnd, 0, false, {0, 0}},
        {"a head cut short", shortHead, 0, false, {0, 0}},
    };
    for (const auto& c : cases) {
        // Starts at 7 x 7, so the zeros expected below prove that the entry is written even when
        // the read is refused.
        SSizeEntry entry{7, 7};
        EXPECT_EQ(ReadSizeEntry(c.image.data(), static_cast<std::uint32_t>(c.image.size()), c.index, &entry),
                  c.read)
            << c.name;
        EXPECT_EQ(entry.width, c.entry.width) << c.name;
        EXPECT_EQ(entry.height, c.entry.height) << c.name;
    }
}

TEST_F(CanvasTest, CreateLoadsTheFramesSizesAndCanvasTextureOnce) {
    C2DCanvas* canvas = MakeCanvas();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->frameTexture->GetRecordCount(), kCanvasFrameImageCount);
    ASSERT_NE(canvas->canvasTexture, nullptr);
    // The first table entry, 48 x 40, sizes the side tail and the second, 40 x 48, the top tail.
    EXPECT_EQ(canvas->sideTailWidth, 48.0f);
    EXPECT_EQ(canvas->sideTailHeight, 40.0f);
    EXPECT_EQ(canvas->topTailWidth, 40.0f);
    EXPECT_EQ(canvas->topTailHeight, 48.0f);
    // The sample tail images are 64 pixels square, the canvas texture 256.
    EXPECT_EQ(canvas->sideTailTex[2], 48.0f / 64);
    // 48 of 64 pixels, so 0.75 of the image's height is used.
    EXPECT_EQ(canvas->topTailTex[3], 48.0f / 64);
    EXPECT_EQ(canvas->inverseScaleX, 1280.0f / 256);
    EXPECT_EQ(canvas->screen[2], static_cast<float>(GetScreenWidth()));
    EXPECT_EQ(canvas->screen[3], static_cast<float>(GetScreenHeight()));

    // A second create reports success and keeps the canvas that is there. Creates are not counted:
    // the one release below removes it.
    EXPECT_EQ(CreateCanvas(GetPool(3)), 1);
    EXPECT_EQ(GetCanvas(), canvas);
    ReleaseCanvas();
    EXPECT_EQ(GetCanvas(), nullptr);
}

TEST_F(CanvasTest, AMissingOrDamagedFileLeavesNoCanvas) {
    const std::vector<std::uint8_t> table = content::WriteSizeTable({{48, 40}, {40, 48}, {8, 64}});
    std::vector<std::uint8_t> overlong = table;
    // The count says 9 while the table holds three entries.
    overlong[0] = 9;
    const std::vector<std::uint8_t> notATexture(64, 0x5A);
    const struct {
        const char* name;
        std::uint32_t id;
        // What the sample file is replaced with; the cases named for a missing file leave this
        // empty.
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"no frame texture", kCanvasFrameTextureFileId, {}},
        {"a damaged frame texture", kCanvasFrameTextureFileId, notATexture},
        {"no size table", kCanvasSizeTableFileId, {}},
        {"a size table counting past its end", kCanvasSizeTableFileId, overlong},
        {"a damaged canvas texture", kCanvasTextureFileId, notATexture},
    };
    for (const auto& c : cases) {
        StartFiles({{c.id, {c.bytes}}});
        // Measured after the files are up, so the difference is what CreateCanvas itself kept. A
        // failure at a late file has to give back what the earlier ones took.
        const std::int32_t before = GetPool(3)->BytesInUse();
        EXPECT_EQ(CreateCanvas(GetPool(3)), 0) << c.name;
        EXPECT_EQ(GetCanvas(), nullptr) << c.name;
        EXPECT_EQ(GetPool(3)->BytesInUse(), before) << c.name;
        // Each case starts its own set of files, so the old manager goes first.
        ReleaseFileReadManager();
    }
}

using Steps = std::vector<std::string>;

// Strings the parts together in the order given, so that an expected protocol can be written as
// named stages.
Steps Join(std::initializer_list<Steps> parts) {
    Steps joined;
    for (const Steps& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// Colour and depth writes off, stencil on, keep/keep/replace: the screen gets 128 (compare always, as the
// device already has it), the window 0. Later windows find the operations and the mask already set.
const Steps kFirstBegin = {"colour writes 0", "depth writes 0", "stencil 1",
                           "stencil pass 3",  "reference 128",  "mask 255",
                           "draw 1",          "reference 0",    "draw 1"};
const Steps kLaterBegin = {"colour writes 0", "depth writes 0", "stencil 1", "reference 128",
                           "draw 1",          "reference 0",    "draw 1"};
// A tail's shape written as outside.
const Steps kTailMask = {"reference 128", "draw 1"};
// Ends the mask stage: colour and depth are written again and the stencil test is off until the
// picture turns it on.
const Steps kEndBegin = {"colour writes 15", "depth writes 1", "stencil 0"};
// The picture where the reference 128 is greater than what is stored.
const Steps kPicture = {"stencil 1", "compare 5", "reference 128", "stencil pass 1", "draw 1", "stencil 0"};
// Has no "reference 128", because the tail's mask has just set it. Without a tail the last
// reference was the window's 0, so kPicture has to send it.
const Steps kPictureAfterTail = {"stencil 1", "compare 5", "stencil pass 1", "draw 1", "stencil 0"};
// The clear writes 0 over the screen.
const Steps kClear = {"colour writes 0", "depth writes 0", "stencil 1",        "stencil pass 3", "compare 8",
                      "reference 0",     "draw 1",         "colour writes 15", "depth writes 1", "stencil 0"};

// The four panels run in a fixed order on one device. Only the first sees untouched stencil states
// and expects kFirstBegin; moving or removing a panel changes what the others send.
TEST_F(CanvasTest, APanelGoesThroughTheClippingProtocolThenItsOutline) {
    C2DCanvas* canvas = MakeCanvas();
    ASSERT_NE(canvas, nullptr);
    const zuno::CDX9TexContext* picture = MakeTexture(6, 6);
    const float rect[4] = {300, 200, 700, 500};
    const float whole[4] = {0, 0, 1, 1};
    const auto panel = [&](std::uint32_t flags) {
        return Record([&] { canvas->DrawPanel(rect, whole, flags, picture, nullptr, k2DWhite); });
    };
    // Border strips on all four sides.
    EXPECT_EQ(panel(0x001 | 0x3C00), Join({kFirstBegin, kEndBegin, kPicture, kClear, {"draw 4"}}));
    // No outline at all.
    EXPECT_EQ(panel(0x200), Join({kLaterBegin, kEndBegin, kPicture, kClear}));
    // A left tail joins the stencil as outside, and the left strip goes.
    EXPECT_EQ(panel(0x001 | 0x002),
              Join({kLaterBegin, kTailMask, kEndBegin, kPictureAfterTail, kClear, {"draw 3"}}));
    // A balloon: the screen outside and the window with its tail inside, the tail shown where the stencil
    // lets it, three strips compared less-or-equal, then the stencil cleared (the test is still on).
    const Steps balloon = {"colour writes 0",  "depth writes 0",  "stencil 1",       "reference 128",
                           "draw 1",           "reference 0",     "draw 1",          "draw 1",
                           "colour writes 15", "depth writes 1",  "compare 5",       "reference 128",
                           "stencil pass 1",   "draw 1",          "depth compare 4", "draw 3",
                           "depth compare 8",  "colour writes 0", "depth writes 0",  "stencil pass 3",
                           "compare 8",        "reference 0",     "draw 1",          "colour writes 15",
                           "depth writes 1",   "stencil 0"};
    // Without 0x001 the picture takes the same steps as with it, but its three strips are drawn
    // inside the balloon's own pass, which masks screen, window and tail afresh because the clear
    // before it wiped the stencil.
    EXPECT_EQ(panel(0x002), Join({kLaterBegin, kTailMask, kEndBegin, kPictureAfterTail, kClear, balloon}));
}

TEST_F(CanvasTest, TheWindowIsInsetUnlessItsSidesSayNotAndStripsLieInsideIt) {
    C2DCanvas* canvas = MakeCanvas();
    ASSERT_NE(canvas, nullptr);
    const zuno::CDX9TexContext* picture = MakeTexture(6, 6);
    const float rect[4] = {300, 200, 700, 500};
    const float whole[4] = {0, 0, 1, 1};
    // 4 design pixels on a 1920-wide back buffer; strips 8 design pixels wide.
    const float inset = 4 * 1.5f;
    // 12 pixels here, so the left strip runs from 300 to 312 while the inset moves a window edge
    // by 6.
    const float strip = 8 * 1.5f;
    // With 0x3C00 the window keeps the full rectangle. The second case names only two of those
    // four bits: its window runs from 300, 206 to 700, 494, moved in at top and bottom only, and
    // it has no bottom strip.
    const struct {
        std::uint32_t flags;
        float window[4];
        std::vector<std::array<float, 4>> strips;
    } cases[] = {
        {0x001 | 0x3C00,
         {300, 200, 700, 500},
         {{300, 200, 300 + strip, 500},
          {300, 200, 700, 200 + strip},
          {700 - strip, 200, 700, 500},
          {300, 500 - strip, 700, 500}}},
        {0x001 | 0x400 | 0x1000 | 0x040,
         {300, 200 + inset, 700, 500 - inset},
         {{300, 200, 300 + strip, 500}, {300, 200, 700, 200 + strip}, {700 - strip, 200, 700, 500}}},
    };
    for (const auto& c : cases) {
        canvas->DrawPanel(rect, whole, c.flags, picture, nullptr, k2DWhite);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_GE(quads.size(), 4u) << std::hex << c.flags;
        // Compares corner 0 as top left and corner 3 as bottom right. The half pixel added undoes
        // the shift that puts the quads on Direct3D 9 pixel centres.
        const auto expectRect = [&](const SQuad& quad, const float* want) {
            EXPECT_EQ(quad.corners[0].x + 0.5f, want[0]) << std::hex << c.flags;
            EXPECT_EQ(quad.corners[0].y + 0.5f, want[1]) << std::hex << c.flags;
            EXPECT_EQ(quad.corners[3].x + 0.5f, want[2]) << std::hex << c.flags;
            EXPECT_EQ(quad.corners[3].y + 0.5f, want[3]) << std::hex << c.flags;
        };
        // The screen, the window, (the tail), the picture, the clear, then the strips.
        const std::size_t window = 1;
        expectRect(quads[window], c.window);
        EXPECT_EQ(quads[window].corners[0].z, 0.0f);
        // Counted back from the end, because a tail adds a quad in the middle. The first case has
        // 8 quads, of which the strips are 4 to 7.
        const std::size_t firstStrip = quads.size() - c.strips.size();
        for (std::size_t i = 0; i < c.strips.size(); ++i) {
            expectRect(quads[firstStrip + i], c.strips[i].data());
            EXPECT_EQ(quads[firstStrip + i].corners[0].z, LayerToDepth(5));
        }
    }
}

// The split panels need a tail flag to draw anything; the expected bands are worked out by hand
// from the tail's slope.
TEST_F(CanvasTest, SplitPanelsFollowTheSlantOfTheirTails) {
    C2DCanvas* canvas = MakeCanvas();
    ASSERT_NE(canvas, nullptr);
    const zuno::CDX9TexContext* picture = MakeTexture(6, 6);
    const float rect[4] = {300, 200, 700, 500};
    const float range[4] = {0, 0, 1, 1};
    // Nothing without tails.
    canvas->DrawSplitPanels(rect, range, 0x001, picture, k2DWhite, 3, 30);
    EXPECT_TRUE(Quads(Finish()).empty());

    // A side tail of 48 x 40 design pixels (72 x 60 here): 1.2 across for each pixel down. Three bands of 80
    // with gaps of 30; the left edges follow the top-left tail, the right edges the bottom-right slant.
    canvas->DrawSplitPanels(rect, range, 0x001 | 0x002, picture, k2DWhite, 3, 30);
    std::vector<std::array<float, 4>> bands;
    for (const SQuad& quad : Quads(Finish())) {
        // Drops the quads that are not the picture, such as those of the clipping, and leaves one
        // for each band.
        if (quad.texture != D3DTextureOf(picture)) continue;
        bands.push_back({quad.corners[0].x + 0.5f, quad.corners[0].y + 0.5f, quad.corners[3].x + 0.5f,
                         quad.corners[3].y + 0.5f});
    }
    // Band height is (300 - 2 * 30) / 3 = 80, so the tops are 110 apart. At 1.2 across for each
    // pixel down, both edges move right by 132 from band to band: 300, 432, 564 on the left and
    // 436, 568, 700 on the right.
    const std::vector<std::array<float, 4>> expected = {
        {300, 200, 436, 280}, {432, 310, 568, 390}, {564, 420, 700, 500}};
    ASSERT_EQ(bands.size(), expected.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
        for (int side = 0; side < 4; ++side) EXPECT_NEAR(bands[i][side], expected[i][side], 1e-3f) << i;
    }
}

}  // namespace
