/*
 * Implements the common base of the menu windows: a tree linked through owner, first child and
 * next sibling, with element timers and a timed move. Create allocates the timers and the move
 * before calling OnCreate; each Update steps them before OnUpdate, and Draw skips a window that is
 * hidden or has a hidden owner. Position, scale, visibility and input state come from walking up
 * the owners, so the tree must stay free of loops. Destroy unlinks the window and frees its
 * storage.
 */
#include "ui/menu_window.h"

#include <cstring>
#include <new>

#include "app/application.h"
#include "ui/ui_system.h"

namespace {

// Times at or below this count as zero.
constexpr float kTimeEpsilon = 1.1920929e-05f;

// Zeroed by memset, so T has to be a plain type for which all zeros is a valid state; a zeroed
// timer is a stopped one.
template <class T>
T* AllocUiArray(std::int32_t count) {
    void* block = AllocUiMemory(static_cast<std::int32_t>(sizeof(T)) * count);
    if (block != nullptr) std::memset(block, 0, sizeof(T) * static_cast<std::size_t>(count));
    return static_cast<T*>(block);
}

class CBackdropWindow final : public CMenuWindow {
public:
    std::int32_t OnCreate() override { return 1; }
    void OnDestroy() override {}
    std::int32_t OnUpdate(float /*step*/) override { return FinishTransitions(); }
    void OnDraw(std::int32_t /*layer*/) override {}
    std::int32_t ElementCount() const override { return 2; }
};

CBackdropWindow* g_backdrop = nullptr;

}  // namespace

void CWindowMove::Reset() {
    record = SWindowDrawRecord{};
    timeLeft = 0.0f;
    duration = 0.0f;
    startX = 0;
    startY = 0;
    targetX = 0;
    targetY = 0;
    running = 0;
}

// Call it once before each Destroy, since new arrays replace the pointers without freeing the old.
// ElementCount sizes the arrays here and bounds later access, so its answer must not grow while
// the window exists. A missing move does not fail the creation; the code using it tests for null.
std::int32_t CMenuWindow::Create() {
    const std::int32_t count = ElementCount();
    bool ok = true;
    if (count >= 1) {
        timers = AllocUiArray<SElementTimer>(count);
        finished = AllocUiArray<std::uint8_t>(count);
        ok = timers != nullptr && finished != nullptr;
    }
    if (move == nullptr) {
        move = NewUiObject<CWindowMove>();
        if (move != nullptr) move->Reset();
    }
    return ok ? OnCreate() : 0;
}

// OnDestroy comes first, while the links and timers are still there. Children are only unlinked by
// Detach, not destroyed, so a subclass has to delete its own in OnDestroy.
void CMenuWindow::Destroy() {
    OnDestroy();
    Detach();
    DeleteUiObject(move);
    FreeUiMemory(timers);
    FreeUiMemory(finished);
    timers = nullptr;
    finished = nullptr;
}

std::int32_t CMenuWindow::Update(float step) {
    StepTimers(step);
    const std::int32_t result = OnUpdate(step);
    // Children get OnUpdate, not Update: their timers are not stepped here and their own children
    // are not reached, so a window that needs either must be updated by other means.
    for (CMenuWindow* child = firstChild; child != nullptr; child = child->nextSibling) child->OnUpdate(step);
    return result;
}

void CMenuWindow::Draw(std::int32_t drawLayer) {
    if ((flags & kFlagVisible) == 0 || (owner != nullptr && !owner->IsShownInTree())) return;
    OnDraw(drawLayer);
    for (CMenuWindow* child = firstChild; child != nullptr; child = child->nextSibling) {
        if ((child->flags & kFlagVisible) != 0 && child->owner->IsShownInTree()) child->OnDraw(drawLayer);
    }
}

void CMenuWindow::DrawOverlay() {
    if ((flags & kFlagVisible) == 0 || (owner != nullptr && !owner->IsShownInTree())) return;
    OnDrawOverlay();
}

void CMenuWindow::StepTimers(float step) {
    const float frameSeconds =
        GetApplication().frameRateMode == CApplication::kFrameRate30 ? 1.0f / 30.0f : 1.0f / 60.0f;
    // A step of 1 is one frame: a 0.5 second timer takes about 30 steps at 60 frames a second and
    // 15 at 30.
    const float seconds = step * frameSeconds;
    const std::int32_t count = timers != nullptr && finished != nullptr ? ElementCount() : 0;
    for (std::int32_t i = 0; i < count; ++i) {
        // A finished mark lasts from the step that ends the timer to the next one, so it has to be
        // read on every update.
        finished[i] = 0;
        SElementTimer& timer = timers[i];
        if (timer.running == 0) continue;
        timer.remaining -= seconds;
        if (timer.remaining < 0.0f) {
            timer.remaining = 0.0f;
            timer.running = 0;
        }
        if (timer.running == 0) finished[i] = 1;
    }
    if (move == nullptr || move->running == 0) return;
    move->timeLeft -= seconds;
    if (move->timeLeft > kTimeEpsilon) {
        // Linear by time: from 100 to 300 over 1 second, with 0.25 left, progress is 0.75 and x is
        // 250. y changes only on arrival.
        const float progress =
            move->duration > kTimeEpsilon ? (move->duration - move->timeLeft) / move->duration : 0.0f;
        x = move->startX + static_cast<std::int32_t>(progress * static_cast<float>(move->targetX - move->startX));
        return;
    }
    x = move->targetX;
    y = move->targetY;
    move->timeLeft = 0.0f;
    move->duration = 0.0f;
    move->running = 0;
    flags &= ~(kFlagOpening | kFlagClosing);
}

void CMenuWindow::StartElement(std::int32_t index, float seconds) {
    if (timers == nullptr || index < 0 || index >= ElementCount()) return;
    timers[index].remaining = seconds;
    timers[index].running = 1;
}

void CMenuWindow::AttachChild(CMenuWindow* child) {
    // Refusing a window already in the tree prevents loops, such as a root hung under its own
    // descendant, which would make the walks up the owners endless. The refusal is silent.
    if (child == nullptr || child->owner != nullptr || IsInSameTree(child)) return;
    if (firstChild == nullptr) {
        firstChild = child;
    } else {
        firstChild->AppendSibling(child);
    }
    child->owner = this;
}

std::int32_t CMenuWindow::AppendSibling(CMenuWindow* other) {
    CMenuWindow* last = this;
    for (CMenuWindow* w = this; w != nullptr; w = w->nextSibling) {
        if (w->IsInSameTree(other)) return 0;
        last = w;
    }
    last->nextSibling = other;
    return 1;
}

bool CMenuWindow::IsInSameTree(const CMenuWindow* other) const {
    if (other == nullptr) return false;
    const CMenuWindow* root = this;
    while (root->owner != nullptr) root = root->owner;
    if (other == root) return true;
    return (root->nextSibling != nullptr && root->nextSibling->SubtreeContains(other)) ||
           (root->firstChild != nullptr && root->firstChild->SubtreeContains(other));
}

bool CMenuWindow::SubtreeContains(const CMenuWindow* other) const {
    if (other == this) return true;
    return (nextSibling != nullptr && nextSibling->SubtreeContains(other)) ||
           (firstChild != nullptr && firstChild->SubtreeContains(other));
}

void CMenuWindow::Detach() {
    if (owner != nullptr) {
        if (owner->firstChild == this) {
            owner->firstChild = nextSibling;
        } else {
            for (CMenuWindow* w = owner->firstChild; w != nullptr; w = w->nextSibling) {
                if (w->nextSibling == this) {
                    w->nextSibling = nextSibling;
                    break;
                }
            }
        }
        owner = nullptr;
        nextSibling = nullptr;
    }
    // Each child becomes a root of its own, with no sibling, so none keeps a pointer to this
    // window.
    CMenuWindow* child = firstChild;
    while (child != nullptr) {
        CMenuWindow* next = child->nextSibling;
        child->owner = nullptr;
        child->nextSibling = nullptr;
        child = next;
    }
    firstChild = nullptr;
}

bool CMenuWindow::IsShownInTree() const {
    for (const CMenuWindow* w = this; w != nullptr; w = w->owner) {
        if ((w->flags & kFlagVisible) == 0) return false;
    }
    return true;
}

bool CMenuWindow::IsFullyActive() const {
    for (const CMenuWindow* w = this; w != nullptr; w = w->owner) {
        if ((w->flags & kFlagsNew) != kFlagsNew || (w->flags & kFlagLocked) != 0) return false;
        if (w->move != nullptr && w->move->running != 0) return false;
    }
    return true;
}

SWindowRect CMenuWindow::GetScreenRect() const {
    return {GetScreenX(), GetScreenY(), width, height};
}

std::int32_t CMenuWindow::GetScreenX() const {
    return owner != nullptr ? x + owner->GetScreenX() : x;
}

std::int32_t CMenuWindow::GetScreenY() const {
    return owner != nullptr ? y + owner->GetScreenY() : y;
}

void CMenuWindow::OffsetToScreen(std::int32_t* px, std::int32_t* py) const {
    *px += GetScreenX();
    *py += GetScreenY();
}

float CMenuWindow::GetAccumulatedScale() const {
    float product = 1.0f;
    for (const CMenuWindow* w = this; w != nullptr; w = w->owner) product *= w->scale;
    return product;
}

// duration must be the time given to StartElement. With 1, a delay of 0.25 and a length of 0.5, a
// timer with 0.5 left has run 0.5, and (0.5 - 0.25) / 0.5 gives 0.5. A length of 0 means the whole
// duration.
float CMenuWindow::GetElementFadeProgress(std::int32_t index, float duration, float delay, float length) const {
    if (timers == nullptr || index < 0 || index >= ElementCount()) return 0.0f;
    if (delay < kTimeEpsilon) delay = 0.0f;
    if (length < kTimeEpsilon) length = duration;
    const float elapsed = duration - timers[index].remaining;
    if (elapsed <= delay) return 0.0f;
    if (elapsed < delay + length) return (elapsed - delay) / length;
    return 1.0f;
}

bool CMenuWindow::IsElementFinished(std::int32_t index) const {
    return finished != nullptr && index >= 0 && index < ElementCount() && finished[index] != 0;
}

bool CMenuWindow::IsElementRunning(std::int32_t index) const {
    return timers != nullptr && index >= 0 && index < ElementCount() && timers[index].running != 0;
}

// The reference points into the move, which Destroy deletes, so it must not be kept beyond that.
const SWindowDrawRecord& CMenuWindow::GetDrawRecord() const {
    static const SWindowDrawRecord kDefault;
    return move != nullptr ? move->record : kDefault;
}

std::int32_t IsUiNodeChainEnabled(const CMenuWindow* window) {
    for (const CMenuWindow* w = window; w != nullptr; w = w->owner) {
        if ((w->flags & CMenuWindow::kFlagEnabled) == 0) return 0;
    }
    return 1;
}

// Null counts as active, as there is no window to fail the test. A running move is not looked at
// here, unlike in IsFullyActive.
std::int32_t IsUiNodeChainActive(const CMenuWindow* window) {
    for (const CMenuWindow* w = window; w != nullptr; w = w->owner) {
        if ((w->flags & CMenuWindow::kFlagEnabled) == 0 || (w->flags & CMenuWindow::kFlagLocked) != 0) return 0;
    }
    return 1;
}

CMenuWindow* GetBackdropWindow() {
    return GetOrCreateMenuWindow(g_backdrop);
}

void ReleaseBackdropWindow() {
    DeleteMenuWindow(g_backdrop);
}
