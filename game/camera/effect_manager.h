// Least form: the standing effects (StartStandingEffect, StopStandingEffect) start and stop nothing: they
// keep what was asked for.
// The effect manager (BattleManagerTable slot 24): the one object through which the game plays particle
// effects. It owns the engine's effect system, the instance pools, the resource slots and their loaders, the
// effect tables and the game effect shader; running effects reach the screen through thirteen layers, each a
// display list filled in the update part of a frame and drawn once in the draw part.
#pragma once

#include <cstdint>

#include "engine/scene/camera.h"
#include "math/math_types.h"

#include "game/camera/effect_draw_coordinator.h"
#include "game/camera/effect_cluster_set.h"
#include "game/camera/effect_load_request.h"
#include "game/camera/effect_resource_loader.h"
#include "game/camera/effect_resource_slot.h"
#include "game/camera/effect_set.h"
#include "game/camera/package_effect_sets.h"
#include "game/camera/unit_effect_definition.h"

namespace zuno {
class CDX9EffectDisplayList;
class CEffectSystem;
class CSceneContext;
class IEffectShader;
class IMemoryAllocator;
}  // namespace zuno

class CEffectInstancePool;
class CGameEffectShader;
class CSceneEnvironmentController;
class CSceneRenderSettings;

// Seven spawn budgets, each {spawns used, spawn limit, period in frames, frame counter}: the effect clusters
// consume them; every stepped frame advances them and a full period gives the spawns back.
class CEffectSpawnBudgets {
public:
    static constexpr int kCount = 7;
    struct SBudget {
        std::uint16_t used;
        std::uint16_t limit;
        std::uint16_t period;
        std::uint16_t counter;
    };

    void Reset();
    void Tick();

    SBudget budgets[kCount] = {};
};

class CEffectInstance;
class CUnit;

class CEffectManager {
public:
    static constexpr std::int32_t kTableCount = 5;
    static constexpr std::int32_t kLoaderCount = 8;
    static constexpr std::int32_t kSlotCount = CEffectResourceLoader::kSlotCount;
    static constexpr std::int32_t kLayerCount = 13;
    static constexpr std::int32_t kLayerCameraCount = 10;
    static constexpr std::int32_t kDrawCoordinatorCount = 7;
    // The menu and screen layer, drawn after the scene states' own drawing.
    static constexpr std::int32_t kScreenLayer = 7;
    static constexpr std::uint32_t kSceneContextConfiguration = 0x8003;
    static constexpr std::uint32_t kKeptFileId = 5198;
    static constexpr std::int32_t kSharedMeshFileId = 5211;
    // Hide bits every world layer adds to its mask.
    static constexpr std::uint16_t kWorldLayerHideBits = 0x800 | 0x400;
    // Hide bits of the overlay layers 10, 11 and 12.
    static constexpr std::uint32_t kOverlayHideBits[3] = {0x80, 0x100, 0x200};
    static constexpr std::uint32_t kFirstScreenLayerHideBit = 0x800;
    static constexpr float kLayerCameraFov = 0.4537856f;  // 26 degrees
    static constexpr float kLayerCameraNear = 10.0f;
    static constexpr float kLayerCameraFar = 10000.0f;
    static constexpr float kLayerCameraAspect = 16.0f / 9.0f;
    static constexpr float kSplitLayerCameraAspect = 32.0f / 9.0f;
    static constexpr float kGravity = -980.0f;

    CEffectManager();
    ~CEffectManager();
    CEffectManager(const CEffectManager&) = delete;
    CEffectManager& operator=(const CEffectManager&) = delete;

    // The start-up: effect system, pools, display lists, shader, tables, file 5198, layer cameras, scene
    // context, slot 0's mesh container and slot 1's list; 1, or 0 at the first step that fails (nothing is
    // undone: start-up fails).
    int Initialize();
    // Tears down everything Initialize made; safe on a manager that never started.
    void Release();
    // Whether Initialize succeeded (and Release has not run since).
    bool IsStarted() const { return started; }
    // Budgets, guide effects and package effect records back to their start.
    void ResetTransientState();
    // The effects' gravity (0, -980, 0).
    void ResetDrawParams();
    // A stage's start: transient state, a fresh definition table with its common set, file 5198 read
    // again, every layer empty; 0 when the table or file 5198 cannot be had.
    int ResetForStage();
    // A battle's end: every instance of every pool returned (kept ones too), loader 3 unloaded, the display
    // lists made again. Callers wait for the display lists first.
    void ReleaseBattleEffects();
    // Returns once no display list is being filled; nothing while a layer update runs.
    void WaitForDisplayLists();
    // Loads slot 1's effects that the load request selects; with the session's load-everything option all of
    // them, from the resident pool. A failed selected load clears the request.
    void LoadRequestedEffects();
    // Slot 1's effects released (its list stays open) and loader 1 not loaded: a battle's end, and the
    // battle load before it loads again.
    void ReleaseRequestedEffects();
    void ClearLoadRequests();

    // Makes the camera current: the effect system gets its record (null: nothing).
    void SetCamera(zuno::CCamera* camera);
    // One layer filled from the current pool with the current camera: the number of effects added.
    std::int32_t UpdateLayer(float step, zuno::CSceneContext* sceneContext, std::uint32_t mask,
                             std::uint32_t layer);
    // The world effects of a frame: with the step scaled by the time scale the budgets, guide effects and
    // cluster sets advance (nothing of them at a scale of 0); pool 0 is stepped by the real step and shown
    // in layer 0 through view 0 and, when given, in layer 1 through view 1 (no step with `noStep`). Without
    // view 0 nothing happens.
    void UpdateViews(float step, CSceneEnvironmentController* view0, CSceneEnvironmentController* view1,
                     std::uint16_t mask, bool noStep);
    // Layers 2 to 6 from pools 3, 4 and 5.
    void UpdateScreenLayers(float step, std::uint32_t mask);
    // Layer 8 + player from pool 1 + player, seen through the player's view camera.
    void UpdatePlayerViewLayer(float step, std::int32_t player, zuno::CCamera* camera);
    // Layer 7 from pool 6 seen through layer camera 2 (menus, hub screens and the UI's frame); step 0 with
    // noStep.
    void UpdateScreenLayer(float step, std::uint32_t mask, bool noStep);
    // Layers 10, 11 and 12 from pool 6, each with its hide bit.
    void UpdateOverlayLayers(float step);
    // Layer 0 from pool 7 (the display scene) seen through the camera.
    void UpdateDisplaySceneLayer(float step, zuno::CCamera* camera, zuno::CSceneContext* sceneContext,
                                 std::uint32_t mask, bool noStep);
    // Draws the layer with the depth test off through the manager's scene context (screen layers).
    void DrawLayer(std::int32_t layer);
    // Draws the layer with the depth test on through the scene context.
    void DrawLayerWithDepth(zuno::CSceneContext* sceneContext, std::int32_t layer);
    // Draws the layer when it has content, then marks it drawn: a layer drawn twice a frame draws once.
    void DrawLayerList(zuno::IEffectShader* shader, zuno::CSceneContext* sceneContext, std::int32_t layer);
    // Adds the view's draw coordinators to its render passes: the view's world layer (0 or 1) and its
    // player's view layer (8 or 9), drawn through the view record's scene context.
    void RegisterDrawCoordinators(CSceneRenderSettings* settings, std::int32_t view,
                                  CSceneEnvironmentController* viewRecord);
    // Every layer camera gets the field of view; projections rebuilt at their next use.
    void SetLayerCameraFov(float fieldOfView);
    // Both players' screen layers share layer camera 0 and 1 in a two-player split view.
    bool IsSplitView() const { return splitView; }
    void SetSplitView(bool split) { splitView = split; }

    CEffectTable tables[kTableCount];
    CEffectResourceSlot slots[kSlotCount];
    CFixedEffectLoader sharedLoader{slots, CFixedEffectLoader::kShared};
    CBattleEffectLoader battleLoader{slots};
    CStageEffectLoader stageLoader{slots};
    CCharacterEffectLoader characterLoader{slots};
    CFixedEffectLoader eventSceneLoader{slots, CFixedEffectLoader::kEventScene};
    CFixedEffectLoader slot4Loader{slots, CFixedEffectLoader::kSlot4};
    CFixedEffectLoader characterSelectLoader{slots, CFixedEffectLoader::kCharacterSelect};
    CFileEffectLoader fileLoader{slots};
    // Loaders 0 to 7, in the order above.
    CEffectResourceLoader* const loaders[kLoaderCount] = {&sharedLoader,     &battleLoader,  &stageLoader,
                                                          &characterLoader,  &eventSceneLoader,
                                                          &slot4Loader,      &characterSelectLoader,
                                                          &fileLoader};
    CEffectLoadRequest loadRequest;
    CEffectSpawnBudgets spawnBudgets;
    // Each player's guide effect, and one further reference per player released with them
    // (game/camera/target_guide_effects.h).
    CEffectInstance* guideEffects[4] = {};
    // The lingering effects merged into clusters: one set per player view, then the screen's.
    static constexpr std::int32_t kViewClusterSets = 2;
    static constexpr std::int32_t kScreenClusterSet = 2;
    static constexpr std::int32_t kScreenClusterCount = 10;
    CEffectClusterSet clusterSets[3];
    // The three effect rows each player view merges into its clusters instead of spawning them
    // (SpawnEffectFollowing); kNoClusterRow matches no row.
    static constexpr std::uint16_t kNoClusterRow = 0xFFFF;
    std::uint16_t clusterRows[kViewClusterSets][3] = {{kNoClusterRow, kNoClusterRow, kNoClusterRow},
                                                      {kNoClusterRow, kNoClusterRow, kNoClusterRow}};
    // The allocator of everything the manager makes: the game pool of effects.
    zuno::IMemoryAllocator* effectAllocator = nullptr;
    zuno::CEffectSystem* effectSystem = nullptr;
    zuno::CDX9EffectDisplayList* displayLists[kLayerCount] = {};
    zuno::CSceneContext* sceneContext = nullptr;
    CPackageEffectSets packageSets;
    CGameEffectShader* shader = nullptr;
    CUnitEffectDefinitionTable* definitions = nullptr;
    void* keptFile = nullptr;
    std::uint32_t keptFileSize = 0;
    zuno::CCamera* currentCamera = nullptr;
    zuno::CCamera layerCameras[kLayerCameraCount];
    // Kinds 0, 0, 1, 0, 2, 3, 0 with their index as registration id: coordinators 0 and 2 draw views 0
    // and 1's world layers, 4 and 5 the players' view layers; the others are not registered.
    CEffectDrawCoordinator drawCoordinators[kDrawCoordinatorCount];
    // The event scenes' playback speed.
    float timeScale = 1.0f;
    // The instance pool set (a process-wide object of its own, which the manager makes at start-up).
    CEffectInstancePool* GetPools() const;
    std::uint32_t layerContent[kLayerCount] = {};
    // Set while a layer is filled, so that a release from inside does not wait on itself.
    std::uint32_t busy = 0;
    bool splitView = false;
    // Whether Initialize made the pool set, which Release then frees.
    bool ownsPools = false;
    bool started = false;

    // The game's allocation of the manager, and the allocator it came from.
    static constexpr std::int32_t kBytes = 26340;
    zuno::IMemoryAllocator* owner = nullptr;
    // The stage hook: the stage index at the stage's set-up, kNoStage when the stage is gone.
    static constexpr std::int32_t kNoStage = -1;
    void SetStageIndex(std::int32_t stage) { stageIndex = stage; }

    // The effects the characters' actions select for loading.
    CEffectLoadMask resourceFlags;
    std::int32_t stageIndex = kNoStage;

    // A unit's permanent standing effect 1, 2 or 3, attached to the unit until it is stopped: the instance,
    // null when none starts. Only the request is noted.
    CEffectInstance* StartStandingEffect(CUnit* unit, std::int32_t which);
    // Ends a standing effect after `delay` seconds (the instance may be null). Only the request is noted.
    void StopStandingEffect(CEffectInstance* effect, float delay);
    // The standing effects asked for (which) and stopped, and how many of each.
    std::int32_t lastStandingEffect = 0;
    std::int32_t standingEffectStarts = 0;
    std::int32_t standingEffectStops = 0;
    float lastStandingStopDelay = 0.0f;

private:
    // The pool updated and made current, its instances not yet stepped or added this frame.
    void BeginPool(std::uint32_t pool, float step);
    void EndPool();
    // Fills the layer unless it still holds undrawn content; its content flag says whether it got any.
    void StepLayer(float step, zuno::CSceneContext* context, std::uint32_t mask, std::uint32_t layer);
    // The current pool's instances may be added again by the next layer without being stepped again.
    void AllowReAdd();
    int CreateDisplayLists();
    void ReleaseDisplayLists();
    void SetupLayerCameras();
    int LoadKeptFile();
    void FreeKeptFile();
};

// Creates the manager in slot 24 once, not started; null (and the slot empty) without memory.
CEffectManager* CreateEffectManager(zuno::IMemoryAllocator* allocator);
// Releases the manager, frees it and empties slot 24; nothing when there is none.
void ReleaseEffectManager();
CEffectManager* GetEffectManager();
