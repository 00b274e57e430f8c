/*
 * Plays the startup logo state frame by frame over small generated archives and checks what it
 * draws, which transitions it commits and that its memory pool returns to its starting level. The
 * shared scene state manager is never updated here: its fields record what the state asked for,
 * and the helpers read and clear them in its place. A finished run leaves its last transition
 * there, so the manager is reset between runs.
 */
#include "flow/state_startup_logos.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "flow/scene_state_manager.h"
#include "tests/support/movie_fixture.h"
#include "tools/content/sample_ui_pictures.h"
#include "ui/fx/screen_fx_manager.h"

namespace movie_test {
namespace {

constexpr float kFrameSeconds = 1.0f / 60.0f;

// What a run of the state showed and asked for.
struct SRoad {
    // Frames with each picture drawn.
    int firstPictureFrames = 0;
    int secondPictureFrames = 0;
    bool moviePushed = false;
    std::int32_t movieArgument = -1;
    std::int32_t replacedBy = kSceneStateNone;
    std::int32_t replaceArgument = -1;
};

class StartupLogosTest : public CMovieFixture {
protected:
    void SetUp() override {
        CMovieFixture::SetUp();
        // A fatal assertion only leaves the function it stands in, so a failed base SetUp has to
        // be noticed here.
        if (HasFatalFailure()) return;
        ResetManager();
        GetApplication().stepSeconds = kFrameSeconds;
    }
    void TearDown() override {
        ResetManager();
        CMovieFixture::TearDown();
    }

    static void ResetManager() {
        CSceneStateManager& manager = GetSceneStateManager();
        manager.requestedId = kSceneStateNone;
        manager.currentId = kSceneStateNone;
        manager.mode = CSceneStateManager::ModeDone;
        manager.top = 0;
        manager.enterArgs[0] = -1;
    }

    // The archives with the pictures asked for.
    void WritePictures(bool first, bool second) {
        content::ArchiveContent entries;
        if (first)
            entries[kStartupPictureFirst] = {content::BuildSamplePictureTexture({{6, 5}}, 0x001F), true};
        if (second)
            entries[kStartupPictureSecond] = {content::BuildSamplePictureTexture({{6, 5}}, 0x07E0), true};
        StartFiles(entries);
    }

    // Frames of 1/60 s with the fades stepped as the render step steps them, until the state replaces itself
    // (at most a minute); a pushed movie returns at once.
    static SRoad Run(CStateStartupLogos& state) {
        SRoad road;
        CSceneStateManager& manager = GetSceneStateManager();
        state.Enter(0, 0, 0, 0);
        for (int frame = 0; frame < 3600; ++frame) {
            state.Update(1.0f);
            GetScreenFxManager()->Update(kFrameSeconds);
            // The steps in which the picture is drawn.
            if (state.picture != nullptr && (state.step == 3 || state.step == 4))
                road.firstPictureFrames += 1;
            if (state.picture != nullptr && (state.step == 7 || state.step == 8))
                road.secondPictureFrames += 1;
            if (manager.mode.load() == CSceneStateManager::ModePush) {
                // The id and argument are read before ResetManager overwrites them. The reset also
                // stands for the movie's return: a mode left at ModePush would count as a new push
                // on the following frame.
                road.moviePushed = manager.currentId == CStateStartupLogos::kMovieId;
                road.movieArgument = manager.enterArgs[0];
                ResetManager();
            } else if (manager.mode.load() == CSceneStateManager::ModeReplace) {
                road.replacedBy = manager.currentId;
                road.replaceArgument = manager.enterArgs[0];
                break;
            }
        }
        // Reached after a replacement and after the frame limit alike, so the callers' checks look
        // at a state that has left.
        state.Leave();
        return road;
    }
};

TEST_F(StartupLogosTest, EachPictureShowsAboutThreeSecondsThenTheOpeningMovieThenTheTitleLoad) {
    WritePictures(true, true);
    zuno::IMemoryAllocator* pool = GetPool(11);
    // Measured once the archives are started, so whatever that takes from the pool is already in
    // the baseline.
    const std::int32_t inUse = pool->BytesInUse();
    CStateStartupLogos state;
    const SRoad road = Run(state);
    // Fade in 0.5 s, hold 2.0 s, fade out 0.5 s, give or take the frames a fade's end takes to show.
    EXPECT_NEAR(road.firstPictureFrames, 180, 6);
    // 0.5 + 2.0 + 0.5 s at 60 frames a second make 180 frames; the slack of 6 frames is 0.1 s.
    EXPECT_NEAR(road.secondPictureFrames, 180, 6);
    EXPECT_TRUE(road.moviePushed);
    EXPECT_EQ(road.movieArgument, CStateStartupLogos::kOpeningMovie);
    EXPECT_EQ(road.replacedBy, CStateStartupLogos::kMenuLoadId);
    EXPECT_EQ(road.replaceArgument, CStateStartupLogos::kTitleId);
    EXPECT_EQ(state.picture, nullptr);
    EXPECT_EQ(pool->BytesInUse(), inUse);
}

struct SMissingCase {
    bool first;
    bool second;
};

TEST_F(StartupLogosTest, AMissingPictureShowsNothingAndPlaysNoMovie) {
    for (const SMissingCase& c : {SMissingCase{false, true}, SMissingCase{true, false}}) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << ", second " << c.second);
        WritePictures(c.first, c.second);
        zuno::IMemoryAllocator* pool = GetPool(11);
        const std::int32_t inUse = pool->BytesInUse();
        CStateStartupLogos state;
        const SRoad road = Run(state);
        // The sum takes in the picture that is present too: one missing picture keeps both from
        // being drawn.
        EXPECT_EQ(road.firstPictureFrames + road.secondPictureFrames, 0);
        EXPECT_FALSE(road.moviePushed);
        EXPECT_EQ(road.replacedBy, CStateStartupLogos::kMenuLoadId);
        EXPECT_EQ(road.replaceArgument, CStateStartupLogos::kTitleId);
        EXPECT_EQ(pool->BytesInUse(), inUse);
        // Run stops with ModeReplace still set; left there, the next case would find it in its
        // first frame and stop at once.
        ResetManager();
    }
}

TEST_F(StartupLogosTest, APendingRequestWinsOverTheHandOver) {
    WritePictures(false, false);
    CStateStartupLogos state;
    state.Enter(0, 0, 0, 0);
    CSceneStateManager& manager = GetSceneStateManager();
    for (int frame = 0; frame < 120 && state.step != 14; ++frame) {
        state.Update(1.0f);
        GetScreenFxManager()->Update(kFrameSeconds);
    }
    ASSERT_EQ(state.step, 14);
    // Nothing here processes the request, so it stays pending through the next 120 updates, in
    // which the state would otherwise commit its own replacement.
    manager.RequestReplace(4);
    for (int frame = 0; frame < 120; ++frame) {
        state.Update(1.0f);
        GetScreenFxManager()->Update(kFrameSeconds);
    }
    // The id is still 4 and no current id was set, so the state neither overwrote the request nor
    // committed its own.
    EXPECT_EQ(manager.requestedId, 4);
    EXPECT_EQ(manager.currentId, kSceneStateNone);
    state.Leave();
}

}  // namespace
}  // namespace movie_test
