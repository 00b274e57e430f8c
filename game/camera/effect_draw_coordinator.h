// One effect layer drawn as a step of a view's render pass: the world layer of a view (kinds 0 and 1) or a
// player's view layer (kinds 2 and 3), with the depth test on, after the view's models, so that effects
// fade against the scene's depth. The effect manager holds seven and registers four of them.
#pragma once

#include <cstdint>

#include "engine/scene/scene.h"

class CSceneEnvironmentController;

class CEffectDrawCoordinator final : public zuno::ISceneCoordinator {
public:
    static constexpr std::int32_t kNoLayer = -1;

    // The layer a kind draws: 0, 1, 8 or 9 for kinds 0 to 3; kNoLayer for any other kind.
    static std::int32_t LayerOfKind(std::int32_t kind);

    // Ends the shader the view last began, hands the render settings' depth texture to the game effect
    // shader (no screen texture) and draws the kind's layer through the effect manager with the view's
    // scene context. Nothing without a view, an effect manager or a layer.
    void Execute(zuno::CScene* scene) override;

    CSceneEnvironmentController* view = nullptr;
    std::int32_t registrationId = 0;
    std::int32_t kind = 0;
};
