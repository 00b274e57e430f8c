#include "ui/menu/result/menu_page_screen.h"

#include <typeinfo>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "draw2d/ui_memory.h"
#include "tests/ui/menu/result/result_page_fixture.h"
#include "ui/menu/result/experience_page.h"
#include "ui/menu/result/grade_page.h"
#include "ui/menu/result/growth_item_page.h"

namespace {

class MenuPageScreenTest : public CResultPageFixture {};

// Each id comes as its own page class; ids outside 28..35 make none.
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
        EXPECT_EQ(typeid(*made) == typeid(CMenuPageScreen), false) << id;
        DeleteResultPage(made);
    }
}

// Every page lives on the UI allocator, the growth item page's large table too: the safe allocator keeps only
// a small reserve once the pools are carved, too small for it in the game.
TEST_F(MenuPageScreenTest, PagesAreMadeOnTheUiAllocator) {
    zuno::IMemoryAllocator* ui = GetPool(kUiPool);
    const std::int32_t uiBefore = ui->BytesInUse();
    const std::int32_t safeBefore = GetMasterHeap()->BytesInUse();
    CMenuPageScreen* page = CreateResultPage(CMenuPageScreen::kGrowthItems);
    ASSERT_NE(page, nullptr);
    EXPECT_GE(ui->BytesInUse() - uiBefore, static_cast<std::int32_t>(sizeof(CGrowthItemPage)));
    EXPECT_EQ(GetMasterHeap()->BytesInUse(), safeBefore);
    DeleteResultPage(page);
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(ui->BytesInUse(), uiBefore);
}

}  // namespace
