#include "ui/menu/menu_screen.h"

#include "game/seams/seam_log.h"
#include "ui/draw/ui_memory.h"

std::int32_t CMenuScreen::Update(float /*step*/) {
    RecordSeamCall("CMenuScreen::End");
    if (CScreenManager* manager = GetScreenManager())
        manager->BackRequest({CScreenManager::kNoScreen, {}, CScreenRequest::kNoDialog, {}});
    return 0;
}

CHubScreen* CreateMenuScreen(std::int32_t id) {
    if (id == CSettingsTopScreen::kId) return NewUiObject<CSettingsTopScreen>();
    return NewUiObject<CMenuScreen>(id);
}
