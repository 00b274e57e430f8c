/*
 * Checks a player's view apart from its presets: split-screen viewports, the light sets made by
 * Setup, camera and projection, the model budget, and the values that Update moves over time. The
 * tests write the view's public fields directly, call Update with chosen time steps and compare
 * the result with numbers worked out by hand. Most updates pass area -1 and no preset table is
 * attached, so lighting presets play no part. Settings, scene state and the measured frame time
 * are global and have to be put back after use.
 */
#include "game/stage/scene_environment.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/system_settings.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/scene_context.h"
#include "flow/scene_state_manager.h"
#include "game/render/model_draw_manager.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/scene_view_state.h"
#include "tests/support/failing_allocator.h"

namespace {

// The sizes come before the position, in the order of the GameViewport initialisers. The depth
// range must be the full 0 to 1 in every case.
void ExpectViewport(const GameViewport& v, std::int32_t w, std::int32_t h, std::int32_t x, std::int32_t y) {
    EXPECT_EQ(v.width, w);
    EXPECT_EQ(v.height, h);
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.minZ, 0.0f);
    EXPECT_FLOAT_EQ(v.maxZ, 1.0f);
}

// Views on the richest quality row (DispUnit 0, Fog 0) of a 1280 x 720 back buffer, with render settings
// whose allocator makes the light sets and a model draw manager that takes the limits.
class SceneEnvironmentTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kHeap = 1 << 20;

    // The three settings belong to the whole process, so the old values are saved before anything
    // is overwritten and TearDown restores them. The render settings come last, and a test calls
    // view.Setup only after them.
    void SetUp() override {
        saved[0] = SystemSettings.values[kSettingResolution];
        saved[1] = SystemSettings.values[kSettingDispUnit];
        saved[2] = SystemSettings.values[kSettingFog];
        SystemSettings.values[kSettingResolution] = 3;
        SystemSettings.values[kSettingDispUnit] = 0;
        SystemSettings.values[kSettingFog] = 0;
        heap.Setup(buffer.get(), kHeap, 16);
        settings = CreateSceneRenderSettings(&heap, 400, &lightHeap);
        ASSERT_NE(settings, nullptr);
    }

    // The view goes first because its light sets were made on the render settings' allocator. The
    // byte counts are checked only after everything is released, so a block left behind by any
    // test in this fixture fails here.
    void TearDown() override {
        view.Release();
        ReleaseSceneRenderSettings();
        ReleaseModelDrawManager();
        GetApplication().measuredFraction = 0.0f;
        EXPECT_EQ(heap.BytesInUse(), 0);
        EXPECT_EQ(lightHeap.BytesInUse(), 0);
        SystemSettings.values[kSettingResolution] = saved[0];
        SystemSettings.values[kSettingDispUnit] = saved[1];
        SystemSettings.values[kSettingFog] = saved[2];
    }

    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    // Can be told to fail a chosen request, which lets a test stop Setup half-way.
    CFailingAllocator lightHeap{kHeap};
    CSceneRenderSettings* settings = nullptr;
    CPlayerViewController view;
    std::uint32_t saved[3] = {};
};

TEST(SplitScreenLayoutTest, LayoutsHalveTheBackBufferAndTruncateOddHalves) {
    struct {
        std::int32_t layout;
        // Layouts 5 and 6 are quarter-size views placed at 0.125 and 0.375 of the width: 1280 x
        // 0.125 = 160 and 1280 x 0.375 = 480. On the odd size 1281 / 2 truncates to 640, so layout
        // 2 starts at 640 but layout 8 at 1281 - 640 = 641.
        std::int32_t w, h, x, y;  // on 1280 x 720
        std::int32_t oddW, oddH, oddX, oddY;  // on 1281 x 721
        float aspect;
    } cases[] = {
        {0, 1280, 720, 0, 0, 1281, 721, 0, 0, 16.0f / 9.0f},
        {1, 640, 720, 0, 0, 640, 721, 0, 0, 8.0f / 9.0f},
        {2, 640, 720, 640, 0, 640, 721, 640, 0, 8.0f / 9.0f},
        {3, 1280, 360, 0, 0, 1281, 360, 0, 0, 32.0f / 9.0f},
        {4, 1280, 360, 0, 360, 1281, 360, 0, 360, 32.0f / 9.0f},
        {5, 640, 360, 160, 0, 640, 360, 160, 0, 16.0f / 9.0f},
        {6, 640, 360, 480, 360, 640, 360, 480, 360, 16.0f / 9.0f},
        {7, 640, 720, 0, 0, 640, 721, 0, 0, 8.0f / 9.0f},
        // The right half of the event switch starts where the left one leaves off.
        {8, 640, 720, 640, 0, 640, 721, 641, 0, 8.0f / 9.0f},
        {9, 1280, 720, 0, 0, 1281, 721, 0, 0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        ExpectViewport(BuildSplitScreenViewport(c.layout, 1280, 720), c.w, c.h, c.x, c.y);
        ExpectViewport(BuildSplitScreenViewport(c.layout, 1281, 721), c.oddW, c.oddH, c.oddX, c.oddY);
        // The aspect table has entries only for the real layouts. Case 9 lies past its end and
        // checks just that an unknown layout gets the whole back buffer.
        if (c.layout < kSplitScreenLayoutCount) {
            EXPECT_FLOAT_EQ(kSplitScreenAspects[c.layout], c.aspect);
        }
    }
    // W x 0.375 truncates: 1283 x 0.375 = 481.125.
    EXPECT_EQ(BuildSplitScreenViewport(6, 1283, 721).x, 481);
}

TEST_F(SceneEnvironmentTest, SetupTakesTheLayoutAndMakesTheSixLightSets) {
    ASSERT_EQ(view.Setup(5), 1);
    ExpectViewport(view.viewport, 640, 360, 160, 0);
    EXPECT_FLOAT_EQ(view.aspect, 16.0f / 9.0f);
    // Set 1 is the one set with room for more lights than are active, two against one, which the
    // colour check below relies on.
    const struct {
        std::uint32_t capacity;
        std::uint32_t active;
    } sets[] = {{3, 3}, {2, 1}, {2, 2}, {2, 2}, {1, 1}, {1, 1}};
    for (std::int32_t i = 0; i < CSceneEnvironmentController::kLightSetCount; ++i) {
        SCOPED_TRACE(i);
        const zuno::CSceneContext* set = view.lightSets[i];
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetCapacity(0), sets[i].capacity);
        EXPECT_EQ(set->GetCount(0), sets[i].active);
        EXPECT_TRUE(set->HasAmbient());
        EXPECT_FLOAT_EQ(set->GetAmbient().x, 0.3f);
        EXPECT_FLOAT_EQ(set->GetAmbient().w, 1.0f);
        const auto* lights = static_cast<const zuno::S_DIRECTIONAL_LIGHT*>(set->GetLights(0));
        EXPECT_FLOAT_EQ(lights[0].direction.y, -1.0f);
        EXPECT_FLOAT_EQ(lights[0].color.x, 1.0f);
        // Lights 1 and 2 are black, but set 1's second light, which is not active, was raised to white.
        if (sets[i].capacity > 1) {
            EXPECT_FLOAT_EQ(lights[1].color.x, i == 1 ? 1.0f : 0.0f);
        }
    }
    // The cameras look down -z from (0, 0, 1) with 16 degrees.
    EXPECT_FLOAT_EQ(view.currentCamera.camera.fieldOfView, 0.27925268f);
    EXPECT_FLOAT_EQ(view.previousCamera.camera.eye.z, 1.0f);
    EXPECT_EQ(view.presetIndex, -1);
    // A duration of -1 marks an idle fade, the same mark that the viewport transition uses.
    EXPECT_FLOAT_EQ(view.fade.duration, -1.0f);
    // A second set-up lets the first sets go before it makes new ones.
    const std::int32_t inUse = lightHeap.BytesInUse();
    ASSERT_EQ(view.Setup(0), 1);
    // Equal byte counts before and after prove that the first six sets were freed rather than
    // leaked.
    EXPECT_EQ(lightHeap.BytesInUse(), inUse);
    ExpectViewport(view.viewport, 1280, 720, 0, 0);
}

TEST_F(SceneEnvironmentTest, SetupFailsWhenALightSetCannotBeMadeAndReleaseFreesWhatWasMade) {
    // The third request is needed for set 2, so sets 0 and 1 exist when Setup gives up. Setup
    // leaves them in place, and Release has to cope with the null entries that follow.
    lightHeap.FailRequest(3);
    EXPECT_EQ(view.Setup(0), 0);
    EXPECT_NE(view.lightSets[1], nullptr);
    EXPECT_EQ(view.lightSets[2], nullptr);
    view.Release();
    EXPECT_EQ(lightHeap.BytesInUse(), 0);
}

TEST_F(SceneEnvironmentTest, TheCurrentTargetProjectsToTheViewportCentreAndTheEyeIsOffScreen) {
    ASSERT_EQ(view.Setup(0), 1);
    CGameCamera camera;
    // The eye comes before the target. An uneven position and direction make sure that the centre
    // is reached through the whole projection and not by symmetry.
    SetupLookAtCamera(camera, 16.0f / 9.0f, {100.0f, 200.0f, 300.0f, 1.0f}, {400.0f, 150.0f, -500.0f, 1.0f});
    view.ApplyCamera(camera);
    std::int32_t x = -1;
    std::int32_t y = -1;
    float depth = -1.0f;
    ASSERT_EQ(view.ProjectWorldToScreen(camera.camera.target, &x, &y, &depth), 1);
    EXPECT_EQ(x, 640);
    EXPECT_EQ(y, 360);
    EXPECT_GT(depth, 0.0f);
    EXPECT_LT(depth, 1.0f);
    // Relative to the viewport's corner in a split view too.
    view.SetSplitViewport(6);
    ASSERT_EQ(view.ProjectWorldToScreen(camera.camera.target, &x, &y, &depth), 1);
    // Layout 6 is 640 x 360 with its corner at (480, 360). The result is (320, 180), half the
    // size, so the corner is not added.
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 180);
    // At the eye w is 0, and a point whose w is not finite cannot be truncated: both are off-screen and the
    // outputs stay as they were.
    const float inf = std::numeric_limits<float>::infinity();
    for (const zuno::S_VECTOR4& p : {camera.camera.eye, zuno::S_VECTOR4{inf, 0.0f, 0.0f, 1.0f}}) {
        // The value -7 lies outside what the earlier projections returned, so a write to the
        // outputs on failure would be noticed.
        x = y = -7;
        EXPECT_EQ(view.ProjectWorldToScreen(p, &x, &y, &depth), 0);
        EXPECT_EQ(x, -7);
        EXPECT_EQ(y, -7);
    }
}

TEST_F(SceneEnvironmentTest, ApplyCameraKeepsThePreviousFrameAndPansWhenAsked) {
    ASSERT_EQ(view.Setup(0), 1);
    CGameCamera first;
    SetupLookAtCamera(first, 16.0f / 9.0f, {0.0f, 100.0f, 0.0f, 1.0f}, {0.0f, 100.0f, -100.0f, 1.0f});
    CGameCamera second = first;
    second.camera.eye.x = 50.0f;
    view.ApplyCamera(first);
    // The first camera has its eye at x = 0 too, so it is the second ApplyCamera that shows the
    // shift from current to previous.
    EXPECT_EQ(view.previousCamera.camera.eye.x, 0.0f);
    view.ApplyCamera(second);
    EXPECT_EQ(view.currentCamera.camera.eye.x, 50.0f);
    EXPECT_EQ(view.previousCamera.camera.eye.x, 0.0f);
    // Panning moves eye and target along the camera's right (+x here) and up axes.
    view.panning = 1;
    view.panOffsets = {10.0f, 5.0f, 0.0f, 0.0f};
    view.ApplyCamera(first);
    // The first camera's eye is at x = 0 and its target at y = 100, so offsets of 10 and 5 give 10
    // and 105.
    EXPECT_NEAR(view.currentCamera.camera.eye.x, 10.0f, 1e-3f);
    EXPECT_NEAR(view.currentCamera.camera.target.y, 105.0f, 1e-3f);
    // The previous camera is the one last drawn with, the second, and the new pan offsets are not
    // applied to it.
    EXPECT_EQ(view.previousCamera.camera.eye.x, 50.0f);
    // The scene view state is the camera the view now draws with.
    EXPECT_EQ(&GetSceneViewState(view), &view.currentCamera.camera);
    EXPECT_NEAR(GetSceneViewState(view).eye.x, 10.0f, 1e-3f);
}

TEST_F(SceneEnvironmentTest, TheModelBudgetFollowsTheFrameTimeEverySixteenUpdates) {
    // The view hands its counts to this manager, which TearDown releases before it checks the
    // heap.
    ASSERT_NE(CreateModelDrawManager(&heap), nullptr);
    ASSERT_EQ(view.Setup(0), 1);
    view.Update(-1, 0.016f, 1);
    EXPECT_EQ(view.countA, 200);
    EXPECT_EQ(view.countB, 200);
    EXPECT_FLOAT_EQ(view.GetShadowFadeStart(), 8000.0f);
    EXPECT_FLOAT_EQ(view.GetShadowFadeEnd(), 40000.0f);
    EXPECT_FLOAT_EQ(settings->shadowFadeEnd, 40000.0f);
    // Slow frames: count A falls by 10 on the first update and every 16th after it, down to 100.
    GetApplication().measuredFraction = 0.05f;
    std::int32_t falls = 0;
    // Twelve periods of 16 updates are more than needed: from 200 down to 100 takes ten falls, at
    // frames 0, 16 and so on up to 144. The last two periods show that the count stops at 100.
    for (std::int32_t frame = 0; frame < 16 * 12; ++frame) {
        const std::int32_t before = view.countA;
        view.Update(-1, 0.05f, 0);
        if (view.countA != before) {
            EXPECT_EQ(frame % 16, 0) << frame;
            EXPECT_EQ(view.countA, before - 10);
            ++falls;
        }
    }
    EXPECT_EQ(falls, 10);
    EXPECT_EQ(view.countA, 100);
    EXPECT_EQ(view.countB, 100);
    EXPECT_EQ(GetModelDrawManager()->mainBudget, 100u);
    EXPECT_EQ(GetModelDrawManager()->shadowBudget, 100u);
    // Fast frames: it rises by 5 every 16 updates, up to 200.
    GetApplication().measuredFraction = 0.016f;
    std::int32_t rises = 0;
    // From 100 to 200 in steps of 5 takes 20 rises, and the remaining five periods show that the
    // count stops at 200.
    for (std::int32_t frame = 0; frame < 16 * 25; ++frame) {
        const std::int32_t before = view.countA;
        view.Update(-1, 0.016f, 0);
        if (view.countA != before) {
            EXPECT_EQ(view.countA, before + 5);
            ++rises;
        }
    }
    EXPECT_EQ(rises, 20);
    EXPECT_EQ(view.countA, 200);
    // Character selection shows every model.
    CSceneStateManager& states = GetSceneStateManager();
    const std::int32_t state = states.currentId;
    states.currentId = CPlayerViewController::kCharacterSelectState;
    GetApplication().measuredFraction = 0.05f;
    view.Update(-1, 0.05f, 0);
    // The scene state is global, so it is put back straight after the update, before any check can
    // fail.
    states.currentId = state;
    // 250 is above the usual limit of 200 and is reached in a single update although the frame
    // time is slow.
    EXPECT_EQ(GetModelDrawManager()->mainBudget, 250u);
    EXPECT_EQ(GetModelDrawManager()->shadowBudget, 250u);
}

TEST_F(SceneEnvironmentTest, AViewportTransitionEndsExactlyOnItsTargetAndAHeightOfZeroKeepsTheAspect) {
    ASSERT_EQ(view.Setup(0), 1);
    view.transition = {1.0f, 0.0f, {640, 0, 0, 0, 0.0f, 1.0f}, {1280, 720, 0, 0, 0.0f, 1.0f}};
    // A height of 0 cannot be divided by, so the aspect stays at the 16 / 9 that Setup gave it.
    view.SetViewport(view.transition.start);
    EXPECT_FLOAT_EQ(view.aspect, 16.0f / 9.0f);
    view.Update(-1, 0.25f, 0);
    // A quarter of the way, the width is 640 + 640 x 0.25 = 800 and the height 720 x 0.25 = 180.
    // The aspect follows the moving size.
    ExpectViewport(view.viewport, 800, 180, 0, 0);
    EXPECT_FLOAT_EQ(view.aspect, 800.0f / 180.0f);
    view.Update(-1, 0.5f, 0);
    EXPECT_EQ(view.viewport.width, 1120);
    EXPECT_EQ(view.viewport.height, 540);
    // 0.75 + 0.3 passes the duration: the view lands on the target, not past it.
    view.Update(-1, 0.3f, 0);
    ExpectViewport(view.viewport, 1280, 720, 0, 0);
    EXPECT_FLOAT_EQ(view.aspect, 16.0f / 9.0f);
    EXPECT_FLOAT_EQ(view.transition.duration, -1.0f);
    // An idle transition leaves the viewport alone.
    view.SetSplitViewport(5);
    view.Update(-1, 0.3f, 0);
    ExpectViewport(view.viewport, 640, 360, 160, 0);
}

TEST_F(SceneEnvironmentTest, TheEnvironmentFadeHoldsReturnsAndClearsItself) {
    ASSERT_EQ(view.Setup(0), 1);
    // A reference, so the checks below read what Update has just written to the view.
    CSceneEnvironmentController::SEnvironmentFade& fade = view.fade;
    for (std::int32_t i = 0; i < CSceneEnvironmentController::kFadeValueCount; ++i) {
        fade.start[i] = 1.0f;
        fade.current[i] = 1.0f;
        fade.end[i] = 3.0f;
    }
    fade.scale = 0.5f;
    fade.elapsed = 0.0f;
    fade.duration = 1.0f;
    fade.holdTime = 1.0f;
    fade.secondDuration = 2.0f;
    fade.returning = 0;
    view.Update(-1, 0.5f, 0);
    // Progress is 0.5 of the one-second leg and enters squared, giving a quarter of the distance
    // from 1 to 3.
    EXPECT_FLOAT_EQ(fade.current[0], 1.5f);  // 1 + 2 x 0.5^2
    view.Update(-1, 0.5f, 0);
    EXPECT_FLOAT_EQ(fade.current[4], 3.0f);
    EXPECT_EQ(fade.returning, 0);
    // The hold runs out: the second leg goes back from 3 to 1 over 2 seconds.
    view.Update(-1, 0.5f, 0);
    // The turn comes with the third update, 1.5 seconds in all. Start and end swap, so the same
    // interpolation serves both legs.
    EXPECT_EQ(fade.returning, 1);
    EXPECT_FLOAT_EQ(fade.start[0], 3.0f);
    EXPECT_FLOAT_EQ(fade.end[0], 1.0f);
    view.Update(-1, 1.0f, 0);
    // One second of the two-second return is again a progress of 0.5, now taken off the start
    // value 3.
    EXPECT_FLOAT_EQ(fade.current[0], 2.5f);  // 3 - 2 x 0.5^2
    view.Update(-1, 1.0f, 0);
    // The return leg ended: the fade cleared itself.
    EXPECT_FLOAT_EQ(fade.duration, -1.0f);
    EXPECT_FLOAT_EQ(fade.current[0], 0.0f);
    EXPECT_FLOAT_EQ(fade.start[2], 0.0f);
    EXPECT_FLOAT_EQ(fade.scale, 1.0f);
    EXPECT_EQ(fade.returning, 0);
}

TEST_F(SceneEnvironmentTest, StartingTheFadeWithZeroResetsItsValuesAndScale) {
    CSceneEnvironmentController::SEnvironmentFade& fade = view.fade;
    // Every field is given a value other than its reset one, so a field that was skipped would
    // show. The view has not been set up here, and the call does not need it to be.
    fade.current[1] = 4.0f;
    fade.extraColour[2] = 0.5f;
    fade.scale = 3.0f;
    fade.holdTime = 2.0f;
    fade.duration = 5.0f;
    view.StartEnvironmentFade(0.0f);
    EXPECT_FLOAT_EQ(fade.current[1], 0.0f);
    EXPECT_FLOAT_EQ(fade.extraColour[2], 0.0f);
    EXPECT_FLOAT_EQ(fade.scale, 1.0f);
    EXPECT_FLOAT_EQ(fade.holdTime, 0.0f);
    EXPECT_FLOAT_EQ(fade.duration, -1.0f);
}

TEST_F(SceneEnvironmentTest, TheIntensityDecaysAndTheSmoothedVectorFollowsItsTarget) {
    ASSERT_EQ(view.Setup(0), 1);
    view.intensity = 1.0f;
    view.intensityCompanion = 7.0f;
    view.decayRate = 2.0f;
    view.smoothedTarget = {10.0f, 0.0f, 0.0f, 0.0f};
    view.Update(-1, 0.25f, 0);
    // 1 - 2 x 0.25 = 0.5. The next step would take off another 1.0, so the intensity stops at 0
    // and its companion is cleared along with it.
    EXPECT_FLOAT_EQ(view.intensity, 0.5f);
    // The first update brings the vector a tenth of the way from 0 to its target of 10; the second
    // leaves it at 1.
    EXPECT_FLOAT_EQ(view.smoothed.x, 1.0f);
    view.Update(-1, 0.5f, 0);
    EXPECT_FLOAT_EQ(view.intensity, 0.0f);
    EXPECT_FLOAT_EQ(view.intensityCompanion, 0.0f);
    EXPECT_FLOAT_EQ(view.smoothed.x, 1.0f);
    EXPECT_FLOAT_EQ(view.runningTime, 0.75f);
    ViewSnapshot snapshots[2] = {};
    // The second argument selects the entry of the array that is filled, so the array needs at
    // least two entries here.
    view.CaptureState(snapshots, 1);
    EXPECT_FLOAT_EQ(snapshots[1].smoothed.x, 1.0f);
    // The light direction is still the downward one from Setup, since no preset has been blended.
    EXPECT_FLOAT_EQ(snapshots[1].lightDirection.y, -1.0f);
    EXPECT_FLOAT_EQ(snapshots[1].shadowFadeEnd, 40000.0f);
}

}  // namespace
