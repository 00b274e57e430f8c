/*
 * Holds one unowned pointer to the HUD service, null until set and replaceable.
 */
#include "game/battle/battle_hud_service.h"

namespace {
IBattleHudService* g_service = nullptr;
}  // namespace

void SetBattleHudService(IBattleHudService* service) {
    g_service = service;
}

IBattleHudService* GetBattleHudService() {
    return g_service;
}
