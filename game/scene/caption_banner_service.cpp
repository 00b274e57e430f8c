/*
 * Holds one unowned service pointer, null until set, that scenes fetch on each use.
 */
#include "game/scene/caption_banner_service.h"

namespace {
ICaptionBannerService* g_service = nullptr;
}  // namespace

void SetCaptionBannerService(ICaptionBannerService* service) {
    g_service = service;
}

ICaptionBannerService* GetCaptionBannerService() {
    return g_service;
}
