#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/progress_record.h"
#include "game/stage/area_grid.h"
#include "game/stage/gate_map_object.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/navigation_grid_format.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object_lists.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/map_object_test_table.h"
#include "tools/content/stage_main_data_writer.h"

namespace {

// A gate that keeps the states it was given.
class CRecordingGate : public CMapObject {
public:
    explicit CRecordingGate(std::uint16_t flags) : CMapObject(flags) {}
    void SetGateState(std::int32_t state) override {
        given.push_back(state);
        CMapObject::SetGateState(state);
    }
    std::vector<std::int32_t> given;
};

// Two navigation cells side by side over a 10 x 5 area grid, the +x link of (0, 0) an open gate link.
content::SStageNavigationGrid TwoCellGrid() {
    content::SStageNavigationGrid grid;
    grid.width = 2;
    grid.height = 1;
    for (std::int8_t x = 0; x < 2; ++x) {
        content::SNavCellData cell;
        cell.x = x;
        const std::int8_t direction = x == 0 ? 1 : 5;  // +x from the west cell, -x from the east one
        cell.linkFlags[direction - 1] = SNavLinkFlags::kEnter | SNavLinkFlags::kLeave | SNavLinkFlags::kGate;
        cell.subNodes = {{static_cast<std::int16_t>(x * 25 + 12), 12, {{direction, 0}}}};
        grid.cells.push_back(cell);
    }
    return grid;
}

class MapObjectLinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        area.width = 10;
        area.height = 5;
        SetStageAreaGrid(&area);
        image = content::WriteStageNavigationGrid(TwoCellGrid());
        stage.navigationGrid =
            CNavigationGrid::Create(image.data(), static_cast<std::uint32_t>(image.size()), &stage, &heap);
        ASSERT_NE(stage.navigationGrid, nullptr);
        SetStageManager(&stage);
        ASSERT_EQ(CProgressRecord::Create(&heap), 1);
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
        BuildTestFineGrid(table, shift, rows, rects, &fine);
    }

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
    typeFour.type = CMapObject::kGateType;
    gate.instance->boxCenter[3] = gate.instance->worldMatrix[15] = 1.0f;
    SetTestWorldPosition(gate, 2500.0f, 30.0f, 1000.0f);
    SetTestWorldPosition(typeFour, 2700.0f, 0.0f, 1700.0f);
    MakeTable({&gate, &typeFour, &beside, &plain}, {{4, 1, 5, 2}, {5, 3, 5, 3}, {7, 1, 7, 1}, {4, 3, 4, 3}});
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
    EXPECT_EQ(table->SetGateState(6, 0, 0, 1, nullptr), 0) << "a rectangle past the grid";
    EXPECT_TRUE(LinkOpen());
}

TEST_F(MapObjectLinksTest, ALockedGateOfKindFourChangesItselfButNotTheLink) {
    CLockGateMapObject lockGate(CLockGateMapObject::kFlags);
    lockGate.kind = CMapObject::kGateType;
    lockGate.SetLockWord(1);
    MakeTable({&lockGate}, {{4, 2, 4, 2}});
    float out[4] = {7.0f, 7.0f, 7.0f, 7.0f};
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
    area.height = 40;
    CRecordingGate gate(CMapObject::kGateBehaviourFlag);
    MakeTable({&gate}, {{89, 27, 89, 27}}, 7, 40);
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
    MakeTable({&typeFour, &first, &second}, {{4, 1, 4, 1}, {5, 2, 5, 2}, {4, 3, 4, 3}});
    EXPECT_EQ(table->FindGateOnLink(0, 0, 0), &first);
    float ground = 0.0f;
    const float at[4] = {2400.0f, 900.0f, 1100.0f, 1.0f};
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
    EXPECT_EQ(table->FindByLinkKey(4, 0), &corner);
    EXPECT_EQ(table->FindByLinkKey(4, 1), &kindFive);
    EXPECT_EQ(table->FindByLinkKey(4, 2), nullptr) << "no object has id 3";
    EXPECT_EQ(table->FindByLinkKey(5, 0), nullptr);
    EXPECT_EQ(table->FindByLinkKey(0xFFFF, 0), nullptr);
    table->lists = nullptr;
    SetStageManager(nullptr);
    EXPECT_EQ(table->FindKind5InCell(2, 1), nullptr) << "no stage";
}

TEST_F(MapObjectLinksTest, TheStageSettlesTheGatesOfOpenLinksAsOpen) {
    area.width = area.height = 40;
    // An opening gate on the +z link of navigation cell (4, 4) and a closed one on the +x link of (5, 4).
    CRecordingGate opening(CMapObject::kGateBehaviourFlag), closed(CMapObject::kGateBehaviourFlag);
    opening.CMapObject::SetGateState(CMapObject::kGateOpening);
    MakeTable({&opening, &closed}, {{22, 24, 22, 25}, {29, 22, 29, 22}}, 6, 40);
    stage.linkTable = CStageLinkTable::Create(&heap, stage.navigationGrid);
    ASSERT_NE(stage.linkTable, nullptr);
    stage.linkTable->gates[0].gate = &opening;
    stage.linkTable->gates[1].gate = &closed;
    ASSERT_EQ(GetLinkCellRect(4, 4, 3, stage.linkTable->gates[0].rect), 1);
    ASSERT_EQ(GetLinkCellRect(5, 4, 0, stage.linkTable->gates[1].rect), 1);
    stage.linkTable->gateCount = 2;
    stage.mapObjects = table;
    stage.CloseOpenLinkGates();
    EXPECT_EQ(opening.given, std::vector<std::int32_t>{CMapObject::kGateOpen});
    EXPECT_TRUE(closed.given.empty());
    stage.mapObjects = nullptr;
    stage.linkTable->Release();
    stage.linkTable = nullptr;
}

}  // namespace
