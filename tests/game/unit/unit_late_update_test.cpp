// The unit's late step, its ground query and its stage bounds.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "game/battle/battle_manager.h"
#include "game/stage/stage_manager.h"
#include "game/unit/unit.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class UnitLateUpdateTest : public testing::Test {
protected:
    void SetUp() override { UnitModelFrameParity = 0; }
    void TearDown() override {
        UnitModelFrameParity = 0;
        BattleManagerTable[kBattleManagerSlot] = nullptr;
    }

    // A live unit standing at (1000, 0, 1000) whose last valid position is (500, 0, 500).
    static std::unique_ptr<CUnit> StandingUnit() {
        auto unit = std::make_unique<CUnit>();
        unit->status.statusFlags.words[0] = CUnitStatus::kActive;
        unit->status.maxHealth = 100;
        unit->status.health = 100;
        unit->position = {1000.0f, 0.0f, 1000.0f, 1.0f};
        unit->basePosition = unit->position;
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
        unit->status.unitClass = c.unitClass;
        unit->model.NextHalf().drawDistance = 123.0f;
        unit->LateUpdate(1.0f / 60.0f, nullptr);
        EXPECT_EQ(unit->model.NextHalf().drawDistance, c.expected) << int{c.unitClass};
    }
}

// The skip bit holds back one commit of the pose and clears itself; the next late step commits again.
TEST_F(UnitLateUpdateTest, SkipCommitSkipsOneCommit) {
    auto unit = StandingUnit();
    unit->frameTime = 0.25f;
    unit->requestFlags.words[1] |= CUnit::kRequest1SkipCommit;
    unit->LateUpdate(unit->frameTime, nullptr);
    EXPECT_EQ(unit->prevPosition.x, 0.0f);
    EXPECT_FALSE(unit->requestFlags.HasAny(0, CUnit::kRequest1SkipCommit));
    EXPECT_EQ(unit->frameTime, 0.0f);

    unit->LateUpdate(0.0f, nullptr);
    EXPECT_EQ(unit->prevPosition.x, 1000.0f);
    EXPECT_EQ(unit->prevFacing.z, 1.0f);
}

TEST_F(UnitLateUpdateTest, StageBoundsPutTheUnitBack) {
    enum Field { kPosition, kBase, kFacing };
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
        zuno::S_VECTOR4& v = c.field == kPosition ? unit->position : c.field == kBase ? unit->basePosition
                                                                                      : unit->facing;
        v.x = c.x;
        v.z = c.z;
        unit->CheckStageBounds(1);
        if (c.goesBack) {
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

}  // namespace
