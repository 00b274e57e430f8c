#include "ui/resources/menu_background.h"

#include "game/seams/seam_log.h"

namespace {

CMenuBackground g_menuBackground;

}  // namespace

int CMenuBackground::Load() {
    RecordSeamCall("CMenuBackground::Load");
    loaded.store(1, std::memory_order_release);
    return 1;
}

void CMenuBackground::Release() {
    RecordSeamCall("CMenuBackground::Release");
    loaded.store(0, std::memory_order_release);
}

CMenuBackground& GetMenuBackground() {
    return g_menuBackground;
}
