/*
 * Runs the one global caption banner from a single timer: below zero it is hidden, from zero up it
 * is showing. Show restarts the timer, Update advances it and hides the banner again at the end,
 * and Draw only logs. The service's update, draw and show calls are skipped while no banner
 * exists, so a caption shown before creation is lost.
 */
#include "ui/caption_banner.h"

#include "app/game_singleton.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_texture.h"
#include "game/seams/seam_log.h"

namespace {
CCaptionBanner* g_banner = nullptr;
}  // namespace

void CCaptionBanner::Show(std::uint32_t index, std::int32_t placement) {
    RecordSeamCall("CCaptionBanner::Show");
    captionIndex = static_cast<std::uint16_t>(index);
    kind = placement;
    timer = 0.0f;
}

std::int32_t CCaptionBanner::Update(float step) {
    if (timer < 0.0f) return 0;
    timer += step;
    // The step that runs out still returns 1: 3.99 + 0.02 = 4.01 hides the banner, and the next
    // call returns 0.
    if (timer > kShowSeconds) timer = kHidden;
    return 1;
}

void CCaptionBanner::Draw() {
    if (timer < 0.0f) return;
    RecordSeamCall("CCaptionBanner::Draw");
}

CCaptionBanner* GetCaptionBanner() {
    return g_banner;
}

int CreateCaptionBanner() {
    CCaptionBanner* banner =
        CreateGameSingleton<CCaptionBanner, &CCaptionBanner::allocator>(g_banner, GetPool(11));
    return banner != nullptr ? 1 : 0;
}

void DestroyCaptionBanner() {
    ReleaseGameSingleton<CCaptionBanner, &CCaptionBanner::allocator>(g_banner, [](CCaptionBanner* banner) {
        banner->timer = CCaptionBanner::kHidden;
        // The layout goes back through the banner's own allocator, so this has to run while the
        // banner still exists.
        if (banner->layout != nullptr) banner->allocator->Free(banner->layout);
        if (banner->texture != nullptr) banner->texture->Release();
    });
}

int CCaptionBannerService::CreateBanner() {
    return CreateCaptionBanner();
}

void CCaptionBannerService::UpdateBanner(float step) {
    if (CCaptionBanner* banner = GetCaptionBanner()) banner->Update(step);
}

void CCaptionBannerService::DrawBanner() {
    if (CCaptionBanner* banner = GetCaptionBanner()) banner->Draw();
}

void CCaptionBannerService::ShowBanner(std::uint32_t text, std::int32_t kind) {
    if (CCaptionBanner* banner = GetCaptionBanner()) banner->Show(text, kind);
}

void CCaptionBannerService::DestroyBanner() {
    DestroyCaptionBanner();
}
