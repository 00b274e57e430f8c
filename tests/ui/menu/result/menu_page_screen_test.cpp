#include "ui/menu/result/menu_page_screen.h"

#include <cstring>

#include <gtest/gtest.h>

#include "game/seams/seam_log.h"

namespace {

// The result state counts on a page ending: the least form ends at its first update, whatever it was given.
TEST(MenuPageScreen, APageEndsAtItsFirstUpdate) {
    TakeSeamCalls();
    CMenuPageScreen page(CMenuPageScreen::kExperience);
    EXPECT_EQ(page.GetId(), 29);
    EXPECT_EQ(page.Create(), 1);
    const std::int32_t params[5] = {3, 0, 0, 0, 0};
    page.OnEnter(params);
    EXPECT_EQ(page.GetMode(), 0);
    EXPECT_NE(page.Update(1.0f), 0);
    const auto calls = TakeSeamCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_STREQ(calls[0].name, "CMenuPageScreen::Create");
    EXPECT_STREQ(calls[1].name, "CMenuPageScreen::OnEnter");
    EXPECT_STREQ(calls[2].name, "CMenuPageScreen::Update");
}

}  // namespace
