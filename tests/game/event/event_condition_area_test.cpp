#include "game/event/event_condition_area.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "game/roster/battle_area.h"
#include "game/roster/officer.h"
#include "game/stage/area_grid.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object_lists.h"
#include "tests/game/event/mission_action_fixture.h"
#include "tests/support/map_object_test_table.h"

namespace {

// The mission fixture with one or two players, a stage of 40 x 40 cells whose map objects the test places,
// and two gates in the roster.
class AreaConditionTest : public CMissionActionFixture, public ::testing::WithParamInterface<std::uint32_t> {
protected:
    static constexpr std::uint32_t kGridCells = 40;

    void SetUp() override {
        CMissionActionFixture::SetUp();
        if (HasFatalFailure()) return;
        Add(0);
        Add(1);
        AddPlayers(GetParam());
        grid.width = grid.height = kGridCells;
        SetStageAreaGrid(&grid);
        SetStageManager(&stage);
        for (CAreaGate& gate : gates) ASSERT_TRUE(roster->gateTable.PushBack(&gate));
    }
    void TearDown() override {
        if (roster != nullptr) roster->gateTable.count = 0;
        SetStageManager(nullptr);
        SetStageAreaGrid(nullptr);
        if (table != nullptr) ReleaseTestMapObjectTable(table);
        CMissionActionFixture::TearDown();
    }

    // A shown object of the kind listed in the cells of its rectangle (x0, z0, x1, z1, inclusive).
    CMapObject& Place(std::int32_t kind, std::array<std::uint32_t, 4> rect) {
        objects.push_back(std::make_unique<CMapObject>(std::uint16_t{0}));
        CMapObject& object = *objects.back();
        object.type = kind;
        object.typeEntry = typeRecord;
        object.groupIndex = static_cast<std::uint32_t>(objects.size() - 1);
        rects.push_back(rect);
        return object;
    }
    // The table over the placed objects, in the stage; stage keys name objects by their id.
    void BuildTable() {
        std::vector<CMapObject*> list;
        for (auto& object : objects) list.push_back(object.get());
        table = CreateTestMapObjectTable(GetPool(5), list);
        ASSERT_NE(table, nullptr);
        table->gateVisited = visited.data();
        BuildTestFineGrid(table, 6, kGridCells, rects, &fine);
        stage.mapObjects = table;
        lists.list8.count = static_cast<std::uint32_t>(keys.size());
        lists.list8.entries = reinterpret_cast<const std::uint8_t*>(keys.data());
        stage.objectLists = &lists;
    }

    CAreaGrid grid;
    CStageManager stage;
    std::array<CAreaGate, 2> gates;
    std::vector<std::unique_ptr<CMapObject>> objects;
    std::vector<std::array<std::uint32_t, 4>> rects;
    std::array<std::uint8_t, 16> visited = {};
    std::uint8_t typeRecord[16] = {};
    CMapObjectTable* table = nullptr;
    STestFineGrid fine;
    CStageObjectLists lists;
    // Stage key list entries {key, map object id}.
    std::vector<std::array<std::uint16_t, 2>> keys = {{7, 0}, {8, 1}, {300, 1}};
};

TEST_P(AreaConditionTest, AreasAnswerForOwnerCountActivityAndHealth) {
    CBattleArea& a = AddArea(1);
    a.owner = 1;
    a.maxHealth = 60;
    a.health = 30;
    CBattleArea& b = AddArea(2);
    b.owner = 1;
    b.flags = CBattleArea::kReleased;
    CBattleArea& c = AddArea(3);
    c.owner = CBattleArea::kNoTeam;
    c.kind = 2;
    c.flags = CBattleArea::kCapturePending;
    c.flags2 = 0x100;
    struct Case {
        std::uint16_t type;
        std::vector<std::uint16_t> params;
        std::uint8_t start, want;
    };
    const std::vector<Case> cases = {
        {34, {1, 1, 1}, 0, 3},             // owner is team 1
        {34, {1, 0, 1}, 3, 0},             // not team 0
        {34, {3, 1, 0}, 0, 3},             // no owner (3) is not team 1
        {34, {0x103, 1, 0}, 0, 3},         // the key keeps its low byte
        {34, {9, 1, 1}, 2, 2},             // no area with key 9: unchanged
        {34, {255, 1, 1}, 1, 1},           // key 255 is none
        {35, {1, 1, 2, 1}, 0, 3},          // team 1 holds one active area: the released one is not counted
        {35, {1, 2, 2, 1}, 3, 0},          // not two
        {35, {1, 2, 2, 0}, 0, 3},          // Exp 0 on a false comparison
        {35, {1, 1, 7, 1}, 3, 0},          // an operator above 4 never holds
        {36, {1, 1}, 0, 3},                // active
        {36, {2, 1}, 3, 0},                // released
        {36, {2, 0}, 0, 3},
        {36, {9, 1}, 1, 1},                // missing: unchanged
        {41, {3, 2, 1}, 0, 3},             // kind 2
        {41, {9, 2, 0}, 0, 3},             // a missing area, negated
        {48, {3, 4, 1}, 0, 3},             // first flag word bit 4 (0x10)
        {48, {3, 36, 1}, 0, 3},            // the bit is taken mod 32
        {48, {9, 4, 0}, 3, 0},             // no area: 0
        {49, {3, 8, 1}, 0, 3},             // second flag word bit 8
        {62, {3, 8, 0}, 3, 0},
        {61, {1, 0, 1}, 0, 3},             // mode 0: active
        {61, {2, 1, 1}, 0, 3},             // mode 1: inactive
        {61, {3, 2, 1}, 0, 3},             // mode 2: marked
        {61, {3, 2, 0}, 3, 0},             // read the other way round
        {61, {9, 0, 1}, 3, 0},             // no area: 0
        {76, {1, 50, 2}, 0, 3},            // 30 of 60 is 50 %
        {76, {1, 51, 0}, 0, 3},
        {76, {1, 50, 4}, 3, 0},
        {76, {1, 50, 5}, 3, 0},            // an operator above 4: 0
        {76, {9, 50, 2}, 1, 1},            // no area: unchanged
        {76, {2, 0, 2}, 0, 3},             // no maximum health reads 0 %
    };
    for (const Case& t : cases) {
        const std::uint8_t got = RunCondition(t.type, t.params, t.start);
        EXPECT_EQ(got, t.want) << "type " << t.type << " key " << t.params[0] << " value " << t.params[1];
    }
}

// Type 37 asks an officer status test of the area's captain: defeated (kind 3), read either way; without the
// area or its captain it is not met.
TEST_P(AreaConditionTest, TheCaptainStatusTestsTheAreasCaptain) {
    CBattleArea& held = AddArea(1);
    COfficer& captain = Add(1);
    captain.state |= COfficer::kStateDefeated;
    held.captain = &captain;
    AddArea(2);
    struct Case {
        std::vector<std::uint16_t> params;
        std::uint8_t start, want;
    };
    const std::vector<Case> cases = {
        {{1, 3, 1}, 0, 3},  // the captain is defeated
        {{1, 3, 0}, 3, 0},  // negated
        {{1, 0, 0}, 0, 3},  // not withdrawn
        {{2, 3, 0}, 3, 0},  // an area without a captain: 0 either way
        {{9, 3, 0}, 3, 0},  // no area
    };
    for (const Case& t : cases) {
        EXPECT_EQ(RunCondition(37, t.params, t.start), t.want) << t.params[0] << " " << t.params[1] << " " << t.params[2];
    }
}

TEST_P(AreaConditionTest, TheAreaTypesTakeTheKeyInTheGroupsColumn) {
    CBattleArea& area = AddArea();
    area.owner = 2;
    roster->areaLayout[0].definition[1] = 5;  // key 5 names it in group 1's column only
    EXPECT_EQ(RunCondition(34, {5, 2, 1}, 1), 1) << "group 0 has no key 5";
    roster->areaLayout[0].definition[0] = 5;
    EXPECT_EQ(RunCondition(34, {5, 2, 1}, 1), 3);
}

TEST_P(AreaConditionTest, MapObjectsInACellRectangle) {
    CMapObject& gate = Place(4, {2, 2, 3, 2});
    gate.SetGateState(CMapObject::kGateOpen);
    CMapObject& shown = Place(9, {5, 5, 5, 5});
    shown.SetDisplayState(1);
    CMapObject& hidden = Place(9, {6, 5, 6, 5});
    hidden.SetDisplayState(3);
    CMapObject& bare = Place(9, {7, 5, 7, 5});
    bare.typeEntry = nullptr;  // no type record: left out of the display test
    bare.SetDisplayState(0);
    BuildTable();
    struct Case {
        std::uint16_t type;
        std::array<std::uint16_t, 9> params;
        std::uint8_t start, want;
    };
    const Case cases[] = {
        // 27: kind, gate state, all
        {27, {0, 0, 9, 9, 4, CMapObject::kGateOpen, 0}, 0, 3},
        {27, {0, 0, 9, 9, 4, CMapObject::kGateClosed, 0}, 1, 1},  // not found: unchanged
        {27, {0, 0, 9, 9, 4, CMapObject::kGateOpen, 1}, 0, 3},
        {27, {10, 10, 12, 12, 4, CMapObject::kGateOpen, 1}, 2, 2},  // no object of the kind
        {27, {9, 0, 0, 9, 4, CMapObject::kGateOpen, 0}, 1, 1},      // an empty rectangle
        // 33: display state, all, recheck, filter, kind
        {33, {4, 4, 6, 6, 1, 0, 0, 0, 0}, 0, 3},  // some object shows state 1
        {33, {4, 4, 6, 6, 1, 1, 0, 0, 0}, 3, 0},  // not every one
        {33, {5, 5, 5, 5, 1, 1, 0, 0, 0}, 0, 3},
        {33, {6, 5, 7, 5, 3, 1, 0, 0, 0}, 0, 3},  // the object without a type record takes no part
        {33, {2, 2, 6, 6, 3, 1, 0, 1, 4}, 0, 3},  // only kind 4 takes part: the gate shows state 3
        {33, {2, 2, 6, 6, 3, 1, 0, 0, 0}, 3, 0},
        {33, {20, 20, 21, 21, 2, 0, 0, 0, 0}, 0, 3},  // nothing takes part
        {33, {9, 0, 0, 9, 2, 1, 0, 0, 0}, 0, 3},      // an empty rectangle is met at once
        {33, {39, 39, 0xFFFF, 0xFFFF, 2, 1, 0, 0, 0}, 0, 3},  // a rectangle past the grid holds nothing
    };
    for (const Case& c : cases) {
        const auto& p = c.params;
        EXPECT_EQ(RunCondition(c.type, {p.begin(), p.end()}, c.start), c.want)
            << "type " << c.type << " rect " << p[0] << "," << p[1] << ".." << p[2] << "," << p[3] << " want state "
            << p[4];
    }
}

TEST_P(AreaConditionTest, MapObjectsSpanningCellsDecideAtOnce) {
    BuildTable();
    CMapObject gate(std::uint16_t{0});
    gate.type = 4;
    gate.SetGateState(CMapObject::kGateClosed);
    std::vector<CMapObject*> list = {&gate};
    table->objectsByIndex = list.data();
    table->instanceCount = 1;
    std::vector<MapObjectDynamicNode*> heads(table->fineCellCount, nullptr);
    MapObjectDynamicNode node{nullptr, 0};
    heads[3 + (3u << 6)] = &node;
    table->fineDynamicHeads = heads.data();
    EXPECT_EQ(RunCondition(27, {3, 3, 3, 3, 4, CMapObject::kGateClosed, 0}), 3);
    EXPECT_EQ(RunCondition(27, {3, 3, 3, 3, 4, CMapObject::kGateOpen, 1}, 2), 2) << "a miss keeps result";
    table->fineDynamicHeads = nullptr;
    table->objectsByIndex = table->objects;
    table->instanceCount = 0;
}

TEST_P(AreaConditionTest, KeyedMapObjects) {
    CMapObject& first = Place(4, {1, 1, 1, 1});
    first.SetDisplayState(2);
    first.SetGateState(CMapObject::kGateClosed);
    CMapObject& second = Place(9, {2, 1, 2, 1});
    second.instance->savedValue = 40;
    BuildTable();
    struct Case {
        std::uint16_t type;
        std::array<std::uint16_t, 3> params;
        std::uint8_t start, want;
    };
    const Case cases[] = {
        {38, {7, 2, 1}, 0, 3},
        {38, {7, 1, 1}, 3, 0},
        {38, {9, 2, 0}, 0, 3},  // a missing object with sense 0 is met
        {38, {0x107, 2, 1}, 0, 3},  // the key keeps its low byte
        {47, {7, CMapObject::kGateClosed, 1}, 0, 3},
        {47, {8, CMapObject::kGateClosed, 0}, 3, 0},  // negated
        {75, {8, 40, 2}, 0, 3},
        {75, {300, 41, 0}, 0, 3},  // a 16-bit key
        {75, {8, 40, 4}, 3, 0},
        {75, {8, 40, 9}, 3, 0},   // an operator above 4: 0
        {75, {9, 40, 2}, 1, 1},   // no object: unchanged
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunCondition(c.type, {c.params.begin(), c.params.end()}, c.start), c.want)
            << "type " << c.type << " key " << c.params[0];
    }
    stage.objectLists = nullptr;
    EXPECT_EQ(RunCondition(75, {8, 40, 2}, 1), 1) << "no key list";
}

TEST_P(AreaConditionTest, GatesAnswerByTheirLinksState) {
    // Gate 0 sits in navigation cell (1, 1) facing side 0; gate 1 on a link no object spans.
    gates[0].cellX[0] = 7;
    gates[0].cellZ[0] = 6;
    gates[0].direction = 0;
    gates[1].cellX[0] = 20;
    gates[1].cellZ[0] = 20;
    CMapObject object(CMapObject::kGateBehaviourFlag);
    object.SetGateState(CMapObject::kGateOpen);
    auto links = std::make_unique<CStageLinkTable>();
    links->gates[0].gate = &object;
    ASSERT_EQ(GetLinkCellRect(1, 1, 0, links->gates[0].rect), 1);
    links->gateCount = 1;
    stage.linkTable = links.get();
    EXPECT_EQ(RunCondition(25, {0, 1}), 3);
    EXPECT_EQ(RunCondition(25, {0, 0}, 1), 1) << "open, not closed: unchanged";
    object.SetGateState(CMapObject::kGateClosed);
    EXPECT_EQ(RunCondition(25, {0, 0}), 3);
    EXPECT_EQ(RunCondition(25, {1, 1}, 2), 2) << "a link without an object is unchanged";
    EXPECT_EQ(RunCondition(25, {1, 0}, 2), 2);
    EXPECT_EQ(RunCondition(25, {2, 0}, 1), 1) << "no gate 2";
    stage.linkTable = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Players, AreaConditionTest, ::testing::Values(1u, 2u));

}  // namespace
