#include "ui/menu/result/menu_page_screen.h"

#include "game/seams/seam_log.h"

std::int32_t CMenuPageScreen::Create() {
    RecordSeamCall("CMenuPageScreen::Create");
    return 1;
}

void CMenuPageScreen::Destroy() {}

void CMenuPageScreen::OnEnter(const std::int32_t (& /*params*/)[5]) {
    RecordSeamCall("CMenuPageScreen::OnEnter");
    mode = 0;
}

std::int32_t CMenuPageScreen::Update(float /*step*/) {
    RecordSeamCall("CMenuPageScreen::Update");
    return 1;
}

void CMenuPageScreen::Draw() {}
