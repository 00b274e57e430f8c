#include "game/render/post_effect_controller.h"

#include "app/game_object.h"
#include "game/seams/seam_log.h"

namespace {
CPostEffectController* g_controller = nullptr;
}

void CPostEffectParamSet::ReleaseTargets() {
    RecordSeamCall("CPostEffectParamSet::ReleaseTargets");
}

void CPostEffectParamSet::ReleaseTextures() {
    RecordSeamCall("CPostEffectParamSet::ReleaseTextures");
}

void CPostEffectParamSet::Reset() {
    RecordSeamCall("CPostEffectParamSet::Reset");
}

void CPostEffectController::Reset() {
    RecordSeamCall("CPostEffectController::Reset");
}

int CPostEffectController::RebuildTargets() {
    RecordSeamCall("CPostEffectController::RebuildTargets");
    return 1;
}

int StartPostEffectLayer() {
    RecordSeamCall("StartPostEffectLayer");
    if (g_controller != nullptr) return 1;
    g_controller = NewGameObject<CPostEffectController>(GetPool(1));
    if (g_controller == nullptr) return 0;
    g_controller->owner = GetPool(1);
    return 1;
}

void ReleasePostEffectController() {
    if (g_controller == nullptr) return;
    RecordSeamCall("ReleasePostEffectController");
    DeleteGameObject(g_controller, g_controller->owner);
    g_controller = nullptr;
}

CPostEffectController* GetPostEffectController() {
    return g_controller;
}
