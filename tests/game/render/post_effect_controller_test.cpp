/*
 * Checks the controller that runs timed one-shot post effects in numbered slots for two views and
 * draws them. Starting a slot sets its clock, UpdateView advances the slots of one view and works
 * out their weights, and the drawing, the weight queries and the tone reversal use those weights,
 * so an update has to come between a start and a check of its weight. The timeline tests use a
 * bare controller without a device. The others create the shared controller through the fixture
 * and look at the parameter set's view records and the device's frame log.
 */
#include "game/render/post_effect_controller.h"

#include <vector>

#include <gtest/gtest.h>

#include "app/system_settings.h"
#include "engine/core/camera.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_texture.h"
#include "engine/render/post_effect_system.h"
#include "platform/d3d9/d3d9.h"
#include "tests/game/render/post_effect_param_set_fixture.h"

namespace {

// One frame of a slot's timeline: the time after its start and the three apply weights then.
struct STimelineRow {
    float time;
    float apply;
    // In all the rows below, the apply weight is the smaller of this and the fade-out weight: 0.72
    // in and 0.9 out give 0.72, not their product.
    float in;
    float out;
};

// One run of a slot with the preset of the same number, advanced in equal steps and compared at
// each row.
struct STimeline {
    const char* what;
    std::int32_t slot;
    // The row times have to be multiples of this, because the clock moves by whole steps.
    float step;
    float releaseAt;  // < 0: never released
    // In rising order of time, as the clock runs on from one row to the next.
    std::vector<STimelineRow> rows;
};

// Room for the rounding that builds up when many float steps are added.
constexpr float kNear = 2e-3f;

TEST(OneShotPostEffectTimeline, SlotsWeighTheirPresetsOverTime) {
    // Preset 0 rises by a third per 0.04 step and, once released at 1.0, falls by a quarter per
    // step: 0.75 at 1.04 and 0.25 at 1.12. Preset 7 peaks at 0.9 and ends by itself. Its 0.73125
    // and 0.16875 are 0.9 times 0.8125 and 0.1875, a linear fall of 0.3125 per 0.1 step. Preset 9
    // takes ten steps to fade after its release at 30, so it is at 0.5 at 30.5.
    const STimeline cases[] = {
        {"preset 0 holds until released",
         0,
         0.04f,
         1.0f,
         {{0.04f, 1.0f / 3, 1.0f / 3, 1.0f},
          {0.08f, 2.0f / 3, 2.0f / 3, 1.0f},
          {0.2f, 1.0f, 1.0f, 1.0f},
          {0.96f, 1.0f, 1.0f, 1.0f},
          {1.04f, 0.75f, 1.0f, 0.75f},
          {1.12f, 0.25f, 1.0f, 0.25f},
          {1.20f, 0.0f, 0.0f, 0.0f}}},
        {"preset 7 waits its delay",
         7,
         0.1f,
         -1.0f,
         {{0.1f, 0.0f, 0.0f, 0.9f},
          {0.5f, 0.0f, 0.0f, 0.9f},
          {0.6f, 0.72f, 0.72f, 0.9f},
          {0.7f, 0.9f, 0.9f, 0.9f},
          {1.4f, 0.9f, 0.9f, 0.9f},
          {1.5f, 0.73125f, 0.9f, 0.73125f},
          {1.7f, 0.16875f, 0.9f, 0.16875f},
          {1.8f, 0.0f, 0.0f, 0.0f}}},
        {"preset 9 parks in its hold",
         9,
         0.1f,
         30.0f,
         {{0.2f, 0.5f, 0.5f, 1.0f},
          {0.5f, 1.0f, 1.0f, 1.0f},
          {29.9f, 1.0f, 1.0f, 1.0f},
          {30.5f, 0.5f, 1.0f, 0.5f},
          {31.1f, 0.0f, 0.0f, 0.0f}}},
    };
    for (const STimeline& c : cases) {
        SCOPED_TRACE(c.what);
        CPostEffectController controller;
        controller.SetAllEnabled(1);
        controller.StopAll();
        controller.StartPresetSlot(1, c.slot);
        COneShotPostEffectSlot& s = controller.slots[1][c.slot];
        float now = 0.0f;
        bool released = false;
        for (const STimelineRow& row : c.rows) {
            // Half a step of slack keeps float rounding from adding or dropping a step. For a row
            // at 0.08 with a step of 0.04 the loop runs while the clock is below 0.06, which makes
            // two steps.
            while (now < row.time - c.step / 2) {
                // The release comes before the update of the same pass, so the step from 1.0 to
                // 1.04 is already part of preset 0's fade. The flag is needed because the time
                // condition stays true afterwards.
                if (!released && c.releaseAt >= 0.0f && now >= c.releaseAt - c.step / 2) {
                    // Slot 9 is released through the controller, which finds it by the view. The
                    // other slot is released directly.
                    c.slot == 9 ? controller.ReleaseOneShot(1) : s.Release();
                    released = true;
                }
                controller.UpdateView(c.step, 1, nullptr);
                now += c.step;
            }
            SCOPED_TRACE(row.time);
            EXPECT_NEAR(s.applyWeight, row.apply, kNear);
            EXPECT_NEAR(s.applyWeightIn, row.in, kNear);
            EXPECT_NEAR(s.applyWeightOut, row.out, kNear);
        }
        // An ended slot holds exactly -1, so no tolerance is needed. The value is not what the
        // countdown would leave.
        EXPECT_EQ(s.remaining, -1.0f) << "ended in the frame its time ran out";
    }
}

TEST(OneShotPostEffectTimeline, TheLongOneShotFeedsTheSceneUntilItFades) {
    CPostEffectController controller;
    controller.SetAllEnabled(1);
    controller.StopAll();
    controller.StartSlot9(0);
    // Ten seconds pass without the slot ending, since it stays in its hold until it is released.
    for (int i = 0; i < 100; ++i) controller.UpdateView(0.1f, 0, nullptr);
    EXPECT_NEAR(controller.GetSlot9Weight(0).x, 1.0f, kNear);
    EXPECT_NEAR(controller.GetSlotWeight(0, 9).x, 1.0f, kNear);
    controller.ReleaseOneShot(0);
    EXPECT_NEAR(controller.GetSlot9Weight(0).x, 1.0f, kNear) << "the fade starts with the next frame";
    // One 0.1 step takes a tenth off the slot's own weight. The slot 9 query does not follow the
    // fade: it drops from 1 straight to 0 once the fade-out has begun.
    controller.UpdateView(0.1f, 0, nullptr);
    EXPECT_EQ(controller.GetSlot9Weight(0).x, 0.0f) << "fading out";
    EXPECT_NEAR(controller.GetSlotWeight(0, 9).x, 0.9f, kNear);
    controller.slots[0][9].drawingEnabled = 0;
    EXPECT_EQ(controller.GetSlot9Weight(0).x, 0.0f);
}

TEST(OneShotPostEffectTimeline, ViewsAboveOneAreIgnored) {
    CPostEffectController controller;
    controller.StopAll();
    // Each start function is called through a member pointer with view 2, the first index past the
    // two views.
    for (const auto start : {&CPostEffectController::StartSlot8, &CPostEffectController::StartSlot9,
                             &CPostEffectController::StartSlot10, &CPostEffectController::StartSlot11})
        (controller.*start)(2);
    controller.StartPresetSlot(2, 0);
    // Here the view and the preset are valid, so the slot number 14 is the reason for the refusal.
    controller.StartSlot(0, 14, GetOneShotPostEffectPreset(0));
    controller.ReleaseOneShot(2);
    // Looks through the slots of both views, so that a start which landed in a neighbouring slot
    // would be noticed too.
    for (const auto& view : controller.slots) {
        for (const COneShotPostEffectSlot& s : view) EXPECT_FALSE(s.IsRunning());
    }
    EXPECT_EQ(controller.GetSlotWeight(2, 0).x, 0.0f);
    EXPECT_EQ(controller.GetSlot9Weight(2).x, 0.0f);
    // A preset number past the table still gives a usable entry, one with a weight of 0.
    EXPECT_EQ(GetOneShotPostEffectPreset(14).weight, 0.0f);
}

class PostEffectControllerTest : public CPostEffectParamSetFixture {
protected:
    CPostEffectController* Make() {
        // The archives have to exist before the creation, which loads the effect from them. A test
        // that changes effectFile must do so before it calls this.
        WriteContent();
        return CPostEffectController::Create(GetPool(1));
    }

    // Runs view 0's slots to their hold.
    void Settle(CPostEffectController& controller) {
        for (int i = 0; i < 30; ++i) controller.UpdateView(0.05f, 0, nullptr);
    }

    d3d9::IDirect3DDevice9* D3d() const { return device->GetD3DDevice(); }
};

TEST_F(PostEffectControllerTest, CreateSetsUpOnceAndFailsWithoutItsSettingsOrEffect) {
    EXPECT_EQ(CPostEffectController().normalTechnique, 17) << "before its set-up";
    CPostEffectController* controller = Make();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(GetPostEffectController(), controller);
    EXPECT_NE(GetPostEffectParamSet(), nullptr);
    EXPECT_EQ(controller->normalTechnique, 0);
    // While one controller exists a second creation returns null, and the first stays in place.
    EXPECT_EQ(CPostEffectController::Create(GetPool(1)), nullptr);
    for (const auto& view : controller->slots) {
        for (const COneShotPostEffectSlot& s : view) EXPECT_EQ(s.remaining, -1.0f);
    }
    // Taken while the controller is alive, so that the check after its destruction can tell that
    // the pool has not lost room.
    const std::int32_t before = GetPool(1)->LargestFreeBlock();
    // Destroying the controller takes the parameter set with it, as the two null checks show.
    controller->Destroy();
    EXPECT_EQ(GetPostEffectController(), nullptr);
    EXPECT_EQ(GetPostEffectParamSet(), nullptr);
    EXPECT_GE(GetPool(1)->LargestFreeBlock(), before);

    ReleaseSceneRenderSettings();
    // The settings object is gone, and the fixture's teardown would otherwise walk its surfaces
    // through this pointer.
    settings = nullptr;
    EXPECT_EQ(CPostEffectController::Create(GetPool(1)), nullptr) << "no scene render settings";
    EXPECT_EQ(GetPostEffectController(), nullptr);
}

TEST_F(PostEffectControllerTest, AMissingEffectFailsTheCreation) {
    // Emptied before Make, which writes the archives from it. The failed creation must leave
    // neither shared pointer set.
    effectFile.reset();
    EXPECT_EQ(Make(), nullptr);
    EXPECT_EQ(GetPostEffectController(), nullptr);
    EXPECT_EQ(GetPostEffectParamSet(), nullptr);
}

TEST_F(PostEffectControllerTest, RenderViewAppliesTheOneShotOverrides) {
    CPostEffectController* controller = Make();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(controller->Initialize());
    CPostEffectParamSet* params = GetPostEffectParamSet();
    controller->StartPresetSlot(0, 6);
    controller->StartPresetSlot(0, 13);
    controller->UpdateView(0.06f, 0, nullptr);
    // Differs from the 1 expected below, which shows that RenderView wrote the bloom weight
    // itself.
    params->GetRecord(0).bloomWeight = 0.5f;
    const float w = controller->GetSlotWeight(0, 6).x;
    ASSERT_GT(w, 0.9f);
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    EXPECT_FALSE(controller->RenderView(0, nullptr)) << "nothing without a target";
    EXPECT_TRUE(controller->RenderView(0, settings->sceneSurfaces[0]));
    device->EndFrame();
    // The frame log read below is that of the last presented frame, so the frame has to be ended
    // and presented first.
    device->Present();
    const CPostEffectViewRecord& r = params->GetRecord(0);
    // The exposures are blended from 1 towards the slot's values by its weight. At a weight of 1
    // they would be 15, 0.2, 2 and 2.
    EXPECT_FLOAT_EQ(r.exposurePartner, 1.0f + 14.0f * w);
    EXPECT_FLOAT_EQ(r.exposure, 1.0f - 0.8f * w);
    EXPECT_FLOAT_EQ(r.exposurePlayer, 1.0f + w);
    EXPECT_FLOAT_EQ(r.exposureMob, 1.0f + w);
    EXPECT_EQ(r.bloomWeight, 1.0f);
    EXPECT_EQ(r.colorScale.x, 0.5f);
    EXPECT_EQ(r.colorScale.w, 0.0f);
    EXPECT_EQ(controller->sourceTarget, nullptr);
    // The refused call without a target happened in the same frame, so the single draw also shows
    // that it drew nothing.
    EXPECT_EQ(d3d9::GetLastFrameLog(D3d()).Draws().size(), 1u) << "one full-screen pass";
}

TEST_F(PostEffectControllerTest, TwoRunningOneShotsChainThroughTheSpareTarget) {
    CPostEffectController* controller = Make();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(controller->Initialize());
    zuno::CDX9Texture* source = settings->sceneSurfaces[1];
    zuno::CDX9Texture* spare = settings->sceneSurfaces[2];
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    // With no slot running there is still one pass, drawn with technique 0. The call with a null
    // source below adds none.
    controller->RenderOneShots(device, source, spare);
    EXPECT_EQ(GetPostEffectParamSet()->effect->GetCurrentTechnique(), 0u) << "none running: technique 0";
    controller->RenderOneShots(device, nullptr, spare);
    EXPECT_FALSE(controller->AnyOneShotRunning());

    controller->StartPresetSlot(0, 2);
    controller->StartSlot8(0);
    controller->StartSlot9(0);  // no technique of its own
    // Gives the three started slots their weights before they are drawn.
    controller->UpdateView(0.5f, 0, nullptr);
    EXPECT_TRUE(controller->AnyOneShotRunning());
    controller->RenderOneShots(device, source, spare);
    EXPECT_EQ(GetPostEffectParamSet()->effect->GetCurrentTechnique(), 13u) << "slot 8's technique last";
    device->EndFrame();
    device->Present();
    const d3d9::CFrameLog& log = d3d9::GetLastFrameLog(D3d());
    // The idle pass is draw 0. Slots 2 and 8 add draws 1 and 2, while slot 9 and the call without
    // a source add nothing.
    ASSERT_EQ(log.Draws().size(), 3u);
    const d3d9::SDrawRecord& intoSpare = log.Draws()[1];
    const d3d9::SDrawRecord& intoFrame = log.Draws()[2];
    // The first of the two effects goes into the spare target and the last one into another
    // target.
    EXPECT_EQ(log.Bindings(intoSpare).renderTargets[0], spare->GetSurfaces()->GetD3DSurface());
    EXPECT_NE(log.Bindings(intoFrame).renderTargets[0], spare->GetSurfaces()->GetD3DSurface());
    bool cleared = false;
    // A clear is recognised by the target that was bound when it was issued and by its colour of
    // 0, as the frame may hold other clears.
    for (const d3d9::SClearRecord& clear : log.Clears())
        cleared |= log.Bindings(clear).renderTargets[0] == spare->GetSurfaces()->GetD3DSurface() && clear.color == 0;
    EXPECT_TRUE(cleared) << "the spare is cleared before it is drawn into";
    EXPECT_EQ(controller->sourceTarget, nullptr);
}

TEST_F(PostEffectControllerTest, ScreenPointEffectsStartOnSlotFourInsideTheView) {
    CPostEffectController* controller = Make();
    ASSERT_NE(controller, nullptr);
    zuno::S_CAMERA camera{};
    // With an identity projection the points in the table are already clip coordinates.
    for (int i = 0; i < 4; ++i) camera.viewProjection.m[i][i] = 1.0f;
    const COneShotPostEffectSlot& s = controller->slots[0][CPostEffectController::kScreenPointSlot];
    // The position is (0.5 + x / 2, 0.5 - y / 2), held between 0.25 and 0.75. The point (1, -1)
    // would land at (1, 1) and is held at 0.75, and (-0.8, 0.9) would land at (0.1, 0.05) and is
    // held at 0.25. A point beyond the side of the view, such as x = 1.5, or one with a depth of
    // -2 starts nothing.
    const struct {
        zuno::S_VECTOR4 point;
        bool starts;
        float x;
        float y;
    } cases[] = {{{0.0f, 0.0f, 0.0f, 1.0f}, true, 0.5f, 0.5f},
                 {{1.0f, -1.0f, 0.5f, 1.0f}, true, 0.75f, 0.75f},
                 {{-0.8f, 0.9f, 0.0f, 1.0f}, true, 0.25f, 0.25f},
                 {{1.5f, 0.0f, 0.0f, 1.0f}, false, 0.0f, 0.0f},
                 {{0.0f, 0.0f, -2.0f, 1.0f}, false, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point.x);
        controller->StopAll();
        // Zeroed by hand, so that a refused point, for which 0 is expected, shows that the call
        // wrote no position.
        controller->slots[0][4].texPos[0] = controller->slots[0][4].texPos[1] = 0.0f;
        controller->StartScreenPointEffect(camera, c.point, 0.7f, 0.1f, 0.2f, 0.3f);
        EXPECT_EQ(s.IsRunning(), c.starts);
        EXPECT_EQ(s.texPos[0], c.x);
        EXPECT_EQ(s.texPos[1], c.y);
        if (c.starts) {
            // The last three arguments add up to the running time: 0.1 + 0.2 + 0.3 = 0.6. The 0.7
            // has no part in it.
            EXPECT_FLOAT_EQ(s.remaining, 0.6f);
        }
    }
    controller->StopAll();
    SystemSettings.values[kSettingPostEffect] = 1;
    controller->StartScreenPointEffect(camera, {0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0.1f, 0.1f, 0.1f);
    // The settings are global, so the value is put back before the check and later tests do not
    // see it.
    SystemSettings.values[kSettingPostEffect] = 0;
    EXPECT_FALSE(s.IsRunning()) << "post effects set off";
}

TEST_F(PostEffectControllerTest, ToneReversalIsWrittenOnlyWhileSlotElevenRuns) {
    CPostEffectController* controller = Make();
    ASSERT_NE(controller, nullptr);
    const CPostEffectViewRecord& r = GetPostEffectParamSet()->GetRecord(0);
    // Slot 11 is not running yet, so this call must leave the record alone.
    controller->SetToneReversal(0.3f, 0.4f, 2.0f);
    EXPECT_EQ(r.toneReversalCenter[0], 0.0f);
    controller->SetAllEnabled(1);
    controller->StartSlot11(0);
    controller->UpdateView(0.1f, 0, nullptr);  // half-way through its fade-in
    controller->SetToneReversal(0.3f, 0.4f, 2.0f);
    EXPECT_EQ(r.toneReversalCenter[0], 0.3f);
    EXPECT_EQ(r.toneReversalCenter[1], 0.4f);
    EXPECT_EQ(r.toneReversalWeight, 1.0f);
    // During the fade-in the radius grows while the weight is already full: half of 2.0 is 1.0.
    EXPECT_NEAR(r.toneReversalRadius, 1.0f, kNear);
    for (int i = 0; i < 13; ++i) controller->UpdateView(0.1f, 0, nullptr);  // into the fade-out
    controller->SetToneReversal(0.3f, 0.4f, 2.0f);
    // During the fade-out it is the other way round: the weight falls to a half and the radius
    // keeps its full 2.0.
    EXPECT_NEAR(r.toneReversalWeight, 0.5f, kNear);
    EXPECT_EQ(r.toneReversalRadius, 2.0f);
}

TEST_F(PostEffectControllerTest, TheNextFrameAfterADeviceResetRendersAsBefore) {
    CPostEffectController* controller = Make();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(controller->Initialize());
    // The first round is the reference. The second releases the post-effect system, and Initialize
    // has to bring it back before the same single pass can be drawn.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        if (frame == 1) {
            GetPostEffectParamSet()->ReleaseSystem();
            EXPECT_EQ(zuno::GetPostEffectSystem(), nullptr);
            ASSERT_TRUE(controller->Initialize());
        }
        ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
        EXPECT_TRUE(controller->RenderView(0, settings->sceneSurfaces[0]));
        device->EndFrame();
        device->Present();
        EXPECT_EQ(d3d9::GetLastFrameLog(D3d()).Draws().size(), 1u);
    }
}

}  // namespace
