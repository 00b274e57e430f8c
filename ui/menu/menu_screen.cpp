/*
 * Makes the menu screens by id: the factory gives an id's own class where it has a case, otherwise
 * a plain CMenuScreen for the rest of the valid range. That plain screen, once entered, asks the
 * screen manager to go back at its first update, so a menu that opens it returns instead of
 * waiting there. IsBuiltMenuScreen lists the same ids as the factory's cases, so the two switches
 * must change together.
 */
#include "ui/menu/menu_screen.h"

#include "game/seams/seam_log.h"
#include "draw2d/ui_memory.h"
#include "flow/scene_state_manager.h"
#include "ui/menu/screens/character_choice_screen.h"
#include "ui/menu/screens/character_growth_screen.h"
#include "ui/menu/screens/character_viewer_screen.h"
#include "ui/menu/screens/collection_top_screen.h"
#include "ui/menu/screens/companion_record_screen.h"
#include "ui/menu/screens/companion_screen.h"
#include "ui/menu/screens/equip_screen.h"
#include "ui/menu/screens/level_cap_screen.h"
#include "ui/menu/screens/material_list_screen.h"
#include "ui/menu/screens/top_menu_screen.h"
#include "ui/menu/screens/topic_list_screen.h"
#include "ui/menu/screens/viewer_variant_list.h"
#include "ui/menu/settings/button_config_screen.h"
#include "ui/menu/settings/game_options_screen.h"
#include "ui/menu/settings/settings_menu_screen.h"
#include "ui/menu/settings/settings_pages.h"
#include "ui/menu/settings/settings_screen.h"

void CMenuScreen::OnEnter(const std::int32_t* /*words*/) {
    // Entering the screen again lets its next update ask to go back once more; startSignalled is
    // left as it is.
    updated = 0;
}

std::int32_t CMenuScreen::Update(float /*step*/) {
    // A raised start signal holds the screen in place, so the owner polling SignalsStart can still
    // read it.
    if (updated != 0 || startSignalled != 0) return 0;
    // Set before Back, so a further update without a new OnEnter cannot send a second back
    // request.
    updated = 1;
    RecordSeamCall("CMenuScreen::End");
    // Without a manager the request is simply dropped, and updated stays 1 until the next entry.
    if (CScreenManager* manager = GetScreenManager()) manager->Back(CScreenManager::kNoScreen, 0, 0, 0, 0);
    return 0;
}

namespace {

constexpr std::int32_t kOnlineMenuState = 35;
constexpr std::int32_t kTopMenuState = 31;

}  // namespace

// An id without a case here answers false even where CreateMenuScreen would still give a plain
// CMenuScreen for it.
bool IsBuiltMenuScreen(std::int32_t id) {
    switch (id) {
        case CTopMenuScreen::kId:
        case CCharacterChoiceScreen::kId:
        case CEquipScreen::kId:
        case CLevelCapScreen::kId:
        case CCharacterGrowthScreen::kId:
        case CMaterialListScreen::kId:
        case CTopicListScreen::kId:
        case CSettingsMenuScreen::kId:
        case CCollectionTopScreen::kId:
        case CCollectionMenuScreen::kId:
        case CCharacterViewerScreen::kId:
        case CCompanionScreen::kId:
        case CCompanionRecordScreen::kId:
        case CPadOptionsScreen::kId:
        case CVolumeScreen::kId:
        case CGameOptionsScreen::kId:
        case CButtonConfigScreen::kId:
        case CDisplayMenuScreen::kId:
        case CDisplaySettingsPage::kId:
        case CGraphicsSettingsPage::kId:
            return true;
        default:
            return false;
    }
}

CHubScreen* CreateMenuScreen(std::int32_t id) {
    switch (id) {
        case CSettingsMenuScreen::kId:
            return NewUiObject<CSettingsMenuScreen>();
        case CPadOptionsScreen::kId:
            return NewUiObject<CPadOptionsScreen>();
        // The argument is settled by the scene state current at this call: state 31 gives 1, any
        // other 0.
        case CGameOptionsScreen::kId:
            // The top menu's game options offer the level alone.
            return NewUiObject<CGameOptionsScreen>(GetSceneStateManager().currentId == kTopMenuState ? 1 : 0);
        case CButtonConfigScreen::kId:
            return NewUiObject<CButtonConfigScreen>();
        case CVolumeScreen::kId:
            return NewUiObject<CVolumeScreen>();
        case CDisplayMenuScreen::kId:
            return NewUiObject<CDisplayMenuScreen>();
        case CDisplaySettingsPage::kId:
            return NewUiObject<CDisplaySettingsPage>();
        case CGraphicsSettingsPage::kId:
            return NewUiObject<CGraphicsSettingsPage>();
        // Likewise read at creation: state 35 gives 1, any other 0.
        case CTopMenuScreen::kId:
            // The online menu state's top screen has no settings command.
            return NewUiObject<CTopMenuScreen>(GetSceneStateManager().currentId == kOnlineMenuState ? 1 : 0);
        case CCollectionTopScreen::kId:
            return NewUiObject<CCollectionTopScreen>();
        case CCollectionMenuScreen::kId:
            return NewUiObject<CCollectionMenuScreen>();
        case CCharacterViewerScreen::kId: {
            auto* viewer = NewUiObject<CCharacterViewerScreen>();
            // The assignment runs from right to left, so both fields point to the same new list.
            // When that allocation fails both are null and the viewer is still returned, so a null
            // variantList is possible.
            if (viewer != nullptr) viewer->variantList = viewer->ownVariantList = NewUiObject<CViewerVariantList>();
            return viewer;
        }
        case CCharacterChoiceScreen::kId:
            return NewUiObject<CCharacterChoiceScreen>();
        case CEquipScreen::kId:
            return NewUiObject<CEquipScreen>();
        case CLevelCapScreen::kId:
            return NewUiObject<CLevelCapScreen>();
        case CCharacterGrowthScreen::kId:
            return NewUiObject<CCharacterGrowthScreen>();
        case CMaterialListScreen::kId:
            return NewUiObject<CMaterialListScreen>();
        case CTopicListScreen::kId:
            return NewUiObject<CTopicListScreen>();
        case CCompanionScreen::kId:
            return NewUiObject<CCompanionScreen>();
        case CCompanionRecordScreen::kId:
            return NewUiObject<CCompanionRecordScreen>();
        default:
            break;
    }
    // Only ids without a case above get here. Ids 0 to 69 pass on to the plain screen, while -1 or
    // 70 gives null before anything is allocated.
    if (id < 0 || id >= CScreenManager::kScreenCount) return nullptr;
    // The plain screen stores the requested id, so GetId still tells apart screens that share this
    // class.
    return NewUiObject<CMenuScreen>(id);
}
