// Message boxes. Headless: a box prints its caption and text on standard error and answers at once,
// with the answer a test scripted or else the default below; every box is recorded for tests.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/win32_types.h"

namespace win32 {

// Buttons (the low four bits), icons and placement.
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_TOPMOST = 0x40000;

inline constexpr INT IDOK = 1;
inline constexpr INT IDYES = 6;
inline constexpr INT IDNO = 7;

// OK and Yes/No boxes; other button sets fail with 0 and ERROR_NOT_SUPPORTED, an owner that is not a
// window with 0 and ERROR_INVALID_WINDOW_HANDLE. Without a scripted answer an OK box answers IDOK and a
// Yes/No box IDYES only while the platform itself is closing the window (frame limit, interrupt), else
// IDNO. A null caption reads "Error". Thread-safe.
INT MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

struct SMessageBoxRecord {
    HWND owner;
    std::string caption;
    std::string text;
    UINT type;
    INT answer;
};

// Test hooks: answers taken by the next boxes in order, the boxes shown so far, and a fresh start.
void ScriptMessageBoxAnswerForTest(INT answer);
std::vector<SMessageBoxRecord> GetMessageBoxRecordsForTest();
void ResetMessageBoxesForTest();

}  // namespace win32
