#include "ui/battle/hud_banner_widget.h"

#include "game/seams/seam_log.h"

namespace {

CHudBannerWidget g_banners[2];

}  // namespace

void CHudBannerWidget::PostBanner(std::uint32_t bannerKind, std::uint32_t bannerValue) {
    RecordSeamCall("CHudBannerWidget::PostBanner");
    kind = bannerKind;
    value = bannerValue;
}

CHudBannerWidget* GetHudBannerWidget(std::int32_t slot) {
    return slot == 0 || slot == 1 ? &g_banners[slot] : nullptr;
}
