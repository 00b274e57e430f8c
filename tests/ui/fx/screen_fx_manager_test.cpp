/*
 * Checks the manager that runs full-screen fades, wipes and panels in four slots. Starting an
 * effect sets its state and places it in a slot, Update moves it on and empties the slot once it
 * is idle again, and DrawSecondPass draws the fade as a fill over lower layers. An effect can
 * therefore be running without a slot, or sit in one fully covered without running, and the tests
 * keep these apart. Effects are read and sometimes set directly through the manager's fields.
 */
#include "ui/fx/screen_fx_manager.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_window.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/scene/event_scene_context.h"
#include "tests/support/ui_fixture.h"
#include "draw2d/command_buffer_2d.h"

namespace {

// Makes the manager on pool 3 and resets each effect, so that every test starts from known states
// with empty slots.
class ScreenFxTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CreateScreenFxManager(GetPool(3)), 1);
        fx = GetScreenFxManager();
        for (std::int32_t id = 0; id < CScreenFxManager::kEffectCount; ++id)
            ASSERT_TRUE(fx->GetEffect(id)->Reset());
    }
    void TearDown() override {
        // Only one test creates this context; releasing it here keeps it from reaching the next.
        ReleaseEventSceneContext();
        ReleaseScreenFxManager();
        CUiFixture::TearDown();
    }

    // The effects in the four slots, null for an empty one.
    std::vector<const CScreenFx*> Slots() const {
        // Holds the addresses of the manager's own effects, so the tests compare which effect sits
        // in a slot, not what it contains.
        std::vector<const CScreenFx*> held;
        for (const CScreenFxManager::SSlot& slot : fx->slots) held.push_back(slot.effect);
        return held;
    }

    CScreenFxManager* fx = nullptr;
};

TEST_F(ScreenFxTest, TheManagerIsMadeOnceOnItsAllocatorAndFreedBackToIt) {
    zuno::IMemoryAllocator* pool = GetPool(3);
    const std::int32_t held = pool->BytesInUse();
    // Another allocator is passed, but the manager that exists is kept: the call reports success
    // and pool 3 holds as much as before.
    EXPECT_EQ(CreateScreenFxManager(GetPool(1)), 1);
    EXPECT_EQ(GetScreenFxManager(), fx);
    EXPECT_EQ(pool->BytesInUse(), held);
    ReleaseScreenFxManager();
    EXPECT_EQ(GetScreenFxManager(), nullptr);
    EXPECT_LT(pool->BytesInUse(), held);
    // The manager was released above, so this call really has to create one, and without an
    // allocator it fails.
    EXPECT_EQ(CreateScreenFxManager(nullptr), 0);
}

// Reset readies each kind: the fade transparent over the screen, the wipes running back from 0.
TEST_F(ScreenFxTest, ResetReadiesEveryEffect) {
    EXPECT_EQ(Slots(), (std::vector<const CScreenFx*>{nullptr, nullptr, nullptr, nullptr}));
    EXPECT_EQ(fx->fade1.state, CScreenFx::kIdle);
    EXPECT_EQ(fx->fade1.alpha, 0.0f);
    EXPECT_EQ(fx->fade1.fill.rect[2], static_cast<float>(GetScreenWidth()));
    EXPECT_EQ(fx->fade1.fill.rect[3], static_cast<float>(GetScreenHeight()));
    EXPECT_EQ(fx->wipe1.state, CScreenFx::kReverse);
    EXPECT_EQ(fx->wipe2.progress, 0.0f);
    EXPECT_EQ(fx->GetEffect(CScreenFxManager::kPanels), &fx->panels);
    // Ids run from 0 to kEffectCount - 1; the count itself is the first id without an effect.
    EXPECT_EQ(fx->GetEffect(CScreenFxManager::kEffectCount), nullptr);
}

// Busy means placed in a slot and running; an effect outside every slot is never busy.
TEST_F(ScreenFxTest, IsSlotBusyAsksForAPlacedRunningEffect) {
    // Sets the state by hand, which runs the effect without giving it a slot.
    fx->fade2.state = CScreenFx::kForward;
    EXPECT_FALSE(fx->IsSlotBusy(CScreenFxManager::kFade2));
    EXPECT_FALSE(fx->IsSlotBusy(-1));
    EXPECT_FALSE(fx->IsSlotBusy(CScreenFxManager::kEffectCount));
    fx->StartFadeOut();
    EXPECT_TRUE(fx->IsSlotBusy(CScreenFxManager::kFade1));
    // Covering leaves fade 1 in slot 0 but no longer running, so it is not busy though still
    // placed.
    fx->SetCovered();
    EXPECT_FALSE(fx->IsSlotBusy(CScreenFxManager::kFade1));
    EXPECT_EQ(Slots()[0], &fx->fade1);
}

// Whether an entry's effect sits in a slot, running or not; the game's fades reach the same through the
// fade-layer service.
TEST_F(ScreenFxTest, IsSlotEffectActiveAsksOnlyForAPlacedEffect) {
    CScreenFadeLayerService service;
    EXPECT_FALSE(fx->IsSlotEffectActive(CScreenFxManager::kFade1));
    EXPECT_FALSE(fx->IsSlotEffectActive(-1));
    EXPECT_FALSE(fx->IsSlotEffectActive(CScreenFxManager::kEffectCount));
    service.SetFadeLayerCovered(1);
    EXPECT_TRUE(fx->IsSlotEffectActive(CScreenFxManager::kFade1)) << "covered, not running";
    EXPECT_TRUE(service.IsSlotEffectActive(CScreenFxManager::kFade1));
    EXPECT_FALSE(fx->IsSlotEffectActive(CScreenFxManager::kFade2));
    service.StartFadeLayer(0.25f, 0);
    EXPECT_TRUE(fx->IsSlotBusy(CScreenFxManager::kFade1));
    EXPECT_EQ(fx->fade1.duration, 0.25f);
    // Half a second of updates for a fade of a quarter: 15 reach the end value, one more brings
    // the end state, and the rest are spare.
    for (int i = 0; i < 30; ++i) fx->Update(1.0f / 60.0f);
    EXPECT_FALSE(fx->IsSlotEffectActive(CScreenFxManager::kFade1)) << "a finished fade leaves its slot";
    service.StartFadeOut();
    EXPECT_TRUE(service.IsSlotEffectActive(CScreenFxManager::kFade1));
}

TEST_F(ScreenFxTest, AZeroSecondFadeStaysIdleAndCoveringIsAtOnce) {
    fx->FadeOutTimed(0.0f);
    EXPECT_EQ(fx->fade1.state, CScreenFx::kIdle);
    EXPECT_FALSE(fx->IsSlotBusy(CScreenFxManager::kFade1));
    // The idle effect must not remain in a slot past the next update.
    fx->Update(1.0f / 60);
    EXPECT_EQ(Slots()[0], nullptr);

    fx->SetCovered();
    EXPECT_EQ(fx->fade1.state, CScreenFx::kFull);
    EXPECT_EQ(fx->fade1.alpha, 255.0f);
    EXPECT_EQ(fx->fade1.colour, 0xFF000000u);
    fx->ClearFade();
    // ClearFade alone is not enough for the check below: the slot is emptied by the update.
    fx->Update(1.0f / 60);
    EXPECT_EQ(Slots()[0], nullptr);
    EXPECT_EQ(fx->fade1.alpha, 0.0f);
}

// The end state comes on the update after the one that reaches the end value, and the fade is one fill of
// the design screen in layer 13, over what lower layers drew.
TEST_F(ScreenFxTest, AHalfSecondFadeOutCoversAfterThirtyUpdatesAndDrawsOneFillOverLowerLayers) {
    fx->StartFadeOut();
    for (int update = 0; update < 30; ++update) fx->Update(1.0f / 60);
    EXPECT_EQ(fx->fade1.alpha, 255.0f);
    EXPECT_EQ(fx->fade1.state, CScreenFx::kForward);
    fx->Update(1.0f / 60);
    EXPECT_EQ(fx->fade1.state, CScreenFx::kFull);

    auto* below = Reserve2DCommand<C2DFillCommand>();
    // Only the size is set, so the white expected of this quad below is the colour a reserved fill
    // starts with.
    below->rect[2] = 100;
    below->rect[3] = 100;
    LinkToUiDrawLayer(below, 12);
    fx->DrawSecondPass();
    const std::vector<SQuad> quads = Quads(Finish());
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].corners[0].color, 0xFFFFFFFFu);
    const SQuad& cover = quads[1];
    EXPECT_EQ(cover.corners[0].color, 0xFF000000u);
    // The whole back buffer, moved half a pixel onto the pixel centres.
    EXPECT_EQ(cover.corners[0].x, -0.5f);
    EXPECT_EQ(cover.corners[0].y, -0.5f);
    EXPECT_EQ(cover.corners[3].x, kWidth - 0.5f);
    EXPECT_EQ(cover.corners[3].y, kHeight - 0.5f);

    // The reverse run takes the same time back to idle, and the update then empties the slot.
    fx->StartFadeIn();
    // 30 updates bring the value back to 0 and the 31st brings the idle state.
    for (int update = 0; update < 31; ++update) fx->Update(1.0f / 60);
    EXPECT_EQ(fx->fade1.state, CScreenFx::kIdle);
    EXPECT_EQ(Slots()[0], nullptr);
}

TEST_F(ScreenFxTest, FadesTakeTheirColourAndTheSecondFadeIsWhite) {
    fx->FadeOutToColor(0.25f, 0x10, 0x20, 0x30);
    EXPECT_EQ(fx->fade1.duration, 0.25f);
    // The first component goes into the lowest byte: 0x10, 0x20, 0x30 become 0x302010. The top
    // byte is alpha, which changes as the fade runs, and is masked off.
    EXPECT_EQ(fx->fade1.colour & 0xFFFFFFu, 0x302010u);
    fx->CoverWhite(1.0f);
    EXPECT_EQ(fx->fade1.colour, 0xFFFFFFFFu);
    fx->SetFade2Covered();
    EXPECT_EQ(fx->fade2.colour, 0xFFFFFFFFu);
    // Both fades share slot 0, one after the other.
    EXPECT_EQ(Slots()[0], &fx->fade2);
}

// Mode 0 takes the screen alone; mode 1 takes only effects that may share and drops the lone ones.
TEST_F(ScreenFxTest, SlotPlacementFollowsTheModes) {
    fx->SetCovered();
    fx->StartWipe();
    // The wipe belongs in slot 1 and takes the screen alone, so the fade is dropped from slot 0.
    EXPECT_EQ(Slots(), (std::vector<const CScreenFx*>{nullptr, &fx->wipe1, nullptr, nullptr}));

    ASSERT_EQ(CreateEventSceneContext(0), 1);
    fx->StartPanelsOut();
    EXPECT_EQ(Slots(), (std::vector<const CScreenFx*>{&fx->panels, nullptr, nullptr, nullptr}));
    EXPECT_TRUE(fx->IsSlotBusy(CScreenFxManager::kPanels));
    fx->StartFadeOut();
    EXPECT_EQ(Slots(), (std::vector<const CScreenFx*>{&fx->fade1, nullptr, nullptr, nullptr}));

    // The cases run in order on the slots as the one before left them. Fade 1 sits in slot 0 from
    // StartFadeOut, which is why sharing it in slot 2 is refused and in slot 0 accepted, and why
    // fade 2 then finds it there.
    const struct {
        const char* name;
        CScreenFx* effect;
        std::int32_t slot;
        std::int32_t mode;
        bool taken;
    } cases[] = {
        {"no effect", nullptr, 0, 0, false},
        {"slot 4", &fx->fade2, 4, 1, false},
        {"mode 2", &fx->fade2, 1, 2, false},
        {"a lone effect shared", &fx->wipe1, 1, 1, false},
        {"fade 1 shared again in another slot", &fx->fade1, 2, 1, false},
        {"fade 1 shared in its own slot", &fx->fade1, 0, 1, true},
        {"fade 2 shared beside it", &fx->fade2, 2, 1, true},
    };
    for (const auto& c : cases) EXPECT_EQ(fx->SetSlot(c.effect, c.slot, c.mode), c.taken) << c.name;
}

TEST_F(ScreenFxTest, TheWipeRunsOverItsDurationAndTheInstantEffectEndsAtOnce) {
    fx->StartWipe();
    fx->Update(0.25f);
    // A quarter second gives half the progress, so the wipe's own duration is half a second.
    EXPECT_EQ(fx->wipe1.progress, 0.5f);
    fx->Update(0.25f);
    // Unlike the fade, the wipe takes its end state in the same update that reaches the end value.
    EXPECT_EQ(fx->wipe1.state, CScreenFx::kFull);
    fx->StartWipeReverse(1.0f);
    fx->Update(0.5f);
    // The duration passed in applies to the way back: half of one second takes progress from 1 to
    // 0.5.
    EXPECT_EQ(fx->wipe1.progress, 0.5f);
    EXPECT_TRUE(fx->IsSlotBusy(CScreenFxManager::kWipe1));
    fx->Update(0.5f);
    EXPECT_EQ(Slots()[1], nullptr);

    // Driven directly, without a slot. Even an update of zero seconds finishes it.
    fx->instant.Start();
    EXPECT_EQ(fx->instant.state, CScreenFx::kForward);
    EXPECT_EQ(fx->instant.progress, 0.0f);
    fx->instant.Update(0.0f);
    EXPECT_EQ(fx->instant.state, CScreenFx::kIdle);
    fx->instant.StartReverse();
    EXPECT_EQ(fx->instant.progress, 1.0f);
}

TEST_F(ScreenFxTest, ShutdownEmptiesTheSlots) {
    fx->SetCovered();
    fx->StartWipe2Reverse();
    // Empties the slots whatever their effects are doing, here one covered fade and one reversing
    // wipe were started.
    fx->Shutdown();
    EXPECT_EQ(Slots(), (std::vector<const CScreenFx*>{nullptr, nullptr, nullptr, nullptr}));
}

}  // namespace
