/*
 * Gives a test a scene state manager in a known condition and plays the application's part around
 * it. SetUp builds the heap, then the pools, then a fresh manager, and fakes can be made only
 * after that because they live in pool memory. RunFrame passes a pending transition to
 * ApplyAndEnter, which goes through Enter, with LoadingFrame as the entry's callback. The fakes
 * append their calls to the shared log, which TakeLog empties. TearDown has the manager let go of
 * its states before the pool is counted and freed.
 */
#include "flow_fixture.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <thread>

#include "app/application.h"
#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "game/seams/seam_log.h"
#include "flow/state_init_thread.h"
#include "platform/win32/win32_thread.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/widgets/loading_indicator.h"

void CFakeState::Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    // On a fake with id 5, Enter(1, 0, 0, 0) is logged as "5:Enter(1,0,0,0)", without spaces, so
    // expected strings must match that form.
    Record("Enter(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
           std::to_string(d) + ")");
    if (onEnter) onEnter();
}

void CFakeState::Resume(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    Record("Resume(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
           std::to_string(d) + ")");
}

std::ostream& operator<<(std::ostream& out, const SCommittedTransition& t) {
    // GoogleTest prints a failed comparison through this operator; the mode comes out as its
    // number.
    return out << "{" << t.id << " mode " << t.mode << " (" << t.a << ", " << t.b << ", " << t.c << ", "
               << t.d << ")}";
}

SCommittedTransition CFlowFixture::TakeTransition() {
    const std::int32_t* args = manager.enterArgs;
    // The copy has to come before the resets, since args points into the manager's own enterArgs,
    // which are zeroed below.
    const SCommittedTransition t = {
        manager.currentId, manager.mode.load(), args[0], args[1], args[2], args[3]};
    manager.requestedId = kSceneStateNone;
    manager.currentId = kSceneStateNone;
    manager.mode = CSceneStateManager::ModeDone;
    for (std::int32_t& word : manager.enterArgs) word = 0;
    return t;
}

void CFlowFixture::SetUp() {
    CEngineFixture::SetUp();
    ASSERT_EQ(InitMasterHeap(master.get(), kMasterSize), 1);
    CarveMemoryPools();
    ASSERT_GT(GetPool(15)->TotalSize(), 0);

    // Rebuilt in place, so the fixture's reference and other users of GetSceneStateManager keep
    // the same address.
    std::destroy_at(&manager);
    std::construct_at(&manager);
    CApplication& application = GetApplication();
    application.mainThreadId = win32::GetCurrentThreadId();
    application.resetRequest = 0;
    application.deferredResetRequest = 0;
    StickDirectionsEnabled = 1;
    // As before the boot resets the UI's start record: no state asks for group sets, whatever a test before
    // this one booted.
    std::fill(std::begin(UiResourceGroupMasks), std::end(UiResourceGroupMasks), 0);
    TakeSeamCalls();
    // The application paces its loading frames; here the main thread only gives way to the entry.
    onLoadingFrame = [this] {
        manager.DrawLoadingFrame();
        std::this_thread::yield();
    };
}

void CFlowFixture::TearDown() {
    manager.Teardown();
    // A test that ran the application's shutdown has freed the pools already.
    if (GetPool(15)->TotalSize() > 0) {
        EXPECT_EQ(GetPool(15)->CountUsedBlocks(), 0) << "a scene state was not deleted";
    }
    FreeMemoryPools();
    ReleaseMasterHeap();
    CEngineFixture::TearDown();
}

CFakeState* CFlowFixture::MakeFake(std::int32_t id) {
    void* memory = AllocSceneState(sizeof(CFakeState));
    // The fake keeps a pointer to the fixture's log and writes "delete" there from its destructor,
    // so it must be destroyed while the fixture still exists.
    return memory != nullptr ? ::new (memory) CFakeState(id, &log) : nullptr;
}

void CFlowFixture::StackFakes(const std::vector<std::int32_t>& ids) {
    // The ids must not be empty, because back() is read below, and must fit the stack, as no bound
    // is checked here. With {5, 7}, slot 0 holds 5, slot 1 holds 7 and top becomes 1.
    for (std::size_t i = 0; i < ids.size(); ++i) manager.stack[i] = MakeFake(ids[i]);
    manager.top = static_cast<std::int32_t>(ids.size()) - 1;
    manager.RequestReplace(ids.back());
    manager.CommitTransition(0, 0, 0, 0);
    manager.mode = CSceneStateManager::ModeDone;
}

std::vector<std::int32_t> CFlowFixture::StackIds() const {
    std::int32_t last = manager.top;
    // During a pop, top is already lowered while the leaving state still sits one slot above: top
    // 0 reads slots 0 and 1. A top of -1 outside a pop gives an empty list.
    if (manager.mode == CSceneStateManager::ModePop) last += 1;
    std::vector<std::int32_t> ids;
    for (std::int32_t i = 0; i <= last && i < kSceneStackSize; ++i) {
        ids.push_back(manager.stack[i] != nullptr ? manager.stack[i]->GetId() : -1);
    }
    return ids;
}

std::vector<std::string> CFlowFixture::TakeLog() {
    std::vector<std::string> taken;
    taken.swap(log);
    return taken;
}

void CFlowFixture::LoadingFrame(void* self) {
    auto* fixture = static_cast<CFlowFixture*>(self);
    fixture->loadingFrames += 1;
    fixture->onLoadingFrame();
    // As the application's loading frame does: the entering thread gets room, and the frames it draws
    // meanwhile stay few enough for the call log.
    win32::Sleep(1);
}

void CFlowFixture::ApplyAndEnter() {
    CApplication& application = GetApplication();
    manager.ApplyTransition();
    // Takes and clears the deferred request in one atomic step. It is acted on after Enter, so the
    // new state is entered before the stack may be cleared.
    application.resetRequest = application.deferredResetRequest.exchange(0);
    Enter(GetPool(1));
    if (application.resetRequest != 0 && manager.CanResetVisibleState()) manager.ClearStack();
}

void CFlowFixture::Enter(zuno::IMemoryAllocator* allocator) {
    EnterCurrentState(manager, allocator, &CFlowFixture::LoadingFrame, this);
}

void CFlowFixture::RunFrame() {
    manager.PreDrawVisible();
    manager.DrawVisible();
    manager.PostDrawVisible();

    CApplication& application = GetApplication();
    // If the visible state cannot be reset yet, the request stays set for a later frame, unless a
    // transition below clears it.
    if (application.resetRequest != 0 && manager.CanResetVisibleState()) {
        manager.ClearStack();
        application.resetRequest = 0;
    }
    if (manager.IsTransitionPending()) {
        // The second pass runs only when the first left no visible state; otherwise it breaks
        // before notifying again.
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1 && manager.GetVisibleState() != nullptr) break;
            manager.NotifyTransition();
            application.resetRequest = 0;
            ApplyAndEnter();
        }
    }
    // A state entered above gets its first update in this same frame, but RunFrame draws it from
    // the next one on.
    if (CSceneState* visible = manager.GetVisibleState()) visible->Update(1.0f);
}
