// The model draw manager (BattleManagerTable slot 26): the one object through which every skinned model is
// animated and handed to the renderer. It owns the instance, model-object and bone-palette pools, the word
// stack the draw queues are carved from, the two alternating matrix arenas, the model-object channel the
// motion jobs run on and sixteen draw passes, eight per view. Created at start-up, set up with a game pool
// and kept until shutdown; battles, menus and event scenes reuse it.
#pragma once

#include <cstdint>

#include "game/render/frame_arenas.h"
#include "game/render/model_draw_pass.h"
#include "game/render/model_pools.h"

namespace zuno {
class CModelObjectChannel;
class IMemoryAllocator;
}  // namespace zuno
class CBonePalette;
class CModelInstance;
class CSceneRenderSettings;
struct SShadowCullVolume;

// Its part files:
//   game/render/model_draw_manager.cpp  set-up, frames and the draws
//   game/render/model_draw_build.cpp    sorting each view's instances into its passes
class CModelDrawManager {
public:
    static constexpr int kViewCount = 2;
    static constexpr std::uint32_t kFrameArenaBytes = 630024;
    static constexpr std::uint32_t kMatrixArenaBytes = 6291456;
    static constexpr std::uint32_t kAuxiliaryArenaBytes = 1048576;
    static constexpr std::uint32_t kInitialBudget = 200;
    static constexpr std::int32_t kMainPassPriority = 0x10;
    static constexpr std::int32_t kTranslucentPassPriority = 0x30;
    static constexpr std::int32_t kTwoPassPassPriority = 0x30;
    static constexpr std::int32_t kSecondaryPassPriority = 0x31;
    static constexpr std::int32_t kShadowPassPriority = 0x10;
    static constexpr std::int32_t kOverlayPassPriority = 0x10;
    // BuildViewDrawPasses modes: begin the passes and leave them empty; skip the instances flagged as props.
    static constexpr std::int32_t kModeEmpty = 1;
    static constexpr std::int32_t kModeNoProps = 2;

    CModelDrawManager();
    ~CModelDrawManager();
    CModelDrawManager(const CModelDrawManager&) = delete;
    CModelDrawManager& operator=(const CModelDrawManager&) = delete;

    // Takes every block, pool, palette, the channel and the pass buffers from the allocator; 1 when ready,
    // 0 when something could not be had (what was taken stays for Shutdown). A second set-up starts clean.
    int Setup(zuno::IMemoryAllocator* allocator);
    // Gives everything back; nothing when the manager is not set up.
    void Shutdown();
    zuno::CModelObjectChannel* CreateModelObjectChannel();
    // Adds view 0 or 1's main, translucent, two-pass and secondary passes to the view's pass list and its
    // shadow pass to the view's shadow list.
    void RegisterDrawPasses(CSceneRenderSettings* settings, std::int32_t view);
    // Begins and ends every battle pass (overlay passes) of both views, leaving the closed ones empty.
    void ResetAllDrawPasses();
    void ResetOverlayDrawPasses();
    // A palette of at least boneCount bones, or null when none is free or the count passes 192.
    void AcquireBonePalette(CBonePalette** out, std::int32_t boneCount);

    // The motion step of every active instance with the frame step and the overlay models' step.
    void UpdateModelMotions(float step, float alternateStep);
    // The sorting (model_draw_build.cpp): sorts the active instances into view 0 or 1's passes; 0 only when
    // the word stack has no room for the checkpoint.
    int BuildViewDrawPasses(std::int32_t view, const SShadowCullVolume* volume, std::int32_t mode);
    // Ends every current pass; with rewind the word stack returns to the checkpoint.
    void EndViewDrawPasses(std::int32_t rewind);
    int BeginEventDrawPasses();
    int BeginExternalDrawPasses(CWordStackArena* arena, CModelDrawPass* main, CModelDrawPass* translucent,
                                CModelDrawPass* twoPass);
    // The sorting (model_draw_build.cpp): queues one instance into the current passes with view 0's data;
    // answers 1.
    int SubmitModel(CModelInstance* instance, const SShadowCullVolume* volume);
    int BeginOverlayDrawPasses(std::int32_t player);
    // The sorting (model_draw_build.cpp): queues the instances shown in player 0 or 1's overlay (2 and more
    // count as 0) into the player's overlay passes and ends them.
    int SubmitOverlayModels(std::int32_t player);

    zuno::IMemoryAllocator* owner = nullptr;
    zuno::IMemoryAllocator* allocator = nullptr;
    zuno::CModelObjectChannel* modelChannel = nullptr;
    std::uint32_t frameParity = 0;
    std::uint32_t mainBudget = kInitialBudget;
    std::uint32_t shadowBudget = kInitialBudget;
    std::uint32_t mainCount = 0;
    std::uint32_t* arenaCheckpoint = nullptr;
    CModelDrawPass* currentMain = nullptr;
    CModelDrawPass* currentSecondary = nullptr;
    CModelDrawPass* currentTranslucent = nullptr;
    CModelDrawPass* currentTwoPass = nullptr;
    CModelDrawPass* currentStageOwned = nullptr;
    CModelDrawPass* currentShadow = nullptr;
    CWordStackArena frameArena;
    std::uint32_t* frameArenaBlock = nullptr;
    // Index: the view (for the overlay passes, the player).
    CModelStatePass mainPasses[kViewCount];
    CModelStatePass secondaryPasses[kViewCount];
    CModelTranslucentPass translucentPasses[kViewCount];
    CModelTwoPassPass twoPassPasses[kViewCount];
    CModelStatePass overlayMainPasses[kViewCount];
    CModelTranslucentPass overlayTranslucentPasses[kViewCount];
    CModelTwoPassPass overlayTwoPassPasses[kViewCount];
    CModelShadowPass shadowPasses[kViewCount];
    CDoubleFrameArena matrixArenas;
    // Handed to the stage scene of a battle-like game state; the manager never uses it itself.
    SBumpArena auxiliaryArena = {};
    CMotionObjectPool motionObjectPool;
    CModelInstancePool instancePool;
    CBonePalettePool palettePools[3];
};

// Creates the manager in slot 26 once; null on failure.
CModelDrawManager* CreateModelDrawManager(zuno::IMemoryAllocator* allocator);
// Shuts the manager down, frees it and empties its slot; nothing when there is none.
void ReleaseModelDrawManager();
CModelDrawManager* GetModelDrawManager();
