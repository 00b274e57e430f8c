#include "game/unit/paired_move_state.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "game/battle/battle_manager.h"
#include "game/unit/unit.h"

namespace {

class PairedMoveStateTest : public testing::Test {
protected:
    void SetUp() override {
        battle = std::make_unique<CBattleManager>();
        BattleManagerTable[kBattleManagerSlot] = battle.get();
        leader.facing = partner.facing = {0, 0, 1, 0};
        leader.identity.playerIndex = 0;
        leader.kindFlags = CUnit::kKindPlayerSlot;
        partner.pairFlags = 0x100;
    }
    void TearDown() override { BattleManagerTable[kBattleManagerSlot] = nullptr; }

    // The unit's motion has `left` seconds to run.
    static void Motion(CUnit& unit, float left) {
        unit.model.motionState.frame = 1.0f;
        unit.model.motionState.endFrame = 1.0f + left;
    }

    std::unique_ptr<CBattleManager> battle;
    CUnit leader;
    CUnit partner;
    CPairedMoveState state;
};

TEST_F(PairedMoveStateTest, ResetGoesIdleAndKeepsTheCanvas) {
    auto* canvas = reinterpret_cast<C2DCanvas*>(std::uintptr_t{0x1000});
    state.canvas = canvas;
    state.partnerStep = 3;
    state.extraCount = 2;
    state.phase = 4;
    state.panelCount = 6;
    state.voiceLinked[1] = 1;
    state.currentOfficer = &leader;
    state.Reset();
    EXPECT_EQ(state.canvas, canvas);
    EXPECT_EQ(state.partnerStep, 0);
    EXPECT_EQ(state.extraCount, 0);
    EXPECT_EQ(state.stepPending, 1);
    EXPECT_EQ(state.panelCount, 0);
    EXPECT_EQ(state.voiceLinked[1], 0);
    EXPECT_EQ(state.phase, CPairedMoveState::kPhaseIdle);
    EXPECT_EQ(state.frame, -1);
    EXPECT_EQ(state.currentOfficer, nullptr);
}

// With no officers the partner performs right after the opening, and one step later the final strike
// comes: 97, 98, 96.
TEST(PairStepSoundTest, StepsAroundTheOfficerCount) {
    EXPECT_EQ(PairStepSound(0, 0), 97);
    EXPECT_EQ(PairStepSound(1, 0), 98);
    EXPECT_EQ(PairStepSound(2, 0), 96);
    EXPECT_EQ(PairStepSound(1, 3), 96);
    EXPECT_EQ(PairStepSound(3, 3), 97);
}

// Row 0 fans out by the table for its count, row 1 stands on the centre line 400 ahead of the midpoint.
TEST_F(PairedMoveStateTest, FormationRowsStandAheadOfTheMidpoint) {
    leader.position = leader.basePosition = {0, 0, 0, 1};
    partner.position = {200, 0, 0, 1};
    CUnit officers[5];
    SOfficerBlock& block = battle->officerBlocks[0];
    block.count = 6;
    const int order[6] = {0, 1, -1, 2, 3, 4};
    for (int i = 0; i < 6; ++i) {
        CUnit* unit = order[i] < 0 ? &partner : &officers[order[i]];
        unit->facing = {0, 0, 1, 0};
        unit->pairedRole = CPairedMoveState::kRolePerforming;
        unit->identity.groupSlot = static_cast<std::uint8_t>(i);
        block.officers[i] = unit;
    }
    PlaceGroup(&leader, &partner);
    const struct {
        float x, z;
        bool sideBit;
    } expected[5] = {{100, 200, false}, {-200, 200, true}, {400, 200, false}, {100, 400, false}, {100, 400, false}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(officers[i].position.x, expected[i].x, 0.01f);
        EXPECT_NEAR(officers[i].position.z, expected[i].z, 0.01f);
        EXPECT_EQ(officers[i].basePosition.x, officers[i].position.x);
        EXPECT_EQ((officers[i].pairFlags & 0x1000) != 0, expected[i].sideBit);
        EXPECT_EQ(officers[i].pairedRole, 0);
        EXPECT_EQ(officers[i].requestedAction, CPairedMoveState::kActionClosing);
        EXPECT_EQ(officers[i].prevPosition.x, leader.position.x);
    }
    // The partner takes no cell and no action; it starts from the leader.
    EXPECT_EQ(partner.position.x, 200.0f);
    EXPECT_EQ(partner.requestedAction, 0);
    EXPECT_EQ(partner.pairedRole, 0);
}

// A leader no local player steers goes straight to its closing pose, and nothing is shown.
TEST_F(PairedMoveStateTest, ALeaderOfNoLocalPlayerRunsItsRolesWithoutPresentation) {
    leader.pairedRole = CPairedMoveState::kRoleRequested;
    Motion(leader, 0.0f);
    state.Update(1.0f / 60, &leader, &partner);
    EXPECT_EQ(leader.pairedRole, CPairedMoveState::kRoleClosing);
    EXPECT_EQ(leader.requestedAction, CPairedMoveState::kActionClosing);
    EXPECT_EQ(partner.requestedAction, CPairedMoveState::kActionClosing);
    EXPECT_EQ(leader.companionUnit, &partner);
    EXPECT_EQ(state.phase, CPairedMoveState::kPhaseIdle);
    EXPECT_EQ(state.panelCount, 0);
    EXPECT_EQ(state.effectA, nullptr);
    state.Update(1.0f / 60, &leader, &partner);
    EXPECT_EQ(leader.pairedRole, 0);
}

// The officers perform in list order, the partner is skipped in the walk and performs last; its end with the
// layout in phase 1 leads to the final strike, and both motions ending to the closing.
TEST_F(PairedMoveStateTest, OfficersPerformInTurnAndThePartnerIsSkippedInTheWalk) {
    leader.kindFlags |= CUnit::kKindPlayer;
    CUnit first, last;
    SOfficerBlock& block = battle->officerBlocks[0];
    block.count = 3;
    block.officers[0] = &first;
    block.officers[1] = &partner;
    block.officers[2] = &last;
    leader.companionUnit = &partner;
    leader.pairedRole = CPairedMoveState::kRoleOpening;
    Motion(leader, 0.5f);
    state.Update(1.0f / 60, &leader, &partner);
    EXPECT_EQ(state.phase, 0);
    Motion(leader, 0.0f);
    state.Update(1.0f / 60, &leader, &partner);
    EXPECT_EQ(leader.pairedRole, CPairedMoveState::kRoleWaiting);
    EXPECT_EQ(state.currentOfficer, &first);
    EXPECT_EQ(state.partnerStep, 1);
    EXPECT_EQ(state.phase, 1);

    const struct {
        CUnit* performer;
        std::uint8_t step;
    } turns[] = {{&last, 3}, {&partner, 4}};
    for (const auto& turn : turns) {
        CUnit* now = state.currentOfficer;
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->pairedRole, CPairedMoveState::kRolePerforming);
        EXPECT_EQ(now->requestedAction, CPairedMoveState::kActionPerform);
        Motion(*now, 0.0f);
        state.Update(1.0f / 60, &leader, &partner);
        EXPECT_EQ(state.currentOfficer, turn.performer);
        EXPECT_EQ(state.partnerStep, turn.step);
    }
    // The second officer step counted once.
    EXPECT_EQ(state.phase, 3);
    EXPECT_EQ(state.extraCount, 1);
    // Every officer has performed: the partner's end in phase 3 skips the final strike.
    Motion(partner, 0.0f);
    state.Update(1.0f / 60, &leader, &partner);
    EXPECT_EQ(state.phase, 6);
    EXPECT_EQ(leader.pairedRole, CPairedMoveState::kRoleClosing);
    EXPECT_EQ(leader.requestedAction, CPairedMoveState::kActionClosing);
}

// The battle keeps the shared presentation only while a player's unit has a role, and arms a group special
// when its unit asks for one.
TEST_F(PairedMoveStateTest, TheBattleDrivesPairedMovesAndArmsGroupSpecials) {
    battle->playerCount = 1;
    battle->playerUnit[0] = &leader;
    battle->pairedMove.phase = 3;
    battle->pairedMove.panelCount = 6;
    battle->UpdatePairedMoves(1.0f / 60);
    EXPECT_EQ(battle->pairedMove.phase, CPairedMoveState::kPhaseIdle);
    EXPECT_EQ(battle->pairedMove.panelCount, 0);

    leader.kindFlags |= CUnit::kKindPlayer;
    leader.pairedRole = CPairedMoveState::kRoleClosing;
    Motion(leader, 0.5f);
    battle->pairedMove.frame = 5;
    battle->UpdatePairedMoves(1.0f / 60);
    EXPECT_EQ(battle->pairedMove.frame, 6);
    EXPECT_EQ(leader.pairedRole, CPairedMoveState::kRoleClosing);

    leader.requestFlags.words[0] |= 0x400000;
    leader.identity.rank = 6;
    battle->UpdateGroupSpecials(1.0f / 60, 1.0f / 60);
    EXPECT_EQ(battle->groupSpecial.state[0], CGroupSpecial::kRunningHighRank);
    EXPECT_EQ(leader.requestFlags.words[0] & 0x400000, 0u);
}

}  // namespace
