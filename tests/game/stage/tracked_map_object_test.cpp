/*
 * Tests map objects that change from frame to frame: one that measures its own movement, one that
 * plays a motion, and a trap that strikes units standing in it. The first two are built on their
 * own and driven through Update. The trap needs a stage and a battle, which its fixture makes from
 * generated archives and stage data before placing three units. A trap's Update settles whether it
 * is armed, from its display state or its gimmick, and takes one attack from the battle's pool for
 * each unit it strikes, so the tests count live attacks.
 */
#include "game/stage/tracked_map_object.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "game/battle/battle_manager.h"
#include "game/data/game_database.h"
#include "game/event/gimmick_event_controller.h"
#include "game/event/gimmick_event_manager.h"
#include "game/event/gimmick_path_table.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/stage/fragment_manager.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_model_block.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_shape_library.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/map_object_table_rig.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/gimmick_table_writer.h"
#include "tools/content/stage_model_block_writer.h"
#include "tools/content/stage_object_lists_writer.h"
#include "tools/content/stage_shape_library_writer.h"

namespace {

TEST(TrackedMapObjectTest, MovementAndTurnAreMeasuredForTheFrameTheyHappenIn) {
    CTrackedMapObject object(CTrackedMapObject::kFlags);
    float* world = object.instance->worldMatrix;
    world[0] = world[5] = world[10] = world[15] = 1.0f;
    world[12] = 100.0f;
    object.Update(nullptr, 1.0f / 60.0f);
    EXPECT_EQ(object.movement[0], 0.0f) << "the first frame has nothing to measure against";
    world[12] += 30.0f;
    // A quarter turn about Y.
    world[0] = 0.0f;
    // Rows 0 and 2 are the object's x and z axes: x now points along -z and z along +x.
    world[2] = -1.0f;
    world[8] = 1.0f;
    world[10] = 0.0f;
    object.Update(nullptr, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(object.movement[0], 30.0f);
    EXPECT_EQ(object.movement[3], 1.0f);
    EXPECT_NEAR(std::fabs(object.yawStep), 3.14159265f / 2.0f, 1e-5f);
    // The matrix is unchanged, so both values must fall back to 0 and not keep the last frame's.
    object.Update(nullptr, 1.0f / 60.0f);
    EXPECT_EQ(object.movement[0], 0.0f) << "standing still the next frame";
    EXPECT_NEAR(object.yawStep, 0.0f, 1e-6f);
}

TEST(AnimatedMapObjectTest, WithoutAMotionIdItStandsStillUntilAnActionGivesOne) {
    CAnimatedMapObject object(CAnimatedMapObject::kFlags);
    object.StateFlags() |= CMapObject::kUpdateWanted;
    object.instance->worldMatrix[12] = 5.0f;
    object.Update(nullptr, 0.5f);
    EXPECT_EQ(object.StateFlags() & CMapObject::kUpdateWanted, 0u);
    EXPECT_EQ(object.instance->worldMatrix[12], 5.0f);
    // StartMotion asks for updates even though no clip can be found for the id; the lack of one
    // shows in the next Update.
    object.StartMotion(0, true);
    EXPECT_NE(object.StateFlags() & CMapObject::kUpdateWanted, 0u);
    EXPECT_EQ(object.looping, 1u);
    // No stage holds the clip: the object stays where it is and leaves the per-frame pass.
    object.Update(nullptr, 0.5f);
    EXPECT_EQ(object.clip, nullptr);
    EXPECT_EQ(object.StateFlags() & CMapObject::kUpdateWanted, 0u);
    EXPECT_EQ(object.instance->worldMatrix[12], 5.0f);
}

// A trap (type 44) of one part whose shape is 200 x 200 across the ground and 50 high, at (1250, 0, 1250) in a
// battle with three units that set it off: one inside, one inside but far above the box, one outside.
class TrapMapObjectTest : public CArchiveFixture {
protected:
    TrapMapObjectTest() : CArchiveFixture("trap_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        // A failed ASSERT leaves just the function it stands in, so the caller has to ask for it
        // before going on.
        if (HasFatalFailure()) return;
        content::ArchiveContent files;
        content::AddSampleGameDatabase(files);
        // The archives must be on disk before the file manager and the database are created and
        // table 30 is loaded.
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6));
        ASSERT_NE(database, nullptr);
        ASSERT_EQ(database->LoadTable30(), 1);
        BattleCreateParams params;
        params.allocator = &heap;
        battle = CreateBattleManager(&heap, params);
        ASSERT_NE(battle, nullptr);
        BuildTable();
        if (HasFatalFailure()) return;
        // The trap's box covers 1150 to 1350 in x and z. The second unit is within that at (1300,
        // 1200) but 850 above the top at 50, and the third is 150 beyond the edge.
        const float positions[3][3] = {{1250.0f, 0.0f, 1250.0f}, {1300.0f, 900.0f, 1200.0f}, {1500.0f, 0.0f, 1250.0f}};
        for (int i = 0; i < 3; ++i) {
            units[i].position = {positions[i][0], positions[i][1], positions[i][2], 1.0f};
            units[i].identity.playerIndex = CUnitIdentity::kNoPlayer;
            units[i].status.side = 0;
            units[i].status.controller = &controller;
            battle->units[i] = &units[i];
        }
        battle->unitCount = 3;
        // The three units share one controller and officer, so a change of team holds for them
        // all.
        officer.team = 1;
        controller.officer = &officer;
    }

    void BuildTable() {
        content::SStageModelBlockFile model;
        model.types = {{44, 0}};
        model.nodeClasses = {{{1.0f, 2.0f, 1.0f}, 1}};
        model.materialClasses = {{0, 0, 0, 0}};
        content::SStageObjectListsFile file;
        file.nodes = {{0, 0, 0}};
        file.nodes[0].gimmick = gimmickKind;
        // Centre and half size: 25 - 25 to 25 + 25 gives heights 0 to 50, and 100 each way gives
        // 200 across, the same box as the shape below.
        file.groups = {{0, 1, {0, 25, 0}, {100, 25, 100}}};
        content::SStageListMesh mesh;
        mesh.shapeId = 0;
        file.meshes = {mesh};
        content::SStageShapeLibraryFile shapes;
        shapes.layers[0] = {{{{4, {-100, 0, -100}, {100, 50, 100}}}, false}};
        file.shapeLibrary = content::WriteStageShapeLibrary(shapes);
        content::SMapObjectBlock block;
        block.placements = {{0, {1250.0f, 0.0f, 1250.0f}}};
        file.mapObjectBlock = content::WriteMapObjectBlock(block);
        file.modelEntriesA = {{}};
        file.fixtures = {{}};
        section = content::WriteStageObjectLists(file);
        modelBytes = content::WriteStageModelBlock(model);
        const std::vector<std::uint8_t> library = content::WriteStageShapeLibrary(shapes);
        // Held in a member so that the bytes last beyond this function, as long as the library
        // made from them.
        shapeBytes = library;
        shapeLibrary = CStageShapeLibrary::Create(shapeBytes.data(), static_cast<std::uint32_t>(shapeBytes.size()), &heap);
        ASSERT_NE(shapeLibrary, nullptr);
        parts.Build(section, modelBytes, &manager, 60, &heap, shapeLibrary);
        table = parts.table;
        ASSERT_NE(table, nullptr);
        // The cast gives null unless the table made a trap from type 44.
        trap = dynamic_cast<CTrapMapObject*>(table->objects[0]);
        ASSERT_NE(trap, nullptr);
    }

    void TearDown() override {
        // TearDown runs even when SetUp failed, hence the null checks. The units belong to the
        // fixture, not to the battle, so the battle is left with none before it is freed.
        if (battle != nullptr) battle->unitCount = 0;
        parts.Release();
        if (shapeLibrary != nullptr) shapeLibrary->Release();
        FreeBattleManager();
        ReleaseGameDatabase();
        ReleaseFileReadManager();
        CArchiveFixture::TearDown();
    }

    // Strikes stay live between the updates of these tests, so the count grows by one for each
    // unit struck in a frame.
    std::int32_t LiveAttacks() const { return battle->attackInstancePool->pool.activeCount; }

    // The trap node's gimmick kind (0xFF: none).
    std::uint8_t gimmickKind = 0xFF;
    CFailingAllocator heap{64 << 20};
    CBattleManager* battle = nullptr;
    CStageManager manager;
    std::vector<std::uint8_t> section;
    std::vector<std::uint8_t> modelBytes;
    std::vector<std::uint8_t> shapeBytes;
    CStageShapeLibrary* shapeLibrary = nullptr;
    SMapObjectTableRig parts;
    CMapObjectTable* table = nullptr;
    CTrapMapObject* trap = nullptr;
    CUnit units[3];
    CUnitController controller;
    COfficer officer;
};

TEST_F(TrapMapObjectTest, InsideIsThePartsBoxAcrossTheGroundAtAnyHeight) {
    EXPECT_TRUE(trap->IsInside(units[0]));
    EXPECT_TRUE(trap->IsInside(units[1])) << "far above the box";
    EXPECT_FALSE(trap->IsInside(units[2]));
}

TEST_F(TrapMapObjectTest, AnArmedTrapStrikesEveryEligibleUnitInsideEveryFrame) {
    // State 3 disarms the trap and state 1 arms it; triggered shows the change at the next Update.
    trap->SetDisplayState(3);
    const std::int32_t before = LiveAttacks();
    trap->Update(parts.modelBlock, 1.0f / 60.0f);
    EXPECT_EQ(trap->triggered, 0u);
    EXPECT_EQ(LiveAttacks(), before) << "disarmed";

    trap->SetDisplayState(1);
    for (int frame = 1; frame <= 2; ++frame) {
        trap->Update(parts.modelBlock, 1.0f / 60.0f);
        EXPECT_EQ(trap->triggered, 1u);
        EXPECT_EQ(LiveAttacks(), before + 2 * frame) << "the two units inside, frame " << frame;
    }
    // The battle's world unit takes its side from the team of the struck unit's officer: team 1
    // gives 0, and team 2 below gives 1.
    EXPECT_EQ(battle->worldUnit.status.side, 0) << "officers of team 1 draw side 0";
    // A unit that is spared or has no controller is not struck; an officer of another team draws side 1.
    units[0].status.controller = nullptr;
    // With its controller gone the first unit drops out and the second is struck alone, so the
    // count goes from 4 to 4 + 1 = 5.
    officer.team = 2;
    trap->Update(parts.modelBlock, 1.0f / 60.0f);
    EXPECT_EQ(LiveAttacks(), before + 5);
    EXPECT_EQ(battle->worldUnit.status.side, 1);
    EXPECT_EQ(battle->attackInstancePool->pool.activeCount, before + 5);
    // Bit 0x10 spares the second unit as well and the third is outside, so nothing is added.
    units[1].stateFlags.words[0] |= 0x10;
    trap->Update(parts.modelBlock, 1.0f / 60.0f);
    EXPECT_EQ(LiveAttacks(), before + 5);
}

TEST_F(TrapMapObjectTest, DisplayStateZeroKeepsTheTrapAsItWasWithoutItsGimmick) {
    // State 0 neither arms nor disarms: triggered keeps its value, 0 in this half of the test and
    // 1 in the next.
    trap->SetDisplayState(0);
    const std::int32_t before = LiveAttacks();
    trap->Update(parts.modelBlock, 1.0f / 60.0f);
    EXPECT_EQ(trap->triggered, 0u);
    EXPECT_EQ(LiveAttacks(), before);
    // Armed before, it stays armed and shows itself in state 1.
    trap->triggered = 1;
    trap->Update(parts.modelBlock, 1.0f / 60.0f);
    EXPECT_EQ(trap->GetDisplayState(), 1);
    EXPECT_EQ(LiveAttacks(), before + 2);
}

// A trap whose node names gimmick kind 0.
class TrapGimmickTest : public TrapMapObjectTest {
protected:
    // This has to happen in the constructor, because SetUp builds the table and writes the kind
    // into the trap's node.
    TrapGimmickTest() { gimmickKind = 0; }
};

// The gimmick events arm the trap: its controller writes its serial into the trap, and once the controller's
// first unit has started (flag 0x20) a unit inside sets the trap off, which then shows and strikes.
TEST_F(TrapGimmickTest, ItsGimmicksFirstUnitStartingArmsTheTrap) {
    constexpr std::uint16_t kAttackBitCondition = 12;
    constexpr std::uint16_t kSetVariableAction = 14;
    SetStageManager(&manager);
    manager.mapObjects = table;
    CGimmickEventManager* gimmicks = CGimmickEventManager::Create(&heap, &heap);
    ASSERT_NE(gimmicks, nullptr);
    // One event unit with a single condition and a single action. The 5 in the condition is the
    // number handed to MarkAttackUsed later, and until that call the unit does not start.
    content::GimmickUnitRecord unit;
    unit.conditions.resize(1);
    unit.conditions[0].type = kAttackBitCondition;
    unit.conditions[0].params[0] = 5;
    unit.conditions[0].params[1] = 1;
    unit.actions.resize(1);
    unit.actions[0].type = kSetVariableAction;
    unit.actions[0].params[0] = 0;
    unit.actions[0].params[1] = 1;
    const std::vector<content::GimmickKindBlock> kinds = {{{unit}}};
    // These bytes stay in place until the manager is destroyed at the end of the test.
    std::vector<std::uint8_t> events = content::WriteGimmickTable(kinds);
    ASSERT_EQ(gimmicks->TakeEventTable(events.data(), static_cast<std::uint32_t>(events.size()), false), 1);
    ASSERT_EQ(gimmicks->AddController(trap, static_cast<std::uint32_t>(trap->index)), 1);
    EXPECT_EQ(trap->gimmickId, 0) << "the controller's serial";
    // State 1 would arm the trap by itself, so state 0 leaves the decision to the gimmick.
    trap->SetDisplayState(0);
    const std::int32_t before = LiveAttacks();

    gimmicks->StepFrame(1.0f, false);
    trap->Update(parts.modelBlock, 1.0f / 60.0f);
    EXPECT_EQ(trap->triggered, 0u) << "the unit has not started";
    EXPECT_EQ(LiveAttacks(), before);

    // The order matters: the attack is marked, StepFrame finds the condition met and starts the
    // unit, and the trap's Update then sees that its gimmick has started.
    gimmicks->MarkAttackUsed(5);
    gimmicks->StepFrame(1.0f, false);
    ASSERT_NE(gimmicks->GetController(0)->FirstUnitFlags() & CGimmickEventUnit::kStarted, 0);
    trap->Update(parts.modelBlock, 1.0f / 60.0f);
    EXPECT_EQ(trap->triggered, 1u);
    EXPECT_EQ(trap->GetDisplayState(), 1);
    EXPECT_EQ(LiveAttacks(), before + 2) << "the two units inside";

    // The gimmick objects and the global stage pointer are cleared while the table still exists,
    // since TearDown releases it right after the test.
    CGimmickEventManager::Destroy();
    CGimmickPathTable::Destroy();
    manager.mapObjects = nullptr;
    SetStageManager(nullptr);
}

}  // namespace
