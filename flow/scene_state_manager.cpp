/*
 * Runs a stack of scene states through requested transitions. A request sets mode and, for a push
 * or pop, moves top; CommitTransition publishes the id and arguments, NotifyTransition tells the
 * outgoing or covered state, ApplyTransition creates or deletes objects, and EnterCurrent enters
 * or resumes the state at top. Until EnterCurrent sets mode to done, the visible slot of a push or
 * pop is not top, so updating, drawing and clearing correct the index by mode.
 */
#include "flow/scene_state_manager.h"

#include <algorithm>
#include <iterator>

#include "app/application.h"
#include "app/pad_state.h"
#include "engine/core/dx9_critical_section.h"
#include "engine/core/dx9_system.h"
#include "flow/scene_state.h"
#include "flow/scene_state_factory.h"
#include "platform/win32/win32_thread.h"
#include "ui/widgets/loading_indicator.h"

namespace {

// Ids past the table (42 after a commit without a request) have no flags.
std::uint8_t FlagsOf(std::int32_t id) {
    return id >= 0 && id < kSceneStateCount ? SceneStateFlags[id] : 0;
}

// The states over which the UI overlay draws the corner text box.
constexpr std::int32_t kDrawList[] = {2, 12, 13, 14, 15, 17, 18, 19, 22, 27, 30, 36, 37, 38, 39};

}  // namespace

CSceneStateManager& GetSceneStateManager() {
    static CSceneStateManager manager;
    return manager;
}

CSceneStateManager::~CSceneStateManager() {
    Teardown();
}

std::int32_t CSceneStateManager::RequestPush(std::int32_t id) {
    const std::int32_t pending = requestedId;
    if (pending != kSceneStateNone) return pending;
    // A push onto the tenth slot would overwrite the top state without its Leave.
    if (top >= kSceneStackSize - 1) return kSceneRequestRefused;
    // top moves before the new object exists; the slot stays empty until ApplyTransition, and
    // VisibleIndex makes up for the difference.
    top += 1;
    requestedId = id;
    mode = ModePush;
    return pending;
}

std::int32_t CSceneStateManager::RequestPop() {
    const std::int32_t pending = requestedId;
    if (pending != kSceneStateNone) return pending;
    // The last state cannot be popped, and an empty slot has no id to go back to.
    if (top <= 0 || stack[top - 1] == nullptr) return kSceneRequestRefused;
    top -= 1;
    requestedId = stack[top]->GetId();
    mode = ModePop;
    return pending;
}

std::int32_t CSceneStateManager::RequestReplace(std::int32_t id) {
    const std::int32_t pending = requestedId;
    if (pending != kSceneStateNone) return pending;
    requestedId = id;
    mode = ModeReplace;
    return pending;
}

std::int32_t CSceneStateManager::CommitTransition(std::int32_t a, std::int32_t b, std::int32_t c,
                                                  std::int32_t d) {
    previousId = currentId;
    currentId = requestedId;
    requestedId = kSceneStateNone;
    enterArgs[0] = a;
    enterArgs[1] = b;
    enterArgs[2] = c;
    enterArgs[3] = d;
    // For example, id 11 has flags 4, so the stick directions go off; id 23 has 7, which turns
    // them on.
    StickDirectionsEnabled = FlagsOf(currentId) & kSceneFlagMenuInput;
    return currentId;
}

// With top at 3, a push shows slot 2, a pop slot 4 and a replace slot 3; the clamps keep the
// result within the ten slots.
std::int32_t CSceneStateManager::VisibleIndex() const {
    switch (mode.load()) {
        case ModePush:
            return std::max(top - 1, 0);
        case ModePop:
            return std::min(top + 1, kSceneStackSize - 1);
        default:
            return top;
    }
}

CSceneState* CSceneStateManager::GetVisibleState() {
    return stack[VisibleIndex()];
}

int CSceneStateManager::IsTransitionPending() {
    if (currentId == kSceneStateReset) return 1;
    // An empty slot (no class, or no memory) is tried again.
    CSceneState* visible = GetVisibleState();
    // After a commit to another id the visible object still answers the old one, and this mismatch
    // is what reports the transition.
    return visible == nullptr || visible->GetId() != currentId ? 1 : 0;
}

void CSceneStateManager::NotifyTransition() {
    if (currentId == kSceneStateReset) return;
    if (mode == ModePush) {
        if (CSceneState* covered = stack[std::max(top - 1, 0)]) covered->Suspend();
        return;
    }
    if (CSceneState* visible = GetVisibleState()) visible->Leave();
    if (mode == ModePop) {
        // A reset asked for while the popped state was visible is carried out against the uncovered one.
        CApplication& application = GetApplication();
        if (application.resetRequest.load() != 0) application.deferredResetRequest.store(1);
    }
}

void CSceneStateManager::DeleteSlot(std::int32_t index) {
    delete stack[index];
    stack[index] = nullptr;
}

void CSceneStateManager::ApplyTransition() {
    if (currentId >= kSceneStateCount) return;
    if (stack[top] == nullptr) {
        // The slot is empty after a push, for the first state, after ClearStack or when an earlier
        // creation failed, so nothing needs deleting.
        stack[top] = CreateSceneState(currentId);
        return;
    }
    if (mode == ModePop) {
        if (top + 1 < kSceneStackSize) DeleteSlot(top + 1);
        return;
    }
    // The old state gives its pool memory back before the new one asks for its own.
    DeleteSlot(top);
    stack[top] = CreateSceneState(currentId);
}

void CSceneStateManager::EnterCurrent() {
    CSceneState* state = stack[top];
    if (mode == ModePop) {
        if (state != nullptr) state->Resume(enterArgs[0], enterArgs[1], enterArgs[2], enterArgs[3]);
        mode = ModeDone;
        return;
    }
    // Set before Enter, so a request made inside Enter keeps the mode it sets.
    mode = ModeDone;
    if (state != nullptr) state->Enter(enterArgs[0], enterArgs[1], enterArgs[2], enterArgs[3]);
}

int CSceneStateManager::CanResetVisibleState() {
    CSceneState* visible = GetVisibleState();
    if (visible == nullptr) return 0;
    return (FlagsOf(visible->GetId()) & kSceneFlagResetAllowed) != 0 ? 1 : 0;
}

void CSceneStateManager::ClearStack() {
    // Starts at the visible state: with top at 3, a pending push starts at 2 and a pending pop at
    // 4, so the popped state that still lives is deleted as well.
    std::int32_t last = top;
    if (mode == ModePush) last -= 1;
    if (mode == ModePop) last += 1;
    for (std::int32_t index = std::min(last, kSceneStackSize - 1); index >= 0; --index) {
        CSceneState* state = stack[index];
        if (state == nullptr) continue;
        state->Terminate();
        state->Leave();
        DeleteSlot(index);
    }
    top = 0;
    previousId = currentId;
    currentId = kSceneStateReset;
    requestedId = kSceneStateNone;
    mode = ModeReplace;
}

void CSceneStateManager::PreDrawVisible() {
    if (CSceneState* visible = GetVisibleState()) visible->PreDraw();
}

void CSceneStateManager::DrawVisible() {
    const std::int32_t visible = VisibleIndex();
    // Slots are drawn from the bottom up, so upper states cover lower ones. With slot 3 visible,
    // the modes draw 3, 2 to 3, or 0 to 3.
    std::int32_t first = visible;
    if (drawMode == DrawTopTwo) first = std::max(visible - 1, 0);
    if (drawMode == DrawWholeStack) first = 0;
    for (std::int32_t index = first; index <= visible; ++index) {
        if (stack[index] != nullptr) stack[index]->Draw();
    }
}

void CSceneStateManager::PostDrawVisible() {
    if (CSceneState* visible = GetVisibleState()) visible->PostDraw();
}

int CSceneStateManager::IsCurrentStateInDrawList() const {
    return std::find(std::begin(kDrawList), std::end(kDrawList), currentId) != std::end(kDrawList) ? 1 : 0;
}

void CSceneStateManager::DrawLoadingFrame() {
    if (lock != nullptr) lock->Enter();
    if (loadingCallback != nullptr) loadingCallback();
    if (lock != nullptr) lock->Leave();
}

void CSceneStateManager::EndLoadingScreen() {
    if (win32::GetCurrentThreadId() != GetApplication().mainThreadId) {
        // Another thread leaves only this mark and touches neither the callback nor flags, which
        // are changed here without the lock.
        deferredEndLoading = 1;
        return;
    }
    loadingCallback = nullptr;
    flags &= static_cast<std::uint8_t>(~kFlagThreadedEntry);
}

void CSceneStateManager::Init() {
    if (zuno::CDX9System* system = zuno::CDX9System::GetSystem()) lock = system->CreateCriticalSection();
    LoadingIndicatorFrameCount = 0;
    LoadingIndicatorScrollCount = 0;
    // An id of 42 means that nothing was requested, which makes state 0 the first one.
    if (requestedId >= kSceneStateCount) {
        requestedId = 0;
        mode = ModeReplace;
    }
    CommitTransition(0, 0, 0, 0);
}

void CSceneStateManager::Teardown() {
    // Goes through all ten slots whatever top says, because a pending pop leaves a live state
    // above top. A second call finds empty slots and a null lock, so nothing is released twice.
    for (std::int32_t index = 0; index < kSceneStackSize; ++index) {
        CSceneState* state = stack[index];
        if (state == nullptr) continue;
        state->Leave();
        DeleteSlot(index);
    }
    top = 0;
    mode = ModeDone;
    if (lock != nullptr) {
        lock->Release();
        lock = nullptr;
    }
}
