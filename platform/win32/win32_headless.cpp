#include "platform/win32/win32_headless.h"

#include <atomic>
#include <charconv>
#include <string>

#include "platform/win32/win32_env.h"

namespace win32 {

namespace {
std::atomic<std::uint64_t> presentedFrames{0};
std::atomic<FrameLimitHandler> limitHandler{nullptr};
std::atomic<FrameLimitCondition> limitCondition{nullptr};
std::atomic<bool> limitReached{false};
}  // namespace

void NotifyFramePresented() {
    const std::uint64_t count = presentedFrames.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::uint64_t limit = GetHeadlessFrameLimit();
    if (limit == 0 || count < limit || limitReached.load()) return;
    if (FrameLimitCondition condition = limitCondition.load(); condition != nullptr && !condition()) return;
    if (limitReached.exchange(true)) return;
    if (FrameLimitHandler handler = limitHandler.load()) handler();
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

void SetFrameLimitHandler(FrameLimitHandler handler) { limitHandler.store(handler); }

void SetFrameLimitConditionForTest(FrameLimitCondition condition) {
    limitCondition.store(condition);
}

void ResetPresentedFramesForTest() {
    presentedFrames.store(0, std::memory_order_relaxed);
    limitReached = false;
}

}  // namespace win32
