/*
 * Writes each debug text to standard error and keeps a copy that tests read back; one lock covers
 * both, so lines and copies stay in the same order.
 */
#include "platform/win32/win32_debug.h"

#include <cstdio>
#include <mutex>

namespace win32 {

namespace {

struct SDebugOutput {
    std::mutex lock;
    std::vector<std::string> texts;
};

SDebugOutput& Output() {
    static SDebugOutput output;
    return output;
}

}  // namespace

void OutputDebugStringA(const char* text) {
    if (text == nullptr) return;
    // Trailing newlines go because the print adds its own: "a\n\n" is stored as "a", and "\n" as
    // an empty text.
    std::string line(text);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    SDebugOutput& output = Output();
    std::lock_guard<std::mutex> guard(output.lock);
    std::fprintf(stderr, "%s\n", line.c_str());
    output.texts.push_back(std::move(line));
}

std::vector<std::string> GetDebugOutputForTest() {
    SDebugOutput& output = Output();
    std::lock_guard<std::mutex> guard(output.lock);
    return output.texts;
}

void ResetDebugOutputForTest() {
    SDebugOutput& output = Output();
    std::lock_guard<std::mutex> guard(output.lock);
    output.texts.clear();
}

}  // namespace win32
