/*
 * Tests a capturable base by calling SetOwner and Update by hand and reading back which flag part
 * is shown and which effects run. SetOwner records the new owner; the Update calls after it start
 * and stop effects and swap the flag part, so a step that checks either needs both. The battle
 * manager table, the effect pool and the area grid are globals set up for a test and cleared again
 * before the objects behind them die. In the expected rows, owners 0 to 2 have 29 to 31 as near
 * effect and 32 to 34 as capture effect.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "game/battle/battle_manager.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/stage/area_grid.h"
#include "game/stage/map_object.h"
#include "game/stage/owned_base_map_object.h"
#include "game/stage/stage_object_lists_format.h"
#include "game/unit/unit.h"
#include "tests/support/effect_spawn_fixture.h"
#include "tests/support/failing_allocator.h"

namespace {

// A base at (5000, 0, 5000) with its flag of four parts (owners 0..2 and neutral), player 0 placed by the
// test, and the effect pool whose active instances are the effects that run.
class OwnedBaseMapObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pool has to exist first, since the next call passes GetEffectInstancePool() on to
        // the spawn fixture.
        ASSERT_NE(CreateEffectInstancePool(&heap), nullptr);
        ASSERT_TRUE(spawns.SetUp(CreateEffectManager(&heap), GetEffectInstancePool(), &heap,
                                 std::vector<std::uint16_t>(64, 0), 1));
        BattleManagerTable[kBattleManagerSlot] = &battle;
        base.instance->worldMatrix[12] = 5000.0f;
        base.instance->worldMatrix[14] = 5000.0f;
        for (std::uint8_t& f : flagMeshes) f = 0;
        // Mesh records lie kBytes apart, so the flag byte of part 2 is at 2 * kBytes + kFlags; all
        // other bytes stay zero.
        for (int i = 0; i < 4; ++i) flagMeshes[i * SStageMeshLayout::kBytes + SStageMeshLayout::kFlags] = 1;
        flag.parts = flagParts;
        flag.partDefs = flagMeshes;
        flag.instance->partCount = 4;
        base.flag = &flag;
        // 20000 is past the 10000 limit, so no near effect runs until a test moves the player
        // closer.
        PlacePlayer(20000.0f);
    }
    void TearDown() override {
        // flag is declared after base and so is destroyed first; without this, base would be left
        // holding a dangling pointer.
        base.flag = nullptr;
        BattleManagerTable[kBattleManagerSlot] = nullptr;
        // Both were created from heap, which is a member, so they have to go before the fixture
        // does.
        ReleaseEffectInstancePool();
        ReleaseEffectManager();
    }

    void PlacePlayer(float distance) {
        // The offset is along x alone, which makes the distance to the base exactly the argument.
        unit.position = {5000.0f + distance, 0.0f, 5000.0f, 1.0f};
        battle.playerUnit[0] = &unit;
    }

    // The rows of the effects running now (not asked to stop).
    std::vector<std::uint32_t> Running() const {
        std::vector<std::uint32_t> rows;
        // An effect asked to stop can still be in the live list while it fades, so the flag has to
        // be checked as well.
        for (const CEffectInstance* effect : spawns.LiveWorldEffects())
            if ((effect->flags & CEffectInstance::kFlagStopRequested) == 0)
                rows.push_back(static_cast<std::uint32_t>(effect->userId));
        return rows;
    }
    // The effect of the row ends by itself.
    void End(std::int16_t row) {
        for (CEffectInstance* effect : spawns.LiveWorldEffects())
            if (effect->userId == row) effect->Reset();
    }

    // Which flag parts are shown.
    std::vector<int> Shown() const {
        std::vector<int> shown;
        for (int i = 0; i < 4; ++i)
            if (flagParts[i].partState == 0) shown.push_back(i);
        return shown;
    }

    CFailingAllocator heap{1 << 20};
    CEffectSpawnFixture spawns;
    CBattleManager battle;
    CUnit unit;
    COwnedBaseMapObject base{COwnedBaseMapObject::kFlags};
    CBaseFlagMapObject flag{CBaseFlagMapObject::kFlags};
    MapObjectPart flagParts[4];
    std::uint8_t flagMeshes[4 * SStageMeshLayout::kBytes];
};

// Owner 3 is neutral and gives team 3 either way: with keepNeutral 1 the state is 3 and part 3
// shows, with 0 the state is 4 and no part shows. An Update of zero seconds is enough to swap the
// flag here, because no near effect has to fade first.
TEST_F(OwnedBaseMapObjectTest, OwnersShowTheirFlagPartAndSetTheTeam) {
    EXPECT_EQ(base.ownerState, COwnedBaseMapObject::kNeutralWithoutFlag);
    EXPECT_EQ(base.team, 3);
    const struct {
        std::int32_t owner, keepNeutral, state, team;
        std::vector<int> shown;
    } steps[] = {
        {0, 0, 0, 0, {0}}, {2, 0, 2, 2, {2}}, {3, 1, 3, 3, {3}}, {3, 0, 4, 3, {}}, {1, 1, 1, 1, {1}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.owner * 10 + step.keepNeutral);
        base.SetOwner(step.owner, step.keepNeutral);
        EXPECT_EQ(base.ownerState, step.state);
        EXPECT_EQ(base.team, step.team);
        base.Update(nullptr, 0.0f);
        EXPECT_EQ(Shown(), step.shown);
        EXPECT_EQ(flagParts[step.shown.empty() ? 0 : step.shown[0]].collidable, step.shown.empty() ? 0 : 1);
    }
}

TEST_F(OwnedBaseMapObjectTest, TheNearEffectStartsWithin9500AndStopsBeyond10000) {
    base.SetOwner(1, 0);
    base.Update(nullptr, 0.0f);
    ASSERT_EQ(Running(), (std::vector<std::uint32_t>{33})) << "the capture effect only, nobody near";
    End(33);
    // 9750 lies between the two limits, so its result depends on what came before: off at first,
    // still on after 9499 started the effect, and off again after 10001 stopped it.
    const struct {
        float distance;
        bool running;
    } steps[] = {{9750.0f, false}, {9499.0f, true}, {9750.0f, true}, {10001.0f, false}, {9750.0f, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.distance);
        PlacePlayer(step.distance);
        base.Update(nullptr, 0.0f);
        EXPECT_EQ(Running(), step.running ? std::vector<std::uint32_t>{30} : std::vector<std::uint32_t>{});
    }
    battle.playerUnit[0] = nullptr;
    base.Update(nullptr, 0.0f);
    EXPECT_TRUE(Running().empty()) << "no player: as if beyond reach";
}

TEST_F(OwnedBaseMapObjectTest, AnOwnerChangeFadesTheNearEffectOnceAndPlaysOnlyTheLastOwnersCapture) {
    PlacePlayer(100.0f);
    base.SetOwner(0, 0);
    base.Update(nullptr, 0.0f);
    ASSERT_EQ(Running(), (std::vector<std::uint32_t>{32, 29}));
    End(32);

    // Two changes before one Update: capture 34 of owner 2 must not play, only 33 of owner 1.
    base.SetOwner(2, 0);
    base.SetOwner(1, 0);
    EXPECT_EQ(base.fadeTimer, COwnedBaseMapObject::kFadeSeconds);
    base.Update(nullptr, 0.1f);
    EXPECT_EQ(Running(), (std::vector<std::uint32_t>{33})) << "the near effect fades; one capture, the last owner's";
    base.SetOwner(2, 0);
    EXPECT_NEAR(base.fadeTimer, 0.15f, 1e-6f) << "a change during the fade does not restart it";
    // The timer goes from 0.15 to about 0.05 and then runs out, yet the flag still shows part 0;
    // the swap comes with the next Update, even one of zero seconds.
    base.Update(nullptr, 0.1f);
    base.Update(nullptr, 0.1f);
    EXPECT_EQ(Shown(), std::vector<int>{0}) << "the flag waits for the fade";
    base.Update(nullptr, 0.0f);
    EXPECT_EQ(Shown(), std::vector<int>{2});
    EXPECT_EQ(Running(), (std::vector<std::uint32_t>{33, 34, 31}));
}

TEST_F(OwnedBaseMapObjectTest, ABaseTurningNeutralPlaysTheCaptureOfTheSideItsFlagShowed) {
    base.SetOwner(2, 0);
    base.Update(nullptr, 0.0f);
    // With the player far away the capture effect is the only one running, so entry 0 is that one.
    End(static_cast<std::int16_t>(Running()[0]));
    base.SetOwner(3, 1);
    base.Update(nullptr, 0.0f);
    EXPECT_EQ(Running(), (std::vector<std::uint32_t>{46}));
    EXPECT_EQ(Shown(), std::vector<int>{3});
    flag.ShowPart(7);
    EXPECT_EQ(Shown(), std::vector<int>{}) << "a part past the last hides them all";
}

TEST_F(OwnedBaseMapObjectTest, AResetListsTheGateCellsBesideTheBase) {
    // The base at (5000, 5000) looks at cells (9, 10) and (10, 10).
    std::vector<std::uint8_t> cells(20 * 20 * CAreaGrid::kCellBytes, 0);
    CAreaGrid area;
    area.width = area.height = 20;
    area.cells = cells.data();
    SetStageAreaGrid(&area);
    const float placement[9] = {5000.0f, 0.0f, 5000.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    const auto* record = reinterpret_cast<const std::uint8_t*>(placement);
    const struct {
        std::uint8_t west0, east1;
        std::int32_t count;
    } cases[] = {{0, 2, 1}, {12, 0, 0}, {2, 2, 2}};
    // Cell (x, z) is at index z * 20 + x, so (9, 10) is 209. A value of 2 counts as a gate while 0
    // and 12 do not. The base is reused, so going from 1 to 0 also shows that Reset starts its
    // list afresh.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        cells[(10 * 20 + 9) * CAreaGrid::kCellBytes + CAreaGrid::kAreaByte] = c.west0;
        cells[(10 * 20 + 10) * CAreaGrid::kCellBytes + CAreaGrid::kAreaByte + 1] = c.east1;
        base.Reset(nullptr, record);
        EXPECT_EQ(base.cellCount, c.count);
        EXPECT_NE(base.StateFlags() & CMapObject::kUpdateWanted, 0u);
    }
    EXPECT_EQ(base.cells[0][0], 9);
    EXPECT_EQ(base.cells[0][1], 10);
    // The grid and its cells are locals, so the global pointer must be cleared before they go out
    // of scope.
    SetStageAreaGrid(nullptr);
}

}  // namespace
