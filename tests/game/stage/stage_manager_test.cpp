/*
 * Checks the stage manager first on a stage wired by hand, then on the complete sample stage. The
 * hand-made one sets a flat height field, a cell grid and four map objects straight into the
 * manager's members, so that ground queries, numbered commands and saves run without any files.
 * The later tests build the stage through CStageManager::Create; most then call FinishLoad,
 * several after ResetForBattle, and step it with Update to watch gates, sounds, moving objects and
 * water. The stage, battle, gimmick, environment and render-setting objects are process-wide, so
 * what one test leaves standing can reach the next. Counting heaps show whether a release or a
 * failed set-up gave everything back.
 */
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object_lists_format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/input_stream.h"
#include "engine/render/light_map_parameter.h"
#include "engine/scene/height_field.h"
#include "game/battle/battle_manager.h"
#include "app/game_object.h"
#include "game/event/gimmick_event_controller.h"
#include "game/event/gimmick_event_manager.h"
#include "game/event/gimmick_zone.h"
#include "game/event/gimmick_path_table.h"
#include "game/seams/seam_log.h"
#include "game/stage/area_grid.h"
#include "game/stage/gate_map_object.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "engine/render/shader_state_manager.h"
#include "game/stage/scene_render_settings.h"
#include "tests/support/map_object_test_table.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_area_data.h"
#include "game/stage/stage_environment.h"
#include "game/stage/stage_height_grid.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_main_data_format.h"
#include "game/stage/stage_motion_set.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_param_table.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_point_list.h"
#include "game/stage/stage_shaders.h"
#include "game/stage/stage_switch_table.h"
#include "game/stage/tracked_map_object.h"
#include "game/stage/sweep_query.h"
#include "game/sound/se_manager.h"
#include "game/sound/se_request.h"
#include "game/sound/sound_system.h"
#include "game/unit/unit.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/graphics_device_fixture.h"
#include "tests/support/sample_stage_fixture.h"
#include "tests/support/sound_frame.h"
#include "tools/content/height_field_writer.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "tools/content/pool_file_writer.h"
#include "tools/content/sample_music.h"
#include "tools/content/sample_sound_banks.h"
#include "tools/content/sample_stage.h"
#include "tools/content/sample_terrain.h"
#include "tools/content/stage_main_data_writer.h"
#include "tools/content/stage_param_writer.h"
#include "tools/content/stage_records_writer.h"

namespace {

constexpr float kGround = 10.0f;
// The height field stores its heights quantised between 0 and 100, so a height of 10 need not come
// back exactly.
constexpr float kTolerance = 1e-2f;
constexpr std::uint16_t kCells = 20;

// A stage without a stage object: flat ground at kGround over 100,000 units, a 20 x 20 map cell grid whose
// cells carry attribute 5 and region 1 (2 from x = 5,000), a matching height grid, three map objects.
class StageManagerTest : public ::testing::Test {
protected:
    // Builds the parts first and hands them to the stage at the end. The height grid is only
    // prepared as bytes and stage.heightGrid stays null, because several tests check what the
    // queries answer without one; UseHeightGrid adds it.
    void SetUp() override {
        content::SHeightFieldImage image;
        image.cellsX = 20;
        image.cellsZ = 20;
        image.cellSize = 5000.0f;
        image.minHeight = 0.0f;
        image.maxHeight = 100.0f;
        // Heights sit on the corners of the cells, so 20 cells a side need 21 * 21 = 441 values.
        image.heights.assign(21 * 21, content::QuantiseHeight(kGround, 0.0f, 100.0f));
        const std::vector<std::uint8_t> field = content::WriteHeightField(image);
        zuno::CByteArrayInputStream stream;
        stream.SetData(field.data(), static_cast<std::uint32_t>(field.size()));
        heightField = zuno::LoadHeightField(&stream, &heap);
        ASSERT_NE(heightField, nullptr);

        std::vector<content::SStageCell> cells(kCells * kCells);
        // Cells run row by row, so i % kCells is the column: columns 0 to 9 get area code 1 and 10
        // to 19 get code 2. With cells of 500 units the change falls at x = 10 * 500 = 5,000. The
        // surface word holds 5 in all four of its nibbles, which is the attribute the queries
        // expect.
        for (std::uint32_t i = 0; i < cells.size(); ++i)
            cells[i] = {.areaCode = static_cast<std::uint8_t>(i % kCells < 10 ? 1 : 2), .surface = 0x5555};
        cellBytes = content::WriteStageCellGridSection(cells);
        cellGrid.width = kCells;
        cellGrid.height = kCells;
        // The grid points into cellBytes and keeps no copy here, so that vector must not be
        // resized or reassigned while the stage is in use.
        cellGrid.cells = cellBytes.data();

        content::SStageHeightGrid grid;
        grid.width = kCells;
        grid.height = kCells;
        grid.heights.assign((kCells + 1) * (kCells + 1), 0);
        heightGridBytes = content::WriteStageHeightGridSection(grid);

        // The order fixes the table indices: gate 0, keyed 1, flagged 2, hiddenType 3. The objects
        // are members of the fixture and not heap blocks, so the table has to be released before
        // the fixture itself goes, which TearDown does.
        table = CreateTestMapObjectTable(&heap, {&gate, &keyed, &flagged, &hiddenType});
        ASSERT_NE(table, nullptr);
        gate.type = CMapObject::kGateType;
        // Group 3 ties this object to the entry in list 8, which is how a command with key 12
        // finds it. Its display state starts at 3 so that the next step of the cycle shows the
        // wrap to 0.
        keyed.groupIndex = 3;
        keyed.SetDisplayState(3);
        // The mark sits in the node's flags and not in the object, so commands 100 and 101 have to
        // look through the node to pick this object out.
        flaggedNode[SStageNodeLayout::kFlags] = CMapObjectTable::kFlaggedNodeFlag;
        flagged.node = flaggedNode;
        flagged.StateFlags() |= CMapObject::kViewBits;
        // One entry, so a lookup has to stop after key 12; key 13 is absent.
        lists.list8 = {1, keyedEntry};

        stage.allocator = &heap;
        stage.heightField = heightField;
        stage.areaGrid = &cellGrid;
        stage.mapObjects = table;
        stage.objectLists = &lists;
    }

    // The byte count comes last, after all that the fixture and the gimmick tests put on the heap
    // is gone. The null checks serve tests that never asked for a height grid and a SetUp that
    // stopped at a failed assertion. Objects a test makes beyond these are its own to release.
    void TearDown() override {
        if (stage.heightGrid != nullptr) stage.heightGrid->Release();
        ReleaseTestMapObjectTable(table);
        if (heightField != nullptr) heightField->Release();
        CGimmickEventManager::Destroy();
        CGimmickPathTable::Destroy();
        EXPECT_EQ(heap.BytesInUse(), 0);
    }

    void UseHeightGrid() {
        stage.heightGrid =
            CreateStageHeightGrid(heightGridBytes.data(), static_cast<std::uint32_t>(heightGridBytes.size()), &heap);
        // A failed ASSERT leaves only this helper and not the test that called it, which would
        // then go on without a grid.
        ASSERT_NE(stage.heightGrid, nullptr);
    }

    // Asks for the height alone. With no attribute wanted the query succeeds even though there is
    // no height grid. The height starts at -1, so a query that writes nothing cannot pass for
    // ground level.
    float Ground(float x, float z, int* result = nullptr) {
        const float point[4] = {x, 0.0f, z, 1.0f};
        float height = -1.0f;
        const int answer = stage.QueryGround(point, &height, nullptr, nullptr);
        if (result != nullptr) *result = answer;
        return height;
    }

    // Declared first and therefore destroyed last, after the members below that may have been
    // allocated from it.
    CFailingAllocator heap{1 << 21};
    zuno::CHeightField* heightField = nullptr;
    std::vector<std::uint8_t> cellBytes;
    std::vector<std::uint8_t> heightGridBytes;
    CAreaGrid cellGrid;
    CMapObjectTable* table = nullptr;
    CMapObject gate;
    CMapObject keyed;
    // The flagged object keeps a pointer to these bytes, so they live in the fixture beside it and
    // not inside SetUp.
    std::uint8_t flaggedNode[SStageNodeLayout::kBytes] = {};
    CMapObject flagged;
    CMapObject hiddenType;
    // List 8 holds key 12 for group 3.
    const std::uint8_t keyedEntry[4] = {12, 0, 3, 0};
    CStageObjectLists lists;
    CStageManager stage;
};

TEST_F(StageManagerTest, GroundHeightCarriesTheStageOffsetAndEachBoxThePointLiesIn) {
    struct Case {
        std::int32_t stage;
        float x;
        float z;
        float added;
    };
    // Stage 1 adds 1.5 over its whole ground and 2 more inside either box, hence 3.5 inside and
    // 1.5 outside. A point lying exactly on a corner counts as inside. Stage 3 has neither an
    // offset nor a box at its point.
    const Case cases[] = {
        {1, 15000.0f, 45000.0f, 3.5f},  // inside the first box
        {1, 13500.0f, 43500.0f, 3.5f},  // on its corner
        {1, 31500.0f, 36500.0f, 3.5f},  // on the second box's far corner
        {1, 1000.0f, 1000.0f, 1.5f},    // in neither
        {12, 27000.0f, 20000.0f, 3.0f},
        {7, 15000.0f, 45000.0f, 1.0f},
        {3, 15000.0f, 45000.0f, 0.0f},
    };
    for (const Case& c : cases) {
        stage.stageIndex = c.stage;
        // Runs again on the same stage for each case, so the fixes have to replace the previous
        // ones and not add to them: stage 1 is applied four times and still gives 3.5, and stage 3
        // comes after stage 7 and has to be back at 0.
        stage.ApplyStageHeightFixes();
        int result = 0;
        EXPECT_NEAR(Ground(c.x, c.z, &result), kGround + c.added, kTolerance) << c.stage << " " << c.x;
        EXPECT_EQ(result, 1);
    }
}

TEST_F(StageManagerTest, NonFiniteCoordinatesAnswerTheDefaultHeightWithoutTouchingTheGround) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Ordered comparisons with NaN are false, so a plain test for being below or above a limit
    // lets it through, and turning NaN or infinity into an integer cell index is undefined
    // behaviour. Both the x and the z coordinate are tried.
    const float points[][2] = {{kNan, 100.0f}, {kInf, 100.0f}, {-kInf, 100.0f}, {100.0f, kNan}};
    for (const auto& p : points) {
        const float point[4] = {p[0], 0.0f, p[1], 1.0f};
        // Set to 99 before each of the three queries, so the 0 has to be written by that query and
        // cannot be left over from the one before.
        float height = 99.0f;
        EXPECT_EQ(stage.QueryGround(point, &height, nullptr, nullptr), 0);
        EXPECT_EQ(height, 0.0f);
        height = 99.0f;
        EXPECT_EQ(stage.QueryHeight(point, &height), 0);
        EXPECT_EQ(height, 0.0f);
        height = 99.0f;
        EXPECT_EQ(stage.QueryPoint(point, &height, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(height, 0.0f);
    }
}

TEST_F(StageManagerTest, AnAttributeNeedsTheHeightGridAndAPointInsideIt) {
    const float point[4] = {1200.0f, 0.0f, 700.0f, 1.0f};
    float height = 0.0f;
    std::uint32_t attribute = 0;
    // The result is 0 because an attribute was asked for and there is no height grid to answer it;
    // the height is still filled in. A caller that needs only the height must not read this 0 as a
    // missing ground.
    EXPECT_EQ(stage.QueryGround(point, &height, nullptr, &attribute), 0);
    EXPECT_NEAR(height, kGround, kTolerance);

    UseHeightGrid();
    EXPECT_EQ(stage.QueryGround(point, &height, nullptr, &attribute), 1);
    EXPECT_EQ(attribute, 5u);
    // 20 * 500 + 1 = 10,001 lies one unit past the cell grid but well inside the 100,000 units of
    // the height field, so it is the attribute and not the ground that is missing.
    const float outside[4] = {kCells * 500.0f + 1.0f, 0.0f, 700.0f, 1.0f};
    EXPECT_EQ(stage.QueryGround(outside, &height, nullptr, &attribute), 0);
}

TEST_F(StageManagerTest, TheLastSurfaceZoneHoldingThePointOverridesTheCellAttribute) {
    UseHeightGrid();
    CGimmickEventManager* gimmicks = CGimmickEventManager::Create(&heap, &heap);
    ASSERT_NE(gimmicks, nullptr);
    struct SZone {
        std::int32_t kind;
        std::uint8_t id;
        float box[6];
        std::int32_t attribute;
    };
    // At (1200, 0, 700) all three boxes hold the point. Zone 1 wins over zone 0 because it was
    // added later, giving 9, and zone 2 is passed over for its kind although it comes last. Zone 1
    // is flat, with 0 as both its lowest and highest y, so the bounds have to be inclusive for it
    // to hold anything.
    const SZone zones[] = {
        {CGimmickZone::kSurface, 0, {1000, -10, 500, 2000, 10, 1000}, 7},
        {CGimmickZone::kSurface, 1, {1200, 0, 700, 1300, 0, 800}, 9},  // the point lies on its corner
        {CGimmickZone::kAttackA, 2, {0, -10, 0, 5000, 10, 5000}, 11},  // an attack zone has no surface
    };
    for (const SZone& z : zones) {
        CGimmickZone* zone = NewGameObject<CGimmickZone>(&heap);
        ASSERT_NE(zone, nullptr);
        zone->kind = z.kind;
        zone->zoneId = z.id;
        zone->permanent = 1;
        for (int k = 0; k < 3; ++k) {
            zone->boxMin[k] = z.box[k];
            zone->boxMax[k] = z.box[3 + k];
        }
        zone->parameter = z.attribute;
        // The manager owns the zone from here: the test never frees it, and the heap has to be
        // empty once TearDown has destroyed the manager.
        gimmicks->AddZone(zone);
    }
    const float point[4] = {1200.0f, 0.0f, 700.0f, 1.0f};
    float height = 0.0f;
    std::uint32_t attribute = 0;
    EXPECT_EQ(stage.QueryGround(point, &height, nullptr, &attribute), 1);
    EXPECT_EQ(attribute, 9u);
    // Inside zones 0 and 2 but beyond zone 1, whose box ends at x = 1300. The answer 7 shows that
    // the attack zone is ignored even when it is the last one holding the point.
    const float elsewhere[4] = {1900.0f, 0.0f, 900.0f, 1.0f};
    stage.QueryGround(elsewhere, &height, nullptr, &attribute);
    EXPECT_EQ(attribute, 7u);
}

TEST_F(StageManagerTest, AreaValuesComeFromTheStageRowByRegionAndVariant) {
    content::SStageSettingsRow row;
    row.areas[0].values[0] = 21;
    row.areas[0].values[1] = -22;
    row.areas[1].values[0] = 31;
    // Sized so that the settings section is the last one; the sections before it stay empty but
    // keep their places, since a section is found by its index.
    std::vector<std::vector<std::uint8_t>> sections(kStageSettingsSection + 1);
    for (std::uint32_t i = 0; i < kStageSettingsRows; ++i) {
        // Only row 0 carries the values under test, so reading any other row gives a different
        // answer.
        const std::vector<std::uint8_t> bytes = content::WriteStageSettingsRow(i == 0 ? row : content::SStageSettingsRow{});
        sections[kStageSettingsSection].insert(sections[kStageSettingsSection].end(), bytes.begin(), bytes.end());
    }
    const std::vector<std::uint8_t> file = content::WriteStageParamTable(sections);
    CStageParamTable* params = CStageParamTable::Create(&heap, file.data(), static_cast<std::uint32_t>(file.size()), false);
    ASSERT_NE(params, nullptr);
    stage.paramTable = params;
    stage.stageIndex = 40;  // above 31: row 0

    struct Case {
        float x;
        std::uint8_t variant;
        std::int32_t value;
        std::int32_t region;
    };
    // The region is the cell's area code less one: x = 6000 falls in column 6000 / 500 = 12, whose
    // code 2 gives region 1 and the value 31, while x = 1000 falls in column 2 and gives region 0.
    // Outside the stage the value is 0 and the region -1.
    const Case cases[] = {
        {0.0f, 0, 21, 0},       // x = 0 looks the region up
        {1000.0f, 1, -22, 0},
        {1000.0f, 6, 21, 0},    // a variant above 5 reads as 0
        {6000.0f, 0, 31, 1},
        {70000.0f, 0, 0, -1},   // the bound is exclusive
        {-1.0f, 0, 0, -1},
    };
    for (const Case& c : cases) {
        stage.regionVariants[0] = c.variant;
        const float point[4] = {c.x, 0.0f, 100.0f, 1.0f};
        // Starts at 99 so that the -1 for a point outside has to be written by the call.
        std::int32_t region = 99;
        EXPECT_EQ(stage.GetAreaAt(point, &region), c.value) << c.x;
        EXPECT_EQ(region, c.region) << c.x;
    }
    // TearDown knows nothing of this table, so it is released here, before the heap is counted.
    params->Release();
}

TEST_F(StageManagerTest, LockedKeysWaitForTheGateLockAndKeyedCommandsCycleTheDisplayState) {
    ASSERT_NE(CGimmickEventManager::Create(&heap, &heap), nullptr);
    // 212 is key 12 in its locked form, 200 + 12. It does nothing until LockGates has run, so the
    // display state goes 3, still 3, then 0 once locked, and the plain command 12 takes it on to
    // 1.
    stage.ExecuteStageCommand(212);
    EXPECT_EQ(keyed.GetDisplayState(), 3);
    stage.LockGates();
    EXPECT_EQ(gate.GetGateState(), CMapObject::kGateOpen);
    stage.ExecuteStageCommand(212);
    EXPECT_EQ(keyed.GetDisplayState(), 0);  // 3 wraps to 0
    stage.ExecuteStageCommand(12);
    EXPECT_EQ(keyed.GetDisplayState(), 1);
    stage.ExecuteStageCommand(13);  // a key the lists do not hold
    EXPECT_EQ(keyed.GetDisplayState(), 1);
}

TEST_F(StageManagerTest, KeyedCommandsNeedTheGimmickEventManager) {
    // The same command that cycles the object in the test above changes nothing here, because no
    // gimmick event manager has been created. The key and the list entry are both present, so the
    // manager is the only difference.
    stage.ExecuteStageCommand(12);
    EXPECT_EQ(keyed.GetDisplayState(), 3);
}

TEST_F(StageManagerTest, GateCommandsActOnlyWhileTheGatesAreLocked) {
    // The gate starts closed and 111 is the opening command, so a gate still closed shows that the
    // command was ignored. LockGates then opens the gate by itself, which is why 112, the closing
    // command, is tried first afterwards.
    stage.ExecuteStageCommand(111);
    EXPECT_EQ(gate.GetGateState(), CMapObject::kGateClosed);
    stage.LockGates();
    stage.ExecuteStageCommand(112);
    EXPECT_EQ(gate.GetGateState(), CMapObject::kGateClosed);
    stage.ExecuteStageCommand(111);
    EXPECT_EQ(gate.GetGateState(), CMapObject::kGateOpen);
    // The option works on two things: 0 closes the gates, and 1 sets the variant of all the
    // regions to 1.
    stage.ApplyEventGateOption(0);
    EXPECT_EQ(gate.GetGateState(), CMapObject::kGateClosed);
    stage.ApplyEventGateOption(1);
    for (const std::uint8_t variant : stage.regionVariants) EXPECT_EQ(variant, 1);
}

TEST_F(StageManagerTest, FadeFilterAndHideCommandsChangeTheTableAndItsObjects) {
    struct Case {
        std::int32_t code;
        float fadeOffset;
    };
    // The order matters: 105 sets the same range as 103, so 104 with its 70,000 stands between
    // them to make the change visible, and 102 comes last to show the range going back to 0.
    for (const Case c : {Case{103, 10000.0f}, Case{104, 70000.0f}, Case{105, 10000.0f}, Case{102, 0.0f}}) {
        stage.ExecuteStageCommand(c.code);
        EXPECT_EQ(table->viewRange, c.fadeOffset) << c.code;
    }
    // Kind 3 is let through by the filter of command 109, while the gate keeps its default kind
    // and is filtered out. One object of each sort shows that the filter chooses and does not
    // simply hide the whole table.
    keyed.kind = 3;
    stage.ExecuteStageCommand(109);
    EXPECT_EQ(table->kindFilter, 1);
    EXPECT_NE(gate.StateFlags() & CMapObject::kKindFilterBit, 0u);
    EXPECT_EQ(keyed.StateFlags() & CMapObject::kKindFilterBit, 0u);
    stage.ExecuteStageCommand(110);
    EXPECT_EQ(table->kindFilter, 0);
    EXPECT_EQ(gate.StateFlags() & CMapObject::kKindFilterBit, 0u);

    // Hides only objects whose node carries the flag set in SetUp, so the gate, which has no such
    // node, stays visible. Command 101 takes the hiding back.
    stage.ExecuteStageCommand(100);
    EXPECT_NE(flagged.StateFlags() & CMapObject::kHiddenBit, 0u);
    EXPECT_EQ(gate.StateFlags() & CMapObject::kHiddenBit, 0u);
    stage.ExecuteStageCommand(101);
    EXPECT_EQ(flagged.StateFlags() & CMapObject::kHiddenBit, 0u);
}

TEST_F(StageManagerTest, AUnitOnATurningPlatformMovesAndTurnsWithIt) {
    CMapObject platform;
    platform.movement[0] = 10.0f;
    platform.yawStep = static_cast<float>(M_PI / 2);
    platform.type = 24;
    CUnit unit;
    unit.platform = &platform;
    // The platform's movement is added before the turn: 100 + 10 = 110 along x, and a quarter turn
    // about the platform's origin takes (110, 0, 0) to (0, 0, -110). Turning first would have
    // given (10, 0, -100).
    unit.position = {100.0f, 0.0f, 0.0f, 1.0f};
    unit.basePosition = unit.position;
    CStageManager::CarryUnit(unit);
    EXPECT_NEAR(unit.position.x, 0.0f, 1e-3f);
    EXPECT_NEAR(unit.position.y, 0.0f, 1e-3f);
    EXPECT_NEAR(unit.position.z, -110.0f, 1e-3f);
    // The external motion is the new position less the old one: 0 - 100 = -100 along x and -110 -
    // 0 = -110 along z.
    EXPECT_NEAR(unit.externalMotion.x, -100.0f, 1e-3f);
    EXPECT_NEAR(unit.externalMotion.z, -110.0f, 1e-3f);
    EXPECT_NE(unit.status.statusFlags.words[1] & 0x800000u, 0u);

    CUnit still;
    CMapObject resting;
    resting.yawStep = 1.0f;  // turning in place without moving carries nothing
    still.platform = &resting;
    still.position = {100.0f, 0.0f, 0.0f, 1.0f};
    CStageManager::CarryUnit(still);
    EXPECT_EQ(still.position.x, 100.0f);
}

TEST_F(StageManagerTest, SaveThenRestoreEndsAtTheSamePlaceAndBringsTheVariantsBack) {
    ASSERT_NE(CGimmickEventManager::Create(&heap, &heap), nullptr);
    // The fixture has no navigation grid, area data or point list, so the test adds them to give
    // the save these parts as well. The grid is built from no data and is empty.
    stage.navigationGrid = CNavigationGrid::Create(nullptr, 0, &stage, &heap);
    stage.areaData = CStageAreaData::Create(&heap, 0);
    stage.pointList = StagePointList::Create(&heap);
    ASSERT_NE(stage.areaData, nullptr);
    ASSERT_NE(stage.pointList, nullptr);
    stage.areaData->AddPositionedEffect(4, 1.0f, 2.0f, 3.0f, 2);
    const std::uint8_t variants[7] = {1, 2, 3, 4, 5, 0, 1};
    std::memcpy(stage.regionVariants, variants, sizeof(variants));
    keyed.SetGateState(CMapObject::kGateOpen);

    // Filled with 0xcd and not zeros, so a byte that the save skips cannot pass for a saved zero
    // when it is read back.
    std::vector<std::uint8_t> buffer(4096, 0xcd);
    std::uint8_t* end = stage.SaveState(buffer.data());
    ASSERT_NE(end, nullptr);
    // Both the variants and the gate state are changed after saving; without that the checks below
    // would pass even if the restore did nothing.
    std::memset(stage.regionVariants, 0, sizeof(stage.regionVariants));
    keyed.SetGateState(CMapObject::kGateClosed);
    // The limit given is the end of the whole 4096-byte buffer, yet reading has to stop where
    // writing stopped. The parts must therefore find their own lengths from the data and not from
    // the limit.
    EXPECT_EQ(stage.RestoreState(buffer.data(), buffer.data() + buffer.size()), end);
    EXPECT_EQ(std::memcmp(stage.regionVariants, variants, sizeof(variants)), 0);
    EXPECT_EQ(keyed.GetGateState(), CMapObject::kGateOpen);
    EXPECT_EQ(stage.areaData->slots[0].key, 4);

    // A part cut short fails the restore instead of reading past it.
    EXPECT_EQ(stage.RestoreState(buffer.data(), end - 1), nullptr);
    EXPECT_EQ(stage.SaveState(nullptr), nullptr);
    EXPECT_EQ(stage.RestoreState(nullptr, end), nullptr);

    // These three are not known to TearDown, so they go here, before the heap is counted.
    stage.navigationGrid->Destroy();
    stage.areaData->Release();
    stage.pointList->Release();
}

TEST_F(StageManagerTest, TheQueryContextDescribesTheStageOrItsAbsence) {
    StageQueryContext context;
    // Without a stage the context is still filled with usable defaults, a cell scale of 1 and no
    // grid, so a reader of the context need not know whether a stage exists.
    EXPECT_EQ(CStageManager::FillStageQueryContext(nullptr, &context), 0);
    EXPECT_EQ(context.cellScale, 1.0f);
    EXPECT_EQ(context.areaGrid, nullptr);

    // The result says whether there is a height grid, not whether there is a stage: it is still 0
    // here although the cell grid is filled in. The missing grid is described as 1 by 1 with no
    // heights, so its size never reads as 0.
    EXPECT_EQ(CStageManager::FillStageQueryContext(&stage, &context), 0);
    EXPECT_EQ(context.cellScale, CAreaGrid::kCellScale);
    EXPECT_EQ(context.areaGrid, &cellGrid);
    EXPECT_EQ(context.heightGridHeights, nullptr);
    EXPECT_EQ(context.heightGridWidth, 1);
    EXPECT_EQ(context.heightGridHeight, 1);

    UseHeightGrid();
    EXPECT_EQ(CStageManager::FillStageQueryContext(&stage, &context), 1);
    // The context points at the grid's own heights and makes no copy, so it must not be used after
    // the height grid has been released.
    EXPECT_EQ(context.heightGridHeights, stage.heightGrid->heights);
    EXPECT_EQ(context.cellGridWidth, kCells);
    EXPECT_EQ(context.heightGridWidth, kCells);
    EXPECT_EQ(context.mapObjectTable, table);
    EXPECT_EQ(context.flags, 4u);  // the header's flag bit is clear
    ASSERT_NE(context.zeroWord, nullptr);
    EXPECT_EQ(*context.zeroWord, 0u);
    const std::uint32_t constants[7] = {0, 304, 0, 256, 0, 80, 0};
    EXPECT_EQ(std::memcmp(context.constants, constants, sizeof(constants)), 0);
}

TEST_F(StageManagerTest, EventScenesSuspendTheGimmicksAndLeavingRestoresTheObjects) {
    CGimmickEventManager* gimmicks = CGimmickEventManager::Create(&heap, &heap);
    ASSERT_NE(gimmicks, nullptr);
    // The run-time placements are the first four.
    hiddenType.type = CMapObjectTable::kHiddenType;
    hiddenType.StateFlags() |= CMapObject::kViewBits;
    // With four reserved, all the objects of the table count as run-time placements, including
    // hiddenType at index 3. At 3 or less it would fall outside them.
    table->reservedRuntimeCount = 4;
    stage.EnterEventScene();
    EXPECT_EQ(gimmicks->muted, 1);
    EXPECT_NE(hiddenType.StateFlags() & CMapObject::kHiddenBit, 0u);
    // Changed during the scene on purpose: leaving has to undo the view range of 70,000 and the
    // kind filter as well as the hiding and muting that entering the scene did itself.
    stage.ExecuteStageCommand(104);
    stage.ExecuteStageCommand(109);
    stage.LeaveEventScene();
    EXPECT_EQ(gimmicks->muted, 0);
    EXPECT_EQ(hiddenType.StateFlags() & CMapObject::kHiddenBit, 0u);
    EXPECT_EQ(gate.StateFlags() & CMapObject::kKindFilterBit, 0u);
    EXPECT_EQ(table->viewRange, 0.0f);
}

// The sample stage's files on a graphics device, for the whole set-up.
class StageSetupTest : public CSampleStageFixture {
protected:
    StageSetupTest() : CSampleStageFixture("stage_setup_") {}
};

TEST_F(StageSetupTest, EveryFailingAllocationOfTheSetUpLeavesNothingBehind) {
    CFailingAllocator heap{32 << 20};
    // Pool 1 is shared by the whole process and may already hold blocks, so later checks compare
    // with this starting figure and not with 0.
    const std::int32_t loaderBytes = GetPool(1)->BytesInUse();
    CStageManager* stage = CStageManager::Create(&heap, &heap, GetPool(1), 0, 0, 1);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(GetStageManager(), stage);
    // The set-up made the process-wide pieces: the accessory creators and the light-map block.
    EXPECT_TRUE(AreStageAccessoryCreatorsRegistered());
    zuno::CLightMapParameter* lightMap = zuno::GetCurrentLightMapParameter();
    ASSERT_NE(lightMap, nullptr);
    EXPECT_EQ(lightMap->stageSize[0], 70000.0f);
    EXPECT_EQ(lightMap->needsTexture, 1);
    stage->Release();
    EXPECT_EQ(GetStageManager(), nullptr);
    EXPECT_EQ(heap.BytesInUse(), 0);
    EXPECT_EQ(GetPool(1)->BytesInUse(), loaderBytes);

    // Failing the first request, then the second, and so on, until the set-up needs no more. A few
    // failures deep in the engine's shader set-up are let pass there: the stage is then made whole.
    for (std::int32_t k = 1;; ++k) {
        SCOPED_TRACE(k);
        // Arms one failure at the k-th request. The loop relies on the request count starting
        // afresh each time: as long as the set-up makes at least k requests the failure was met,
        // and the first k it does not reach ends the loop.
        heap.FailRequest(k);
        stage = CStageManager::Create(&heap, &heap, GetPool(1), 0, 0, 1);
        const bool failed = heap.Requests() >= k;
        // A stage can come back even though a request failed, so the pointer and not the failed
        // flag decides whether there is something to release.
        if (stage != nullptr) stage->Release();
        EXPECT_EQ(GetStageManager(), nullptr);
        // ASSERT and not EXPECT, because bytes leaked at one k would stay in use and make all the
        // later rounds fail too. Stopping here leaves the trace showing the k that caused the
        // leak.
        ASSERT_EQ(heap.BytesInUse(), 0);
        ASSERT_EQ(GetPool(1)->BytesInUse(), loaderBytes);
        if (!failed) break;
    }
    // The release let the block go; a block that is already current is kept by the set-up.
    EXPECT_EQ(zuno::GetCurrentLightMapParameter(), nullptr);
    // Made before the stage this time. The set-up has to adopt this block and leave the same
    // pointer current, where the first half of the test had it make its own.
    zuno::CreateDefaultLightMapParameter();
    lightMap = zuno::GetCurrentLightMapParameter();
    // Zero disarms the failing request, so this last set-up runs through undisturbed.
    heap.FailRequest(0);
    stage = CStageManager::Create(&heap, &heap, GetPool(1), 0, 0, 1);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(zuno::GetCurrentLightMapParameter(), lightMap);
    EXPECT_EQ(stage->FinishLoad(), 1);
    // Finishing the load has to give up the loader as well, so code running after FinishLoad must
    // not reach through this pointer.
    EXPECT_EQ(stage->loader, nullptr);
    stage->Release();
    EXPECT_EQ(heap.BytesInUse(), 0);
}

TEST_F(StageSetupTest, TheBattlesTwoViewModeAddsAndDropsTheStagesSecondView) {
    CFailingAllocator heap{32 << 20};
    CStageManager* stage = CStageManager::Create(&heap, &heap, GetPool(1), 0, 0, 0);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->stageObject->viewMask, 1u);
    // The battle has a heap of its own, so its blocks do not mix with those of the stage.
    CFailingAllocator battleHeap{64 << 20};
    BattleCreateParams params;
    params.allocator = &battleHeap;
    params.playerCount = 2;
    CBattleManager* manager = CreateBattleManager(&battleHeap, params);
    ASSERT_NE(manager, nullptr);
    // Nothing in this test hands the stage to the battle, so the mode change has to find the
    // current stage by itself. The mask holds one bit a view: 1 is the first view alone, 3 = 1 + 2
    // is both, and switching off clears only the second bit.
    manager->SetTwoViewMode(1, nullptr);
    EXPECT_EQ(stage->stageObject->viewMask, 3u);
    manager->SetTwoViewMode(0, nullptr);
    EXPECT_EQ(stage->stageObject->viewMask, 1u);
    FreeBattleManager();
    stage->Release();
}

TEST_F(StageSetupTest, TheSampleStagesTablesAndWindRowReachTheBattle) {
    CFailingAllocator heap{32 << 20};
    CStageManager* stage = CStageManager::Create(&heap, &heap, GetPool(1), 0, 0, 0);
    ASSERT_NE(stage, nullptr);
    CStageAreaData* area = stage->areaData;
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->effectTable.count, 2u);
    EXPECT_EQ(area->effectTable.GetEffectParam(content::kSampleRowEffectKey), 7);
    // The index argument is left out here, as a caller that wants only the sound id may do.
    EXPECT_EQ(area->FindSound(content::kSampleSilentSoundKey), content::kSampleSilentSoundId);
    CFailingAllocator battleHeap{64 << 20};
    BattleCreateParams params;
    params.allocator = &battleHeap;
    CBattleManager* manager = CreateBattleManager(&battleHeap, params);
    ASSERT_NE(manager, nullptr);
    // The wind reaches the battle during Update, so the battle manager has to exist before this
    // call.
    stage->Update(1.0f / 60.0f);
    // Angle index 2 (90 degrees) with strength 3.
    EXPECT_EQ(manager->windFlag, 1);
    EXPECT_EQ(manager->windStrength, static_cast<float>(content::kSampleWindStrength));
    EXPECT_NEAR(manager->windDirection[2], -1.0f, 1e-6f);
    FreeBattleManager();
    stage->Release();
}

TEST_F(StageSetupTest, OnlyOneStageExistsAtATime) {
    CStageManager* stage = CStageManager::Create(GetPool(1), GetPool(1), GetPool(1), 0, 0, 0);
    ASSERT_NE(stage, nullptr);
    // The refused second call must also leave the first stage current, neither replacing it nor
    // clearing the process-wide pointer, which the next line checks.
    EXPECT_EQ(CStageManager::Create(GetPool(1), GetPool(1), GetPool(1), 0, 0, 0), nullptr);
    EXPECT_EQ(GetStageManager(), stage);
}

// The sample stage with the sample sound banks under a sound device stepped by hand.
class StageSoundSetupTest : public StageSetupTest {
protected:
    void AddContent(content::ArchiveContent& files) override {
        // The banks are added to the archive content handed in, while the music is written
        // straight into the fixture's folder.
        content::AddSampleSoundBanks(files);
        ASSERT_TRUE(content::AddSampleMusic(folder.string()));
    }
    void TearDown() override {
        // The flag covers tests that failed before the sound system stood. Sound is shut down
        // before the base fixture takes the rest apart, and manual stepping is switched off only
        // once the sound system is gone.
        if (soundStarted) {
            CSoundSystem::Shutdown();
            xaudio2::SetManualPasses(false);
        }
        StageSetupTest::TearDown();
    }
    void StartSound() {
        // Manual passes go on before the sound system is created, so that audio advances only when
        // a test mixes a frame and the peaks do not depend on timing.
        xaudio2::SetManualPasses(true);
        ASSERT_EQ(CSoundSystem::Create(), 1);
        // Set as soon as the system exists and before the banks are loaded, so a failed load still
        // leads to a shutdown in TearDown.
        soundStarted = true;
        ASSERT_EQ(GetSeManager().LoadStageBanks(content::kSampleSoundStage), 1);
    }
    // The second stage bank's requests of the sound the list runs.
    static int Requests(std::int32_t id) {
        int count = 0;
        // Walks the active list from its head. Bank and cue are compared together, because a cue
        // number is only meaningful within its bank.
        for (const CSeRequest* r = GetSeManager().GetRequestPool().GetActiveHead(); r != nullptr; r = r->next)
            count += r->play.bank == CSeManager::kSecondStageBank && r->play.cue == id ? 1 : 0;
        return count;
    }
    bool soundStarted = false;
};

// The sample stage as a player meets it, loaded in the load steps' order: its gate stands closed across the
// link between navigation cells (0, 0) and (1, 0), opens on the link's command over its definition's second
// with its moving sound heard while it moves and its end sound once it stands open, and the crate stops a
// unit walking through its cell.
TEST_F(StageSoundSetupTest, TheSampleGateOpensItsLinkAndTheCrateStopsAUnit) {
    StartSound();
    // A failed ASSERT inside StartSound returns from that helper alone, so the test has to stop
    // itself here.
    if (HasFatalFailure()) return;
    // A battle's stage: its objects are built under the scene render settings.
    ASSERT_NE(CreateSceneRenderSettings(GetPool(1), 400, GetPool(1)), nullptr);
    CFailingAllocator heap{32 << 20};
    CStageManager* stage = CStageManager::Create(&heap, &heap, GetPool(1), 0, 0, 0);
    ASSERT_NE(stage, nullptr);
    // As the load steps run them: the stage is reset for its battle, then a later step reads its objects.
    stage->ResetForBattle();
    ASSERT_EQ(stage->FinishLoad(), 1);
    CMapObjectTable* table = stage->mapObjects;
    ASSERT_NE(table, nullptr);
    // The cast gives null both when no gate stands on the link and when the object found is of
    // another class, so one assertion covers the two cases.
    auto* gate = dynamic_cast<CGateMapObject*>(table->FindGateOnLink(0, 0, 0));
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(stage->linkTable->GetLinkGateState(0, 0, 0), CStageLinkTable::kGateClosed);
    // The objects stood from the set-up, so the reset listed the gate in the link table; the finishing step
    // after it squared the gate's footprint (a 100 by 300 box, 10 beyond its longer side).
    ASSERT_EQ(stage->linkTable->gateCount, 1);
    EXPECT_EQ(stage->linkTable->gates[0].gate, gate);
    EXPECT_EQ(gate->instance->boxHalfExtents[0], 310.0f);
    EXPECT_EQ(gate->instance->boxHalfExtents[2], 310.0f);
    // Copied before the gate moves, since the matrix is rewritten in place and the closed value
    // could not be read later.
    const float closedSwing = gate->parts[2].partWorldMatrix[0];
    const int moving = content::kSampleGateMovingSoundId;
    const int end = content::kSampleGateEndSoundId;
    EXPECT_EQ(MixSoundFrame(), 0.0f) << "a closed gate is silent";

    EXPECT_EQ(table->SetGateState(0, 0, 0, CMapObject::kGateOpening, nullptr), 4);
    // The link counts as open as soon as the gate starts to move, a full second before the gate
    // itself reaches its open phase.
    EXPECT_EQ(stage->linkTable->GetLinkGateState(0, 0, 0), CStageLinkTable::kGateOpen);
    float movingPeak = 0.0f;
    for (int frame = 0; frame < 60; ++frame) {
        // Checked before the step, so the gate must not be open at the start of any of the 60
        // steps of 1/60 s. After the last one the sum may land on either side of a full second
        // through rounding, which is why the sound counts are checked only for the first 59.
        EXPECT_NE(gate->slot.phase, CMapObject::kGateOpen) << frame;
        gate->Update(stage->stageObject->modelBlock, 1.0f / 60.0f);
        if (frame < 59) {
            EXPECT_EQ(Requests(moving), 1) << frame;
            EXPECT_EQ(Requests(end), 0) << frame;
        }
        movingPeak = std::max(movingPeak, MixSoundFrame());
    }
    EXPECT_GT(movingPeak, 0.0f) << "the moving sound is heard";
    // A tiny extra step carries the time past the full second whichever way the rounding went, so
    // the gate is certain to be open for the checks that follow.
    gate->Update(stage->stageObject->modelBlock, 1.0e-4f);
    EXPECT_EQ(gate->slot.phase, CMapObject::kGateOpen);
    EXPECT_EQ(Requests(moving), 0) << "the moving sound stops with the gate";
    EXPECT_EQ(Requests(end), 1);
    EXPECT_EQ(gate->slot.slotSound, nullptr);
    EXPECT_GT(MixSoundFrame(), 0.0f) << "the end sound is heard";
    // An open gate plays nothing more.
    gate->Update(stage->stageObject->modelBlock, 1.0f / 60.0f);
    EXPECT_EQ(Requests(moving), 0);
    // Closing plays the moving sound again; a snap back open ends the movement without the end sound.
    const int endsBefore = Requests(end);
    gate->SetGateState(CMapObject::kGateClosing);
    gate->Update(stage->stageObject->modelBlock, 1.0f / 60.0f);
    EXPECT_EQ(gate->slot.phase, CMapObject::kGateClosing);
    EXPECT_EQ(Requests(moving), 1);
    gate->SetGateState(CMapObject::kGateOpen);
    gate->Update(stage->stageObject->modelBlock, 1.0f / 60.0f);
    EXPECT_EQ(gate->slot.phase, CMapObject::kGateOpen);
    // At most and not equal: the earlier end sound may have finished in the meantime and lowered
    // the count. What must not happen is a new one starting.
    EXPECT_LE(Requests(end), endsBefore);
    EXPECT_EQ(gate->parts[0].partState, 1) << "the bar hides";
    // The gate stands turned a quarter; its swinging leaf turns a quarter more and narrows.
    EXPECT_NEAR(closedSwing, 0.0f, 1e-5f);
    // Closed, this element was the cosine of a quarter turn, 0. A further quarter makes it the
    // cosine of a half turn, -1, and the narrowing to 0.8 of the width gives -0.8.
    EXPECT_NEAR(gate->parts[2].partWorldMatrix[0], -0.8f, 1e-5f) << "the leaf swung a quarter";

    // A unit walking east through the crate's cell (1250, 1250; a box of 100 each way) stops at it.
    CUnit unit;
    const zuno::S_VECTOR4 from = {900.0f, 50.0f, 1250.0f, 1.0f};
    const zuno::S_VECTOR4 to = {1600.0f, 50.0f, 1250.0f, 1.0f};
    SweepQuery query;
    query.InitUnit(30.0f, &from, &to, 100.0f, &unit, 0);
    query.Run();
    EXPECT_TRUE(query.IsBlocked());
    EXPECT_EQ(query.contactObject, table->objects[3]) << "the crate";
    // The crate's west face lies at 1250 - 100 = 1150. The path runs 700 units from x = 900, so
    // the fraction has to stay below 250 / 700, about 0.357.
    EXPECT_LT(from.x + (to.x - from.x) * query.fraction, 1150.0f) << "stopped at its west face";
    stage->Release();
    ReleaseSceneRenderSettings();
}

// The sample door's gimmick controller keeps the gate's moving sound looping in its sound slot 0 at the
// door, mixed while player 0 stands within 3,000 of it: beyond, it fades and the slot stays armed; back
// within, it plays again; an event scene's mute fades it until the scene ends.
TEST_F(StageSoundSetupTest, TheSampleDoorsLoopingGimmickSoundPlaysOnlyWhileAPlayerIsNear) {
    StartSound();
    if (HasFatalFailure()) return;
    ASSERT_NE(CreateSceneRenderSettings(GetPool(1), 400, GetPool(1)), nullptr);
    CFailingAllocator heap{32 << 20};
    CStageManager* stage = CStageManager::Create(&heap, &heap, GetPool(1), 0, 0, 0);
    ASSERT_NE(stage, nullptr);
    stage->ResetForBattle();
    ASSERT_EQ(stage->FinishLoad(), 1);
    CGimmickEventManager* gimmicks = GetGimmickEventManager();
    ASSERT_NE(gimmicks, nullptr);
    CMapObject* door = stage->mapObjects->objectsByIndex[content::SSampleStage::kDoorIndex];
    ASSERT_NE(door, nullptr);
    // The door and its controller are linked by the gimmick id stored in the map object, not by
    // the door's index in the table.
    CGimmickEventController* controller = gimmicks->GetController(door->gimmickId);
    ASSERT_NE(controller, nullptr);
    CFailingAllocator battleHeap{64 << 20};
    BattleCreateParams params;
    params.allocator = &battleHeap;
    CBattleManager* battle = CreateBattleManager(&battleHeap, params);
    ASSERT_NE(battle, nullptr);
    CUnit player;
    // The battle only borrows this unit, which lives on the test's stack. It is taken out again
    // before the battle manager is freed.
    battle->playerUnit[0] = &player;
    const float* at = door->GetWorldPosition();
    const int loop = content::kSampleGateMovingSoundId;
    // The slot's update at the distance; what the frame mixes (the sound takes a few passes to fade).
    auto heardAt = [&](float distance) {
        // Puts the player at the given distance along x, updates the gimmicks once and returns the
        // loudest of four mixed passes. Right after the sound is cut, that peak still holds the
        // fading tail, so silence is judged by a second call at the same distance.
        player.position = {at[0] + distance, at[1], at[2], 1.0f};
        gimmicks->Update(1);
        float peak = 0.0f;
        for (int pass = 0; pass < 4; ++pass) peak = std::max(peak, MixSoundFrame());
        return peak;
    };
    const float offset[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    controller->StartSound(0, content::kSampleGateMovingSoundKey, 0, offset, 1, 1, 0, 0, 0);
    EXPECT_GT(heardAt(2000.0f), 0.0f) << "within 3,000";
    EXPECT_NE(controller->soundSlots[0].request, nullptr);
    EXPECT_EQ(Requests(loop), 1);
    // The result is dropped on purpose because this call still mixes the fade. The next one has to
    // be silent.
    heardAt(3001.0f);
    EXPECT_EQ(controller->soundSlots[0].request, nullptr) << "faded beyond 3,000";
    EXPECT_EQ(controller->soundSlots[0].key, content::kSampleGateMovingSoundKey) << "and kept armed";
    EXPECT_EQ(heardAt(3001.0f), 0.0f);
    // 2999 and 3001 lie just to either side of the 3,000 limit. No second StartSound is needed,
    // since the slot kept its key and makes a new request by itself.
    EXPECT_GT(heardAt(2999.0f), 0.0f) << "back within 3,000";
    EXPECT_NE(controller->soundSlots[0].request, nullptr);
    // Sets the same flag that entering an event scene sets. The player stays at 2000, well within
    // range, so only the mute can silence the sound.
    gimmicks->muted = 1;
    heardAt(2000.0f);
    EXPECT_EQ(controller->soundSlots[0].request, nullptr) << "an event scene mutes it";
    EXPECT_EQ(heardAt(2000.0f), 0.0f);
    gimmicks->muted = 0;
    EXPECT_GT(heardAt(2000.0f), 0.0f) << "and it comes back after the scene";
    controller->StopSound(0, false);
    battle->playerUnit[0] = nullptr;
    FreeBattleManager();
    stage->Release();
    ReleaseSceneRenderSettings();
}

// The sample stage's moving object, its own motion clip and its switch, as a battle meets them: the object
// goes out 200 units over 2 s, comes back over 2 s and rests 1 s; the stage save carries the switch table
// and restores to the same bytes.
TEST_F(StageSetupTest, TheSampleMovingObjectGoesOutAndBackAndTheStageSaveRestoresToTheSameBytes) {
    using Moving = content::SSampleStage::SMovingObject;
    ASSERT_NE(CreateSceneRenderSettings(GetPool(1), 400, GetPool(1)), nullptr);
    CFailingAllocator heap{32 << 20};
    CStageManager* stage = CStageManager::Create(&heap, &heap, GetPool(1), 0, 0, 0);
    ASSERT_NE(stage, nullptr);
    stage->ResetForBattle();
    ASSERT_EQ(stage->FinishLoad(), 1);
    ASSERT_NE(stage->stageObject->motionSet, nullptr);
    EXPECT_EQ(stage->stageObject->motionSet->motionCount, 1u);
    EXPECT_NE(stage->stageObject->motionSet->GetClip(0), nullptr);
    ASSERT_NE(stage->switchTable, nullptr);
    ASSERT_EQ(stage->switchTable->count, 1u);
    CMapObject* mover = stage->mapObjects->objectsByIndex[Moving::kIndex];
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(mover->type, 12);
    // Points into the object's live matrix, so the checks below see its current position without
    // fetching it again. Elements 12 and 14 are the x and z of the translation.
    const float* world = mover->instance->worldMatrix;
    EXPECT_EQ(world[12], Moving::kHome[0]);
    // Each frame the objects take the clocks' time before the clocks step on: frame n + 1 shows frame n.
    auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) stage->Update(1.0f / 60.0f);
    };
    // 121 updates show the clocks at 120 frames, or 2 s, the far point. The next 120 show 240
    // frames, back home at 4 s; 60 more show 300, the end of the rest at 5 s; the last 30 reach
    // half a second into the next trip.
    frames(121);
    EXPECT_NEAR(world[12], Moving::kHome[0] + Moving::kReach, 1e-2f) << "at its far point after 120 frames";
    EXPECT_NEAR(world[14], Moving::kHome[1], 1e-3f);
    frames(120);
    EXPECT_NEAR(world[12], Moving::kHome[0], 1e-3f) << "home after 240";
    frames(60);
    EXPECT_NEAR(world[12], Moving::kHome[0], 1e-3f) << "resting 60 frames";
    frames(30);
    EXPECT_GT(world[12], Moving::kHome[0] + 1.0f) << "and out again";

    // The save: the switch turned once, then saved, changed, restored and saved again.
    EXPECT_EQ(stage->switchTable->Operate(content::SSampleStage::kSwitchKey), 90u);
    // The 16 spare bytes and the 0xCD filling give a save that overran its bound somewhere to
    // land, so that the comparison below can report it.
    std::vector<std::uint8_t> first(static_cast<std::size_t>(stage->SaveStateBound()) + 16, 0xCD);
    std::uint8_t* firstEnd = stage->SaveState(first.data());
    ASSERT_NE(firstEnd, nullptr);
    EXPECT_LE(static_cast<std::uint64_t>(firstEnd - first.data()), stage->SaveStateBound());
    // Moves the switch and the objects away from what was saved, so that the restore has something
    // to put back.
    stage->switchTable->Operate(content::SSampleStage::kSwitchKey);
    frames(30);
    EXPECT_EQ(stage->RestoreState(first.data(), firstEnd), firstEnd);
    EXPECT_EQ(stage->switchTable->entries[0].angle, 90);
    std::vector<std::uint8_t> second(first.size(), 0xCD);
    std::uint8_t* secondEnd = stage->SaveState(second.data());
    ASSERT_EQ(secondEnd - second.data(), firstEnd - first.data());
    // Comparing whole saves catches any saved value that the restore dropped or changed, without
    // naming the values one by one. The lengths were asserted equal first, so both ranges can be
    // compared in full.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), static_cast<std::size_t>(firstEnd - first.data())), 0);
    // A restart rebuilds the switches from the stage's sources.
    stage->Reset();
    EXPECT_EQ(stage->switchTable->entries[0].angle, 0);
    stage->Release();
    ReleaseSceneRenderSettings();
}

// The water through a battle start and a mid-battle save: the battle starts at the still water with the
// area data's target there, a change raises it, and the save resumed into a freshly loaded stage (in the load
// steps' order) stands at the raised level with the same target.
TEST_F(StageSetupTest, TheWaterStartsStillAndARaisedLevelSurvivesTheMidBattleSave) {
    constexpr float kStill = CStageManager::kBaseLevel;
    constexpr std::int32_t kRaised = 60;
    ASSERT_NE(CreateSceneRenderSettings(GetPool(1), 400, GetPool(1)), nullptr);
    CFailingAllocator heap{32 << 20};
    // Made before the stage, because loading the stage already sets the water level in the
    // environment.
    CStageEnvironment* environment = CreateStageEnvironment(&heap, &heap, 0, 1);
    ASSERT_NE(environment, nullptr);
    // Runs the load steps in one place, so that the first stage and the resumed one are built
    // alike. It returns a value, and gtest's ASSERT macros work only in void functions, so it uses
    // EXPECT and leaves the null check to the caller.
    auto load = [&]() {
        CStageManager* stage = CStageManager::Create(&heap, &heap, GetPool(1), 0, 0, 0);
        if (stage == nullptr) return stage;
        stage->ResetForBattle();
        EXPECT_EQ(stage->FinishLoad(), 1);
        return stage;
    };
    CStageManager* stage = load();
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(environment->waterLevelOffsets[0], kStill);
    EXPECT_EQ(stage->areaData->waterLevelTarget, static_cast<std::uint32_t>(kStill));
    ASSERT_EQ(stage->areaData->SetWaterLevel(30.0f, 0, kRaised), 1);
    for (int frame = 0; frame < 31; ++frame) stage->Update(1.0f / 60.0f);
    EXPECT_EQ(environment->waterLevelOffsets[0], static_cast<float>(kRaised));
    // Exactly the size of the bound with nothing to spare, as SaveState must never write past what
    // SaveStateBound promises.
    std::vector<std::uint8_t> save(static_cast<std::size_t>(stage->SaveStateBound()), 0);
    std::uint8_t* saveEnd = stage->SaveState(save.data());
    ASSERT_NE(saveEnd, nullptr);
    stage->Release();

    // The resume: a new environment and stage, reset for the battle, then the save read back.
    ReleaseStageEnvironment();
    // The old environment is gone, so the raised level can come only from the save. The check for
    // the still level after loading confirms that the new one starts without it.
    environment = CreateStageEnvironment(&heap, &heap, 0, 1);
    ASSERT_NE(environment, nullptr);
    stage = load();
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(environment->waterLevelOffsets[0], kStill);
    EXPECT_EQ(stage->RestoreState(save.data(), saveEnd), saveEnd);
    // The restore is followed by one update before the level is checked, since the environment is
    // read here and not the area data.
    stage->Update(1.0f / 60.0f);
    EXPECT_EQ(environment->waterLevelOffsets[0], static_cast<float>(kRaised));
    EXPECT_EQ(stage->areaData->waterLevelTarget, static_cast<std::uint32_t>(kRaised));
    // A part level lifts the water from the still level.
    stage->mapObjects->partLevel = 25.0f;
    stage->mapObjects->partLevelPending = 1;
    stage->Update(1.0f / 60.0f);
    // The part level counts from the still water and not from the raised level of 60, so it
    // replaces the raised level.
    EXPECT_EQ(environment->waterLevelOffsets[0], kStill + 25.0f);
    // Taken down in the reverse of the order they were made: stage, environment, render settings.
    stage->Release();
    ReleaseStageEnvironment();
    ReleaseSceneRenderSettings();
}

// An animated object on a clip of three tracks with only one part: the root track turns the whole object from
// its placement, track 1 moves part 0, and track 2, which has no part to move, writes nothing.
TEST_F(StageSetupTest, AnAnimatedObjectPlaysItsClipOnceAndOnlyTracksOfItsPartsWrite) {
    ASSERT_NE(CreateSceneRenderSettings(GetPool(1), 400, GetPool(1)), nullptr);
    CFailingAllocator heap{32 << 20};
    CStageManager* stage = CStageManager::Create(&heap, &heap, GetPool(1), 0, 0, 0);
    ASSERT_NE(stage, nullptr);
    ASSERT_EQ(stage->FinishLoad(), 1);
    content::SMotionA1 motion = content::SampleBoneMotionA1();
    // Adds two copies of the single track, making three: one for the root, one for part 0, and one
    // that would belong to a second part.
    motion.tracks[0].push_back(motion.tracks[0][0]);
    motion.tracks[0].push_back(motion.tracks[0][0]);
    const std::vector<std::uint8_t> block = content::WriteStageMotionBlock({content::WriteMotionA1(motion)});
    // The stage object owns its motion set, so the sample's is released before the pointer is
    // overwritten. The new one then goes with the stage.
    if (stage->stageObject->motionSet != nullptr) stage->stageObject->motionSet->Release();
    stage->stageObject->motionSet = CStageMotionSet::Create(block.data(), 1, &heap);
    ASSERT_NE(stage->stageObject->motionSet, nullptr);
    ASSERT_EQ(stage->stageObject->motionSet->LoadClips(block.data(), static_cast<std::uint32_t>(block.size())), 1);

    std::uint8_t placement[SMapObjectPlacementLayout::kBytes] = {};
    // A position of (10, 0, 0) followed by the four values of a rotation, (0, 0, 0, 1), which
    // turns nothing. Whatever turn the checks find therefore comes from the clip.
    const float placed[7] = {10.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(placement, placed, sizeof(placed));
    std::vector<std::uint8_t> definitions(2 * SStageMeshLayout::kBytes, 0);
    for (std::size_t part = 0; part < 2; ++part)
        for (int k = 0; k < 4; ++k) {
            // Puts ones on the diagonal of each part's 4 by 4 matrix. A row takes 16 bytes and
            // each diagonal element sits 4 bytes further along, so they lie at 0, 20, 40 and 60.
            const float one = 1.0f;
            std::memcpy(&definitions[part * SStageMeshLayout::kBytes + SStageMeshLayout::kMatrix + 20 * k], &one, 4);
        }
    MapObjectPart parts[2];
    // A marker in the part beyond partCount. The storage for it exists, so a write by the last
    // track would show up as a changed 42 and not as a stray memory access.
    parts[1].partWorldMatrix[0] = 42.0f;
    CAnimatedMapObject object(CAnimatedMapObject::kFlags);
    object.placement = placement;
    object.parts = parts;
    object.partDefs = definitions.data();
    object.instance->partCount = 1;
    object.StartMotion(0, false);
    object.Update(nullptr, 0.5f);
    ASSERT_NE(object.clip, nullptr);
    EXPECT_NE(object.StateFlags() & CMapObject::kUpdateWanted, 0u);
    const float* world = object.instance->worldMatrix;
    EXPECT_FLOAT_EQ(world[12], 10.0f);
    // For a turn about Y held in a quaternion, this element is 1 - 2 * y * y. With y near 0.38
    // that is about 0.71, the cosine of some 45 degrees.
    EXPECT_NEAR(world[0], 1.0f - 2.0f * 0.38f * 0.38f, 0.02f) << "turned about Y";
    // The part carries the same turn as the root and is placed through it, so its matrix is that
    // turn applied twice. The middle term of the row by column product is left out, because it is
    // 0 for a turn about Y.
    EXPECT_NEAR(parts[0].partWorldMatrix[0], world[0] * world[0] + world[2] * world[8], 1e-3f) << "turned twice";
    EXPECT_EQ(parts[1].partWorldMatrix[0], 42.0f) << "no part for the last track";
    // Played once: at its end the clip holds its last pose and leaves the per-frame pass.
    object.Update(nullptr, 1.0f);
    EXPECT_EQ(object.time, object.clip->GetLength());
    EXPECT_EQ(object.StateFlags() & CMapObject::kUpdateWanted, 0u);
    stage->Release();
    ReleaseSceneRenderSettings();
}

}  // namespace
