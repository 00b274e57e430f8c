/*
 * Checks the alert markers of the battle map: their box size and sound cue, how they follow a
 * target and expire, and the overlay commands they give. Update takes the target's position into
 * bounds and runs the timer, and Overlays collects the commands for a window from those fields.
 * The tests therefore either run Update or set bounds by hand before asking for overlays. The last
 * test goes through CMapIconLayers, which creates the markers, runs them and removes the finished
 * ones.
 */
#include "ui/battle/map_alert_marker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/roster/battle_area.h"
#include "game/roster/squad.h"
#include "tests/ui/battle/map_stage_fixture.h"
#include "ui/battle/map_icon_layers.h"

namespace {

// Holds one marker outside any container, so that its fields can be set and read directly.
class MapAlertMarkerTest : public CMapStageFixture {
protected:
    void SetUp() override {
        CMapStageFixture::SetUp();
        if (HasFatalFailure()) return;
        alert.Init();
        window[0].screenRect = {900.0f, 100.0f, 250.0f, 250.0f};
    }
    // Stands in for the container: it fills in the request, marks the marker as shown and gives it
    // the first place in the stack. Timer, bounds and soundPlayed are left as they are, so a test
    // that needs a fresh run calls alert.Init first.
    void Show(std::int32_t kind, std::int32_t id, std::int32_t side) {
        alert.alertKind = kind;
        alert.targetId = id;
        alert.side = side;
        alert.shown = 1;
        alert.slotIndex = 0;
    }

    CMapAlertMarker alert;
};

TEST_F(MapAlertMarkerTest, TheBoxWidensLeftForLongLabels) {
    struct SCase {
        std::int32_t kind;
        std::int32_t label;
        std::int32_t widening;
    };
    // Past a base that depends on the kind, the box widens one for one up to 24: for kind 0 the
    // base is 100, so 101 gives 1, 124 gives 24 and 300 still gives 24. Kinds 6 and 7 start from
    // 68 and kind 8 from 136. Kind 9 does not widen.
    const SCase cases[] = {
        {0, 100, 0}, {0, 101, 1}, {0, 124, 24}, {0, 300, 24}, {6, 68, 0}, {7, 69, 1},
        {8, 136, 0}, {8, 137, 1}, {16, 160, 24}, {9, 0, 0},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(CMapAlertMarker::BoxWidening(c.kind, c.label), c.widening) << c.kind << " " << c.label;
    }
}

TEST_F(MapAlertMarkerTest, SoundsFollowKindSideAndClass) {
    struct SCase {
        std::int32_t kind;
        std::int32_t side;
        std::int32_t officerClass;
        std::int32_t officerSide;
        std::int32_t cue;
    };
    // A cue of -1 means no sound. For kind 2 the side picks between 26 and 25, and the officer's
    // class can silence it: classes 0 and 3 sound, 4 and 12 do not. Kind 5 sounds even with class
    // 9. Kinds 0, 9 and 13 are silent here.
    const SCase cases[] = {
        {2, 0, 3, 0, 26}, {2, 1, 0, 1, 25}, {2, 1, 3, 2, 25}, {2, 0, 4, 0, -1}, {2, 1, 12, 1, -1},
        {4, 0, 0, 0, 27}, {5, 1, 9, 1, 26}, {8, 2, 0, 2, 28}, {16, 0, 0, 0, 25}, {16, 1, 0, 1, 27},
        {0, 0, 0, 0, -1}, {9, 0, 0, 0, -1}, {13, 1, 0, 1, -1},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(CMapAlertMarker::SoundCue(c.kind, c.side, c.officerClass, c.officerSide), c.cue)
            << "kind " << c.kind << " side " << c.side << " class " << c.officerClass;
    }
}

TEST_F(MapAlertMarkerTest, AMarkerTracksItsTargetAndRunsOut) {
    COfficer& officer = AddOfficer(1, 8000.0f, 9000.0f);
    officer.portrait = 42;
    officer.kind = 9;
    // Pending markers do nothing.
    Show(5, 0, 1);
    alert.shown = 0;
    alert.Update(1.0f);
    EXPECT_EQ(alert.timer, 0.0f);
    alert.shown = 1;
    // No unit and no own squad: the position stays; the face is copied.
    alert.Update(1.0f);
    EXPECT_EQ(alert.faceId, 42);
    EXPECT_EQ(alert.bounds[0], 0.0f);
    EXPECT_EQ(alert.soundPlayed, 1);
    CSquad squad;
    squad.position[0] = 1234.0f;
    squad.position[1] = 5678.0f;
    officer.ownSquad = &squad;
    // The timer goes from 1 to 4 s here, then to 6, 89 and 90 s. Each limit is compared with the
    // timer as it stood before the step, so a limit takes effect one update after it is reached;
    // the last step of 0 s is there to let the 90 s limit be seen.
    alert.Update(3.0f);
    EXPECT_EQ(alert.bounds[0], 1234.0f);
    alert.Update(2.0f);
    EXPECT_EQ(alert.active, 1) << "the timer was below 5 s when the step began";
    alert.Update(83.0f);
    EXPECT_EQ(alert.active, 0) << "hidden from 5 s on";
    alert.Update(1.0f);
    EXPECT_EQ(alert.finished, 0);
    alert.Update(0.0f);
    EXPECT_EQ(alert.finished, 1) << "deleted from 90 s on";
    EXPECT_EQ(alert.slotIndex, -1);
    // The squad is a local of this test, so the officer must not keep a pointer to it.
    officer.ownSquad = nullptr;

    // An area alert sits at the corner past its coarse cell; a zone at its smaller cells.
    CBattleArea& area = AddArea(0, {{3, 4}});
    // Coarse cells are 2500 units wide, and the far corner is one cell further: (6 + 1) x 2500 =
    // 17500 and (7 + 1) x 2500 = 20000.
    area.centreCell[0] = 6;
    area.centreCell[1] = 7;
    alert.Init();
    Show(9, 0, 0);
    alert.Update(0.0f);
    EXPECT_EQ(alert.bounds[0], 17500.0f);
    EXPECT_EQ(alert.bounds[1], 20000.0f);
    // Kind 9 has no cue, so nothing counts as played.
    EXPECT_EQ(alert.soundPlayed, 0);
    CAreaGate zone;
    // The two cells may come in either order; the smaller one counts on each axis, in cells of 500
    // units: 20 x 500 = 10000 and 10 x 500 = 5000.
    zone.cellX[0] = 30, zone.cellX[1] = 20;
    zone.cellZ[0] = 10, zone.cellZ[1] = 12;
    roster->gateTable.PushBack(&zone);
    alert.Init();
    Show(16, 0, 0);
    alert.Update(0.0f);
    EXPECT_EQ(alert.bounds[0], 10000.0f);
    EXPECT_EQ(alert.bounds[1], 5000.0f);
    EXPECT_EQ(alert.soundPlayed, 1);
    alert.Init();
    Show(16, 1, 0);
    alert.Update(0.0f);
    EXPECT_EQ(alert.soundPlayed, 0) << "no zone 1";
}

TEST_F(MapAlertMarkerTest, TheStackStandsLeftOfTheWindow) {
    AddOfficer(0, 10000.0f, 10000.0f);
    Show(0, 0, 0);
    alert.bounds[0] = alert.bounds[1] = 10000.0f;
    struct SCase {
        bool split;
        std::int32_t slot;
        std::int32_t boxRight;
        std::int32_t boxTop;
    };
    // The box grows to the left with its label: its right edge stays.
    for (const SCase& c : {SCase{false, 0, 904, 158}, SCase{false, 1, 904, 210}, SCase{true, 0, 900, 112}}) {
        SCOPED_TRACE(c.split);
        GetProgressRecord()->battle.progressFlags = c.split ? kProgressFlagSecondPlayer : 0;
        alert.slotIndex = c.slot;
        const std::vector<MapOverlayCommand> records = Overlays(alert, window[0]);
        ASSERT_EQ(records.size(), 6u);
        EXPECT_EQ(records[0].type, 9);
        EXPECT_EQ(records[1].type, 8);
        EXPECT_EQ(records[1].destination[0] + records[1].destination[2], c.boxRight);
        EXPECT_EQ(records[1].destination[1], c.boxTop);
        // 164 is the least width; widening adds to it on the left, which is why the test compares
        // right edges.
        EXPECT_GE(records[1].destination[2], 164);
        EXPECT_EQ(records[2].type, 2);
        EXPECT_EQ(records[3].type, 3);
        EXPECT_EQ(records[4].type, 12);
        EXPECT_EQ(records[4].argument, 17);
        // The line from the box's underline to the event, from the same point whatever the widening.
        EXPECT_EQ(records[5].type, 11);
        EXPECT_EQ(records[5].destination[0], c.boxRight - 8);
    }
    // The local view draws none, nor a target outside the revealed regions.
    window[0].mode = 2;
    EXPECT_TRUE(Overlays(alert, window[0]).empty());
    // Back to the mode that drew above, so that the region alone explains the empty result: the
    // event at 10000, 10000 lies outside a square of 5000.
    window[0].mode = 1;
    window[0].region[0] = {0.0f, 0.0f, 5000.0f, 5000.0f};
    EXPECT_TRUE(Overlays(alert, window[0]).empty());
}

TEST_F(MapAlertMarkerTest, KindsChooseTheirPartsAndColours) {
    alert.bounds[0] = alert.bounds[1] = 10000.0f;
    struct SCase {
        std::int32_t kind;
        std::int32_t side;
        std::vector<std::int32_t> types;
    };
    // Commands 9 and 8 open each list, and 12 and 11 close it. What stands between depends on the
    // kind: kinds 8 and 13 add nothing, kind 2 adds 2 and 4, and kind 6 adds 2, 5 and 13. The
    // order is compared too.
    const SCase cases[] = {
        {2, 1, {9, 8, 2, 4, 12, 11}},
        {6, 2, {9, 8, 2, 5, 13, 12, 11}},
        {8, 0, {9, 8, 12, 11}},
        {13, 3, {9, 8, 12, 11}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.kind);
        Show(c.kind, 0, c.side);
        const std::vector<MapOverlayCommand> records = Overlays(alert, window[0]);
        std::vector<std::int32_t> types;
        for (const MapOverlayCommand& r : records) types.push_back(r.type);
        EXPECT_EQ(types, c.types);
        if (c.kind == 2) {
            EXPECT_EQ(records[2].color, MapArgb(0xFF646464u));
        }
    }
    // Kind 5's box flashes from blue-white to white twice a second.
    Show(5, 0, 0);
    struct SClock {
        float clock;
        std::uint32_t v;
    };
    // The value climbs from 127 to 254 within each half second and drops back at 0.5. It fills the
    // two low bytes, so 127 gives 0xFFFF7F7F and 254 gives 0xFFFFFEFE.
    for (const SClock& t : {SClock{0.0f, 127}, SClock{0.499f, 254}, SClock{0.5f, 127}, SClock{1.0f, 127}}) {
        UiClock = t.clock;
        const MapOverlayCommand box = Overlays(alert, window[0])[1];
        EXPECT_EQ(box.color, 0xFFFF0000u | t.v << 8 | t.v) << t.clock;
    }
}

// Through the container: a second marker of the same kind and target waits until the first is deleted.
TEST_F(MapAlertMarkerTest, ADuplicateIsRefusedUntilTheFirstIsDeleted) {
    AddOfficer(0, 10000.0f, 10000.0f);
    CMapIconLayers layers;
    layers.Setup(nullptr, nullptr);
    ASSERT_EQ(layers.AddAlertMarker(4, 0, 0), 1);
    EXPECT_EQ(layers.AddAlertMarker(4, 0, 0), 0);
    // Another target makes it a different alert, so it is accepted while the first is still there.
    EXPECT_EQ(layers.AddAlertMarker(4, 1, 0), 1);
    // One-second frames run until a marker is removed. The bound of 100 lies above the 90 s after
    // which a marker is deleted, and it ends the loop if none ever is.
    for (std::int32_t frame = 0; frame < 100 && layers.alertMarkers.count == 2; ++frame)
        layers.RunPasses(0, &window[0], 0, 1.0f);
    EXPECT_LT(layers.alertMarkers.count, 2);
    EXPECT_EQ(layers.AddAlertMarker(4, 0, 0), 1);
    layers.Release();
}

}  // namespace
