// The Windows type names, result codes and handle kinds the game uses, in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win32 {

using BYTE = std::uint8_t;
using WCHAR = char16_t;  // one UTF-16 code unit
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using BOOL = std::int32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using HRESULT = std::int32_t;
using SIZE_T = std::size_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ATOM = std::uint16_t;

// Conditions should be tested against FALSE, as CreateWaitableTimerA does with manualReset: a BOOL
// is an int, and any non-zero value counts as true, not just 1.
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Every kernel object (thread, event, semaphore, timer, file, ...) derives from this; a HANDLE is a
// pointer to one. The platform checks every handle it is given against its table of live objects.
class CKernelObject;
using HANDLE = CKernelObject*;

// This and the handle types below are declared without a definition, so other code can pass the
// pointers but not look inside. Each has its own struct, so the compiler refuses a window where a
// menu or a kernel handle is expected.
class CWindow;
using HWND = CWindow*;
struct SInstance;
using HINSTANCE = SInstance*;
struct SMenu;
using HMENU = SMenu*;
struct SRegKey;
using HKEY = SRegKey*;

// By Windows convention right and bottom lie just outside the area, so the width is right - left:
// 10 to 30 is 20 wide.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct POINT {
    LONG x;
    LONG y;
};

// Two views of the same 8 bytes. The low half comes first, which matches QuadPart on a
// little-endian processor. The sign lives in HighPart: -1 is LowPart 0xFFFFFFFF with HighPart -1.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

// Used by pointer only; CreateThread and CreateWaitableTimerA ignore the argument.
struct SECURITY_ATTRIBUTES;

// 100-ns intervals since 1601-01-01 (UTC).
struct FILETIME {
    // The value is high * 2^32 + low. The struct is aligned for 32-bit members only, so join the
    // halves by value rather than casting its address to a 64-bit pointer.
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// Result codes, with their documented values.
inline constexpr HRESULT S_OK = 0;
// Not negative, so SUCCEEDED accepts it; code that must tell it from full success compares with
// S_OK.
inline constexpr HRESULT S_FALSE = 1;
// Failure codes have the top bit set. They are written as unsigned and cast because the value does
// not fit a positive HRESULT; the cast makes it negative, which is what FAILED tests.
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
// Low word 0x57 is 87, so this equals HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER).
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
// HRESULT_FROM_WIN32(ERROR_UNSUPPORTED_TYPE).
inline constexpr HRESULT E_UNSUPPORTED_TYPE = static_cast<HRESULT>(0x8007065Eu);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Zero is a case of its own, since setting the high bits would turn success into the failure
// 0x80070000. Other codes keep their low 16 bits: 1630 is 0x65E and gives 0x8007065E. Do not pass
// an HRESULT: 0x80004005 would become 0x80074005.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
    return error == 0 ? S_OK : static_cast<HRESULT>((error & 0xFFFFu) | 0x80070000u);
}

// GetLastError values.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
// CreateThread reports this when the system answers EAGAIN or ENOMEM.
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_BAD_ARGUMENTS = 160;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_MORE_DATA = 234;
// Not proof of failure by itself: SetWaitableTimer leaves it while returning TRUE when resume is
// set, so check the result first.
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_TIMEOUT = 1460;

// ---- Threads, synchronisation, timers and time ----
inline constexpr DWORD ERROR_TOO_MANY_POSTS = 298;

// Same bits as WAIT_FAILED, but this one is a timeout argument and the other a result.
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
// Start of a range: a wait on several handles answers WAIT_OBJECT_0 plus the index of the one that
// ended it. With 64 handles at most that is 0 to 63, below WAIT_TIMEOUT.
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 0x102;
// Unsigned, so compare for equality; a test for less than 0 is never true.
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Also the exit code a thread object starts with. A routine that returns 259 looks as if it were
// still running, so wait on the handle to be certain.
inline constexpr DWORD STILL_ACTIVE = 259;
// The only flag CreateThread accepts; any other bit makes it fail.
inline constexpr DWORD CREATE_SUSPENDED = 0x4;

// The levels have gaps: -2 to 2, with -15 and 15 apart. SetThreadPriority looks for an exact
// match, so -3 is refused rather than rounded.
inline constexpr INT THREAD_PRIORITY_IDLE = -15;
inline constexpr INT THREAD_PRIORITY_LOWEST = -2;
inline constexpr INT THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr INT THREAD_PRIORITY_NORMAL = 0;
inline constexpr INT THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr INT THREAD_PRIORITY_HIGHEST = 2;
inline constexpr INT THREAD_PRIORITY_TIME_CRITICAL = 15;

// PF_ values are bit positions in the processor feature mask, not masks: 3 stands for 1 << 3. A
// new one must stay below 64 to be found.
inline constexpr DWORD PF_MMX_INSTRUCTIONS_AVAILABLE = 3;
// Set from the processor's SSE bit; PF_XMMI64 below is set from SSE2.
inline constexpr DWORD PF_XMMI_INSTRUCTIONS_AVAILABLE = 6;
inline constexpr DWORD PF_3DNOW_INSTRUCTIONS_AVAILABLE = 7;
inline constexpr DWORD PF_RDTSC_INSTRUCTION_AVAILABLE = 8;
inline constexpr DWORD PF_XMMI64_INSTRUCTIONS_AVAILABLE = 10;
inline constexpr DWORD PF_SSE3_INSTRUCTIONS_AVAILABLE = 13;
// ---- end of threads, synchronisation, timers and time ----

// ---- Files, folders, registry, shell folders and locale (win32_file.h, win32_path.h,
// win32_registry.h, win32_shell.h) ----

using ULONG_PTR = std::uintptr_t;
using LANGID = WORD;
using GEOID = LONG;
using GEOCLASS = DWORD;
using REGSAM = DWORD;
using LSTATUS = LONG;

// Unlike LARGE_INTEGER, the high half is unsigned too. Useful for joining two DWORDs: LowPart 5
// and HighPart 1 make 4,294,967,301.
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};

// Only the offset form is used: a positioned read or write on a synchronous handle (hEvent is not
// signalled; the call returns when the transfer is done).
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    // The low half of a 64-bit file position, with OffsetHigh above it: 5 GiB is Offset 0x40000000
    // and OffsetHigh 1.
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};

// The weekday stands between month and day, so a positional initialiser must follow that order.
// Months count from 1, weekdays from 0 for Sunday.
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// As an array size it includes the terminator, so cFileName below holds 259 characters at most.
inline constexpr DWORD MAX_PATH = 260;

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    // The high half comes first here, the reverse of FILETIME; the size is high * 2^32 + low.
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[MAX_PATH];
    char cAlternateFileName[14];
};

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
// Sharing values are separate bits to be combined; 0 shares nothing.
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;
// The five creation modes are alternatives, not flags: CREATE_NEW | CREATE_ALWAYS would be 3,
// which is OPEN_EXISTING.
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;
inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
// Every bit is set, FILE_ATTRIBUTE_DIRECTORY included, so compare with this value before testing
// single attributes.
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr UINT DRIVE_UNKNOWN = 0;
inline constexpr UINT DRIVE_NO_ROOT_DIR = 1;
inline constexpr UINT DRIVE_REMOVABLE = 2;
inline constexpr UINT DRIVE_FIXED = 3;
inline constexpr UINT DRIVE_REMOTE = 4;
inline constexpr UINT DRIVE_CDROM = 5;
inline constexpr UINT DRIVE_RAMDISK = 6;

inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_BAD_NETPATH = 53;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
inline constexpr DWORD ERROR_DIRECTORY = 267;
inline constexpr DWORD ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr DWORD ERROR_UNSUPPORTED_TYPE = 1630;

// ---- end of files, folders, registry, shell folders and locale ----

// ---- Windows, messages, cursors and message boxes (win32_window.h, win32_message_box.h,
// win32_instance.h) ----

struct SIcon;
using HICON = SIcon*;
using HCURSOR = HICON;
// HGDIOBJ and HBRUSH are the same pointer type, so a brush passes as a general object without a
// cast.
struct SGdiObject;
using HGDIOBJ = SGdiObject*;
using HBRUSH = HGDIOBJ;
using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

constexpr WORD LOWORD(std::uintptr_t value) { return static_cast<WORD>(value & 0xFFFFu); }
// Takes bits 16 to 31 and drops anything above: 0x00050003 gives 5. The result is unsigned, so a
// packed negative coordinate must be cast to a signed 16-bit type first.
constexpr WORD HIWORD(std::uintptr_t value) { return static_cast<WORD>((value >> 16) & 0xFFFFu); }
// The high word is widened before the shift; as a plain int, 0x8000 << 16 would reach the sign bit
// and could spread into the upper half. Low 3 and high 5 give 0x00050003.
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
    return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16);
}

// Separate from ERROR_INVALID_HANDLE because a window is not a kernel object.
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_INVALID_MENU_HANDLE = 1401;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
inline constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
inline constexpr DWORD ERROR_INVALID_INDEX = 1413;
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
// ---- end of windows, messages, cursors and message boxes ----

}  // namespace win32
