// The window tree: every menu window, widget, overlay and screen root is a CMenuWindow. Windows link into
// trees through owner, first-child and next-sibling pointers; the base keeps the flags, the position relative
// to the owner, the element timers that time fades and a move record for slides, and leaves drawing and input
// to the derived classes' hooks. Every window and its arrays live on the UI allocator; a window does not own
// its children. Main thread only.
#pragma once

#include <cstdint>

#include "draw2d/ui_memory.h"

// What widgets read of a window's move record: offsets, scale, angle and an R, G, B, A colour.
struct SWindowDrawRecord {
    std::int32_t x = 0;
    std::int32_t y = 0;
    float scale = 1.0f;
    float angle = 0.0f;
    std::uint32_t colour = 0xFFFFFFFFu;
};

// A slide of a window: x follows the progress, y jumps to its target when the time has run out.
class CWindowMove {
public:
    // The default draw record, nothing running.
    void Reset();

    SWindowDrawRecord record;
    // Seconds.
    float timeLeft = 0.0f;
    float duration = 0.0f;
    std::int32_t startX = 0;
    std::int32_t startY = 0;
    std::int32_t targetX = 0;
    std::int32_t targetY = 0;
    std::int32_t running = 0;
};

// x, y, width, height in the 1280 by 720 design space.
struct SWindowRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Its part files:
//   ui/menu_window.cpp                the window tree, its layout and its drawing
//   ui/widgets/window_open_close.cpp  opening and closing, and the fades that finish them
class CMenuWindow {
public:
    static constexpr std::uint32_t kFlagEnabled = 0x01;
    static constexpr std::uint32_t kFlagVisible = 0x02;
    // No open or close fade running.
    static constexpr std::uint32_t kFlagIdle = 0x04;
    static constexpr std::uint32_t kFlagOpening = 0x08;
    static constexpr std::uint32_t kFlagClosing = 0x10;
    // Input ignored.
    static constexpr std::uint32_t kFlagLocked = 0x20;
    // Set at construction; with 0x40 and 0x80 these are what IsFullyActive asks of every window of the chain.
    static constexpr std::uint32_t kFlagsNew = 0xC7;

    // One element timer; the first word is the derived classes'.
    struct SElementTimer {
        std::int32_t user;
        std::int32_t running;
        // Seconds.
        float remaining;
    };

    // Fade durations of the open and close operations, in seconds.
    static constexpr float kFadeSeconds = 0.2f;
    static constexpr float kSlowFadeSeconds = 1.0f;
    static constexpr float kHubFrameOpenSeconds = 5.0f / 6.0f;
    // An idle cycle started at this length ends at the next update.
    static constexpr float kStopCycleSeconds = -1.0f;
    static constexpr float kLongIdleCycleSeconds = 85.333f;
    static constexpr float kShortIdleCycleSeconds = 2.0f;

    CMenuWindow() = default;
    CMenuWindow(const CMenuWindow&) = delete;
    CMenuWindow& operator=(const CMenuWindow&) = delete;
    virtual ~CMenuWindow() = default;

    // The element timers and finished flags (when the count is at least 1) and the move record, then
    // OnCreate; 0 when the timers cannot be had or OnCreate fails.
    virtual std::int32_t Create();
    // OnDestroy, Detach, then the allocations are freed.
    virtual void Destroy();
    // Steps this window's timers and move, then runs OnUpdate of this window and of each direct child (only
    // the hooks: a child's own timers step when its owner's code updates it). Answers this window's OnUpdate.
    // Step in nominal frames.
    virtual std::int32_t Update(float step);
    // Nothing unless this window is visible and its owner is shown; then OnDraw of this window and of each
    // visible direct child.
    virtual void Draw(std::int32_t layer);
    virtual void DrawOverlay();

    virtual std::int32_t OnCreate() = 0;
    virtual void OnDestroy() = 0;
    virtual std::int32_t OnUpdate(float step) = 0;
    virtual void OnDraw(std::int32_t layer) = 0;
    virtual void OnDrawOverlay() {}
    virtual std::int32_t ElementCount() const { return 0; }

    // ---- open and close ----
    // An enabled window is left alone when it has no owner (answers 0) or its owner chain is enabled
    // (answers 1); otherwise it starts opening with a 0.2-s fade and answers 1.
    std::int32_t Open();
    void ForceOpen();
    void OpenSlow();
    void OpenHubFrame();
    // Only an enabled window whose owner chain is enabled starts closing.
    void Close();
    void CloseSlow();
    void CloseSlowNow();
    // Shared hook bodies: a window that starts hidden, one that disables itself when destroyed, and the
    // update that ends finished fades (answers 0).
    std::int32_t HideOnCreate();
    void DisableOnDestroy();
    std::int32_t FinishTransitions();
    // The same with an idle cycle on element 2 of 85.333 s (long) or 2.0 s (short), restarted whenever it is
    // not running and the window is neither opening nor closing; the short cycle also starts as an opening
    // finishes. Answer 1.
    std::int32_t FinishTransitionsLongIdle();
    std::int32_t FinishTransitionsShortIdle();

    // ---- tree ----
    // Only a child without owner and outside this tree is attached, at the end of the child chain.
    void AttachChild(CMenuWindow* child);
    // Links other after the last window of this sibling chain; 0 when it is already in a tree of the chain.
    std::int32_t AppendSibling(CMenuWindow* other);
    bool IsInSameTree(const CMenuWindow* other) const;
    bool SubtreeContains(const CMenuWindow* other) const;
    // Out of the owner's chain, and every child cut loose.
    void Detach();

    // ---- queries ----
    // This window and every owner visible.
    bool IsShownInTree() const;
    // This window and every owner enabled, visible, idle, not locked and not moving.
    bool IsFullyActive() const;
    SWindowRect GetScreenRect() const;
    std::int32_t GetScreenX() const;
    std::int32_t GetScreenY() const;
    // Adds the window's screen position to a position relative to it.
    void OffsetToScreen(std::int32_t* px, std::int32_t* py) const;
    float GetAccumulatedScale() const;
    // 0..1 through the part of element `index`'s run, started at `duration` seconds, that begins `delay`
    // seconds in and lasts `length` (none: the whole duration); a run-out timer counts as the whole duration.
    // 0 for an index outside the elements.
    float GetElementFadeProgress(std::int32_t index, float duration, float delay, float length) const;
    // Element `index` ran out in this update.
    bool IsElementFinished(std::int32_t index) const;
    bool IsElementRunning(std::int32_t index) const;
    // The move record's draw record, or a shared default.
    const SWindowDrawRecord& GetDrawRecord() const;
    // Starts element `index` (when the window has it) with the seconds given.
    void StartElement(std::int32_t index, float seconds);

    CMenuWindow* owner = nullptr;
    CMenuWindow* firstChild = nullptr;
    CMenuWindow* nextSibling = nullptr;
    std::uint32_t flags = kFlagsNew;
    // The player (0 or 1) whose pad drives the window.
    std::uint8_t player = 0;
    std::uint8_t layer = 5;
    // Multiplied up the owner chain; buttons use it as their image's opacity.
    float scale = 1.0f;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    SElementTimer* timers = nullptr;
    // Byte i is 1 only in the update in which element i ran out.
    std::uint8_t* finished = nullptr;
    CWindowMove* move = nullptr;

private:
    // Counts the timers and the move down by the step converted to seconds.
    void StepTimers(float step);
    // The flags of every open operation.
    void BeginOpening();
    void BeginClosing();
    bool MayClose() const;
    void FinishTransitionsCycling(float cycleSeconds, bool startWhenOpened);
};

// 1 when the window and all its owners are enabled; 0 at the first one that is not.
std::int32_t IsUiNodeChainEnabled(const CMenuWindow* window);
// 1 when every window up the owner chain is enabled and not locked; 0 at the first that is not.
std::int32_t IsUiNodeChainActive(const CMenuWindow* window);

// The window behind full-screen questions: two elements, no drawing of its own; made on the UI allocator on
// first request (null when there is no room).
CMenuWindow* GetBackdropWindow();
// UI shutdown.
void ReleaseBackdropWindow();

// The one instance kept in `window`: made with NewUiObject and created on first call; null when there is no
// room.
template <class TWindow>
TWindow* GetOrCreateMenuWindow(TWindow*& window) {
    if (window != nullptr) return window;
    window = NewUiObject<TWindow>();
    if (window != nullptr) window->Create();
    return window;
}

// Destroys a window made with NewUiObject and deletes it; nothing for null.
template <class TWindow>
void DeleteMenuWindow(TWindow*& window) {
    if (window == nullptr) return;
    window->Destroy();
    DeleteUiObject(window);
}
