/*
 * Makes the plain target pool and carries the screen-sized targets through a device reset.
 * Releasing goes to the objects that hold surfaces first and to the two pools last; restoring
 * starts with the pools, so that they are filled again before the holders rebuild.
 */
#include "game/render/screen_target_pool.h"

#include <initializer_list>

#include "app/app_window.h"
#include "app/game_object.h"
#include "game/battle/stage_frame_driver.h"
#include "game/render/post_effect_controller.h"
#include "game/render/post_effect_param_set.h"
#include "game/stage/scene_render_settings.h"

bool CreateTargetPool(zuno::IMemoryAllocator* allocator) {
    if (PlainTargetPool != nullptr) return false;
    // The pool keeps the allocator as its owner, which a later restore reads back through
    // GetOwner.
    PlainTargetPool = NewGameObject<CScreenTargetPool>(allocator, allocator);
    return PlainTargetPool != nullptr;
}

void ReleaseScreenTargets() {
    if (CPostEffectParamSet* params = GetPostEffectParamSet()) params->ReleaseSystem();
    if (CStageFrameDriver* driver = GetStageFrameDriver()) driver->ReleaseTarget();
    if (CSceneRenderSettings* settings = GetSceneRenderSettings()) settings->ReleaseSceneSurfaces();
    for (CTaggedPool* pool : {TagTargetPool, PlainTargetPool}) {
        if (pool != nullptr) pool->ReleaseAll();
    }
}

void RestoreScreenTargets() {
    // Each pool carves its nodes from the fixed pool it lives in.
    if (PlainTargetPool != nullptr) PlainTargetPool->Create(PlainTargetPool->GetOwner());
    // A failure here ends the restore, so the settings, driver and controller are not rebuilt.
    if (TagTargetPool != nullptr && !TagTargetPool->Create(TagTargetPool->GetOwner())) return;
    if (CSceneRenderSettings* settings = GetSceneRenderSettings()) {
        settings->RebuildSurfaces();
        settings->SetViewRect({GetScreenWidth(), GetScreenHeight(), 0, 0, 0.0f, 1.0f});
    }
    if (CStageFrameDriver* driver = GetStageFrameDriver()) driver->ReacquireTarget();
    if (CPostEffectController* controller = GetPostEffectController()) controller->Initialize();
}

// Clears only the flag; the pool keeps its targets.
void CScreenTargetService::ReleaseMovieHold() {
    if (PlainTargetPool != nullptr) PlainTargetPool->held = false;
}
