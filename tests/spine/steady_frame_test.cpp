// The guard on the steady frame: once the headless game on the sample content has reached the save check,
// started the title music and settled, its frames allocate nothing, neither from the engine's heaps nor
// from the system allocator nor the mixer's, on any thread, while the music's stream starts over lap after
// lap.
#include <cstdint>

#include <gtest/gtest.h>

#include "app/application.h"
#include "engine/core/memory_allocator.h"
#include "flow/scene_state_manager.h"
#include "flow/state_title.h"
#include "game/sound/bgm_player.h"
#include "game/sound/sound_system.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "tests/support/spine_fixture.h"
#include "tests/support/allocation_counter.h"

namespace {

constexpr int kSaveCheckState = 5;
// Frames the start-up may take to reach the save check, and frames after it before counting starts
// (storage that grows to its steady size does so here).
constexpr int kStartFrameLimit = 600;
constexpr int kSettleFrames = 60;
constexpr int kCountedFrames = 100;
// Laps of the title music that the settling and the counting each see at least, within a frame bound.
constexpr int kLaps = 2;
constexpr int kLapFrameLimit = 6000;

class SteadyFrameTest : public CSpineFixture {
protected:
    // Runs at least `frames` frames, and on until the music has started over `laps` times (its samples
    // played fall back), within the bound; answers the laps seen.
    int RunFramesAndLaps(int frames, int laps) {
        CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
        std::uint32_t lastPlayed = music.status.status.samplesPlayedLow;
        int seen = 0;
        for (int frame = 0; frame < kLapFrameLimit && (frame < frames || seen < laps); ++frame) {
            RunFrame();
            const std::uint32_t played = music.status.status.samplesPlayedLow;
            if (played < lastPlayed) ++seen;
            lastPlayed = played;
        }
        return seen;
    }
};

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
    CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
    music.PlayImmediate(CStateTitle::kTitleTrack, 0);
    ASSERT_GE(RunFramesAndLaps(kSettleFrames, kLaps), kLaps) << "the title music did not start over";

    const std::uint64_t heapBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t mixerBefore = xaudio2::CountMixerAllocations();
    std::uint32_t systemAllocations = 0;
    int laps = 0;
    {
        CAllocationCounter counter;
        laps = RunFramesAndLaps(kCountedFrames, kLaps);
        systemAllocations = counter.Count();
    }
    EXPECT_GE(laps, kLaps);
    EXPECT_EQ(zuno::CMemoryAllocator::CountAllocationsMade() - heapBefore, 0u) << "from the engine's heaps";
    EXPECT_EQ(systemAllocations, 0u) << "from the system allocator";
    EXPECT_EQ(xaudio2::CountMixerAllocations() - mixerBefore, 0u) << "from the mixer's allocator";
    EXPECT_EQ(GetSceneStateManager().currentId, kSaveCheckState);
    EXPECT_EQ(music.GetCurrentTrack(), CStateTitle::kTitleTrack);
    // Between two laps the stream is briefly stopped.
    for (int frame = 0; frame < kSettleFrames && !music.IsPlaying(); ++frame) RunFrame();
    EXPECT_TRUE(music.IsPlaying());
}

}  // namespace
