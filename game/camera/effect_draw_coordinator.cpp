/*
 * Draws one layer of effects for a view during the scene's drawing. Execute turns its kind into a
 * layer, gives the effect shader its textures and then lets the effect manager draw.
 */
#include "game/camera/effect_draw_coordinator.h"

#include "game/camera/effect_manager.h"
#include "game/camera/effect_shader.h"
#include "game/stage/scene_environment.h"
#include "game/stage/scene_render_settings.h"

namespace {

// The render settings' surface that holds the scene's depth.
constexpr int kDepthSurface = 2;

}  // namespace

// Kind 2 gives layer 8; a kind outside 0 to 3 gives kNoLayer, on which Execute returns before
// touching the scene's shader.
std::int32_t CEffectDrawCoordinator::LayerOfKind(std::int32_t kind) {
    static constexpr std::int32_t kLayers[] = {0, 1, 8, 9};
    return kind >= 0 && kind < 4 ? kLayers[kind] : kNoLayer;
}

void CEffectDrawCoordinator::Execute(zuno::CScene* scene) {
    CEffectManager* effects = GetEffectManager();
    const std::int32_t layer = LayerOfKind(kind);
    if (view == nullptr || effects == nullptr || layer == kNoLayer) return;
    if (scene != nullptr) scene->EndCurrentShader();
    if (effects->shader != nullptr) {
        const CSceneRenderSettings* settings = GetSceneRenderSettings();
        effects->shader->SetDepthTexture(settings != nullptr ? settings->sceneSurfaces[kDepthSurface]
                                                             : nullptr);
        // Cleared on each run, so a screen texture set earlier does not carry into this draw.
        effects->shader->SetScreenTexture(nullptr);
    }
    effects->DrawLayerWithDepth(view->lightSets[0], layer);
}
