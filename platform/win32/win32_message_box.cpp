/*
 * Answers a message box without showing one or waiting. The type and owner are checked first, then
 * the answer comes from the queue of scripted answers or, once that is empty, from a default for
 * the button set. The outcome is printed and recorded. The queue and the records share one lock,
 * which the test hooks take too.
 */
#include "platform/win32/win32_message_box.h"

#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_window.h"
#include "platform/win32/win32_window_local.h"

namespace win32 {

namespace {

constexpr UINT kButtonsMask = 0xF;

// The lock guards both members; answers leave the script from the front, and records are in the
// order the boxes were answered.
struct SMessageBoxes {
    std::mutex lock;
    std::deque<INT> script;
    std::vector<SMessageBoxRecord> records;
};

SMessageBoxes& Boxes() {
    static SMessageBoxes boxes;
    return boxes;
}

const char* AnswerName(INT answer) {
    switch (answer) {
        case IDOK:
            return "OK";
        case IDYES:
            return "Yes";
        case IDNO:
            return "No";
        default:
            return "?";
    }
}

}  // namespace

INT MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    // Icon and placement bits are masked off: 0x34, a warning with Yes/No, leaves 0x4.
    const UINT buttons = type & kButtonsMask;
    // A refused call returns before the lock, so it uses up no scripted answer and leaves no
    // record.
    if (buttons != MB_OK && buttons != MB_YESNO) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    if (owner != nullptr && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    SMessageBoxRecord record{owner, caption != nullptr ? caption : "Error", text != nullptr ? text : "", type,
                             0};

    SMessageBoxes& boxes = Boxes();
    // Held until the return, so the printed order matches the recorded one when several threads
    // show boxes.
    std::lock_guard<std::mutex> guard(boxes.lock);
    if (!boxes.script.empty()) {
        record.answer = boxes.script.front();
        boxes.script.pop_front();
    } else if (buttons == MB_YESNO) {
        record.answer = IsPlatformClosingWindow() ? IDYES : IDNO;
    } else {
        record.answer = IDOK;
    }
    std::fprintf(stderr, "[message box] %s: %s -> %s\n", record.caption.c_str(), record.text.c_str(),
                 AnswerName(record.answer));
    boxes.records.push_back(record);
    return record.answer;
}

void ScriptMessageBoxAnswerForTest(INT answer) {
    SMessageBoxes& boxes = Boxes();
    std::lock_guard<std::mutex> guard(boxes.lock);
    boxes.script.push_back(answer);
}

std::vector<SMessageBoxRecord> GetMessageBoxRecordsForTest() {
    SMessageBoxes& boxes = Boxes();
    std::lock_guard<std::mutex> guard(boxes.lock);
    // A copy made under the lock, so the caller can walk it while other threads add boxes.
    return boxes.records;
}

void ResetMessageBoxesForTest() {
    SMessageBoxes& boxes = Boxes();
    std::lock_guard<std::mutex> guard(boxes.lock);
    boxes.script.clear();
    boxes.records.clear();
}

}  // namespace win32
