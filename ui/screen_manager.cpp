/*
 * Moves the menu between registered pages and keeps the trail for back moves. GoTo and Back record
 * a move in the transition and the history, and later updates run it step by step. A move with a
 * dialog kind is parked instead and starts from Update once the message window gives the answer
 * for that kind. Pages end their leave and enter phases by calling FinishLeave and FinishEnter, so
 * an override of UpdateLeave or UpdateEnter that omits the call holds the transition where it is.
 * Registered pages belong to the manager, and ReleaseAll deletes them.
 */
#include "ui/screen_manager.h"

#include <cstddef>
#include <new>

#include "ui/system_message_window.h"
#include "ui/ui_system.h"

namespace {

CScreenManager* g_manager = nullptr;

constexpr std::int32_t kScreenLayer = 5;

// The message window's answers that let a parked request of each dialog kind run, and that cancel it (-1:
// none does).
constexpr std::int32_t kProceedAnswers[CScreenRequest::kNoDialog] = {1, 2, 2, 1, 3, 3, 5, 5, 5, 9, 11, 11};
constexpr std::int32_t kCancelAnswers[CScreenRequest::kNoDialog] = {-1, -1, -1, -1, 4,  4,
                                                                    -1, -1, -1, -1, -1, -1};

bool IsDialogKind(std::int32_t kind) {
    return kind >= 0 && kind < CScreenRequest::kNoDialog;
}

}  // namespace

CScreenManager* GetScreenManager() {
    return g_manager;
}

void CHubScreen::UpdateEnter(float /*step*/) {
    if (CScreenManager* manager = GetScreenManager()) manager->FinishEnter(this);
}

void CHubScreen::UpdateLeave(float /*step*/) {
    if (CScreenManager* manager = GetScreenManager()) manager->FinishLeave(this);
}

void CHubScreen::CreateParts() {
    if (window.Create() != 0) Create();
}

// Reads the history without changing it. With pages 3, 8, 21 from oldest to newest, kNoScreen
// gives 8 and id 3 gives entry 0; with a single page, kNoScreen gives null.
CHubScreen* CScreenHistory::FindTarget(std::int32_t id) const {
    for (int i = kEntries - 1; i >= 0; --i) {
        if (entries[i] == nullptr) continue;
        if (id == CScreenManager::kNoScreen) return i > 0 ? entries[i - 1] : nullptr;
        if (entries[i]->GetId() == id) return entries[i];
    }
    return nullptr;
}

// The matching page stays and becomes the newest. With pages 3, 8, 21, id 3 leaves just 3, and
// kNoScreen leaves 3 and 8.
std::int32_t CScreenHistory::PopTo(std::int32_t id) {
    if (locked != 0) return 0;
    for (int i = kEntries - 1; i >= 0; --i) {
        if (entries[i] == nullptr) continue;
        if (id == CScreenManager::kNoScreen) {
            entries[i] = nullptr;
            return 1;
        }
        if (entries[i]->GetId() == id) return 1;
        entries[i] = nullptr;
    }
    return 0;
}

// Entries stay packed from 0 up, so the lowest free one is just above the newest. Duplicates are
// accepted: a page opened twice takes two entries.
std::int32_t CScreenHistory::Push(CHubScreen* screen) {
    if (locked != 0) return 0;
    for (CHubScreen*& entry : entries) {
        if (entry == nullptr) {
            entry = screen;
            return 1;
        }
    }
    return 0;
}

void CScreenHistory::DropOldest() {
    if (locked != 0) return;
    for (int i = 1; i < kEntries; ++i) entries[i - 1] = entries[i];
    entries[kEntries - 1] = nullptr;
}

CHubScreen* CScreenHistory::Top() const {
    for (int i = kEntries - 1; i >= 0; --i) {
        if (entries[i] != nullptr) return entries[i];
    }
    return nullptr;
}

CScreenManager* CScreenManager::Create() {
    if (g_manager != nullptr) return nullptr;
    g_manager = NewUiObject<CScreenManager>();
    if (g_manager == nullptr) return nullptr;
    g_manager->Reset();
    return g_manager;
}

void CScreenManager::Release() {
    if (g_manager == nullptr) return;
    // Pages are released while g_manager is still set, so GetScreenManager still answers during
    // their OnLeave and Destroy.
    g_manager->ReleaseAll();
    DeleteUiObject(g_manager);
}

void CScreenManager::ClearParked() {
    parkedMove = kMoveNone;
    parked = {kNoScreen, {}, CScreenRequest::kNoDialog, {}};
}

// Forgets the pages without deleting them, so ReleaseAll deletes the registered ones before it
// calls this.
void CScreenManager::Reset() {
    dialogMode = 0;
    // The phase keeps its value: the next request starts a new one.
    transition.leaving = nullptr;
    transition.entering = nullptr;
    for (std::int32_t& word : transition.words) word = 0;
    if (history.locked == 0) {
        for (CHubScreen*& entry : history.entries) entry = nullptr;
    }
    dialog.Close();
    callback = nullptr;
    for (CHubScreen*& screen : screens) screen = nullptr;
    current = nullptr;
    ClearParked();
}

std::int32_t CScreenManager::Register(CHubScreen* screen) {
    if (screen == nullptr) return 0;
    const std::int32_t id = screen->GetId();
    // The upper bound also keeps 70, which is kNoScreen, from becoming a page id. A refused page
    // is not created and stays with the caller.
    if (id < 0 || id >= kScreenCount || screens[id] != nullptr) return 0;
    screen->CreateParts();
    screens[id] = screen;
    return 1;
}

std::int32_t CScreenManager::OpenRequestDialog(std::int32_t kind, const std::int32_t* args) {
    return GetSystemMessageWindow().OpenForDialogKind(kind, args);
}

void CScreenManager::DropParked() {
    parked.target = kNoScreen;
    parked.dialogKind = CScreenRequest::kNoDialog;
}

std::int32_t CScreenManager::RunDialogRequest(float step) {
    CSystemMessageWindow& window = GetSystemMessageWindow();
    if (!IsDialogKind(parked.dialogKind)) {
        // The request is settled, but its boxes may still be closing. Until they are closed the
        // result is 1, which holds back the transition and the page. dialogMode stays on, so later
        // updates pass through this test too.
        if (window.AreAllBoxesClosed()) return 0;
    } else if (window.answer == kProceedAnswers[parked.dialogKind]) {
        // The move clears the parked request; a refused one stays parked.
        const CScreenRequest request = parked;
        const std::int32_t* p = request.params;
        // GoTo and Back carry kNoDialog, so the confirmed move starts now instead of opening its
        // dialog again.
        if (parkedMove == kMoveForward) {
            GoTo(request.target, p[0], p[1], p[2], p[3]);
        } else if (parkedMove == kMoveBack) {
            Back(request.target, p[0], p[1], p[2], p[3]);
        } else {
            DropParked();
        }
    } else if (window.active != 1) {
        DropParked();
    }
    // Read again because the branches above may have cleared it; kind 12 then keeps the cancel
    // table from being indexed.
    const std::int32_t kind = parked.dialogKind;
    if (IsDialogKind(kind) && window.answer == kCancelAnswers[kind]) {
        DropParked();
    } else if (window.answer >= CSystemMessageWindow::kAnswerFailed) {
        DropParked();
        if (current != nullptr) current->OnDialogResult(window.answer);
    }
    // Comes last, so an answer given during this update is acted on in the next one.
    window.Update(step);
    return 1;
}

std::int32_t CScreenManager::GoTo(std::int32_t target, std::int32_t p0, std::int32_t p1, std::int32_t p2,
                                  std::int32_t p3) {
    return Request({target, {p0, p1, p2, p3}, CScreenRequest::kNoDialog, {}});
}

std::int32_t CScreenManager::Request(const CScreenRequest& request) {
    // Checked before ClearParked, so a refused request leaves an earlier parked one in place.
    if (history.locked != 0 || request.target < 0 || request.target >= kScreenCount ||
        screens[request.target] == nullptr) {
        return 0;
    }
    ClearParked();
    // When the window refuses to open, the code falls through and the move starts without a
    // confirmation.
    if (IsDialogKind(request.dialogKind) && OpenRequestDialog(request.dialogKind, request.dialogArgs) != 0) {
        parkedMove = kMoveForward;
        parked = request;
        dialogMode = 1;
        return 1;
    }
    CHubScreen* target = screens[request.target];
    // A full history forgets its oldest page so that the target still becomes the newest, and current.
    if (history.Push(target) == 0) {
        // The lock was ruled out above, so 0 means full. Entries 1 to 9 move down, entry 9 becomes
        // free and the second Push fits.
        history.DropOldest();
        history.Push(target);
    }
    // With no current page this is null and StepTransition skips the leave. Asking for the current
    // page makes leaving and entering the same page, which then gets OnLeave followed by OnEnter.
    transition.leaving = current;
    transition.entering = target;
    transition.phase = CScreenTransition::kStart;
    for (int i = 0; i < 4; ++i) transition.words[i] = request.params[i];
    transition.words[4] = 1;
    return 1;
}

std::int32_t CScreenManager::Back(std::int32_t target, std::int32_t p0, std::int32_t p1, std::int32_t p2,
                                  std::int32_t p3) {
    return BackRequest({target, {p0, p1, p2, p3}, CScreenRequest::kNoDialog, {}});
}

// Unlike Request, this does not check the target against the table. An id that is not in the
// history finds no page and empties it, so the current page leaves and nothing enters.
std::int32_t CScreenManager::BackRequest(const CScreenRequest& request) {
    if (history.locked != 0) return 0;
    ClearParked();
    if (IsDialogKind(request.dialogKind) && OpenRequestDialog(request.dialogKind, request.dialogArgs) != 0) {
        parkedMove = kMoveBack;
        parked = request;
        dialogMode = 1;
        return 1;
    }
    // Looked up before PopTo. With pages 3, 8, 21 a plain back finds 8 and then removes 21;
    // popping first would make it find 3.
    transition.entering = history.FindTarget(request.target);
    transition.leaving = current;
    transition.phase = CScreenTransition::kStart;
    for (int i = 0; i < 4; ++i) transition.words[i] = request.params[i];
    transition.words[4] = 0;
    history.PopTo(request.target);
    return 1;
}

// Follows the phase so that the leaving page stays current until its leave ends. In the idle and
// done phases, or when the phase's page is null, the newest history entry is taken.
CHubScreen* CScreenManager::Resolve() const {
    CHubScreen* screen = nullptr;
    switch (transition.phase) {
        case CScreenTransition::kStart:
            screen = transition.leaving != nullptr ? transition.leaving : transition.entering;
            break;
        case CScreenTransition::kLeaving:
            screen = transition.leaving;
            break;
        case CScreenTransition::kEntering:
            screen = transition.entering;
            break;
        default:
            break;
    }
    return screen != nullptr ? screen : history.Top();
}

// Runs one phase step per call. Between two pages without effects, the first call sends OnLeave,
// the second ends the leave and sends OnEnter, the third ends the enter and the fourth clears the
// transition; the new page's own Update starts with the fifth.
void CScreenManager::StepTransition(float step) {
    switch (transition.phase) {
        case CScreenTransition::kStart:
            if (transition.leaving == nullptr) {
                transition.entering->OnEnter(transition.words);
                transition.phase = CScreenTransition::kEntering;
            } else {
                const std::int32_t back = transition.words[4] == 0 ? 1 : 0;
                transition.leaving->OnLeave(&back);
                transition.phase = CScreenTransition::kLeaving;
            }
            break;
        case CScreenTransition::kLeaving:
            transition.leaving->UpdateLeave(step);
            break;
        case CScreenTransition::kEntering:
            if (transition.entering == nullptr) {
                transition.phase = CScreenTransition::kDone;
            } else {
                transition.entering->UpdateEnter(step);
            }
            break;
        case CScreenTransition::kDone:
            // Update and IsTransitionPending look at these pointers, not at the phase, so clearing
            // them is what ends the move.
            transition.leaving = nullptr;
            transition.entering = nullptr;
            for (std::int32_t& word : transition.words) word = 0;
            transition.phase = CScreenTransition::kIdle;
            break;
        default:
            break;
    }
}

void CScreenManager::Update(float step) {
    if (dialogMode != 0 && RunDialogRequest(step) != 0) return;
    CHubScreen* resolved = Resolve();
    // The page that asked for a confirmation stays current until its callback has run.
    if (callback == nullptr) current = resolved;
    if (current == nullptr) return;
    if (dialog.GetState() != CSystemDialog::kStateClosed) {
        dialog.UpdateYesNo(step);
        if (callback != nullptr && dialog.GetState() == CSystemDialog::kStateAnswered &&
            (dialog.chosen == 0 || dialog.chosen == 1)) {
            const Callback call = callback;
            // Cleared before the call so that the callback can set a new one for a follow-up
            // question.
            callback = nullptr;
            call(current, dialog.chosen);
        }
        return;
    }
    if (transition.leaving != nullptr || transition.entering != nullptr) {
        StepTransition(step);
        return;
    }
    current->Update(step);
    current->window.Update(step);
}

void CScreenManager::Draw(std::int32_t /*unused*/, std::int32_t drawMessageWindow) {
    if (current != nullptr) {
        current->Draw(kScreenLayer);
        current->window.Draw(kScreenLayer);
    }
    if (dialog.GetState() != CSystemDialog::kStateClosed) dialog.DrawYesNo();
    if (drawMessageWindow != 0) GetSystemMessageWindow().Draw(0);
}

std::int32_t CScreenManager::IndexOf(const CHubScreen* screen) const {
    if (screen == nullptr) return kNoScreen;
    const std::int32_t id = screen->GetId();
    return id >= 0 && id < kScreenCount && screens[id] == screen ? id : kNoScreen;
}

std::int32_t CScreenManager::CurrentId() const {
    return IndexOf(current != nullptr ? current : Resolve());
}

CHubScreen* CScreenManager::GetScreen(std::int32_t id) const {
    return id >= 0 && id < kScreenCount ? screens[id] : nullptr;
}

bool CScreenManager::IsEmpty() const {
    return current == nullptr && history.entries[0] == nullptr;
}

bool CScreenManager::IsTransitionPending() const {
    return transition.leaving != nullptr || transition.entering != nullptr ||
           parked.dialogKind != CScreenRequest::kNoDialog;
}

void CScreenManager::FinishLeave(CHubScreen* screen) {
    if (screen == nullptr || screen != transition.leaving) return;
    if (transition.entering != nullptr) {
        transition.entering->OnEnter(transition.words);
        transition.phase = CScreenTransition::kEntering;
    } else {
        transition.phase = CScreenTransition::kDone;
    }
}

void CScreenManager::FinishEnter(CHubScreen* screen) {
    if (screen != nullptr && screen == transition.entering) transition.phase = CScreenTransition::kDone;
}

void CScreenManager::ReleaseAll() {
    if (current != nullptr) {
        const std::int32_t back = 1;
        // Sent before the pages are destroyed, so OnLeave still finds its page's parts. The leave
        // effect is not played.
        current->OnLeave(&back);
    }
    for (CHubScreen*& screen : screens) {
        if (screen == nullptr) continue;
        screen->window.Destroy();
        screen->Destroy();
        DeleteUiObject(screen);
    }
    Reset();
}
