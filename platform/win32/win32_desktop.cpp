/*
 * Works out the desktop size that the metrics and other callers see. A test override wins, then a
 * VARNHOLT_DESKTOP that parses, then the default; without an override the setting is read anew on
 * each call.
 */
#include "platform/win32/win32_desktop.h"

#include <atomic>
#include <charconv>
#include <string>

#include "platform/win32/win32_env.h"

namespace win32 {

namespace {

constexpr SDesktopSize kDefaultDesktop = {1920, 1080};
constexpr LONG kLargestSide = 16384;

// Both sides are packed into one word, so a reader never sees the width of one override with the
// height of another: 800 x 600 is 800 << 32 | 600. Zero means no override, which is why
// SetDesktopSizeForTest stores zero unless both sides are positive.
std::atomic<std::uint64_t> testOverride{0};

bool ParseSide(const char* first, const char* last, LONG& out) {
    // The number must fill the whole range, so "1920x1080 " fails on the trailing space and
    // "x1080" on an empty width.
    auto [end, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && end == last && out > 0 && out <= kLargestSide;
}

bool ParseDesktop(const std::string& text, SDesktopSize& size) {
    const std::size_t x = text.find_first_of("xX");
    return x != std::string::npos && ParseSide(text.data(), text.data() + x, size.width) &&
           ParseSide(text.data() + x + 1, text.data() + text.size(), size.height);
}

}  // namespace

SDesktopSize GetDesktopSize() {
    const std::uint64_t packed = testOverride.load(std::memory_order_relaxed);
    if (packed != 0) return {static_cast<LONG>(packed >> 32), static_cast<LONG>(packed & 0xFFFFFFFFu)};

    SDesktopSize size{};
    return ParseDesktop(GetPlatformSetting("VARNHOLT_DESKTOP"), size) ? size : kDefaultDesktop;
}

bool CheckDesktopSetting(std::string* error) {
    const std::string text = GetPlatformSetting("VARNHOLT_DESKTOP");
    SDesktopSize size{};
    if (text.empty() || ParseDesktop(text, size)) return true;
    *error = "VARNHOLT_DESKTOP: '" + text + "' is not WxH with both sides from 1 to 16384";
    return false;
}

void SetDesktopSizeForTest(SDesktopSize size) {
    const std::uint64_t packed = (size.width > 0 && size.height > 0)
                                     ? (static_cast<std::uint64_t>(size.width) << 32) |
                                           static_cast<std::uint32_t>(size.height)
                                     : 0;
    testOverride.store(packed, std::memory_order_relaxed);
}

INT GetSystemMetrics(INT index) {
    const SDesktopSize size = GetDesktopSize();
    switch (index) {
        case SM_CXSCREEN:
            return size.width;
        case SM_CYSCREEN:
            return size.height;
        default:
            return 0;
    }
}

}  // namespace win32
