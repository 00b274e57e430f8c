/*
 * Follows the scene state manager through its life: a request picks push, pop or replace, a commit
 * fixes the new id and its arguments, and the next frame notifies the old state, applies the
 * change and makes the new state. Fake states log the calls they get, so the expected strings give
 * the exact order; states made by the factory write no log. Further tests cover which states are
 * drawn, how a reset clears the stack and hands over to the title, and how loading screens work
 * across threads. The tests share the fixture's manager and the application's reset flags, so
 * loops over several stacks tear down in between.
 */
#include "flow/scene_state_manager.h"

#include <algorithm>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "engine/core/dx9_critical_section.h"
#include "flow_fixture.h"
#include "flow/state_gallery_replay.h"
#include "flow/state_reset.h"
#include "platform/win32/win32_sync.h"
#include "ui/widgets/loading_indicator.h"

namespace {

using Strings = std::vector<std::string>;
using Ids = std::vector<std::int32_t>;

class SceneStateManagerTest : public CFlowFixture {};

TEST_F(SceneStateManagerTest, StartsEmptyWithNothingRequested) {
    EXPECT_EQ(manager.mode.load(), CSceneStateManager::ModeDone);
    EXPECT_EQ(manager.previousId, kSceneStateNone);
    EXPECT_EQ(manager.currentId, kSceneStateNone);
    EXPECT_EQ(manager.requestedId, kSceneStateNone);
    EXPECT_EQ(manager.GetVisibleState(), nullptr);
    EXPECT_EQ(manager.CanResetVisibleState(), 0);
}

TEST_F(SceneStateManagerTest, InitCommitsBootAfterNoneAndTeardownReleasesTheLock) {
    // The heap use before Init is the base line: Init has to raise it, and Teardown has to bring
    // it back to exactly this value.
    const std::int32_t systemBytes = Heap()->BytesInUse();
    // The counters and the stick setting get values that Init must change, so the checks below
    // cannot pass by chance.
    LoadingIndicatorFrameCount = 7;
    LoadingIndicatorScrollCount = 9;
    StickDirectionsEnabled = 0;

    manager.Init();

    EXPECT_EQ(manager.currentId, 0);
    EXPECT_EQ(manager.previousId, kSceneStateNone);
    EXPECT_EQ(manager.requestedId, kSceneStateNone);
    // Init commits but does not apply: the mode stays at replace, and the boot state, id 0, is
    // left for a later frame to make.
    EXPECT_EQ(manager.mode.load(), CSceneStateManager::ModeReplace);
    EXPECT_EQ(StickDirectionsEnabled, 1);
    EXPECT_EQ(LoadingIndicatorFrameCount, 0u);
    EXPECT_EQ(LoadingIndicatorScrollCount, 0u);
    ASSERT_NE(manager.lock, nullptr);
    EXPECT_GT(Heap()->BytesInUse(), systemBytes);

    manager.Teardown();
    EXPECT_EQ(manager.lock, nullptr);
    EXPECT_EQ(Heap()->BytesInUse(), systemBytes);
}

// Init falls back to the boot state only when nothing has been requested. Here 9 is already
// waiting, so 9 is committed and not 0.
TEST_F(SceneStateManagerTest, InitCommitsARequestMadeBeforeIt) {
    manager.RequestReplace(9);
    manager.Init();
    EXPECT_EQ(manager.currentId, 9);
    EXPECT_EQ(manager.requestedId, kSceneStateNone);
}

TEST_F(SceneStateManagerTest, CommitCopiesMenuInputOfTheNewIdToThePads) {
    struct SCase {
        std::int32_t requested;
        std::int32_t stickDirections;
    };
    // 42 is a commit without a request: no flag byte, so no menu input.
    for (const SCase& c : {SCase{23, 1}, SCase{11, 0}, SCase{38, 1}, SCase{kSceneStateNone, 0}}) {
        // Starts from the opposite of the expected value, so the commit really has to write the
        // setting.
        StickDirectionsEnabled = 1 - c.stickDirections;
        // The fields are set directly because the case without a request cannot be produced by a
        // request method.
        manager.requestedId = c.requested;
        manager.mode = CSceneStateManager::ModeReplace;
        EXPECT_EQ(manager.CommitTransition(1, 2, 3, 4), c.requested);
        EXPECT_EQ(StickDirectionsEnabled, c.stickDirections) << "id " << c.requested;
        EXPECT_EQ(manager.enterArgs[3], 4);
    }
    // Nothing comes of the commit without a request.
    manager.ApplyTransition();
    EXPECT_EQ(manager.stack[0], nullptr);
}

// Id 11 is the battle state and 23 the main menu. Walking the whole table means that a new id with
// other flags fails here until the rule is changed on purpose.
TEST_F(SceneStateManagerTest, FlagTableGivesMenuInputToAllButBattleAndResetOnlyToTheMainMenu) {
    for (std::int32_t id = 0; id < kSceneStateCount; ++id) {
        EXPECT_EQ((SceneStateFlags[id] & kSceneFlagMenuInput) != 0, id != 11) << "id " << id;
        EXPECT_EQ((SceneStateFlags[id] & kSceneFlagResetAllowed) != 0, id == 23) << "id " << id;
    }
}

enum class ERequest { kPush, kPop, kReplace };

// One request on a given stack and what one frame makes of it. `answer` is kSceneStateNone for an
// accepted request, and `target` has no effect on a pop.
struct STransitionCase {
    const char* name;
    Ids stack;
    ERequest request;
    std::int32_t target;
    std::int32_t answer;
    Strings calls;  // over the next frame
    Ids stackAfter;
    std::int32_t currentAfter;
    std::int32_t previousAfter;
};

class TransitionTest : public SceneStateManagerTest, public ::testing::WithParamInterface<STransitionCase> {};

TEST_P(TransitionTest, RequestThenOneFrame) {
    const STransitionCase& c = GetParam();
    StackFakes(c.stack);
    const std::int32_t currentBefore = manager.currentId;
    const std::int32_t topBefore = manager.top;

    std::int32_t answer = 0;
    switch (c.request) {
        case ERequest::kPush:
            answer = manager.RequestPush(c.target);
            break;
        case ERequest::kPop:
            answer = manager.RequestPop();
            break;
        case ERequest::kReplace:
            answer = manager.RequestReplace(c.target);
            break;
    }
    EXPECT_EQ(answer, c.answer);
    // Only an accepted request is committed. The arguments 1 to 4 come back in the log when a pop
    // resumes the state below.
    if (answer == kSceneStateNone) {
        manager.CommitTransition(1, 2, 3, 4);
    } else {
        // A refused request changes nothing.
        EXPECT_EQ(manager.requestedId, kSceneStateNone);
        EXPECT_EQ(manager.top, topBefore);
        EXPECT_EQ(manager.currentId, currentBefore);
        EXPECT_EQ(manager.mode.load(), CSceneStateManager::ModeDone);
    }

    // The frame also runs after a refused request, where the top state must simply draw and update
    // as usual.
    RunFrame();

    EXPECT_EQ(TakeLog(), c.calls);
    EXPECT_EQ(StackIds(), c.stackAfter);
    EXPECT_EQ(manager.currentId, c.currentAfter);
    EXPECT_EQ(manager.previousId, c.previousAfter);
    EXPECT_EQ(manager.requestedId, kSceneStateNone);
    EXPECT_EQ(manager.mode.load(), CSceneStateManager::ModeDone);
    EXPECT_EQ(manager.IsTransitionPending(), 0);
}

// Ten states fill the stack. The same list without its last id gives the nine-state case, where
// one more push still fits.
const Ids kTenStates = {12, 13, 14, 15, 17, 18, 19, 20, 21, 22};

// The entering state is made by the factory and not a fake, so push and replace logs end with the
// last call to the old state. Covering a state only suspends it, while replacing it leaves and
// deletes it. After a pop the uncovered state resumes and gets its update in the same frame.
INSTANTIATE_TEST_SUITE_P(
    Walkthrough, TransitionTest,
    ::testing::Values(
        // The covered state still draws in the frame of the request; the new one is made in its slot.
        STransitionCase{"Replace",
                        {12},
                        ERequest::kReplace,
                        17,
                        kSceneStateNone,
                        {"12:PreDraw", "12:Draw", "12:PostDraw", "12:Leave", "12:delete"},
                        {17},
                        17,
                        12},
        STransitionCase{"Push",
                        {12},
                        ERequest::kPush,
                        17,
                        kSceneStateNone,
                        {"12:PreDraw", "12:Draw", "12:PostDraw", "12:Suspend"},
                        {12, 17},
                        17,
                        12},
        // The popped state draws once more, then the uncovered one resumes with the result arguments.
        STransitionCase{"Pop",
                        {12, 14},
                        ERequest::kPop,
                        0,
                        kSceneStateNone,
                        {"14:PreDraw", "14:Draw", "14:PostDraw", "14:Leave", "14:delete",
                         "12:Resume(1,2,3,4)", "12:Update"},
                        {12},
                        12,
                        14},
        STransitionCase{"PushOntoTenIsRefused",
                        kTenStates,
                        ERequest::kPush,
                        2,
                        kSceneRequestRefused,
                        {"22:PreDraw", "22:Draw", "22:PostDraw", "22:Update"},
                        kTenStates,
                        22,
                        kSceneStateNone},
        STransitionCase{"PopOfTheLastIsRefused",
                        {12},
                        ERequest::kPop,
                        0,
                        kSceneRequestRefused,
                        {"12:PreDraw", "12:Draw", "12:PostDraw", "12:Update"},
                        {12},
                        12,
                        kSceneStateNone},
        STransitionCase{"PushOntoNineIsAccepted",
                        Ids(kTenStates.begin(), kTenStates.end() - 1),
                        ERequest::kPush,
                        2,
                        kSceneStateNone,
                        {"21:PreDraw", "21:Draw", "21:PostDraw", "21:Suspend"},
                        {12, 13, 14, 15, 17, 18, 19, 20, 21, 2},
                        2,
                        21}),
    [](const ::testing::TestParamInfo<STransitionCase>& info) { return std::string(info.param.name); });

// An accepted request blocks later ones until it has been carried out. They answer with the
// pending id, here 13, and leave the mode, the target and the stack top as they are.
TEST_F(SceneStateManagerTest, RequestWhilePendingAnswersThePendingIdAndTheFirstIsCommitted) {
    StackFakes({12});
    EXPECT_EQ(manager.RequestPush(13), kSceneStateNone);
    EXPECT_EQ(manager.RequestPush(14), 13);
    EXPECT_EQ(manager.RequestPop(), 13);
    EXPECT_EQ(manager.RequestReplace(15), 13);
    // The push moved the top from 0 to 1 at once, at the request, and the two later attempts to
    // move it had no effect.
    EXPECT_EQ(manager.top, 1);
    EXPECT_EQ(manager.mode.load(), CSceneStateManager::ModePush);
    EXPECT_EQ(manager.CommitTransition(0, 0, 0, 0), 13);
    RunFrame();
    EXPECT_EQ(StackIds(), (Ids{12, 13}));
}

TEST_F(SceneStateManagerTest, CoveredStateStaysVisibleUntilThePushIsApplied) {
    StackFakes({12});
    CSceneState* covered = manager.stack[0];
    manager.RequestPush(13);
    manager.CommitTransition(0, 0, 0, 0);

    EXPECT_EQ(manager.GetVisibleState(), covered);
    EXPECT_EQ(manager.IsTransitionPending(), 1);
    manager.PreDrawVisible();
    manager.DrawVisible();
    manager.PostDrawVisible();
    EXPECT_EQ(TakeLog(), (Strings{"12:PreDraw", "12:Draw", "12:PostDraw"}));

    // These are the steps of a frame taken one by one. Applying the push still leaves the covered
    // state visible; the change shows only when EnterCurrent has made the new state.
    manager.NotifyTransition();
    manager.ApplyTransition();
    EXPECT_EQ(manager.GetVisibleState(), covered);
    manager.EnterCurrent();
    ASSERT_NE(manager.GetVisibleState(), nullptr);
    EXPECT_EQ(typeid(*manager.GetVisibleState()), typeid(CStateGalleryReplay));
}

// `depth` is the number of fake states, numbered upwards from 12, so a depth of 3 gives the stack
// 12, 13, 14 with 14 on top.
struct SDrawCase {
    const char* name;
    std::int32_t depth;
    std::int32_t drawMode;
    std::int32_t pending;  // 0 none, 1 push, 2 pop
    Strings drawn;
};

class DrawVisibleTest : public SceneStateManagerTest, public ::testing::WithParamInterface<SDrawCase> {};

TEST_P(DrawVisibleTest, DrawsFromTheFirstIndexOfTheModeUpToTheVisibleState) {
    const SDrawCase& c = GetParam();
    Ids ids;
    for (std::int32_t i = 0; i < c.depth; ++i) ids.push_back(12 + i);
    StackFakes(ids);
    // The request is left uncommitted on purpose: it has already moved the top, and drawing has to
    // follow the visible state and not the top.
    if (c.pending == 1) manager.RequestPush(2);
    if (c.pending == 2) manager.RequestPop();
    manager.drawMode = c.drawMode;
    manager.DrawVisible();
    EXPECT_EQ(TakeLog(), c.drawn);
}

// Drawing ends at the visible state and the mode picks where it starts: with three states, top two
// starts at 13 and the whole stack at 12. With a single state, top two starts at that state and
// not below the stack. Neither a pending push nor a pending pop changes what is drawn, as 14 stays
// visible in both.
INSTANTIATE_TEST_SUITE_P(
    Modes, DrawVisibleTest,
    ::testing::Values(
        SDrawCase{"TopOnly", 3, CSceneStateManager::DrawTopOnly, 0, {"14:Draw"}},
        SDrawCase{"TopTwo", 3, CSceneStateManager::DrawTopTwo, 0, {"13:Draw", "14:Draw"}},
        SDrawCase{"WholeStack", 3, CSceneStateManager::DrawWholeStack, 0, {"12:Draw", "13:Draw", "14:Draw"}},
        SDrawCase{"TopTwoOfOne", 1, CSceneStateManager::DrawTopTwo, 0, {"12:Draw"}},
        SDrawCase{"TopTwoDuringPush", 3, CSceneStateManager::DrawTopTwo, 1, {"13:Draw", "14:Draw"}},
        SDrawCase{"TopOnlyDuringPop", 3, CSceneStateManager::DrawTopOnly, 2, {"14:Draw"}},
        SDrawCase{"WholeStackDuringPop",
                  3,
                  CSceneStateManager::DrawWholeStack,
                  2,
                  {"12:Draw", "13:Draw", "14:Draw"}}),
    [](const ::testing::TestParamInfo<SDrawCase>& info) { return std::string(info.param.name); });

struct SClearCase {
    const char* name;
    Ids stack;
    std::int32_t pending;  // 0 none, 1 push, 2 pop
    Strings calls;
};

class ClearStackTest : public SceneStateManagerTest, public ::testing::WithParamInterface<SClearCase> {};

TEST_P(ClearStackTest, TerminatesAndLeavesFromTheTopDownThenMakesTheResetStateCurrent) {
    const SClearCase& c = GetParam();
    StackFakes(c.stack);
    if (c.pending == 1) manager.RequestPush(2);
    if (c.pending == 2) manager.RequestPop();
    if (c.pending != 0) manager.CommitTransition(0, 0, 0, 0);
    // Has to be read before ClearStack, which deletes the state it comes from.
    const std::int32_t visibleId = manager.GetVisibleState()->GetId();

    manager.ClearStack();

    EXPECT_EQ(TakeLog(), c.calls);
    for (CSceneState* slot : manager.stack) EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(manager.top, 0);
    EXPECT_EQ(manager.currentId, kSceneStateReset);
    // The previous id is the one that was current when the stack was cleared. With nothing pending
    // that is the visible state, 23; after a committed push it is the target 2, though that state
    // was never made; after a committed pop it is the uncovered 12.
    EXPECT_EQ(manager.previousId, c.pending == 0 ? visibleId : c.pending == 1 ? 2 : 12);
    EXPECT_EQ(manager.requestedId, kSceneStateNone);
    // The reset state is only committed here. Its slot is still empty, and the next frame makes
    // it.
    EXPECT_EQ(manager.mode.load(), CSceneStateManager::ModeReplace);
}

// All three cases expect the same calls, since a pending push or pop changes neither which states
// exist nor the order in which they go.
INSTANTIATE_TEST_SUITE_P(
    Pending, ClearStackTest,
    ::testing::Values(
        SClearCase{"Settled",
                   {12, 23},
                   0,
                   {"23:Terminate", "23:Leave", "23:delete", "12:Terminate", "12:Leave", "12:delete"}},
        // The empty new top slot is left alone.
        SClearCase{"DuringPush",
                   {12, 23},
                   1,
                   {"23:Terminate", "23:Leave", "23:delete", "12:Terminate", "12:Leave", "12:delete"}},
        // The popped state above the top is terminated too.
        SClearCase{"DuringPop",
                   {12, 23},
                   2,
                   {"23:Terminate", "23:Leave", "23:delete", "12:Terminate", "12:Leave", "12:delete"}}),
    [](const ::testing::TestParamInfo<SClearCase>& info) { return std::string(info.param.name); });

TEST_F(SceneStateManagerTest, OnlyTheMainMenuCanBeReset) {
    for (std::int32_t id = 0; id < kSceneStateCount; ++id) {
        StackFakes({id});
        EXPECT_EQ(manager.CanResetVisibleState(), id == 23 ? 1 : 0) << "id " << id;
        // Empties the stack so that the next id starts as the only state.
        manager.Teardown();
    }
}

TEST_F(SceneStateManagerTest, ResetClearsTheStackOnlyWhileTheMainMenuIsVisible) {
    for (std::int32_t visibleId : {22, 23}) {
        StackFakes({12, visibleId});
        TakeLog();
        GetApplication().resetRequest = 1;
        RunFrame();
        if (visibleId == 23) {
            // Cleared, then the reset state is made and entered in the same frame: it hands over to the menu
            // loader at once.
            EXPECT_EQ(manager.currentId, 29);
            EXPECT_EQ(manager.previousId, kSceneStateReset);
            ASSERT_NE(manager.stack[0], nullptr);
            EXPECT_EQ(typeid(*manager.stack[0]), typeid(CStateReset));
            EXPECT_EQ(manager.top, 0);
        } else {
            EXPECT_EQ(StackIds(), (Ids{12, 22}));
            EXPECT_EQ(manager.currentId, 22);
            // The request is kept and not dropped, so it can still take effect once a state that
            // allows a reset is visible.
            EXPECT_EQ(GetApplication().resetRequest.load(), 1);
        }
        GetApplication().resetRequest = 0;
        manager.Teardown();
    }
}

// The reset state lives one frame: it commits the menu loader towards the title, which (the title's sets
// resident) goes on in its first update.
TEST_F(SceneStateManagerTest, TheResetStateLeadsThroughTheMenuLoaderToTheTitle) {
    StackFakes({23});
    manager.ClearStack();
    struct SFrame {
        Ids stack;
        std::int32_t currentId;
        std::int32_t target;
    };
    // After the first frame the reset state sits in the slot while loader 29 is committed with
    // target 9. After the second the loader sits there and title 9 is committed with argument 0.
    // The committed id is thus one step ahead of the stack.
    const SFrame frames[] = {{{kSceneStateReset}, 29, 9}, {{29}, 9, 0}};
    for (const SFrame& f : frames) {
        EXPECT_EQ(manager.IsTransitionPending(), 1);
        RunFrame();
        EXPECT_EQ(StackIds(), f.stack);
        EXPECT_EQ(manager.currentId, f.currentId);
        EXPECT_EQ(manager.enterArgs[0], f.target);
        // One used block after each frame shows that the old state was freed when the new one took
        // its place.
        EXPECT_EQ(GetPool(15)->CountUsedBlocks(), 1);
    }
}

struct SResetCase {
    const char* name;
    ERequest request;
    bool cleared;
    Ids stackAfter;
};

class PendingResetTest : public SceneStateManagerTest, public ::testing::WithParamInterface<SResetCase> {};

// A reset asked for while a state that cannot be reset is visible is carried out after a pop back to the
// main menu, but dropped by a push or replace that brings the main menu up.
TEST_P(PendingResetTest, SurvivesOnlyAPop) {
    const SResetCase& c = GetParam();
    // Only a pop needs the main menu already below the visible state; push and replace bring it up
    // themselves.
    StackFakes(c.request == ERequest::kPop ? Ids{23, 22} : Ids{22});
    GetApplication().resetRequest = 1;
    // This frame sees the request while 22 is visible, so it cannot be carried out yet. What
    // happens to it now depends on the next transition.
    RunFrame();
    ASSERT_EQ(manager.currentId, 22);

    switch (c.request) {
        case ERequest::kPush:
            manager.RequestPush(23);
            break;
        case ERequest::kPop:
            manager.RequestPop();
            break;
        case ERequest::kReplace:
            manager.RequestReplace(23);
            break;
    }
    manager.CommitTransition(0, 0, 0, 0);
    // Two frames are needed to tell the outcomes apart. After the pop, the first one uncovers the
    // main menu, clears the stack and enters the reset state; the second puts loader 29 in the
    // slot and commits 9. After a push or replace, 23 simply stays.
    RunFrame();
    RunFrame();

    // A cleared stack is on its way to the title: the reset state has handed over to the menu loader.
    EXPECT_EQ(manager.currentId, c.cleared ? 9 : 23);
    EXPECT_EQ(StackIds(), c.stackAfter);
    // Both flags must be down in all three cases, so neither a finished nor a dropped reset can
    // fire again later.
    EXPECT_EQ(GetApplication().resetRequest.load(), 0);
    EXPECT_EQ(GetApplication().deferredResetRequest.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Requests, PendingResetTest,
                         ::testing::Values(SResetCase{"Pop", ERequest::kPop, true, {29}},
                                           SResetCase{"Push", ERequest::kPush, false, {22, 23}},
                                           SResetCase{"Replace", ERequest::kReplace, false, {23}}),
                         [](const ::testing::TestParamInfo<SResetCase>& info) {
                             return std::string(info.param.name);
                         });

// Unlike ClearStack, Teardown goes from the bottom up and skips Terminate. The pushed 13 was
// committed but never made, so it does not appear in the log.
TEST_F(SceneStateManagerTest, TeardownLeavesEveryStateBottomFirstAndNeverTerminates) {
    StackFakes({12, 14, 15});
    manager.RequestPush(13);
    manager.CommitTransition(0, 0, 0, 0);
    manager.Teardown();
    EXPECT_EQ(TakeLog(),
              (Strings{"12:Leave", "12:delete", "14:Leave", "14:delete", "15:Leave", "15:delete"}));
    EXPECT_EQ(manager.top, 0);
    EXPECT_EQ(manager.mode.load(), CSceneStateManager::ModeDone);
}

TEST_F(SceneStateManagerTest, DrawListHoldsTheStatesThatShowTheCornerText) {
    const Ids drawList = {2, 12, 13, 14, 15, 17, 18, 19, 22, 27, 30, 36, 37, 38, 39};
    // The upper bound is included on purpose: with no current state the answer must be no as well.
    for (std::int32_t id = 0; id <= kSceneStateNone; ++id) {
        manager.currentId = id;
        const bool listed = std::find(drawList.begin(), drawList.end(), id) != drawList.end();
        EXPECT_EQ(manager.IsCurrentStateInDrawList(), listed ? 1 : 0) << "id " << id;
    }
}

// The loading callback is a plain function pointer and cannot capture anything, so it reports
// through these two globals.
std::int32_t g_callbackCalls = 0;
bool g_lockHeldElsewhere = false;

void CheckLockCallback() {
    g_callbackCalls += 1;
    win32::CRITICAL_SECTION* section = GetSceneStateManager().lock->Get();
    // The attempt comes from another thread because a critical section can be entered again by the
    // thread that owns it; trying here would succeed even with the lock held. If the other thread
    // does get in, it must leave again, or the lock would stay taken.
    std::thread other([section] {
        g_lockHeldElsewhere = win32::TryEnterCriticalSection(section) == win32::FALSE;
        if (!g_lockHeldElsewhere) win32::LeaveCriticalSection(section);
    });
    // Waiting here keeps the attempt inside the callback, while the caller should still hold the
    // lock, and makes sure the result is written before the test reads it.
    other.join();
}

TEST_F(SceneStateManagerTest, LoadingFrameCallsTheCallbackUnderTheLock) {
    // Init creates the lock that the callback and the checks below use.
    manager.Init();
    g_callbackCalls = 0;
    manager.DrawLoadingFrame();
    EXPECT_EQ(g_callbackCalls, 0);

    manager.loadingCallback = &CheckLockCallback;
    manager.DrawLoadingFrame();
    EXPECT_EQ(g_callbackCalls, 1);
    EXPECT_TRUE(g_lockHeldElsewhere);
    EXPECT_EQ(win32::TryEnterCriticalSection(manager.lock->Get()), win32::TRUE);
    win32::LeaveCriticalSection(manager.lock->Get());
}

TEST_F(SceneStateManagerTest, EndLoadingScreenOnTheMainThreadActsAtOnceElsewhereIsDeferred) {
    // Both flags are set to show that ending the loading screen clears the threaded entry and
    // leaves the reset request alone.
    manager.flags = CSceneStateManager::kFlagThreadedEntry | CSceneStateManager::kFlagResetRequested;
    manager.loadingCallback = &PumpLoadingIndicator;

    std::thread other([this] { manager.EndLoadingScreen(); });
    other.join();
    // From another thread the call only leaves a note. Flags and callback stay as they were, for
    // the main thread to change.
    EXPECT_EQ(manager.deferredEndLoading.load(), 1);
    EXPECT_EQ(manager.flags,
              CSceneStateManager::kFlagThreadedEntry | CSceneStateManager::kFlagResetRequested);
    EXPECT_EQ(manager.loadingCallback, &PumpLoadingIndicator);

    // The note is taken back by hand, so the zero after the direct call shows that the main thread
    // does its work at once and leaves no new note.
    manager.deferredEndLoading = 0;
    manager.EndLoadingScreen();
    EXPECT_EQ(manager.deferredEndLoading.load(), 0);
    EXPECT_EQ(manager.flags, CSceneStateManager::kFlagResetRequested);
    EXPECT_EQ(manager.loadingCallback, nullptr);
}

}  // namespace
