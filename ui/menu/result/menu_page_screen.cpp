/*
 * Turns a result page id into an object of the page class that handles it, and releases such an
 * object again through the matching UI allocator call.
 */
#include "ui/menu/result/menu_page_screen.h"

#include "ui/menu/result/board_result_page.h"
#include "ui/menu/result/bond_page.h"
#include "ui/menu/result/experience_page.h"
#include "ui/menu/result/grade_page.h"
#include "ui/menu/result/growth_item_page.h"
#include "ui/menu/result/money_result_page.h"
#include "ui/menu/result/record_slot_page.h"

// The base keeps no parameters and only rewinds the sub-state that GetMode reports; a page with
// its own phase, like the growth item page, has to reset that in its override.
void CMenuPageScreen::OnEnter(const std::int32_t* /*params*/) {
    mode = 0;
}

CMenuPageScreen* CreateResultPage(std::int32_t id) {
    switch (id) {
        case CMenuPageScreen::kGrade:
            return NewUiObject<CGradePage>();
        case CMenuPageScreen::kExperience:
            return NewUiObject<CExperiencePage>();
        case CMenuPageScreen::kBonds:
            return NewUiObject<CBondResultPage>();
        case CMenuPageScreen::kGrowthItems:
            return NewUiObject<CGrowthItemPage>();
        case CMenuPageScreen::kRecordSlots:
            return NewUiObject<CRecordSlotPage>();
        case CMenuPageScreen::kCompletion:
            return NewUiObject<CBoardResultPage>();
        case CMenuPageScreen::kMoneyTally:
            return NewUiObject<CMoneyResultPage>();
        case CMenuPageScreen::kOnlinePoints:
            return NewUiObject<COnlinePointsPage>();
        // A new page id needs its own case above, or it ends here and yields null.
        default:
            return nullptr;
    }
}

// Pages come from NewUiObject, so they must be released here and not with a plain delete.
void DeleteResultPage(CMenuPageScreen*& page) {
    DeleteUiObject(page);
}
