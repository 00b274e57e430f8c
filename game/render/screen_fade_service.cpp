/*
 * Holds one global service pointer, which the setter replaces without deleting the old one.
 */
#include "game/render/screen_fade_service.h"

namespace {
IScreenFadeService* g_service = nullptr;
}  // namespace

void SetScreenFadeService(IScreenFadeService* service) {
    g_service = service;
}

IScreenFadeService* GetScreenFadeService() {
    return g_service;
}
