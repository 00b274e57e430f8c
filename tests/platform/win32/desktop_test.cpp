/*
 * Checks how the desktop size is taken from its environment variable, with 1920 by 1080 as the
 * fallback, and how a test can override it.
 */
#include "platform/win32/win32_desktop.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace win32;

struct SDesktopCase {
    const char* setting;
    LONG width;
    LONG height;
    bool usable;  // the start-up check lets the run go on
};

class DesktopSetting : public ::testing::TestWithParam<SDesktopCase> {
protected:
    void TearDown() override { ::unsetenv("VARNHOLT_DESKTOP"); }
};

TEST_P(DesktopSetting, ParsesOrFallsBack) {
    const SDesktopCase& c = GetParam();
    if (c.setting != nullptr) ::setenv("VARNHOLT_DESKTOP", c.setting, 1);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), c.width);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), c.height);
    std::string error;
    EXPECT_EQ(CheckDesktopSetting(&error), c.usable);
    if (!c.usable) {
        // Adding c.setting to the text needs a non-null pointer; the unset case is usable, so it
        // never gets here.
        EXPECT_EQ(error, std::string("VARNHOLT_DESKTOP: '") + c.setting +
                             "' is not WxH with both sides from 1 to 16384");
    }
}

// An unset variable is fine, while a bad one falls back to the same size but fails the check. A
// capital X is accepted; 99999 is over the limit of 16384.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopSetting,
    ::testing::Values(SDesktopCase{nullptr, 1920, 1080, true}, SDesktopCase{"1024x768", 1024, 768, true},
                      SDesktopCase{"1280X1024", 1280, 1024, true}, SDesktopCase{"1280x", 1920, 1080, false},
                      SDesktopCase{"x720", 1920, 1080, false}, SDesktopCase{"0x720", 1920, 1080, false},
                      SDesktopCase{"-1280x720", 1920, 1080, false},
                      SDesktopCase{"1280x720junk", 1920, 1080, false},
                      SDesktopCase{"99999x720", 1920, 1080, false}));

TEST(Desktop, TestOverrideWinsUntilCleared) {
    SetDesktopSizeForTest({1600, 1200});
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1600);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1200);
    // A size of zero by zero removes the override instead of setting an empty desktop.
    SetDesktopSizeForTest({0, 0});
    EXPECT_EQ(GetDesktopSize().width, 1920);
}

}  // namespace
