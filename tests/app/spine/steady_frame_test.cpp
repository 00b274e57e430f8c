// The guard on the steady frame: once the headless game on the sample content has reached the save check
// and settled, its frames allocate nothing, neither from the engine's heaps nor from the system
// allocator, on any thread.
#include <cstdint>

#include <gtest/gtest.h>

#include "app/application.h"
#include "engine/core/memory_allocator.h"
#include "game/flow/scene_state_manager.h"
#include "tests/support/spine_fixture.h"
#include "tests/support/allocation_counter.h"

namespace {

constexpr int kSaveCheckState = 5;
// Frames the start-up may take to reach the save check, and frames after it before counting starts
// (storage that grows to its steady size does so here).
constexpr int kStartFrameLimit = 600;
constexpr int kSettleFrames = 60;
constexpr int kCountedFrames = 100;

class SteadyFrameTest : public CSpineFixture {};

TEST_F(SteadyFrameTest, FramesAtTheSaveCheckAllocateNothing) {
    StartShell();
    StartApplication();
    GetApplication().ApplyStateTransition();
    for (int frame = 0; frame < kStartFrameLimit && GetSceneStateManager().currentId != kSaveCheckState;
         ++frame) {
        RunFrame();
    }
    ASSERT_EQ(GetSceneStateManager().currentId, kSaveCheckState)
        << "the start-up did not reach the save check";
    for (int frame = 0; frame < kSettleFrames; ++frame) RunFrame();

    const std::uint64_t heapBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    std::uint32_t systemAllocations = 0;
    {
        CAllocationCounter counter;
        for (int frame = 0; frame < kCountedFrames; ++frame) RunFrame();
        systemAllocations = counter.Count();
    }
    EXPECT_EQ(zuno::CMemoryAllocator::CountAllocationsMade() - heapBefore, 0u) << "from the engine's heaps";
    EXPECT_EQ(systemAllocations, 0u) << "from the system allocator";
    EXPECT_EQ(GetSceneStateManager().currentId, kSaveCheckState);
}

}  // namespace
