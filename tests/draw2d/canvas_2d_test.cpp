/*
 * Tests the 2D canvas through what reaches the device: the call log gives the order of the stencil
 * steps, and the recorded frame gives the position, texture, depth and colour of the quads. A
 * panel writes 128 over the screen and 0 over its window, draws its picture where 128 is greater
 * than the stored value, clears the stencil and then draws its outline. Expected rectangles are in
 * back-buffer pixels, 1.5 times the 1280 x 720 design units. The canvas and the tagged pools are
 * global, so the fixture releases them after each test.
 */
#include "draw2d/canvas_2d.h"
#include "draw2d/canvas_shader_service.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <utility>

#include <gtest/gtest.h>

#include "app/app_window.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "app/texture_settings.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "game/render/screen_target_pool.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/size_table_writer.h"
#include "tools/content/texture_writer.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/size_table_format.h"
#include "draw2d/tagged_pool.h"

namespace {

// The stencil, colour-write, depth-write and depth-compare states the device was sent, and each draw as the
// number of quads it held: the clipping protocol as the device sees it.
std::vector<std::string> Protocol(const std::vector<std::string>& calls) {
    // The keys are Direct3D 9 render state numbers as the log prints them. A state that is not
    // listed is dropped, so changes to it do not disturb the comparisons.
    static const std::map<unsigned, std::string> kStates = {
        {14, "depth writes"}, {23, "depth compare"}, {52, "stencil"}, {53, "stencil fail"},
        {54, "depth fail"},   {55, "stencil pass"},  {56, "compare"}, {57, "reference"},
        {58, "mask"},         {168, "colour writes"}};
    std::vector<std::string> protocol;
    for (const std::string& call : calls) {
        unsigned state = 0;
        unsigned value = 0;
        unsigned ignored[5] = {};
        if (std::sscanf(call.c_str(), "SetRenderState(%u, %u)", &state, &value) == 2) {
            const auto named = kStates.find(state);
            if (named != kStates.end()) protocol.push_back(named->second + " " + std::to_string(value));
        } else if (std::sscanf(call.c_str(), "DrawIndexedPrimitive(%u, %u, %u, %u, %u, %u)", &ignored[0],
                               &ignored[1], &ignored[2], &ignored[3], &ignored[4], &value) == 6) {
            // The sixth number is the count of triangles and a quad has two, so 8 primitives read
            // as "draw 4".
            protocol.push_back("draw " + std::to_string(value / 2));
        }
    }
    return protocol;
}

class CanvasTest : public CUiFixture {
protected:
    void TearDown() override {
        // The canvas and the pools are released before the base fixture takes down what they were
        // built on.
        ReleaseCanvas();
        ReleaseTaggedPools();
        CUiFixture::TearDown();
    }

    C2DCanvas* MakeCanvas(const content::ArchiveContent& entries = {}) {
        StartFiles(entries);
        // A fatal assertion inside StartFiles only returns from that function, so the failure has
        // to be looked up here. Callers get null and assert on it.
        if (HasFatalFailure() || CreateCanvas(GetPool(3)) != 1) return nullptr;
        return GetCanvas();
    }

    // The protocol of what `draw` sends.
    template <class TDraw>
    std::vector<std::string> Record(TDraw draw) {
        // The flush has to happen while logging is still on, because quads are held back until
        // then and would be missing from the log.
        d3d9::EnableCallLog(device->GetD3DDevice(), true);
        draw();
        device->FlushImmediate();
        d3d9::EnableCallLog(device->GetD3DDevice(), false);
        return Protocol(d3d9::TakeCallLog(device->GetD3DDevice()));
    }
};

TEST(SizeTable, EntriesAreReadOnlyWithinTheCount) {
    const std::vector<std::uint8_t> table = content::WriteSizeTable({{48, 40}, {40, 48}, {8, 64}});
    std::vector<std::uint8_t> twoOfThree = table;
    // The first byte is the low byte of the entry count. With 2 the third entry is still in the
    // data but no longer counts, and with 4 the table claims more than it holds.
    twoOfThree[0] = 2;
    std::vector<std::uint8_t> countPastTheEnd = table;
    countPastTheEnd[0] = 4;
    const std::vector<std::uint8_t> shortHead(table.begin(), table.begin() + 12);
    // An index outside the count still reads successfully and gives a zero entry, while a table
    // that is itself malformed returns false. The entry is zero then too.
    const struct {
        const char* name;
        const std::vector<std::uint8_t>& image;
        std::int32_t index;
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
        // Starting from 7 shows that the zeros were written by the call and were not there before.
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
    // The tail images are clamped in u and v; the strip keeps the file's (repeating) addressing.
    for (std::uint32_t i = 0; i < kCanvasFrameImageCount; ++i) {
        const bool tail = i >= 3 && i <= 6;
        // The low byte holds the addressing for u and v, one hex digit each, so 0x11 clamps both
        // and 0x00 repeats both.
        EXPECT_EQ(canvas->frameTexture->GetRecord(i)->sampler.addressWord & 0xFF, tail ? 0x11 : 0x00) << i;
    }
    ASSERT_NE(canvas->canvasTexture, nullptr);
    // Widths and heights come from the size table in design units: 48 x 40 for the side tail and
    // 40 x 48 for the top tail.
    EXPECT_EQ(canvas->sideTailWidth, 48.0f);
    EXPECT_EQ(canvas->sideTailHeight, 40.0f);
    EXPECT_EQ(canvas->topTailWidth, 40.0f);
    EXPECT_EQ(canvas->topTailHeight, 48.0f);
    // The sample tail images are 64 pixels square, the canvas texture 256.
    EXPECT_EQ(canvas->sideTailTex[2], 48.0f / 64);
    EXPECT_EQ(canvas->topTailTex[3], 48.0f / 64);
    // The design width in canvas texture widths: 1280 / 256 = 5, so the texture repeats five times
    // across the screen.
    EXPECT_EQ(canvas->inverseScaleX, 1280.0f / 256);
    EXPECT_EQ(canvas->screen[2], static_cast<float>(GetScreenWidth()));
    EXPECT_EQ(canvas->screen[3], static_cast<float>(GetScreenHeight()));

    // A second call reports success and keeps the existing canvas instead of loading the files
    // again.
    EXPECT_EQ(CreateCanvas(GetPool(3)), 1);
    EXPECT_EQ(GetCanvas(), canvas);
    ReleaseCanvas();
    EXPECT_EQ(GetCanvas(), nullptr);
}

TEST_F(CanvasTest, AMissingOrDamagedFileLeavesNoCanvas) {
    const std::vector<std::uint8_t> table = content::WriteSizeTable({{48, 40}, {40, 48}, {8, 64}});
    std::vector<std::uint8_t> overlong = table;
    // The count of nine goes beyond the three entries that follow it.
    overlong[0] = 9;
    const std::vector<std::uint8_t> notATexture(64, 0x5A);
    const struct {
        const char* name;
        std::uint32_t id;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"no frame texture", kCanvasFrameTextureFileId, {}},
        {"a damaged frame texture", kCanvasFrameTextureFileId, notATexture},
        {"no size table", kCanvasSizeTableFileId, {}},
        {"a size table counting past its end", kCanvasSizeTableFileId, overlong},
        {"a damaged canvas texture", kCanvasTextureFileId, notATexture},
    };
    for (const auto& c : cases) {
        // Replaces one file and leaves the others good, so a failure can be put down to that file.
        StartFiles({{c.id, {c.bytes}}});
        const std::int32_t before = GetPool(3)->BytesInUse();
        EXPECT_EQ(CreateCanvas(GetPool(3)), 0) << c.name;
        EXPECT_EQ(GetCanvas(), nullptr) << c.name;
        // Files that loaded well before the bad one was met have to be given back too.
        EXPECT_EQ(GetPool(3)->BytesInUse(), before) << c.name;
        // Released here so that the next case starts from a manager without this case's file.
        ReleaseFileReadManager();
    }
}

using Steps = std::vector<std::string>;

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
// Relies on the clear of the panel before, which leaves the pass operation at 3 and the compare at
// 8. The device is sent only states that change, so those do not appear again.
const Steps kLaterBegin = {"colour writes 0", "depth writes 0", "stencil 1", "reference 128",
                           "draw 1",          "reference 0",    "draw 1"};
// A tail's shape written as outside.
const Steps kTailMask = {"reference 128", "draw 1"};
// The value 15 switches on all four colour channels.
const Steps kEndBegin = {"colour writes 15", "depth writes 1", "stencil 0"};
// The picture where the reference 128 is greater than what is stored.
const Steps kPicture = {"stencil 1", "compare 5", "reference 128", "stencil pass 1", "draw 1", "stencil 0"};
// The tail mask has just left the reference at 128, so it is not sent again. After a window alone
// it stands at 0, which is why kPicture has to set it.
const Steps kPictureAfterTail = {"stencil 1", "compare 5", "stencil pass 1", "draw 1", "stencil 0"};
// The clear writes 0 over the screen.
const Steps kClear = {"colour writes 0", "depth writes 0", "stencil 1",        "stencil pass 3", "compare 8",
                      "reference 0",     "draw 1",         "colour writes 15", "depth writes 1", "stencil 0"};

TEST_F(CanvasTest, APanelGoesThroughTheClippingProtocolThenItsOutline) {
    C2DCanvas* canvas = MakeCanvas();
    ASSERT_NE(canvas, nullptr);
    const zuno::CDX9TexContext* picture = MakeTexture(6, 6);
    const float rect[4] = {300, 200, 700, 500};
    const float whole[4] = {0, 0, 1, 1};
    // The panels below share one canvas and one device, so their order matters: the first has to
    // send the full set of states and the later ones only the differences.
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
    // The panel goes through its usual steps up to the clear, and the balloon outline then runs a
    // second stencil round of its own.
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
    const float strip = 8 * 1.5f;
    // The first case has all four side flags in 0x3C00, so its window is the whole rectangle. The
    // second has only 0x400 and 0x1000, which drop the insets at the left and right and leave
    // {300, 206, 700, 494}, and with 0x040 it has no bottom strip.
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
        const auto expectRect = [&](const SQuad& quad, const float* want) {
            // Vertices are sent half a pixel up and to the left, the Direct3D 9 offset that lines
            // texels up with pixels, so the half is added back before comparing.
            EXPECT_EQ(quad.corners[0].x + 0.5f, want[0]) << std::hex << c.flags;
            EXPECT_EQ(quad.corners[0].y + 0.5f, want[1]) << std::hex << c.flags;
            EXPECT_EQ(quad.corners[3].x + 0.5f, want[2]) << std::hex << c.flags;
            EXPECT_EQ(quad.corners[3].y + 0.5f, want[3]) << std::hex << c.flags;
        };
        // The screen, the window, (the tail), the picture, the clear, then the strips.
        const std::size_t window = 1;
        expectRect(quads[window], c.window);
        EXPECT_EQ(quads[window].corners[0].z, 0.0f);
        // Counted from the end, because a tail adds a quad before the strips and shifts the
        // indices.
        const std::size_t firstStrip = quads.size() - c.strips.size();
        for (std::size_t i = 0; i < c.strips.size(); ++i) {
            expectRect(quads[firstStrip + i], c.strips[i].data());
            // The outline lies at the depth of layer 5, while the window mask above is at depth 0.
            EXPECT_EQ(quads[firstStrip + i].corners[0].z, LayerToDepth(5));
        }
    }
}

TEST_F(CanvasTest, SplitPanelsFollowTheSlantOfTheirTails) {
    C2DCanvas* canvas = MakeCanvas();
    ASSERT_NE(canvas, nullptr);
    const zuno::CDX9TexContext* picture = MakeTexture(6, 6);
    const float rect[4] = {300, 200, 700, 500};
    const float range[4] = {0, 0, 1, 1};
    // Nothing without tails.
    canvas->DrawSplitPanels(rect, range, 0x001, picture->GetRecord(0), k2DWhite, 3, 30);
    EXPECT_TRUE(Quads(Finish()).empty());

    // A side tail of 48 x 40 design pixels (72 x 60 here): 1.2 across for each pixel down. Three bands of 80
    // with gaps of 30; the left edges follow the top-left tail, the right edges the bottom-right slant.
    canvas->DrawSplitPanels(rect, range, 0x001 | 0x002, picture->GetRecord(0), k2DWhite, 3, 30);
    std::vector<std::array<float, 4>> bands;
    for (const SQuad& quad : Quads(Finish())) {
        // Leaves out the quads that do not show the picture, so only the bands remain.
        if (quad.texture != D3DTextureOf(picture)) continue;
        bands.push_back({quad.corners[0].x + 0.5f, quad.corners[0].y + 0.5f, quad.corners[3].x + 0.5f,
                         quad.corners[3].y + 0.5f});
    }
    // The bands start at 200, 310 and 420. The second lies 110 down, so its left edge moves by 110
    // * 1.2 = 132 to 432, and the third by 264 to 564. Right edges are measured from the bottom of
    // a band: the first ends 220 above the bottom of the rectangle, so it stops at 700 - 264 =
    // 436, and the second at 700 - 132 = 568.
    const std::vector<std::array<float, 4>> expected = {
        {300, 200, 436, 280}, {432, 310, 568, 390}, {564, 420, 700, 500}};
    ASSERT_EQ(bands.size(), expected.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
        for (int side = 0; side < 4; ++side) EXPECT_NEAR(bands[i][side], expected[i][side], 1e-3f) << i;
    }
}

using Box = std::array<float, 4>;

// Corner 0 is the top left and corner 3 the bottom right, and the half-pixel offset is taken out
// again.
Box RectOf(const CUiFixture::SQuad& quad) {
    return {quad.corners[0].x + 0.5f, quad.corners[0].y + 0.5f, quad.corners[3].x + 0.5f,
            quad.corners[3].y + 0.5f};
}

// Start and end are kept in corner order, so a mirrored picture shows as a start greater than its
// end.
Box TexCoordsOf(const CUiFixture::SQuad& quad) {
    return {quad.corners[0].u, quad.corners[0].v, quad.corners[3].u, quad.corners[3].v};
}

void ExpectBox(const Box& got, const Box& want, const std::string& what) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-3f) << what << " side " << i;
}

// The passes the canvas asks for, in order, while it is registered.
class CPassRecorder final : public ICanvasShaderService {
public:
    // Takes the place of the registered service and remembers it. The destructor puts it back, so
    // a recorder must live on the stack of its test and recorders have to end in the reverse order
    // of their creation.
    CPassRecorder() : previous(GetCanvasShaderService()) { SetCanvasShaderService(this); }
    ~CPassRecorder() { SetCanvasShaderService(previous); }
    // std::to_string prints six decimals, so a strength of 0.75 is recorded as "filter 0.750000".
    void ApplyColorFilter(float strength) override { passes.push_back("filter " + std::to_string(strength)); }
    void BindBorderStrip(float, float) override { passes.push_back("border"); }
    void ApplyBalloonPass() override { passes.push_back("balloon"); }
    void ApplyPageChangePass(float fade) override { passes.push_back("page " + std::to_string(fade)); }
    void EndPass() override { passes.push_back("end"); }
    // Hands over the list and leaves it empty, so a check sees only the passes since the one
    // before.
    std::vector<std::string> Take() { return std::exchange(passes, {}); }

private:
    ICanvasShaderService* previous;
    std::vector<std::string> passes;
};

TEST_F(CanvasTest, ATintedPanelFiltersItsPictureThenLaysTheColourOverItInsideTheWindow) {
    C2DCanvas* canvas = MakeCanvas();
    ASSERT_NE(canvas, nullptr);
    const zuno::CDX9TexContext* picture = MakeTexture(6, 6);
    const float rect[4] = {300, 200, 700, 500};
    const float whole[4] = {0, 0, 1, 1};
    // The alpha byte comes first: 0x40 is about a quarter opaque, over a mid grey.
    const std::uint32_t tint = 0x40808080u;
    CPassRecorder recorder;
    const Steps protocol =
        Record([&] { canvas->DrawTintedPanel(rect, whole, 0x001 | 0x3C00, picture, 0.75f, tint); });
    // The tint is clipped like the picture and drawn right after it.
    const Steps tinted = {"stencil 1", "draw 1", "stencil 0"};
    // The tint only has to switch the stencil test on and off around its draw, because the compare
    // and the reference are still those of the picture.
    EXPECT_EQ(protocol, Join({kFirstBegin, kEndBegin, kPicture, tinted, kClear, {"draw 4"}}));
    // The tint is drawn without the filter; the frame goes through the border pass.
    EXPECT_EQ(recorder.Take(), (std::vector<std::string>{"filter 0.750000", "end", "border", "end"}));
    // Ends the frame, so that the quads of this panel are not counted with those of the next.
    Finish();

    canvas->DrawTintedPanel(rect, whole, 0x200, picture, 0.75f, tint);
    const std::vector<SQuad> quads = Quads(Finish());
    // The screen, the window, the picture, the tint, the clear.
    ASSERT_EQ(quads.size(), 5u);
    EXPECT_EQ(quads[2].texture, D3DTextureOf(picture));
    // No texture, so the quad shows the plain tint colour.
    EXPECT_EQ(quads[3].texture, nullptr);
    ExpectBox(RectOf(quads[3]), {300, 200, 700, 500}, "the tint");
    for (const SVertex& corner : quads[3].corners) EXPECT_EQ(corner.color, tint);
    EXPECT_EQ(quads[3].corners[0].z, LayerToDepth(5));
    EXPECT_EQ(recorder.Take(), (std::vector<std::string>{"filter 0.750000", "end"})) << "no outline";
}

TEST_F(CanvasTest, OutlinesGoThroughTheBorderStripAndBalloonPasses) {
    C2DCanvas* canvas = MakeCanvas();
    ASSERT_NE(canvas, nullptr);
    const float rect[4] = {300, 200, 700, 500};
    const struct {
        std::uint32_t flags;
        std::vector<std::string> passes;
    } cases[] = {
        {0x001, {"border", "end"}},
        {0x002, {"balloon", "border", "end"}},
        {0x200, {}},
    };
    CPassRecorder recorder;
    for (const auto& c : cases) {
        // Neither a picture nor a range is given, so the recorded passes come from the outline
        // alone.
        canvas->DrawPanel(rect, nullptr, c.flags, nullptr, nullptr, k2DWhite);
        EXPECT_EQ(recorder.Take(), c.passes) << std::hex << c.flags;
    }
    Finish();
}

TEST_F(CanvasTest, ATopAnchoredWindowReachesAboveTheScreenAndKeepsTheTailsFacingTheCentre) {
    C2DCanvas* canvas = MakeCanvas();
    ASSERT_NE(canvas, nullptr);
    // On a 1920 x 1080 back buffer: insets of 6, side tails 72 x 60, top tails 60 x 72.
    const struct {
        const char* name;
        Box rect;
        std::uint32_t flags;
        Box window;
        std::vector<Box> tails;
    } cases[] = {
        {"left of the centre keeps the right and bottom tails",
         {100, 50, 500, 300},
         0x001 | 0x002 | 0x004 | 0x008 | 0x040,
         {106, -20, 494, 294},
         {{428, 50, 500, 110}, {100, 228, 160, 300}}},
        {"right of the centre keeps the left and bottom tails, without side insets",
         {1000, 50, 1300, 300},
         0x001 | 0x002 | 0x008 | 0x010 | 0x100 | 0x400 | 0x1000,
         {1000, -20, 1300, 294},
         {{1000, 50, 1072, 110}, {1240, 228, 1300, 300}}},
    };
    // The screen's centre is at 960, so the first rectangle lies left of it and the second right.
    // A side tail is 72 x 60, which gives 500 - 72 = 428 and 50 + 60 = 110 in the first case, and
    // a bottom tail is 60 x 72, which gives 300 - 72 = 228. In the second case the bottom tail
    // sits at the right, from 1300 - 60 = 1240.
    for (const auto& c : cases) {
        canvas->MaskTopAnchoredWindow(c.rect.data(), c.flags);
        // The mask call leaves its shape in the stencil for whatever is drawn next, so the clear
        // is a separate step and adds the last quad.
        canvas->ClearClipWindow();
        const std::vector<SQuad> quads = Quads(Finish());
        // The screen, the window, the kept tails, the clear.
        ASSERT_EQ(quads.size(), 3 + c.tails.size()) << c.name;
        ExpectBox(RectOf(quads[0]),
                  {canvas->screen[0], canvas->screen[1], canvas->screen[2], canvas->screen[3]}, c.name);
        ExpectBox(RectOf(quads[1]), c.window, c.name);
        for (std::size_t i = 0; i < c.tails.size(); ++i) ExpectBox(RectOf(quads[2 + i]), c.tails[i], c.name);
        for (const SQuad& quad : quads) EXPECT_EQ(quad.corners[0].z, 0.0f) << c.name;
    }
}

TEST_F(CanvasTest, BackdropsShowOnlyAroundTheWindowsInTheirMirroredVariants) {
    C2DCanvas* canvas = MakeCanvas();
    ASSERT_NE(canvas, nullptr);
    // The first window has an outline on four sides and the second, with 0x200, has none, so only
    // the first adds strips at the end.
    const SCanvasWindow windows[] = {{{300, 200, 700, 500}, 0x001 | 0x3C00}, {{900, 200, 1100, 400}, 0x200}};
    const SCanvasBackdrop backdrops[] = {
        {{0, 0, 960, 540}, 1}, {{960, 0, 1920, 540}, 3}, {{0, 540, 960, 1080}, 7}};
    // The roles are swapped compared with a panel: the windows hold 128 and the rest of the screen
    // 0. The test of 128 against the stored value then fails inside the windows and passes around
    // them.
    const std::vector<std::string> protocol =
        Record([&] { canvas->DrawBackdropAroundWindows(backdrops, 3, windows, 2); });
    // Each window written as inside without a clear; the backdrops where the reference exceeds what is
    // stored (an unknown variant draws nothing); the clear; then the first window's four strips.
    const Steps firstWindow = {"colour writes 0", "depth writes 0", "stencil 1", "stencil pass 3",
                               "reference 128",   "mask 255",       "draw 1",    "colour writes 15",
                               "depth writes 1",  "stencil 0"};
    // The pass operation, the reference and the mask are still set from the first window, so only
    // the switches and the draw appear.
    const Steps secondWindow = {"colour writes 0",  "depth writes 0", "stencil 1", "draw 1",
                                "colour writes 15", "depth writes 1", "stencil 0"};
    const Steps secondBackdrop = {"stencil 1", "draw 1", "stencil 0"};
    EXPECT_EQ(protocol,
              Join({firstWindow, secondWindow, kPictureAfterTail, secondBackdrop, kClear, {"draw 4"}}));

    Finish();
    // A window count of 0 masks nothing, and the backdrop count of 2 leaves out the one with the
    // unknown variant.
    canvas->DrawBackdropAroundWindows(backdrops, 2, windows, 0);
    std::vector<SQuad> drawn;
    for (const SQuad& quad : Quads(Finish())) {
        if (quad.texture == D3DTextureOf(canvas->canvasTexture)) drawn.push_back(quad);
    }
    // The range runs from its start to the inverse scales: 1280 / 256 across, 720 / 256 down.
    ASSERT_EQ(drawn.size(), 2u);
    // Mirroring swaps the ends of a range. Variant 1 runs v from 720 / 256 = 2.8125 down to 0, and
    // variant 3 also runs u from 5 down to 0.
    ExpectBox(TexCoordsOf(drawn[0]), {0, 720.0f / 256, 1280.0f / 256, 0}, "mirrored vertically");
    ExpectBox(TexCoordsOf(drawn[1]), {1280.0f / 256, 720.0f / 256, 0, 0}, "mirrored both ways");
}

TEST_F(CanvasTest, APanelWithMarginStandsOnTheCanvasTextureClippedToItsGrownRectangle) {
    C2DCanvas* canvas = MakeCanvas();
    ASSERT_NE(canvas, nullptr);
    const zuno::CDX9TexContext* picture = MakeTexture(6, 6);
    const Box rect = {300, 200, 700, 500};
    const float whole[4] = {0, 0, 1, 1};
    // Left, top, right and bottom, each moving its side outwards: 300 - 10 = 290, 200 - 20 = 180,
    // 700 + 30 = 730 and 500 + 40 = 540.
    const float margins[4] = {10, 20, 30, 40};
    canvas->DrawPanelWithMargin(rect.data(), whole, 0x001 | 0x3C00, picture, margins, nullptr);
    const std::vector<SQuad> quads = Quads(Finish());
    // Screen, area, canvas texture, clear; then the panel: screen, window, picture, clear, four strips.
    ASSERT_EQ(quads.size(), 12u);
    const Box area = {290, 180, 730, 540};
    ExpectBox(RectOf(quads[1]), area, "the area in the stencil");
    ExpectBox(RectOf(quads[2]), area, "the canvas texture");
    EXPECT_EQ(quads[2].texture, D3DTextureOf(canvas->canvasTexture));
    // 440 x 360 of a 1920 x 1080 screen, in units of 1280 x 720 design pixels per canvas texture.
    ExpectBox(TexCoordsOf(quads[2]),
              {0, 0, 440 * canvas->inverseScaleX / canvas->screen[2],
               360 * canvas->inverseScaleY / canvas->screen[3]},
              "the canvas texture's coordinates");
    ExpectBox(RectOf(quads[6]), rect, "the picture");
    EXPECT_EQ(quads[6].texture, D3DTextureOf(picture));
    EXPECT_EQ(quads[6].corners[0].color, 0xFFFFFFFFu);
}

class RenderedPanelTest : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        canvas = MakeCanvas();
        ASSERT_NE(canvas, nullptr);
        // The pool object is made first and then filled with its targets; both steps are needed
        // before a node can be acquired.
        ASSERT_TRUE(CreateTargetPool(GetPool(1)));
        ASSERT_TRUE(PlainTargetPool->Create(GetPool(1)));
        // Picture and overlay are separate textures, so their quads can be told apart.
        picture = MakeTexture(6, 6);
        overlay = MakeTexture(5, 5);
    }

    static d3d9::IDirect3DSurface9* SurfaceOf(const STaggedNode& node) {
        return node.payload->GetSurfaces()->GetD3DSurface();
    }

    // Quads drawn into the given surface, and those drawn elsewhere.
    struct SSplit {
        std::vector<SQuad> inTarget;
        std::vector<SQuad> onScreen;
    };
    SSplit Split(const d3d9::CFrameLog& frame, d3d9::IDirect3DSurface9* target) {
        SSplit split;
        for (const SQuad& quad : Quads(frame)) {
            // A quad carries no target itself, so the render target that was bound at its draw
            // call decides where it belongs.
            const bool inTarget = frame.Bindings(frame.Draws()[quad.draw]).renderTargets[0] == target;
            (inTarget ? split.inTarget : split.onScreen).push_back(quad);
        }
        return split;
    }

    C2DCanvas* canvas = nullptr;
    const zuno::CDX9TexContext* picture = nullptr;
    const zuno::CDX9TexContext* overlay = nullptr;
    const float whole[4] = {0, 0, 1, 1};
};

TEST_F(RenderedPanelTest, ThePanelIsRenderedOffScreenThenDrawnZoomedAndItsTargetGoesBack) {
    // The effect target is the pool's first node; the panel borrows the next.
    const STaggedNode* effect = PlainTargetPool->Acquire(0);
    ASSERT_NE(effect, nullptr);
    // Nodes are handed out in order, so with the first one taken the panel has to borrow the
    // second.
    const STaggedNode& borrowed = PlainTargetPool->GetNodes()[1];
    const Box rect = {400, 300, 1400, 800};
    canvas->DrawRenderedPanel(rect.data(), whole, 0x001 | 0x3C00, picture->GetRecord(0), overlay->GetRecord(0), 0.5f,
                              0x80, false, effect->payload);
    const SSplit split = Split(Finish(), SurfaceOf(borrowed));

    // In the target: the canvas texture over the screen, the window, the picture, the overlay faded, the
    // effect target over the screen, the clear, the four strips.
    const Box screen = {canvas->screen[0], canvas->screen[1], canvas->screen[2], canvas->screen[3]};
    // Index 1 is the screen written as outside the window and index 6 is the clear, with the
    // strips at 7 to 10.
    ASSERT_EQ(split.inTarget.size(), 11u);
    ExpectBox(RectOf(split.inTarget[0]), screen, "the canvas texture");
    EXPECT_EQ(split.inTarget[0].texture, D3DTextureOf(canvas->canvasTexture));
    ExpectBox(RectOf(split.inTarget[2]), rect, "the window, not narrowed when plain");
    EXPECT_EQ(split.inTarget[3].texture, D3DTextureOf(picture));
    EXPECT_EQ(split.inTarget[4].texture, D3DTextureOf(overlay));
    // The fade of 0x80 becomes the alpha byte over plain white.
    EXPECT_EQ(split.inTarget[4].corners[0].color, 0x80FFFFFFu);
    EXPECT_EQ(split.inTarget[5].texture, effect->payload->GetRecord()->texture);
    ExpectBox(RectOf(split.inTarget[5]), screen, "the effect target");

    // On the screen: the target, shrunk about the centre to half the screen.
    ASSERT_EQ(split.onScreen.size(), 1u);
    EXPECT_EQ(split.onScreen[0].texture, borrowed.payload->GetRecord()->texture);
    // A zoom of 0.5 on 1920 x 1080 leaves a quarter of the screen free on each side, which gives
    // {480, 270, 1440, 810}.
    ExpectBox(RectOf(split.onScreen[0]), {screen[2] / 4, screen[3] / 4, screen[2] * 3 / 4, screen[3] * 3 / 4},
              "the zoomed target");
    EXPECT_EQ(split.onScreen[0].corners[0].z, LayerToDepth(5));
    // The one active node is the effect target that the test acquired. The borrowed one is back at
    // the head of the free list, so the next borrower gets it.
    EXPECT_EQ(PlainTargetPool->GetActiveCount(), 1);
    EXPECT_EQ(PlainTargetPool->GetFreeHead(), &borrowed);
}

TEST_F(RenderedPanelTest, ABalloonsWindowIsNarrowedOnTwoSides) {
    const Box rect = {400, 300, 1400, 800};
    // Narrowed by 5 % (or 25 %) of 1000 across or of 500 down, then inset by 6 where the flags allow.
    const struct {
        std::uint32_t flags;
        bool narrow;
        Box window;
    } cases[] = {
        {0x001, false, {406, 306, 1394, 794}},
        {0x002, false, {456, 306, 1344, 794}},
        {0x002, true, {656, 306, 1144, 794}},
        {0x004, false, {406, 331, 1394, 769}},
        {0x200 | 0x800 | 0x2000, false, {456, 300, 1344, 800}},
        {0x200 | 0x400 | 0x1000, true, {400, 431, 1400, 669}},
    };
    // For 0x002 the sides move in by 50 and then 6, so 400 becomes 456 and 1400 becomes 1344;
    // narrow takes 250 instead and gives 656 and 1144. For 0x004 the same happens from top to
    // bottom: 25 and 6 give 331 and 769. With 0x200 the sides that keep their inset are the
    // narrowed ones, so the last case gives 300 + 125 + 6 = 431.
    for (const auto& c : cases) {
        canvas->DrawRenderedPanel(rect.data(), whole, c.flags, picture->GetRecord(0), nullptr, 1.0f, 0xFF, c.narrow,
                                  nullptr);
        // The target goes back after each panel, so every case borrows the first node again.
        const SSplit split = Split(Finish(), SurfaceOf(PlainTargetPool->GetNodes()[0]));
        ASSERT_GE(split.inTarget.size(), 4u) << std::hex << c.flags;
        ExpectBox(RectOf(split.inTarget[2]), c.window, "flags " + std::to_string(c.flags));
    }
}

TEST_F(RenderedPanelTest, WithoutAFreeTargetNothingIsDrawn) {
    const Box rect = {400, 300, 1400, 800};
    const auto draw = [&] {
        canvas->DrawRenderedPanel(rect.data(), whole, 0x002, picture->GetRecord(0), overlay->GetRecord(0), 0.5f, 0xFF,
                                  false, nullptr);
        return Quads(Finish()).size();
    };
    // A held pool gives out no node even though its nodes are free.
    PlainTargetPool->held = true;
    EXPECT_EQ(draw(), 0u) << "a held pool";
    PlainTargetPool->held = false;
    for (int i = 0; i < CTaggedPool::kCapacity; ++i) ASSERT_NE(PlainTargetPool->Acquire(0), nullptr);
    EXPECT_EQ(draw(), 0u) << "every target taken";
    // The failed draw neither took a node nor gave back one that belongs to somebody else. This
    // has to be read before the pools are released.
    EXPECT_EQ(PlainTargetPool->GetActiveCount(), CTaggedPool::kCapacity);
    ReleaseTaggedPools();
    EXPECT_EQ(draw(), 0u) << "no pool";
}

TEST_F(CanvasTest, BalloonPicturesAndTailScalesComeFromTheBalloonFiles) {
    constexpr std::uint32_t kBalloonTextureId = 12940;
    constexpr std::uint32_t kBalloonSizesId = 12941;
    content::STextureImage image;
    // As powers of two, 6 and 5 make images of 64 x 32, the divisors of the scales below.
    image.log2Width = 6;
    image.log2Height = 5;
    image.levelData.assign(content::TextureLevelDataSize(image), 0x7F);
    StartFiles({{kBalloonTextureId, {content::WriteTextureFile("0600", {image, image, image})}},
                {kBalloonSizesId, {content::WriteSizeTable({{48, 16}, {32, 32}})}}});
    // Taken before the canvas exists, so the last check covers the canvas and the balloon table
    // together.
    const std::int32_t before = GetPool(3)->BytesInUse();
    ASSERT_EQ(CreateCanvas(GetPool(3)), 1);
    C2DCanvas* canvas = GetCanvas();
    float scale[2] = {7, 7};
    EXPECT_FALSE(canvas->GetTailTexCoords(0, scale)) << "no balloon files yet";
    // A failed call still writes zeros over the 7, so a caller does not go on with stale scales.
    EXPECT_EQ(scale[0], 0.0f);

    const std::int32_t withCanvas = GetPool(3)->BytesInUse();
    canvas->balloonTexture = LoadTextureFile(kBalloonTextureId);
    // Stored straight in the canvas, which owns the table from here on and frees it when it is
    // released.
    canvas->balloonSizeTable = canvas->LoadFile(kBalloonSizesId, &canvas->balloonSizeTableBytes);
    ASSERT_NE(canvas->balloonTexture, nullptr);
    ASSERT_NE(canvas->balloonSizeTable, nullptr);
    EXPECT_GT(GetPool(3)->BytesInUse(), withCanvas) << "the table comes from the canvas allocator";
    const struct {
        std::int32_t image;
        bool found;
        float u, v;
    } cases[] = {
        {0, true, 48.0f / 64, 16.0f / 32},
        {1, true, 32.0f / 64, 32.0f / 32},
        {2, true, 0, 0},  // beyond the table's count
        {3, false, 0, 0},
        {-1, false, 0, 0},
    };
    // A scale is the table's size divided by the image's: 48 / 64 = 0.75 and 16 / 32 = 0.5 for
    // image 0. Image 2 exists in the texture but has no entry in the two-entry table, so it is
    // found with zeros, while 3 and -1 name no image at all.
    for (const auto& c : cases) {
        EXPECT_EQ(canvas->GetTailTexCoords(c.image, scale), c.found) << c.image;
        EXPECT_EQ(scale[0], c.u) << c.image;
        EXPECT_EQ(scale[1], c.v) << c.image;
    }

    const Box rect = {300, 200, 700, 500};
    const float whole[4] = {0, 0, 1, 1};
    canvas->DrawBalloonPicture(rect.data(), whole, 3);
    canvas->DrawBalloonPicture(rect.data(), whole, -1);
    EXPECT_TRUE(Quads(Finish()).empty()) << "a missing image draws nothing";
    canvas->DrawBalloonPicture(rect.data(), whole, 1);
    const std::vector<SQuad> quads = Quads(Finish());
    // A plain panel: screen, inset window, the image, the clear, four strips.
    ASSERT_EQ(quads.size(), 8u);
    ExpectBox(RectOf(quads[1]), {306, 206, 694, 494}, "the window");
    EXPECT_EQ(quads[2].texture, canvas->balloonTexture->GetRecord(1)->texture);
    // The image quad covers the full rectangle, and the stencil trims it to the inset window.
    ExpectBox(RectOf(quads[2]), rect, "the image");

    ReleaseCanvas();
    EXPECT_EQ(GetPool(3)->BytesInUse(), before) << "the table goes with the canvas";
}

}  // namespace
