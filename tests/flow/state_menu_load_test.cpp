/*
 * Steps the menu loading state by hand and checks which transition it commits in the global scene
 * state manager, and after how many frames. A test prepares the manager and the resource masks,
 * calls Enter, which may start a worker, then runs frames in which the screen effects advance
 * before the state, and ends with Leave. The manager, the masks and the loaded sets are shared by
 * the whole process, so the fixture resets them around each test and loops reset them between
 * cases. The reset state that leads into the loader and the reloading of the loading picture are
 * covered at the end.
 */
#include "flow/state_menu_load.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/event_holder.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "flow/scene_state_factory.h"
#include "flow/scene_state_manager.h"
#include "game/data/progress_record.h"
#include "flow/state_reset.h"
#include "tests/support/sample_database_fixture.h"
#include "tests/support/ui_fixture.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/widgets/loading_indicator.h"
#include "ui/widgets/loading_indicator_format.h"

namespace {

// Step for the effects manager, which counts in seconds; the state's own Update gets 1.0f for the
// same frame.
constexpr float kFrameSeconds = 1.0f / 60.0f;

// The transition a state committed.
struct SCommit {
    std::int32_t id;
    std::int32_t mode;
    std::int32_t args[4];
    bool operator==(const SCommit& other) const {
        return id == other.id && mode == other.mode && std::equal(std::begin(args), std::end(args), other.args);
    }
};

// Lets a failed comparison print both transitions; it is found by argument lookup because it
// shares the namespace of SCommit.
std::ostream& operator<<(std::ostream& out, const SCommit& commit) {
    return out << "{" << commit.id << ", mode " << commit.mode << ", (" << commit.args[0] << ", " << commit.args[1]
               << ", " << commit.args[2] << ", " << commit.args[3] << ")}";
}

// The menu loader and the reset state over the sample archives (no UI sets in them but the menu background's
// slot, which loads without a picture) and the screen effects, stepped by hand.
class MenuLoadTest : public CSampleDatabaseFixture {
protected:
    MenuLoadTest() : CSampleDatabaseFixture("mls_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before the pools are used.
        if (HasFatalFailure()) return;
        ASSERT_EQ(CreateScreenFxManager(GetPool(3)), 1);
        // With a mask of 0 a target needs no sets and counts as resident; a test that wants a real
        // load sets the mask of its target id.
        std::fill(std::begin(UiResourceGroupMasks), std::end(UiResourceGroupMasks), 0);
        ResetManager(kSceneStateNone);
    }

    void TearDown() override {
        // The sets go first, while the effects and the base fixture they were loaded under still
        // exist.
        ReleaseUiResourceSets(kAllUiResourceSets);
        std::fill(std::begin(UiResourceGroupMasks), std::end(UiResourceGroupMasks), 0);
        ReleaseScreenFxManager();
        ResetManager(kSceneStateNone);
        CSampleDatabaseFixture::TearDown();
    }

    // Nothing requested, the state under test current with one state below it, and the state before it.
    static void ResetManager(std::int32_t previous) {
        CSceneStateManager& manager = GetSceneStateManager();
        manager.previousId = previous;
        // HasCommitted relies on this id: a different current id is taken as a commit.
        manager.currentId = CStateMenuLoad::kId;
        manager.requestedId = kSceneStateNone;
        manager.mode = CSceneStateManager::ModeDone;
        manager.top = 1;
        std::fill(std::begin(manager.enterArgs), std::end(manager.enterArgs), 0);
    }

    // Only reads the manager, so the next case has to call ResetManager before it enters its
    // state.
    static SCommit Committed() {
        const CSceneStateManager& manager = GetSceneStateManager();
        SCommit commit = {manager.currentId, manager.mode.load(), {}};
        std::copy(std::begin(manager.enterArgs), std::end(manager.enterArgs), commit.args);
        return commit;
    }

    static bool HasCommitted() { return GetSceneStateManager().currentId != CStateMenuLoad::kId; }

    static CStateMenuLoad* MakeState() { return static_cast<CStateMenuLoad*>(CreateSceneState(CStateMenuLoad::kId)); }

    static bool FadeRuns() { return GetScreenFxManager()->IsSlotBusy(CScreenFxManager::kFade1); }

    // Waits until the worker has ended its load, as the frames before it would.
    static void WaitForWorker(const CStateMenuLoad& state) {
        // There is an event only when a worker was started. A failed assertion leaves just this
        // helper, not the calling test.
        ASSERT_NE(state.doneEvent, nullptr);
        // The limit of 20 s keeps a stuck worker from hanging the run, and the steady clock is not
        // moved by changes of the system time.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!state.doneEvent->IsSet() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(state.doneEvent->IsSet());
    }

    // Frames of 1/60 s (effects, then the state) until the state commits; the frame it did, or -1.
    static std::int32_t FramesToCommit(CStateMenuLoad& state, std::int32_t limit) {
        // Frames count from 1, so a commit in the first update gives 1. The effects go first so
        // that the state sees a fade that ended in this same frame.
        for (std::int32_t frame = 1; frame <= limit; ++frame) {
            GetScreenFxManager()->Update(kFrameSeconds);
            state.Update(1.0f);
            if (HasCommitted()) return frame;
        }
        return -1;
    }
};

TEST_F(MenuLoadTest, ResidentSetsCommitInTheFirstUpdateWithoutFades) {
    struct SCase {
        const char* what;
        std::int32_t previous;
        std::int32_t args[4];
        std::int32_t pushed;  // a push another part requests after Enter; none: kSceneStateNone
        SCommit expected;
    };
    // Enter's first argument is the target. Coming from state 33 the others move down one place,
    // so {31, 7, 8, 9} commits 31 with {7, 8, 9, 0}; from 4 or 23 the target gets zeros. A pending
    // push replaces id and mode, but its arguments still follow this rule.
    const SCase cases[] = {
        {"towards the title", 4, {9, 7, 8, 9}, kSceneStateNone, {9, CSceneStateManager::ModeReplace, {0, 0, 0, 0}}},
        {"after the character select the target gets the rest", 33, {31, 7, 8, 9}, kSceneStateNone,
         {31, CSceneStateManager::ModeReplace, {7, 8, 9, 0}}},
        {"a pending push wins", 33, {31, 7, 8, 9}, 26, {26, CSceneStateManager::ModePush, {7, 8, 9, 0}}},
        {"a pending push wins over a plain target", 23, {9, 1, 2, 3}, 26,
         {26, CSceneStateManager::ModePush, {0, 0, 0, 0}}},
    };
    for (const SCase& c : cases) {
        ResetManager(c.previous);
        CStateMenuLoad* state = MakeState();
        ASSERT_NE(state, nullptr);
        state->Enter(c.args[0], c.args[1], c.args[2], c.args[3]);
        EXPECT_EQ(state->residentAtEnter, 1) << c.what;
        EXPECT_EQ(state->worker, nullptr) << c.what;
        EXPECT_FALSE(FadeRuns()) << c.what;
        if (c.pushed != kSceneStateNone) {
            ASSERT_EQ(GetSceneStateManager().RequestPush(c.pushed), kSceneStateNone) << c.what;
        }
        // Neither Enter nor the push request may commit by itself; that is left to the first
        // Update.
        EXPECT_FALSE(HasCommitted()) << c.what;
        state->Update(1.0f);
        EXPECT_EQ(Committed(), c.expected) << c.what;
        EXPECT_FALSE(FadeRuns()) << c.what;
        state->Leave();
        delete state;
    }
}

TEST_F(MenuLoadTest, ALoadFadesInLoadsOnTheWorkerFadesOutAndCommits) {
    struct SCase {
        const char* what;
        std::int32_t target;
        std::int32_t mask;
        std::int32_t firstFrame;  // the range of frames in which the commit comes
        std::int32_t lastFrame;
    };
    // 1.0 s of fade-in, then 0.5 s of fade-out; the load itself is over before the first frame.
    const SCase cases[] = {
        {"a menu with the background set", 32, 0x2, 88, 94},
        {"the collection menu leaves without a fade-out", 24, 0x2, 58, 63},
        {"a set that fails to load still leads to the target", 16, 0x10, 88, 94},
    };
    for (const SCase& c : cases) {
        ResetManager(23);
        // Must be set before Enter, which decides there whether the target's sets are resident.
        UiResourceGroupMasks[c.target] = c.mask;
        CStateMenuLoad* state = MakeState();
        ASSERT_NE(state, nullptr);
        state->Enter(c.target, 1, 2, 3);
        EXPECT_EQ(state->residentAtEnter, 0) << c.what;
        EXPECT_TRUE(FadeRuns()) << c.what << ": the loading screen fades in";
        ASSERT_NE(state->worker, nullptr) << c.what;
        // Takes the real duration of the load out of the frame count, leaving only the fades to be
        // measured.
        WaitForWorker(*state);
        const std::int32_t frame = FramesToCommit(*state, 200);
        EXPECT_GE(frame, c.firstFrame) << c.what;
        EXPECT_LE(frame, c.lastFrame) << c.what;
        // The arguments 1, 2 and 3 are dropped, since the previous state is 23.
        EXPECT_EQ(Committed(), (SCommit{c.target, CSceneStateManager::ModeReplace, {0, 0, 0, 0}})) << c.what;
        state->Leave();
        EXPECT_EQ(state->worker, nullptr) << c.what;
        EXPECT_EQ(state->doneEvent, nullptr) << c.what;
        delete state;
        // Sets that stayed loaded would make a later case with the same mask resident, and it
        // would start no worker.
        ReleaseUiResourceSets(kAllUiResourceSets);
        UiResourceGroupMasks[c.target] = 0;
    }
    EXPECT_EQ(AreUiResourceSetsLoaded(0x2), 0);
}

TEST_F(MenuLoadTest, WithoutRoomForTheWorkerTheLoadRunsOnTheMainThread) {
    UiResourceGroupMasks[32] = 0x2;
    zuno::IMemoryAllocator* pool = GetPool(15);
    // Filled with blocks as large as the pool can still give, down to 16 bytes, so that the worker
    // and its event cannot be allocated.
    std::vector<void*> hogs;
    while (void* hog = pool->Allocate(std::max(pool->LargestFreeBlock(), 16), &kGameAllocInfo)) hogs.push_back(hog);
    // Built inside the first block taken, because the full pool has no room for another object.
    CStateMenuLoad* state = ::new (hogs.front()) CStateMenuLoad();
    state->Enter(32, 0, 0, 0);
    EXPECT_EQ(state->worker, nullptr);
    EXPECT_EQ(state->doneEvent, nullptr);
    // Enter does not fall back to loading at once; the load happens during the frames below, and
    // the commit still falls in the usual range.
    EXPECT_EQ(AreUiResourceSetsLoaded(0x2), 0);
    const std::int32_t frame = FramesToCommit(*state, 200);
    EXPECT_EQ(AreUiResourceSetsLoaded(0x2), 1);
    EXPECT_GE(frame, 88);
    EXPECT_LE(frame, 94);
    EXPECT_EQ(Committed(), (SCommit{32, CSceneStateManager::ModeReplace, {0, 0, 0, 0}}));
    state->Leave();
    // The memory belongs to the pool, so the destructor is called by hand, and before the loop
    // frees the block under the object.
    state->~CStateMenuLoad();
    for (void* hog : hogs) pool->Free(hog);
}

TEST_F(MenuLoadTest, WhileTheGameQuitsTheLoadingScreenStays) {
    UiResourceGroupMasks[32] = 0x2;
    // Raised before Enter, so that the whole load runs while the game is quitting.
    GetApplication().quit = 1;
    CStateMenuLoad* state = MakeState();
    ASSERT_NE(state, nullptr);
    state->Enter(32, 0, 0, 0);
    WaitForWorker(*state);
    EXPECT_EQ(state->workerResult.load(), 0);
    // 200 frames are more than twice what the fades need, so -1 means the state is holding back,
    // not that it is late.
    EXPECT_EQ(FramesToCommit(*state, 200), -1);
    EXPECT_EQ(state->ready, 0);
    state->Leave();
    delete state;
}

TEST_F(MenuLoadTest, LeavingDuringTheLoadWaitsForTheWorker) {
    UiResourceGroupMasks[32] = 0x2;
    CStateMenuLoad* state = MakeState();
    ASSERT_NE(state, nullptr);
    state->Enter(32, 0, 0, 0);
    // Nothing waits for the worker here, so it may still be loading. Leave must have ended it
    // before the state is deleted, and the checks hold even if the load was already over.
    state->Leave();
    EXPECT_EQ(state->worker, nullptr);
    EXPECT_EQ(state->allocator, nullptr);
    EXPECT_FALSE(HasCommitted());
    delete state;
}

TEST_F(MenuLoadTest, TheResetStateEndsTheResetAndGoesToTheMenuLoaderForTheTitle) {
    struct SCase {
        const char* what;
        std::int32_t pushed;
        SCommit expected;
    };
    // The 9 is the loader's first argument, its target. With a push pending, id and mode are those
    // of the push while the arguments stay {9, 0, 0, 0}.
    const SCase cases[] = {
        {"nothing pending", kSceneStateNone, {CStateMenuLoad::kId, CSceneStateManager::ModeReplace, {9, 0, 0, 0}}},
        {"a pending push stands", 26, {26, CSceneStateManager::ModePush, {9, 0, 0, 0}}},
    };
    for (const SCase& c : cases) {
        ResetManager(23);
        GetSceneStateManager().currentId = CStateReset::kId;
        if (c.pushed != kSceneStateNone) {
            ASSERT_EQ(GetSceneStateManager().RequestPush(c.pushed), kSceneStateNone);
        }
        // The reset request and the file abort are both raised by hand, so the checks after Enter
        // show that the state cleared them.
        GlobalResetRequest = 1;
        GetFileReadManager()->RequestAbort();
        CSceneState* state = CreateSceneState(CStateReset::kId);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->GetId(), CStateReset::kId);
        // The commit is expected from Enter itself; no Update is run.
        state->Enter(0, 0, 0, 0);
        EXPECT_EQ(Committed(), c.expected) << c.what;
        EXPECT_EQ(GlobalResetRequest.load(), 0) << c.what;
        EXPECT_FALSE(GetFileReadManager()->IsAbortRequested()) << c.what;
        delete state;
    }
}

// The loading picture over a device, with picture 3540 missing from the archives: once the flag word asks
// for it, a fresh load of the picture fails where a kept one still answers 1.
class MenuLoadPictureTest : public CUiFixture {
protected:
    void TearDown() override {
        ReleaseLoadingIndicator();
        // The record is missing if the test stopped before creating it.
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        GetSceneStateManager().previousId = kSceneStateNone;
        GetSceneStateManager().currentId = kSceneStateNone;
        CUiFixture::TearDown();
    }
};

TEST_F(MenuLoadPictureTest, AfterTheSaveCheckTheLoadingPictureIsLoadedAgain) {
    content::ArchiveContent entries;
    entries[kLoadingBackgroundAltFileId] = {{}};
    StartFiles(entries);
    ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    ASSERT_NE(CreateLoadingIndicator(), nullptr);
    struct SCase {
        std::int32_t previous;
        std::int32_t kept;
    };
    for (const SCase c : {SCase{5, 0}, SCase{23, 1}}) {
        // With the flag word at 0 the fresh load takes picture 3539, which succeeds; the release
        // before it keeps the previous case's picture from answering instead.
        GetProgressRecord()->FlagWord() = 0;
        ReleaseLoadingBackground();
        ASSERT_EQ(LoadLoadingBackground(), 1) << "picture 3539";
        // Set only after the load: from here a fresh load asks for the missing picture, while one
        // already held is unaffected.
        GetProgressRecord()->FlagWord() = 0x200;
        GetSceneStateManager().previousId = c.previous;
        GetSceneStateManager().currentId = CStateMenuLoad::kId;
        CStateMenuLoad* state = static_cast<CStateMenuLoad*>(CreateSceneState(CStateMenuLoad::kId));
        ASSERT_NE(state, nullptr);
        state->Enter(kSceneStateNone, 0, 0, 0);
        // The result tells what Enter did: coming from 5 it dropped the picture, so loading fails
        // with 0; coming from 23 it kept the picture, which gives 1.
        EXPECT_EQ(LoadLoadingBackground(), c.kept) << c.previous;
        state->Leave();
        delete state;
    }
}

}  // namespace
