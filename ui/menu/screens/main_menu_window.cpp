#include "ui/menu/screens/main_menu_window.h"

#include "game/seams/seam_log.h"

int CMainMenuWindow::Create() {
    RecordSeamCall("CMainMenuWindow::Create");
    return 1;
}

void CMainMenuWindow::Destroy() {
    RecordSeamCall("CMainMenuWindow::Destroy");
}

std::int32_t CMainMenuWindow::Update(float /*step*/) {
    const std::int32_t handed = result;
    result = kResultNone;
    return handed;
}

void CMainMenuWindow::Draw() {
    RecordSeamCall("CMainMenuWindow::Draw");
}

void CMainMenuWindow::Close() {
    RecordSeamCall("CMainMenuWindow::Close");
    result = kResultChosen;
}
