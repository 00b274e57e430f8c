// The unit's late step, its ground query and its stage bounds.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "engine/render/shader_view.h"
#include "engine/scene/scene_context.h"
#include "game/battle/battle_manager.h"
#include "game/render/model_instance.h"
#include "game/stage/scene_environment.h"
#include "game/stage/stage_manager.h"
#include "game/unit/unit.h"
#include "tests/support/failing_allocator.h"

namespace {

// Every ordered comparison with a NaN is false, so a range test that asks only whether a
// coordinate is too low or too high would let it through; the bounds cases therefore try it apart
// from the plain numbers.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class UnitLateUpdateTest : public testing::Test {
protected:
    // The table is global and outlives a test, while the battle registered in it is owned by the
    // test body. Clearing the slot keeps the next test from finding a pointer to a destroyed
    // battle.
    void TearDown() override { BattleManagerTable[kBattleManagerSlot] = nullptr; }

    // A live unit standing at (1000, 0, 1000) whose last valid position is (500, 0, 500).
    static std::unique_ptr<CUnit> StandingUnit() {
        auto unit = std::make_unique<CUnit>();
        unit->status.statusFlags.words[0] = CUnitStatus::kActive;
        unit->status.maxHealth = 100;
        unit->status.health = 100;
        unit->position = {1000.0f, 0.0f, 1000.0f, 1.0f};
        unit->basePosition = unit->position;
        // The facing points along z and the previous facing along x, so one element tells them
        // apart: facing.x of 1 means the unit was put back, and prevFacing.z of 1 means the pose
        // was committed.
        unit->facing = {0.0f, 0.0f, 1.0f, 0.0f};
        unit->lastValidPosition = {500.0f, 0.0f, 500.0f, 1.0f};
        unit->prevFacing = {1.0f, 0.0f, 0.0f, 0.0f};
        return unit;
    }
};

TEST_F(UnitLateUpdateTest, DrawDistanceFollowsTheUnitClass) {
    const struct {
        std::uint8_t unitClass;
        float expected;
    } cases[] = {{0, 8000.0f}, {1, 8000.0f}, {2, 7000.0f}, {3, 0.0f},
                 {4, 0.0f},    {5, 0.0f},    {6, 123.0f},  {7, 123.0f}};
    for (const auto& c : cases) {
        auto unit = StandingUnit();
        auto instance = std::make_unique<CModelInstance>();
        unit->model.instance = instance.get();
        unit->status.unitClass = c.unitClass;
        // The preset 123 shows which classes the late step leaves alone: classes 6 and 7 must
        // still hold it afterwards, while class 3 must have been given 0 rather than merely left
        // unset.
        instance->JobHalf().sortBias = 123.0f;
        unit->LateUpdate(1.0f / 60.0f, nullptr);
        EXPECT_EQ(instance->JobHalf().sortBias, c.expected) << int{c.unitClass};
        // The instance is declared after the unit, so it is destroyed first; the pointer is
        // cleared so that the unit's destructor cannot meet a dead instance.
        unit->model.instance = nullptr;
    }
}

// Only units whose models have detail levels choose one: full detail near the view, the lower level far.
TEST_F(UnitLateUpdateTest, ModelsWithDetailLevelsPickOneByTheirViewDistance) {
    // The switch lies between 2400 and 2600, and the far side goes straight to level 2, not 1. The
    // last row leaves the kind bit off, so the level must stay at the 7 set below, even at
    // distance 100.
    const struct {
        bool detailLevels;
        float distance;
        std::uint16_t level;
    } cases[] = {{true, 100.0f, 0}, {true, 2400.0f, 0}, {true, 2600.0f, 2}, {true, 20000.0f, 2}, {false, 100.0f, 7}};
    for (const auto& c : cases) {
        auto unit = StandingUnit();
        auto instance = std::make_unique<CModelInstance>();
        std::uint32_t parity = 0;
        instance->parity = &parity;
        instance->stateFlags = CModelInstance::kStateThreeBoneSets;
        instance->motionLevel = 7;
        instance->halves[1].viewDistance[0] = c.distance;
        unit->model.instance = instance.get();
        if (c.detailLevels) unit->kindFlags |= CUnit::kKindDetailLevel;
        unit->LateUpdate(1.0f / 60.0f, nullptr);
        EXPECT_EQ(instance->motionLevel, c.level) << c.detailLevels << " " << c.distance;
        unit->model.instance = nullptr;
    }
}

// The skip bit holds back one commit of the pose and clears itself; the next late step commits again.
TEST_F(UnitLateUpdateTest, SkipCommitSkipsOneCommit) {
    auto unit = StandingUnit();
    unit->frameTime = 0.25f;
    unit->requestFlags.words[1] |= CUnit::kRequest1SkipCommit;
    unit->LateUpdate(unit->frameTime, nullptr);
    // A new unit's previous position is 0 while the unit stands at x 1000, so 0 here means that
    // nothing was committed and 1000 after the second step means that it was.
    EXPECT_EQ(unit->prevPosition.x, 0.0f);
    EXPECT_FALSE(unit->requestFlags.HasAny(0, CUnit::kRequest1SkipCommit));
    EXPECT_EQ(unit->frameTime, 0.0f);

    unit->LateUpdate(0.0f, nullptr);
    EXPECT_EQ(unit->prevPosition.x, 1000.0f);
    EXPECT_EQ(unit->prevFacing.z, 1.0f);
}

TEST_F(UnitLateUpdateTest, StageBoundsPutTheUnitBack) {
    enum Field { kPosition, kBase, kFacing };
    // The field runs from 0 to 120000 on x and on z with both ends included: 120000 stays and
    // 120000.5 goes back, 0 stays and -0.5 goes back. A NaN sends the unit back whichever of the
    // three vectors holds it.
    const struct {
        const char* name;
        Field field;
        float x;
        float z;
        bool goesBack;
    } cases[] = {
        {"at the field's edge", kPosition, 120000.0f, 1000.0f, false},
        {"past x", kPosition, 120000.5f, 1000.0f, true},
        {"past z", kPosition, 1000.0f, 120000.5f, true},
        {"below x", kPosition, -0.5f, 1000.0f, true},
        {"below z", kPosition, 1000.0f, -0.5f, true},
        {"at the origin", kPosition, 0.0f, 0.0f, false},
        {"NaN position", kPosition, kNaN, 1000.0f, true},
        {"NaN base", kBase, kNaN, 1000.0f, true},
        {"NaN facing", kFacing, kNaN, 0.0f, true},
    };
    for (const auto& c : cases) {
        auto unit = StandingUnit();
        // A reference, so the two writes below land in the one vector the case names while the
        // other two keep their valid standing values. A bad base or facing must be noticed even
        // though the position is inside the field.
        zuno::S_VECTOR4& v = c.field == kPosition ? unit->position : c.field == kBase ? unit->basePosition
                                                                                      : unit->facing;
        v.x = c.x;
        v.z = c.z;
        unit->CheckStageBounds(1);
        if (c.goesBack) {
            // Going back restores all three vectors together, whichever was bad: position and base
            // come from the last valid position at 500, and the facing from the previous facing
            // along x.
            EXPECT_EQ(unit->position.x, 500.0f) << c.name;
            EXPECT_EQ(unit->basePosition.z, 500.0f) << c.name;
            EXPECT_EQ(unit->facing.x, 1.0f) << c.name;
        } else {
            EXPECT_EQ(unit->facing.z, c.field == kFacing ? c.z : 1.0f) << c.name;
            EXPECT_NE(unit->position.x, 500.0f) << c.name;
        }
    }
}

TEST_F(UnitLateUpdateTest, ExemptUnitsAndFreeBoundsStayOffTheField) {
    auto defeated = StandingUnit();
    defeated->stateFlags.words[1] |= CUnit::kState1Defeated;
    auto scripted = StandingUnit();
    scripted->kindFlags |= CUnit::kKindScripted;
    auto exempt = StandingUnit();
    exempt->stateFlags.words[1] |= 0x40;
    for (CUnit* unit : {defeated.get(), scripted.get(), exempt.get()}) {
        unit->position.x = 130000.0f;
        unit->CheckStageBounds(1);
        EXPECT_EQ(unit->position.x, 130000.0f);
    }

    auto battle = std::make_unique<CBattleManager>();
    // The check has no battle parameter and finds the manager through this table, so the manager
    // must be registered before the next call.
    BattleManagerTable[kBattleManagerSlot] = battle.get();
    battle->stateFlags |= CBattleManager::kStateFreeBounds;
    auto free = StandingUnit();
    free->position.x = 130000.0f;
    free->CheckStageBounds(1);
    EXPECT_EQ(free->position.x, 130000.0f) << "free bounds";
    free->position.x = kNaN;
    free->CheckStageBounds(1);
    EXPECT_EQ(free->position.x, 500.0f) << "a NaN goes back even with free bounds";
}

// Without a stage, or for a unit that never queries the ground, the ground is flat at height 0.
TEST_F(UnitLateUpdateTest, NoGroundGivesFlatGround) {
    CStageManager stage;
    const struct {
        const char* name;
        const CStageManager* stage;
        std::uint32_t kind;
    } cases[] = {{"no stage", nullptr, 0}, {"no-ground unit", &stage, CUnit::kKindNoGround}};
    for (const auto& c : cases) {
        auto unit = StandingUnit();
        unit->kindFlags |= c.kind;
        // Each ground field starts with a value that flat ground cannot have, 55 for the heights,
        // a normal along x and 9 in the bytes, so a field the query forgot to write would show.
        unit->groundHeight = 55.0f;
        unit->groundHeightCopy = 55.0f;
        unit->groundNormal = {1.0f, 0.0f, 0.0f, 0.0f};
        for (std::uint8_t& b : unit->groundBytes) b = 9;
        unit->QueryGround(c.stage, nullptr, 0);
        EXPECT_EQ(unit->groundHeight, 0.0f) << c.name;
        EXPECT_EQ(unit->groundHeightCopy, 0.0f) << c.name;
        EXPECT_EQ(unit->groundNormal.x, 0.0f) << c.name;
        EXPECT_EQ(unit->groundNormal.y, 1.0f) << c.name;
        EXPECT_EQ(unit->groundNormal.w, 0.0f) << c.name;
        EXPECT_EQ(unit->groundBytes[0], 0) << c.name;
        EXPECT_EQ(unit->groundBytes[1], 0) << c.name;
        EXPECT_EQ(unit->groundBytes[2], 0) << c.name;
        EXPECT_EQ(unit->groundBytes[3], CUnit::kGroundKindNone) << c.name;
    }
}

// A forced query keeps a non-zero previous position as the last valid one; an unforced one of a live unit
// at rest does not.
TEST_F(UnitLateUpdateTest, ForcedQueryKeepsThePreviousPosition) {
    CStageManager stage;
    stage.defaultHeight = 0.0f;
    // The unit's last valid x starts at 500, so 500 means it was left alone and 700 that the
    // previous position was taken. In the third row x is 700 but z is 0, and that one zero is
    // enough to reject the position.
    const struct {
        const char* name;
        std::int32_t force;
        zuno::S_VECTOR4 previous;
        float expectedX;
    } cases[] = {
        {"forced", 1, {700.0f, 0.0f, 800.0f, 1.0f}, 700.0f},
        {"unforced", 0, {700.0f, 0.0f, 800.0f, 1.0f}, 500.0f},
        {"forced, previous z 0", 1, {700.0f, 0.0f, 0.0f, 1.0f}, 500.0f},
    };
    for (const auto& c : cases) {
        auto unit = StandingUnit();
        unit->prevPosition = c.previous;
        unit->QueryGround(&stage, nullptr, c.force);
        EXPECT_EQ(unit->lastValidPosition.x, c.expectedX) << c.name;
    }
}

// The unit's scene context takes the view's counts and first two lights; its third light is the unit's own
// local light while that has a colour, and dark otherwise. The model is drawn with the unit's context.
TEST_F(UnitLateUpdateTest, SceneLightsComeFromTheView) {
    CFailingAllocator heap{1 << 16};
    zuno::CSceneContext* viewLights = zuno::CSceneContext::CreateSceneContext(0x8003, &heap);
    zuno::CSceneContext* unitLights = zuno::CSceneContext::CreateSceneContext(0x8003, &heap);
    ASSERT_NE(viewLights, nullptr);
    ASSERT_NE(unitLights, nullptr);
    // The three lights differ so that a wrong copy can be recognised: green 0.9 belongs to the
    // first, direction x 1 to the second, and direction z 1 to the third, which the unit's own
    // light must replace with -1.
    const zuno::S_DIRECTIONAL_LIGHT stage[3] = {{{0.0f, -1.0f, 0.0f, 0.0f}, {1.0f, 0.9f, 0.8f, 1.0f}},
                                                {{1.0f, 0.0f, 0.0f, 0.0f}, {0.2f, 0.2f, 0.3f, 1.0f}},
                                                {{0.0f, 0.0f, 1.0f, 0.0f}, {0.5f, 0.5f, 0.5f, 1.0f}}};
    viewLights->SetLights(3, stage);
    CSceneEnvironmentController view;
    view.lightSets[0] = viewLights;

    auto unit = StandingUnit();
    unit->sceneContext = unitLights;
    unit->localLightDirection = {0.0f, 0.0f, -1.0f, 0.0f};
    unit->localLightColour = {0.0f, 1.0f, 0.0f, 0.5f};
    unit->LateUpdate(0.0f, &view);
    // The pointer is fetched once and read again after each later step, so the test relies on the
    // context rewriting its lights in place.
    const auto* lights = static_cast<const zuno::S_DIRECTIONAL_LIGHT*>(unitLights->GetLights(0));
    EXPECT_EQ(unitLights->GetCount(0), 3u);
    EXPECT_EQ(lights[0].color.y, 0.9f);
    EXPECT_EQ(lights[1].direction.x, 1.0f);
    EXPECT_EQ(lights[2].direction.z, -1.0f) << "the local light, not the view's third";
    EXPECT_EQ(lights[2].color.y, 1.0f);
    EXPECT_EQ(unit->model.sceneContext, unitLights);

    // Only w decides whether the local light counts: green is still 1 here, yet the third light
    // must come out dark.
    unit->localLightColour.w = 0.0f;
    unit->LateUpdate(0.0f, &view);
    EXPECT_EQ(lights[2].color.y, 0.0f) << "no local light: the third light is dark";
    EXPECT_EQ(lights[2].color.w, 0.0f);

    // Without a view's light record the unit keeps what it had, with its own local light.
    unit->localLightColour = {0.0f, 0.0f, 1.0f, 1.0f};
    unit->LateUpdate(0.0f, nullptr);
    EXPECT_EQ(lights[0].color.y, 0.9f);
    EXPECT_EQ(lights[2].color.z, 1.0f);
    unitLights->Release();
    viewLights->Release();
}

// A linked unit that mirrors its owner's attribute 26 is hidden, with its shadow, from each view that does
// not show the owner.
TEST_F(UnitLateUpdateTest, LinkedUnitMirrorsItsOwnersVisibility) {
    const std::uint32_t all = CUnitModel::kFrameVisiblePlayer0 | CUnitModel::kFrameVisiblePlayer1 |
                              CUnitModel::kFrameShadowPlayer0 | CUnitModel::kFrameShadowPlayer1;
    // A view that does not show the owner loses both its visible and its shadow bit in the linked
    // unit. With an owner shown only to player 0, the linked unit keeps player 0's two bits of its
    // four. The last row lacks the mirror bit, so a hidden owner changes nothing.
    const struct {
        std::uint32_t ownerFlags;
        bool mirrors;
        std::uint32_t expected;
    } cases[] = {
        {CUnitModel::kFrameVisiblePlayer0, true, CUnitModel::kFrameVisiblePlayer0 | CUnitModel::kFrameShadowPlayer0},
        {CUnitModel::kFrameVisiblePlayer1, true, CUnitModel::kFrameVisiblePlayer1 | CUnitModel::kFrameShadowPlayer1},
        {0, true, 0},
        {0, false, all},
    };
    for (const auto& c : cases) {
        auto owner = StandingUnit();
        auto linked = StandingUnit();
        auto ownerInstance = std::make_unique<CModelInstance>();
        auto linkedInstance = std::make_unique<CModelInstance>();
        owner->model.instance = ownerInstance.get();
        linked->model.instance = linkedInstance.get();
        owner->model.CurrentHalf().flags = c.ownerFlags;
        linked->kindFlags |= CUnit::kKindLinked;
        linked->summoner = owner.get();
        if (c.mirrors) linked->stateFlags.words[0] |= CUnit::kStateOwnerAttr26;
        linked->model.CurrentHalf().flags = all;
        linked->LateUpdate(0.0f, nullptr);
        EXPECT_EQ(linked->model.CurrentHalf().flags, c.expected) << c.ownerFlags << c.mirrors;
        owner->model.instance = linked->model.instance = nullptr;
    }
}

// With the character's flag, an attach point stands upright when its bone's first element is 0.766 or more,
// or when it has no bone; the root matrix is the root bone's.
TEST_F(UnitLateUpdateTest, AttachPointsAndRootMatrixFollowTheBones) {
    std::uint8_t character[608] = {};
    character[1] = 0x1;  // flag 0x100
    // Bone 0 lies exactly on the upright limit and bone 1 just under it. Bone 2 carries a marker
    // of 42 that only the root matrix checks read.
    zuno::S_MATRIX44 bones[3] = {};
    bones[0].m[0][0] = 0.766f;
    bones[1].m[0][0] = 0.7659f;
    bones[2].m[3][1] = 42.0f;
    auto unit = StandingUnit();
    unit->model.characterRow = character;
    unit->attachPoints[0].boneMatrix = &bones[0];
    unit->attachPoints[1].boneMatrix = &bones[1];
    // The second point starts with the upright bit 0x1 and an unrelated 0x4: the bone must clear
    // the first and leave the other, giving 0x4.
    unit->attachPoints[1].flags = 0x1 | 0x4;
    unit->boneMatrices = bones;
    unit->identity.boneCount = 3;
    unit->boneRemap[0] = 2;
    unit->LateUpdate(0.0f, nullptr);
    EXPECT_EQ(unit->attachPoints[0].flags, 0x1u);
    EXPECT_EQ(unit->attachPoints[1].flags, 0x4u);
    EXPECT_EQ(unit->attachPoints[2].flags, 0x1u) << "no bone";
    EXPECT_EQ(unit->rootMatrix.m[3][1], 42.0f);

    // A root bone outside the skeleton leaves the root matrix.
    unit->boneRemap[0] = 3;
    // Bone 2 now holds 7, so an unchanged 42 shows that the step copied nothing, neither from the
    // old root bone nor from past the end of the array.
    bones[2].m[3][1] = 7.0f;
    unit->LateUpdate(0.0f, nullptr);
    EXPECT_EQ(unit->rootMatrix.m[3][1], 42.0f);
}

}  // namespace
