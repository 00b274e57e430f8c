/*
 * Feeds hand-made icon and overlay records to the map's draw list and checks the quads that come
 * out. SetUp builds separate textures for the icons, the backgrounds and the HUD set, so that a
 * quad's texture tells which source it was drawn from. Draw puts the records into slot 0 and
 * renders them, Seen turns the resulting quads back into design units, and ExpectSeen compares
 * them with the expected list. The highlight takes a different path: the list only notes it, and a
 * later call draws it.
 */
#include "ui/battle/map_draw_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "draw2d/text/ui_color_table.h"
#include "draw2d/texture_set.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "tests/support/ui_fixture.h"
#include "ui/battle/map_icon_layers.h"

namespace {

constexpr float kTwoPi = 6.28318530718f;
constexpr float kPi = kTwoPi / 2.0f;
// Where the texture of a seen quad came from.
constexpr std::int32_t kUntextured = -1;
// The ranges cannot overlap: icon sheets are 0 to 62, background sheets 100 to 105 and the HUD
// 200.
constexpr std::int32_t kBackground = 100;  // + texture index
constexpr std::int32_t kHud = 200;

// A quad as a player sees it, in design units: its centre, edge lengths, the direction of its top edge, and
// the texels its top edge covers.
struct SSeen {
    // An icon sheet's index, one of the constants above, or -2 for a texture that belongs to none
    // of them.
    std::int32_t texture;
    float cx, cy, w, h, angle;
    // In an expected quad, a negative value skips the texel check.
    float texelWidth;
};

class MapDrawListTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        // 63 sheets serve icon kinds 0 to 62, and the 6 background sheets serve kinds 63 to 68.
        icons = MakeTexture(2, 2, 63);
        background = MakeTexture(2, 2, 6);
        hudTexture = MakeTexture(2, 2, 1);
        ASSERT_NE(icons, nullptr);
        ASSERT_NE(background, nullptr);
        ASSERT_NE(hudTexture, nullptr);
        layers.Setup(icons, background);
        ASSERT_NE(layers.iconBuffer[0], nullptr);
        // Entry 0 of the global palette is overwritten next, so its old bytes are kept for
        // TearDown to put back.
        std::memcpy(savedPalette, UiColorTable[0], sizeof(savedPalette));
        const std::uint8_t palette[4] = {0x10, 0x20, 0x30, 0xFF};
        std::memcpy(UiColorTable[0], palette, sizeof(palette));
        // A HUD set layout of 110 entries: entry 109 is the texture's left half.
        hudEntries.assign(110, STextureSetEntry{0, 0, 4, 4, 0});
        hudEntries[109] = {0, 0, 2, 4, 0};
        CTextureSet& hud = GetUiSetB();
        hud.texture = hudTexture;
        // The set gets a bare pointer into hudEntries, so the vector must not grow while it is
        // attached.
        hud.entries = hudEntries.data();
        hud.entryCount = static_cast<std::int32_t>(hudEntries.size());
    }
    void TearDown() override {
        CTextureSet& hud = GetUiSetB();
        // The HUD set is global and outlives the fixture. Detaching it keeps it from pointing at
        // the entries of a destroyed vector.
        hud.texture = nullptr;
        hud.entries = nullptr;
        hud.entryCount = 0;
        std::memcpy(UiColorTable[0], savedPalette, sizeof(savedPalette));
        layers.Release();
        CUiFixture::TearDown();
    }

    // Identifies a quad's sheet by comparing texture pointers. An unknown texture gives -2 and not
    // kUntextured, so that a wrong texture cannot pass for a plain fill.
    std::int32_t Source(const SQuad& quad) const {
        if (quad.texture == nullptr) return kUntextured;
        if (quad.texture == D3DTextureOf(hudTexture)) return kHud;
        for (std::uint32_t i = 0; i < icons->GetRecordCount(); ++i)
            if (icons->GetRecord(i)->texture == quad.texture) return static_cast<std::int32_t>(i);
        for (std::uint32_t i = 0; i < background->GetRecordCount(); ++i)
            if (background->GetRecord(i)->texture == quad.texture)
                return kBackground + static_cast<std::int32_t>(i);
        return -2;
    }

    // Corners run top left, top right, bottom left, bottom right. The edge from 0 to 1 gives width
    // and angle, the edge from 0 to 2 the height, and the mean of all four the centre, which holds
    // for turned quads too. Each call reports only what was drawn since the one before, as the
    // highlight test needs.
    std::vector<SSeen> Seen() {
        std::vector<SSeen> seen;
        for (const SQuad& q : Quads(Finish())) {
            // Undoes the scaling to the kWidth x kHeight target, so expected positions can be
            // written in the same units as the records.
            const auto x = [&](int i) { return q.corners[i].x * 1280.0f / kWidth; };
            const auto y = [&](int i) { return q.corners[i].y * 720.0f / kHeight; };
            seen.push_back({Source(q), (x(0) + x(1) + x(2) + x(3)) / 4.0f, (y(0) + y(1) + y(2) + y(3)) / 4.0f,
                            std::hypot(x(1) - x(0), y(1) - y(0)), std::hypot(x(2) - x(0), y(2) - y(0)),
                            std::atan2(y(1) - y(0), x(1) - x(0)), (q.corners[1].u - q.corners[0].u) * 4.0f});
        }
        return seen;
    }

    // Writes from the start of slot 0 and sets both counts, so records left over from an earlier
    // call are not drawn again. The lists must fit the slot's buffers, because the copies are not
    // bounded here.
    void Draw(const std::vector<MapIconCommand>& iconRecords,
              const std::vector<MapOverlayCommand>& overlays) {
        std::copy(iconRecords.begin(), iconRecords.end(), layers.iconBuffer[0]);
        std::copy(overlays.begin(), overlays.end(), layers.overlayBuffer[0]);
        layers.iconCount[0][0] = static_cast<std::uint32_t>(iconRecords.size());
        layers.overlayCount[0][0] = static_cast<std::uint32_t>(overlays.size());
        RenderMapDrawList(&layers, 0, 0);
    }

    static void ExpectSeen(const std::vector<SSeen>& got, const std::vector<SSeen>& want,
                           const std::string& what) {
        // ASSERT leaves only this helper. That keeps the loop below from reading past the shorter
        // list, while the calling test goes on with its next case.
        ASSERT_EQ(got.size(), want.size()) << what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].texture, want[i].texture) << what << " quad " << i;
            EXPECT_NEAR(got[i].cx, want[i].cx, 1.0f) << what << " quad " << i;
            EXPECT_NEAR(got[i].cy, want[i].cy, 1.0f) << what << " quad " << i;
            EXPECT_NEAR(got[i].w, want[i].w, 1.0f) << what << " quad " << i;
            EXPECT_NEAR(got[i].h, want[i].h, 1.0f) << what << " quad " << i;
            // The remainder brings the difference into the range from -pi to pi, so angles a whole
            // number of turns apart are equal. An expected 10.16 matches the -2.41 that atan2
            // returns, two turns less.
            EXPECT_NEAR(std::remainder(got[i].angle - want[i].angle, kTwoPi), 0.0f, 0.01f)
                << what << " quad " << i;
            if (want[i].texelWidth >= 0.0f) {
                EXPECT_NEAR(got[i].texelWidth, want[i].texelWidth, 0.1f) << what;
            }
        }
    }

    zuno::CDX9TexContext* icons = nullptr;
    zuno::CDX9TexContext* background = nullptr;
    zuno::CDX9TexContext* hudTexture = nullptr;
    std::vector<STextureSetEntry> hudEntries;
    std::uint8_t savedPalette[4] = {};
    CMapIconLayers layers;
};

// Builds a record on layer 5 with a square source at the sheet's origin. The default size of 4
// texels covers the sheet's full width.
MapIconCommand Icon(std::int32_t kind, float x, float y, float w, float h, std::uint32_t colour = 0xFFFFFFFFu,
                    std::int32_t sourceSize = 4) {
    return {kind, {0, 0, sourceSize, sourceSize}, colour, {x, y, w, h}, 5};
}

MapOverlayCommand Overlay(std::int32_t type, std::int32_t argument, std::int32_t x, std::int32_t y,
                          std::int32_t w, std::int32_t h, float angle = 0.0f) {
    // Zeroed first, so the source origin and whatever is not set below stay 0.
    MapOverlayCommand c{};
    c.type = type;
    c.argument = argument;
    c.source[2] = 4;
    c.source[3] = 4;
    c.color = 0xFFFFFFFFu;
    c.destination[0] = x;
    c.destination[1] = y;
    c.destination[2] = w;
    c.destination[3] = h;
    c.angle = angle;
    return c;
}

TEST_F(MapDrawListTest, EachIconKindDrawsItsSprites) {
    struct SCase {
        std::string what;
        MapIconCommand icon;
        std::vector<SSeen> want;
    };
    // The corner frame of a 33-texel source takes 16-wide sections in each corner, each turned outwards.
    const std::vector<SSeen> frame = {{41, 208, 208, 16, 16, 0, 33},
                                      {41, 255, 208, 16, 16, kPi / 2, -1},
                                      {41, 208, 255, 16, 16, -kPi / 2, -1},
                                      {41, 255, 255, 16, 16, kPi, -1}};
    // Kind 27 reads its alpha byte as an angle: 254 x 0.04 = 10.16 radians, while 255 stays
    // upright. Kinds -2 and 69 lie just outside the range that draws and must leave no quad.
    const SCase cases[] = {
        {"fill", Icon(-1, 10, 20, 30, 40, 0x80FF0000u), {{kUntextured, 25, 40, 30, 40, 0, -1}}},
        {"sheet kind", Icon(5, 100, 100, 20, 20), {{5, 110, 110, 20, 20, 0, 4}}},
        {"last sheet kind", Icon(62, 100, 100, 48, 64), {{62, 124, 132, 48, 64, 0, 4}}},
        {"rotating kind at alpha 255", Icon(27, 100, 100, 32, 32), {{27, 116, 116, 32, 32, 0, 4}}},
        {"rotating kind at alpha 254",
         Icon(27, 100, 100, 32, 32, 0xFEFFFFFFu),
         {{27, 116, 116, 32, 32, 10.16f, -1}}},
        {"corner frame", Icon(41, 200, 200, 64, 64, 0xFFFFFFFFu, 33), frame},
        {"first background sheet", Icon(63, 0, 0, 256, 256), {{kBackground, 128, 128, 256, 256, 0, 4}}},
        {"last background sheet", Icon(68, 0, 0, 256, 256), {{kBackground + 5, 128, 128, 256, 256, 0, 4}}},
        {"kind above 68", Icon(69, 0, 0, 256, 256), {}},
        {"kind below -1", Icon(-2, 0, 0, 256, 256), {}},
    };
    for (const SCase& c : cases) {
        Draw({c.icon}, {});
        ExpectSeen(Seen(), c.want, c.what);
    }
}

TEST_F(MapDrawListTest, RotatedKindsTakePaletteEntryZeroAndFillsTheirDepth) {
    std::uint32_t palette0;
    std::memcpy(&palette0, UiColorTable[0], sizeof(palette0));
    Draw({Icon(27, 100, 100, 32, 32, 0x10FFFFFFu), Icon(5, 0, 0, 8, 8, palette0), Icon(-1, 10, 20, 30, 40)},
         {});
    const std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 3u);
    // The first icon asked for white with alpha 0x10, yet its vertices carry the same colour as
    // the second, which was given palette entry 0 outright. The alpha only served as the angle.
    EXPECT_EQ(quads[0].corners[0].color, quads[1].corners[0].color);
    // The expected depth equals 5 / 2^24, 5 being the layer that Icon() sets. The tolerance is far
    // below the step of about 6e-8 from one layer to the next.
    EXPECT_NEAR(quads[2].corners[0].z, 2.98e-7f, 1e-9f);
}

TEST_F(MapDrawListTest, BackgroundKindsNeedTheBackgroundSet) {
    // Kind 63 draws from this set in the table above; with a null set the record is skipped.
    layers.backgroundSet = nullptr;
    Draw({Icon(63, 0, 0, 256, 256)}, {});
    EXPECT_TRUE(Seen().empty());
}

TEST_F(MapDrawListTest, TheIconLoopStopsAtFiveHundredAndTwelve) {
    // A count past the slot: the records after it belong to the other slot.
    std::fill_n(layers.iconBuffer[0], 512, Icon(5, 0, 0, 4, 4));
    std::fill_n(layers.iconBuffer[0] + 512, 512, Icon(6, 0, 0, 4, 4));
    // That is 88 more than the slot holds. A loop that trusted the count would show quads of sheet
    // 6 and a size above 512.
    layers.iconCount[0][0] = 600;
    RenderMapDrawList(&layers, 0, 0);
    const std::vector<SSeen> seen = Seen();
    ASSERT_EQ(seen.size(), 512u);
    for (const SSeen& s : seen) EXPECT_EQ(s.texture, 5);
}

TEST_F(MapDrawListTest, EachOverlayTypeDrawsItsSprites) {
    struct SCase {
        std::string what;
        MapOverlayCommand overlay;
        std::vector<SSeen> want;
    };
    // The source is 64 high, which is 96 at a scale of 1.5, so a height of 120 leaves 24 over. The
    // top keeps 48 and the bottom 36, and the middle row stretches from 12 to 120 - 48 - 36 = 36.
    MapOverlayCommand column = Overlay(21, 0, 300, 100, 16, 120);
    column.source[2] = 16;
    column.source[3] = 64;
    // sx = sy = 1.5: caps of trunc(100 + 12) and trunc(164 - 12).
    const std::vector<SSeen> cappedBar = {
        {57, 106, 116, 12, 32, 0, -1}, {57, 132, 116, 40, 32, 0, -1}, {57, 158, 116, 12, 32, 0, -1}};
    // Type 16 cuts its bar at the same places as type 15, but takes sheet 56 where the capped type
    // 15 takes 57.
    std::vector<SSeen> plainCapped = cappedBar;
    for (SSeen& s : plainCapped) s.texture = 56;
    // The argument picks the sheet for types 1, 10, 18, 19 and 20. Other types have a fixed one:
    // type 0 is given 9 and still draws sheet 0. Type 11 turns about its top left corner, so its
    // centre offset of (10, 5) becomes (-5, 10) after a quarter turn and lands on (95, 110).
    const SCase cases[] = {
        {"type 0", Overlay(0, 9, 100, 100, 20, 20, 0.5f), {{0, 110, 110, 20, 20, 0.5f, -1}}},
        {"type 1", Overlay(1, 7, 100, 100, 20, 20, 0.5f), {{7, 110, 110, 20, 20, 0.5f, -1}}},
        {"type 3 with entry 109", Overlay(3, 0, 10, 10, 64, 64), {{kHud, 42, 42, 64, 64, 0, 2}}},
        {"type 4 past the layout", Overlay(4, 0, 10, 10, 64, 64), {{kHud, 42, 42, 64, 64, 0, 0}}},
        {"type 5 past the layout", Overlay(5, 0, 10, 10, 64, 64), {{kHud, 42, 42, 64, 64, 0, 0}}},
        {"type 6", Overlay(6, 0, 10, 10, 28, 28), {{13, 24, 24, 28, 28, 0, 4}}},
        {"type 7 is the highlight", Overlay(7, 3, 10, 10, 28, 28), {}},
        {"type 10", Overlay(10, 12, 10, 10, 28, 28), {{12, 24, 24, 28, 28, 0, 4}}},
        {"type 11 about its corner",
         Overlay(11, 0, 100, 100, 20, 10, kPi / 2),
         {{33, 95, 110, 20, 10, kPi / 2, -1}}},
        {"type 14", Overlay(14, 0, 100, 100, 16, 16), {{55, 108, 108, 16, 16, 0, -1}}},
        {"type 15 below 16 x sx", Overlay(15, 0, 100, 100, 23, 32), {{56, 111.5f, 116, 23, 32, 0, -1}}},
        {"type 15 at 16 x sx", Overlay(15, 0, 100, 100, 64, 32), cappedBar},
        {"type 16", Overlay(16, 0, 100, 100, 64, 32), plainCapped},
        {"type 17", Overlay(17, 0, 100, 100, 40, 20), {{61, 120, 110, 40, 20, 0, -1}}},
        {"type 18", Overlay(18, 20, 100, 100, 24, 24, 1.0f), {{20, 112, 112, 24, 24, 1.0f, -1}}},
        {"type 19", Overlay(19, 21, 100, 100, 24, 24), {{21, 112, 112, 24, 24, 0, -1}}},
        {"type 20", Overlay(20, 22, 100, 100, 24, 24), {{22, 112, 112, 24, 24, 0, -1}}},
        // sy = 1.5: rows of 48, 12 and 36; a column taller than its source puts the bottom at its end.
        {"type 21",
         column,
         {{62, 308, 124, 16, 48, 0, -1}, {62, 308, 166, 16, 36, 0, -1}, {62, 308, 202, 16, 36, 0, -1}}},
        {"type 22", Overlay(22, 0, 100, 100, 24, 24), {}},
        {"type -1", Overlay(-1, 0, 100, 100, 24, 24), {}},
    };
    for (const SCase& c : cases) {
        Draw({}, {c.overlay});
        ExpectSeen(Seen(), c.want, c.what);
    }
}

TEST_F(MapDrawListTest, BarsOfTheHudSetDrawThreeSlices) {
    Draw({}, {Overlay(8, 0, 100, 100, 200, 32), Overlay(9, 0, 100, 200, 200, 32)});
    const std::vector<SSeen> seen = Seen();
    // Three slices for each of the two bars. Only their number and texture are checked, not where
    // they lie.
    ASSERT_EQ(seen.size(), 6u);
    for (const SSeen& s : seen) EXPECT_EQ(s.texture, kHud);
}

TEST_F(MapDrawListTest, TheHighlightShowsOnlyAfterAListThatHoldsOne) {
    // Rendering the list gives no quad for type 7. DrawMapHighlight draws it afterwards from the
    // sheet named by the argument, here 3, turned about its centre at (120, 110).
    Draw({}, {Overlay(7, 3, 100, 100, 40, 20, kPi / 2)});
    EXPECT_TRUE(Seen().empty());
    DrawMapHighlight(&layers);
    ExpectSeen(Seen(), {{3, 120, 110, 40, 20, kPi / 2, -1}}, "highlight");
    // The next frame's list holds none.
    Draw({}, {});
    // Rendering an empty list has cleared the noted highlight, so it does not carry over into a
    // frame that did not ask for it.
    DrawMapHighlight(&layers);
    EXPECT_TRUE(Seen().empty());
}

}  // namespace
