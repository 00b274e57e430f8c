#include "ui/menu/menu_screen.h"

#include "game/seams/seam_log.h"
#include "draw2d/ui_memory.h"
#include "ui/menu/screens/character_choice_screen.h"
#include "ui/menu/screens/equip_screen.h"
#include "ui/menu/screens/level_cap_screen.h"
#include "ui/menu/screens/topic_list_screen.h"

void CMenuScreen::OnEnter(const std::int32_t* /*words*/) {
    updated = 0;
}

std::int32_t CMenuScreen::Update(float /*step*/) {
    if (updated != 0 || startSignalled != 0) return 0;
    updated = 1;
    RecordSeamCall("CMenuScreen::End");
    if (CScreenManager* manager = GetScreenManager()) manager->Back(CScreenManager::kNoScreen, 0, 0, 0, 0);
    return 0;
}

void CMenuScreen::RefreshList() {
    RecordSeamCall("CMenuScreen::RefreshList");
}

CHubScreen* CreateMenuScreen(std::int32_t id) {
    if (id < 0 || id >= CScreenManager::kScreenCount) return nullptr;
    switch (id) {
        case CCharacterChoiceScreen::kId:
            return NewUiObject<CCharacterChoiceScreen>();
        case CEquipScreen::kId:
            return NewUiObject<CEquipScreen>();
        case CLevelCapScreen::kId:
            return NewUiObject<CLevelCapScreen>();
        case CTopicListScreen::kId:
            return NewUiObject<CTopicListScreen>();
        case CSettingsTopScreen::kId:
            return NewUiObject<CSettingsTopScreen>();
        default:
            return NewUiObject<CMenuScreen>(id);
    }
}

bool IsBuiltMenuScreen(std::int32_t id) {
    switch (id) {
        case CCharacterChoiceScreen::kId:
        case CEquipScreen::kId:
        case CLevelCapScreen::kId:
        case CTopicListScreen::kId:
        case CSettingsTopScreen::kId:
            return true;
        default:
            return false;
    }
}
