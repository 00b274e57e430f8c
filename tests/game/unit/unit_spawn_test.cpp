// A unit's spawn from the unit tables as the game database writer lays them out.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "engine/core/input_stream.h"
#include "engine/scene/height_field.h"
#include "engine/scene/scene_context.h"
#include "game/battle/battle_manager.h"
#include "game/data/game_database_format.h"
#include "game/roster/unit_controller.h"
#include "game/stage/scene_environment.h"
#include "game/stage/stage_manager.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "game/unit/unit_manager.h"
#include "game/unit/unit_spawn_params.h"
#include "game/unit/unit_think_pass.h"
#include "tests/support/unit_battle_fixture.h"
#include "tools/content/height_field_writer.h"
#include "tools/content/unit_type_movement_writer.h"

namespace {

using content::SSampleUnit;
using content::SUnitTypeRows;

// The last row of the first tables and the first of the second.
constexpr std::int32_t kFirstTableType = 211;
// Past the sample unit's forms, which begin the second tables.
constexpr std::int32_t kSecondTableType = 214;
// Were a sample type to share this number, writing the test's row would replace the sample's.
static_assert(SSampleUnit::kType < kSecondTableType && SSampleUnit::kTransformType < kSecondTableType);

// Derives the other columns from a few inputs so that a value read from the wrong row or column
// shows. Radius 30, height 150 and gauge 100 give width 60, camera distance 600, camera height
// offset -30 and gauge maxima 100, 101 and 102.
SUnitTypeRows TypeRows(std::uint16_t radius, std::uint16_t height, std::int16_t gauge, std::uint16_t column) {
    SUnitTypeRows type;
    type.radius = radius;
    type.width = static_cast<std::uint16_t>(2 * radius);
    type.height = height;
    type.boneColumn = column;
    type.subId = 4;
    // The cameras' values tell the types apart too, and are kept whatever the unit's scale.
    type.cameraDistance = 4u * height;
    type.cameraHeightOffset = static_cast<std::int16_t>(-radius);
    // The three maxima differ by one, so swapped gauges would fail the checks.
    type.gaugeMaxima[0] = gauge;
    type.gaugeMaxima[1] = static_cast<std::int16_t>(gauge + 1);
    type.gaugeMaxima[2] = static_cast<std::int16_t>(gauge + 2);
    return type;
}

// Movement and contact radii that tell the types apart.
content::SUnitTypeMovement Movement(float radius) {
    // Only the move speed and the contact radii depend on the radius: 30 gives speed 3 and radii
    // 15 and 30, while 50 gives 5, 25 and 50. The remaining speeds are the same for both types.
    content::SUnitTypeMovement movement;
    movement.moveSpeed = radius / 10.0f;
    movement.runSpeed = 1.5f;
    movement.jumpSpeeds[0] = 10.0f;
    movement.jumpSpeeds[1] = 12.0f;
    movement.leapSpeed = 5.0f;
    movement.diveSpeed = -15.0f;
    movement.contactRadii[0] = radius * 0.5f;
    movement.contactRadii[1] = radius;
    return movement;
}

// The sample tables with a type at the end of the first tables and one at the start of the second, whose
// skeletons lie in the bone table's columns 5 and 6 (the second without look-at bones).
class UnitSpawnTest : public CUnitBattleFixture {
protected:
    UnitSpawnTest() : CUnitBattleFixture("usp_") {}

    // The tables have to be complete in the file set before the units are started, since the
    // spawns read their rows from there. The record taken at the end has not been spawned yet;
    // each test does that itself.
    void SetUp() override {
        CUnitBattleFixture::SetUp();
        if (HasFatalFailure()) return;
        // The second tables end with kSecondTableType.
        content::SUnitTypeTables tables(212, content::SUnitTypeTables::Row(kSecondTableType) + 1);
        tables.Put(SSampleUnit::kType, SampleRows());
        tables.Put(kFirstTableType, TypeRows(30, 150, 100, 5));
        content::PutUnitTypeMovement(tables.Types(kFirstTableType), kFirstTableType, Movement(30.0f));
        tables.Put(kSecondTableType, TypeRows(50, 222, 200, 6));
        // Movement is stored by row within a table, so a second-table type needs its row there,
        // whereas in the first tables the type number is the row.
        content::PutUnitTypeMovement(tables.Types(kSecondTableType), content::SUnitTypeTables::Row(kSecondTableType),
                                     Movement(50.0f));
        tables.AddTo(files);
        content::CDatabaseFileWriter bones =
            content::BoneTableWriter(SSampleUnit::kBoneTableRoles, SSampleUnit::kBoneColumn);
        // Entries are 16 bits wide, so column 5 begins at byte 10 of a row. Storing role + 1 keeps
        // bone index and role apart: role 21 gives bone 22.
        for (std::int32_t role : SSampleUnit::kBoneRoles)
            bones.SetU16(static_cast<std::uint32_t>(role), 2 * 5, static_cast<std::uint16_t>(role + 1));
        // The one bone this fixture adds to column 6; the attach point test counts on role 22
        // being absent there.
        bones.SetU16(21, 2 * 6, 7);
        files[SGameDatabaseFiles::kTable14] = {bones.Image(), false};
        StartUnits(4);
        if (HasFatalFailure()) return;
        unit = units->TakeUnit();
        ASSERT_NE(unit, nullptr);
    }

    // Fills in only what the sample unit defines; the camera values and the sub id keep their
    // defaults, so tests of those use the other two types.
    static SUnitTypeRows SampleRows() {
        SUnitTypeRows type;
        type.radius = SSampleUnit::kRadius;
        type.width = SSampleUnit::kWidth;
        type.height = SSampleUnit::kHeight;
        type.boneColumn = SSampleUnit::kBoneColumn;
        for (int i = 0; i < 3; ++i) type.gaugeMaxima[i] = SSampleUnit::kGaugeMaxima[i];
        return type;
    }

    UnitSpawnParams Params(std::int32_t type) const {
        // The spawn height of 5 is what the pose checks add the height offset to.
        UnitSpawnParams params = SampleParams({100.0f, 5.0f, -40.0f, 1.0f});
        params.typeId = static_cast<std::int16_t>(type);
        return params;
    }

    CUnit* unit = nullptr;
};

// Spawns the same record once from each table, so the second round also shows that no value of the
// first type survives.
TEST_F(UnitSpawnTest, TheIdentityGaugesAndPoseComeFromTheTypesTables) {
    const struct {
        std::int32_t type;
        float radius;
        float height;
        std::int16_t gauge;
        std::int32_t heightOffset;
    } cases[] = {
        {kFirstTableType, 30.0f, 150.0f, 100, 150 - 111},
        {kSecondTableType, 50.0f, 222.0f, 200, 222 - 111},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.type);
        ASSERT_EQ(unit->Spawn(Params(test.type), 77), 1);
        const CUnitIdentity& id = unit->identity;
        EXPECT_EQ(id.key, 77);
        EXPECT_EQ(id.typeId, test.type);
        EXPECT_EQ(id.groupRow, SSampleUnit::kGroup);
        EXPECT_EQ(id.radius, test.radius);
        EXPECT_EQ(id.width, 2.0f * test.radius);
        EXPECT_EQ(id.height, test.height);
        EXPECT_EQ(id.heightOffset, test.heightOffset);
        EXPECT_EQ(id.heightRatio, 1.0f);
        // The type's sub id 4 and the key 77 combine as 4 * 1000 + 77.
        EXPECT_EQ(id.subKey, 4077);
        EXPECT_EQ(unit->cameraDistance, static_cast<std::uint32_t>(4.0f * test.height)) << "the follow camera's";
        EXPECT_EQ(unit->cameraHeightOffset, static_cast<std::int16_t>(-test.radius));
        EXPECT_EQ(id.scale, 1.0f) << "the group row's scale";
        EXPECT_EQ(id.playerIndex, CUnitIdentity::kNoPlayer);
        EXPECT_EQ(id.rank, 255);
        EXPECT_EQ(id.groupSlot, 255);
        EXPECT_EQ(id.variant, -1) << "variant -1 is kept (0xFFFF) without a draw";
        // Full gauges of the type row's maxima.
        const SUnitGauge* gauges[] = {&unit->status.gauge1, &unit->status.gauge2, &unit->status.gauge3};
        // The displayed value and its smoothed copy both start at the maximum, so a fresh unit's
        // gauges do not visibly fill up.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(gauges[i]->maximum, test.gauge + i) << i;
            EXPECT_EQ(gauges[i]->value, test.gauge + i) << i;
            EXPECT_EQ(gauges[i]->smoothed, static_cast<float>(test.gauge + i)) << i;
        }
        EXPECT_EQ(unit->status.gauge1Base, test.gauge);
        EXPECT_EQ(unit->gauge2BaseMax, test.gauge + 1);
        EXPECT_EQ(unit->status.recoverySeconds, 10.0f);
        // Movement from the type row; it pushes with its second radius until an action picks one.
        EXPECT_EQ(unit->moveSpeed, test.radius / 10.0f);
        EXPECT_EQ(unit->runSpeed, 1.5f);
        EXPECT_EQ(unit->jumpSpeeds[0], 10.0f);
        EXPECT_EQ(unit->jumpSpeeds[1], 12.0f);
        EXPECT_EQ(unit->leapSpeed, 5.0f);
        EXPECT_EQ(unit->diveSpeed, -15.0f);
        EXPECT_EQ(unit->contactRadii[0], test.radius * 0.5f);
        EXPECT_EQ(unit->contactRadii[1], test.radius);
        EXPECT_EQ(unit->contactRadius, test.radius);
        EXPECT_EQ(unit->input.focusIndices[0], -1);
        EXPECT_EQ(unit->input.focusIndices[1], -1);
        EXPECT_TRUE(unit->IsActive());
        EXPECT_EQ(unit->status.self, unit);
        // Standing on the spawn point, the body raised by the height offset.
        EXPECT_EQ(unit->basePosition.y, 5.0f);
        // The base stays at the spawn height while the body is lifted: 5 + 39 = 44 for the first
        // type and 5 + 111 = 116 for the second.
        EXPECT_EQ(unit->position.y, 5.0f + static_cast<float>(test.heightOffset));
        EXPECT_EQ(unit->prevPosition.x, 100.0f) << "the first commit";
        EXPECT_EQ(unit->upVector.y, 1.0f);
        EXPECT_EQ(unit->displayMode, 4);
        EXPECT_EQ(unit->colourCurrent[31], 150);
        EXPECT_TRUE(unit->stateFlags.HasAny(0, CUnit::kState1Fresh));
        EXPECT_EQ(unit->model.exposureGroup, CUnitModel::kExposureOther);
        // Masking and comparing with the same constant asks for every bit of it, not just one.
        EXPECT_EQ(unit->model.drawFlags & CUnitModel::kDrawOtherUnit, CUnitModel::kDrawOtherUnit);
        EXPECT_EQ(unit->attackEnable, 1);
    }
}

// The attach points from the bone table: the type's skeleton column, a missing bone none; the look-at only
// for a first-table type that has all three of its bones.
TEST_F(UnitSpawnTest, AttachPointsAndTheLookAtTakeTheBonesOfTheTypesColumn) {
    ASSERT_EQ(unit->Spawn(Params(kFirstTableType), 1), 1);
    // The second number of each pair is the bone role, and the expected bone is that role plus
    // one, as SetUp wrote it.
    const std::int32_t pairs[5][2] = {{98, 21}, {100, 22}, {99, 11}, {101, 12}, {100, 6}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(unit->attachPoints[i].boneIndex, pairs[i][1] + 1);
        EXPECT_EQ(unit->attachPoints[i].flags, 0x1Eu);
        EXPECT_EQ(unit->attachPoints[i].boneMatrix, nullptr) << "no bone matrices without a model";
    }
    // This point follows no bone and carries its own flags.
    EXPECT_EQ(unit->attachPoints[5].boneIndex, 0);
    EXPECT_EQ(unit->attachPoints[5].flags, 0x61u);
    // Roles 5, 2 and 4.
    const std::int32_t lookAtBones[] = {6, 3, 5};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(unit->attachPoints[6 + i].boneIndex, lookAtBones[i]);
    EXPECT_NE(unit->kindFlags & CUnit::kKindLookAt, 0u);

    // Reusing the record also proves that the look-at flag set by the first spawn does not linger.
    ASSERT_EQ(unit->Spawn(Params(kSecondTableType), 2), 1);
    EXPECT_EQ(unit->attachPoints[0].boneIndex, 7) << "role 21 of column 6";
    // A role without a bone gives -1, which differs from the 0 of a point that is not tied to a
    // bone at all.
    EXPECT_EQ(unit->attachPoints[1].boneIndex, -1) << "column 6 has no bone of role 22";
    EXPECT_EQ(unit->attachPoints[6].boneIndex, 0) << "no look-at for a second-table type";
    EXPECT_EQ(unit->kindFlags & CUnit::kKindLookAt, 0u);
}

// The parts a unit shows: its type's variant parts with the extra parts added; an action that hides the
// body (attribute 22) shows none, extra parts included.
TEST_F(UnitSpawnTest, TheVisiblePartsAddTheExtraPartsAndAHidingActionShowsNone) {
    ASSERT_EQ(unit->Spawn(Params(SSampleUnit::kType), 3), 1);
    const std::uint32_t variantParts = unit->ComputeVisibleParts();
    constexpr std::uint32_t kExtra = 0x80000000u;
    // The extra bit must be free in the variant's own parts, or adding it would change nothing and
    // the next check would prove nothing.
    ASSERT_EQ(variantParts & kExtra, 0u);
    unit->extraPartsMask = kExtra;
    EXPECT_EQ(unit->ComputeVisibleParts(), variantParts | kExtra);
    unit->UpdateVisibleParts();
    // Without a model instance the copied flags are 0 whatever parts were computed, so the
    // expectation depends on whether the sample has a model.
    EXPECT_EQ(unit->drawFlagsCopy, unit->model.instance != nullptr ? variantParts | kExtra : 0u);
    unit->actionAttributes.words[0] |= CUnit::kAttr22Word0;
    EXPECT_EQ(unit->ComputeVisibleParts(), 0u);
}

TEST_F(UnitSpawnTest, TypesGroupRowsBeyondTheirTablesSpawnNothing) {
    // A marker value: a spawn that fails must return before it writes the identity, so 5 has to
    // survive all the cases in turn.
    unit->identity.key = 5;
    const struct {
        const char* name;
        std::int16_t type;
        std::int16_t group;
    } cases[] = {
        {"type past the second tables", kSecondTableType + 1, SSampleUnit::kGroup},
        {"negative type", -1, SSampleUnit::kGroup},
        {"group past table 0", kFirstTableType, 117},
        {"no group", kFirstTableType, -1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        UnitSpawnParams params = Params(test.type);
        params.groupRow = test.group;
        EXPECT_EQ(unit->Spawn(params, 9), 0);
        EXPECT_EQ(unit->identity.key, 5) << "nothing of the record is touched";
        EXPECT_FALSE(unit->IsActive());
    }
}

TEST_F(UnitSpawnTest, AsksForAVariantDrawOnlyFromSixteen) {
    const struct {
        std::int16_t asked;
        bool draws;
    } cases[] = {{-1, false}, {0, false}, {15, false}, {16, true}, {40, true}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.asked);
        UnitSpawnParams params = Params(SSampleUnit::kType);
        params.variant = test.asked;
        // A draw advances the global random state, so comparing it before and after reveals one.
        // An unchanged state also means that nothing else in this spawn drew a number.
        const std::uint32_t before = RandomState;
        ASSERT_EQ(unit->Spawn(params, 1), 1);
        EXPECT_EQ(RandomState != before, test.draws);
        if (test.draws) {
            // The asked number, 16 or 40, only requests a draw; the result is again one of the
            // variants 0 to 15.
            EXPECT_GE(unit->identity.variant, 0);
            EXPECT_LT(unit->identity.variant, 16);
        } else {
            EXPECT_EQ(unit->identity.variant, test.asked);
        }
    }
}

TEST_F(UnitSpawnTest, ScaleModesGiveTheGroupsARandomHundredthsOrAFixedScale) {
    UnitSpawnParams params = Params(SSampleUnit::kType);
    // The random scale is 0.85 plus 0 to 15 hundredths, so it runs from 0.85 to 1.00 in 16 steps.
    params.scaleMode = UnitSpawnParams::kScaleRandom;
    std::vector<bool> seen(16, false);
    // With even draws, the chance that 200 spawns miss one of the 16 steps is about 4 in 100,000.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(unit->Spawn(params, 1), 1);
        const float scale = unit->identity.scale;
        const float hundredths = (scale - 0.85f) / 0.01f;
        // The two range checks must be fatal and come before the index below: they keep the
        // rounded step within 0 to 15, the size of the vector.
        ASSERT_GE(scale, 0.85f - 1e-6f);
        ASSERT_LE(scale, 1.0f + 1e-6f);
        ASSERT_NEAR(hundredths, std::round(hundredths), 1e-3f) << scale;
        seen[static_cast<std::size_t>(std::lround(hundredths))] = true;
        // The scale is applied to the table's radius, so contact size follows the drawn scale.
        EXPECT_EQ(unit->identity.radius, SSampleUnit::kRadius * scale);
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 16);
    const struct {
        std::uint32_t mode;
        float scale;
    } fixed[] = {{UnitSpawnParams::kScaleGroup, 1.0f},
                 {UnitSpawnParams::kScaleLarge, 1.3f},
                 {UnitSpawnParams::kScaleGiven, 2.0f}};
    for (const auto& test : fixed) {
        SCOPED_TRACE(test.mode);
        params.scaleMode = test.mode;
        // Given in every round, yet only kScaleGiven may use it; the group and large modes must
        // ignore the 2.0.
        params.scale = 2.0f;
        ASSERT_EQ(unit->Spawn(params, 1), 1);
        EXPECT_EQ(unit->identity.scale, test.scale);
        EXPECT_EQ(unit->identity.spawnScale, test.scale);
        // The large flag depends on the resulting scale, not on the mode's name: kScaleLarge gives
        // 1.3 and stays unflagged, while the given 2.0 sets it.
        EXPECT_EQ(unit->model.stateFlags & CUnitModel::kStateLarge,
                  test.scale > 1.5f ? CUnitModel::kStateLarge : 0u);
    }
}

TEST_F(UnitSpawnTest, ASpawnDirectionIsMadeLevel) {
    const struct {
        zuno::S_VECTOR4 direction;
        zuno::S_VECTOR4 facing;
    } cases[] = {
        {{0.0f, 0.5f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}},
        {{3.0f, 0.0f, 4.0f, 0.0f}, {3.0f, 0.0f, 4.0f, 0.0f}},  // level: left as it is
        {{3.0f, 2.0f, 4.0f, 0.0f}, {0.6f, 0.0f, 0.8f, 0.0f}},
        {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const auto& test : cases) {
        UnitSpawnParams params = Params(SSampleUnit::kType);
        params.direction = test.direction;
        ASSERT_EQ(unit->Spawn(params, 1), 1);
        EXPECT_NEAR(unit->facing.x, test.facing.x, 1e-6f);
        EXPECT_EQ(unit->facing.y, test.facing.y);
        EXPECT_NEAR(unit->facing.z, test.facing.z, 1e-6f);
        EXPECT_EQ(unit->modelFacing.x, unit->facing.x);
    }
}

// A unit spawned over the ground stands on it in its first frame, lit by the first view's lights; a
// no-ground unit keeps flat ground at 0.
TEST_F(UnitSpawnTest, AFreshUnitStandsOnTheGroundUnderItAndTakesTheViewsLights) {
    constexpr float kGround = 60.0f;
    content::SHeightFieldImage image;
    image.cellsX = image.cellsZ = 4;
    // Four cells a side need five height samples a side, hence the 5 * 5 heights, all at the same
    // level.
    image.cellSize = 1000.0f;
    image.maxHeight = 100.0f;
    image.heights.assign(5 * 5, content::QuantiseHeight(kGround, 0.0f, 100.0f));
    const std::vector<std::uint8_t> field = content::WriteHeightField(image);
    zuno::CByteArrayInputStream stream;
    stream.SetData(field.data(), static_cast<std::uint32_t>(field.size()));
    CStageManager stage;
    stage.heightField = zuno::LoadHeightField(&stream, &heap);
    ASSERT_NE(stage.heightField, nullptr);
    // The global now points at a local object, so it has to be cleared again before this test
    // returns.
    SetStageManager(&stage);
    zuno::CSceneContext* viewLights = zuno::CSceneContext::CreateSceneContext(0x8003, &heap);
    ASSERT_NE(viewLights, nullptr);
    const zuno::S_DIRECTIONAL_LIGHT light = {{0.0f, -1.0f, 0.0f, 0.0f}, {1.0f, 0.9f, 0.8f, 1.0f}};
    viewLights->SetLights(1, &light);
    CPlayerViewController view;
    view.lightSets[0] = viewLights;
    // A separate battle manager carries the view whose lights the unit should take; spawning finds
    // it through the global slot filled below.
    auto viewBattle = std::make_unique<CBattleManager>();
    viewBattle->viewController[0] = &view;
    BattleManagerTable[kBattleManagerSlot] = viewBattle.get();

    const struct {
        std::uint8_t noGround;
        float ground;
    } cases[] = {{0, kGround}, {1, 0.0f}};
    // Both cases spawn at the height of the field, so the ground height of 0 in the second comes
    // from the flag and not from the position.
    for (const auto& c : cases) {
        UnitSpawnParams params = SampleParams({100.0f, kGround, 400.0f, 1.0f});
        params.noGround = c.noGround;
        EXPECT_EQ(unit->Spawn(params, 1), 1);
        EXPECT_FLOAT_EQ(unit->groundHeight, c.ground) << int{c.noGround};
        EXPECT_FLOAT_EQ(unit->groundHeightCopy, c.ground) << int{c.noGround};
        EXPECT_EQ(unit->model.sceneContext, unit->sceneContext);
        // Guarded so that a missing context does not crash the loop; the check after the loop
        // still reports it.
        if (unit->sceneContext != nullptr) {
            const auto* lights =
                static_cast<const zuno::S_DIRECTIONAL_LIGHT*>(unit->sceneContext->GetLights(0));
            EXPECT_EQ(lights[0].color.y, 0.9f) << "the first view's light";
        }
        if (c.noGround != 0) continue;
        // Its first think finds it on the ground: no fall starts.
        UnitActionContext ctx;
        // The ground contact step works from the pass's context, so the current action has to be
        // filled in first, as a think pass would have it.
        ctx.currentAction = unit->ActiveSlot().currentRow;
        ApplyGroundContact(*unit, ctx);
        // Spawn height and ground are both 60. Had the spawn left the ground height at 0, the unit
        // would seem to hang in the air here.
        EXPECT_EQ(ctx.flags[UnitActionContext::kFlagStartFalling], 0);
        EXPECT_FLOAT_EQ(unit->basePosition.y, kGround);
    }
    EXPECT_NE(unit->sceneContext, nullptr);
    // The slot and the stage pointer are cleared while the objects they name still exist, since
    // these globals outlive the test's locals.
    BattleManagerTable[kBattleManagerSlot] = nullptr;
    viewLights->Release();
    SetStageManager(nullptr);
    stage.heightField->Release();
    // The stage must not hold on to a height field it has just given up.
    stage.heightField = nullptr;
}

TEST_F(UnitSpawnTest, ARespawnedRecordKeepsOnlyWhatThePoolGaveIt) {
    ASSERT_EQ(unit->Spawn(Params(SSampleUnit::kType), 1), 1);
    // Attack list and scene context belong to the record rather than to the unit living in it, so
    // a respawn must leave them alone.
    CAttackInstance* bodies[2] = {unit->attackListFirst, unit->attackListLast};
    const zuno::CSceneContext* context = unit->sceneContext;
    // Any non-null pointer would do; together with the skill count and the player flag it stands
    // for the leftovers of a previous life.
    unit->killer = unit;
    unit->skills.skillCount = 3;
    unit->kindFlags |= CUnit::kKindPlayer;
    ASSERT_EQ(unit->Spawn(Params(SSampleUnit::kType), 2), 1);
    EXPECT_EQ(unit->killer, nullptr);
    EXPECT_EQ(unit->skills.skillCount, 0);
    EXPECT_FALSE(unit->IsPlayerControlled());
    EXPECT_EQ(unit->attackListFirst, bodies[0]);
    EXPECT_EQ(unit->attackListLast, bodies[1]);
    EXPECT_EQ(unit->sceneContext, context);
    // The record is still first in the active list, so clearing it did not wipe the links that
    // hold it there.
    EXPECT_EQ(units->pool.activeHead, unit) << "the pool links stay";
}

// ---- identity changes after the spawn
// ----------------------------------------------------------------------

TEST_F(UnitSpawnTest, ACharacterPlayersHoldGaugeIsAThirdOfItsGroupValue) {
    ASSERT_EQ(unit->Spawn(Params(SSampleUnit::kType), 1), 1);
    // Emptied first, so that the full gauge afterwards can only come from the assignment.
    unit->status.gauge2.value = 0;
    unit->AssignToPlayer(1);
    EXPECT_EQ(unit->identity.playerIndex, 1);
    EXPECT_EQ(unit->status.gauge2.value, unit->status.gauge2.maximum);
    // Assigning a player replaces the maximum taken from the type row with one derived from the
    // unit's group, here 100, and fills the gauge to it.
    EXPECT_EQ(unit->status.gauge3.maximum, 100);
    EXPECT_EQ(unit->status.gauge3.value, 100);
    unit->ReleaseFromPlayer();
    EXPECT_EQ(unit->identity.playerIndex, CUnitIdentity::kNoPlayer);
    EXPECT_FALSE(unit->IsPlayerControlled());
}

TEST_F(UnitSpawnTest, AControllersGeneralRowGivesTheGaugesAndRecovery) {
    ASSERT_EQ(unit->Spawn(Params(SSampleUnit::kType), 1), 1);
    CUnitController controller;
    // The last row number that still has a general row; 98 below is the first without one.
    controller.aiRow = 97;
    unit->AttachController(&controller);
    EXPECT_EQ(unit->status.controller, &controller);
    EXPECT_EQ(unit->status.gauge1.maximum, SSampleUnit::kGeneralGauge1Max);
    EXPECT_EQ(unit->status.gauge1.value, SSampleUnit::kGeneralGauge1Max);
    EXPECT_EQ(unit->status.gauge2.maximum, SSampleUnit::kGeneralGauge2Max);
    EXPECT_EQ(unit->gauge2BaseMax, SSampleUnit::kGeneralGauge2Max) << "gauge 2 returns to the general row's";
    // The table holds the recovery time in frames at 60 per second, while the status keeps
    // seconds.
    EXPECT_EQ(unit->status.recoverySeconds, SSampleUnit::kGeneralRecoveryFrames / 60.0f);
    EXPECT_EQ(unit->skills.skillCount, 0) << "the sample kinds have no skills";

    // Spawning again brings back the type's own gauges and the 10 second recovery; otherwise the
    // values from row 97 would hide whether row 98 changed anything.
    ASSERT_EQ(unit->Spawn(Params(SSampleUnit::kType), 1), 1);
    controller.aiRow = 98;
    unit->AttachController(&controller);
    EXPECT_EQ(unit->status.gauge1.maximum, SSampleUnit::kGaugeMaxima[0]) << "no general row past 97";
    EXPECT_EQ(unit->status.recoverySeconds, 10.0f);
    // Attaching null is ignored: the earlier controller stays in place, so this call cannot be
    // used to detach one.
    unit->AttachController(nullptr);
    EXPECT_EQ(unit->status.controller, &controller);
}

// ---- status and skills ------------------------------------------------------------------------------------

TEST(UnitStatusTest, TheFirstGaugeStepsAsAFloatWithoutDroppingToZeroEarly) {
    const struct {
        const char* name;
        std::int16_t value;
        float smoothed;
        float delta;
        std::int16_t valueAfter;
        float smoothedAfter;
    } cases[] = {
        {"up", 10, 10.0f, 2.5f, 12, 12.5f},
        {"to the maximum", 95, 95.0f, 10.0f, 100, 100.0f},
        {"almost a whole", 10, 10.0f, 0.9990f, 11, 10.999f},
        {"down to a fraction", 1, 1.0f, -0.5f, 1, 0.5f},
        {"down to nothing", 1, 1.0f, -1.0f, 0, 0.0f},
        {"below nothing", 3, 3.0f, -10.0f, 0, 0.0f},
        {"from zero", 0, 0.0f, 0.5f, 0, 0.5f},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CUnitStatus status = {};
        // The fields are maximum, value and smoothed value, in that order.
        status.gauge1 = {100, test.value, test.smoothed};
        status.AddToGauge1(test.delta);
        EXPECT_EQ(status.gauge1.value, test.valueAfter);
        EXPECT_NEAR(status.gauge1.smoothed, test.smoothedAfter, 1e-5f);
    }
}

TEST(UnitStatusTest, HealthAndTheHoldGaugeStayInTheirRanges) {
    CUnitStatus status = {};
    status.maxHealth = 1000;
    // Health is cut to the range 0 to maxHealth: -5 becomes 0, 5000 becomes 1000, and 640 is kept.
    for (const auto& [value, stored] : {std::pair{-5, 0}, std::pair{5000, 1000}, std::pair{640, 640}}) {
        status.SetHealth(value);
        EXPECT_EQ(status.health, stored) << value;
    }
    status.gauge3 = {60, 50, 50.0f};
    // The three steps build on one another: 50 + 25 is cut to 60, 60 - 100 is cut to 0, and 0 + 7
    // gives 7, so the excess of an earlier step is not remembered.
    status.AddToGauge3(25);
    EXPECT_EQ(status.gauge3.value, 60);
    status.AddToGauge3(-100);
    EXPECT_EQ(status.gauge3.value, 0);
    status.AddToGauge3(7);
    EXPECT_EQ(status.gauge3.value, 7);
}

TEST(UnitSkillTest, SkillsSetTheirMaskBitsAndTheNinthIsIgnored) {
    CSkillSet skills = {};
    // Eight ids fill the set and 5 is one too many. The ids sit at the edges of the mask words: 31
    // is the top bit of the first, and 63 that of the second.
    const std::int32_t ids[] = {3, 40, 70, 100, 133, 31, 63, 101, 5};
    for (std::int32_t id : ids) skills.Add(id, 0);
    EXPECT_EQ(skills.skillCount, 8);
    EXPECT_EQ(skills.skillMasks[0], (1u << 3) | (1u << 31)) << "the ninth skill (5) set no bit";
    // Ids 32 to 63 go into the second word: 40 - 32 = 8 and 63 - 32 = 31.
    EXPECT_EQ(skills.skillMasks[1], (1u << 8) | (1u << 31));
    // The third word starts at id 100, so 101 and 133 share bit 1 and the mask alone cannot tell
    // them apart.
    EXPECT_EQ(skills.skillMasks[2], 0x3u) << "100, 101 and 133 (33 mod 32)";
    // Skill 70 takes a place in the list but sets no bit in the three masks, so it can only be
    // found through the ids.
    EXPECT_EQ(skills.skillIds[2], 70);
    EXPECT_EQ(skills.skillIds[7], 101);
}

}  // namespace
