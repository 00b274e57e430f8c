#include "platform/win32/win32_window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_headless.h"
#include "platform/win32/win32_instance_local.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_window_local.h"

namespace win32 {

// Also what an HCURSOR points at: ArrowCursor hands out the address of one.
struct SIcon {
    WORD resourceId;
};

struct SGdiObject {
    INT stockObject;
};

// The name is an own copy, and the string pointers inside info are null, so nothing here depends
// on the registering caller's memory.
class CWindowClass {
public:
    std::string name;
    ATOM atom = 0;
    WNDCLASSEXA info{};
    INT windowCount = 0;
};

// An HWND is the address of one of these. Because the objects are never freed, a handle that
// passed a check under the lock can still be dereferenced after the lock is released, even if the
// window has been destroyed since.
class CWindow {
public:
    std::uint64_t serial = 0;
    std::string className;
    std::string title;
    // Copied from the class at creation and not written again, so it can be called with no lock
    // held.
    WNDPROC procedure = nullptr;
    HCURSOR classCursor = nullptr;
    // The creating thread. Its queue receives the window's messages, and DestroyWindow refuses
    // calls from other threads.
    std::thread::id thread;
    CWindow* ownerWindow = nullptr;
    // The owned window that last came to the foreground, or null. DestroyWindow clears it in every
    // window that names the one being destroyed.
    CWindow* lastActivePopup = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};
    // Set before WM_DESTROY is sent, while destroyed is set after it. Between the two the window
    // still passes IsLive, so its procedure can use the handle, but it no longer receives the
    // activation from a window it owns or the platform's close request.
    bool destroying = false;
    bool destroyed = false;
    // The platform (the frame limit, an interrupt) posted WM_CLOSE to this window and it has not been
    // dispatched yet.
    bool platformClosePending = false;
    // Set on the stand-ins for other processes' windows.
    std::unique_ptr<SRemoteWindow> remote;
};

namespace {

constexpr UINT kClassInfoSize = sizeof(WNDCLASSEXA);
// Atoms run from 0xC000 to 0xFFFE, 16383 in all. They are not reused after UnregisterClassA, so an
// old atom cannot come to name a newer class.
constexpr ATOM kFirstClassAtom = 0xC000;
constexpr std::uintptr_t kLargestAtom = 0xFFFF;

// Fixed frame measurements in pixels, combined by FrameOf. AdjustWindowRectEx and GetClientRect
// both rely on them, which keeps the two calculations inverse to each other.
constexpr LONG kBorder = 1;
constexpr LONG kFixedFrame = 3;
constexpr LONG kSizingFrame = 4;
constexpr LONG kClientEdge = 2;
constexpr LONG kCaption = 23;
constexpr LONG kMenuBar = 20;

// A message for a window procedure rather than for the message loop. When lParam carries a window
// address it stays a valid pointer while queued, since windows are not freed.
struct SSentMessage {
    CWindow* window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Guarded by the system lock, which is also the mutex that arrived waits on. Posted messages are
// returned by PeekMessageA; sent ones are handed straight to the procedure and the loop never sees
// them.
struct SMessageQueue {
    std::deque<MSG> posted;
    std::deque<SSentMessage> sent;
    // WM_QUIT is kept as a flag instead of a queued message, so that posted messages that match
    // the caller's filter come out before it.
    bool quitPending = false;
    INT quitCode = 0;
    std::condition_variable arrived;
};

// Lock order: the publication lock, then the window lock. Window procedures run with no lock held; the
// single-instance module is called under the publication lock only.
struct SWindowSystem {
    // Guards the fields below it, the windows and the queues, except where noted. It is not
    // recursive: code holding it must use the helpers that take the system by reference, since
    // public functions such as SetCursor or ShowWindow lock it again and would deadlock.
    std::mutex lock;
    std::vector<std::unique_ptr<CWindowClass>> classes;
    ATOM nextAtom = kFirstClassAtom;
    // Every window ever made, in creation order: windows are never freed, so that a stale handle
    // never names a newer window.
    std::vector<std::unique_ptr<CWindow>> windows;
    // Lets a handle be looked up by address without dereferencing it, so arbitrary values and the
    // special HWND constants can be tested.
    std::unordered_set<const CWindow*> known;
    std::unordered_map<std::thread::id, std::shared_ptr<SMessageQueue>> queues;
    std::uint64_t nextSerial = 1;
    // Written under the lock; read without it, because the input devices ask for it on every poll.
    std::atomic<CWindow*> foreground{nullptr};
    // The rectangle below counts only while this is set; otherwise GetClipCursor reports the whole
    // desktop.
    bool cursorClipped = false;
    RECT cursorClip{};
    INT cursorCount = 0;
    HCURSOR cursor = nullptr;

    // Serialises the decision to publish or withdraw a class with the publication itself.
    std::mutex publication;
};

// Built on first use, which the language makes thread-safe, so it does not depend on the
// initialisation order of other globals.
SWindowSystem& System() {
    static SWindowSystem system;
    return system;
}

// One static object, so every successful LoadCursorA returns the same handle and no caller has to
// free it.
SIcon& ArrowCursor() {
    static SIcon arrow{32512};
    return arrow;
}

// The window whose platform-posted WM_CLOSE this thread is dispatching.
thread_local const CWindow* tlsPlatformClosing = nullptr;

// A thread's queue goes with the thread, so that a later thread with the same id starts empty.
struct SQueueRelease {
    ~SQueueRelease() {
        SWindowSystem& system = System();
        std::lock_guard<std::mutex> guard(system.lock);
        system.queues.erase(std::this_thread::get_id());
    }
};
thread_local SQueueRelease tlsQueueRelease;

using CDeliveries = std::vector<SSentMessage>;

// Folds ASCII letters only and ignores the locale, so class names compare the same way everywhere.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive equality. The lengths are compared first, which keeps both indexes in bounds; b
// must not be null.
bool SameName(const std::string& a, const char* b) {
    const std::size_t length = std::char_traits<char>::length(b);
    if (a.size() != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// Win32 passes either a string or an atom in the same pointer parameter; values up to 0xFFFF are
// taken as atoms. Null also answers true, so callers that must tell it apart test for it first.
bool IsAtomName(const char* name) {
    return reinterpret_cast<std::uintptr_t>(name) <= kLargestAtom;
}

// Milliseconds on a monotonic clock, cut to a DWORD. The value wraps after about 49.7 days, so
// message times should be compared by unsigned difference, not by order.
DWORD Now() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

LPARAM AsLParam(const CWindow* window) {
    return reinterpret_cast<LPARAM>(window);
}

// Under the lock.
SMessageQueue& OwnQueue(SWindowSystem& system) {
    std::shared_ptr<SMessageQueue>& queue = system.queues[std::this_thread::get_id()];
    // Taking the address of tlsQueueRelease uses the thread-local object, which makes this thread
    // construct it and run its destructor at exit. Without that use the queue could outlive its
    // thread.
    if (!queue) {
        (void)&tlsQueueRelease;
        queue = std::make_shared<SMessageQueue>();
    }
    return *queue;
}

// Unlike OwnQueue it creates nothing. Null means that the thread has ended or never needed a
// queue. The pointer is good only under the lock, because the owning thread erases its queue when
// it exits.
SMessageQueue* QueueOf(SWindowSystem& system, std::thread::id thread) {
    auto found = system.queues.find(thread);
    return found == system.queues.end() ? nullptr : found->second.get();
}

// Under the lock. Accepts an atom or a name; the null test comes first because IsAtomName would
// take null for atom 0. The pointer is valid until the class is unregistered.
CWindowClass* FindClass(SWindowSystem& system, const char* name) {
    if (name == nullptr) return nullptr;
    for (const std::unique_ptr<CWindowClass>& windowClass : system.classes) {
        if (IsAtomName(name) ? windowClass->atom == reinterpret_cast<std::uintptr_t>(name)
                             : SameName(windowClass->name, name)) {
            return windowClass.get();
        }
    }
    return nullptr;
}

// Under the lock. The order of the tests matters: membership in known is checked before destroyed
// is read, so a handle that was never a window is not dereferenced.
bool IsLive(const SWindowSystem& system, const CWindow* window) {
    return window != nullptr && system.known.count(window) != 0 && !window->destroyed;
}

// The live window of this process a handle names; sets the caller's last error when there is none.
CWindow* FindLocal(SWindowSystem& system, HWND handle) {
    if (!IsLive(system, handle)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (handle->remote) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return handle;
}

bool IsVisible(const CWindow* window) {
    return (window->style & WS_VISIBLE) != 0;
}
bool IsMinimised(const CWindow* window) {
    return (window->style & WS_MINIMIZE) != 0;
}

// Border widths around the client area, of which only the strongest frame style counts.
// WS_THICKFRAME with WS_CAPTION gives 4 at the sides and bottom and 4 + 23 = 27 at the top; a
// client edge adds 2 to each side, and a menu adds 20 to the top alone.
RECT FrameOf(DWORD style, DWORD exStyle, bool menu) {
    LONG side = 0;
    if ((style & WS_THICKFRAME) != 0) {
        side = kSizingFrame;
    } else if ((style & WS_DLGFRAME) != 0 || (exStyle & WS_EX_DLGMODALFRAME) != 0) {
        side = kFixedFrame;
    } else if ((style & WS_BORDER) != 0) {
        side = kBorder;
    }
    if ((exStyle & WS_EX_CLIENTEDGE) != 0) side += kClientEdge;
    LONG top = side;
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both have to be present; a
    // plain non-zero test would give a caption to a window that has only a border.
    if ((style & WS_CAPTION) == WS_CAPTION) top += kCaption;
    if (menu) top += kMenuBar;
    return {side, top, side, side};
}

// Under the lock: makes the target (null: another program) the foreground window and notes the
// WM_ACTIVATE pair to deliver once the lock is released.
void ChangeForeground(SWindowSystem& system, CWindow* target, WORD state, CDeliveries& out) {
    // When nothing changes no message is noted, so showing the window that is already in front
    // does not send it a second WM_ACTIVATE.
    CWindow* previous = system.foreground;
    if (previous == target) return;
    system.foreground = target;
    if (target != nullptr && IsLive(system, target->ownerWindow))
        target->ownerWindow->lastActivePopup = target;
    if (previous != nullptr) {
        // The window losing activation is told before the one gaining it, and each gets the
        // other's handle in lParam, which is 0 when the other side is another program. The high
        // word of wParam is the minimised flag, so callers must update the style before calling
        // this.
        out.push_back({previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsMinimised(previous) ? 1 : 0),
                       AsLParam(target)});
    }
    if (target != nullptr) {
        out.push_back(
            {target, WM_ACTIVATE, MAKEWPARAM(state, IsMinimised(target) ? 1 : 0), AsLParam(previous)});
    }
}

// Under the lock: a window that is hidden, minimised or destroyed hands the activation to its owner
// when that one can take it, else to another program.
void LoseForeground(SWindowSystem& system, CWindow* window, CDeliveries& out) {
    if (system.foreground != window) return;
    CWindow* owner = window->ownerWindow;
    // The destroying test matters when an owner goes down with its popups: the popup is destroyed
    // first, and must not pass the activation to an owner that is about to disappear.
    const bool ownerTakesIt =
        IsLive(system, owner) && !owner->destroying && IsVisible(owner) && !IsMinimised(owner);
    ChangeForeground(system, ownerTakesIt ? owner : nullptr, WA_ACTIVE, out);
}

// Without the lock: calls the procedures of this thread's windows at once and queues the others for
// their threads' next PeekMessageA.
void Deliver(const CDeliveries& messages) {
    SWindowSystem& system = System();
    const std::thread::id self = std::this_thread::get_id();
    for (const SSentMessage& sent : messages) {
        {
            std::lock_guard<std::mutex> guard(system.lock);
            // Checked again for each message, because a procedure called earlier in this loop may
            // have destroyed a later target.
            if (!IsLive(system, sent.window)) continue;
            if (sent.window->thread != self) {
                // If the window's thread has no queue any more the message is dropped, as no one
                // would be left to read it.
                if (SMessageQueue* queue = QueueOf(system, sent.window->thread)) {
                    queue->sent.push_back(sent);
                    queue->arrived.notify_all();
                }
                continue;
            }
        }
        sent.window->procedure(sent.window, sent.message, sent.wParam, sent.lParam);
    }
}

// Runs what Deliver queued for this thread. It takes one message per turn and frees the lock
// before the call, since the procedure may use any function here or cause further sent messages;
// those are picked up by the same loop.
void DeliverSentMessages() {
    SWindowSystem& system = System();
    for (;;) {
        SSentMessage sent{};
        {
            std::lock_guard<std::mutex> guard(system.lock);
            SMessageQueue& queue = OwnQueue(system);
            if (queue.sent.empty()) return;
            sent = queue.sent.front();
            queue.sent.pop_front();
            if (!IsLive(system, sent.window)) continue;
        }
        sent.window->procedure(sent.window, sent.message, sent.wParam, sent.lParam);
    }
}

// Under the lock. Counts windows still in WM_DESTROY as present, since destroyed is set only
// afterwards. Names are compared as FindClass does, ignoring case.
bool AnyWindowOfClass(SWindowSystem& system, const std::string& className) {
    for (const std::unique_ptr<CWindow>& window : system.windows) {
        if (!window->remote && !window->destroyed && SameName(window->className, className.c_str()))
            return true;
    }
    return false;
}

// The user closing the main window (the first top-level window still alive) once the headless run
// has presented its frames or was interrupted: called on the presenting thread.
void CloseMainWindowForUser() {
    // Posts instead of calling the procedure, so that the close is handled on the window's own
    // thread by its normal message loop.
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    for (const std::unique_ptr<CWindow>& window : system.windows) {
        if (window->remote || window->destroyed || window->destroying) continue;
        SMessageQueue* queue = QueueOf(system, window->thread);
        if (queue == nullptr) return;
        // Set under the same lock as the post, so DispatchMessageA cannot meet the message without
        // the mark that tells it from a WM_CLOSE posted by the program.
        window->platformClosePending = true;
        queue->posted.push_back({window.get(), WM_CLOSE, 0, 0, Now(), {}});
        queue->arrived.notify_all();
        return;
    }
}

// The handle must already have passed IsRemote, because remote is dereferenced unchecked. The
// address is copied under the lock and the call made without it, so other threads can use the
// window system meanwhile. answer is meaningful only when the result is true.
bool CallRemote(HWND handle, ERemoteCall call, INT argument, INT& answer) {
    SRemoteWindow address;
    {
        SWindowSystem& system = System();
        std::lock_guard<std::mutex> guard(system.lock);
        address = *handle->remote;
    }
    if (CallRemoteWindow(address, call, argument, answer)) return true;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
}

// Whether a handle is a stand-in for another process's window; remote windows are never destroyed.
bool IsRemote(HWND handle) {
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    return IsLive(system, handle) && handle->remote != nullptr;
}

}  // namespace

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    // Null is tested separately from the atom range only for clarity of the rule: a class must be
    // registered under a real, non-empty string, and cbSize must match this structure exactly.
    if (windowClass == nullptr || windowClass->cbSize != kClassInfoSize ||
        windowClass->lpfnWndProc == nullptr || windowClass->lpszClassName == nullptr ||
        IsAtomName(windowClass->lpszClassName) || windowClass->lpszClassName[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    if (FindClass(system, windowClass->lpszClassName) != nullptr) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // Stopping one short of the largest atom keeps nextAtom from wrapping to 0, which is the
    // failure result.
    if (system.nextAtom == kLargestAtom) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    auto registered = std::make_unique<CWindowClass>();
    registered->name = windowClass->lpszClassName;
    registered->atom = system.nextAtom++;
    registered->info = *windowClass;
    // These pointers belong to the caller and may not outlive the call. The name was copied above;
    // GetClassInfoExA fills in the class name again, while the menu name stays null.
    registered->info.lpszClassName = nullptr;
    registered->info.lpszMenuName = nullptr;
    const ATOM atom = registered->atom;
    system.classes.push_back(std::move(registered));
    return atom;
}

BOOL UnregisterClassA(const char* className, HINSTANCE) {
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    CWindowClass* windowClass = FindClass(system, className);
    if (windowClass == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // The count covers windows that have not finished DestroyWindow. Refusing here means that a
    // live window's class name can still be resolved.
    if (windowClass->windowCount != 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    std::erase_if(system.classes,
                  [&](const std::unique_ptr<CWindowClass>& c) { return c.get() == windowClass; });
    return TRUE;
}

BOOL GetClassInfoExA(HINSTANCE, const char* className, WNDCLASSEXA* windowClass) {
    if (windowClass == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    const CWindowClass* found = FindClass(system, className);
    if (found == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *windowClass = found->info;
    // Hands back the caller's own pointer, so no internal string is exposed; a caller that asked
    // by atom gets the atom back.
    windowClass->lpszClassName = className;
    return TRUE;
}

HICON LoadIconA(HINSTANCE instance, const char*) {
    // No icon is ever found; only the error differs, depending on whether a module or the system
    // set was asked.
    SetLastError(instance != nullptr ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR LoadCursorA(HINSTANCE instance, const char* cursorName) {
    if (instance != nullptr) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    if (cursorName != IDC_ARROW) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return &ArrowCursor();
}

HGDIOBJ GetStockObject(INT object) {
    // Indexed directly by the stock object number, so the order must follow the constants:
    // WHITE_BRUSH is 0 and NULL_BRUSH is 5. The array is static, so the handles stay valid and
    // need no release.
    static SGdiObject brushes[] = {{WHITE_BRUSH},  {LTGRAY_BRUSH}, {GRAY_BRUSH},
                                   {DKGRAY_BRUSH}, {BLACK_BRUSH},  {NULL_BRUSH}};
    if (object < WHITE_BRUSH || object > NULL_BRUSH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &brushes[object];
}

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, INT x, INT y,
                     INT width, INT height, HWND parent, HMENU menu, HINSTANCE, void*) {
    // Refusing WS_CHILD means that every window is top-level, which is why parent is treated as
    // the owner below and why there is no test for children when the main window is looked up.
    if ((style & WS_CHILD) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (menu != nullptr) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return nullptr;
    }
    SWindowSystem& system = System();
    CWindow* window = nullptr;
    CDeliveries deliveries;
    {
        std::lock_guard<std::mutex> guard(system.lock);
        CWindowClass* windowClass = FindClass(system, className);
        if (windowClass == nullptr) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        CWindow* owner = nullptr;
        if (parent != nullptr && (owner = FindLocal(system, parent)) == nullptr) return nullptr;

        auto created = std::make_unique<CWindow>();
        window = created.get();
        window->serial = system.nextSerial++;
        window->className = windowClass->name;
        window->title = windowName != nullptr ? windowName : "";
        window->procedure = windowClass->info.lpfnWndProc;
        window->classCursor = windowClass->info.hCursor;
        window->thread = std::this_thread::get_id();
        window->ownerWindow = owner;
        window->style = style & ~WS_VISIBLE;
        window->exStyle = exStyle;

        // Default placement: three quarters of the desktop, an eighth in from its top left corner.
        const SDesktopSize desktop = GetDesktopSize();
        // x alone decides whether the position is the default, and width alone decides the size; y
        // and height are then ignored. On a 1920 by 1080 desktop full defaults give left 240, top
        // 135, width 1440 and height 810, so the rectangle is {240, 135, 1680, 945}. Negative
        // sizes become 0.
        const LONG left = (x == CW_USEDEFAULT) ? desktop.width / 8 : x;
        const LONG top = (x == CW_USEDEFAULT) ? desktop.height / 8 : y;
        const LONG w = (width == CW_USEDEFAULT) ? desktop.width * 3 / 4 : std::max(width, 0);
        const LONG h = (width == CW_USEDEFAULT) ? desktop.height * 3 / 4 : std::max(height, 0);
        window->rect = {left, top, left + w, top + h};

        // Makes sure that the creating thread has a queue. Other threads find it through QueueOf,
        // which does not create one, and without it PostMessageA to this window would fail.
        OwnQueue(system);
        ++windowClass->windowCount;
        system.known.insert(window);
        system.windows.push_back(std::move(created));
        if ((style & WS_VISIBLE) != 0) {
            window->style |= WS_VISIBLE;
            if ((exStyle & WS_EX_NOACTIVATE) == 0) ChangeForeground(system, window, WA_ACTIVE, deliveries);
        }
    }
    // Called with the window lock free, because the handler takes that lock itself.
    SetPlatformCloseHandler(&CloseMainWindowForUser);
    {
        // Publishing comes after the window has been listed. A concurrent DestroyWindow of the
        // same class then either sees this window and keeps the class, or withdraws it before this
        // publication, so the class ends up published.
        std::lock_guard<std::mutex> guard(system.publication);
        PublishWindowClass(window->className);
    }
    // The procedure can receive WM_ACTIVATE here, before the caller has been given the new handle.
    Deliver(deliveries);
    return window;
}

BOOL DestroyWindow(HWND handle) {
    SWindowSystem& system = System();
    std::vector<CWindow*> owned;
    {
        std::lock_guard<std::mutex> guard(system.lock);
        CWindow* window = FindLocal(system, handle);
        if (window == nullptr) return FALSE;
        if (window->thread != std::this_thread::get_id()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Reached when the procedure calls DestroyWindow again from WM_DESTROY or a deactivation.
        // The outer call finishes the work, so this one reports success and does nothing.
        if (window->destroying) return TRUE;
        window->destroying = true;
        // The owned windows are collected first and destroyed after the lock is released, since
        // each recursive call takes the lock and runs procedures. Owned windows of other threads
        // are left alone, as only their own thread may destroy them.
        for (const std::unique_ptr<CWindow>& other : system.windows) {
            if (other->ownerWindow == window && IsLive(system, other.get()) && !other->destroying &&
                other->thread == window->thread) {
                owned.push_back(other.get());
            }
        }
    }
    for (CWindow* popup : owned) DestroyWindow(popup);

    CDeliveries deliveries;
    {
        std::lock_guard<std::mutex> guard(system.lock);
        // Hidden first, then deactivated, and only then sent WM_DESTROY, so WM_ACTIVATE reaches a
        // window that is still live.
        handle->style &= ~WS_VISIBLE;
        LoseForeground(system, handle, deliveries);
    }
    Deliver(deliveries);
    handle->procedure(handle, WM_DESTROY, 0, 0);

    {
        std::lock_guard<std::mutex> guard(system.lock);
        handle->destroyed = true;
        handle->platformClosePending = false;
        // The procedure may have brought the window forward again while handling WM_DESTROY. The
        // pointer is cleared without a message, because a destroyed window can no longer receive
        // one.
        if (system.foreground == handle) system.foreground = nullptr;
        for (const std::unique_ptr<CWindow>& other : system.windows) {
            if (other->lastActivePopup == handle) other->lastActivePopup = nullptr;
        }
        if (CWindowClass* windowClass = FindClass(system, handle->className.c_str()))
            --windowClass->windowCount;
        // Every message addressed to the window is in its own thread's queue, so clearing this one
        // is enough to keep PeekMessageA from returning a message for a dead window.
        if (SMessageQueue* queue = QueueOf(system, handle->thread)) {
            std::erase_if(queue->posted, [&](const MSG& message) { return message.hwnd == handle; });
            std::erase_if(queue->sent, [&](const SSentMessage& sent) { return sent.window == handle; });
        }
    }
    {
        // The publication lock is held across both the check and the withdrawal, while the window
        // lock covers just the check. Without the outer lock another thread could create and
        // publish a window of this class between the two, and this call would withdraw it.
        std::lock_guard<std::mutex> publication(system.publication);
        bool stillUsed = false;
        {
            std::lock_guard<std::mutex> guard(system.lock);
            stillUsed = AnyWindowOfClass(system, handle->className);
        }
        if (!stillUsed) WithdrawWindowClass(handle->className);
    }
    return TRUE;
}

BOOL IsWindow(HWND handle) {
    if (IsRemote(handle)) {
        INT iconic = 0;
        // Any answered request proves that the remote window exists, so the iconic state itself is
        // ignored. This bypasses CallRemote, which would set the last error for what is only a
        // question.
        return CallRemoteWindow(*handle->remote, ERemoteCall::Iconic, 0, iconic) ? TRUE : FALSE;
    }
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    return IsLive(system, handle) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND handle, INT command) {
    // Remote handles are handled before FindLocal, which would refuse them. The other process
    // performs the command and its answer is returned; a failed call yields FALSE.
    if (IsRemote(handle)) {
        INT wasVisible = FALSE;
        return CallRemote(handle, ERemoteCall::Show, command, wasVisible) ? wasVisible : FALSE;
    }
    SWindowSystem& system = System();
    CDeliveries deliveries;
    BOOL wasVisible = FALSE;
    {
        std::lock_guard<std::mutex> guard(system.lock);
        CWindow* window = FindLocal(system, handle);
        if (window == nullptr) return FALSE;
        // Read before the switch changes the style: the result is the earlier visibility, not
        // success, so FALSE is normal for the first show.
        wasVisible = IsVisible(window) ? TRUE : FALSE;
        switch (command) {
            case SW_HIDE:
                window->style &= ~WS_VISIBLE;
                LoseForeground(system, window, deliveries);
                break;
            case SW_SHOWNORMAL:
            case SW_RESTORE:
            case SW_SHOWDEFAULT:
                // Clears the minimised bit, unlike SW_SHOW below, which makes a minimised window
                // visible but leaves it minimised.
                window->style = (window->style | WS_VISIBLE) & ~WS_MINIMIZE;
                ChangeForeground(system, window, WA_ACTIVE, deliveries);
                break;
            case SW_SHOW:
                window->style |= WS_VISIBLE;
                ChangeForeground(system, window, WA_ACTIVE, deliveries);
                break;
            case SW_SHOWNOACTIVATE:
                window->style = (window->style | WS_VISIBLE) & ~WS_MINIMIZE;
                break;
            case SW_SHOWNA:
                window->style |= WS_VISIBLE;
                break;
            case SW_SHOWMINIMIZED:
                // The style is set first so that the WM_ACTIVATE noted next carries the minimised
                // flag in the high word of wParam.
                window->style |= WS_VISIBLE | WS_MINIMIZE;
                ChangeForeground(system, window, WA_ACTIVE, deliveries);
                break;
            case SW_MINIMIZE:
            case SW_SHOWMINNOACTIVE:
            case SW_FORCEMINIMIZE:
                window->style |= WS_VISIBLE | WS_MINIMIZE;
                LoseForeground(system, window, deliveries);
                break;
            case SW_SHOWMAXIMIZED:
                // Returns from inside the switch before any style has changed, so a refused
                // command leaves the window as it was.
                SetLastError(ERROR_NOT_SUPPORTED);
                return FALSE;
            default:
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
        }
    }
    Deliver(deliveries);
    return wasVisible;
}

BOOL SetWindowPos(HWND handle, HWND insertAfter, INT x, INT y, INT width, INT height, UINT flags) {
    SWindowSystem& system = System();
    CDeliveries deliveries;
    {
        std::lock_guard<std::mutex> guard(system.lock);
        CWindow* window = FindLocal(system, handle);
        if (window == nullptr) return FALSE;
        // These constants are not window addresses and would fail IsLive, so they are accepted by
        // value. With SWP_NOZORDER insertAfter is not checked at all.
        const bool zOrderValue = insertAfter == HWND_TOP || insertAfter == HWND_BOTTOM ||
                                 insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST;
        if ((flags & SWP_NOZORDER) == 0 && !zOrderValue && !IsLive(system, insertAfter)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        RECT& rect = window->rect;
        if ((flags & SWP_NOMOVE) == 0) {
            // Moving keeps the size and comes before sizing, which measures from the new corner.
            // {10, 10, 110, 60} moved to 200, 100 becomes {200, 100, 300, 150}; a size of 640 by
            // 480 then gives {200, 100, 840, 580}.
            rect = {x, y, x + (rect.right - rect.left), y + (rect.bottom - rect.top)};
        }
        if ((flags & SWP_NOSIZE) == 0) {
            rect.right = rect.left + std::max(width, 0);
            rect.bottom = rect.top + std::max(height, 0);
        }
        // No stacking order is stored; the topmost bit of the extended style is the only thing
        // insertAfter changes.
        if ((flags & SWP_NOZORDER) == 0) {
            if (insertAfter == HWND_TOPMOST) window->exStyle |= WS_EX_TOPMOST;
            if (insertAfter == HWND_NOTOPMOST) window->exStyle &= ~WS_EX_TOPMOST;
        }
        // When both flags are given, showing wins over hiding.
        if ((flags & SWP_SHOWWINDOW) != 0) {
            window->style |= WS_VISIBLE;
            if ((flags & SWP_NOACTIVATE) == 0) ChangeForeground(system, window, WA_ACTIVE, deliveries);
        } else if ((flags & SWP_HIDEWINDOW) != 0) {
            window->style &= ~WS_VISIBLE;
            LoseForeground(system, window, deliveries);
        }
    }
    Deliver(deliveries);
    return TRUE;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Grows a client rectangle to the window rectangle around it. {0, 0, 640, 480} with
    // WS_THICKFRAME and WS_CAPTION and no menu becomes {-4, -27, 644, 484}, which is 648 by 511.
    const RECT frame = FrameOf(style, exStyle, menu != FALSE);
    rect->left -= frame.left;
    rect->top -= frame.top;
    rect->right += frame.right;
    rect->bottom += frame.bottom;
    return TRUE;
}

BOOL GetWindowRect(HWND handle, RECT* rect) {
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    const CWindow* window = FindLocal(system, handle);
    if (window == nullptr) return FALSE;
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *rect = window->rect;
    return TRUE;
}

BOOL GetClientRect(HWND handle, RECT* rect) {
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    const CWindow* window = FindLocal(system, handle);
    if (window == nullptr) return FALSE;
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *rect = {};
    // A minimised window has an empty client area, although its stored rectangle keeps the
    // restored size.
    if (IsMinimised(window)) return TRUE;
    // The reverse of AdjustWindowRectEx, moved to the origin: a 648 by 511 window with a sizing
    // frame and caption gives 648 - 8 = 640 by 511 - 31 = 480. The menu argument is false because
    // windows here cannot have one. Windows smaller than their frame give 0, not a negative size.
    const RECT frame = FrameOf(window->style, window->exStyle, false);
    rect->right = std::max<LONG>(window->rect.right - window->rect.left - frame.left - frame.right, 0);
    rect->bottom = std::max<LONG>(window->rect.bottom - window->rect.top - frame.top - frame.bottom, 0);
    return TRUE;
}

LONG GetWindowLongA(HWND handle, INT index) {
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    const CWindow* window = FindLocal(system, handle);
    if (window == nullptr) return 0;
    switch (index) {
        case GWL_STYLE:
            return static_cast<LONG>(window->style);
        case GWL_EXSTYLE:
            return static_cast<LONG>(window->exStyle);
        default:
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
}

LONG SetWindowLongA(HWND handle, INT index, LONG value) {
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    CWindow* window = FindLocal(system, handle);
    if (window == nullptr) return 0;
    // Both fields are plain stored bits. Changing WS_VISIBLE or WS_MINIMIZE this way does not move
    // the foreground or send a message, as ShowWindow would.
    DWORD* field = nullptr;
    switch (index) {
        case GWL_STYLE:
            field = &window->style;
            break;
        case GWL_EXSTYLE:
            field = &window->exStyle;
            break;
        default:
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
    // A previous value of 0 is told from a failure by the cleared last error.
    SetLastError(ERROR_SUCCESS);
    const DWORD previous = *field;
    *field = static_cast<DWORD>(value);
    return static_cast<LONG>(previous);
}

HMENU GetMenu(HWND handle) {
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    // Called for its effect on the last error alone; the result is null either way, since no
    // window has a menu.
    FindLocal(system, handle);
    return nullptr;
}

BOOL SetMenu(HWND handle, HMENU menu) {
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    if (FindLocal(system, handle) == nullptr) return FALSE;
    // Only removing the menu is accepted, which succeeds without a change because there is none.
    if (menu != nullptr) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL IsIconic(HWND handle) {
    if (IsRemote(handle)) {
        INT iconic = FALSE;
        return CallRemote(handle, ERemoteCall::Iconic, 0, iconic) ? iconic : FALSE;
    }
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    const CWindow* window = FindLocal(system, handle);
    return (window != nullptr && IsMinimised(window)) ? TRUE : FALSE;
}

HWND GetLastActivePopup(HWND handle) {
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    if (!IsLive(system, handle)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The popups of another process's window stay in that process; bringing the window forward there
    // is enough.
    if (handle->remote) return handle;
    // Falls back to the window itself when no popup was activated or the last one is hidden, so a
    // live handle never yields null.
    CWindow* popup = handle->lastActivePopup;
    return (IsLive(system, popup) && IsVisible(popup)) ? popup : handle;
}

BOOL SetForegroundWindow(HWND handle) {
    if (IsRemote(handle)) {
        INT done = FALSE;
        return CallRemote(handle, ERemoteCall::Foreground, 0, done) ? done : FALSE;
    }
    SWindowSystem& system = System();
    CDeliveries deliveries;
    {
        std::lock_guard<std::mutex> guard(system.lock);
        CWindow* window = FindLocal(system, handle);
        if (window == nullptr) return FALSE;
        ChangeForeground(system, window, WA_ACTIVE, deliveries);
    }
    Deliver(deliveries);
    return TRUE;
}

HWND GetForegroundWindow() {
    // Lock-free. Null means that another program is in front, as far as this process knows. The
    // window may be destroyed right after the read, so the handle has to be checked again by
    // whatever uses it.
    return System().foreground.load(std::memory_order_acquire);
}

BOOL ClipCursor(const RECT* rect) {
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    if (rect == nullptr) {
        system.cursorClipped = false;
        return TRUE;
    }
    const SDesktopSize desktop = GetDesktopSize();
    RECT clip{};
    // Cuts the rectangle to the desktop. The right and bottom limits start from the clamped left
    // and top, so an inverted rectangle collapses to an empty one. On a 1920 by 1080 desktop {-10,
    // 20, 3000, 500} becomes {0, 20, 1920, 500}.
    clip.left = std::clamp<LONG>(rect->left, 0, desktop.width);
    clip.top = std::clamp<LONG>(rect->top, 0, desktop.height);
    clip.right = std::clamp<LONG>(rect->right, clip.left, desktop.width);
    clip.bottom = std::clamp<LONG>(rect->bottom, clip.top, desktop.height);
    system.cursorClip = clip;
    system.cursorClipped = true;
    return TRUE;
}

BOOL GetClipCursor(RECT* rect) {
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    const SDesktopSize desktop = GetDesktopSize();
    *rect = system.cursorClipped ? system.cursorClip : RECT{0, 0, desktop.width, desktop.height};
    return TRUE;
}

INT ShowCursor(BOOL show) {
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    // A running count, not a switch: two hides need two shows to cancel out. The result is the
    // count after the change.
    system.cursorCount += show != FALSE ? 1 : -1;
    return system.cursorCount;
}

HCURSOR SetCursor(HCURSOR cursor) {
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    return std::exchange(system.cursor, cursor);
}

BOOL PostMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    SMessageQueue* queue = nullptr;
    if (handle == nullptr) {
        // A null handle posts to the calling thread itself. Such a message has no window, so
        // DispatchMessageA ignores it and the loop must handle it.
        queue = &OwnQueue(system);
    } else {
        const CWindow* window = FindLocal(system, handle);
        if (window == nullptr) return FALSE;
        queue = QueueOf(system, window->thread);
        // The window's thread has ended: nothing will ever read its queue.
        if (queue == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
    }
    queue->posted.push_back({handle, message, wParam, lParam, Now(), {}});
    queue->arrived.notify_all();
    return TRUE;
}

void PostQuitMessage(INT exitCode) {
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    SMessageQueue& queue = OwnQueue(system);
    // A second call before the flag is taken replaces the exit code; only one WM_QUIT results.
    queue.quitPending = true;
    queue.quitCode = exitCode;
    queue.arrived.notify_all();
}

BOOL PeekMessageA(MSG* message, HWND handle, UINT first, UINT last, UINT removeFlags) {
    if (message == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Happens before the lock is taken and before the arguments are checked against live windows,
    // since these procedures may destroy the window named by handle. It runs even when the call
    // then finds no message.
    DeliverSentMessages();

    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    const bool threadOnly = handle == HWND_THREAD_MESSAGES;
    if (handle != nullptr && !threadOnly && FindLocal(system, handle) == nullptr) return FALSE;
    // 0 and 0 mean no filter. With first and last both WM_CLOSE only that message passes, and a
    // pending WM_QUIT stays pending.
    const bool anyNumber = first == 0 && last == 0;
    auto inRange = [&](UINT number) { return anyNumber || (number >= first && number <= last); };
    const bool remove = (removeFlags & PM_REMOVE) != 0;

    SMessageQueue& queue = OwnQueue(system);
    // Oldest first. Messages that do not match are skipped and keep their place; the iterator is
    // invalid after the erase, so the function returns at once.
    for (auto posted = queue.posted.begin(); posted != queue.posted.end(); ++posted) {
        const bool windowMatches =
            threadOnly ? posted->hwnd == nullptr : (handle == nullptr || posted->hwnd == handle);
        if (!windowMatches || !inRange(posted->message)) continue;
        *message = *posted;
        if (remove) queue.posted.erase(posted);
        return TRUE;
    }
    // Reached only when no posted message matched. A call limited to one window does not report
    // the quit, and a peek without PM_REMOVE leaves it pending.
    if (queue.quitPending && (handle == nullptr || threadOnly) && inRange(WM_QUIT)) {
        *message = {nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, Now(), {}};
        if (remove) queue.quitPending = false;
        return TRUE;
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* message) {
    if (message == nullptr || message->hwnd == nullptr) return 0;
    CWindow* window = nullptr;
    bool platformClose = false;
    {
        SWindowSystem& system = System();
        std::lock_guard<std::mutex> guard(system.lock);
        // The window may have been destroyed between the peek and this call; FindLocal then sets
        // the last error and the message is dropped.
        window = FindLocal(system, message->hwnd);
        if (window == nullptr) return 0;
        // The mark is used up by the first WM_CLOSE dispatched, so a later one counts as the
        // program's own.
        if (message->message == WM_CLOSE && window->platformClosePending) {
            window->platformClosePending = false;
            platformClose = true;
        }
    }
    // The previous value is kept because a procedure may run its own message loop. An ordinary
    // message dispatched inside a platform close leaves the mark in place, and a nested platform
    // close puts the outer window back when it returns.
    const CWindow* outer = tlsPlatformClosing;
    if (platformClose) tlsPlatformClosing = window;
    const LRESULT result = window->procedure(window, message->message, message->wParam, message->lParam);
    tlsPlatformClosing = outer;
    return result;
}

LRESULT DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            // Runs inside the dispatch of WM_CLOSE, so IsPlatformClosingWindow still answers true
            // while WM_DESTROY is handled.
            DestroyWindow(handle);
            return 0;
        case WM_SETCURSOR: {
            // The low word of lParam is the hit-test code; outside the client area the answer is
            // FALSE and the cursor stays as it is.
            if (LOWORD(lParam) != HTCLIENT) return FALSE;
            HCURSOR cursor = nullptr;
            {
                SWindowSystem& system = System();
                std::lock_guard<std::mutex> guard(system.lock);
                const CWindow* window = FindLocal(system, handle);
                if (window == nullptr) return FALSE;
                cursor = window->classCursor;
            }
            if (cursor == nullptr) return FALSE;
            // Outside the block above because SetCursor takes the same lock.
            SetCursor(cursor);
            return TRUE;
        }
        case WM_SYSCOMMAND:
            // Windows uses the low four bits of the command internally, so they are masked off:
            // 0xF063 becomes 0xF060, which is SC_CLOSE.
            switch (wParam & 0xFFF0u) {
                case SC_CLOSE: {
                    SWindowSystem& system = System();
                    {
                        std::lock_guard<std::mutex> guard(system.lock);
                        if (FindLocal(system, handle) == nullptr) return 0;
                    }
                    // Sent through the window's own procedure instead of destroying it here, so
                    // the program can ask the user or refuse to close.
                    return handle->procedure(handle, WM_CLOSE, 0, 0);
                }
                case SC_MINIMIZE:
                    ShowWindow(handle, SW_MINIMIZE);
                    return 0;
                case SC_RESTORE:
                    ShowWindow(handle, SW_RESTORE);
                    return 0;
                default:
                    return 0;
            }
        default:
            return 0;
    }
}

BOOL SetWindowActivationForTest(HWND handle, WORD state) {
    if (state != WA_INACTIVE && state != WA_ACTIVE && state != WA_CLICKACTIVE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SWindowSystem& system = System();
    CDeliveries deliveries;
    {
        std::lock_guard<std::mutex> guard(system.lock);
        CWindow* window = FindLocal(system, handle);
        if (window == nullptr) return FALSE;
        // Activation goes to the window with the given state. Deactivation acts only if the window
        // is in front, and leaves the foreground to another program without trying the owner.
        if (state != WA_INACTIVE) {
            ChangeForeground(system, window, state, deliveries);
        } else if (system.foreground == window) {
            ChangeForeground(system, nullptr, WA_INACTIVE, deliveries);
        }
    }
    Deliver(deliveries);
    return TRUE;
}

bool WaitForMessagesForTest(DWORD milliseconds) {
    SWindowSystem& system = System();
    std::unique_lock<std::mutex> guard(system.lock);
    SMessageQueue& queue = OwnQueue(system);
    // The wait releases the system lock, so other threads can post meanwhile. The condition is
    // tested first, so messages already queued return true at once; a timeout with nothing queued
    // returns false. Nothing is removed or delivered.
    return queue.arrived.wait_for(guard, std::chrono::milliseconds(milliseconds), [&] {
        return !queue.sent.empty() || !queue.posted.empty() || queue.quitPending;
    });
}

HWND FindLocalWindow(const char* className, const char* windowName) {
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    // An atom is turned into its class once, before the search; an unknown atom matches nothing. A
    // null className or windowName matches any window.
    const CWindowClass* atomClass = nullptr;
    if (className != nullptr && IsAtomName(className)) {
        atomClass = FindClass(system, className);
        if (atomClass == nullptr) return nullptr;
    }
    for (const std::unique_ptr<CWindow>& window : system.windows) {
        if (window->remote || window->destroyed) continue;
        if (atomClass != nullptr ? window->className != atomClass->name
                                 : (className != nullptr && !SameName(window->className, className))) {
            continue;
        }
        // The title must match exactly, including case, unlike the class name. The first match is
        // the oldest window.
        if (windowName != nullptr && window->title != windowName) continue;
        return window.get();
    }
    return nullptr;
}

std::uint64_t GetWindowSerial(HWND handle) {
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    return (IsLive(system, handle) && !handle->remote) ? handle->serial : 0;
}

HWND GetWindowBySerial(std::uint64_t serial) {
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    for (const std::unique_ptr<CWindow>& window : system.windows) {
        if (window->serial == serial && !window->remote && !window->destroyed) return window.get();
    }
    return nullptr;
}

HWND GetRemoteWindowProxy(const SRemoteWindow& address) {
    SWindowSystem& system = System();
    std::lock_guard<std::mutex> guard(system.lock);
    for (const std::unique_ptr<CWindow>& window : system.windows) {
        const SRemoteWindow* remote = window->remote.get();
        if (remote != nullptr && remote->home == address.home && remote->socketName == address.socketName &&
            remote->processId == address.processId && remote->serial == address.serial) {
            return window.get();
        }
    }
    auto proxy = std::make_unique<CWindow>();
    proxy->remote = std::make_unique<SRemoteWindow>(address);
    CWindow* handle = proxy.get();
    system.known.insert(handle);
    system.windows.push_back(std::move(proxy));
    return handle;
}

bool IsPlatformClosingWindow() {
    // Answers for the calling thread only, and only while DispatchMessageA is inside the procedure
    // for such a close.
    return tlsPlatformClosing != nullptr;
}

}  // namespace win32
