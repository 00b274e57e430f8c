// A battle for the officer tests: the sample parameter database, a progress record, a roster whose tables
// hold the test's own officers and squads, a mission, and a battle tuning table with the gauge values
// T(k) = 100 k for k = 1..5 (T(0) = 50), a special state of 64 s and a rally of 10 s.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_param_table.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "tests/support/battle_params_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/roster_fixture.h"
#include "tests/support/sample_database_fixture.h"

class COfficerLifeFixture : public CSampleDatabaseFixture {
protected:
    COfficerLifeFixture() : CSampleDatabaseFixture("officer_life_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(&recordHeap), 1);
        record = GetProgressRecord();
        roster = CreateTestRoster(GetPool(5));
        ASSERT_NE(roster, nullptr);
        mission = CreateBattleMission(&missionHeap, &missionHeap);
        ASSERT_NE(mission, nullptr);
        mission->state = CBattleMission::kStateRunning;
        SetTestBattleParams(params, {{0, 0.5f},
                                     {1, 1.0f},
                                     {2, 2.0f},
                                     {3, 3.0f},
                                     {4, 4.0f},
                                     {5, 5.0f},
                                     {10, 0.5f},
                                     {12, 100.0f},
                                     {64, 64.0f},
                                     {93, 10.0f},
                                     {95, 50.0f}});
    }

    void TearDown() override {
        if (roster != nullptr) {
            roster->squadTable.count = 0;
            TakeBackLent();
        }
        ReleaseBattleRoster();
        DestroyBattleMission();
        if (CBattleParamTable* table = GetBattleParamTable()) table->data = nullptr;
        CBattleParamTable::Destroy();
        if (record != nullptr) record->Destroy();
        officers.clear();
        squads.clear();
        CSampleDatabaseFixture::TearDown();
    }

    // An officer of the roster's table, existing, of the team and kind.
    COfficer& AddOfficer(std::uint8_t team, std::uint8_t kind = 0) {
        officers.push_back(std::make_unique<COfficer>());
        COfficer& officer = *officers.back();
        EXPECT_EQ(officer.Reset(), 1);
        officer.ownIndex = static_cast<std::uint32_t>(roster->officerTable.count);
        officer.team = team;
        officer.kind = kind;
        officer.state = COfficer::kStateExists;
        officer.leader = COfficer::kNone16;
        EXPECT_TRUE(roster->officerTable.PushBack(&officer));
        return officer;
    }

    // A squad of the officer's ring with the strengths given, officer-led for the first.
    CSquad& AddSquad(COfficer& officer, std::int32_t leaderMax = 700, std::int32_t poolMax = 300) {
        squads.push_back(std::make_unique<CSquad>());
        CSquad& squad = *squads.back();
        squad.flags = CSquad::kActive | (officer.GetSquadCount() == 0 ? CSquad::kOfficerLed : 0u);
        squad.leader = &officer;
        squad.team = officer.team;
        squad.ownIndex = static_cast<std::uint32_t>(roster->squadTable.count);
        squad.memberCount = squad.membersLeft = 3;
        squad.leaderMax = squad.leaderStrength = leaderMax;
        squad.poolMax = squad.poolStrength = poolMax;
        EXPECT_TRUE(roster->squadTable.PushBack(&squad));
        officer.AddSquad(&squad);
        return squad;
    }

    CFailingAllocator recordHeap{1 << 20};
    CFailingAllocator missionHeap{4 << 20};
    std::vector<std::uint8_t> params;
    CProgressRecord* record = nullptr;
    CBattleRoster* roster = nullptr;
    CBattleMission* mission = nullptr;
    std::vector<std::unique_ptr<COfficer>> officers;
    std::vector<std::unique_ptr<CSquad>> squads;
};
