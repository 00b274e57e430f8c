#include "flow/state_boot.h"
#include "flow/state_startup_save_check.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "flow_fixture.h"
#include "game/seams/seam_log.h"
#include "platform/win32/win32_thread.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/resources/ui_resource_set.h"

namespace {

class StateBootTest : public CFlowFixture {
protected:
    // Init and the first apply-and-enter step, as the application runs them before its first frame.
    void Boot() {
        GetApplication().lifecycle.Clear();
        manager.Init();
        ApplyAndEnter();
    }
    // The game objects made by the boot's initialisation live until the application shuts down.
    void TearDown() override {
        GetApplication().Shutdown();
        CFlowFixture::TearDown();
    }
};

TEST_F(StateBootTest, BootEntersOnTheInitialisationThreadThenHandsOverToTheSaveCheck) {
    ASSERT_EQ(CreateScreenFxManager(GetPool(3)), 1);
    CScreenFxManager* screenFx = GetScreenFxManager();
    screenFx->SetCovered();
    std::fill(std::begin(UiResourceGroupMasks), std::end(UiResourceGroupMasks), 0x10);
    Boot();

    // Start: the application's game-level initialisation, all of it on the initialisation thread; loading
    // frames on the main thread draw the indicator, which records nothing, and nothing else.
    const std::uint32_t mainThread = win32::GetCurrentThreadId();
    const CLifecycleTrace& lifecycle = GetApplication().lifecycle;
    ASSERT_GE(lifecycle.GetCount(), 1u);
    EXPECT_STREQ(lifecycle.GetStep(0).name, "CreateContentTextRegistry");
    const std::uint32_t startThread = lifecycle.GetStep(0).threadId;
    EXPECT_NE(startThread, mainThread);
    for (std::uint32_t i = 0; i < lifecycle.GetCount(); ++i)
        EXPECT_EQ(lifecycle.GetStep(i).threadId, startThread);
    for (const SSeamCall& call : TakeSeamCalls())
        EXPECT_EQ(call.threadId, startThread) << "called off the initialisation thread: " << call.name;
    // The fade is clear and the UI start record (the per-state masks of the group sets) reset.
    EXPECT_EQ(screenFx->fade1.state, CScreenFx::kIdle);
    EXPECT_EQ(screenFx->fade1.alpha, 0.0f);
    for (std::int32_t state = 0; state < kUiResourceGroupStates; ++state) {
        const bool every = state == 9 || state == 16 || state == 23 || state == 24 || state == 31 || state == 35;
        const std::int32_t expected = every ? kAllUiResourceSets : state == 32 ? 0x2 : 0;
        EXPECT_EQ(UiResourceGroupMasks[state], expected) << "state " << state;
    }
    ASSERT_NE(manager.stack[0], nullptr);
    EXPECT_EQ(typeid(*manager.stack[0]), typeid(CStateBoot));
    EXPECT_EQ(manager.mode.load(), CSceneStateManager::ModeDone);
    // The loading screen ended once the thread had.
    EXPECT_EQ(manager.flags, 0);
    EXPECT_EQ(manager.loadingCallback, nullptr);
    EXPECT_EQ(manager.deferredEndLoading.load(), 0);
    EXPECT_EQ(manager.IsTransitionPending(), 0);

    RunFrame();
    EXPECT_EQ(manager.currentId, CStateBoot::kNextId);
    EXPECT_EQ(manager.previousId, CStateBoot::kId);
    EXPECT_EQ(manager.requestedId, kSceneStateNone);
    EXPECT_EQ(manager.mode.load(), CSceneStateManager::ModeReplace);

    RunFrame();
    ASSERT_NE(manager.stack[0], nullptr);
    EXPECT_EQ(typeid(*manager.stack[0]), typeid(CStateStartupSaveCheck));
    EXPECT_EQ(manager.top, 0);
    EXPECT_EQ(manager.mode.load(), CSceneStateManager::ModeDone);
    EXPECT_EQ(manager.IsTransitionPending(), 0);
    // The save check entered: it fades in from black.
    EXPECT_EQ(screenFx->slots[0].effect, &screenFx->fade1);
    EXPECT_EQ(screenFx->fade1.alpha, 255.0f);
    EXPECT_TRUE(screenFx->IsSlotBusy(CScreenFxManager::kFade1));
}

TEST_F(StateBootTest, RequestAlreadyPendingIsCommittedInsteadOfTheSaveCheck) {
    Boot();
    manager.RequestReplace(9);
    manager.GetVisibleState()->Update(1.0f);
    EXPECT_EQ(manager.currentId, 9);
    EXPECT_EQ(manager.previousId, CStateBoot::kId);
}

}  // namespace
