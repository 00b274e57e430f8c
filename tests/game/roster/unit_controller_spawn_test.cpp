// Where a controller's unit appears over a small hand-made stage with a seeded generator, the spawn's
// refusals and what the officer hands the new unit.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "spine/game_system_manager.h"
#include "game/data/param_database.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "game/stage/stage_main_data_format.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/unit_battle_fixture.h"
#include "game/data/text_tables.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr std::int32_t kCells = 10;
// The squad stands in cell (4, 4), whose centre is (2250, 2250).
constexpr std::int32_t kSquadCell = 4;
constexpr float kCentre = kSquadCell * 500.0f + 250.0f;
constexpr std::uint32_t kSeed = 0x2468ACE;
// Two draws per rejected try, 100 tries.
constexpr int kDrawsOfAllTries = 200;

enum class EStage { None, Open, AllBlockedInArea2, AllBlocked };

// The state the generator reaches from kSeed after n draws.
std::uint32_t StateAfterDraws(int n) {
    RandomState = kSeed;
    for (int i = 0; i < n; ++i) StepRandom();
    return RandomState.load();
}

class UnitControllerSpawnPointTest : public CEngineFixture {
protected:
    void SetUp() override {
        CEngineFixture::SetUp();
        savedRandom = RandomState.load();
        squad.areaCell[0] = squad.areaCell[1] = kSquadCell;
        squad.home[0] = squad.home[1] = kCentre;
        controller.squad = &squad;
    }
    void TearDown() override {
        SetStageAreaGrid(nullptr);
        *GetFieldGrid() = FieldGrid{};
        RandomState = savedRandom;
        CEngineFixture::TearDown();
    }

    // A 10 x 10 stage: every field cell free ground, every area cell of the collision kind and area byte.
    void MakeStage(EStage kind) {
        if (kind == EStage::None) return;
        const std::uint8_t collision = kind == EStage::Open ? 0 : 1;
        const std::uint8_t area = kind == EStage::AllBlockedInArea2 ? CAreaGrid::kBlockedArea : 0;
        areaCells.assign(kCells * kCells * SStageCellLayout::kBytes, 0);
        for (std::int32_t i = 0; i < kCells * kCells; ++i) {
            std::uint8_t* cell = &areaCells[static_cast<std::size_t>(i) * SStageCellLayout::kBytes];
            cell[SStageCellLayout::kCollisionKindByte] = collision;
            cell[SStageCellLayout::kAreaLayerByte] = area;
        }
        grid.width = grid.height = kCells;
        grid.cells = areaCells.data();
        SetStageAreaGrid(&grid);
        fieldCells.assign((kCells + 1) * kCells * FieldGrid::kCellBytes, 0);
        for (std::size_t i = 0; i < fieldCells.size(); i += FieldGrid::kCellBytes)
            fieldCells[i + 1] = FieldGrid::kPlacementFlag;
        FieldGrid* field = GetFieldGrid();
        field->cells = fieldCells.data();
        field->width = field->height = kCells;
        field->size = static_cast<std::uint32_t>(fieldCells.size());
    }

    CSquad squad;
    CUnitController controller{5};
    CAreaGrid grid;
    std::vector<std::uint8_t> areaCells;
    std::vector<std::uint8_t> fieldCells;
    std::uint32_t savedRandom = 0;
};

struct SPlacementCase {
    const char* name;
    EStage stage;
    std::uint8_t membersLeft;
    std::uint32_t slot;
    float heading;
    float x;
    float z;
};

TEST_F(UnitControllerSpawnPointTest, MembersStandByTheirSlotAroundTheSquadsCell) {
    const SPlacementCase cases[] = {
        {"a lone slot 0 stands on the centre", EStage::None, 0, 0, 0.0f, kCentre, kCentre},
        {"a lone slot 1 stands to +x and -z", EStage::None, 0, 1, 0.0f, kCentre + 100.0f, kCentre - 100.0f},
        {"a lone slot 2 stands to -x and +z", EStage::None, 0, 2, 0.0f, kCentre - 100.0f, kCentre + 100.0f},
        {"a lone slot 3 stands to +x and +z", EStage::None, 0, 3, 1.0f, kCentre + 100.0f, kCentre + 100.0f},
        {"slot 0 stands 100 behind the centre", EStage::None, 3, 0, 0.0f, kCentre - 100.0f, kCentre},
        {"slot 0 turns with the heading", EStage::None, 3, 0, kPi / 2, kCentre, kCentre + 100.0f},
        {"slot 4 stands 130 to the side", EStage::None, 3, 4, 0.0f, kCentre, kCentre + 130.0f},
        {"a slot past the table stands on the centre", EStage::None, 3, 9, 0.0f, kCentre, kCentre},
        {"an open stage takes the slot's point", EStage::Open, 0, 3, 0.0f, kCentre + 100.0f, kCentre + 100.0f},
        {"area 2 is taken though the grid blocks it", EStage::AllBlockedInArea2, 0, 3, 0.0f, kCentre + 100.0f,
         kCentre + 100.0f},
    };
    for (const SPlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        MakeStage(c.stage);
        squad.membersLeft = c.membersLeft;
        squad.facing = c.heading;
        RandomState = kSeed;
        zuno::S_VECTOR4 where = {};
        zuno::S_VECTOR4 facing = {1.0f, 0.0f, 0.0f, 0.0f};
        EXPECT_EQ(controller.ChooseSpawnPoint(c.slot, &where, &facing, 0), 1);
        EXPECT_NEAR(where.x, c.x, 1e-3f);
        EXPECT_NEAR(where.z, c.z, 1e-3f);
        EXPECT_EQ(where.w, 1.0f);
        EXPECT_EQ(RandomState.load(), kSeed) << "an accepted point draws nothing";
        EXPECT_NEAR(facing.x, std::cos(c.heading), 1e-5f);
        EXPECT_NEAR(facing.z, -std::sin(c.heading), 1e-5f);
        EXPECT_EQ(controller.homePosition.x, where.x);
        EXPECT_EQ(controller.homePosition.z, where.z);
    }
}

TEST_F(UnitControllerSpawnPointTest, AfterAHundredRejectedDrawsTheMemberStandsOnTheCentre) {
    MakeStage(EStage::AllBlocked);
    squad.membersLeft = 2;
    squad.facing = 0.3f;
    RandomState = kSeed;
    zuno::S_VECTOR4 where = {};
    zuno::S_VECTOR4 facing = {};
    EXPECT_EQ(controller.ChooseSpawnPoint(1, &where, &facing, 0), 0) << "the centre fails the last test too";
    EXPECT_EQ(where.x, kCentre);
    EXPECT_EQ(where.z, kCentre);
    const std::uint32_t drawn = RandomState.load();
    EXPECT_EQ(drawn, StateAfterDraws(kDrawsOfAllTries));
}

TEST_F(UnitControllerSpawnPointTest, TheRingOfficersPlacementGivesUpAfterAHundredTries) {
    COfficer officer;
    officer.kind = 11;
    officer.pos[0] = 7000.0f;
    officer.pos[1] = 6000.0f;
    controller.officer = &officer;

    // Without a stage the first draw is taken: 100 to 190 units from the centre.
    RandomState = kSeed;
    zuno::S_VECTOR4 where = {};
    zuno::S_VECTOR4 facing = {};
    EXPECT_EQ(controller.ChooseSpawnPoint(0, &where, &facing, 0), 1);
    const float distance = std::hypot(where.x - kCentre, where.z - kCentre);
    EXPECT_GE(distance, 100.0f - 1e-3f);
    EXPECT_LE(distance, 190.0f + 1e-3f);
    EXPECT_EQ(RandomState.load(), StateAfterDraws(2));

    // On a stage that refuses every point the ring stops after 100 tries at the centre, which the last test
    // refuses too: the unit stands on its officer.
    MakeStage(EStage::AllBlocked);
    RandomState = kSeed;
    EXPECT_EQ(controller.ChooseSpawnPoint(0, &where, &facing, 0), 0);
    EXPECT_EQ(RandomState.load(), StateAfterDraws(kDrawsOfAllTries));
    EXPECT_EQ(where.x, 7000.0f);
    EXPECT_EQ(where.z, 6000.0f);
    EXPECT_EQ(where.w, 0.0f);
}

TEST_F(UnitControllerSpawnPointTest, TheOfficersPendingPointIsTheCentreWhenAsked) {
    COfficer officer;
    officer.pendingPos[0] = 3000.0f;
    officer.pendingPos[1] = 4000.0f;
    officer.pendingFacing = 1.0f;
    controller.officer = &officer;
    squad.membersLeft = 0;
    zuno::S_VECTOR4 where = {};
    zuno::S_VECTOR4 facing = {};
    controller.ChooseSpawnPoint(0, &where, &facing, 0);
    EXPECT_EQ(where.x, kCentre);
    EXPECT_EQ(officer.pendingFacing, 1.0f) << "the placement waits for a spawn that uses it";
    controller.ChooseSpawnPoint(0, &where, &facing, 1);
    EXPECT_EQ(where.x, 3000.0f);
    EXPECT_EQ(where.z, 4000.0f);
    EXPECT_EQ(officer.pendingFacing, -1.0f);
}

TEST_F(UnitControllerSpawnPointTest, APointIsUsableInArea2OrWhereNothingStands) {
    const zuno::S_VECTOR4 point = {kCentre, 0.0f, kCentre, 1.0f};
    EXPECT_EQ(CUnitController::IsSpawnPointUsable(point), 1) << "no stage";
    MakeStage(EStage::Open);
    EXPECT_EQ(CUnitController::IsSpawnPointUsable(point), 1);
    EXPECT_EQ(CUnitController::IsSpawnPointUsable({-100.0f, 0.0f, 0.0f, 1.0f}), 0) << "off the grid";
    MakeStage(EStage::AllBlocked);
    EXPECT_EQ(CUnitController::IsSpawnPointUsable(point), 0);
    MakeStage(EStage::AllBlockedInArea2);
    EXPECT_EQ(CUnitController::IsSpawnPointUsable(point), 1);
}

// The spawn over the sample databases and a whole battle manager.
class UnitControllerSpawnTest : public CUnitBattleFixture {
protected:
    UnitControllerSpawnTest() : CUnitBattleFixture("unit_controller_spawn") {}

    void SetUp() override {
        CUnitBattleFixture::SetUp();
        if (HasFatalFailure()) return;
        content::AddSampleParamFiles(files);
        content::AddSampleTexts(files);
        StartBattle();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
        officer.state = COfficer::kStateExists;
        squad.leader = &officer;
        controller.squad = &squad;
        controller.officer = &officer;
        controller.characterId = 10;  // a sample officer's character
        controller.maxHealth = 500;
        controller.health = 300;
    }
    void TearDown() override {
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        CUnitBattleFixture::TearDown();
    }

    COfficer officer;
    CSquad squad;
    CUnitController controller{7};
};

TEST_F(UnitControllerSpawnTest, AComputerUnitWaitsForItsCharactersResources) {
    // Without a resource manager nothing loads on demand: the unit spawns, bound to its controller.
    const std::int32_t live = units->liveUnitCount;
    ASSERT_EQ(controller.SpawnUnit(), 1);
    ASSERT_NE(controller.unit, nullptr);
    EXPECT_EQ(units->liveUnitCount, live + 1);
    EXPECT_EQ(controller.unit->status.controller, &controller);

    // A resource manager whose pools hold nothing yet: no unit.
    ASSERT_NE(CreateGameSystemManager(&heap), nullptr);
    CUnitController waiting{8};
    waiting.squad = &squad;
    waiting.officer = &officer;
    waiting.characterId = controller.characterId;
    EXPECT_EQ(waiting.SpawnUnit(), 0);
    EXPECT_EQ(waiting.unit, nullptr);
    EXPECT_EQ(units->liveUnitCount, live + 1);
    ReleaseGameSystemManager();
}

TEST_F(UnitControllerSpawnTest, APlayersUnitSpawnsOnlyWhileTheUnitManagerHasRoom) {
    controller.state |= CUnitController::kStatePlayerCharacter;
    units->unitLimit = units->liveUnitCount;
    EXPECT_EQ(controller.SpawnUnit(), 0);
    EXPECT_EQ(controller.unit, nullptr);

    units->unitLimit = 400;
    ASSERT_EQ(controller.SpawnUnit(), 1);
    ASSERT_NE(controller.unit, nullptr);
    EXPECT_EQ(controller.unit->status.controller, &controller);
    EXPECT_EQ(controller.unit->status.maxHealth, 500);
    EXPECT_EQ(controller.unit->status.health, 300);
}

TEST_F(UnitControllerSpawnTest, TheNamedOfficerHandsItsUnitItsRecord) {
    CUnit* unit = units->SpawnExtraUnit(SampleParams());
    ASSERT_NE(unit, nullptr);
    controller.unit = unit;
    controller.state |= CUnitController::kStateNamedOfficer;
    controller.targetIndex = 12;
    officer.levelByte = 3;
    officer.gradeByte = 6;
    officer.unitKills = 9000;
    officer.appearance[0] = 4;
    officer.appearance[1] = 5;
    officer.appearanceIndex = 9;
    officer.state |= COfficer::kStatePlayerOfficer | COfficer::kStateBodyOut;
    unit->status.killCount = 2000;

    controller.ApplyOfficerToUnit();
    EXPECT_EQ(unit->level, 3);
    EXPECT_EQ(unit->grade, 6);
    EXPECT_EQ(unit->status.killCount, 9999) << "the kills add up to the cap";
    EXPECT_EQ(unit->appearance[0], 9) << "the appearance index overrides the first word";
    EXPECT_NE(unit->status.statusFlags.words[1] & 0x10u, 0u) << "a player's officer";
    EXPECT_NE(controller.state & CUnitController::kStateRetreatMirror, 0u) << "the body comes back retreated";
    EXPECT_NE(unit->status.statusFlags.words[0] & CUnitStatus::kRetreated, 0u);
    EXPECT_NE(unit->actionFlags.words[0] & 0x10000u, 0u);
    EXPECT_EQ(controller.targetIndex, CUnitController::kNoIndex) << "no live controller has the index";
}

TEST_F(UnitControllerSpawnTest, APlayerCharacterTakesItsOfficersAppearance) {
    CUnit* unit = units->SpawnExtraUnit(SampleParams());
    ASSERT_NE(unit, nullptr);
    controller.unit = unit;
    controller.state |= CUnitController::kStatePlayerCharacter;
    officer.levelByte = 1;
    officer.appearance[0] = 4;
    officer.appearance[1] = 5;
    officer.unitKills = 30;
    controller.ApplyOfficerToUnit();
    EXPECT_EQ(unit->level, 1);
    EXPECT_EQ(unit->appearance[0], 4);
    EXPECT_EQ(unit->appearance[1], 5);
    EXPECT_EQ(unit->status.killCount, 0) << "only a named officer's kills carry over";
}

}  // namespace
