// The menu pages and their manager. Every page is a CHubScreen registered under an id 0..69 with the one
// CScreenManager; pages never call each other but ask the manager to go forward to an id or back, and the
// manager runs each move as a four-phase transition (start, leaving, entering, done), keeps a history of ten
// pages for back moves, and owns one yes/no dialog for confirmations answered through a callback. A request
// may wait behind a system message window dialog whose answer lets it run or drops it. The manager lives on
// the UI allocator from UI start-up to shutdown. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "draw2d/ui_memory.h"
#include "ui/menu_window.h"
#include "ui/system_dialog.h"

class CHubScreen {
public:
    // The root of the page's own window tree; it draws and updates nothing of its own.
    class CRootWindow final : public CMenuWindow {
    public:
        std::int32_t OnCreate() override { return 1; }
        void OnDestroy() override {}
        std::int32_t OnUpdate(float /*step*/) override { return 0; }
        void OnDraw(std::int32_t /*layer*/) override {}
    };

    // Made with NewUiObject on the UI allocator and released with DeleteUiObject, never new and delete.
    static void* operator new(std::size_t) = delete;

    virtual ~CHubScreen() = default;

    virtual std::int32_t GetId() const = 0;
    // While the page is current and no transition runs.
    virtual std::int32_t Update(float /*step*/) { return 0; }
    virtual void Draw(std::int32_t /*layer*/) {}
    // The page's 3D part, before the frame's 2D pass; the base has none.
    virtual void PreDraw() {}
    // The four request parameters, then the forward flag.
    virtual void OnEnter(const std::int32_t* /*words*/) {}
    // *back is 1 for a back move.
    virtual void OnLeave(const std::int32_t* /*back*/) {}
    // Run the enter or leave effect and tell the manager when it is over; the base has none.
    virtual void UpdateEnter(float step);
    virtual void UpdateLeave(float step);
    virtual std::int32_t Create() = 0;
    virtual void Destroy() = 0;
    // Answers of 15 and above from the system message window.
    virtual void OnDialogResult(std::int32_t /*answer*/) {}

    // The window's Create, then the page's own when that succeeded.
    void CreateParts();

    CRootWindow window;

protected:
    // Named for the deleting destructors only: a delete expression does not compile outside the classes.
    static void operator delete(void* block) { FreeUiMemory(block); }
};

class CScreenHistory {
public:
    static constexpr int kEntries = 10;

    virtual ~CScreenHistory() = default;

    // The newest entry with the id (kNoScreen: the one below the newest), or null.
    CHubScreen* FindTarget(std::int32_t id) const;
    // Clears the entries above the newest one with the id (kNoScreen: the newest alone); 0 when none has it
    // (all are cleared then) or while locked.
    std::int32_t PopTo(std::int32_t id);
    // Into the lowest free entry; 0 when full or locked.
    std::int32_t Push(CHubScreen* screen);
    // Moves every entry one down, forgetting entry 0; nothing while locked.
    void DropOldest();
    CHubScreen* Top() const;

    // Entry 0 is the oldest.
    CHubScreen* entries[kEntries] = {};
    // While set nothing is added or removed and requests are refused.
    std::int32_t locked = 0;
};

class CScreenTransition {
public:
    static constexpr std::int32_t kIdle = 0;
    static constexpr std::int32_t kStart = 1;
    static constexpr std::int32_t kLeaving = 2;
    static constexpr std::int32_t kEntering = 3;
    static constexpr std::int32_t kDone = 4;

    virtual ~CScreenTransition() = default;

    std::int32_t phase = kIdle;
    CHubScreen* leaving = nullptr;
    CHubScreen* entering = nullptr;
    // The entering page's four parameters and the forward flag, in the order OnEnter reads them.
    std::int32_t words[5] = {};
};

struct CScreenRequest {
    static constexpr std::int32_t kNoDialog = 12;

    std::int32_t target;
    std::int32_t params[4];
    // 0..11, or kNoDialog.
    std::int32_t dialogKind;
    std::int32_t dialogArgs[4];
};

class CScreenManager {
public:
    static constexpr std::int32_t kScreenCount = 70;
    // No page; as a back target, the previous page.
    static constexpr std::int32_t kNoScreen = 70;
    static constexpr std::int32_t kMoveForward = 0;
    static constexpr std::int32_t kMoveBack = 1;
    static constexpr std::int32_t kMoveNone = 3;

    using Callback = void (*)(CHubScreen* screen, std::int32_t button);

    virtual ~CScreenManager() = default;

    // On the UI allocator, reset; null when it exists already or there is no room.
    static CScreenManager* Create();
    // Leaves and destroys every page, then releases the manager; nothing when none.
    static void Release();

    void Reset();
    // 0 for null, an id above 69 or a taken id.
    std::int32_t Register(CHubScreen* screen);
    // 1 when the move starts (or waits for its dialog), 0 when refused.
    std::int32_t GoTo(std::int32_t target, std::int32_t p0, std::int32_t p1, std::int32_t p2,
                      std::int32_t p3);
    std::int32_t Request(const CScreenRequest& request);
    std::int32_t Back(std::int32_t target, std::int32_t p0, std::int32_t p1, std::int32_t p2,
                      std::int32_t p3);
    std::int32_t BackRequest(const CScreenRequest& request);
    void Update(float step);
    void Draw(std::int32_t unused, std::int32_t drawMessageWindow);
    std::int32_t CurrentId() const;
    // The registered page of the id; null for an id outside 0..69.
    CHubScreen* GetScreen(std::int32_t id) const;
    std::int32_t IndexOf(const CHubScreen* screen) const;
    bool IsEmpty() const;
    bool IsTransitionPending() const;
    void FinishLeave(CHubScreen* screen);
    void FinishEnter(CHubScreen* screen);
    // The current page leaves; every page is destroyed; then Reset.
    void ReleaseAll();

    std::int32_t dialogMode = 0;
    CScreenHistory history;
    CScreenTransition transition;
    CYesNoDialog dialog;
    // Called on the current page with the chosen button once the own dialog is answered.
    Callback callback = nullptr;
    CHubScreen* screens[kScreenCount] = {};
    CHubScreen* current = nullptr;
    // The request parked behind a dialog.
    std::int32_t parkedMove = kMoveNone;
    CScreenRequest parked = {kNoScreen, {}, CScreenRequest::kNoDialog, {}};

private:
    void ClearParked();
    // The page the transition phase points at, else the newest history entry.
    CHubScreen* Resolve() const;
    void StepTransition(float step);
    // Starts the dialog of kind 0..11 on the system message window; 0 when the window refuses.
    std::int32_t OpenRequestDialog(std::int32_t kind, const std::int32_t* args);
    // While dialog mode is on: runs, keeps or drops the parked request by the window's answer and updates
    // the window. 0 lets the manager's update go on.
    std::int32_t RunDialogRequest(float step);
    // Forgets the parked request's target and dialog.
    void DropParked();
};

// Null outside UI start-up and shutdown.
CScreenManager* GetScreenManager();
