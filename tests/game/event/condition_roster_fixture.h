// The mission action fixture grown into a small battlefield for the condition types: officers whose own
// squads are led by a member controller with a unit, member-tracked troops, one or two players, keyed areas
// with their block cells, the sample stage's set-up in slot 0 with its stage points, and on request a stage
// whose navigation grid holds two linked blocks. Conditions are made in group 0 (officer base 0, kOfficers
// officers in the block) and evaluated in place.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "game/battle/stage_layout_format.h"
#include "game/battle/stage_setup.h"
#include "game/event/event_condition.h"
#include "game/roster/battle_player.h"
#include "game/roster/unit_controller.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_manager.h"
#include "game/unit/unit.h"
#include "tests/game/event/mission_action_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/mission_file_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_mission.h"
#include "tools/content/stage_layout_writer.h"
#include "tools/content/sample_texts.h"
#include "tools/content/stage_main_data_writer.h"

class CConditionRosterFixture : public CMissionActionFixture {
protected:
    // The officers of the event group's block; index kOfficers is the player placeholder.
    static constexpr std::uint16_t kOfficers = 8;
    static constexpr std::uint16_t kPlayers = kOfficers;

    void TearDown() override {
        SetStageManager(nullptr);
        if (stage.navigationGrid != nullptr) stage.navigationGrid->Destroy();
        stage.navigationGrid = nullptr;
        SelectStageSetupSlot(0);
        ReleaseStageSetup();
        for (CEventCondition* condition : conditions) DestroyEventCondition(GetPool(5), condition);
        conditions.clear();
        CMissionActionFixture::TearDown();
        troops.clear();
    }

    // An officer of the team and kind standing at (x, z), its own squad led by a controller with a unit there.
    COfficer& AddOfficer(std::uint8_t team, std::uint8_t kind, float x, float z) {
        COfficer& officer = Add(team);
        officer.kind = kind;
        officer.SetPosition(x, z);
        for (std::uint16_t& slot : officer.followers) slot = COfficer::kFreeSlot;
        CSquad* squad = officer.GetSquad(0);
        squad->leader = &officer;
        squad->PlaceAt(x, z);
        squad->leaderMax = 100;
        squad->leaderStrength = 100;
        officer.ownSquad = squad;
        squad->members[0] = &AddTroop(x, z).controller;
        return officer;
    }

    // Makes the officer's own squad member-tracked with `count` members (slot 0 leading) at the points.
    void TrackMembers(COfficer& officer, std::initializer_list<std::pair<float, float>> points) {
        CSquad* squad = officer.ownSquad;
        squad->flags |= CSquad::kSpawned;
        std::uint32_t slot = 0;
        for (const auto& [x, z] : points) squad->members[slot++] = &AddTroop(x, z).controller;
        squad->memberCount = static_cast<std::uint8_t>(slot - 1);
    }

    // The officer's lead unit.
    CUnit& UnitOf(COfficer& officer) { return *officer.GetUnit(); }

    // Entry i of the roster's player list names the officer.
    void AddPlayer(COfficer& officer) {
        auto player = std::make_unique<CBattlePlayer>();
        player->officer = &officer;
        ASSERT_TRUE(roster->playerTable.PushBack(player.get()));
        players.push_back(std::move(player));
    }

    // An area keyed in group 0's column whose block list is the given blocks and whose anchor (a 500-unit cell)
    // lies in the first.
    CBattleArea& AddBlockArea(std::uint8_t key, std::initializer_list<std::pair<std::int8_t, std::int8_t>> blocks) {
        CBattleArea& area = AddArea(key);
        for (const auto& [x, z] : blocks) {
            area.cells[area.cellCount][0] = x;
            area.cells[area.cellCount][1] = z;
            ++area.cellCount;
        }
        area.anchor[0] = static_cast<std::uint16_t>(blocks.begin()->first * 5 + 2);
        area.anchor[1] = static_cast<std::uint16_t>(blocks.begin()->second * 5 + 2);
        return area;
    }

    // The sample stage layout with its points, loaded into stage set-up slot 0 from the sample mission.
    void LoadStageSetupWithPoints() {
        ReleaseFileReadManager();
        content::ArchiveContent files;
        content::AddSampleParamFiles(files);
        content::AddSampleTexts(files);
        files[kLayoutId] = {content::WriteStageLayout(content::SampleStageLayout())};
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        content::SMissionFileContent missionFile;
        missionFile.setup = content::SampleMissionSetup();
        missionBytes = content::WriteMissionFile(missionFile);
        SelectStageSetupSlot(0);
        ASSERT_NE(LoadStageSetup(missionBytes.data(), kLayoutId, 0, static_cast<std::uint32_t>(missionBytes.size())),
                  nullptr);
    }

    // A stage whose navigation grid holds blocks (0, 0) and (1, 0), linked.
    void LoadStage() {
        gridImage = content::WriteStageNavigationGrid(content::TwoCellGateGrid());
        stage.navigationGrid = CNavigationGrid::Create(gridImage.data(), static_cast<std::uint32_t>(gridImage.size()),
                                                       &stage, GetPool(5));
        ASSERT_NE(stage.navigationGrid, nullptr);
        SetStageManager(&stage);
    }

    // The condition of the entry in group 0; kept until tear-down.
    CEventCondition* Make(std::uint16_t type, const std::vector<std::uint16_t>& params) {
        std::uint8_t entry[CEventCondition::kEntryBytes] = {};
        WriteEntry(entry, type, params);
        CEventCondition* condition = CreateEventCondition(GetPool(5), entry, 0, 0, kOfficers);
        EXPECT_NE(condition, nullptr) << type;
        if (condition != nullptr) conditions.push_back(condition);
        return condition;
    }

    // result after one Evaluate that starts from `before`.
    std::uint8_t Result(std::uint16_t type, const std::vector<std::uint16_t>& params, std::uint8_t before = 0) {
        CEventCondition* condition = Make(type, params);
        if (condition == nullptr) return 0xEE;
        condition->result = before;
        condition->Evaluate();
        return condition->result;
    }

    static constexpr std::uint32_t kLayoutId = kStageLayoutResourceBase + 4;

    struct STroop {
        CUnitController controller;
        CUnit unit;
    };
    STroop& AddTroop(float x, float z) {
        troops.push_back(std::make_unique<STroop>());
        STroop& troop = *troops.back();
        troop.controller.unit = &troop.unit;
        troop.controller.position = {x, 0.0f, z, 1.0f};
        return troop;
    }

    std::vector<std::unique_ptr<STroop>> troops;
    std::vector<std::unique_ptr<CBattlePlayer>> players;
    std::vector<CEventCondition*> conditions;
    std::vector<std::uint8_t> missionBytes;
    std::vector<std::uint8_t> gridImage;
    CStageManager stage;
};
