#include "platform/win32/win32_headless.h"

#include <atomic>
#include <charconv>
#include <string>

#include <signal.h>

#include "platform/win32/win32_env.h"

namespace win32 {

namespace {
std::atomic<std::uint64_t> presentedFrames{0};
std::atomic<PlatformCloseHandler> closeHandler{nullptr};
std::atomic<FrameLimitCondition> limitCondition{nullptr};
std::atomic<bool> limitReached{false};
// Written by the signal handler, so lock-free.
std::atomic<int> interruptSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<bool> interruptClosed{false};

void TakeDefaultAction(int signal) {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Runs on whichever thread the signal lands, so it only stores and resets (both async-signal-safe); the
// presenting thread does the closing.
void OnInterrupt(int signal) {
    int none = 0;
    if (interruptSignal.compare_exchange_strong(none, signal)) {
        TakeDefaultAction(SIGINT);
        TakeDefaultAction(SIGTERM);
        return;
    }
    // A second signal that another thread took before the first one's reset.
    TakeDefaultAction(signal);
    raise(signal);
}
}  // namespace

void NotifyFramePresented() {
    const std::uint64_t count = presentedFrames.fetch_add(1, std::memory_order_relaxed) + 1;
    if (interruptSignal.load() != 0 && !interruptClosed.exchange(true)) {
        if (PlatformCloseHandler handler = closeHandler.load()) handler();
        return;
    }
    const std::uint64_t limit = GetHeadlessFrameLimit();
    if (limit == 0 || count < limit || limitReached.load()) return;
    if (FrameLimitCondition condition = limitCondition.load(); condition != nullptr && !condition()) return;
    if (limitReached.exchange(true)) return;
    if (PlatformCloseHandler handler = closeHandler.load()) handler();
}

std::uint64_t GetPresentedFrameCount() { return presentedFrames.load(std::memory_order_relaxed); }

std::uint64_t GetHeadlessFrameLimit() {
    const std::string text = GetPlatformSetting("VARNHOLT_FRAMES");
    std::uint64_t limit = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
    return (ec == std::errc() && end == text.data() + text.size()) ? limit : 0;
}

bool CheckFrameLimitSetting(std::string* error) {
    // An empty value is a mistake, not a way to ask for no limit: only an unset one means none.
    if (!IsPlatformSettingPresent("VARNHOLT_FRAMES") || GetHeadlessFrameLimit() >= 1) return true;
    const std::string text = GetPlatformSetting("VARNHOLT_FRAMES");
    *error = "VARNHOLT_FRAMES: '" + text + "' is not a whole number of 1 or more";
    return false;
}

void SetPlatformCloseHandler(PlatformCloseHandler handler) {
    closeHandler.store(handler);
}

void InstallInterruptHandlers() {
    struct sigaction action = {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    // One handler at a time per thread: the first runs to its end before the other signal is looked at.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int GetInterruptSignal() {
    return interruptSignal.load();
}

const char* GetInterruptSignalName() {
    switch (interruptSignal.load()) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        default:
            return nullptr;
    }
}

void SetFrameLimitConditionForTest(FrameLimitCondition condition) {
    limitCondition.store(condition);
}

void ResetPresentedFramesForTest() {
    presentedFrames.store(0, std::memory_order_relaxed);
    limitReached = false;
}

void ResetInterruptForTest() {
    interruptSignal = 0;
    interruptClosed = false;
}

}  // namespace win32
