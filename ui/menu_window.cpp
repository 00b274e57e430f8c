#include "ui/menu_window.h"

#include "game/seams/seam_log.h"

void CMenuWindow::Update(float /*step*/) {
    RecordSeamCall("CMenuWindow::Update");
}

void CMenuWindow::Draw(std::int32_t /*mode*/) {
    RecordSeamCall("CMenuWindow::Draw");
}

void CMenuWindow::Close() {
    RecordSeamCall("CMenuWindow::Close");
    open = 0;
}

void CMenuWindow::ForceOpen() {
    RecordSeamCall("CMenuWindow::ForceOpen");
    open = 1;
}

CMenuWindow* GetBackdropWindow() {
    static CMenuWindow window;
    return &window;
}

void DrawBackdrop(std::uint32_t /*colour*/, float /*value*/) {
    RecordSeamCall("DrawBackdrop");
}
