#include "ui/menu/result/menu_page_screen.h"

#include <gtest/gtest.h>

#include "game/seams/seam_log.h"
#include "tests/ui/menu/result/result_page_fixture.h"
#include "ui/menu/result/experience_page.h"
#include "ui/menu/result/grade_page.h"

namespace {

class MenuPageScreenTest : public CResultPageFixture {};

// The built pages come as their own classes, the others as the least page; ids outside 28..35 make none.
TEST_F(MenuPageScreenTest, CreateResultPageGivesEachIdItsPage) {
    for (std::int32_t id = 27; id <= 36; ++id) {
        CMenuPageScreen* made = CreateResultPage(id);
        if (id < 28 || id > 35) {
            EXPECT_EQ(made, nullptr) << id;
            continue;
        }
        ASSERT_NE(made, nullptr) << id;
        EXPECT_EQ(made->GetId(), id);
        EXPECT_EQ(dynamic_cast<CGradePage*>(made) != nullptr, id == 28) << id;
        EXPECT_EQ(dynamic_cast<CExperiencePage*>(made) != nullptr, id == 29) << id;
        DeleteResultPage(made);
    }
}

// The result state counts on a page not built yet ending: it ends at its first update, whatever it was given.
TEST_F(MenuPageScreenTest, APageNotBuiltYetEndsAtItsFirstUpdate) {
    TakeSeamCalls();
    Open<CMenuPageScreen>(CMenuPageScreen::kBonds, {3});
    EXPECT_EQ(page->GetMode(), 0);
    EXPECT_EQ(page->HasContent(), 1);
    EXPECT_NE(page->Update(1.0f), 0);
    const auto calls = TakeSeamCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_STREQ(calls[0].name, "CMenuPageScreen::Update");
}

}  // namespace
