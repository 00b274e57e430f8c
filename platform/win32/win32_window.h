// Window classes, windows on the virtual desktop, activation, the cursor, and one message queue per
// thread. Headless: nothing is drawn; a window is its class, style, rectangles, visibility and
// activation, and its procedure runs for the messages the program posts and dispatches. The user's
// part (switching to another program, closing the window after VARNHOLT_FRAMES frames or on an
// interrupt) is played by the test hooks below and by win32_headless.h.
#pragma once

#include <cstdint>

#include "platform/win32/win32_types.h"

namespace win32 {

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_USER = 0x0400;

// WM_ACTIVATE: the low word of wParam is the new state, the high word is set while minimised, and lParam
// is the window on the other side of the change (null for another program).
inline constexpr WORD WA_INACTIVE = 0;
inline constexpr WORD WA_ACTIVE = 1;
inline constexpr WORD WA_CLICKACTIVE = 2;

// WM_SETCURSOR: the low word of lParam is where the cursor is.
inline constexpr WORD HTCLIENT = 1;

// WM_SYSCOMMAND: wParam masked with 0xFFF0.
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_RESTORE = 0xF120;
inline constexpr WPARAM SC_SCREENSAVE = 0xF140;
inline constexpr WPARAM SC_MONITORPOWER = 0xF170;

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000u;
inline constexpr DWORD WS_POPUP = 0x80000000u;
inline constexpr DWORD WS_CHILD = 0x40000000u;
inline constexpr DWORD WS_MINIMIZE = 0x20000000u;
inline constexpr DWORD WS_VISIBLE = 0x10000000u;
inline constexpr DWORD WS_CAPTION = 0x00C00000u;  // border and dialog frame
inline constexpr DWORD WS_BORDER = 0x00800000u;
inline constexpr DWORD WS_DLGFRAME = 0x00400000u;
inline constexpr DWORD WS_SYSMENU = 0x00080000u;
inline constexpr DWORD WS_THICKFRAME = 0x00040000u;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000u;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000u;
inline constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000u;

inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001u;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200u;
inline constexpr DWORD WS_EX_NOACTIVATE = 0x08000000u;

inline constexpr INT CW_USEDEFAULT = static_cast<INT>(0x80000000u);

inline constexpr INT GWL_STYLE = -16;
inline constexpr INT GWL_EXSTYLE = -20;

// ShowWindow commands.
inline constexpr INT SW_HIDE = 0;
inline constexpr INT SW_SHOWNORMAL = 1;
inline constexpr INT SW_SHOWMINIMIZED = 2;
inline constexpr INT SW_SHOWMAXIMIZED = 3;
inline constexpr INT SW_SHOWNOACTIVATE = 4;
inline constexpr INT SW_SHOW = 5;
inline constexpr INT SW_MINIMIZE = 6;
inline constexpr INT SW_SHOWMINNOACTIVE = 7;
inline constexpr INT SW_SHOWNA = 8;
inline constexpr INT SW_RESTORE = 9;
inline constexpr INT SW_SHOWDEFAULT = 10;
inline constexpr INT SW_FORCEMINIMIZE = 11;

// SetWindowPos flags and insert-after values.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;
inline constexpr HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(std::intptr_t{1});
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(std::intptr_t{-1});
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(std::intptr_t{-2});

// PeekMessageA: remove flags, and the window filter that selects messages posted to the thread itself.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline const HWND HWND_THREAD_MESSAGES = reinterpret_cast<HWND>(std::intptr_t{-1});

// Stock brushes.
inline constexpr INT WHITE_BRUSH = 0;
inline constexpr INT LTGRAY_BRUSH = 1;
inline constexpr INT GRAY_BRUSH = 2;
inline constexpr INT DKGRAY_BRUSH = 3;
inline constexpr INT BLACK_BRUSH = 4;
inline constexpr INT NULL_BRUSH = 5;

// Resource names given as numbers.
inline const char* MAKEINTRESOURCEA(WORD id) {
    return reinterpret_cast<const char*>(std::uintptr_t{id});
}
inline const char* const IDC_ARROW = reinterpret_cast<const char*>(std::uintptr_t{32512});

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    INT cbClsExtra;
    INT cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
    HICON hIconSm;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// Classes: one table per process, names compared without regard to case. A class name may also be the
// atom RegisterClassExA answered. GetClassInfoExA fills in the class name it was asked for.
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
BOOL UnregisterClassA(const char* className, HINSTANCE instance);
BOOL GetClassInfoExA(HINSTANCE instance, const char* className, WNDCLASSEXA* windowClass);

// The program carries no resources: LoadIconA answers null (a class without an icon is valid), and
// LoadCursorA knows the system arrow only.
HICON LoadIconA(HINSTANCE instance, const char* iconName);
HCURSOR LoadCursorA(HINSTANCE instance, const char* cursorName);
HGDIOBJ GetStockObject(INT object);

// Top-level windows (a parent is the owner of a popup; child windows are not made). A window belongs to
// the thread that created it: its messages go to that thread's queue, and only that thread destroys it.
// A window created visible becomes the foreground window. Creating the first window of a class makes
// the class findable by other processes (win32_instance.h).
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, INT x, INT y,
                     INT width, INT height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Destroys the windows it owns first, takes the activation away (back to its owner), sends WM_DESTROY,
// and drops the messages still posted to it. A destroyed window's handle never names another window.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);

// Answers whether the window was visible before. Maximising is not supported (ERROR_NOT_SUPPORTED).
BOOL ShowWindow(HWND window, INT command);
BOOL SetWindowPos(HWND window, HWND insertAfter, INT x, INT y, INT width, INT height, UINT flags);

// Frames of the virtual desktop: border 1, fixed (dialog or caption) frame 3, sizing frame 4, client
// edge 2 more on every side; the caption adds 23 and a menu bar 20 at the top.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL GetWindowRect(HWND window, RECT* rect);
// The window rectangle less the frame of the current styles; empty while minimised.
BOOL GetClientRect(HWND window, RECT* rect);

// GWL_STYLE and GWL_EXSTYLE (WS_VISIBLE and WS_MINIMIZE follow the window's state); other indices fail
// with ERROR_INVALID_INDEX. Setting answers the previous value.
LONG GetWindowLongA(HWND window, INT index);
LONG SetWindowLongA(HWND window, INT index, LONG value);

// No menus exist here: GetMenu answers null, and SetMenu accepts only null.
HMENU GetMenu(HWND window);
BOOL SetMenu(HWND window, HMENU menu);

BOOL IsIconic(HWND window);
// The owned popup that was active last and is still visible, else the window itself.
HWND GetLastActivePopup(HWND window);
// Activation: the window that lost it receives WM_ACTIVATE with WA_INACTIVE, the new one WA_ACTIVE.
// A procedure of another thread receives it at that thread's next PeekMessageA. Thread-safe.
BOOL SetForegroundWindow(HWND window);
// Null while another program is in front.
HWND GetForegroundWindow();

// The cursor confinement, clamped to the desktop; null frees the cursor (the whole desktop).
BOOL ClipCursor(const RECT* rect);
BOOL GetClipCursor(RECT* rect);
// The display counter: the cursor shows while it is 0 or more. Answers the new count.
INT ShowCursor(BOOL show);
// Answers the previous cursor.
HCURSOR SetCursor(HCURSOR cursor);

// Posts to the queue of the window's thread, or to the calling thread's own queue for a null window.
// Thread-safe.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// WM_QUIT (wParam the exit code) is retrieved once no posted message matches the filter.
void PostQuitMessage(INT exitCode);
// Delivers the messages other threads sent to this thread's windows (activation), then answers the
// oldest posted message that matches: a null window takes any, HWND_THREAD_MESSAGES those posted to
// the thread, a window its own; first = last = 0 takes any message number.
BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT removeFlags);
// No keyboard messages reach the queue here (input comes through the input devices): always FALSE.
BOOL TranslateMessage(const MSG* message);
// Calls the window's procedure and answers its result; 0 for thread messages.
LRESULT DispatchMessageA(const MSG* message);
// Default processing: WM_CLOSE destroys the window, WM_SETCURSOR over the client area sets the class
// cursor (TRUE), WM_SYSCOMMAND closes, minimises or restores; everything else answers 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Test hooks. The user brings a window of this process to the front (WA_ACTIVE, or WA_CLICKACTIVE when
// clicked) or switches to another program (WA_INACTIVE; nothing happens unless the window is in front).
BOOL SetWindowActivationForTest(HWND window, WORD state);
// Waits at most the given milliseconds until the calling thread's queue holds a message (sent, posted
// or the quit message); true when it does.
bool WaitForMessagesForTest(DWORD milliseconds);

}  // namespace win32
