// A running battle mission over the sample database with a roster of the test's own officers and players,
// one event group (index 0) with a timer and counters, and a HUD that records the lines posted to its
// windows; the group's actions and conditions are made and run from their entries.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/battle/battle_mission.h"
#include "game/data/progress_record.h"
#include "game/event/event_action.h"
#include "game/event/event_condition.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "app/ptr_array.h"
#include "game/roster/squad.h"
#include "tests/support/quiet_battle_hud.h"
#include "tests/support/roster_fixture.h"
#include "tests/support/sample_database_fixture.h"

// Records the lines the battle log and speech windows are given.
class CLineRecordingHud final : public CQuietBattleHud {
public:
    struct SLine {
        std::string text;
        std::int32_t colour;
        std::int32_t flag;
        const COfficer* officer;
        std::int32_t showPosition;
    };
    void PostBattleLogLine(const char* text, std::int32_t colour, std::int32_t /*icon*/, float /*displayTime*/,
                           std::int32_t flag) override {
        logLines.push_back({text, colour, flag, nullptr, 0});
    }
    void PostSpeechLine(const char* text, std::uint16_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                        std::uint16_t, std::int32_t flag, const COfficer* officer,
                        std::int32_t showPosition) override {
        speechLines.push_back({text, 0, flag, officer, showPosition});
    }
    void BlinkMapCell(std::int32_t cellX, std::int32_t cellZ, std::int32_t endless) override {
        blinks.push_back({cellX, cellZ, endless});
    }
    void PinMapCell(std::int32_t cellX, std::int32_t cellZ) override { pins.push_back({cellX, cellZ}); }
    void RemoveMapIconAt(std::int32_t kind, float x, float z) override {
        removedAt.push_back({kind, static_cast<std::int32_t>(x), static_cast<std::int32_t>(z)});
    }
    std::vector<SLine> logLines;
    std::vector<SLine> speechLines;
    std::vector<std::vector<std::int32_t>> blinks;
    std::vector<std::vector<std::int32_t>> pins;
    std::vector<std::vector<std::int32_t>> removedAt;
};

class CMissionActionFixture : public CSampleDatabaseFixture {
protected:
    CMissionActionFixture() : CSampleDatabaseFixture("mission_action_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        if (HasFatalFailure()) return;
        roster = CreateTestRoster(GetPool(5));
        ASSERT_NE(roster, nullptr);
        mission = CreateBattleMission(GetPool(5), GetPool(6));
        ASSERT_NE(mission, nullptr);
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        record = GetProgressRecord();
        for (std::uint32_t i = 0; i < kTimers; ++i) group.timers[i] = &timers[i];
        group.timerCount = kTimers;
        for (std::uint32_t i = 0; i < kCounters; ++i) group.counters[i] = &counters[i];
        group.counterCount = kCounters;
        groupPointer = &group;
        mission->eventGroups = &groupPointer;
        mission->eventGroupCount = 1;
        SetBattleHudService(&hud);
    }
    void TearDown() override {
        if (mission != nullptr) mission->runningActionCount = 0;
        for (CEventAction* action : kept) DestroyEventAction(GetPool(5), action);
        kept.clear();
        SetBattleHudService(nullptr);
        for (CGroupTimer*& timer : group.timers) timer = nullptr;
        for (CGroupCounter*& counter : group.counters) counter = nullptr;
        group.timerCount = 0;
        group.counterCount = 0;
        if (mission != nullptr) {
            mission->eventGroups = nullptr;
            mission->eventGroupCount = 0;
        }
        DestroyBattleMission();
        if (record != nullptr) record->Destroy();
        TakeBackLent();
        // The areas are the test's own: the roster gives them back, it never frees them.
        if (roster != nullptr) roster->areaTable.count = 0;
        ReleaseBattleRoster();
        officers.clear();
        areas.clear();
        CSampleDatabaseFixture::TearDown();
    }

    // The roster index of the first officer of the group RunAction's actions belong to.
    std::uint32_t groupOfficerBase = 0;

    // An officer on the field with an active squad.
    COfficer& Add(std::uint8_t team) {
        auto entry = std::make_unique<SOfficer>();
        COfficer& officer = entry->officer;
        officer.ownIndex = static_cast<std::uint32_t>(roster->officerTable.count);
        officer.team = team;
        officer.state = COfficer::kStateExists;
        entry->squad.flags = CSquad::kActive;
        officer.squads.PushBack(&entry->squad);
        EXPECT_TRUE(roster->officerTable.PushBack(&officer));
        officers.push_back(std::move(entry));
        return officer;
    }

    // An area of the roster, its id its place in the table; with key below 255, the roster's key table names
    // it by that key in group 0's column.
    CBattleArea& AddArea(std::uint8_t key = CBattleRoster::kNoArea) {
        auto area = std::make_unique<CBattleArea>();
        area->Init(0);
        const std::uint32_t index = static_cast<std::uint32_t>(roster->areaTable.count);
        area->id = static_cast<std::uint8_t>(index);
        if (key != CBattleRoster::kNoArea) roster->areaLayout[index].definition[0] = key;
        EXPECT_TRUE(roster->areaTable.PushBack(area.get()));
        areas.push_back(std::move(area));
        return *areas.back();
    }

    // A 32-byte event entry: the type, then the parameters from P1 on (the rest zero as given).
    template <class Params>
    static void WriteEntry(std::uint8_t* entry, std::uint16_t type, const Params& params) {
        entry[0] = static_cast<std::uint8_t>(type);
        entry[1] = static_cast<std::uint8_t>(type >> 8);
        std::uint32_t at = 2;
        for (const std::uint16_t p : params) {
            entry[at] = static_cast<std::uint8_t>(p);
            entry[at + 1] = static_cast<std::uint8_t>(p >> 8);
            at += 2;
        }
    }

    // Makes the action of the entry in group 0 (officer base groupOfficerBase, two officers, event 0), runs it
    // for the mask and answers Execute's result; -1 when it could not be made. With keep the action stays made (in
    // `kept`, destroyed at tear-down), so that a delayed one can wait in the mission.
    int RunAction(std::uint16_t type, std::initializer_list<std::uint16_t> params, std::uint8_t mask = 1,
                  bool keep = false) {
        std::uint8_t entry[CEventAction::kEntryBytes] = {};
        WriteEntry(entry, type, params);
        CEventAction* action = CreateEventAction(GetPool(5), entry, 0, 0, 0, groupOfficerBase, 2);
        EXPECT_NE(action, nullptr) << type;
        if (action == nullptr) return -1;
        const int result = action->Execute(mask);
        if (keep) {
            kept.push_back(action);
        } else {
            DestroyEventAction(GetPool(5), action);
        }
        return result;
    }

    // Makes the condition of the entry in group 0 (officer base 0, two officers), sets its result to start,
    // evaluates it and answers the result after; 0xFF when it could not be made.
    std::uint8_t RunCondition(std::uint16_t type, const std::vector<std::uint16_t>& params, std::uint8_t start = 0) {
        std::uint8_t entry[CEventCondition::kEntryBytes] = {};
        entry[0] = static_cast<std::uint8_t>(type);
        entry[1] = static_cast<std::uint8_t>(type >> 8);
        std::uint32_t at = 2;
        for (const std::uint16_t p : params) {
            entry[at] = static_cast<std::uint8_t>(p);
            entry[at + 1] = static_cast<std::uint8_t>(p >> 8);
            at += 2;
        }
        CEventCondition* condition = CreateEventCondition(GetPool(5), entry, 0, 0, 2);
        EXPECT_NE(condition, nullptr) << type;
        if (condition == nullptr) return 0xFF;
        condition->result = start;
        condition->Evaluate();
        const std::uint8_t result = condition->result;
        DestroyEventCondition(GetPool(5), condition);
        return result;
    }

    // The first n (1 or 2) officers become the players' officers; Add them first.
    void AddPlayers(std::uint32_t n) {
        for (std::uint32_t i = 0; i < n && i < 2; ++i) {
            playerRecords[i].officer = roster->GetOfficer(i);
            EXPECT_TRUE(roster->playerTable.PushBack(&playerRecords[i]));
        }
    }

    // Buffer b of group 0's data set, in the mission's own memory as the mission data copies it.
    void GiveGroupData(std::uint32_t b, const std::vector<std::uint8_t>& bytes) {
        auto* copy = static_cast<std::uint8_t*>(
            mission->owner->Allocate(static_cast<std::int32_t>(bytes.size()), nullptr));
        ASSERT_NE(copy, nullptr);
        std::memcpy(copy, bytes.data(), bytes.size());
        mission->dataSets[0].buffers[b] = copy;
        mission->dataSets[0].sizes[b] = static_cast<std::uint32_t>(bytes.size());
    }

    std::vector<CEventAction*> kept;

    struct SOfficer {
        ~SOfficer() { ReleaseArrayStorage(&officer.squads); }
        COfficer officer;
        CSquad squad;
    };
    static constexpr std::uint32_t kTimers = 2;
    static constexpr std::uint32_t kCounters = 4;

    CLineRecordingHud hud;
    CBattlePlayer playerRecords[2];
    CBattleRoster* roster = nullptr;
    CBattleMission* mission = nullptr;
    CProgressRecord* record = nullptr;
    std::vector<std::unique_ptr<SOfficer>> officers;
    std::vector<std::unique_ptr<CBattleArea>> areas;
    CMissionEventGroup group;
    CMissionEventGroup* groupPointer = nullptr;
    CGroupTimer timers[kTimers];
    CGroupCounter counters[kCounters];
};
