#include "game/stage/scene_view_pass.h"

#include "game/seams/seam_log.h"

namespace {
CSceneViewPass g_passes[2];
}  // namespace

CSceneViewPass* CSceneViewPass::Begin(CSceneRenderSettings*, const zuno::S_CAMERA& camera, const void* focus,
                                      std::int32_t view) {
    RecordSeamCall("CSceneViewPass::Begin");
    if (view < 0 || view > 1) return nullptr;
    CSceneViewPass& pass = g_passes[view];
    pass.camera = &camera;
    pass.focus = focus;
    pass.view = view;
    pass.open = 1;
    return &pass;
}

void CSceneViewPass::Close(CSceneRenderSettings*) {
    RecordSeamCall("CSceneViewPass::Close");
    for (CSceneViewPass& pass : g_passes) pass.open = 0;
}
