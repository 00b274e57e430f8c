/*
 * Moves a window between closed, opening, open and closing by rewriting its flag bits and starting
 * a timed element for each fade. The open and close calls only begin a transition. A
 * FinishTransitions variant has to be called repeatedly afterwards to notice that the element has
 * stopped and settle the flags.
 */
#include "ui/menu_window.h"

// The open and close operations of every window and the shared hook bodies that finish their fades.

namespace {

// Element 0 times the opening, element 1 the closing, element 2 an idle cycle.
constexpr std::int32_t kOpenElement = 0;
constexpr std::int32_t kCloseElement = 1;
constexpr std::int32_t kIdleElement = 2;

}  // namespace

void CMenuWindow::BeginOpening() {
    flags = (flags & ~(kFlagClosing | kFlagIdle)) | kFlagEnabled | kFlagVisible | kFlagOpening;
}

void CMenuWindow::BeginClosing() {
    // Enabled drops at once, so a repeated Close fails MayClose, while visible stays set until
    // FinishTransitions sees the closing element stop.
    flags = (flags & ~(kFlagOpening | kFlagEnabled | kFlagIdle)) | kFlagClosing;
}

bool CMenuWindow::MayClose() const {
    return (flags & kFlagEnabled) != 0 && (owner == nullptr || IsUiNodeChainEnabled(owner) != 0);
}

std::int32_t CMenuWindow::Open() {
    // An enabled window does not restart its fade, except when its owner chain is disabled: that
    // case falls through to ForceOpen.
    if ((flags & kFlagEnabled) != 0) {
        if (owner == nullptr) return 0;
        if (IsUiNodeChainEnabled(owner) != 0) return 1;
    }
    ForceOpen();
    return 1;
}

void CMenuWindow::ForceOpen() {
    BeginOpening();
    StartElement(kOpenElement, kFadeSeconds);
}

void CMenuWindow::OpenSlow() {
    BeginOpening();
    StartElement(kOpenElement, kSlowFadeSeconds);
    StartElement(kIdleElement, kStopCycleSeconds);
}

void CMenuWindow::OpenHubFrame() {
    BeginOpening();
    StartElement(kOpenElement, kHubFrameOpenSeconds);
    StartElement(kIdleElement, kStopCycleSeconds);
}

void CMenuWindow::Close() {
    if (!MayClose()) return;
    BeginClosing();
    StartElement(kCloseElement, kFadeSeconds);
}

void CMenuWindow::CloseSlow() {
    if (!MayClose()) return;
    BeginClosing();
    StartElement(kCloseElement, kSlowFadeSeconds);
}

// Skips MayClose, so it restarts the closing fade even on a window that is already disabled or
// closing.
void CMenuWindow::CloseSlowNow() {
    BeginClosing();
    StartElement(kCloseElement, kSlowFadeSeconds);
    StartElement(kIdleElement, kStopCycleSeconds);
}

std::int32_t CMenuWindow::HideOnCreate() {
    flags &= ~(kFlagEnabled | kFlagVisible);
    return 1;
}

void CMenuWindow::DisableOnDestroy() {
    flags &= ~kFlagEnabled;
}

std::int32_t CMenuWindow::FinishTransitions() {
    if ((flags & kFlagOpening) != 0 && !IsElementRunning(kOpenElement))
        flags = (flags & ~kFlagOpening) | kFlagIdle;
    // Idle is set after closing too, so it means no transition is running, not that the window is
    // open.
    if ((flags & kFlagClosing) != 0 && !IsElementRunning(kCloseElement))
        flags = (flags & ~(kFlagClosing | kFlagVisible)) | kFlagIdle;
    return 0;
}

void CMenuWindow::FinishTransitionsCycling(float cycleSeconds, bool startWhenOpened) {
    // Sampled before FinishTransitions clears the flag, so the test below is true only on the call
    // where opening ends.
    const bool opening = (flags & kFlagOpening) != 0;
    FinishTransitions();
    if (startWhenOpened && opening && (flags & kFlagOpening) == 0) StartElement(kIdleElement, cycleSeconds);
    // The idle element has index 2, so it exists only with at least three elements.
    if ((flags & (kFlagOpening | kFlagClosing)) == 0 && ElementCount() >= 3 && !IsElementRunning(kIdleElement))
        StartElement(kIdleElement, cycleSeconds);
}

std::int32_t CMenuWindow::FinishTransitionsLongIdle() {
    FinishTransitionsCycling(kLongIdleCycleSeconds, false);
    return 1;
}

std::int32_t CMenuWindow::FinishTransitionsShortIdle() {
    FinishTransitionsCycling(kShortIdleCycleSeconds, true);
    return 1;
}
