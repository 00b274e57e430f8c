/*
 * Runs a fake scene state's entry through the flow code and checks which thread it ran on, what
 * the manager's loading fields held meanwhile and which memory blocks remained. Two events form
 * the handshake between the entry on the helper thread and the main thread: one side sets an event
 * the other waits for, so the order of steps does not depend on timing. The fallback cases starve
 * one allocation at a time and expect the same entry to run on the main thread instead.
 */
#include "flow/state_init_thread.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "app/named_thread.h"
#include "engine/core/dx9_simple_thread.h"
#include "engine/core/memory_allocator.h"
#include "flow_fixture.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_thread.h"

namespace {

using Strings = std::vector<std::string>;

// In milliseconds: a wait whose partner never comes gives up after 5 s instead of blocking the
// run.
constexpr win32::DWORD kBound = 5000;

void TestLoadingCallback() {}

// A heap that gives out a fixed number of blocks and then refuses.
class CRationedHeap final : public zuno::CMemoryAllocator {
public:
    // Members are initialised before the body runs, so Setup receives a buffer that already
    // exists.
    explicit CRationedHeap(std::int32_t blocks) : blocksLeft(blocks) { Setup(buffer.get(), kSize, 16); }
    void* Allocate(std::int32_t size, const zuno::S_ALLOCATION_INFO* info) override {
        // The ration counts requests, not space: with 2 blocks the third request gets null however
        // much of the buffer is free, and freeing a block does not refill the ration.
        if (blocksLeft == 0) return nullptr;
        blocksLeft -= 1;
        return CMemoryAllocator::Allocate(size, info);
    }

private:
    static constexpr std::int32_t kSize = 1 << 16;
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kSize]};
    std::int32_t blocksLeft;
};

class StateInitThreadTest : public CFlowFixture {
protected:
    void SetUp() override {
        CFlowFixture::SetUp();
        // Both events are manual-reset and start unset. Once set they stay set, so later loading
        // frames pass their waits at once and a poll does not use up the signal.
        go = win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr);
        entered = win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr);
    }
    void TearDown() override {
        win32::CloseHandle(go);
        win32::CloseHandle(entered);
        CFlowFixture::TearDown();
    }

    // The current state is a fake that asks for a threaded entry, as the factory's threaded states do.
    CFakeState* StackThreadedFake() {
        StackFakes({12});
        manager.mode = CSceneStateManager::ModeReplace;
        manager.flags = CSceneStateManager::kFlagThreadedEntry;
        manager.loadingCallback = &TestLoadingCallback;
        manager.CommitTransition(1, 2, 3, 4);
        // Drops what the set-up logged, so a test's own TakeLog shows the entry alone.
        TakeLog();
        return static_cast<CFakeState*>(manager.stack[0]);
    }

    // Events the fake's entry and the loading frames hand each other.
    win32::HANDLE go = nullptr;
    win32::HANDLE entered = nullptr;
};

TEST_F(StateInitThreadTest, EntryWaitingOnAnEventRunsWhileTheMainThreadDrawsLoadingFrames) {
    CFakeState* state = StackThreadedFake();
    std::uint32_t entryThread = 0;
    win32::DWORD entryWait = 0;
    state->onEnter = [&] {
        entryThread = win32::GetCurrentThreadId();
        // Only a loading frame on the main thread lets the entry go on.
        entryWait = win32::WaitForSingleObject(go, kBound);
        win32::SetEvent(entered);
    };
    // The first frame releases the entry and then holds the main thread until the entry has passed
    // its wait; both events stay set for the frames after it.
    onLoadingFrame = [&] {
        win32::SetEvent(go);
        win32::WaitForSingleObject(entered, kBound);
    };

    Enter(GetPool(1));

    // A timeout here would mean that no loading frame was drawn while the entry waited.
    EXPECT_EQ(entryWait, win32::WAIT_OBJECT_0);
    EXPECT_NE(entryThread, 0u);
    EXPECT_NE(entryThread, win32::GetCurrentThreadId());
    EXPECT_GE(loadingFrames, 1);
    EXPECT_EQ(TakeLog(), (Strings{"12:Enter(1,2,3,4)"}));
    EXPECT_EQ(manager.mode.load(), CSceneStateManager::ModeDone);
    // The entry did not end the loading screen: the next state would enter on its thread too.
    EXPECT_EQ(manager.flags, CSceneStateManager::kFlagThreadedEntry);
    EXPECT_EQ(manager.loadingCallback, &TestLoadingCallback);
    EXPECT_EQ(GetPool(1)->CountUsedBlocks(), 1) << "thread or event left behind";
}

TEST_F(StateInitThreadTest, ThreadIsTheNamedGameThreadAndEndsWithTheEntry) {
    CFakeState* state = StackThreadedFake();
    state->onEnter = [&] {
        win32::SetEvent(entered);
        win32::WaitForSingleObject(go, kBound);
    };

    CStateInitThread initThread;
    ASSERT_TRUE(initThread.Start(&manager, GetPool(1)));
    ASSERT_NE(initThread.GetThread(), nullptr);
    win32::HANDLE handle = initThread.GetThread()->GetThread()->GetHandle();
    // Once entered is set, the entry is known to be held at go, so the name and IsRunning are read
    // from a live thread.
    ASSERT_EQ(win32::WaitForSingleObject(entered, kBound), win32::WAIT_OBJECT_0);
    EXPECT_EQ(win32::GetThreadName(handle), "_GameStateInitialize");
    EXPECT_TRUE(initThread.IsRunning());

    win32::SetEvent(go);
    // A thread handle is signalled when its thread ends, which makes the IsRunning check below
    // free of a race.
    EXPECT_EQ(win32::WaitForSingleObject(handle, kBound), win32::WAIT_OBJECT_0);
    EXPECT_FALSE(initThread.IsRunning());
    initThread.Stop();
    EXPECT_EQ(GetPool(1)->CountUsedBlocks(), 1);
}

TEST_F(StateInitThreadTest, EndLoadingScreenOffTheMainThreadTakesEffectOnceTheThreadHasEnded) {
    CFakeState* state = StackThreadedFake();
    // The entry stays alive after asking for the end of the loading screen, giving a loading frame
    // time to look at the manager before the request is carried out.
    state->onEnter = [&] {
        manager.EndLoadingScreen();
        win32::SetEvent(entered);
        win32::WaitForSingleObject(go, kBound);
    };
    struct SSeen {
        std::uint8_t flags;
        LoadingCallback callback;
        std::int32_t deferred;
    } seen{};
    onLoadingFrame = [&] {
        // Later frames find go set and leave, so they cannot overwrite the values seen while the
        // thread was held.
        if (win32::WaitForSingleObject(go, 0) == win32::WAIT_OBJECT_0) return;
        ASSERT_EQ(win32::WaitForSingleObject(entered, kBound), win32::WAIT_OBJECT_0);
        seen = {manager.flags, manager.loadingCallback, manager.deferredEndLoading.load()};
        // Set only after the snapshot, because the entry may return as soon as it is released.
        win32::SetEvent(go);
    };

    Enter(GetPool(1));

    // While the thread ran, the loading screen went on.
    EXPECT_EQ(seen.flags, CSceneStateManager::kFlagThreadedEntry);
    EXPECT_EQ(seen.callback, &TestLoadingCallback);
    EXPECT_EQ(seen.deferred, 1);
    EXPECT_EQ(manager.flags, 0);
    EXPECT_EQ(manager.loadingCallback, nullptr);
    EXPECT_EQ(manager.deferredEndLoading.load(), 0);
}

TEST_F(StateInitThreadTest, WithoutTheThreadedFlagTheEntryRunsOnTheMainThread) {
    CFakeState* state = StackThreadedFake();
    // The loading callback stays set, so the missing flag alone decides against the thread.
    manager.flags = 0;
    std::uint32_t entryThread = 0;
    state->onEnter = [&] { entryThread = win32::GetCurrentThreadId(); };
    Enter(GetPool(1));
    EXPECT_EQ(entryThread, win32::GetCurrentThreadId());
    EXPECT_EQ(loadingFrames, 0);
    EXPECT_EQ(TakeLog(), (Strings{"12:Enter(1,2,3,4)"}));
}

struct SFallbackCase {
    const char* name;
    std::int32_t blocks;  // blocks the heap gives: the done event, the thread holder, its stop event
    bool engineHeapFull;  // the engine thread itself cannot be made
};

class StateInitFallbackTest : public StateInitThreadTest,
                              public ::testing::WithParamInterface<SFallbackCase> {};

TEST_P(StateInitFallbackTest, EntryRunsOnTheMainThreadAndNothingIsLeftBehind) {
    const SFallbackCase& c = GetParam();
    CFakeState* state = StackThreadedFake();
    std::uint32_t entryThread = 0;
    state->onEnter = [&] {
        entryThread = win32::GetCurrentThreadId();
        manager.EndLoadingScreen();
    };
    std::vector<void*> hogs;
    if (c.engineHeapFull) {
        // Takes the largest free block again and again, asking for at least 16 bytes, until even
        // that is refused.
        while (void* hog = Heap()->Allocate(std::max(Heap()->LargestFreeBlock(), 16), &kGameAllocInfo)) {
            hogs.push_back(hog);
        }
    }
    CRationedHeap heap(c.blocks);

    Enter(&heap);

    for (void* hog : hogs) Heap()->Free(hog);
    EXPECT_EQ(entryThread, win32::GetCurrentThreadId());
    EXPECT_EQ(loadingFrames, 0);
    EXPECT_EQ(TakeLog(), (Strings{"12:Enter(1,2,3,4)"}));
    // Blocks handed out before the failure must come back: with a ration of 2, both the done event
    // and the thread holder.
    EXPECT_EQ(heap.CountUsedBlocks(), 0);
    // The entry ended its loading screen on the main thread, at once.
    EXPECT_EQ(manager.flags, 0);
    EXPECT_EQ(manager.loadingCallback, nullptr);
    EXPECT_EQ(manager.mode.load(), CSceneStateManager::ModeDone);
}

// The ration picks the step that fails: 0 refuses the done event, 1 the holder, 2 the stop event.
// With 3 all of these succeed, so the full engine heap has to stop the thread.
INSTANTIATE_TEST_SUITE_P(
    Failures, StateInitFallbackTest,
    ::testing::Values(SFallbackCase{"DoneEvent", 0, false}, SFallbackCase{"ThreadHolder", 1, false},
                      SFallbackCase{"StopEvent", 2, false}, SFallbackCase{"EngineThread", 3, true}),
    [](const ::testing::TestParamInfo<SFallbackCase>& info) { return std::string(info.param.name); });

}  // namespace
