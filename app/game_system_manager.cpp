/*
 * Brings up the shared rendering, effect and stage objects in a fixed order and takes them down
 * again, behind one process-wide manager. Creating and starting are separate steps:
 * CreateGameSystemManager only allocates the manager, and Initialize then makes the singletons.
 * Initialize stops at the first failure and leaves what it already made in place until Shutdown,
 * which ReleaseGameSystemManager runs before it frees the manager.
 */
#include "app/game_system_manager.h"

#include "app/application.h"
#include "app/game_object.h"
#include "engine/core/dx9_system.h"
#include "game/battle/battle_manager.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/effect_manager.h"
#include "game/flow/seam_log.h"
#include "game/render/post_effect_controller.h"
#include "game/render/tagged_pool.h"
#include "game/stage/scene_render_settings.h"

namespace {

CGameSystemManager* g_manager = nullptr;

// Passes of the render settings.
constexpr std::int32_t kRenderPassCapacity = 400;

}  // namespace

int CGameSystemManager::Initialize(std::int32_t /*unused*/) {
    RecordSeamCall("CGameSystemManager::Initialize");
    if (GetApplication().quit.load() != 0) return 0;
    zuno::IMemoryAllocator* pool1 = GetPool(1);
    if (CreateTaggedPools(pool1) == 0) return 0;
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    // The settings take a second allocator from the DX9 system, or null when that system does not
    // exist.
    if (CreateSceneRenderSettings(pool1, kRenderPassCapacity,
                                  system != nullptr ? system->GetAllocator() : nullptr) == nullptr) {
        return 0;
    }
    if (StartPostEffectLayer() == 0) return 0;
    if (CreateEffectManager(pool1) == nullptr) return 0;
    return CreateStageFrameDriver(pool1) != nullptr ? 1 : 0;
}

void CGameSystemManager::ReleaseSession() {
    RecordSeamCall("CGameSystemManager::ReleaseSession");
    ReleaseBattleManager();
}

void CGameSystemManager::Shutdown() {
    RecordSeamCall("CGameSystemManager::Shutdown");
    // The session goes first, so the battle manager is released while the shared singletons still
    // exist.
    ReleaseSession();
    ReleaseEffectManager();
    ReleasePostEffectController();
    // The driver holds a node of the first tagged pool.
    ReleaseStageFrameDriver();
    ReleaseTaggedPools();
    ReleaseSceneRenderSettings();
}

CGameSystemManager* CreateGameSystemManager(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateGameSystemManager");
    if (g_manager != nullptr) return g_manager;
    g_manager = NewGameObject<CGameSystemManager>(allocator);
    if (g_manager != nullptr) g_manager->allocator = allocator;
    return g_manager;
}

void ReleaseGameSystemManager() {
    if (g_manager == nullptr) return;
    g_manager->Shutdown();
    // The allocator is read out of the manager as an argument, before the call destroys the
    // object.
    DeleteGameObject(g_manager, g_manager->allocator);
    g_manager = nullptr;
}

CGameSystemManager* GetGameSystemManager() {
    return g_manager;
}
