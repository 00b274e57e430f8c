// The guard on the battle's steady frame: the sample battle, with one view and with two, allocates nothing in
// its play, neither from the engine's heaps nor from the system allocator nor the mixer's, on any thread.
// Counting starts half a second into the play and goes on until the play ends, past the mission's lines,
// their sounds and windows, the objectives laid out and the areas taken: at least 600 frames.
#include <cstdint>

#include <gtest/gtest.h>

#include "battle_play_fixture.h"
#include "engine/core/memory_allocator.h"
#include "flow/state_battle.h"
#include "game/battle/battle_mission.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "tests/support/allocation_counter.h"

namespace {

constexpr int kSettlingFrames = 30;

class BattleSteadyFrameTest : public CBattlePlayFixture, public ::testing::WithParamInterface<int> {};

TEST_P(BattleSteadyFrameTest, PlayFramesAllocateNothing) {
    const int views = GetParam();
    LoadBattle(views);
    if (HasFatalFailure()) return;
    ExpectSetUpPlayerSquads();
    if (HasFatalFailure()) return;
    EnterBattleState();
    if (HasFatalFailure()) return;
    PlayUntilItPlays();
    if (HasFatalFailure()) return;
    CStateBattle* state = BattleState();
    const CBattleMission* mission = GetBattleMission();
    ASSERT_NE(mission, nullptr);
    for (int frame = 0; frame < kSettlingFrames; ++frame) Frame();
    ASSERT_EQ(mission->battleLogCount, 0u) << "the count covers the mission's lines";
    ASSERT_EQ(BattleState(), state);
    ASSERT_EQ(state->phase, CStateBattle::kPhasePlay);

    const std::uint64_t heapBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t mixerBefore = xaudio2::CountMixerAllocations();
    std::uint32_t systemAllocations = 0;
    int counted = 0;
    {
        CAllocationCounter counter;
        // The play's end (its phase changes before the state hands over) is not a steady frame.
        for (; counted < 2 * kFrames && state->phase == CStateBattle::kPhasePlay; ++counted) Frame();
        systemAllocations = counter.Count();
    }
    EXPECT_GE(counted, kFrames);
    EXPECT_NE(state->phase, CStateBattle::kPhasePlay) << "the play ran to its end";
    EXPECT_GE(mission->battleLogCount, 2u);
    EXPECT_EQ(zuno::CMemoryAllocator::CountAllocationsMade() - heapBefore, 0u) << "from the engine's heaps";
    EXPECT_EQ(systemAllocations, 0u) << "from the system allocator";
    EXPECT_EQ(xaudio2::CountMixerAllocations() - mixerBefore, 0u) << "from the mixer's allocator";
}

INSTANTIATE_TEST_SUITE_P(Views, BattleSteadyFrameTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("OneView") : std::string("TwoViews");
                         });

}  // namespace
