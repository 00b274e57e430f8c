/*
 * Runs hub and online menu pages through one screen class that leaves on the first Update after
 * OnEnter, and creates them only for ids within the screen manager's range.
 */
#include "ui/menu/screens/menu_family_screen.h"

#include "game/seams/seam_log.h"
#include "ui/draw/ui_memory.h"

std::int32_t CMenuFamilyScreen::Create() {
    RecordSeamCall("CMenuFamilyScreen::Create");
    return 1;
}

void CMenuFamilyScreen::Destroy() {
    RecordSeamCall("CMenuFamilyScreen::Destroy");
}

void CMenuFamilyScreen::OnEnter(const std::int32_t* /*words*/) {
    updated = 0;
}

std::int32_t CMenuFamilyScreen::Update(float /*step*/) {
    RecordSeamCall("CMenuFamilyScreen::Update");
    // OnEnter clears updated, so an entry asks for one Back at most; with startSignalled set the
    // page stays.
    if (updated != 0 || startSignalled != 0) return 0;
    updated = 1;
    if (CScreenManager* manager = GetScreenManager()) manager->Back(CScreenManager::kNoScreen, 0, 0, 0, 0);
    return 0;
}

void CMenuFamilyScreen::RefreshList() {
    RecordSeamCall("CMenuFamilyScreen::RefreshList");
}

CMenuFamilyScreen* CreateMenuFamilyScreen(std::int32_t id) {
    if (id < 0 || id >= CScreenManager::kScreenCount) return nullptr;
    return NewUiObject<CMenuFamilyScreen>(id);
}
