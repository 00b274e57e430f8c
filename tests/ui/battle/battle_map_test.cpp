/*
 * Exercises the battle map from set-up to the quads it draws. Pad buttons, alerts and
 * SetPlayerMode change the mode a player's view requests; ApplyRequestedModes, or Update for a
 * whole frame, carries that request into one of two frame slots and works out the rectangles; Draw
 * then reads the same slot. The map also depends on global state: the progress flags for split
 * screen, the battle manager's units, the mission and the pads. The fixture sets these up and
 * takes them down, and the drawing tests read the result from the recorded Direct3D frame.
 */
#include "ui/battle/battle_map.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/texture_set_layout_writer.h"
#include "draw2d/texture_set.h"
#include "draw2d/texture_set_format.h"

namespace {

using SQuad = CUiFixture::SQuad;

// Direct3D compare values in the frame log.
constexpr d3d9::DWORD kLogGreaterEqual = 7;
constexpr d3d9::DWORD kLogAlways = 8;

// The texture sets come from the fixture, and one test may build several maps on them, so the map
// drops its pointers to them and releases its layers before it is deleted.
struct SBattleMapDeleter {
    void operator()(CBattleMap* map) const {
        map->backgroundSet = nullptr;
        map->iconSet = nullptr;
        map->ready = 0;
        map->layers.Release();
        DeleteUiObject(map);
    }
};
using BattleMapPtr = std::unique_ptr<CBattleMap, SBattleMapDeleter>;

class BattleMapTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        // A fatal failure in the base set-up does not stop this function by itself.
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        battle = std::make_unique<CBattleManager>();
        // The table holds a plain pointer and the fixture keeps ownership, so TearDown empties the
        // slot before it frees the manager.
        BattleManagerTable[kBattleManagerSlot] = battle.get();
        // Pad states are global and would carry pressed buttons from one test into the next, so
        // they are cleared at both ends.
        for (int p = 0; p < kPlayerCount; ++p) GetPadState(p).Clear();
        // The drawing tests read records 0 and 4 of the background and 0, 17 and 18 of the icons,
        // so the sets need at least 5 and 19 records.
        background = MakeTexture(3, 3, 6);
        icons = MakeTexture(2, 2, 63);
        ASSERT_NE(background, nullptr);
        ASSERT_NE(icons, nullptr);
    }
    void TearDown() override {
        // The mission and the progress record were created on the pools, so both go before the
        // base class is torn down.
        if (GetBattleMission() != nullptr) DestroyBattleMission();
        BattleManagerTable[kBattleManagerSlot] = nullptr;
        battle.reset();
        for (int p = 0; p < kPlayerCount; ++p) GetPadState(p).Clear();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        TakeSeamCalls();
        CUiFixture::TearDown();
    }

    static void SetSplitScreen(bool split) {
        CProgressRecord* record = GetProgressRecord();
        if (split) {
            record->battle.progressFlags |= kProgressFlagSecondPlayer;
        } else {
            record->battle.progressFlags &= ~kProgressFlagSecondPlayer;
        }
    }

    // Stage 3 is the plain case: it has the smallest bounds, 9500 to 60500, and draws no stage
    // extra. EXPECT is used because a fatal assert cannot stand in a function that returns a
    // value.
    BattleMapPtr MakeMap(std::int32_t stage = 3) {
        BattleMapPtr map(NewUiObject<CBattleMap>());
        EXPECT_EQ(map->SetupForStage(stage, background, icons), 1);
        return map;
    }

    // Player p's unit at (x, z).
    void PlaceUnit(std::int32_t p, float x, float z) {
        units[p].position = {x, 0.0f, z, 1.0f};
        battle->playerUnit[p] = &units[p];
    }

    static CBattleMission* MakeMission() {
        CBattleMission* mission = CreateBattleMission(GetPool(1), GetPool(1));
        EXPECT_NE(mission, nullptr);
        return mission;
    }

    // Replaces the player's whole pressed word, so Press(p, 0) lifts the buttons again.
    static void Press(std::int32_t p, std::uint32_t buttons) { GetPadState(p).pressed = buttons; }

    std::unique_ptr<CBattleManager> battle;
    CUnit units[2];
    zuno::CDX9TexContext* background = nullptr;
    zuno::CDX9TexContext* icons = nullptr;
};

void ExpectRect(const SMapRect& actual, const SMapRect& expected) {
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.width, expected.width);
    EXPECT_FLOAT_EQ(actual.height, expected.height);
}

TEST(StageMapBoundsTest, BoundsWidenForTheLargeStages) {
    struct SCase {
        std::int32_t stage;
        float low;
        float high;
    };
    // The cases stand on both sides of each step: 29 and 30, then 31 and 32. Stage 255 shows that
    // high numbers keep the widest bounds.
    for (const SCase& c :
         {SCase{0, 9500.0f, 60500.0f}, SCase{29, 9500.0f, 60500.0f}, SCase{30, 7500.0f, 71500.0f},
          SCase{31, 7500.0f, 71500.0f}, SCase{32, 0.0f, 128000.0f}, SCase{255, 0.0f, 128000.0f}}) {
        SCOPED_TRACE(c.stage);
        const SMapBounds bounds = GetStageMapBounds(c.stage);
        EXPECT_EQ(bounds.x0, c.low);
        EXPECT_EQ(bounds.z0, c.low);
        EXPECT_EQ(bounds.x1, c.high);
        EXPECT_EQ(bounds.z1, c.high);
    }
}

TEST_F(BattleMapTest, SetUpNeedsBothSetsAndShowsTheWholeMapInTheHudCorner) {
    BattleMapPtr missing(NewUiObject<CBattleMap>());
    // Without the icon set the call returns 0 and a later Draw adds nothing, yet the mode keys are
    // already enabled.
    EXPECT_EQ(missing->SetupForStage(3, background, nullptr), 0);
    EXPECT_EQ(missing->modeKeysEnabled, 1);
    missing->Draw(0);
    EXPECT_TRUE(Quads(Finish()).empty());

    BattleMapPtr map = MakeMap();
    EXPECT_EQ(map->ready, 1);
    for (std::int32_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(map->window[p].mode, CBattleMap::kModeWholeMap);
        EXPECT_EQ(map->mode[p][0], CBattleMap::kModeWholeMap);
        // One window: both records stand at player 0's corner.
        EXPECT_EQ(map->position[p].x, 928);
        EXPECT_EQ(map->position[p].y, 54);
        ExpectRect(map->window[p].screenRect, {928.0f, 54.0f, 256.0f, 256.0f});
        // The whole map covers the stage bounds, so its side is 60500 - 9500 = 51000.
        ExpectRect(map->window[p].worldRect, {9500.0f, 9500.0f, 51000.0f, 51000.0f});
        ExpectRect(map->frame[p][0], map->window[p].screenRect);
        EXPECT_EQ(map->window[p].pictureWidth, 8);
    }
}

// Layout 0 follows the slide offset and the zoom, except in split screen; the menu layouts are 352 x zoom.
TEST_F(BattleMapTest, LayoutsPlaceEachPlayersRectangle) {
    struct SCase {
        std::int32_t layout;
        bool split;
        SMapRect first;
        SMapRect second;
    };
    // With offsets 10 and 20 and zoom 0.5, layout 0 turns its resting place (928, 54) and size 256
    // into (938, 74) and 128. In split screen the same inputs change nothing. Layout 2 rests at
    // (768, 184), so it comes to (778, 204) with 352 x 0.5 = 176.
    const SCase cases[] = {
        {0, false, {938, 74, 128, 128}, {1034, 74, 80, 80}},
        {0, true, {1024, 54, 160, 160}, {1024, 375, 160, 160}},
        {1, false, {778, 134, 176, 176}, {778, 134, 176, 176}},
        {2, false, {778, 204, 176, 176}, {778, 204, 176, 176}},
        {3, false, {822, 233, 176, 176}, {822, 233, 176, 176}},
        {4, false, {778, 134, 176, 176}, {778, 134, 176, 176}},
        {5, false, {474, 140, 176, 176}, {822, 233, 176, 176}},
    };
    for (const SCase& c : cases) {
        // The trace number joins both inputs: 1 is layout 0 in split screen and 50 is layout 5
        // without it.
        SCOPED_TRACE(c.layout * 10 + (c.split ? 1 : 0));
        SetSplitScreen(c.split);
        BattleMapPtr map = MakeMap();
        map->offsetX = 10.0f;
        map->offsetY = 20.0f;
        map->zoom = 0.5f;
        map->layout = c.layout;
        map->LayoutWindows();
        ExpectRect(map->rect[0], c.first);
        ExpectRect(map->rect[1], c.second);
    }
    SetSplitScreen(false);
    BattleMapPtr map = MakeMap();
    map->offsetY = 20.0f;
    map->zoom = 0.5f;
    // The single-field slots: y is 114 down in every menu layout, layout 0's sizes ignore the zoom.
    map->layout = 2;
    // Gives 114 + 20 = 134, while LayoutWindows puts layout 2 at 204 for the same offset, so the
    // single-field calls cannot replace it.
    map->LayoutWindowY();
    EXPECT_FLOAT_EQ(map->rect[0].y, 134.0f);
    map->layout = 0;
    map->LayoutWindowWidth();
    map->LayoutWindowHeight();
    // LayoutWindows gave 128 here with the same zoom of 0.5.
    EXPECT_FLOAT_EQ(map->rect[0].width, 256.0f);
    EXPECT_FLOAT_EQ(map->rect[1].height, 160.0f);
}

// A menu layout shows the whole map and keeps the player's view for the return to the HUD.
TEST_F(BattleMapTest, MenuLayoutsKeepThePlayersViewAside) {
    BattleMapPtr map = MakeMap();
    // Starts from a hidden map, so that the forced whole map and the return to hidden can both be
    // seen.
    map->SetPlayerMode(0, 0);
    map->SetLayout(2, 0);
    EXPECT_EQ(map->view[0].requested, 1);
    EXPECT_EQ(map->view[0].shown, 1);
    EXPECT_EQ(map->position[0].x, 768);
    EXPECT_EQ(map->position[0].y, 184);
    ExpectRect(map->frame[0][0], {768.0f, 184.0f, 352.0f, 352.0f});
    map->SetLayout(0, 0);
    // The menu changed the request to 1 in between, so the 0 comes from the view put aside by
    // SetLayout.
    EXPECT_EQ(map->view[0].requested, 0);
    EXPECT_EQ(map->view[0].shown, 0);
    EXPECT_EQ(map->position[0].x, 928);
}

TEST_F(BattleMapTest, PadButtonsCycleTheRequestedMode) {
    PlaceUnit(0, 30000.0f, 30000.0f);
    struct SCase {
        const char* name;
        std::uint32_t buttons;
        std::int32_t stage;
        float unitZ;
        std::vector<std::int32_t> modes;
    };
    // LR steps from whole map to local, hidden and back (1, 2, 0, 1) and LL goes the other way
    // round. With the local view skipped two modes remain, so both buttons just alternate between
    // 0 and 1.
    const SCase cases[] = {
        {"LR from the whole map", kPadLR, 3, 30000.0f, {2, 0, 1}},
        {"LL from the whole map", kPadLL, 3, 30000.0f, {0, 2, 1}},
        // Inside stage 13's closed zone the local view is skipped.
        {"LR in the closed zone", kPadLR, 13, 19 * 2500.0f, {0, 1, 0}},
        {"LL in the closed zone", kPadLL, 13, 19 * 2500.0f, {0, 1, 0}},
        // Outside it the zone changes nothing.
        {"LR beside the closed zone", kPadLR, 13, 17 * 2500.0f, {2, 0, 1}},
    };
    CBattleMission* mission = MakeMission();
    // This is the bit with which stage 13 also draws its extra picture. It stays set for all rows,
    // so the last row differs from the closed ones by position alone: z 17 x 2500 and not 19 x
    // 2500.
    mission->switchBits = 0x400;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh map for each case, since the sequences start from the whole map.
        BattleMapPtr map = MakeMap(c.stage);
        PlaceUnit(0, 5 * 2500.0f + 10.0f, c.unitZ);
        for (const std::int32_t expected : c.modes) {
            Press(0, c.buttons);
            map->UpdateViews(0.016f);
            EXPECT_EQ(map->view[0].requested, expected);
            EXPECT_EQ(map->view[0].shown, expected == 0 ? 0 : 1);
        }
    }
}

TEST_F(BattleMapTest, LocksKeepTheWholeMap) {
    PlaceUnit(0, 30000.0f, 30000.0f);
    struct SCase {
        const char* name;
        bool locked;
        bool flag80;
        std::int32_t keysEnabled;
        std::int32_t layout;
        std::int32_t expected;
    };
    // The view starts hidden, from where a lone LR leads to the whole map. An expected 0 therefore
    // means that the presses were ignored, and an expected 1 that the lock bytes bring up the
    // whole map themselves.
    for (const SCase& c :
         {SCase{"both lock bytes", true, false, 1, 0, 1}, SCase{"battle flag 0x80", false, true, 1, 0, 0},
          SCase{"mode keys off", false, false, 0, 0, 0}, SCase{"menu layout", false, false, 1, 1, 0}}) {
        SCOPED_TRACE(c.name);
        // There is one mission at a time, so the last case's mission goes before a new one is
        // made.
        if (GetBattleMission() != nullptr) DestroyBattleMission();
        CBattleMission* mission = MakeMission();
        mission->handlersPaused = c.locked ? 1 : 0;
        mission->eventCameraActive = c.locked ? 1 : 0;
        // Assigns the whole word, which also clears the second player's bit.
        GetProgressRecord()->battle.progressFlags = c.flag80 ? 0x80u : 0u;
        BattleMapPtr map = MakeMap();
        map->SetPlayerMode(0, 0);
        map->modeKeysEnabled = c.keysEnabled;
        map->layout = c.layout;
        Press(0, kPadLR | kPadLL);
        map->UpdateViews(0.016f);
        Press(0, kPadLR);
        map->UpdateViews(0.016f);
        EXPECT_EQ(map->view[0].requested, c.expected);
    }
}

// An alert beyond 5500 units turns a local or hidden view's timer on; only a shown map switches, and only
// for points in a revealed region.
TEST_F(BattleMapTest, FarAlertsSwitchToTheWholeMapForSevenSeconds) {
    struct SCase {
        const char* name;
        std::int32_t startMode;
        float x;
        std::int32_t requested;
        std::int32_t saved;
        float timer;
    };
    // The unit stands at x 30000, so 35500 is just 5500 away and does not count as far. Floats
    // near 35500 lie 1/256 apart, so the extra 0.1 survives. The point at 9000 is 21000 away,
    // which shows that distance alone is not enough. A hidden map starts the timer but keeps its
    // request, with nothing saved.
    const SCase cases[] = {
        {"5500 away", 2, 35500.0f, 2, 0, 0.0f},
        {"5500.1 away", 2, 35500.1f, 1, 2, 7.0f},
        {"outside the revealed region", 2, 9000.0f, 2, 0, 0.0f},
        {"already the whole map", 1, 35500.1f, 1, 0, 0.0f},
        {"hidden", 0, 35500.1f, 0, 0, 7.0f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        BattleMapPtr map = MakeMap();
        PlaceUnit(0, 30000.0f, 30000.0f);
        map->SetPlayerMode(0, c.startMode);
        map->AlertAt(c.x, 30000.0f);
        EXPECT_EQ(map->view[0].requested, c.requested);
        EXPECT_EQ(map->view[0].saved, c.saved);
        EXPECT_FLOAT_EQ(map->view[0].alertTimer, c.timer);
        // The timer runs out: a shown map returns to the mode it had.
        for (int step = 0; step < 8; ++step) map->UpdateViews(1.0f);
        // Eight steps of one second outlast the seven-second timer, so the view must be back in
        // its starting mode. Rows that never switched must not have moved either.
        EXPECT_EQ(map->view[0].requested, c.startMode);
    }
}

TEST_F(BattleMapTest, TheSecondPlayerTakesAlertsOnlyWithTheTwoPlayerBit) {
    BattleMapPtr map = MakeMap();
    PlaceUnit(0, 30000.0f, 30000.0f);
    PlaceUnit(1, 30000.0f, 30000.0f);
    map->SetPlayerMode(1, 2);
    // The point is 10000 units from both players, well past the limit, so the missing bit is what
    // keeps the second player's view unchanged.
    map->AlertAt(40000.0f, 30000.0f);
    EXPECT_EQ(map->view[1].requested, 2);
    SetSplitScreen(true);
    map->AlertAt(40000.0f, 30000.0f);
    EXPECT_EQ(map->view[1].requested, 1);
    EXPECT_FLOAT_EQ(map->view[1].alertTimer, 7.0f);
}

// The local view is a 15000-unit square around the rounded unit position, its corner kept in 2000..53000,
// and it moves only when the unit moved 1.5 units or more.
TEST_F(BattleMapTest, TheLocalViewFollowsTheUnitInsideTheStage) {
    struct SCase {
        float x;
        float z;
        float worldX;
        float worldZ;
    };
    // One map serves all rows, because whether the view moves depends on where it was in the row
    // before.
    BattleMapPtr map = MakeMap();
    map->SetPlayerMode(0, 2);
    // The corner is the rounded position less 7500. Position (1000, 70000) would give (-6500,
    // 62500) and is held at (2000, 53000). 30000.4 rounds to 30000 and gives 22500; 30001.4 is too
    // small a move and changes nothing; 30001.6 rounds to 30002 and gives 22502.
    for (const SCase& c :
         {SCase{1000.0f, 70000.0f, 2000.0f, 53000.0f}, SCase{30000.4f, 20000.0f, 22500.0f, 12500.0f},
          SCase{30001.4f, 20000.0f, 22500.0f, 12500.0f}, SCase{30001.6f, 20001.6f, 22502.0f, 12502.0f}}) {
        SCOPED_TRACE(c.x);
        PlaceUnit(0, c.x, c.z);
        map->ApplyRequestedModes(0);
        ExpectRect(map->window[0].worldRect, {c.worldX, c.worldZ, 15000.0f, 15000.0f});
        // The local window is smaller than the whole map's 256 and starts 23 units in from its
        // corner at (928, 54).
        ExpectRect(map->window[0].screenRect, {951.0f, 77.0f, 220.0f, 220.0f});
        ExpectRect(map->frame[0][0], map->window[0].screenRect);
    }
    // Without a unit the rectangles stay as they were.
    battle->playerUnit[0] = nullptr;
    // Emptied first, so that any write to the rectangle would show. The mode itself is still
    // applied to the slot.
    map->frame[0][1] = {};
    map->ApplyRequestedModes(1);
    EXPECT_EQ(map->mode[0][1], 2);
    ExpectRect(map->frame[0][1], {});

    SetSplitScreen(true);
    BattleMapPtr split = MakeMap();
    PlaceUnit(1, 30000.0f, 30000.0f);
    split->SetPlayerMode(1, 2);
    split->ApplyRequestedModes(0);
    // In split screen the local view fills the player's 160 x 160 rectangle without the inset used
    // above.
    ExpectRect(split->window[1].screenRect, {1024.0f, 375.0f, 160.0f, 160.0f});
}

// Each frame slot applies the requested mode in its own update; the mission's forced mode wins.
TEST_F(BattleMapTest, UpdatesApplyModesPerFrameSlot) {
    PlaceUnit(0, 30000.0f, 30000.0f);
    BattleMapPtr map = MakeMap();
    Press(0, kPadLR);
    // The press changes the request at once, but this update writes frame slot 0 only. Slot 1
    // still holds the whole map until its own update.
    map->Update(0.016f, 1, 0);
    EXPECT_EQ(map->mode[0][0], 2);
    EXPECT_EQ(map->mode[0][1], 1);
    // Lifts the button, so the second update applies the requested mode 2 and does not step on to
    // the next one.
    Press(0, 0);
    map->Update(0.016f, 1, 1);
    EXPECT_EQ(map->mode[0][1], 2);
    EXPECT_FLOAT_EQ(map->position[0].alpha, 1.0f);
    // With the second argument 0 the update takes both the position and the window to alpha 0.
    map->Update(0.016f, 0, 0);
    EXPECT_FLOAT_EQ(map->position[0].alpha, 0.0f);
    EXPECT_FLOAT_EQ(map->window[0].alpha, 0.0f);

    CBattleMission* mission = MakeMission();
    // The forced mode goes into the frame slot and leaves the request at 2, so the player's own
    // choice is not lost.
    mission->byte940 = 0;
    map->Update(0.016f, 1, 0);
    EXPECT_EQ(map->mode[0][0], 0);
    EXPECT_EQ(map->view[0].requested, 2);
}

// A focus lasts while its timer runs on the application's frame time, whatever step the caller passes.
TEST_F(BattleMapTest, FocusIdsClearWhenTheirTimeRunsOut) {
    BattleMapPtr map = MakeMap();
    // The step is a global of the application, so the old value is put back at the end for later
    // tests.
    const float kept = GetApplication().stepSeconds;
    GetApplication().stepSeconds = 0.016f;
    map->window[0].focusId = 5;
    map->window[0].focusTimer = 0.02f;
    // The caller's step of 2 seconds would end the focus at once. The timer falls by 0.016
    // instead, from 0.02 to 0.004, and the next update takes it past zero, where the id becomes -1
    // and the timer is set to exactly 0.
    map->Update(2.0f, 1, 0);
    EXPECT_EQ(map->window[0].focusId, 5);
    EXPECT_NEAR(map->window[0].focusTimer, 0.004f, 1e-6f);
    map->Update(2.0f, 1, 1);
    EXPECT_EQ(map->window[0].focusId, -1);
    EXPECT_EQ(map->window[0].focusTimer, 0.0f);
    GetApplication().stepSeconds = kept;
}

TEST_F(BattleMapTest, TheSlideInEndsAtRestAfterPointThreeSeconds) {
    BattleMapPtr map = MakeMap();
    map->StartSlideIn();
    // Half of the 0.3 seconds has passed. The offsets add to the resting corner: 928 - 200 = 728
    // and 54 + 175 = 229.
    map->Update(0.15f, 1, 0);
    EXPECT_FLOAT_EQ(map->offsetX, -200.0f);
    EXPECT_FLOAT_EQ(map->offsetY, 175.0f);
    EXPECT_EQ(map->position[0].x, 728);
    EXPECT_EQ(map->position[0].y, 229);
    EXPECT_EQ(map->slideState, CBattleMap::kSlidingIn);
    // The total of 0.35 seconds runs past the end, and the offsets must stop at zero and not
    // overshoot.
    map->Update(0.2f, 1, 0);
    EXPECT_FLOAT_EQ(map->offsetX, 0.0f);
    EXPECT_FLOAT_EQ(map->offsetY, 0.0f);
    EXPECT_EQ(map->position[0].x, 928);
    EXPECT_EQ(map->slideState, CBattleMap::kAtRest);
}

// The stage extras: background texture 4 over (or around) the window's frame.
TEST_F(BattleMapTest, WholeMapsOfStages13And17DrawTheirExtras) {
    struct SCase {
        std::int32_t stage;
        std::uint32_t flags;
        bool drawn;
        float x0, y0, x1, y1;
    };
    CBattleMission* mission = MakeMission();
    // Each stage answers to its own bit, 0x400 for 13 and 0x800 for 17. Stage 17 with the wrong
    // bit and stage 3 with both bits draw nothing.
    const SCase cases[] = {
        {13, 0x400, true, 902, 182, 902 + 307, 182 + 153},
        {17, 0x800, true, 928, 54, 928 + 256, 54 + 256},
        {17, 0x400, false, 0, 0, 0, 0},
        {3, 0xC00, false, 0, 0, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.stage);
        mission->switchBits = c.flags;
        BattleMapPtr map = MakeMap(c.stage);
        // No Update has run on this map, and the extra is the one quad expected from Draw.
        map->Draw(0);
        const std::vector<SQuad> quads = Quads(Finish());
        ASSERT_EQ(quads.size(), c.drawn ? 1u : 0u);
        if (!c.drawn) continue;
        EXPECT_EQ(quads[0].texture, background->GetRecord(4)->texture);
        // Turns a back buffer corner into design units: 1.5 pixels make one unit, and Direct3D 9
        // places corners half a pixel up and left. An x of 902 is thus stored as 902 x 1.5 - 0.5 =
        // 1352.5.
        EXPECT_FLOAT_EQ((quads[0].corners[0].x + 0.5f) / 1.5f, c.x0);
        EXPECT_FLOAT_EQ((quads[0].corners[0].y + 0.5f) / 1.5f, c.y0);
        EXPECT_FLOAT_EQ((quads[0].corners[3].x + 0.5f) / 1.5f, c.x1);
        EXPECT_FLOAT_EQ((quads[0].corners[3].y + 0.5f) / 1.5f, c.y1);
    }
}

// The masked local view: the mask (icon texture 18) writes depth only, the tint fills where it did, the
// stage picture (background texture 0) and the player's view cone (icon texture 0) are the lists' records,
// and the frame (icon texture 17) goes over the top with the scissor off.
TEST_F(BattleMapTest, TheMaskedLocalViewDrawsMaskTintAndFrame) {
    PlaceUnit(0, 30000.0f, 30000.0f);
    BattleMapPtr map = MakeMap();
    map->SetPlayerMode(0, 2);
    map->Update(0.016f, 1, 0);
    // Closes the frame so far, so that the log read below holds what Draw adds.
    Finish();
    map->Draw(0);
    const d3d9::CFrameLog& log = Finish();
    const std::vector<SQuad> quads = Quads(log);
    // The order is mask, tint, stage picture, view cone, frame, and the checks below go by these
    // indices.
    ASSERT_EQ(quads.size(), 5u);
    const auto& draws = log.Draws();
    const auto state = [&](const SQuad& quad, d3d9::D3DRENDERSTATETYPE type) {
        return log.RenderState(draws[quad.draw], type);
    };
    // (951, 77) 220 x 220 in design units on the 1920 x 1080 back buffer.
    const win32::RECT scissor = log.Bindings(draws[quads[0].draw]).scissorRect;
    // Edges are cut down to whole pixels: 951 x 1.5 = 1426.5 gives 1426 and 77 x 1.5 = 115.5 gives
    // 115. The side is 220 x 1.5 = 330.
    EXPECT_EQ(scissor.left, 1426);
    EXPECT_EQ(scissor.top, 115);
    EXPECT_EQ(scissor.right, 1426 + 330);
    EXPECT_EQ(scissor.bottom, 115 + 330);

    EXPECT_EQ(quads[0].texture, icons->GetRecord(18)->texture);
    EXPECT_EQ(state(quads[0], d3d9::D3DRS_COLORWRITEENABLE), 0u);
    EXPECT_EQ(state(quads[0], d3d9::D3DRS_ZWRITEENABLE), 1u);
    // The mask must write its depth whatever the buffer held before, hence the test that passes
    // everywhere.
    EXPECT_EQ(state(quads[0], d3d9::D3DRS_ZFUNC), kLogAlways);
    EXPECT_EQ(state(quads[0], d3d9::D3DRS_SCISSORTESTENABLE), 1u);

    EXPECT_EQ(quads[1].corners[0].color, 0x4DC6D0D3u);
    EXPECT_EQ(state(quads[1], d3d9::D3DRS_ZFUNC), kLogGreaterEqual);
    // Depth writes are off, so the tint leaves the mask's depth in place for the quads that
    // follow.
    EXPECT_EQ(state(quads[1], d3d9::D3DRS_ZWRITEENABLE), 0u);
    EXPECT_NE(state(quads[1], d3d9::D3DRS_COLORWRITEENABLE), 0u);

    EXPECT_EQ(quads[2].texture, background->GetRecord(0)->texture);
    EXPECT_EQ(quads[3].texture, icons->GetRecord(0)->texture);

    EXPECT_EQ(quads[4].texture, icons->GetRecord(17)->texture);
    EXPECT_EQ(quads[4].corners[0].color, 0xFFFFFFFFu);
    // The frame ignores the mask's depth and the scissor, so neither can clip it.
    EXPECT_EQ(state(quads[4], d3d9::D3DRS_ZFUNC), kLogAlways);
    EXPECT_EQ(state(quads[4], d3d9::D3DRS_SCISSORTESTENABLE), 0u);
    EXPECT_FLOAT_EQ(quads[4].corners[0].z, 1.0f);
}

// In split screen each player's window draws in its own 160 x 160 frame.
TEST_F(BattleMapTest, SplitScreenDrawsEachPlayersLocalView) {
    SetSplitScreen(true);
    PlaceUnit(0, 30000.0f, 30000.0f);
    PlaceUnit(1, 40000.0f, 30000.0f);
    BattleMapPtr map = MakeMap();
    map->SetPlayerMode(0, 2);
    map->SetPlayerMode(1, 2);
    // Update and Draw must name the same frame slot, here slot 1.
    map->Update(0.016f, 1, 1);
    Finish();
    map->Draw(1);
    const d3d9::CFrameLog& log = Finish();
    const std::vector<SQuad> quads = Quads(log);
    // Five quads for each player, so the second player's mask is at index 5.
    ASSERT_EQ(quads.size(), 10u);
    struct SCase {
        std::size_t mask;
        std::int32_t top;
    };
    // Tops are 54 x 1.5 = 81 and 375 x 1.5 = 562.5, cut to 562. The left edge is 1024 x 1.5 = 1536
    // for both players and the side is 160 x 1.5 = 240. The units stand 10000 apart, more than the
    // 7500 that a local view reaches to each side.
    for (const SCase& c : {SCase{0, 81}, SCase{5, 562}}) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(quads[c.mask].texture, icons->GetRecord(18)->texture);
        const win32::RECT scissor = log.Bindings(log.Draws()[quads[c.mask].draw]).scissorRect;
        EXPECT_EQ(scissor.left, 1536);
        EXPECT_EQ(scissor.top, c.top);
        EXPECT_EQ(scissor.right - scissor.left, 240);
        EXPECT_EQ(scissor.bottom - scissor.top, 240);
        EXPECT_EQ(quads[c.mask + 2].texture, background->GetRecord(0)->texture);
        // The player's own view cone; the partner stands outside the local view.
        EXPECT_EQ(quads[c.mask + 3].texture, icons->GetRecord(0)->texture);
        EXPECT_EQ(quads[c.mask + 4].texture, icons->GetRecord(17)->texture);
    }
}

// Menu layouts frame the map with the banner set's entry 59, 24 design units around player 0's rectangle.
TEST_F(BattleMapTest, MenuLayoutsDrawTheBannerFrameAroundTheMap) {
    // Sixty entries, so that index 59 exists. The archive has to be in place before the set is
    // loaded from it.
    std::vector<content::STextureSetLayoutEntry> layout(60);
    layout[59] = {16, 32, 48, 64, 0};
    content::ArchiveContent entries;
    entries[kUiSetCTextureBase + 1] = {content::BuildTextureSetLayout(layout, true)};
    StartFiles(entries);
    ASSERT_TRUE(GetUiSetC().Load());
    BattleMapPtr map = MakeMap();
    // The map is still in layout 0, where no backdrop is drawn.
    map->DrawMenuBackdrop();
    EXPECT_TRUE(Quads(Finish()).empty());
    map->SetLayout(2, 0);
    map->DrawMenuBackdrop();
    const std::vector<SQuad> quads = Quads(Finish());
    d3d9::IDirect3DBaseTexture9* const banners = D3DTextureOf(GetUiSetC().texture);
    // Unloaded before the first assert that could leave the test, so a failure does not keep the
    // shared set loaded. The texture pointer was read beforehand and is only compared afterwards.
    GetUiSetC().Unload();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].texture, banners);
    // (768, 184) 352 x 352 on the 1920 x 1080 back buffer, widened by 36 pixels on each side.
    EXPECT_FLOAT_EQ(quads[0].corners[0].x + 0.5f, 1116.0f);
    // The top edge is 184 x 1.5 - 36 = 240, and the bottom edge checked below is (184 + 352) x 1.5
    // + 36 = 840.
    EXPECT_FLOAT_EQ(quads[0].corners[0].y + 0.5f, 240.0f);
    EXPECT_FLOAT_EQ(quads[0].corners[3].x + 0.5f, 1716.0f);
    EXPECT_FLOAT_EQ(quads[0].corners[3].y + 0.5f, 840.0f);
}

TEST_F(BattleMapTest, TheSaveBlockHoldsEmptyPointsAndRoutes) {
    BattleMapPtr map = MakeMap();
    // The four extra bytes stand guard behind the block. The fill 0xAA is neither part of a 0 nor
    // of a -1, so a field that the save skips shows up as well.
    std::vector<std::uint8_t> image(SMapSaveBlockLayout::kBytes + 4, 0xAA);
    EXPECT_EQ(map->SaveMarkers(image.data()), image.data() + SMapSaveBlockLayout::kBytes);
    for (std::uint32_t i = 0; i < SMapSaveBlockLayout::kRoutes; ++i) EXPECT_EQ(image[i], 0) << i;
    for (std::uint32_t r = 0; r < SMapSaveBlockLayout::kRouteCount; ++r) {
        std::int32_t words[5];
        // Copied out because the words sit in a byte buffer, which need not be aligned for them.
        std::memcpy(words, image.data() + SMapSaveBlockLayout::kRoutes + r * SMapSaveBlockLayout::kRouteBytes,
                    sizeof words);
        EXPECT_EQ(words[0], 0);
        EXPECT_EQ(words[1], 0);
        EXPECT_EQ(words[2], -1);
        EXPECT_EQ(words[3], -1);
        EXPECT_EQ(words[4], 0);
    }
    EXPECT_EQ(image[SMapSaveBlockLayout::kBytes], 0xAA);
    // Restoring moves the pointer by the same length as saving, so the next block of a save image
    // can follow directly.
    EXPECT_EQ(map->RestoreMarkers(image.data()), image.data() + SMapSaveBlockLayout::kBytes);
}

// Cell events alert at the cell centre; officer events alert only for a new alert marker.
TEST_F(BattleMapTest, MarkerEntryPointsAlertFirst) {
    BattleMapPtr map = MakeMap();
    PlaceUnit(0, 30000.0f, 30000.0f);
    map->SetPlayerMode(0, 2);
    // The unit stands at (30000, 30000) in the local view. Cell (60, 60) leaves that view alone,
    // while cell (100, 60), 40 cells further along x, switches it to the whole map.
    map->BlinkCell(60, 60, 0);
    EXPECT_EQ(map->view[0].requested, 2);
    map->BlinkCellBriefly(100, 60);
    EXPECT_EQ(map->view[0].requested, 1);
}

}  // namespace
