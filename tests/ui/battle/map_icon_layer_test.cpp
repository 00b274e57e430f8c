/*
 * Checks the helpers that the map's markers share: the frame and size of an icon kind, the
 * appenders for icon and overlay records, the portrait marker, the blink alpha and the emphasis of
 * a focused target. The helpers take their state from the CMapWindow passed in and from globals,
 * namely the progress flags, the current scene state and UiClock, which the fixture puts back in
 * TearDown. Records go into arrays cut into two frame slots; window.frameSlot names the half that
 * may be written, and the caller's count is an index into the whole array, not into the slot.
 */
#include "ui/battle/map_icon_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/memory_pools.h"
#include "flow/scene_state_manager.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "tests/support/ui_fixture.h"
#include "ui/ui_system.h"

namespace {

class MapIconLayerTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        window.mode = 1;
        // 1000 world units fall on 200 pixels starting at 100, so a world position p is drawn at
        // 100 + p * 0.2.
        window.worldRect = {0.0f, 0.0f, 1000.0f, 1000.0f};
        window.screenRect = {100.0f, 100.0f, 200.0f, 200.0f};
        // Two slots' worth of blank records, so that a write into the wrong slot shows up as a
        // record that is no longer zero.
        icons.assign(2 * kMapIconsPerSlot, MapIconCommand{});
        overlays.assign(2 * kMapOverlaysPerSlot, MapOverlayCommand{});
    }
    void TearDown() override {
        GetSceneStateManager().currentId = kSceneStateNone;
        UiClock = 0.0f;
        // TearDown also runs after a SetUp that failed, when there may be no record to destroy.
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        CUiFixture::TearDown();
    }

    static void SetPlayers(std::uint32_t flags) { GetProgressRecord()->battle.progressFlags = flags; }

    CMapWindow window;
    std::vector<MapIconCommand> icons;
    std::vector<MapOverlayCommand> overlays;
};

TEST_F(MapIconLayerTest, FramesComeFromTheSizeTable) {
    struct SCase {
        std::int32_t kind;
        S2DBox source;
        std::int32_t width, height;
    };
    // The drawn size equals the source size in all of these. Kind 61 is the one here whose source
    // does not begin at (0, 0).
    const SCase cases[] = {{0, {0, 0, 32, 32}, 32, 32},      {11, {0, 0, 8, 8}, 8, 8},
                           {17, {0, 0, 256, 256}, 256, 256}, {25, {0, 0, 20, 2}, 20, 2},
                           {33, {0, 0, 12, 4}, 12, 4},       {58, {0, 0, 16, 8}, 16, 8},
                           {61, {4, 6, 40, 20}, 40, 20},     {62, {0, 0, 48, 64}, 48, 64}};
    for (const SCase& c : cases) {
        S2DBox source{};
        std::int32_t w = 0, h = 0;
        ASSERT_EQ(GetMapIconFrame(c.kind, &source, &w, &h, window), 1) << c.kind;
        EXPECT_EQ(std::vector<int>({source.x, source.y, source.width, source.height}),
                  std::vector<int>({c.source.x, c.source.y, c.source.width, c.source.height}))
            << c.kind;
        EXPECT_EQ(w, c.width) << c.kind;
        EXPECT_EQ(h, c.height) << c.kind;
    }
    // The sevens are markers: for a kind past the table the call must answer 0 and leave the
    // caller's values as they were.
    S2DBox source = {7, 7, 7, 7};
    std::int32_t w = 7, h = 7;
    EXPECT_EQ(GetMapIconFrame(63, &source, &w, &h, window), 0);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(source.x, 7);
}

TEST_F(MapIconLayerTest, SplitScreenShrinksIconsOutsideTheBattleMenusAndTheLocalView) {
    struct SCase {
        std::string what;
        std::uint32_t flags;
        std::int32_t state;
        std::int32_t mode;
        std::int32_t officer;  // kind 8
        std::int32_t dot;      // kind 11
    };
    const std::uint32_t two = kProgressFlagSecondPlayer;
    // The two kinds do not shrink by a common factor: 28 to 22 is about 0.79, 8 to 5 is 0.625.
    // Shrinking needs a second player, no network flag, window mode 1 and neither of the scene
    // states 21 and 36.
    const SCase cases[] = {
        {"one player", 0, kSceneStateNone, 1, 28, 8},
        {"split screen", two, kSceneStateNone, 1, 22, 5},
        {"split screen in the pause menu", two, 21, 1, 28, 8},
        {"split screen in the pre-battle menu", two, 36, 1, 28, 8},
        {"split screen in the local view", two, kSceneStateNone, 2, 28, 8},
        {"online", two | kProgressFlagNetwork, kSceneStateNone, 1, 28, 8},
    };
    for (const SCase& c : cases) {
        SetPlayers(c.flags);
        GetSceneStateManager().currentId = c.state;
        window.mode = c.mode;
        S2DBox source{};
        std::int32_t w = 0, h = 0;
        GetMapIconFrame(8, &source, &w, &h, window);
        EXPECT_EQ(w, c.officer) << c.what;
        GetMapIconFrame(11, &source, &w, &h, window);
        EXPECT_EQ(h, c.dot) << c.what;
        // Only the drawn size shrinks; the source rectangle stays 8 wide, or the split screen
        // would cut the picture instead of scaling it.
        EXPECT_EQ(source.width, 8) << c.what;
    }
}

TEST_F(MapIconLayerTest, AppendersStayInsideTheirFrameSlot) {
    window.frameSlot = 1;
    // Slot 1 begins at index kMapIconsPerSlot. The loop appends one record more than the slot
    // holds, and the last one must be dropped without moving the count.
    std::int32_t count = kMapIconsPerSlot;
    for (int i = 0; i < kMapIconsPerSlot + 1; ++i)
        AddMapIcon(icons.data(), &count, window, 5, {0, 0, 20, 20}, 0xFFFFFFFFu, {1, 2, 3, 4}, 8);
    EXPECT_EQ(count, 2 * kMapIconsPerSlot);
    EXPECT_EQ(icons[kMapIconsPerSlot].kind, 5);
    EXPECT_EQ(icons[kMapIconsPerSlot].layer, 8);
    // The last record of slot 0 is still blank, so the first append did not land one place too
    // early.
    EXPECT_EQ(icons[kMapIconsPerSlot - 1].kind, 0);

    std::int32_t overlayCount = kMapOverlaysPerSlot;
    for (int i = 0; i < kMapOverlaysPerSlot + 1; ++i)
        AddMapOverlay(overlays.data(), &overlayCount, window, 12, 3, {0, 0, 1, 1}, 0u, {1, 2, 3, 4}, 0.5f,
                      "a text of more than thirty-one bytes");
    EXPECT_EQ(overlayCount, 2 * kMapOverlaysPerSlot);
    EXPECT_EQ(overlays[kMapOverlaysPerSlot - 1].type, 0);
    // The text field has 32 bytes: 31 characters of the string, ending in the blank after "one",
    // and the closing zero.
    EXPECT_EQ(std::string(overlays[kMapOverlaysPerSlot].text), "a text of more than thirty-one ");
    EXPECT_EQ(overlays[kMapOverlaysPerSlot].text[31], '\0');

    // A cursor outside the window's slot appends nothing.
    window.frameSlot = 0;
    // Slot 0 ends just before this index, so the cursor already stands on its end and counts as
    // full.
    count = kMapIconsPerSlot;
    AddMapIcon(icons.data(), &count, window, 9, {}, 0u, {}, 8);
    EXPECT_EQ(count, kMapIconsPerSlot);
}

TEST_F(MapIconLayerTest, PortraitsHangFromTheirCorner) {
    struct SCase {
        std::int32_t corner;
        std::int32_t side;
        std::vector<int> box;
        std::int32_t frame;
    };
    // World (500, 250) is screen (200, 150); the box is 32 wide at scale 0.5.
    const SCase cases[] = {{0, 0, {168, 118, 32, 32}, 3},
                           {1, 1, {168, 150, 32, 32}, 4},
                           {2, 2, {200, 118, 32, 32}, 5},
                           {3, 7, {200, 150, 32, 32}, 5},
                           {9, 0, {168, 118, 32, 32}, 3}};
    // Corners 0 and 1 put the box left of the point (200 - 32 = 168), corners 2 and 3 right of it;
    // 0 and 2 put it above (150 - 32 = 118), 1 and 3 below. Corner 9 falls back to corner 0. The
    // frame type is 3, 4 or 5 for side 0, 1 or 2, and side 7 is drawn like 2.
    for (const SCase& c : cases) {
        std::int32_t count = 0;
        AddPortraitMarker(overlays.data(), &count, 500.0f, 250.0f, 42, c.side, window, 0.5f, c.corner);
        ASSERT_EQ(count, 2) << c.corner;
        EXPECT_EQ(overlays[0].type, 2);
        EXPECT_EQ(overlays[0].argument, 42);
        EXPECT_EQ(overlays[1].type, c.frame) << c.corner;
        for (const MapOverlayCommand& o : {overlays[0], overlays[1]}) {
            EXPECT_EQ(std::vector<int>(o.destination, o.destination + 4), c.box) << c.corner;
            EXPECT_EQ(std::vector<int>(o.source, o.source + 4), std::vector<int>({0, 0, 64, 64}));
        }
    }
    std::int32_t count = 0;
    // The far edge of the world rectangle still belongs to the window; one unit further, neither
    // portrait nor frame is appended.
    AddPortraitMarker(overlays.data(), &count, 1000.0f, 1000.0f, 42, 0, window, 0.5f, 0);
    EXPECT_EQ(count, 2);
    count = 0;
    AddPortraitMarker(overlays.data(), &count, 1001.0f, 1000.0f, 42, 0, window, 0.5f, 0);
    EXPECT_EQ(count, 0);
}

TEST_F(MapIconLayerTest, TheBlinkIsTransparentOnWholeSeconds) {
    // The alpha is 255 times the absolute sine of pi * clock: at 1.25 that is 255 * 0.707, about
    // 180.
    const std::pair<float, std::int32_t> cases[] = {{0.0f, 0}, {0.5f, 255}, {1.25f, 180}, {2.0f, 0}};
    for (const auto& [clock, alpha] : cases) {
        UiClock = clock;
        EXPECT_NEAR(MapBlinkAlpha(), alpha, 1) << clock;
    }
}

TEST_F(MapIconLayerTest, FocusedTargetsGrowOrShrinkWithTheirTimer) {
    struct SCase {
        std::string what;
        std::int32_t id;
        float timer;
        std::int32_t flag;
        SMapFocusEmphasis want;
    };
    // At half a second the ordinary blink is at its full 255, which is what an unfocused id must
    // give.
    UiClock = 0.5f;
    // With flag 1 the timer runs from 0.5 to 0 while alpha falls to 0 and the scale grows to 3.5:
    // at 0.25 it is 1 + 2.5 * 0.5 = 2.25. With flag 0 it starts at 1.5 with scale 4, is down to 1
    // at 1.05, and from there a ring grows and fades until 0.6.
    const SCase cases[] = {
        {"another id blinks", 8, 0.3f, 1, {255, 1.0f, false, 0.0f, 0}},
        {"set focus at its start", 7, 0.5f, 1, {255, 1.0f, false, 0.0f, 0}},
        {"set focus half run", 7, 0.25f, 1, {127, 2.25f, false, 0.0f, 0}},
        {"set focus run out", 7, 0.0f, 1, {0, 3.5f, false, 0.0f, 0}},
        {"action focus at its start", 7, 1.5f, 0, {153, 4.0f, false, 0.0f, 0}},
        {"action focus at its own size", 7, 1.05f, 0, {229, 1.0f, true, 2.0f * (1.0f - 0.3f), 153}},
        {"action focus later", 7, 0.6f, 0, {255, 1.0f, true, 2.0f, 0}},
    };
    window.focusId = 7;
    for (const SCase& c : cases) {
        window.focusTimer = c.timer;
        window.focusFlag = c.flag;
        const SMapFocusEmphasis e = GetMapFocusEmphasis(window, c.id, 1.0f);
        EXPECT_NEAR(e.alpha, c.want.alpha, 1) << c.what;
        EXPECT_NEAR(e.scale, c.want.scale, 0.01f) << c.what;
        EXPECT_EQ(e.ring, c.want.ring) << c.what;
        // Without a ring the table holds just zeros for its scale and alpha, so they are compared
        // only when a ring is wanted.
        if (c.want.ring) {
            EXPECT_NEAR(e.ringScale, c.want.ringScale, 0.01f) << c.what;
            EXPECT_NEAR(e.ringAlpha, c.want.ringAlpha, 1) << c.what;
        }
    }
}

}  // namespace
