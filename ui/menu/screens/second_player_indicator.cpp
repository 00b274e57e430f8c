#include "ui/menu/screens/second_player_indicator.h"

#include "game/seams/seam_log.h"

namespace {

CSecondPlayerIndicator* g_indicator = nullptr;

}  // namespace

std::int32_t CSecondPlayerIndicator::OnUpdate(float /*step*/) {
    return state == kStateOff ? 0 : 1;
}

void CSecondPlayerIndicator::OnDraw(std::int32_t /*layer*/) {
    RecordSeamCall("CSecondPlayerIndicator::OnDraw");
}

CSecondPlayerIndicator* GetSecondPlayerIndicator() {
    return GetOrCreateMenuWindow(g_indicator);
}

void ReleaseSecondPlayerIndicator() {
    DeleteMenuWindow(g_indicator);
}
