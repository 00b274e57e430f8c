#include "ui/menu/screens/second_player_indicator.h"

#include "game/seams/seam_log.h"
#include "ui/draw/ui_memory.h"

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
    if (g_indicator != nullptr) return g_indicator;
    g_indicator = NewUiObject<CSecondPlayerIndicator>();
    if (g_indicator == nullptr) return nullptr;
    g_indicator->Create();
    return g_indicator;
}

void ReleaseSecondPlayerIndicator() {
    DeleteMenuWindow(g_indicator);
}
