// The mission actions on the stage: gates through the map-object table with the battle map's alert, the
// cell rectangle walk over objects that span cells, keyed objects, and the stage's effect and countdown slots.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/battle/battle_mission.h"
#include "game/event/event_action_gate.h"
#include "game/roster/battle_area.h"
#include "game/stage/area_grid.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_area_data.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object_lists.h"
#include "tests/game/event/mission_action_fixture.h"
#include "tests/support/map_object_test_table.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// A map object that records the gate states and event commands it is given, and whose cell rectangle the
// test sets.
class CRecordingObject final : public CMapObject {
public:
    CRecordingObject() : CMapObject(std::uint16_t{0}) {}
    // The state is recorded and then passed on, so the object still changes as a real one would.
    // Event commands below are only recorded.
    void SetGateState(std::int32_t state) override {
        gateStates.push_back(state);
        CMapObject::SetGateState(state);
    }
    void OnEventCommand(std::int32_t value) override { commands.push_back(value); }
    // The order is x0, z0, x1, z1, both ends inclusive. The walk over objects kept outside the
    // grid uses it to test for overlap.
    void GetCellBounds(std::int32_t out[4]) const override {
        for (int i = 0; i < 4; ++i) out[i] = bounds[i];
    }
    std::vector<std::int32_t> gateStates;
    std::vector<std::int32_t> commands;
    std::int32_t bounds[4] = {};
};

// Answers the gate marker lookup with a set cell, and records the map's blinks.
class CGateMapHud final : public CQuietBattleHud {
public:
    int FindGateMarkerCell(std::int32_t blockX, std::int32_t blockZ, std::int32_t side, std::int32_t* cellX,
                           std::int32_t* cellZ) override {
        asked.push_back({blockX, blockZ, side});
        // The question is recorded before this point, so a test can check what was asked even when
        // there is no marker. The output cells are left untouched in that case.
        if (!hasMarker) return 0;
        *cellX = 9;
        *cellZ = 11;
        return 1;
    }
    void BlinkMapCell(std::int32_t x, std::int32_t z, std::int32_t endless) override { blinks.push_back({x, z, endless}); }
    bool hasMarker = false;
    std::vector<std::array<std::int32_t, 3>> asked;
    std::vector<std::array<std::int32_t, 3>> blinks;
};

class GateActionsTest : public CMissionActionFixture {
protected:
    static constexpr std::uint32_t kGridCells = 40;

    void SetUp() override {
        CMissionActionFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the set-up would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        SetBattleHudService(&gateHud);
        grid.width = grid.height = kGridCells;
        SetStageAreaGrid(&grid);
        SetStageManager(&stage);
        stage.areaData = CStageAreaData::Create(GetPool(5), 0);
        ASSERT_NE(stage.areaData, nullptr);
        // A gate of side 1 at block (3, 4).
        gate.cellX[0] = 17;
        gate.cellZ[0] = 21;
        // For side 1 the cell that matters is (17, 20), one less in z than the gate's own cell.
        // Tests that want a gate object to react place it there.
        gate.direction = 1;
        ASSERT_TRUE(roster->gateTable.PushBack(&gate));
    }
    // The roster, the stage and the services point at members of this fixture, so they are
    // detached before the base class tears down. The table is released while the objects it lists
    // still exist. The null checks cover a set-up that stopped early.
    void TearDown() override {
        if (roster != nullptr) roster->gateTable.count = 0;
        if (stage.areaData != nullptr) stage.areaData->Release();
        stage.areaData = nullptr;
        stage.mapObjects = nullptr;
        SetStageManager(nullptr);
        SetStageAreaGrid(nullptr);
        if (table != nullptr) ReleaseTestMapObjectTable(table);
        CMissionActionFixture::TearDown();
    }

    // An object of the type and subtype listed in the fine cells of rect (x0, z0, x1, z1, inclusive).
    CRecordingObject& Place(std::int32_t type, std::int32_t subtype, std::array<std::uint32_t, 4> rect) {
        // Each object is held by its own pointer, so the references returned earlier stay valid
        // when the vector grows.
        objects.push_back(std::make_unique<CRecordingObject>());
        CRecordingObject& object = *objects.back();
        object.type = type;
        object.kind = subtype;
        // The object's place in the list is also the place of its rectangle in rects, so both are
        // added together. All calls must come before BuildTable, which reads the two lists once.
        object.groupIndex = static_cast<std::uint32_t>(objects.size() - 1);
        rects.push_back(rect);
        return object;
    }
    // Optional: a test that skips it runs with no map objects on the stage, and so without a stage
    // clock.
    void BuildTable() {
        std::vector<CMapObject*> list;
        for (auto& object : objects) list.push_back(object.get());
        table = CreateTestMapObjectTable(GetPool(5), list);
        ASSERT_NE(table, nullptr);
        table->gateVisited = visited.data();
        table->gridWidth = table->gridHeight = kGridCells;
        BuildTestFineGrid(table, 6, kGridCells, rects, &fine);
        stage.mapObjects = table;
        lists.list8.count = static_cast<std::uint32_t>(keys.size());
        // The stage reads the entries as raw bytes straight from keys, so that vector must not be
        // resized afterwards. Key 5 leads to object 0 and key 0x105 to object 1, in the order they
        // were placed.
        lists.list8.entries = reinterpret_cast<const std::uint8_t*>(keys.data());
        stage.objectLists = &lists;
    }
    // Runs the mission's update frame by frame for the seconds given.
    void RunFrames(float seconds) {
        // Stopping half a frame early keeps float rounding from adding or losing a frame: 0.45
        // seconds gives 27 updates and 0.1 gives 6.
        for (float t = 0.0f; t < seconds - kFrame / 2.0f; t += kFrame) mission->Update(kFrame);
    }
    std::vector<std::vector<std::uint8_t>> Marks() const {
        std::vector<std::vector<std::uint8_t>> out;
        for (std::uint32_t i = 0; i < mission->messageSpanACount; ++i) {
            const SMessageSpanEntry& e = mission->messageSpanA[i];
            out.push_back({e.kind, e.a, e.b, e.c});
        }
        return out;
    }

    CGateMapHud gateHud;
    CAreaGrid grid;
    CStageManager stage;
    CAreaGate gate;
    std::vector<std::unique_ptr<CRecordingObject>> objects;
    std::vector<std::array<std::uint32_t, 4>> rects;
    std::array<std::uint8_t, 16> visited = {};
    CMapObjectTable* table = nullptr;
    STestFineGrid fine;
    CStageObjectLists lists;
    // Stage key list entries {key, map object id}.
    std::vector<std::array<std::uint16_t, 2>> keys = {{5, 0}, {0x105, 1}};
};

// In mission state 1, requests 1 to 3 pass through and 4 gives 0. In state 0 the gate ends in one
// of two states: requests 1 and 3 give 3, while 0 and 9 give 2.
TEST_F(GateActionsTest, GateStatesBeforeAndDuringTheBattle) {
    CRecordingObject& leaf = Place(CMapObject::kGateType, 0, {17, 20, 17, 20});
    BuildTable();
    struct Case {
        std::uint32_t missionState;
        std::uint16_t requested;
        std::int32_t given;
    };
    const Case cases[] = {{1, 4, 0}, {1, 1, 1}, {1, 2, 2}, {1, 3, 3}, {0, 1, 3}, {0, 0, 2}, {0, 9, 2}, {0, 3, 3}};
    for (const Case& c : cases) {
        mission->state = c.missionState;
        leaf.gateStates.clear();
        // The parameters are the gate's index, the requested state and whether to raise the alert.
        RunAction(2, {0, c.requested, 0});
        EXPECT_EQ(leaf.gateStates, (std::vector<std::int32_t>{c.given})) << c.missionState << " " << c.requested;
    }
    EXPECT_TRUE(gateHud.blinks.empty());
    EXPECT_EQ(mission->messageSpanACount, 0) << "no alert asked";
    leaf.gateStates.clear();
    // The roster holds one gate, so index 1 finds none. The alert is requested here, which shows
    // that a missing gate stops that as well.
    RunAction(2, {1, 1, 1});
    EXPECT_TRUE(leaf.gateStates.empty()) << "a gate the list lacks";
    EXPECT_TRUE(gateHud.blinks.empty());
}

TEST_F(GateActionsTest, AGateAlertBlinksTheSideCellOrTheMarkersCell) {
    // No object is placed, so the alert has to work from the roster's gate alone.
    BuildTable();
    mission->state = 1;
    RunAction(2, {0, 2, 1});
    // The marker lookup is asked by block and side, not by cell. Block (3, 4) is what five cells
    // to a block gives for cell (17, 21): 17 / 5 = 3 and 21 / 5 = 4.
    EXPECT_EQ(gateHud.asked, (std::vector<std::array<std::int32_t, 3>>{{3, 4, 1}}));
    EXPECT_EQ(gateHud.blinks, (std::vector<std::array<std::int32_t, 3>>{{17, 20, 0}})) << "no marker: side 1's cell";
    EXPECT_EQ(Marks(), (std::vector<std::vector<std::uint8_t>>{{1, 17, 20, 0}}));
    gateHud.hasMarker = true;
    RunAction(2, {0, 3, 1});
    EXPECT_EQ(gateHud.blinks.back(), (std::array<std::int32_t, 3>{9, 11, 0}));
    EXPECT_EQ(Marks().back(), (std::vector<std::uint8_t>{1, 9, 11, 0}));
}

TEST_F(GateActionsTest, TheRectangleWalkVisitsEachObjectOnceWhateverCellsListIt) {
    // A 4 x 3 block of cells (10..13, 5..7): a wide object over all of it, one in a corner, one of another
    // subtype, one outside, and a large object kept outside the grid that reaches in.
    CRecordingObject& wide = Place(7, 2, {10, 5, 13, 7});
    // Only cell (13, 7) is shared with the walked rectangle, so the far corner has to be counted
    // as inside.
    CRecordingObject& corner = Place(7, 2, {13, 7, 14, 8});
    CRecordingObject& otherSubtype = Place(7, 3, {11, 6, 11, 6});
    CRecordingObject& outside = Place(7, 2, {20, 20, 21, 21});
    // The minimum is above the maximum, so no grid cell lists this object. It can be reached only
    // through the overflow list set below.
    CRecordingObject& large = Place(7, 2, {1, 1, 0, 0});
    BuildTable();
    // The bounds are x 0 to 10 and z 7 to 30, which meet the first rectangle in the single cell
    // (10, 7).
    large.bounds[0] = 0;
    large.bounds[1] = 7;
    large.bounds[2] = 10;
    large.bounds[3] = 30;
    // The 4 is the index of the large object, the fifth one placed.
    MapObjectDynamicNode node{nullptr, 4};
    table->dynamicOverflowHead = &node;

    // The parameters are the rectangle (x0, z0, x1, z1), the object type, the command and the
    // subtype.
    RunAction(34, {10, 5, 13, 7, 7, 42, 2});
    EXPECT_EQ(wide.commands, (std::vector<std::int32_t>{42})) << "listed in 12 cells, commanded once";
    EXPECT_EQ(corner.commands, (std::vector<std::int32_t>{42}));
    EXPECT_TRUE(otherSubtype.commands.empty());
    EXPECT_TRUE(outside.commands.empty());
    EXPECT_EQ(large.commands, (std::vector<std::int32_t>{42}));

    // Each call starts from clear visited bytes: a second walk commands them again.
    RunAction(34, {10, 5, 13, 7, 7, 43, 2});
    EXPECT_EQ(wide.commands, (std::vector<std::int32_t>{42, 43}));

    // A rectangle past the grid is clipped to it; the large object no longer overlaps.
    RunAction(34, {30, 30, 900, 900, 7, 44, 2});
    EXPECT_EQ(large.commands.back(), 43);
    EXPECT_TRUE(outside.commands.empty());
    // The node is a local while the table lives until TearDown, so the link is cut before the node
    // goes out of scope.
    table->dynamicOverflowHead = nullptr;
}

TEST_F(GateActionsTest, RectangleDisplayAndSwitchTypesWaitTheirDelay) {
    CRecordingObject& first = Place(7, 0, {2, 2, 2, 2});
    CRecordingObject& second = Place(8, 0, {3, 2, 3, 2});
    BuildTable();
    // With P7 at 0 the type in P8 is ignored, which is why 99, a type no object here has, still
    // changes both.
    RunAction(57, {0, 0, 5, 5, 2, 0, 0, 99});
    EXPECT_EQ(first.GetDisplayState(), 2) << "P7 = 0: every type";
    EXPECT_EQ(second.GetDisplayState(), 2);
    RunAction(57, {0, 0, 5, 5, 1, 0, 1, 8});
    EXPECT_EQ(first.GetDisplayState(), 2);
    EXPECT_EQ(second.GetDisplayState(), 1) << "P7 = 1: type P8 only";
    // The last parameter is a delay in sixtieths of a second: 30 is half a second. After 27 frames
    // nothing has changed, and after 33 it has. Only type 7 is named, so the second object keeps
    // its state 1.
    RunAction(83, {0, 0, 5, 5, 7, 3, 30}, 1, true);
    EXPECT_EQ(first.GetDisplayState(), 2) << "waits half a second";
    RunFrames(0.45f);
    EXPECT_EQ(first.GetDisplayState(), 2);
    RunFrames(0.1f);
    EXPECT_EQ(first.GetDisplayState(), 3);
    EXPECT_EQ(second.GetDisplayState(), 1);
    EXPECT_EQ(mission->runningActionCount, 0);

    // Switching off clears the view bits and the enabled bit together, and switching on sets them
    // all again.
    RunAction(35, {2, 2, 3, 2, 0, 0});
    EXPECT_EQ(first.StateFlags() & (CMapObject::kViewBits | CMapObject::kEnabled), 0u);
    RunAction(35, {2, 2, 3, 2, 1, 0});
    EXPECT_EQ(second.StateFlags() & (CMapObject::kViewBits | CMapObject::kEnabled),
              CMapObject::kViewBits | CMapObject::kEnabled);
}

TEST_F(GateActionsTest, KeyedTypesReadTheirKeyDifferently) {
    CRecordingObject& byLowByte = Place(7, 0, {1, 1, 1, 1});
    CRecordingObject& byWord = Place(7, 0, {2, 1, 2, 1});
    BuildTable();
    const std::int32_t untouched = byWord.GetDisplayState();
    // If the object began in state 2, the check that the action left it alone would prove nothing.
    ASSERT_NE(untouched, 2);
    // Type 71 keeps only the low byte of its key, so 0x0105 becomes 5 and finds object 0. Type 91
    // further on uses the whole word and finds object 1.
    RunAction(71, {0x0105, 2, 0});
    EXPECT_EQ(byLowByte.GetDisplayState(), 2) << "type 71: key 5";
    EXPECT_EQ(byWord.GetDisplayState(), untouched);
    // A delay of 12 is 0.2 seconds, and the 15 frames run below pass it.
    RunAction(91, {0x0105, 6, 12}, 1, true);
    EXPECT_TRUE(byWord.commands.empty());
    RunFrames(0.25f);
    EXPECT_EQ(byWord.commands, (std::vector<std::int32_t>{6})) << "type 91: key 0x0105";
    EXPECT_TRUE(byLowByte.commands.empty());
    RunAction(71, {77, 3, 0});
    EXPECT_EQ(byLowByte.GetDisplayState(), 2) << "a key no object has";
}

TEST_F(GateActionsTest, EffectSlotsKeepTheirKeysAndValueEightIsStoredAsSix) {
    CStageAreaData& data = *stage.areaData;
    // The kind is the low byte of P1, so 0x0203 gives 3. P2 chooses between setting and clearing,
    // and P3 to P5 are the keys that identify the slot.
    RunAction(70, {0x0203, 1, 1, 2, 3, 8});
    EXPECT_EQ(data.effectSlots[0].kind, 3);
    EXPECT_EQ(data.effectSlots[0].value, 6);
    RunAction(70, {4, 1, 1, 2, 3, 5});
    EXPECT_EQ(data.effectSlots[0].kind, 4) << "the same keys replace the slot";
    EXPECT_EQ(data.effectSlots[1].kind, CStageAreaData::kFreeEffectSlot);
    // All 40 key sets are new and slot 0 is taken, so the first 31 fill the remaining slots and
    // the last 9 are dropped without replacing anything.
    for (std::uint16_t k = 0; k < 40; ++k) RunAction(70, {1, 1, k, 0, 0, k});
    std::uint32_t used = 0;
    for (const CStageAreaData::SEffectSlot& slot : data.effectSlots) used += slot.kind != -1 ? 1 : 0;
    EXPECT_EQ(used, CStageAreaData::kEffectSlotCount) << "32 slots at most";
    // With P2 at 0 the slot is found by its keys 1, 2, 3 and freed. The slots after it are not
    // moved up, so slot 1 keeps its entry.
    RunAction(70, {0, 0, 1, 2, 3});
    EXPECT_EQ(data.effectSlots[0].kind, CStageAreaData::kFreeEffectSlot) << "cleared by its keys";
    EXPECT_EQ(data.effectSlots[1].kind, 1);
}

TEST_F(GateActionsTest, CountdownsStartOnTheStageClockOnlyWhenIdle) {
    CStageAreaData& data = *stage.areaData;
    RunAction(27, {0, 3, 10, 7});
    EXPECT_EQ(data.countdowns[3].running, 0) << "no stage clock without map objects";
    BuildTable();
    // The map-object table's clock is the stage clock here, and setting it directly takes the
    // place of running frames.
    table->clock = 5.0f;
    RunAction(27, {1, 3, 10, 7});
    EXPECT_EQ(data.countdowns[3].running, 0) << "P1 = 1 does nothing";
    RunAction(27, {0, 3, 10, 7});
    EXPECT_EQ(data.countdowns[3].running, 1);
    EXPECT_EQ(data.countdowns[3].value, 7.0f);
    EXPECT_EQ(data.countdowns[3].start, 5.0f);
    table->clock = 9.0f;
    // The countdown began at 5 with a limit of 10. At 9 only 4 seconds have passed, so a new start
    // is ignored. At 15 exactly 10 have passed, which already counts as idle.
    RunAction(27, {0, 3, 20, 8});
    EXPECT_EQ(data.countdowns[3].value, 7.0f) << "busy";
    table->clock = 15.0f;
    RunAction(27, {0, 3, 20, 8});
    EXPECT_EQ(data.countdowns[3].value, 8.0f) << "idle again once its limit passed";
    // Slots 32 and 0xFFFF must start nothing, and the loop checks that neither index landed in
    // another slot.
    RunAction(27, {0, 32, 1, 1});
    RunAction(27, {0, 0xFFFF, 1, 1});
    for (std::uint32_t i = 0; i < CStageAreaData::kCountdownCount; ++i) {
        if (i != 3) {
            EXPECT_EQ(data.countdowns[i].running, 0) << i;
        }
    }
}

}  // namespace

// Type 184 sets every gate of the keyed area as type 2 sets one; a key no area carries does nothing.
TEST_F(GateActionsTest, AnAreasGatesAllTakeTheStateAndAlert) {
    CRecordingObject& leaf = Place(CMapObject::kGateType, 0, {17, 20, 17, 20});
    BuildTable();
    mission->state = 1;
    CBattleArea& area = AddArea(3);
    // The gate sits in slot 2, so the walk over the area's gates has to go past the earlier slots
    // to find it.
    area.gates[2] = &gate;
    // No area has key 4, so neither the state nor the alert may come through. The same call with
    // key 3 then does both, which shows that the key alone made the difference.
    RunAction(184, {4, 2, 1});
    EXPECT_TRUE(leaf.gateStates.empty());
    EXPECT_TRUE(gateHud.blinks.empty());
    RunAction(184, {3, 2, 1});
    EXPECT_EQ(leaf.gateStates, (std::vector<std::int32_t>{2}));
    EXPECT_EQ(gateHud.blinks, (std::vector<std::array<std::int32_t, 3>>{{17, 20, 0}}));
}
