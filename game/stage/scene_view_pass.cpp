#include "game/stage/scene_view_pass.h"

#include <cmath>

#include "game/stage/scene_render_settings.h"

namespace {

CSceneViewPass g_passes[CSceneRenderSettings::kViewCount];

// Whether the box, carried into view space, overlaps the pass's volume.
bool BoxMeetsVolume(const SShadowCullVolume* volume, const SShadowBox& box) {
    const auto* pass = static_cast<const CSceneViewPass*>(volume->owner);
    const zuno::S_MATRIX44& m = pass->viewMatrix;
    const float centre[3] = {box.centre.x, box.centre.y, box.centre.z};
    for (int j = 0; j < 3; ++j) {
        float c = m.m[3][j];
        for (int i = 0; i < 3; ++i) c += centre[i] * m.m[i][j];
        float extent = 0.0f;
        for (const zuno::S_VECTOR4& axis : box.halfAxes)
            extent += std::fabs(axis.x * m.m[0][j] + axis.y * m.m[1][j] + axis.z * m.m[2][j]);
        if (c + extent < pass->volumeMin[j] || c - extent > pass->volumeMax[j]) return false;
    }
    return true;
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
    pass.cullVolume = {&BoxMeetsVolume, &pass};
    pass.shadowVolume = &pass.cullVolume;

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
    if (block == nullptr) return;
    // Nothing reads a closed block, so the words it used go back with the ones it did not.
    if (settings != nullptr) settings->GiveCommandWords(block, kBlockWords);
    block = nullptr;
}
