// A battle map window over a 70,000-unit stage and a roster of the test's own squads, officers, areas and
// mission records, lent to the battle roster and the battle mission for the length of a test.
#pragma once

#include <cstdint>
#include <deque>

#include <gtest/gtest.h>

#include "draw2d/text/ui_color_table.h"
#include "game/battle/battle_mission.h"
#include "game/data/progress_record.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_area.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "tests/support/roster_fixture.h"
#include "tests/support/ui_fixture.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/map_window.h"
#include "ui/ui_system.h"

// Lends the roster and the mission objects that live inside the fixture itself, so SetUp hooks
// their addresses in and TearDown has to unhook them before the mission and the roster are
// released. Tests add squads and areas through AddSquad and AddArea and look at them through
// window, whose 700-pixel square shows the 70,000-unit stage at 100 units to the pixel. The one
// event group starts with its objective and slot arrays full, so a test changes entries of lists
// and points instead of adding any.
class CMapRosterFixture : public CUiFixture {
protected:
    static constexpr float kStage = 70000.0f;

    void SetUp() override {
        CUiFixture::SetUp();
        // An ASSERT that fails in the base SetUp returns only from that function, so the failure
        // has to be checked here before more is built.
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        roster = CreateTestRoster(GetPool(5));
        ASSERT_NE(roster, nullptr);
        mission = CreateBattleMission(GetPool(5), GetPool(6));
        ASSERT_NE(mission, nullptr);
        groupPointer = &group;
        mission->eventGroups = &groupPointer;
        mission->eventGroupCount = 1;
        for (std::uint32_t i = 0; i < CMissionEventGroup::kObjectives; ++i) group.objectives[i] = &lists[i];
        group.objectiveCount = CMissionEventGroup::kObjectives;
        for (std::uint32_t i = 0; i < CMissionEventGroup::kSlots; ++i) group.slots[i] = &points[i];
        group.slotCount = CMissionEventGroup::kSlots;
        // Palette entry 0 opaque white, so that alphas read plainly.
        for (std::uint8_t& byte : UiColorTable[0]) byte = 0xFF;
        UiClock = 0.0f;
        GetBattleHud().popupRequest = kHudPopupNone;
        window.player = 0;
        window.mode = 1;
        window.worldRect = {0.0f, 0.0f, kStage, kStage};
        window.screenRect = {0.0f, 0.0f, 700.0f, 700.0f};
        window.alpha = 1.0f;
    }
    // GoogleTest calls this even when SetUp stopped at a failed ASSERT, hence the null checks on
    // the mission, the roster and the record.
    void TearDown() override {
        // lists and points are declared after group and so destroyed before it; group must let go
        // of them here.
        for (CMissionObjective*& list : group.objectives) list = nullptr;
        for (CGroupSlot*& point : group.slots) point = nullptr;
        group.objectiveCount = group.slotCount = 0;
        if (mission != nullptr) {
            mission->eventGroups = nullptr;
            mission->eventGroupCount = 0;
        }
        DestroyBattleMission();
        // With the counts at zero these tables no longer list the fixture's own squads and areas
        // when ReleaseBattleRoster runs.
        if (roster != nullptr) {
            roster->squadTable.count = 0;
            roster->areaTable.count = 0;
            roster->activeControllers.count = 0;
        }
        for (COfficer& officer : officers) ReleaseArrayStorage(&officer.squads);
        TakeBackLent();
        ReleaseBattleRoster();
        for (std::uint8_t& byte : UiColorTable[0]) byte = 0;
        UiClock = 0.0f;
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        CUiFixture::TearDown();
    }

    // An active squad of the side at (x, z), led by an existing officer of its own; the roster indices follow
    // the order of the calls.
    CSquad& AddSquad(std::uint8_t side, float x, float z, std::uint32_t flags = CSquad::kActive,
                     std::uint8_t squadClass = 0) {
        // The roster keeps the addresses of these elements. A deque does not move its elements on
        // emplace_back, so they and the references handed to tests outlive later calls.
        COfficer& leader = officers.emplace_back();
        leader.state = COfficer::kStateExists;
        leader.team = side;
        // The count read before PushBack is the index the officer is about to get, so the two
        // lines must keep this order; the squad below does the same.
        leader.ownIndex = static_cast<std::uint32_t>(roster->officerTable.count);
        roster->officerTable.PushBack(&leader);
        CSquad& squad = squads.emplace_back();
        // The argument replaces the default instead of adding to it: a caller with flags of its
        // own must include kActive to keep the squad active.
        squad.flags = flags;
        squad.team = side;
        squad.kind = squadClass;
        squad.position[0] = x;
        squad.position[1] = z;
        squad.leader = &leader;
        squad.ownIndex = static_cast<std::uint32_t>(roster->squadTable.count);
        roster->squadTable.PushBack(&squad);
        leader.ownSquad = &squad;
        leader.squads.PushBack(&squad);
        leader.ownSquadIndex = static_cast<std::uint16_t>(squad.ownIndex);
        return squad;
    }

    // An area of the owner over one 2,500-unit cell.
    CBattleArea& AddArea(std::int32_t owner, std::int8_t cx, std::int8_t cz) {
        CBattleArea& area = areas.emplace_back();
        area.owner = owner;
        area.cellCount = 1;
        // The single cell is its own centre. Cell (4, 8) starts at x 10,000 and z 20,000, which is
        // pixel (100, 200) of the window.
        area.cells[0][0] = area.centreCell[0] = cx;
        area.cells[0][1] = area.centreCell[1] = cz;
        roster->areaTable.PushBack(&area);
        return area;
    }

    CBattleRoster* roster = nullptr;
    CBattleMission* mission = nullptr;
    CMissionEventGroup group;
    CMissionEventGroup* groupPointer = nullptr;
    CMissionObjective lists[CMissionEventGroup::kObjectives];
    CGroupSlot points[CMissionEventGroup::kSlots];
    std::deque<COfficer> officers;
    std::deque<CSquad> squads;
    std::deque<CBattleArea> areas;
    CMapWindow window;
};
