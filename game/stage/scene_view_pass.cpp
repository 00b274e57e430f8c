#include "game/stage/scene_view_pass.h"

#include <cmath>

#include "game/stage/scene_render_settings.h"

namespace {

CSceneViewPass g_passes[CSceneRenderSettings::kViewCount];

// Whether an object in the box can cast into the view's shadow: the test the view's shadow mapper handed
// out when the pass began.
bool CastsIntoShadow(const SShadowCullVolume* volume, const SShadowBox& box) {
    const auto* pass = static_cast<const CSceneViewPass*>(volume->owner);
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    zuno::S_MATRIX44 matrix;
    const zuno::S_VECTOR4 rows[4] = {box.halfAxes[0], box.halfAxes[1], box.halfAxes[2], box.centre};
    for (int r = 0; r < 4; ++r) {
        matrix.m[r][0] = rows[r].x;
        matrix.m[r][1] = rows[r].y;
        matrix.m[r][2] = rows[r].z;
        // Axes are directions and the centre a point, whatever fourth values the model's bounds carry.
        matrix.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    return settings != nullptr && settings->TestShadowCaster(pass->view, matrix);
}

}  // namespace

CSceneViewPass* CSceneViewPass::Begin(const zuno::S_CAMERA& camera, const zuno::S_VECTOR4& lightDirection,
                                      std::int32_t view) {
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    if (settings == nullptr || view < 0 || view >= CSceneRenderSettings::kViewCount) return nullptr;
    CSceneViewPass& pass = g_passes[view];
    if (pass.open != 0) pass.End();
    pass.block = settings->TakeCommandWords(kBlockWords);
    if (pass.block == nullptr) return nullptr;
    pass.view = view;
    pass.block[0] = kHeaderWords;
    pass.block[1] = static_cast<std::uint32_t>(pass.priority);
    pass.block[2] = static_cast<std::uint32_t>(view);

    const float far = camera.farClip;
    const float d = std::tan(camera.fieldOfView * 0.5f) * far;
    pass.volumeMin[0] = -(camera.aspect * d) - 1.0f;
    pass.volumeMax[0] = camera.aspect * d + 1.0f;
    pass.volumeMin[1] = -d - 1.0f;
    pass.volumeMax[1] = d + 1.0f;
    pass.volumeMin[2] = -far;
    pass.volumeMax[2] = -camera.nearClip;
    pass.viewMatrix = camera.view;
    ++pass.volumeDepth;
    pass.cullVolume = {&CastsIntoShadow, &pass};
    pass.shadowVolume = &pass.cullVolume;
    settings->SetUpShadowLight(view, camera, lightDirection);

    const float dx = camera.target.x - camera.eye.x;
    const float dy = camera.target.y - camera.eye.y;
    const float dz = camera.target.z - camera.eye.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    pass.lightFacing = length > 0.0f
                           ? (dx * lightDirection.x + dy * lightDirection.y + dz * lightDirection.z) / length
                           : 0.0f;
    pass.open = 1;
    return &pass;
}

void CSceneViewPass::End() {
    if (open == 0) return;
    open = 0;
    volumeDepth = 0;
    shadowVolume = nullptr;
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    // The traversal that asked the caster test is over.
    if (settings != nullptr) settings->ComputeShadowProjection(view);
    if (block == nullptr) return;
    // Nothing reads a closed block, so the words it used go back with the ones it did not.
    if (settings != nullptr) settings->GiveCommandWords(block, kBlockWords);
    block = nullptr;
}
