#include "game/flow/state_boot.h"
#include "game/flow/state_startup_save_check.h"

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
#include "game/flow/scene_state_table.h"
#include "game/seams/seam_log.h"
#include "platform/win32/win32_thread.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/resources/ui_resource_set.h"

namespace {

using Strings = std::vector<std::string>;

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

    const std::uint32_t mainThread = win32::GetCurrentThreadId();
    Strings start;
    std::uint32_t startThread = 0;
    for (const SSeamCall& call : TakeSeamCalls()) {
        if (call.threadId == mainThread) {
            // Loading frames draw the indicator, which records nothing, and nothing else.
            ADD_FAILURE() << "a loading frame called " << call.name;
            continue;
        }
        if (startThread == 0) startThread = call.threadId;
        EXPECT_EQ(call.threadId, startThread);
        start.push_back(call.name);
    }
    // Start: clear the fade, the application's game-level initialisation, reset the UI start record (the
    // per-state masks of the group sets).
    EXPECT_EQ(screenFx->fade1.state, CScreenFx::kIdle);
    EXPECT_EQ(screenFx->fade1.alpha, 0.0f);
    EXPECT_FALSE(start.empty());
    for (std::int32_t state = 0; state < kUiResourceGroupStates; ++state) {
        const bool every = state == 9 || state == 16 || state == 23 || state == 24 || state == 31 || state == 35;
        const std::int32_t expected = every ? kAllUiResourceSets : state == 32 ? 0x2 : 0;
        EXPECT_EQ(UiResourceGroupMasks[state], expected) << "state " << state;
    }
    const CLifecycleTrace& lifecycle = GetApplication().lifecycle;
    ASSERT_GE(lifecycle.GetCount(), 1u);
    EXPECT_STREQ(lifecycle.GetStep(0).name, "CreateContentTextRegistry");
    for (std::uint32_t i = 0; i < lifecycle.GetCount(); ++i)
        EXPECT_EQ(lifecycle.GetStep(i).threadId, startThread);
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
