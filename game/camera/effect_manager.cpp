/*
 * Runs the battle effects from start-up to drawing: it builds the effect system, pools, tables and
 * display lists, loads the effects a battle asks for, and each frame collects instances into layer
 * lists that are drawn later. A frame step sets a camera, opens a pool, fills one or more layers
 * from it and closes the pool. The current camera and the open pool are state shared with the
 * instance pool set, so the calls must keep that order. layerContent links stepping to drawing: a
 * filled layer is not stepped again until it has been drawn or its flag is reset.
 */
#include "game/camera/effect_manager.h"

#include <cstring>
#include <iterator>

#include "app/file_read_manager.h"
#include "app/game_singleton.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/memory_allocator.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/particles/field_sampler.h"
#include "engine/effect/render/effect_display_list.h"
#include "engine/scene/scene_context.h"
#include "game/battle/battle_manager.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_shader.h"
#include "game/camera/target_guide_effects.h"
#include "game/data/character_action_loader.h"
#include "game/stage/scene_environment.h"
#include "game/seams/seam_log.h"
#include "game/stage/scene_render_settings.h"
#include "platform/d3d9/d3d9_types.h"
#include "platform/win32/win32_sync.h"
#include "spine/game_system_manager.h"

namespace {

// Files of tables 0 to 4 and the slots they spawn into.
constexpr std::uint32_t kTableFiles[CEffectManager::kTableCount] = {5193, 5195, 5194, 5196, 5197};
// Indexed like kTableFiles. Tables 0 and 2 both spawn into slot 1, so the load mask for that slot
// is built from both.
constexpr std::int32_t kTableSlots[CEffectManager::kTableCount] = {1, 3, 1, 4, 5};
// Display-list entries by layer.
constexpr std::uint32_t kLayerEntries[CEffectManager::kLayerCount] = {4096, 4096, 128, 128, 128, 128, 128,
                                                                      128,  128,  128,  512, 512, 512};
// Each display list hands the shader this stencil value at every draw.
constexpr std::uint8_t kLayerStencilMask = 248;
// The game pool of effects, and the one that lives as long as the game.
constexpr int kEffectPool = 2;
constexpr int kResidentPool = 1;
// The session option that loads every battle effect, whatever the battle asks for.
constexpr std::uint32_t kLoadEverythingFlag = 0x200;
// Pool 0 holds the world effects, 1 and 2 the two player views, 3 to 5 the screen layers, 6 the
// menu and overlays, 7 the display scene.
constexpr std::uint32_t kFirstViewPool = 1;
constexpr std::uint32_t kFirstScreenPool = 3;
constexpr std::uint32_t kFullScreenPool = 5;
constexpr std::uint32_t kMenuPool = 6;
constexpr std::uint32_t kDisplayScenePool = 7;
constexpr std::uint32_t kFirstViewLayer = 8;
constexpr std::uint32_t kFirstOverlayLayer = 10;
constexpr std::int32_t kCoordinatorKinds[CEffectManager::kDrawCoordinatorCount] = {0, 0, 1, 0, 2, 3, 0};
// The coordinators each view registers: its world layer, then its player's view layer.
constexpr std::int32_t kViewCoordinators[2][2] = {{0, 4}, {2, 5}};
constexpr std::int32_t kCoordinatorPriority = 80;
// Where the layer steps of a menu frame see from.
constexpr std::int32_t kScreenLayerCamera = 2;

}  // namespace

void CEffectSpawnBudgets::Reset() {
    // Copied over the budgets as one block, so the order of the values must follow the field order
    // of SBudget.
    static constexpr SBudget kStart[kCount] = {{0, 16, 10, 0}, {0, 4, 4, 0}, {0, 4, 8, 0}, {0, 4, 4, 0},
                                               {0, 1, 300, 0}, {0, 2, 8, 0}, {0, 1, 8, 0}};
    std::memcpy(budgets, kStart, sizeof(budgets));
}

void CEffectSpawnBudgets::Tick() {
    for (SBudget& budget : budgets) {
        // The counter is raised before the test: with a period of 10, nine calls only count and
        // the tenth clears both the counter and the used amount.
        if (++budget.counter >= budget.period) {
            budget.used = 0;
            budget.counter = 0;
        }
    }
}

CEffectManager::CEffectManager() {
    for (CEffectTable& table : tables) table.slot = CEffectTable::kNoSlot;
    for (std::int32_t i = 0; i < kDrawCoordinatorCount; ++i) {
        drawCoordinators[i].registrationId = i;
        drawCoordinators[i].kind = kCoordinatorKinds[i];
    }
}

CEffectManager::~CEffectManager() {
    Release();
}

// Returns 0 at the first step that fails and leaves what was built so far in the members, where
// Release finds it.
int CEffectManager::Initialize() {
    effectAllocator = GetPool(kEffectPool);
    if (effectAllocator == nullptr) return 0;
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    const zuno::S_EFFECT_SYSTEM_PARAM param = {zuno::CEffectSystem::kGameParticlePoolSize};
    effectSystem = zuno::CEffectSystem::Create(device, &param, effectAllocator);
    if (effectSystem == nullptr) return 0;
    CEffectInstancePool* pools = CreateEffectInstancePool(effectAllocator);
    if (pools == nullptr) return 0;
    // The pool set is reached through a global getter, so this flag records that the manager
    // created it and has to release it.
    ownsPools = true;
    // The pool set keeps pointers into this manager, for the slots here and the layer cameras
    // below. The manager must stay at its address for as long as the pool set is in use.
    pools->resourceSlots = slots;
    for (int i = 0; i < 3; ++i) pools->layerCameras[i] = &layerCameras[i];
    if (CreateDisplayLists() == 0) return 0;
    shader = LoadGameEffectShader(device, effectAllocator);
    if (shader == nullptr) return 0;
    definitions = NewGameObject<CUnitEffectDefinitionTable>(effectAllocator);
    if (definitions == nullptr) return 0;
    for (int i = 0; i < kTableCount; ++i) {
        tables[i].allocator = effectAllocator;
        tables[i].Release();
        if (tables[i].Load(kTableFiles[i]) == 0) return 0;
        tables[i].slot = kTableSlots[i];
    }
    if (LoadKeptFile() == 0) return 0;
    SetupLayerCameras();
    sceneContext = zuno::CSceneContext::CreateSceneContext(kSceneContextConfiguration, effectAllocator);
    if (sceneContext == nullptr) return 0;
    // The slots get their allocator and effect system before the shared mesh file is loaded into
    // slot 0 below.
    for (CEffectResourceSlot& slot : slots) {
        slot.allocator = effectAllocator;
        slot.effectSystem = effectSystem;
    }
    if (slots[0].LoadExtra(kSharedMeshFileId, sharedLoader.GetAllocator()) == 0) {
        slots[0].Release();
        return 0;
    }
    if (battleLoader.OpenList(0, false) == 0) return 0;
    CEffectLoadMask& mask = loadRequest.requested;
    // The mask has one byte per effect of slot 1. An empty slot still gets one byte, so that a
    // null buffer can only mean a failed allocation.
    mask.size = slots[1].effectCount;
    mask.allocator = effectAllocator;
    mask.buffer = static_cast<std::uint8_t*>(
        effectAllocator->AllocateZeroed(static_cast<std::int32_t>(mask.size > 0 ? mask.size : 1), &kGameAllocInfo));
    if (mask.buffer == nullptr) return 0;
    if (packageSets.Init(effectAllocator) == 0) return 0;
    ResetTransientState();
    ResetDrawParams();
    // Set last, so it stays false when an earlier step returned 0.
    started = true;
    return 1;
}

// Also clears up after a partial Initialize, so the pointers are tested before use and set to null
// afterwards. The order matters: users go before what they use, and effectAllocator is cleared
// last because the definitions and the kept file are freed through it.
void CEffectManager::Release() {
    started = false;
    if (shader != nullptr) {
        shader->Release();
        shader = nullptr;
    }
    if (definitions != nullptr) definitions->Release();
    for (CEffectTable& table : tables) table.Release();
    sharedLoader.Unload();
    battleLoader.Unload();
    for (CEffectResourceLoader* loader : loaders) {
        if (loader->IsLoaded()) loader->Unload();
    }
    ReleaseDisplayLists();
    if (sceneContext != nullptr) {
        sceneContext->Release();
        sceneContext = nullptr;
    }
    // Goes before the slots are released, because instances can be bound to a slot's effect
    // without holding a reference to it.
    if (ownsPools) {
        ReleaseEffectInstancePool();
        ownsPools = false;
    }
    for (CEffectResourceSlot& slot : slots) slot.Release();
    packageSets.Release();
    CEffectLoadMask& mask = loadRequest.requested;
    if (mask.buffer != nullptr && mask.allocator != nullptr) mask.allocator->Free(mask.buffer);
    // Drops the freed buffer pointer together with the size, so a second Release does not free it
    // again.
    mask = CEffectLoadMask{};
    if (definitions != nullptr) {
        DeleteGameObject(definitions, effectAllocator);
        definitions = nullptr;
    }
    FreeKeptFile();
    // The slots were given a pointer to the effect system, so it is released after them.
    if (effectSystem != nullptr) {
        effectSystem->Release();
        effectSystem = nullptr;
    }
    currentCamera = nullptr;
    effectAllocator = nullptr;
}

// Clears budgets, guide effects, handles and clusters but does not stop the pools;
// ReleaseBattleEffects does the same resets and also calls StopAll.
void CEffectManager::ResetTransientState() {
    spawnBudgets.Reset();
    ReleaseGuideEffects(this);
    ReleaseEffectHandleSlots(&packageSets);
    for (CEffectClusterSet& set : clusterSets) set.Init();
    // Written after the loop, since Init also runs on the screen set and this count has to hold
    // afterwards.
    clusterSets[kScreenClusterSet].clusterCount = kScreenClusterCount;
}

void CEffectManager::ResetDrawParams() {
    // Effects read gravity from the y component of external vector 0.
    zuno::SetEffectExternalVectorValue(0, zuno::S_VECTOR4{0.0f, kGravity, 0.0f, 0.0f});
}

int CEffectManager::ResetForStage() {
    ResetTransientState();
    ResetDrawParams();
    if (definitions == nullptr) return 0;
    definitions->Release();
    if (definitions->Init(effectAllocator) == 0) return 0;
    // Set id + 1 belongs to character id, so -1 loads entry 0, the common definitions that
    // BuildEffectMask reads first.
    LoadUnitEffectDefinitions(definitions, -1);
    if (LoadKeptFile() == 0) return 0;
    // Forgets layers that were collected but not drawn; otherwise StepLayer would skip them in the
    // new stage.
    std::memset(layerContent, 0, sizeof(layerContent));
    return 1;
}

void CEffectManager::ReleaseBattleEffects() {
    CEffectInstancePool* pools = GetPools();
    ReleaseEffectHandleSlots(&packageSets);
    for (CEffectClusterSet& set : clusterSets) set.Init();
    clusterSets[kScreenClusterSet].clusterCount = kScreenClusterCount;
    spawnBudgets.Reset();
    ReleaseGuideEffects(this);
    // Kept instances are returned too. This comes before the character loader unloads, so that no
    // instance still runs on effects that go away with it.
    if (pools != nullptr) pools->StopAll();
    if (characterLoader.IsLoaded()) characterLoader.Unload();
    ReleaseDisplayLists();
    CreateDisplayLists();
}

// Waits until no frame of a display list is being filled, yielding the time slice between checks.
// While StepLayer is at work it returns at once, since a list which that step holds open would not
// leave the filling state during the wait.
void CEffectManager::WaitForDisplayLists() {
    if (busy != 0) return;
    for (zuno::CDX9EffectDisplayList* list : displayLists) {
        if (list == nullptr) continue;
        for (std::uint32_t i = 0; i < zuno::CDX9EffectDisplayList::kFrameCount; ++i) {
            while (list->FrameState(i) == zuno::CDX9EffectDisplayList::kFilling) win32::Sleep(0);
        }
    }
}

void CEffectManager::LoadRequestedEffects() {
    const CGameSystemManager* game = GetGameSystemManager();
    if (game != nullptr && (game->sessionFlags & kLoadEverythingFlag) != 0) {
        // This mask has no buffer: the flag alone asks for the full set, which goes to the
        // resident pool instead of the slot's allocator.
        CEffectLoadMask everything;
        everything.loadEverything = 1;
        battleLoader.LoadEffects(everything, GetPool(kResidentPool));
        return;
    }
    const CFileReadManager* reads = GetFileReadManager();
    // The mask is needed only during this call, so it is taken from the file reader's allocator
    // and freed at the end. Without that allocator nothing is loaded.
    zuno::IMemoryAllocator* files = reads != nullptr ? reads->GetDefaultAllocator() : nullptr;
    if (files == nullptr) return;
    const std::uint32_t count = slots[1].effectCount;
    CEffectLoadMask mask;
    mask.size = count;
    mask.buffer = static_cast<std::uint8_t*>(
        files->AllocateZeroed(static_cast<std::int32_t>(count > 0 ? count : 1), &kGameAllocInfo));
    if (mask.buffer == nullptr) return;
    const SCharacterActionSources actions = GatherCharacterActionSources();
    CEffectLoadRequest::SSources sources;
    sources.definitions = definitions;
    sources.packages = &packageSets;
    sources.table = &tables[0];
    sources.secondTable = &tables[2];
    sources.characterActions = &actions;
    loadRequest.BuildEffectMask(&mask, sources);
    // The request is cleared only on a result of 0; otherwise it stays as it was for a later call.
    if (battleLoader.LoadEffects(mask, slots[1].allocator) == 0) loadRequest.Clear();
    files->Free(mask.buffer);
}

void CEffectManager::ReleaseRequestedEffects() {
    slots[1].ReleaseEffects();
    battleLoader.ClearLoaded();
}

void CEffectManager::ClearLoadRequests() {
    loadRequest.Clear();
}

CEffectInstancePool* CEffectManager::GetPools() const {
    return GetEffectInstancePool();
}

// Keeps three holders of the camera in step: this manager for opening display lists, the pool set
// for placing instances, and the effect system, which takes the inner camera record. A null camera
// leaves the previous one in force.
void CEffectManager::SetCamera(zuno::CCamera* camera) {
    CEffectInstancePool* pools = GetPools();
    if (camera == nullptr) return;
    currentCamera = camera;
    if (pools != nullptr) pools->currentCamera = camera;
    if (effectSystem != nullptr) effectSystem->SetCamera(&camera->camera);
}

// Opens the layer's display list, lets the open pool add its instances and closes the list again.
// Returns the number added; 0 also covers a layer out of range, no camera, or a list that would
// not begin a frame.
std::int32_t CEffectManager::UpdateLayer(float step, zuno::CSceneContext* context, std::uint32_t mask,
                                         std::uint32_t layer) {
    if (layer >= static_cast<std::uint32_t>(kLayerCount)) return 0;
    zuno::CDX9EffectDisplayList* list = displayLists[layer];
    if (list == nullptr || currentCamera == nullptr || effectSystem == nullptr) return 0;
    if (!list->BeginFrame(&currentCamera->camera, nullptr, context)) return 0;
    // The effect system's pointer to the open list counts as a reference of its own, given back by
    // the Release after EndFrame.
    list->AddRef();
    effectSystem->currentDisplayList = list;
    std::int32_t added = 0;
    CEffectInstancePool* pools = GetPools();
    // Instances are collected only between BeginPool and EndPool. Outside that span the list is
    // opened and closed empty.
    if (pools != nullptr && pools->updating) {
        pools->currentLayer = layer;
        added = pools->CollectLayer(step, effectSystem, mask);
        pools->currentLayer = CEffectInstancePool::kNoLayer;
    }
    if (effectSystem->currentDisplayList != nullptr) {
        effectSystem->currentDisplayList->EndFrame(effectSystem->GetDrawContext());
        effectSystem->currentDisplayList->Release();
        effectSystem->currentDisplayList = nullptr;
    }
    return added;
}

void CEffectManager::BeginPool(std::uint32_t pool, float step) {
    CEffectInstancePool* pools = GetPools();
    if (pools == nullptr) return;
    // Runs first, so that instances which have stopped are already back in the free part when the
    // layers collect.
    pools->UpdatePool(pool, step);
    pools->updating = true;
    pools->currentPool = pool;
    pools->splitView = splitView;
    // Live and free instances share one chain, so the walk must stop at the first one outside the
    // live part and not only at null.
    for (CEffectInstance* instance = pools->lists[pool].activeHead; instance != nullptr && instance->inLivePart;
         instance = instance->next)
        instance->flags &= ~(CEffectInstance::kFlagStepped | CEffectInstance::kFlagAdded);
}

void CEffectManager::EndPool() {
    CEffectInstancePool* pools = GetPools();
    if (pools == nullptr) return;
    pools->updating = false;
    pools->currentPool = CEffectInstancePool::kNoPool;
}

// Lets the next layer of the same pool take instances that an earlier layer has already added. The
// stepped mark is left set until the next BeginPool, so it still shows which instances have had
// their step.
void CEffectManager::AllowReAdd() {
    CEffectInstancePool* pools = GetPools();
    if (pools == nullptr || !pools->updating || pools->currentPool >= CEffectInstancePool::kPoolCount) return;
    for (CEffectInstance* instance = pools->lists[pools->currentPool].activeHead;
         instance != nullptr && instance->inLivePart; instance = instance->next)
        instance->flags &= ~CEffectInstance::kFlagAdded;
}

void CEffectManager::StepLayer(float step, zuno::CSceneContext* context, std::uint32_t mask, std::uint32_t layer) {
    // The layer still holds entries that were not drawn. Filling it again would begin a new frame
    // on its list, so the step is left out until DrawLayerList clears the flag.
    if (layerContent[layer] != 0) return;
    // Tells WaitForDisplayLists not to wait on the list this step has open.
    busy = 1;
    const std::int32_t added = UpdateLayer(step, context, mask, layer);
    busy = 0;
    if (added != 0) layerContent[layer] = 1;
}

// Steps the world effects for one or two views. view1 may be null for a single view; without view0
// nothing happens.
void CEffectManager::UpdateViews(float step, CSceneEnvironmentController* view0,
                                 CSceneEnvironmentController* view1, std::uint16_t mask, bool noStep) {
    if (view0 == nullptr) return;
    mask |= kWorldLayerHideBits;
    const float scaled = timeScale * step;
    // At a time scale of 0 the budgets, guide effects and clusters stand still, while the layers
    // below are still collected with a step of 0, so paused effects stay visible.
    if (scaled > 0.0f) {
        spawnBudgets.Tick();
        UpdateGuideEffects(this);
        const CGameCamera* second = view1 != nullptr ? &view1->currentCamera : nullptr;
        for (std::int32_t i = 0; i < kViewClusterSets; ++i) {
            // Stopping and culling come before the respawn, so RespawnAll works from this frame's
            // state. The screen set is not culled against the cameras; it is refreshed instead.
            clusterSets[i].StopNearDashers(scaled);
            clusterSets[i].Cull(&view0->currentCamera, second);
            clusterSets[i].RespawnAll();
        }
        clusterSets[kScreenClusterSet].Refresh();
        clusterSets[kScreenClusterSet].RespawnAll();
    }
    SetCamera(&view0->currentCamera);
    // The pool update takes the step as given. The time scale and noStep act only on the layer
    // steps: a scale of 0.5 and a step of 1 give a layer step of 0.5.
    BeginPool(0, step);
    const float layerStep = noStep ? 0.0f : scaled;
    StepLayer(layerStep, view0->lightSets[0], mask, 0);
    // Both views draw from pool 0, so the added marks are cleared to let the second view show the
    // same instances in layer 1.
    AllowReAdd();
    if (view1 != nullptr) {
        SetCamera(&view1->currentCamera);
        StepLayer(layerStep, view1->lightSets[0], mask, 1);
    }
    EndPool();
}

// Pool 3 feeds layers 2 and 5, pool 4 layers 3 and 6, and pool 5 layer 4.
void CEffectManager::UpdateScreenLayers(float step, std::uint32_t mask) {
    // In a split view the first screen pool uses camera 0 with the split aspect; otherwise it uses
    // camera 2, which has the full one.
    SetCamera(&layerCameras[splitView ? 0 : 2]);
    BeginPool(kFirstScreenPool, step);
    // The extra bit hides instances that carry it from the first layer of each pair, so they
    // appear only in the second, layer 5 or 6.
    StepLayer(step, sceneContext, mask | kFirstScreenLayerHideBit, 2);
    AllowReAdd();
    StepLayer(step, sceneContext, mask, 5);
    EndPool();
    SetCamera(&layerCameras[1]);
    BeginPool(kFirstScreenPool + 1, step);
    StepLayer(step, sceneContext, mask | kFirstScreenLayerHideBit, 3);
    AllowReAdd();
    StepLayer(step, sceneContext, mask, 6);
    EndPool();
    SetCamera(&layerCameras[2]);
    BeginPool(kFullScreenPool, step);
    StepLayer(step, sceneContext, mask, 4);
    EndPool();
}

// Each player has a pool and a layer of their own: player 1 uses pool 2 and layer 9. The mask of 0
// shares no bit with an instance, so hide bits have no effect here.
void CEffectManager::UpdatePlayerViewLayer(float step, std::int32_t player, zuno::CCamera* camera) {
    if (player < 0 || player > 1 || camera == nullptr) return;
    SetCamera(camera);
    BeginPool(kFirstViewPool + static_cast<std::uint32_t>(player), step);
    StepLayer(step, nullptr, 0, kFirstViewLayer + static_cast<std::uint32_t>(player));
    EndPool();
}

void CEffectManager::UpdateScreenLayer(float step, std::uint32_t mask, bool noStep) {
    SetCamera(&layerCameras[kScreenLayerCamera]);
    BeginPool(kMenuPool, step);
    // With noStep the instances are still collected, only with a step of 0.
    StepLayer(noStep ? 0.0f : step, sceneContext, mask, kScreenLayer);
    EndPool();
}

void CEffectManager::UpdateOverlayLayers(float step) {
    SetCamera(&layerCameras[2]);
    BeginPool(kMenuPool, step);
    // The three overlay layers, 10 to 12, share the menu pool, and the hide bits of each layer
    // choose what it shows. Clearing the added marks in between lets one instance appear in
    // several of them.
    for (std::uint32_t i = 0; i < 3; ++i) {
        StepLayer(step, sceneContext, kOverlayHideBits[i], kFirstOverlayLayer + i);
        AllowReAdd();
    }
    EndPool();
}

void CEffectManager::UpdateDisplaySceneLayer(float step, zuno::CCamera* camera, zuno::CSceneContext* context,
                                             std::uint32_t mask, bool noStep) {
    if (camera == nullptr) return;
    SetCamera(camera);
    BeginPool(kDisplayScenePool, step);
    // The display scene fills layer 0, the same as the first world view, so it is skipped while
    // world entries there still wait to be drawn.
    StepLayer(noStep ? 0.0f : step, context, mask, 0);
    EndPool();
}

void CEffectManager::DrawLayer(std::int32_t layer) {
    if (zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice())
        device->SetDepthTestEnable(0);
    DrawLayerList(shader, sceneContext, layer);
}

// Without a context the layer is not drawn and keeps its content flag, though depth testing has
// been switched on by then.
void CEffectManager::DrawLayerWithDepth(zuno::CSceneContext* context, std::int32_t layer) {
    if (zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice()) device->SetDepthTestEnable(1);
    if (context != nullptr) DrawLayerList(shader, context, layer);
}

void CEffectManager::DrawLayerList(zuno::IEffectShader* with, zuno::CSceneContext* context, std::int32_t layer) {
    // Layers without collected entries are passed over before any device state is touched.
    if (layer < 0 || layer >= kLayerCount || layerContent[layer] == 0) return;
    if (zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice()) {
        device->SetFillMode(d3d9::D3DFILL_SOLID);
        // Culling is off so that faces of either winding are drawn.
        device->SetCullMode(d3d9::D3DCULL_NONE);
    }
    if (displayLists[layer] != nullptr && effectSystem != nullptr)
        displayLists[layer]->Draw(effectSystem->GetDrawContext(), with, context);
    // Marks the entries as used up, so the next StepLayer may fill the layer again. It is cleared
    // even when there was no list to draw.
    layerContent[layer] = 0;
}

void CEffectManager::RegisterDrawCoordinators(CSceneRenderSettings* settings, std::int32_t view,
                                              CSceneEnvironmentController* viewRecord) {
    if (settings == nullptr || view < 0 || view >= static_cast<std::int32_t>(std::size(kViewCoordinators)))
        return;
    // View 0 registers coordinators 0 and 4, view 1 registers 2 and 5. The settings receive the
    // address of the manager's own coordinator, so the view record is stored in it before it is
    // added.
    for (const std::int32_t index : kViewCoordinators[view]) {
        CEffectDrawCoordinator& coordinator = drawCoordinators[index];
        coordinator.view = viewRecord;
        settings->AddPassEntry(&coordinator, kCoordinatorPriority, view, 0, coordinator.registrationId, 0);
    }
}

// Only marks the projections as out of date and does not rebuild them here, unlike
// SetupLayerCameras, which updates each camera at once.
void CEffectManager::SetLayerCameraFov(float fieldOfView) {
    for (zuno::CCamera& camera : layerCameras) {
        camera.camera.fieldOfView = fieldOfView;
        camera.camera.projectionDirty = 1;
    }
}

int CEffectManager::CreateDisplayLists() {
    zuno::CDX9GraphicsDevice* device = effectSystem != nullptr ? zuno::CDX9GraphicsDevice::GetDevice() : nullptr;
    if (device == nullptr) return 0;
    for (int i = 0; i < kLayerCount; ++i) {
        // The last size is four times the entry count: 16384 for the world layers, 512 for a layer
        // of 128 entries.
        displayLists[i] = zuno::CDX9EffectDisplayList::Create(device, kLayerEntries[i], 4 * kLayerEntries[i],
                                                              effectAllocator);
        // The lists made so far stay in displayLists, where ReleaseDisplayLists picks them up.
        if (displayLists[i] == nullptr) return 0;
        displayLists[i]->stencilSwitch = 1;
        displayLists[i]->stencilMask = kLayerStencilMask;
    }
    return 1;
}

void CEffectManager::ReleaseDisplayLists() {
    // Taken by reference so that the member itself becomes null and a second call releases nothing
    // twice.
    for (zuno::CDX9EffectDisplayList*& list : displayLists) {
        if (list != nullptr) list->Release();
        list = nullptr;
    }
}

// The layer cameras sit at the origin and look along negative z with y up. Cameras 0 and 1 get the
// aspect of a split half, those from 2 on the full one.
void CEffectManager::SetupLayerCameras() {
    const zuno::S_VECTOR4 eye = {0.0f, 0.0f, 0.0f, 1.0f};
    const zuno::S_VECTOR4 target = {0.0f, 0.0f, -1000.0f, 1.0f};
    const zuno::S_VECTOR4 up = {0.0f, 1.0f, 0.0f, 0.0f};
    for (int i = 0; i < kLayerCameraCount; ++i) {
        zuno::CCamera& camera = layerCameras[i];
        camera.SetLookAt(&eye, &target, &up, 0.0f, kLayerCameraFov, kLayerCameraNear, kLayerCameraFar,
                         i < 2 ? kSplitLayerCameraAspect : kLayerCameraAspect);
        camera.camera.projectionDirty = 1;
        camera.Update(true, true);
    }
}

int CEffectManager::LoadKeptFile() {
    // The file is loaded again at each stage reset, so the old copy is given back first.
    FreeKeptFile();
    keptFile = LoadFileById(kKeptFileId, effectAllocator, &keptFileSize);
    return keptFile != nullptr ? 1 : 0;
}

// Needs effectAllocator to free the buffer, so Release has to call it before that pointer is
// cleared.
void CEffectManager::FreeKeptFile() {
    if (keptFile != nullptr && effectAllocator != nullptr) effectAllocator->Free(keptFile);
    keptFile = nullptr;
    keptFileSize = 0;
}

// Records the call, the effect asked for and a running count. It starts no instance, so callers
// must accept null.
CEffectInstance* CEffectManager::StartStandingEffect(CUnit* /*unit*/, std::int32_t which) {
    RecordSeamCall("CEffectManager::StartStandingEffect");
    lastStandingEffect = which;
    ++standingEffectStarts;
    return nullptr;
}

// Notes the delay and counts the call; the instance passed in is left untouched.
void CEffectManager::StopStandingEffect(CEffectInstance* /*effect*/, float delay) {
    RecordSeamCall("CEffectManager::StopStandingEffect");
    lastStandingStopDelay = delay;
    ++standingEffectStops;
}

CEffectManager* CreateEffectManager(zuno::IMemoryAllocator* allocator) {
    return CreateGameSingleton<CEffectManager>(BattleManagerTable[kEffectManagerSlot], allocator);
}

void ReleaseEffectManager() {
    ReleaseGameSingleton<CEffectManager>(BattleManagerTable[kEffectManagerSlot],
                                         [](CEffectManager* manager) { manager->Release(); });
}

CEffectManager* GetEffectManager() {
    return static_cast<CEffectManager*>(BattleManagerTable[kEffectManagerSlot]);
}
