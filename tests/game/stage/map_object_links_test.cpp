/*
 * Exercises the map-object table's work on navigation links: passing states to the gates on a
 * link, locking them, and finding gates, kind-5 objects and owned bases. The fixture has two
 * navigation cells, each 2,500 units wide, over 500-unit area cells; link 0 of cell (0, 0) covers
 * area cells x 4..5, z 1..3. MakeTable lists objects in chosen area cells, a test calls the table,
 * and LinkOpen reads the passage flags back from the navigation grid. The stage manager, area grid
 * and progress record are reached through globals, so SetUp installs them and TearDown removes
 * them.
 */
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/progress_record.h"
#include "game/event/gimmick_event_manager.h"
#include "game/event/gimmick_path_table.h"
#include "game/stage/area_grid.h"
#include "game/stage/gate_map_object.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/navigation_grid_format.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_object_lists_format.h"
#include "game/stage/route_table.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/map_object_test_table.h"
#include "tools/content/stage_main_data_writer.h"

namespace {

// A gate that keeps the states it was given.
class CRecordingGate : public CMapObject {
public:
    explicit CRecordingGate(std::uint16_t flags) : CMapObject(flags) {}
    // Notes the state and then forwards it, so the gate's own state still changes and GetGateState
    // can be checked too.
    void SetGateState(std::int32_t state) override {
        given.push_back(state);
        CMapObject::SetGateState(state);
    }
    std::vector<std::int32_t> given;
};

class MapObjectLinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        area.width = 10;
        area.height = 5;
        SetStageAreaGrid(&area);
        image = content::WriteStageNavigationGrid(content::TwoCellGateGrid());
        stage.navigationGrid =
            CNavigationGrid::Create(image.data(), static_cast<std::uint32_t>(image.size()), &stage, &heap);
        ASSERT_NE(stage.navigationGrid, nullptr);
        SetStageManager(&stage);
        ASSERT_EQ(CProgressRecord::Create(&heap), 1);
        // In mode 2 a state reaches the gate unchanged; modes 0 and 1 alter it on one stage's
        // link, as a later test shows.
        GetProgressRecord()->battle.setup.gameMode = 2;
    }
    void TearDown() override {
        if (table != nullptr) ReleaseTestMapObjectTable(table);
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        SetStageManager(nullptr);
        stage.navigationGrid->Destroy();
        stage.navigationGrid = nullptr;
        SetStageAreaGrid(nullptr);
    }

    // A table over the objects, each listed in the 500-unit cells of its rectangle (inclusive), rows of 16.
    void MakeTable(const std::vector<CMapObject*>& objects, const std::vector<std::array<std::uint32_t, 4>>& rects,
                   std::uint32_t shift = 4, std::uint32_t rows = 5) {
        table = CreateTestMapObjectTable(&heap, objects);
        ASSERT_NE(table, nullptr);
        table->gateVisited = visited;
        // A row holds 1 << shift cells, so the shift has to grow with the largest x in rects: x =
        // 89 does not fit in 16 or 64 cells and needs shift 7, for 128.
        BuildTestFineGrid(table, shift, rows, rects, &fine);
    }

    // A link counts as open only with both flags set; one alone reads as closed.
    bool LinkOpen() const {
        constexpr std::uint8_t kBoth = SNavLinkFlags::kEnter | SNavLinkFlags::kLeave;
        return (stage.navigationGrid->GetCellAt(0, 0)->linkFlags[0] & kBoth) == kBoth;
    }

    CFailingAllocator heap{16 << 20};
    CAreaGrid area;
    CStageManager stage;
    std::vector<std::uint8_t> image;
    CMapObjectTable* table = nullptr;
    STestFineGrid fine;
    std::uint8_t visited[8] = {};
};

TEST_F(MapObjectLinksTest, AGateStateReachesEachGateOnTheLinkOnceAndSetsTheLinksPassage) {
    // 0: a gate over four cells of the link; 1: an unflagged type-4 object on it; 2: a gate beside the link;
    // 3: a plain object on it.
    CRecordingGate gate(CMapObject::kGateBehaviourFlag), typeFour(0), beside(CMapObject::kGateBehaviourFlag), plain(0);
    // The type without the behaviour flag is enough to receive states, but not to supply the
    // position in out.
    typeFour.type = CMapObject::kGateType;
    gate.instance->boxCenter[3] = gate.instance->worldMatrix[15] = 1.0f;
    SetTestWorldPosition(gate, 2500.0f, 30.0f, 1000.0f);
    SetTestWorldPosition(typeFour, 2700.0f, 0.0f, 1700.0f);
    // The first gate fills cells x 4..5, z 1..2, four of the link's six, yet must be given the
    // state once. The plain object also lies on the link but has neither flag nor type.
    MakeTable({&gate, &typeFour, &beside, &plain}, {{4, 1, 5, 2}, {5, 3, 5, 3}, {7, 1, 7, 1}, {4, 3, 4, 3}});
    // Closing and opening states alternate, so each call has to undo what the one before did to
    // the link: 1 and 3 close it, 0 and 2 open it.
    const struct {
        std::int32_t state;
        bool open;
    } cases[] = {{1, false}, {0, true}, {3, false}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        gate.given.clear();
        typeFour.given.clear();
        float out[4] = {};
        EXPECT_EQ(table->SetGateState(0, 0, 0, c.state, out), 4) << "the row after the last row";
        EXPECT_EQ(gate.given, std::vector<std::int32_t>{c.state});
        EXPECT_EQ(typeFour.given, std::vector<std::int32_t>{c.state});
        EXPECT_EQ(LinkOpen(), c.open);
        EXPECT_EQ(out[0], 2500.0f) << "the flagged gate's position, not the type-4 object's";
        EXPECT_EQ(out[2], 1000.0f);
        EXPECT_EQ(out[3], 1.0f);
    }
    EXPECT_TRUE(beside.given.empty());
    EXPECT_TRUE(plain.given.empty());
    // The link of cell 6 would start at area cell x = 6 * 5 + 4 = 34, beyond the grid's width of
    // 10. The call answers 0 and the link of cell (0, 0) stays open.
    EXPECT_EQ(table->SetGateState(6, 0, 0, 1, nullptr), 0) << "a rectangle past the grid";
    EXPECT_TRUE(LinkOpen());
}

TEST_F(MapObjectLinksTest, ALockedGateOfKindFourChangesItselfButNotTheLink) {
    CLockGateMapObject lockGate(CLockGateMapObject::kFlags);
    lockGate.kind = CMapObject::kGateType;
    lockGate.SetLockWord(1);
    MakeTable({&lockGate}, {{4, 2, 4, 2}});
    float out[4] = {7.0f, 7.0f, 7.0f, 7.0f};
    // The lock holds back the link, not the gate: the gate takes the closed state while the
    // passage flags and the sevens in out stay as they were. Once the lock word is 0, the same
    // call closes the link as well.
    EXPECT_EQ(table->SetGateState(0, 0, 0, CMapObject::kGateClosed, out), 4);
    EXPECT_EQ(lockGate.GetGateState(), CMapObject::kGateClosed);
    EXPECT_TRUE(LinkOpen());
    EXPECT_EQ(out[0], 7.0f) << "a locked gate gives no position";
    lockGate.SetLockWord(0);
    table->SetGateState(0, 0, 0, CMapObject::kGateClosed, out);
    EXPECT_FALSE(LinkOpen());
    lockGate.SetLockWord(1);
    lockGate.kind = 3;
    table->SetGateState(0, 0, 0, CMapObject::kGateOpen, nullptr);
    EXPECT_TRUE(LinkOpen()) << "only a gate of kind 4 keeps its lock";
}

TEST_F(MapObjectLinksTest, OneStagesGateSettlesAtOnceInTheFirstGameModes) {
    // The +x link of navigation cell (17, 5) covers cells x 89..90, z 26..28.
    area.width = 100;
    // With the default 10 x 5 cells, cell (89, 27) would lie off the grid and the state would not
    // reach the gate.
    area.height = 40;
    CRecordingGate gate(CMapObject::kGateBehaviourFlag);
    MakeTable({&gate}, {{89, 27, 89, 27}}, 7, 40);
    // On stage 21 at cell 17, modes 0 and 1 turn the moving states into settled ones: 0 becomes 2,
    // 1 becomes 3, and 3 stays. Another mode, stage or cell passes the state as given. The case
    // with cell 16 moves the gate's grid entry and does not put it back, so it has to come last.
    const struct {
        std::int32_t stage;
        std::uint8_t mode;
        std::int32_t cx;
        std::int32_t state;
        std::int32_t given;
    } cases[] = {
        {21, 0, 17, 0, 2}, {21, 1, 17, 1, 3}, {21, 0, 17, 3, 3}, {21, 2, 17, 0, 0},
        {20, 0, 17, 1, 1}, {21, 0, 16, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.stage << " " << int{c.mode} << " " << c.cx << " " << c.state);
        table->stageNumber = c.stage;
        GetProgressRecord()->battle.setup.gameMode = c.mode;
        if (c.cx != 17) {
            // The same object on the link of the cell to the west.
            gate.given.clear();
            BuildTestFineGrid(table, 7, 40, {{84, 27, 84, 27}}, &fine);
        }
        gate.given.clear();
        table->SetGateState(c.cx, 5, 0, c.state, nullptr);
        EXPECT_EQ(gate.given, std::vector<std::int32_t>{c.given});
        EXPECT_EQ(gate.GetGateState(), c.given == 0 || c.given == 2 ? CMapObject::kGateOpen : CMapObject::kGateClosed);
    }
}

TEST_F(MapObjectLinksTest, TheLinksGateIsItsFirstFlaggedObjectPlacedOnTheGround) {
    // 0: an unflagged type-4 object first on the link; 1 and 2: gates in later rows.
    CMapObject typeFour(0), first(CMapObject::kGateBehaviourFlag), second(CMapObject::kGateBehaviourFlag);
    typeFour.type = CMapObject::kGateType;
    SetTestWorldPosition(first, 2400.0f, 900.0f, 1100.0f);
    first.instance->boxCenter[3] = 1.0f;
    // Rows are searched before columns: first lies in row 2 and second in row 3, although second
    // has the smaller x. typeFour comes earlier still but lacks the flag.
    MakeTable({&typeFour, &first, &second}, {{4, 1, 4, 1}, {5, 2, 5, 2}, {4, 3, 4, 3}});
    EXPECT_EQ(table->FindGateOnLink(0, 0, 0), &first);
    float ground = 0.0f;
    const float at[4] = {2400.0f, 900.0f, 1100.0f, 1.0f};
    // The ground height at the gate's own position is what the table must return as Y in place of
    // the gate's 900.
    stage.QueryHeight(at, &ground);
    ASSERT_NE(ground, 900.0f) << "the ground lies elsewhere than the gate";
    float out[4] = {};
    EXPECT_EQ(table->GetLinkGatePosition(0, 0, 0, out), 1);
    EXPECT_EQ(out[0], 2400.0f);
    EXPECT_EQ(out[1], ground);
    EXPECT_EQ(out[2], 1100.0f);
    EXPECT_EQ(out[3], 1.0f);
    EXPECT_EQ(table->FindGateOnLink(0, 0, 2), nullptr) << "the west edge's link holds nothing";
    EXPECT_EQ(table->GetLinkGatePosition(0, 0, 2, out), 0);
    SetStageManager(nullptr);
    EXPECT_EQ(table->GetLinkGatePosition(0, 0, 0, out), 0) << "no stage";
}

TEST_F(MapObjectLinksTest, ALinkLockClosesTheLinkUntilItIsLiftedAndLeavesClosedGatesAlone) {
    CLockGateMapObject gate(CLockGateMapObject::kFlags);
    CLockGateMapObject otherKind(CLockGateMapObject::kFlags);
    gate.kind = CMapObject::kGateType;
    otherKind.kind = 3;
    gate.SetGateState(CMapObject::kGateOpen);
    MakeTable({&gate, &otherKind}, {{4, 1, 5, 3}, {5, 1, 5, 1}});
    // The last argument runs opposite to the lock word: 0 locks and sets the word to 1, while 1
    // lifts the lock and clears it. The answer 4 is again the row after the link's last.
    EXPECT_EQ(table->SetLinkLock(0, 0, 0, 0), 4);
    EXPECT_EQ(gate.GetLockWord(), 1u);
    EXPECT_FALSE(LinkOpen());
    EXPECT_EQ(otherKind.GetLockWord(), 0u) << "only gates of kind 4 lock";
    table->SetLinkLock(0, 0, 0, 1);
    EXPECT_EQ(gate.GetLockWord(), 0u);
    EXPECT_TRUE(LinkOpen());
    // A closed gate: the lock changes, the link stays as the gate holds it.
    table->SetGateState(0, 0, 0, CMapObject::kGateClosed, nullptr);
    table->SetLinkLock(0, 0, 0, 0);
    table->SetLinkLock(0, 0, 0, 1);
    EXPECT_EQ(gate.GetLockWord(), 0u);
    EXPECT_FALSE(LinkOpen());
    EXPECT_EQ(table->SetLinkLock(6, 0, 0, 1), 0) << "a rectangle past the grid";
}

TEST_F(MapObjectLinksTest, KindFiveAndLinkKeyLookups) {
    // 0: kind 3 and 1: kind 5, both in cell (2, 1); 2: kind 5 in cell (0, 0), placed with id 7.
    CMapObject other, kindFive, corner;
    other.kind = 3;
    kindFive.kind = corner.kind = 5;
    corner.groupIndex = 7;
    kindFive.groupIndex = 9;
    MakeTable({&other, &kindFive, &corner}, {{2, 1, 2, 1}, {2, 1, 2, 1}, {0, 0, 0, 0}});
    // Positions are divided by 500 and cut toward zero: (1100, 700) gives cell (2, 1), and x =
    // -100 gives -0.2 and so cell 0. An x of -600 gives -1 and 5000 gives 10, both outside the ten
    // columns.
    const struct {
        const char* what;
        float x, z;
        CMapObject* found;
    } cases[] = {
        {"the cell's kind-5 object", 1100.0f, 700.0f, &kindFive},
        {"an empty cell", 1600.0f, 700.0f, nullptr},
        {"just west of the origin truncates to cell 0", -100.0f, 10.0f, &corner},
        {"past the area grid", 5000.0f, 0.0f, nullptr},
        {"further west", -600.0f, 0.0f, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const float position[4] = {c.x, 0.0f, c.z, 1.0f};
        EXPECT_EQ(table->FindKind5At(position), c.found);
    }
    EXPECT_EQ(table->FindKind5InCell(2, 1), &kindFive);
    EXPECT_EQ(table->FindKind5InCell(10, 0), nullptr);

    // Link-key entries {key, id0, id1, id2}: key 4 names ids 7, 9 and 3; a second entry for key 4 is never read.
    const std::uint16_t entries[2][4] = {{4, 7, 9, 3}, {4, 9, 9, 9}};
    CStageObjectLists lists;
    lists.list9.count = 2;
    lists.list9.entries = reinterpret_cast<const std::uint8_t*>(entries);
    table->lists = &lists;
    // The second argument picks one of the entry's three ids, and an object answers to an id
    // through its groupIndex: position 0 holds id 7, which is corner.
    EXPECT_EQ(table->FindByLinkKey(4, 0), &corner);
    EXPECT_EQ(table->FindByLinkKey(4, 1), &kindFive);
    EXPECT_EQ(table->FindByLinkKey(4, 2), nullptr) << "no object has id 3";
    EXPECT_EQ(table->FindByLinkKey(5, 0), nullptr);
    EXPECT_EQ(table->FindByLinkKey(0xFFFF, 0), nullptr);
    // lists is a local that ends with the test, while the table lives on until TearDown, so the
    // pointer is cleared.
    table->lists = nullptr;
    SetStageManager(nullptr);
    EXPECT_EQ(table->FindKind5InCell(2, 1), nullptr) << "no stage";
}

// An owned base (type 40) at a world position with a link key.
void MakeBase(CMapObject& base, float x, float z, std::uint16_t key = 0xFFFF) {
    base.type = 40;
    base.linkKey = key;
    SetTestWorldPosition(base, x, 0.0f, z);
}

TEST_F(MapObjectLinksTest, TheNearestOwnedBaseIsTheCellsOwnElseTheNearestInListOrder) {
    area.width = area.height = 40;
    // 0: a base standing in cell (2, 2); 1 and 2: bases at the same distance from cell (10, 10)'s centre
    // (5,250, 5,250), 1 first in the list; 3: a base at the origin (never placed); 4: a prop nearer still.
    CMapObject inCell, first, second, origin, prop;
    MakeBase(inCell, 1250.0f, 1250.0f);
    // Bases 1 and 2 each stand 2,000 units from the centre of cell (10, 10), one along Z and the
    // other along X, while the base in cell (2, 2) is about 5,657 units away.
    MakeBase(first, 5250.0f, 7250.0f);
    MakeBase(second, 7250.0f, 5250.0f);
    MakeBase(origin, 0.0f, 5250.0f);
    SetTestWorldPosition(prop, 5300.0f, 0.0f, 5300.0f);
    MakeTable({&inCell, &first, &second, &origin, &prop}, {{2, 2, 2, 2}, {14, 2, 14, 2}, {14, 3, 14, 3}}, 6, 40);
    std::uint16_t list0[] = {2, 3, 1, 0, 4};
    // The two pointers are the begin and end of list 0. Starting at list0 + 1 gives objects 3, 1,
    // 0, 4; object 2 joins at the front when the begin moves back to list0 further down.
    table->categoryLists[0][0] = list0 + 1;
    table->categoryLists[0][1] = list0 + 5;
    // Cell (0, 0) gives null although inCell stands only about 1,414 units from its centre, so
    // distance is not what rules it out.
    const struct {
        const char* what;
        std::uint32_t x, z;
        CMapObject* found;
    } cases[] = {
        {"the base of the cell itself", 2, 2, &inCell},
        {"equal distances: the earlier in list 0", 10, 10, &first},
        {"cell (0, 0) finds nothing", 0, 0, nullptr},
        {"past the grid", 40, 3, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(table->FindNearestOwnedBase(c.x, c.z), c.found);
    }
    table->categoryLists[0][0] = list0;
    EXPECT_EQ(table->FindNearestOwnedBase(10, 10), &second) << "now earlier in the list";
    const float position[4] = {5100.0f, 0.0f, 5400.0f, 1.0f};
    EXPECT_EQ(table->FindNearestOwnedBaseAt(position), &second);
    // A base in cell (0, 0) is still not the answer there.
    BuildTestFineGrid(table, 6, 40, {{0, 0, 0, 0}}, &fine);
    EXPECT_EQ(table->FindNearestOwnedBase(0, 0), nullptr);
    SetStageManager(nullptr);
    EXPECT_EQ(table->FindNearestOwnedBase(2, 2), nullptr) << "no stage";
}

TEST_F(MapObjectLinksTest, TheReachableOwnedBaseHasTheKeyAndTheShortestOpenRoute) {
    CNavigationGrid& grid = *stage.navigationGrid;
    // Route tables fall out of date when a link changes, and routes can be relied on again only
    // once AreTablesCurrent answers true. Each change to the grid below is therefore followed by
    // settle before the next lookup.
    auto settle = [&grid] {
        while (!grid.AreTablesCurrent()) grid.UpdateRebuild();
    };
    // 0: key 3 in navigation cell (0, 0); 1: key 4 in cell (1, 0), where the position is.
    CMapObject west, east;
    MakeBase(west, 1200.0f, 1200.0f, 3);
    MakeBase(east, 3700.0f, 1200.0f, 4);
    // No grid cells are listed: the bases are found through list 0 and fall into navigation cells
    // by position, 1200 / 2500 giving 0 and 3700 / 2500 giving 1.
    MakeTable({&west, &east}, {});
    std::uint16_t list0[] = {0, 1};
    table->categoryLists[0][0] = list0;
    table->categoryLists[0][1] = list0 + 2;
    settle();
    const float position[4] = {3800.0f, 0.0f, 1000.0f, 1.0f};
    EXPECT_EQ(table->FindReachableOwnedBase(position, 3, 0), &west);
    EXPECT_EQ(table->FindReachableOwnedBase(position, 4, 0), &east) << "its own cell, cost 0";
    EXPECT_EQ(table->FindReachableOwnedBase(position, 5, 0), nullptr) << "no base has the key";
    EXPECT_EQ(table->FindReachableOwnedBase(position, 3, 2), nullptr) << "no route on layer 2";
    // Unlike in FindKind5At, a small negative x is not cut to cell 0 here: -10 already counts as
    // off the grid.
    const float offGrid[4] = {-10.0f, 0.0f, 1000.0f, 1.0f};
    EXPECT_EQ(table->FindReachableOwnedBase(offGrid, 3, 0), nullptr);
    // The link is closed on the grid itself, with no gate in the table. The cost is asserted first
    // so that the null afterwards is known to come from the blocked route and not from stale
    // tables.
    grid.SetGateLinkOpen(0, 0, 0, 0);
    settle();
    ASSERT_GE(grid.GetRouteEntry({0, 0, 0, 1, 0, nullptr, nullptr})->cost, RouteEntry::kBlockedCost);
    EXPECT_EQ(table->FindReachableOwnedBase(position, 3, 0), nullptr) << "a blocked route is never chosen";
}

TEST_F(MapObjectLinksTest, StartingTheObjectsSetsTheirOpenFlagsShowingAndSides) {
    using Node = SStageNodeLayout;
    constexpr std::uint32_t kOpen = 0x8;
    constexpr std::uint32_t kShown = CMapObject::kViewBits | CMapObject::kEnabled;
    std::uint8_t nodes[6][Node::kBytes] = {};
    CMapObject objects[6];
    // flagsBefore is chosen so that a change shows: the type 0 object starts without the open bit
    // and type 38 with it. Each team is 1 beforehand; side 1 turns it into 0 and side 2 into 2,
    // while 0 and 3 leave it.
    const struct {
        std::int32_t type;
        std::uint32_t flagsBefore;
        std::uint8_t offAtStart, hiddenInViews, side;
        std::uint32_t flagsAfter;
        std::uint8_t team;
    } cases[] = {
        {0, kShown, 0, 0, 0, kShown | kOpen, 1},             // types 0, 9, 21, 32 start open
        {38, kShown | kOpen, 0, 0, 1, kShown, 0},           // types 38, 39 closed
        {7, kShown | kOpen, 1, 1, 2, 0, 2},                  // off at start: hidden, disabled and closed
        {7, kShown | kOpen, 0, 1, 3, CMapObject::kEnabled | kOpen, 1},  // hidden in the views; side 3 keeps
        {7, kShown, 0, 0, 0, 0, 1},                          // linked from 5: hidden and disabled
        {7, kShown, 0, 0, 0, kShown, 1},
    };
    std::vector<CMapObject*> list;
    for (std::size_t i = 0; i < 6; ++i) {
        objects[i].type = cases[i].type;
        objects[i].team = 1;
        objects[i].node = nodes[i];
        objects[i].StateFlags() = cases[i].flagsBefore;
        nodes[i][Node::kOffAtStart] = cases[i].offAtStart;
        nodes[i][Node::kHiddenInViews] = cases[i].hiddenInViews;
        nodes[i][Node::kSide] = cases[i].side;
        list.push_back(&objects[i]);
    }
    // Object 5 names object 4 as its linked object, which hides and disables 4 but leaves 5 itself
    // as it was.
    objects[5].linkedObject = 4;
    MakeTable(list, {});
    EXPECT_EQ(table->StartObjects(1, 0), 1) << "without the lists nothing changes";
    EXPECT_EQ(objects[0].StateFlags(), kShown);
    CStageObjectLists lists;
    table->lists = &lists;
    EXPECT_EQ(table->StartObjects(1, 1), 1);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(objects[i].StateFlags(), cases[i].flagsAfter);
        EXPECT_EQ(objects[i].team, cases[i].team);
    }
    table->lists = nullptr;
}

TEST_F(MapObjectLinksTest, GimmicksRegisterOnlyWithAManagerThatTakesThem) {
    CMapObject object;
    std::uint8_t node[SStageNodeLayout::kBytes] = {};
    node[SStageNodeLayout::kGimmick] = 2;
    object.node = node;
    MakeTable({&object}, {});
    EXPECT_EQ(table->RegisterGimmicks(), 1) << "no manager: nothing to register with";
    // The manager is reached through static calls and is built on the fixture's heap, so the test
    // destroys it itself; TearDown does not.
    ASSERT_NE(CGimmickEventManager::Create(&heap, &heap), nullptr);
    EXPECT_EQ(table->RegisterGimmicks(), 0) << "the manager has no event table";
    EXPECT_EQ(table->StartObjects(0, 0), 1) << "a first start answers 1 all the same";
    CGimmickEventManager::Destroy();
    CGimmickPathTable::Destroy();
}

TEST_F(MapObjectLinksTest, FinishingTheLoadSquaresGateFootprints) {
    CMapObject gate, prop;
    gate.type = CMapObject::kGateType;
    // The horizontal half-extents start unequal, 30 and 12, and must both end at 40, with the
    // height's 5 unchanged.
    gate.instance->boxHalfExtents[0] = 30.0f;
    gate.instance->boxHalfExtents[1] = 5.0f;
    gate.instance->boxHalfExtents[2] = 12.0f;
    prop.instance->boxHalfExtents[0] = 30.0f;
    MakeTable({&gate, &prop}, {});
    table->FinishLoad();
    EXPECT_EQ(gate.instance->boxHalfExtents[0], 40.0f);
    EXPECT_EQ(gate.instance->boxHalfExtents[1], 5.0f);
    EXPECT_EQ(gate.instance->boxHalfExtents[2], 40.0f);
    EXPECT_EQ(prop.instance->boxHalfExtents[0], 30.0f) << "an object without parts keeps its box";
}

TEST_F(MapObjectLinksTest, TheLinkTableListsTheGateAcrossEachLinkAndAskedItsState) {
    // 0: a gate along the link (facing 2), passed over; 1: a lock gate across it (facing 0).
    CGateMapObject along(CGateMapObject::kFlags);
    CLockGateMapObject across(CLockGateMapObject::kFlags);
    along.type = across.type = CMapObject::kGateType;
    across.kind = CMapObject::kGateType;
    along.facing = 2;
    across.facing = 0;
    MakeTable({&along, &across}, {{4, 1, 4, 1}, {5, 2, 5, 2}});
    // Create receives only the heap and the navigation grid, so the table has to be hung on the
    // stage before it runs for the gates to be found.
    stage.mapObjects = table;
    stage.linkTable = CStageLinkTable::Create(&heap, stage.navigationGrid);
    ASSERT_NE(stage.linkTable, nullptr);
    EXPECT_EQ(stage.linkTable->gateCount, 1);
    EXPECT_EQ(stage.linkTable->gates[0].gate, &across);
    EXPECT_FALSE(LinkOpen()) << "a listed gate starts its link closed";
    EXPECT_EQ(stage.linkTable->GetLinkGateState(0, 0, 0), CStageLinkTable::kGateClosed);
    table->SetGateState(0, 0, 0, CMapObject::kGateOpening, nullptr);
    EXPECT_TRUE(LinkOpen());
    EXPECT_EQ(stage.linkTable->GetLinkGateState(0, 0, 0), CStageLinkTable::kGateOpen);
    // Setting the word directly touches only the gate, yet the answer changes at once: the link
    // table asks the gate when called instead of relying on a stored state.
    across.SetLockWord(1);
    EXPECT_EQ(stage.linkTable->GetLinkGateState(0, 0, 0), CStageLinkTable::kGateClosed) << "locked";
    EXPECT_EQ(stage.linkTable->GetLinkGateState(0, 0, 3), CStageLinkTable::kNoGate);
    // The link table points at across, a local of this test, so it is released before the test
    // ends and the stage's pointers are cleared for TearDown.
    stage.linkTable->Release();
    stage.linkTable = nullptr;
    stage.mapObjects = nullptr;
}

}  // namespace
