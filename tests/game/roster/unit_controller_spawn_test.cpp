// Where a controller's unit appears over a small hand-made stage with a seeded generator, the spawn's
// refusals and what the officer hands the new unit.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "spine/game_system_manager.h"
#include "game/battle/battle_mission.h"
#include "game/camera/effect_manager.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "online/online_flags.h"
#include "game/camera/camera_director.h"
#include "game/roster/battle_area.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "game/stage/map_object.h"
#include "game/stage/stage_area_data.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_main_data_format.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/roster_fixture.h"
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
// Tests write this into RandomState just before a call, so the state afterwards shows how many
// draws the call made.
constexpr std::uint32_t kSeed = 0x2468ACE;
// Two draws per rejected try, 100 tries.
constexpr int kDrawsOfAllTries = 200;

// MakeStage turns these into cell bytes: None installs nothing, Open gives collision kind 0, and
// both blocked kinds give collision kind 1. The blocked pair differ in the area byte alone, which
// is kBlockedArea for AllBlockedInArea2 and 0 for AllBlocked.
enum class EStage { None, Open, AllBlockedInArea2, AllBlocked };

// The state the generator reaches from kSeed after n draws.
std::uint32_t StateAfterDraws(int n) {
    // This reseeds and steps the same global generator the tested code uses, so a state left by
    // that code is lost unless it was loaded beforehand.
    RandomState = kSeed;
    for (int i = 0; i < n; ++i) StepRandom();
    return RandomState.load();
}

class UnitControllerSpawnPointTest : public CEngineFixture {
protected:
    void SetUp() override {
        CEngineFixture::SetUp();
        // RandomState is global, so its value is kept here and put back in TearDown; otherwise the
        // seeds set by these tests would leak into later ones.
        savedRandom = RandomState.load();
        squad.areaCell[0] = squad.areaCell[1] = kSquadCell;
        squad.home[0] = squad.home[1] = kCentre;
        controller.squad = &squad;
    }
    void TearDown() override {
        // The global grid pointer and the field grid both point into members of this fixture, so
        // they are cleared before those members are destroyed.
        SetStageAreaGrid(nullptr);
        *GetFieldGrid() = FieldGrid{};
        RandomState = savedRandom;
        CEngineFixture::TearDown();
    }

    // A 10 x 10 stage: every field cell free ground, every area cell of the collision kind and area byte.
    void MakeStage(EStage kind) {
        // None leaves an earlier stage installed rather than removing it. In a table that calls
        // this for each row, the None rows must therefore come before the rows that have a stage.
        if (kind == EStage::None) return;
        const std::uint8_t collision = kind == EStage::Open ? 0 : 1;
        const std::uint8_t area = kind == EStage::AllBlockedInArea2 ? CAreaGrid::kBlockedArea : 0;
        areaCells.assign(kCells * kCells * SStageCellLayout::kBytes, 0);
        for (std::int32_t i = 0; i < kCells * kCells; ++i) {
            // Cells are packed records of kBytes bytes, so cell i starts at i * kBytes. The cast
            // keeps the index arithmetic unsigned.
            std::uint8_t* cell = &areaCells[static_cast<std::size_t>(i) * SStageCellLayout::kBytes];
            cell[SStageCellLayout::kCollisionKindByte] = collision;
            cell[SStageCellLayout::kAreaLayerByte] = area;
        }
        grid.width = grid.height = kCells;
        // The pointer is taken after the assign above, because assign may move the vector's
        // storage.
        grid.cells = areaCells.data();
        SetStageAreaGrid(&grid);
        // The buffer holds 11 * 10 = 110 cells, although width and height are both set to 10
        // below.
        fieldCells.assign((kCells + 1) * kCells * FieldGrid::kCellBytes, 0);
        // The loop advances a whole cell at a time and sets the second byte of each one; the other
        // bytes stay zero from the assign.
        for (std::size_t i = 0; i < fieldCells.size(); i += FieldGrid::kCellBytes)
            fieldCells[i + 1] = FieldGrid::kPlacementFlag;
        FieldGrid* field = GetFieldGrid();
        field->cells = fieldCells.data();
        field->width = field->height = kCells;
        // The size is in bytes, not cells: 110 * kCellBytes.
        field->size = static_cast<std::uint32_t>(fieldCells.size());
    }

    CSquad squad;
    CUnitController controller{5};
    CAreaGrid grid;
    // Backing store for grid.cells, which holds a bare pointer into it. Resizing this without
    // setting that pointer again would leave it dangling.
    std::vector<std::uint8_t> areaCells;
    std::vector<std::uint8_t> fieldCells;
    std::uint32_t savedRandom = 0;
};

// One placement row: membersLeft and heading are written to the squad, slot is passed to the call,
// and x and z are the expected position.
struct SPlacementCase {
    const char* name;
    EStage stage;
    std::uint8_t membersLeft;
    std::uint32_t slot;
    float heading;
    float x;
    float z;
};

// With membersLeft 0 the offsets ignore the heading: slot 3 at heading 1.0 still lands on (2350,
// 2350). With membersLeft 3 they turn with it: slot 0 stands 100 behind, which is (2150, 2250) at
// heading 0 and (2250, 2350) at a quarter turn.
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
        // Reseeding for each row lets the check below compare the state with kSeed itself: an
        // unchanged state means the slot's own point was accepted without a random try.
        RandomState = kSeed;
        zuno::S_VECTOR4 where = {};
        zuno::S_VECTOR4 facing = {1.0f, 0.0f, 0.0f, 0.0f};
        EXPECT_EQ(controller.ChooseSpawnPoint(c.slot, &where, &facing, 0), 1);
        EXPECT_NEAR(where.x, c.x, 1e-3f);
        EXPECT_NEAR(where.z, c.z, 1e-3f);
        EXPECT_EQ(where.w, 1.0f);
        EXPECT_EQ(RandomState.load(), kSeed) << "an accepted point draws nothing";
        // A heading h faces (cos h, -sin h), so a quarter turn faces (0, -1). That is why "behind"
        // becomes +z in the row that turns with the heading.
        EXPECT_NEAR(facing.x, std::cos(c.heading), 1e-5f);
        EXPECT_NEAR(facing.z, -std::sin(c.heading), 1e-5f);
        // The chosen point is also stored in the controller as its home position, so the call
        // changes the controller as well as its output arguments.
        EXPECT_EQ(controller.homePosition.x, where.x);
        EXPECT_EQ(controller.homePosition.z, where.z);
    }
}

TEST_F(UnitControllerSpawnPointTest, AfterAHundredRejectedDrawsTheMemberStandsOnTheCentre) {
    MakeStage(EStage::AllBlocked);
    // A non-zero count selects the offsets that turn with the heading, and slot 1 is not on the
    // centre, so ending exactly on the centre shows that the fallback was used.
    squad.membersLeft = 2;
    squad.facing = 0.3f;
    RandomState = kSeed;
    zuno::S_VECTOR4 where = {};
    zuno::S_VECTOR4 facing = {};
    // A result of 0 does not mean the output is untouched: the position is still written, here
    // with the squad's centre.
    EXPECT_EQ(controller.ChooseSpawnPoint(1, &where, &facing, 0), 0) << "the centre fails the last test too";
    EXPECT_EQ(where.x, kCentre);
    EXPECT_EQ(where.z, kCentre);
    // The state is copied to a local first, because StateAfterDraws overwrites RandomState while
    // it works out the expected value.
    const std::uint32_t drawn = RandomState.load();
    EXPECT_EQ(drawn, StateAfterDraws(kDrawsOfAllTries));
}

TEST_F(UnitControllerSpawnPointTest, TheRingOfficersPlacementGivesUpAfterAHundredTries) {
    COfficer officer;
    // Kind 11 selects the ring placement: a random point around a centre, in place of the slot
    // offsets used in the tests above.
    officer.kind = 11;
    // The officer stands far from the squad's centre at (2250, 2250), so the fallback onto the
    // officer checked below cannot be mistaken for a fallback onto the centre.
    officer.pos[0] = 7000.0f;
    officer.pos[1] = 6000.0f;
    controller.officer = &officer;

    // Without a stage the first draw is taken: 100 to 190 units from the centre.
    RandomState = kSeed;
    zuno::S_VECTOR4 where = {};
    zuno::S_VECTOR4 facing = {};
    EXPECT_EQ(controller.ChooseSpawnPoint(0, &where, &facing, 0), 1);
    // The height is left out: the ring is measured in the x-z plane. The bounds below are widened
    // by 1e-3 for float rounding at coordinates in the thousands.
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
    // The fallback onto the officer leaves w at 0, whereas the accepted slot points in the
    // placement test have w 1.
    EXPECT_EQ(where.w, 0.0f);
}

// The last argument of ChooseSpawnPoint decides whether the officer's pending point replaces the
// squad's centre. Using the point also consumes it: pendingFacing goes from 1 to -1, while a call
// that passes 0 leaves it alone.
TEST_F(UnitControllerSpawnPointTest, TheOfficersPendingPointIsTheCentreWhenAsked) {
    COfficer officer;
    officer.pendingPos[0] = 3000.0f;
    officer.pendingPos[1] = 4000.0f;
    officer.pendingFacing = 1.0f;
    controller.officer = &officer;
    // With membersLeft 0, slot 0 has no offset, so the result is the centre itself and can be
    // compared exactly with the pending point.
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

// The check is static and reads the installed stage. The same point passes without a stage, passes
// on open cells, fails on blocked cells with area byte 0, and passes again on blocked cells whose
// area byte is kBlockedArea.
TEST_F(UnitControllerSpawnPointTest, APointIsUsableInArea2OrWhereNothingStands) {
    const zuno::S_VECTOR4 point = {kCentre, 0.0f, kCentre, 1.0f};
    EXPECT_EQ(CUnitController::IsSpawnPointUsable(point), 1) << "no stage";
    MakeStage(EStage::Open);
    EXPECT_EQ(CUnitController::IsSpawnPointUsable(point), 1);
    // With a stage installed, a negative x lies outside the grid and is refused, although every
    // cell of this stage is open.
    EXPECT_EQ(CUnitController::IsSpawnPointUsable({-100.0f, 0.0f, 0.0f, 1.0f}), 0) << "off the grid";
    MakeStage(EStage::AllBlocked);
    EXPECT_EQ(CUnitController::IsSpawnPointUsable(point), 0);
    MakeStage(EStage::AllBlockedInArea2);
    EXPECT_EQ(CUnitController::IsSpawnPointUsable(point), 1);
}

// A ring officer's body rings the map object the stage links to the officer's home area, facing as the
// object does; without a linked object it rings its squad's cell.
class UnitControllerRingCentreTest : public CRosterPoolsFixture {
protected:
    void SetUp() override {
        CRosterPoolsFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so this one has to
        // stop by itself before it uses the pools.
        if (HasFatalFailure()) return;
        roster = CreateTestRoster(GetPool(5));
        ASSERT_NE(roster, nullptr);
        for (std::uint32_t i = 0; i < 2; ++i) {
            areas[i].Init(static_cast<std::uint8_t>(i));
            areas[i].id = static_cast<std::uint8_t>(i);
            // The table stores the addresses of this fixture's own areas, which is why TearDown
            // empties it again.
            ASSERT_TRUE(roster->areaTable.PushBack(&areas[i]));
        }
        // Unlike the first fixture, this one does not set squad.home, so the kCentre expected by
        // the fallback rows comes from the cell: 4 * 500 + 250 = 2250.
        squad.areaCell[0] = squad.areaCell[1] = kSquadCell;
        officer.kind = 11;
        // Home area 1 leaves area 0 free to serve as the wrong area in the cases.
        officer.homeArea = 1;
        controller.squad = &squad;
        controller.officer = &officer;
    }
    void TearDown() override {
        // The globals and the roster still refer to objects of the test. The stage manager is
        // unset first, then the area data, which was a local of the test body and is already gone.
        // The roster is null if SetUp failed early.
        SetStageManager(nullptr);
        stage.areaData = nullptr;
        // Setting the count to 0 drops the pointers to this fixture's areas before the base class
        // tears the roster's pools down.
        if (roster != nullptr) roster->areaTable.count = 0;
        CRosterPoolsFixture::TearDown();
    }

    CBattleRoster* roster = nullptr;
    std::array<CBattleArea, 2> areas;
    CSquad squad;
    COfficer officer;
    CUnitController controller{5};
    CStageManager stage;
};

TEST_F(UnitControllerRingCentreTest, TheRingStandsRoundTheMapObjectLinkedToTheHomeArea) {
    CStageAreaData data(roster->allocator);
    CMapObject object;
    ASSERT_NE(object.instance, nullptr);
    // The matrix is a flat array of rows: elements 0 to 2 are the first axis and 12 to 14 the
    // position. Height is not set, since the checks use x and z alone.
    float* m = object.instance->worldMatrix;
    // The object's first row points along (0.6, 0, -0.8), scaled by 2; it stands at (8000, 3000).
    m[0] = 1.2f;
    m[2] = -1.6f;
    m[12] = 8000.0f;
    m[14] = 3000.0f;
    struct SCase {
        const char* name;
        bool stageManager;
        std::uint32_t linkedArea;
        float x, z, facingX, facingZ;
    };
    // The expected facing has the object's scale removed: (1.2, -1.6) has length 2, which gives
    // (0.6, -0.8).
    const SCase cases[] = {
        {"the home area's linked object is the centre", true, 1, 8000.0f, 3000.0f, 0.6f, -0.8f},
        {"an object linked to another area is not", true, 0, kCentre, kCentre, 1.0f, 0.0f},
        {"without a stage the squad's cell is", false, 1, kCentre, kCentre, 1.0f, 0.0f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one data object, so the links of the previous row are cleared before the
        // new one is set; otherwise the row for the wrong area would still find the home area's
        // object.
        for (CStageAreaData::SGimmickRecord& record : data.gimmicks)
            for (CStageAreaData::SGimmickSubSlot& slot : record.subSlots) slot.mapObject = nullptr;
        // The first sub-slot is empty: the link is the first one that names an object.
        data.gimmicks[c.linkedArea].subSlots[1].mapObject = &object;
        stage.areaData = &data;
        SetStageManager(c.stageManager ? &stage : nullptr);
        // The same seed in each row gives the same random numbers, so what differs between rows is
        // the centre they are applied to.
        RandomState = kSeed;
        zuno::S_VECTOR4 where = {};
        zuno::S_VECTOR4 facing = {1.0f, 0.0f, 0.0f, 0.0f};
        EXPECT_EQ(controller.ChooseSpawnPoint(0, &where, &facing, 0), 1);
        // The distance is measured from the row's expected centre. The two possible centres are
        // thousands of units apart, so a ring around the wrong one cannot pass.
        const float distance = std::hypot(where.x - c.x, where.z - c.z);
        EXPECT_GE(distance, 100.0f - 1e-3f);
        EXPECT_LE(distance, 190.0f + 1e-3f);
        EXPECT_NEAR(facing.x, c.facingX, 1e-5f);
        EXPECT_NEAR(facing.z, c.facingZ, 1e-5f);
    }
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
        // The state is set to the existence bit alone; tests that need more bits either add to it
        // or assign it afresh with this bit included.
        officer.state = COfficer::kStateExists;
        squad.leader = &officer;
        controller.squad = &squad;
        controller.officer = &officer;
        controller.characterId = 10;  // a sample officer's character
        controller.maxHealth = 500;
        // Health is below the maximum so that a spawn mixing up the two values, or filling health
        // to the maximum, would be noticed.
        controller.health = 300;
    }
    void TearDown() override {
        // The database and text tables are released before the base fixture takes the battle down.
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
    // The second controller shares the squad, officer and character of the one that just spawned,
    // so its refusal comes from the resource manager created above and not from its data.
    waiting.characterId = controller.characterId;
    EXPECT_EQ(waiting.SpawnUnit(), 0);
    EXPECT_EQ(waiting.unit, nullptr);
    EXPECT_EQ(units->liveUnitCount, live + 1);
    ReleaseGameSystemManager();
}

TEST_F(UnitControllerSpawnTest, APlayersUnitSpawnsOnlyWhileTheUnitManagerHasRoom) {
    controller.state |= CUnitController::kStatePlayerCharacter;
    // Setting the limit to the current count leaves no free place, so the spawn must refuse and
    // leave the controller without a unit.
    units->unitLimit = units->liveUnitCount;
    EXPECT_EQ(controller.SpawnUnit(), 0);
    EXPECT_EQ(controller.unit, nullptr);

    units->unitLimit = 400;
    ASSERT_EQ(controller.SpawnUnit(), 1);
    ASSERT_NE(controller.unit, nullptr);
    EXPECT_EQ(controller.unit->status.controller, &controller);
    // The new unit takes both health values from its controller, so a wounded member comes back at
    // 300 of 500 rather than at full health.
    EXPECT_EQ(controller.unit->status.maxHealth, 500);
    EXPECT_EQ(controller.unit->status.health, 300);
}

// The unit is made directly and attached by hand, so the checks cover what ApplyOfficerToUnit does
// without the rest of SpawnUnit.
TEST_F(UnitControllerSpawnTest, TheNamedOfficerHandsItsUnitItsRecord) {
    CUnit* unit = units->SpawnExtraUnit(SampleParams());
    ASSERT_NE(unit, nullptr);
    controller.unit = unit;
    controller.state |= CUnitController::kStateNamedOfficer;
    // Nothing in this test has index 12, so the call is expected to clear the target instead of
    // keeping a stale index.
    controller.targetIndex = 12;
    officer.levelByte = 3;
    officer.gradeByte = 6;
    officer.unitKills = 9000;
    officer.appearance[0] = 4;
    officer.appearance[1] = 5;
    officer.appearanceIndex = 9;
    officer.state |= COfficer::kStatePlayerOfficer | COfficer::kStateBodyOut;
    // The unit already has kills of its own: 2000 + 9000 = 11000, which is cut to 9999.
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
    // The player bit is set without the named-officer bit. Level and appearance still reach the
    // unit, but the 30 kills below do not. With appearanceIndex left at its default, both
    // appearance words pass through unchanged.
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

// The fields up to standingEffect are inputs, and standingEffect is also an expected value, since
// the unit must show the same number. A minScale of 0 means the row does not check the scale.
struct SSpawnRecordCase {
    const char* name;
    std::uint32_t missionState;
    std::uint32_t squadFlags;
    std::uint32_t controllerState;
    std::uint8_t unitClass;
    std::uint8_t officerTeam;
    std::uint64_t officerState;
    std::uint8_t standingEffect;
    // What the spawned body shows.
    bool fadesIn;
    std::uint8_t exposureGroup;
    float minScale;
    float maxScale;
    std::uint8_t sideMark;
};

TEST_F(UnitControllerSpawnTest, TheSpawnRecordFollowsTheSquadTheControllerAndTheOfficer) {
    constexpr std::uint32_t kNamed = CUnitController::kStateNamedOfficer;
    constexpr std::uint32_t kPad = CUnitController::kStateHumanControlled;
    constexpr std::uint32_t kRepresentative = CUnitController::kStateRepresentative;
    constexpr std::uint8_t kOther = CUnitModel::kExposureOther;
    constexpr std::uint8_t kPartner = CUnitModel::kExposurePartner;
    const SSpawnRecordCase cases[] = {
        {"before the battle proper the body is there at once", 0, 0, 0, 2, 1, 0, 0, false, kOther, 0.0f, 100.0f,
         CUnit::kSideMarkOther},
        {"in the running battle it fades in", 1, 0, 0, 2, 1, 0, 0, true, kOther, 0.0f, 100.0f,
         CUnit::kSideMarkOther},
        {"a squad returning through its gate comes in unseen", 1, CSquad::kReturnFlag, 0, 2, 1, 0, 0, false,
         kOther, 0.0f, 100.0f, CUnit::kSideMarkOther},
        {"a pad-driven member is drawn as a partner", 1, 0, kPad, 2, 0, 0, 0, true, kPartner, 0.0f, 100.0f,
         CUnit::kSideMarkOther},
        {"rank and file vary in size", 1, 0, 0, 4, 0, 0, 0, true, kOther, 0.85f, 1.0f, CUnit::kSideMarkOther},
        {"an officer-led representative of entry class 3 stands large", 1, CSquad::kOfficerLed, kRepresentative,
         2, 0, 0, 0, true, kOther, 1.3f, 1.3f, CUnit::kSideMarkOther},
        {"an officer of team 2 is marked as one", 1, 0, kNamed, 2, 2, 0, 3, true, kOther, 0.0f, 100.0f,
         CUnit::kSideMarkEnemyOfficer},
        {"an officer of team 0 is marked as anyone", 1, 0, kNamed, 2, 0, 0, 1, true, kOther, 0.0f, 100.0f,
         CUnit::kSideMarkOther},
        {"a player's officer is marked as the player's", 1, 0, kNamed, 2, 0, COfficer::kStatePlayerOfficer, 0,
         true, kOther, 0.0f, 100.0f, CUnit::kSideMarkPlayerOfficer},
    };
    // The rows read both managers: the effect manager counts the standing effects started, and the
    // mission's state decides whether a body fades in.
    ASSERT_NE(CreateEffectManager(&heap), nullptr);
    CBattleMission* mission = CreateBattleMission(GetPool(5), GetPool(6));
    ASSERT_NE(mission, nullptr);
    for (const SSpawnRecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        mission->state = c.missionState;
        squad.flags = c.squadFlags;
        // The state is assigned rather than added to, so a player-officer bit from one row cannot
        // carry over into the next.
        officer.state = COfficer::kStateExists | c.officerState;
        officer.team = c.officerTeam;
        // Entry class 3 holds for every row, yet the large scale is expected just where the squad
        // is officer-led and the controller is its representative.
        officer.entryClass = 3;
        officer.standingEffect = c.standingEffect;
        CUnitController spawned{9};
        spawned.squad = &squad;
        spawned.officer = &officer;
        spawned.characterId = controller.characterId;
        spawned.state = c.controllerState;
        spawned.unitClass = c.unitClass;
        spawned.maxHealth = 500;
        spawned.health = 500;
        // The counter keeps growing over the rows, so each row compares the difference: 1 when the
        // officer has a standing effect, 0 otherwise.
        const std::int32_t starts = GetEffectManager()->standingEffectStarts;
        ASSERT_EQ(spawned.SpawnUnit(), 1);
        const CUnit& unit = *spawned.unit;
        // A fading body is recognised by a fade speed of exactly 6; the two sides are compared as
        // booleans, so rows that must not fade are checked too.
        EXPECT_EQ(unit.fadeSpeed == 6.0f, c.fadesIn);
        EXPECT_EQ(unit.model.exposureGroup, c.exposureGroup);
        // Rank and file may have any size from 0.85 to 1.0, while the representative's range of
        // 1.3 to 1.3 pins one value; the small margin absorbs rounding.
        if (c.minScale > 0.0f) {
            EXPECT_GE(unit.identity.scale, c.minScale - 1e-5f);
            EXPECT_LE(unit.identity.scale, c.maxScale + 1e-5f);
        }
        EXPECT_EQ(unit.sideMark, c.sideMark);
        EXPECT_EQ(unit.standingEffect, c.standingEffect);
        EXPECT_EQ(GetEffectManager()->standingEffectStarts - starts, c.standingEffect != 0 ? 1 : 0);
        EXPECT_EQ(unit.status.controller, &spawned);
        EXPECT_EQ(unit.status.unitClass, c.unitClass);
    }
    DestroyBattleMission();
}

TEST_F(UnitControllerSpawnTest, AGateSquadsFreeBodyStandsWhereARePlannedSquadsDropsIn) {
    squad.flags = CSquad::kGateOrderPending;
    ASSERT_EQ(controller.SpawnUnit(), 1);
    EXPECT_FALSE(controller.unit->IsControlLocked());
    // The first body's height serves as the reference, so the drop of 1500 is checked without
    // knowing the ground height. Both controllers share the squad, whose flags are read at the
    // moment of each spawn, so the change has to come between the two.
    const float standing = controller.unit->position.y;

    squad.flags = CSquad::kReplanRequested;
    CUnitController dropped{8};
    dropped.squad = &squad;
    dropped.officer = &officer;
    dropped.characterId = controller.characterId;
    ASSERT_EQ(dropped.SpawnUnit(), 1);
    EXPECT_FLOAT_EQ(dropped.unit->position.y, standing + 1500.0f);
}

TEST_F(UnitControllerSpawnTest, TheBodyFightsOnItsSquadsSideAndFollowsTheSquadWhenItChangesSides) {
    squad.team = 1;
    officer.team = 2;
    ASSERT_EQ(controller.SpawnUnit(), 1);
    EXPECT_EQ(controller.unit->status.side, 1) << "the squad's team, not its officer's";

    squad.team = 0;
    // Changing the squad's team does not by itself promise anything about a living body; this call
    // is what must bring the side from 1 to 0.
    controller.RefreshUnitFromOfficer();
    EXPECT_EQ(controller.unit->status.side, 0);

    // This controller has no squad set, so the side can come from the officer alone, whose team is
    // still 2.
    CUnitController alone{8};
    alone.officer = &officer;
    alone.characterId = controller.characterId;
    ASSERT_EQ(alone.SpawnUnit(), 1);
    EXPECT_EQ(alone.unit->status.side, 2) << "without a squad, its officer's team";
}

// One hand-over row. healthPhases is the expected phase count, and a requestedAction of 0 means
// that the row does not check for an action.
struct SOfficerHandCase {
    const char* name;
    std::uint32_t controllerState;
    std::uint64_t officerState;
    std::uint8_t team;
    std::uint8_t healthPhases;
    std::uint16_t requestedAction;
    std::uint8_t visible;
};

TEST_F(UnitControllerSpawnTest, TheOfficerHandsTheBodyItsLevelPhasesActionsAndVisibility) {
    constexpr std::uint32_t kNamed = CUnitController::kStateNamedOfficer;
    constexpr std::uint32_t kPlayer = CUnitController::kStatePlayerCharacter;
    const SOfficerHandCase cases[] = {
        {"a leading officer of team 1 sets up its leader phases", kNamed, COfficer::kStateLeader, 1, 2, 0, 1},
        {"a leading officer of team 2 as well", kNamed, COfficer::kStateLeader, 2, 2, 0, 1},
        {"a leading officer of team 0 does not", kNamed, COfficer::kStateLeader, 0, 0, 0, 1},
        {"a mission-placed officer starts its entry action", kNamed, COfficer::kStateFixedPlacement, 0, 0,
         1290 + 7, 1},
        {"a body that comes back retreated starts its hold", kNamed, COfficer::kStateBodyOut, 0, 0, 155, 1},
        {"a hidden player's officer's body is not shown", kPlayer, COfficer::kStateBodyHidden, 0, 0, 0, 0},
        {"a shown one is", kPlayer, 0, 0, 0, 0, 1},
    };
    // Each row gets a fresh unit and controller, so phases, requests and visibility set by an
    // earlier row cannot satisfy a later one.
    for (const SOfficerHandCase& c : cases) {
        SCOPED_TRACE(c.name);
        CUnit* unit = units->SpawnExtraUnit(SampleParams());
        ASSERT_NE(unit, nullptr);
        // The round maximum makes the thresholds easy to read: 700 and 400 are 70 and 40 percent
        // of 1000.
        unit->status.maxHealth = 1000;
        unit->status.health = 1000;
        CUnitController body{10};
        body.unit = unit;
        body.squad = &squad;
        body.officer = &officer;
        body.state = c.controllerState;
        officer.state = COfficer::kStateExists | c.officerState;
        officer.team = c.team;
        officer.levelByte = 4;
        // Every row has entry action 7, but the fixed-placement row alone expects it as a request,
        // at 1290 + 7 = 1297.
        officer.entryAction = 7;
        body.ApplyOfficerToUnit();
        EXPECT_EQ(unit->level, 4);
        EXPECT_EQ(unit->shownLevel, 4);
        EXPECT_EQ(unit->status.healthPhaseCount, c.healthPhases);
        if (c.healthPhases != 0) {
            EXPECT_EQ(unit->status.healthPhaseThresholds[0], 700);
            EXPECT_EQ(unit->status.healthPhaseThresholds[1], 400);
        }
        if (c.requestedAction != 0) {
            EXPECT_EQ(unit->requestedAction, c.requestedAction);
            EXPECT_NE(unit->requestFlags.words[0] & CUnit::kRequestAction, 0u);
        }
        EXPECT_EQ(unit->visible, c.visible);
    }
}

// A player's body takes over its player's camera set (sets 0 and 1 only) from the body that fell.
TEST_F(UnitControllerSpawnTest, APlayersBodyTakesOverItsPlayersCameraSet) {
    CCameraDirector director;
    director.setCount = 2;
    struct SCase {
        const char* name;
        std::int32_t player;
        std::int32_t cameraSet;
        bool director;
        bool bound;
    };
    // The player index kPlayers is one past the last valid one, so that row must be ignored rather
    // than index past the battle's players.
    const SCase cases[] = {
        {"player 0 on set 0", 0, 0, true, true},
        {"player 0 on set 1", 0, 1, true, true},
        {"a player without a set of its own", 0, CBattleManager::kNone, true, false},
        {"no camera director", 0, 0, false, false},
        {"a player past the battle's players", CBattleManager::kPlayers, 0, true, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CUnit* unit = units->SpawnExtraUnit(SampleParams());
        ASSERT_NE(unit, nullptr);
        controller.unit = unit;
        // Both sets are unbound before each row; otherwise a unit bound by an earlier row would
        // remain in the director.
        for (CPlayerCameraSet& set : director.sets) set.followCamera.unit = nullptr;
        battle->cameraDirector = c.director ? &director : nullptr;
        battle->cameraSet[0] = c.cameraSet;
        controller.AttachPlayerCameras(c.player);
        // The kNone row has no set to index, so set 0 is examined instead and must still be
        // without the unit.
        const std::int32_t set = c.cameraSet >= 0 && c.cameraSet < 2 ? c.cameraSet : 0;
        EXPECT_EQ(director.sets[set].followCamera.unit == unit, c.bound);
    }
    // The director is a local of this test, so the battle must let go of its address before the
    // function returns.
    battle->cameraDirector = nullptr;
    battle->cameraSet[0] = 0;
}

TEST_F(UnitControllerSpawnTest, OnlineSkill49TakesTheBattlesOnlineLevelWhenItIsHigher) {
    CFailingAllocator recordHeap{1 << 20};
    ASSERT_EQ(CProgressRecord::Create(&recordHeap), 1);
    CProgressRecord& record = *GetProgressRecord();
    CCharacterProgress& character = record.battle.players[0].character;
    // Emptying the slots first leaves exactly the two skills set below, which is why the unit must
    // end up with a count of 2.
    std::fill(std::begin(character.skillSlots), std::end(character.skillSlots), CCharacterProgress::kEmptySkill);
    character.skillSlots[0] = 49;
    character.skillSlots[1] = 3;
    // The levels in the cases are built from this rank, so rank + 2 is higher than the character's
    // own level whatever the rank is.
    const auto rank = static_cast<std::int32_t>(character.GetSkillRank());
    // The arena level byte of the battle section (7,131) is the battle's online level.
    constexpr std::size_t kOnlineLevelByte = 7131 - 7104;
    CUnit* unit = units->SpawnExtraUnit(SampleParams());
    ASSERT_NE(unit, nullptr);
    controller.unit = unit;
    // The expected set is filled through Add, so the test does not repeat how levels are stored in
    // skillValues. Skill 49 goes in before skill 3, as in the slots, because the results are
    // compared by position.
    const auto expected = [](std::int32_t level49, std::int32_t level3) {
        CSkillSet set{};
        set.Add(49, level49);
        set.Add(3, level3);
        return set;
    };
    struct SCase {
        const char* name;
        std::uint32_t onlineFlags;
        std::uint8_t onlineLevel;
        std::int32_t level49;
    };
    // Skill 3 keeps the character's rank in all three rows; the online level affects skill 49
    // alone. The value 255 stands for no level, so it must not count as a higher one.
    const SCase cases[] = {
        {"offline the level is the character's", 0, static_cast<std::uint8_t>(rank + 2), rank},
        {"online a higher level raises it", SOnlineFlags::kPlaying, static_cast<std::uint8_t>(rank + 2), rank + 2},
        {"online no level leaves it", SOnlineFlags::kPlaying, 255, rank},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        record.SetRunWord(kRunOnlineFlags, c.onlineFlags);
        record.battle.bytes7104[kOnlineLevelByte] = c.onlineLevel;
        controller.LoadPlayerSkills(0);
        const CSkillSet want = expected(c.level49, rank);
        // The same unit is loaded again for each row, so a count that stays at 2 also shows that
        // loading replaces the earlier skills instead of adding to them.
        EXPECT_EQ(unit->skills.skillCount, 2);
        EXPECT_EQ(unit->skills.skillValues[0][0], want.skillValues[0][0]);
        EXPECT_EQ(unit->skills.skillValues[0][1], want.skillValues[0][1]);
        EXPECT_EQ(unit->skills.skillValues[1][0], want.skillValues[1][0]);
    }
    // The record was created from recordHeap, a local, so it is destroyed while that heap still
    // exists.
    record.Destroy();
}

}  // namespace
