/*
 * Keeps one non-owning global pointer: the setter overwrites it and the getter returns it.
 */
#include "game/battle/battle_request_service.h"

namespace {
IBattleRequestService* g_service = nullptr;
}  // namespace

void SetBattleRequestService(IBattleRequestService* service) {
    g_service = service;
}

IBattleRequestService* GetBattleRequestService() {
    return g_service;
}
