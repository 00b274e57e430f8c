// The guard on the battle's steady frame: the sample battle, with one view and with two, allocates nothing in
// its play, neither from the engine's heaps nor from the system allocator nor the mixer's, on any thread.
// Counting starts once the play's first events are past (the first areas taken, the first objective laid
// out, the first sound played) and goes on for 600 frames or until the play ends.
#include <cstdint>

#include <gtest/gtest.h>

#include "battle_play_fixture.h"
#include "engine/core/memory_allocator.h"
#include "flow/state_battle.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "tests/support/allocation_counter.h"

namespace {

// Frames of play before the count: the battle messages of the first areas taken (their generator is still
// made per message), the objective panel's first text and the first sound's voice.
constexpr int kSettleFrames = 330;
// The sample mission ends in victory some 480 frames after the count starts; the count must see most of
// them.
constexpr int kLeastCountedFrames = 300;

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
    for (int frame = 0; frame < kSettleFrames; ++frame) Frame();
    ASSERT_EQ(BattleState(), state);
    ASSERT_EQ(state->phase, CStateBattle::kPhasePlay);

    const std::uint64_t heapBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t mixerBefore = xaudio2::CountMixerAllocations();
    std::uint32_t systemAllocations = 0;
    int counted = 0;
    {
        CAllocationCounter counter;
        // The play's end (its phase changes before the state hands over) is not a steady frame.
        for (; counted < kFrames && state->phase == CStateBattle::kPhasePlay; ++counted) Frame();
        systemAllocations = counter.Count();
    }
    EXPECT_GE(counted, kLeastCountedFrames);
    EXPECT_EQ(zuno::CMemoryAllocator::CountAllocationsMade() - heapBefore, 0u) << "from the engine's heaps";
    EXPECT_EQ(systemAllocations, 0u) << "from the system allocator";
    EXPECT_EQ(xaudio2::CountMixerAllocations() - mixerBefore, 0u) << "from the mixer's allocator";
}

INSTANTIATE_TEST_SUITE_P(Views, BattleSteadyFrameTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("OneView") : std::string("TwoViews");
                         });

}  // namespace
