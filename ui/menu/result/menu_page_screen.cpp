#include "ui/menu/result/menu_page_screen.h"


#include "game/seams/seam_log.h"
#include "ui/menu/result/bond_page.h"
#include "ui/menu/result/experience_page.h"
#include "ui/menu/result/grade_page.h"
#include "ui/menu/result/growth_item_page.h"

void CMenuPageScreen::OnEnter(const std::int32_t* /*params*/) {
    mode = 0;
}

std::int32_t CMenuPageScreen::Update(float /*step*/) {
    RecordSeamCall("CMenuPageScreen::Update");
    return 1;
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
        default:
            break;
    }
    if (id < CMenuPageScreen::kGrade || id > CMenuPageScreen::kOnlinePoints) return nullptr;
    return NewUiObject<CMenuPageScreen>(id);
}

void DeleteResultPage(CMenuPageScreen*& page) {
    DeleteUiObject(page);
}
