/*
 * Owns the memory and the draw passes that models are animated and queued through, and drives them
 * each frame. Setup takes everything from one allocator and Shutdown returns it, however far the
 * set-up got. UpdateModelMotions steps the active instances on the current matrix arena and flips
 * the arenas. For drawing, a Begin method picks the current passes, queueing carves from the word
 * stack, and EndViewDrawPasses sorts the passes before rewinding the stack. The current pass
 * pointers and the checkpoint tie Begin to End, so the two must be paired.
 */
#include "game/render/model_draw_manager.h"

#include "app/game_singleton.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/cloth_channel.h"
#include "engine/scene/model_object_channel.h"
#include "game/battle/battle_manager.h"
#include "game/render/model_instance.h"
#include "game/stage/scene_render_settings.h"

namespace {

constexpr zuno::S_ALLOCATION_INFO kGameObjectInfo = {43, 0};

// Sizes for CModelDrawPass::Init, in its argument order. The draw list bounds the sub-draws of
// both ranges together; the batches bound the queued items, since an item may emit one batch
// record.
struct SPassCapacities {
    std::uint32_t buckets;
    std::uint32_t drawList;
    std::uint32_t batches;
};
constexpr SPassCapacities kMainCapacities = {1024, 6000, 6000};
constexpr SPassCapacities kSecondaryCapacities = {1024, 6000, 6000};
constexpr SPassCapacities kTranslucentCapacities = {512, 3000, 3000};
constexpr SPassCapacities kTwoPassCapacities = {512, 375, 375};
constexpr SPassCapacities kShadowCapacities = {512, 1500, 1500};
constexpr SPassCapacities kOverlayMainCapacities = {1024, 128, 128};
constexpr SPassCapacities kOverlayBlendedCapacities = {512, 128, 128};

struct SPalettePoolSize {
    std::uint32_t count;
    std::uint32_t bones;
};
constexpr SPalettePoolSize kPalettePools[3] = {{570, 64}, {40, 128}, {10, 192}};
// Three rows of four floats per bone.
constexpr std::uint32_t kPaletteBoneBytes = 48;

constexpr zuno::S_CLOTH_CHANNEL_DESC kClothChannelDesc = {3, 1, {2, 0}, 65536};
// The game's job-list budget: 6,000 jobs, 2,480 cloth commands and 6,000 skinning commands a frame.
constexpr zuno::S_MODEL_CHANNEL_BUDGET kChannelBudget = {{6000, 0, 0, 0, 0, 0, 0, 2480, 0, 4, 6000, 8}};
constexpr zuno::S_MODEL_CHANNEL_DESC kChannelDesc = {nullptr, 0, 3, 1, 128};

// Stencil operation indices and the mask the view passes write their exposure groups with.
constexpr std::uint32_t kStencilKeep = 0;
constexpr std::uint32_t kStencilReplace = 2;
constexpr std::uint32_t kViewStencilWriteMask = 7;

bool InitPass(CModelDrawPass& pass, zuno::IMemoryAllocator* allocator, const SPassCapacities& capacities) {
    return pass.Init(allocator, capacities.buckets, capacities.drawList, capacities.batches);
}

// Replace applies only where the stencil and depth tests both pass, so hidden pixels keep their
// value. The settings reach the device later, when the pass calls ApplyCommonStates.
void EnableViewStencil(CModelDrawPass& pass) {
    pass.stencilEnable = 1;
    pass.stencilWriteMask = kViewStencilWriteMask;
    pass.stencilFail = kStencilKeep;
    pass.stencilDepthFail = kStencilKeep;
    pass.stencilPass = kStencilReplace;
}

// Begins the passes in order, then ends them in the same order: a closed pass is left empty, an open one
// only ended with what it holds.
void ResetPasses(CModelDrawPass* const* passes, int count, CWordStackArena* arena) {
    for (int i = 0; i < count; ++i) passes[i]->Begin(arena);
    for (int i = 0; i < count; ++i) passes[i]->End();
}

}  // namespace

CModelDrawManager::CModelDrawManager() = default;

CModelDrawManager::~CModelDrawManager() {
    Shutdown();
}

int CModelDrawManager::Setup(zuno::IMemoryAllocator* from) {
    Shutdown();
    // Stored before the first allocation because Shutdown takes a null allocator to mean there is
    // nothing to free. If it were set last, a set-up that fails halfway could not be cleaned up.
    allocator = from;
    if (from == nullptr) return 0;

    frameArenaBlock = static_cast<std::uint32_t*>(from->Allocate(kFrameArenaBytes, &kGameObjectInfo));
    if (frameArenaBlock != nullptr) frameArena.Init(frameArenaBlock, kFrameArenaBytes);

    for (SBumpArena& arena : matrixArenas.arenas) arena.used = 0;
    // Starts with the arena numbered by the parity word's low bit and then takes the other, so
    // parity 1 gives the order 1, 0.
    const std::uint32_t first = *matrixArenas.parityWord & 1u;
    for (const std::uint32_t index : {first, first ^ 1u}) {
        SBumpArena& arena = matrixArenas.arenas[index];
        arena.block = from->AllocateAligned(kMatrixArenaBytes, 16, &kGameObjectInfo);
        arena.capacity = arena.block != nullptr ? kMatrixArenaBytes : 0;
    }
    auxiliaryArena.block = from->AllocateAligned(kAuxiliaryArenaBytes, 16, &kGameObjectInfo);
    auxiliaryArena.used = 0;
    auxiliaryArena.capacity = auxiliaryArena.block != nullptr ? kAuxiliaryArenaBytes : 0;
    if (frameArenaBlock == nullptr || matrixArenas.arenas[0].block == nullptr ||
        matrixArenas.arenas[1].block == nullptr)
        return 0;

    if (motionObjectPool.Init(from) == 0 || instancePool.Init(from) == 0) return 0;
    // Every pooled instance points at one parity word inside this object, so the manager has to
    // stay at the same address while the pool is in use.
    for (std::uint32_t i = 0; i < instancePool.capacity; ++i) instancePool.elements[i].parity = &frameParity;

    for (std::uint32_t pool = 0; pool < 3; ++pool) {
        CBonePalettePool& palettes = palettePools[pool];
        if (palettes.Init(kPalettePools[pool].count, from) == 0) return 0;
        // Each block fits the pool's largest skeleton: 64 bones times 48 bytes is 3,072 bytes, 128
        // bones take 6,144 and 192 take 9,216.
        const std::int32_t bytes = static_cast<std::int32_t>(kPalettePools[pool].bones * kPaletteBoneBytes);
        for (std::uint32_t i = 0; i < palettes.capacity; ++i) {
            CBonePalette& palette = palettes.elements[i];
            palette.poolIndex = pool;
            for (float*& block : palette.matrices) {
                block = static_cast<float*>(from->AllocateAligned(bytes, 16, &kGameObjectInfo));
                if (block == nullptr) return 0;
            }
        }
    }

    modelChannel = CreateModelObjectChannel();
    if (modelChannel == nullptr) return 0;

    for (std::uint32_t view = 0; view < kViewCount; ++view) {
        if (!InitPass(mainPasses[view], from, kMainCapacities)) return 0;
        // Every pass of a view sorts by that view's distances, not only its main pass.
        mainPasses[view].viewIndex = view;
        translucentPasses[view].viewIndex = view;
        twoPassPasses[view].viewIndex = view;
        shadowPasses[view].viewIndex = view;
        secondaryPasses[view].viewIndex = view;
        if (!InitPass(translucentPasses[view], from, kTranslucentCapacities) ||
            !InitPass(twoPassPasses[view], from, kTwoPassCapacities) ||
            !InitPass(shadowPasses[view], from, kShadowCapacities) ||
            !InitPass(secondaryPasses[view], from, kSecondaryCapacities))
            return 0;
        EnableViewStencil(mainPasses[view]);
        EnableViewStencil(secondaryPasses[view]);
        EnableViewStencil(translucentPasses[view]);
        EnableViewStencil(twoPassPasses[view]);
    }
    for (std::uint32_t player = 0; player < kViewCount; ++player) {
        if (!InitPass(overlayMainPasses[player], from, kOverlayMainCapacities) ||
            !InitPass(overlayTranslucentPasses[player], from, kOverlayBlendedCapacities) ||
            !InitPass(overlayTwoPassPasses[player], from, kOverlayBlendedCapacities))
            return 0;
    }
    return 1;
}

// Also serves a set-up that stopped partway, since blocks that were not obtained are null and
// skipped. The allocator is cleared last because the frees need it; its null value makes a second
// call return at once.
void CModelDrawManager::Shutdown() {
    if (allocator == nullptr) return;
    for (int i = 0; i < kViewCount; ++i) {
        overlayMainPasses[i].ReleaseBuffer();
        overlayTranslucentPasses[i].ReleaseBuffer();
        overlayTwoPassPasses[i].ReleaseBuffer();
    }
    for (int i = 0; i < kViewCount; ++i) {
        mainPasses[i].ReleaseBuffer();
        secondaryPasses[i].ReleaseBuffer();
        translucentPasses[i].ReleaseBuffer();
        twoPassPasses[i].ReleaseBuffer();
        shadowPasses[i].ReleaseBuffer();
    }
    currentMain = currentSecondary = currentTranslucent = currentTwoPass = nullptr;
    currentStageOwned = currentShadow = nullptr;
    if (modelChannel != nullptr) {
        modelChannel->Release();
        modelChannel = nullptr;
    }
    for (CBonePalettePool& palettes : palettePools) palettes.Free();
    instancePool.Free();
    motionObjectPool.Free();
    if (auxiliaryArena.block != nullptr) allocator->Free(auxiliaryArena.block);
    auxiliaryArena = {};
    for (SBumpArena& arena : matrixArenas.arenas) {
        if (arena.block != nullptr) allocator->Free(arena.block);
        arena = {};
    }
    if (frameArenaBlock != nullptr) allocator->Free(frameArenaBlock);
    frameArenaBlock = nullptr;
    frameArena = {};
    arenaCheckpoint = nullptr;
    allocator = nullptr;
}

// The cloth channel comes first because the model-object channel takes it as an argument. The
// reference held here is dropped even when the second creation fails.
zuno::CModelObjectChannel* CModelDrawManager::CreateModelObjectChannel() {
    zuno::CClothChannel* cloth = zuno::CreateClothChannel(allocator, this, &kClothChannelDesc);
    if (cloth == nullptr) return nullptr;
    zuno::CModelObjectChannel* channel = zuno::CreateModelObjectChannel(&kChannelBudget, cloth, &kChannelDesc, allocator);
    // The model-object channel keeps its own reference.
    cloth->Release();
    return channel;
}

void CModelDrawManager::RegisterDrawPasses(CSceneRenderSettings* settings, std::int32_t view) {
    if (settings == nullptr || view < 0 || view >= kViewCount) return;
    settings->AddPassEntry(&mainPasses[view], kMainPassPriority, view, 1, 0, 0);
    settings->AddPassEntry(&translucentPasses[view], kTranslucentPassPriority, view, 0, 0, 0);
    settings->AddPassEntry(&twoPassPasses[view], kTwoPassPassPriority, view, 0, 0, 0);
    settings->AddPassEntry(&secondaryPasses[view], kSecondaryPassPriority, view, 0, 0, 0);
    settings->AddShadowCaster(&shadowPasses[view], kShadowPassPriority, view);
}

// Begin only notes the arena and End carves nothing, so a reset uses no words of the stack and
// needs no save point. A closed pass comes out with zero totals.
void CModelDrawManager::ResetAllDrawPasses() {
    for (int view = 0; view < kViewCount; ++view) {
        CModelDrawPass* const passes[] = {&secondaryPasses[view], &translucentPasses[view],
                                          &twoPassPasses[view], &shadowPasses[view], &mainPasses[view]};
        ResetPasses(passes, 5, &frameArena);
    }
}

void CModelDrawManager::ResetOverlayDrawPasses() {
    for (int player = 0; player < kViewCount; ++player) {
        CModelDrawPass* const passes[] = {&overlayMainPasses[player], &overlayTranslucentPasses[player],
                                          &overlayTwoPassPasses[player]};
        ResetPasses(passes, 3, &frameArena);
    }
}

// Picks the smallest pool that can hold the bones: 64 goes to pool 0, 65 to pool 1, 129 to pool 2,
// and 193 is refused. The limits repeat the sizes in kPalettePools and must change with them. A
// larger pool does not stand in for an exhausted one, so null is possible while bigger palettes
// are free.
void CModelDrawManager::AcquireBonePalette(CBonePalette** out, std::int32_t boneCount) {
    *out = nullptr;
    if (boneCount > 192) return;
    CBonePalettePool& palettes = palettePools[boneCount > 128 ? 2 : boneCount > 64 ? 1 : 0];
    palettes.Acquire(out);
    if (*out == nullptr) return;
    // Palettes are reused, so an earlier user's state and table bytes are wiped here; the matrices
    // are left as they were.
    std::fill(std::begin((*out)->boneStates), std::end((*out)->boneStates), std::uint8_t{0});
    std::fill(std::begin((*out)->boneTable), std::end((*out)->boneTable), std::uint8_t{0});
}

// The arena is fetched once and flipped after the last instance, so one frame's walk stays on one
// arena. Motion goes into the block an instance already holds, hence UpdateMotion before
// AdvanceFrameBlocks.
void CModelDrawManager::UpdateModelMotions(float step, float alternateStep) {
    SBumpArena* arena = matrixArenas.GetCurrent();
    for (CModelInstance* instance = instancePool.activeHead; instance != nullptr; instance = instance->next) {
        // A prop has no motion: its part draws from the prop's own matrix, which the prop pass sets later in
        // the frame. A job on it would write that matrix, or step a cloth set a pickup frees meanwhile. It still
        // takes its frame blocks, with which it is drawn.
        // Only an instance that got a block last frame has one to write its motion into.
        if ((instance->stateFlags & CModelInstance::kStateProp) == 0 && instance->binding.current != nullptr)
            instance->UpdateMotion(modelChannel, arena, step, alternateStep);
        instance->AdvanceFrameBlocks(arena);
    }
    matrixArenas.Flip();
}

// Ending must come before the rewind: End reads the queued items and batch nodes from the word
// stack, and popping the save point gives that memory up. With rewind 0 the checkpoint stays
// stored, so a later call can still pop it.
void CModelDrawManager::EndViewDrawPasses(std::int32_t rewind) {
    for (CModelDrawPass** pass : {&currentMain, &currentSecondary, &currentTranslucent, &currentTwoPass,
                                  &currentShadow, &currentStageOwned}) {
        if (*pass != nullptr) (*pass)->End();
        *pass = nullptr;
    }
    if (rewind != 0 && arenaCheckpoint != nullptr) {
        frameArena.PopSavePoint(arenaCheckpoint);
        arenaCheckpoint = nullptr;
    }
}

// Uses view 0's passes. The save point is taken before the current pointers change, so a full word
// stack answers 0 and leaves them alone. A 0 can also mean that one pass was already open or had
// no buffer; the others may then have begun and still need EndViewDrawPasses.
int CModelDrawManager::BeginEventDrawPasses() {
    std::uint32_t* checkpoint = frameArena.PushSavePoint();
    if (checkpoint == nullptr) return 0;
    arenaCheckpoint = checkpoint;
    currentMain = &mainPasses[0];
    currentSecondary = &secondaryPasses[0];
    currentTranslucent = &translucentPasses[0];
    currentTwoPass = &twoPassPasses[0];
    currentShadow = &shadowPasses[0];
    // The stage does not hand out a model pass of its own yet.
    currentStageOwned = nullptr;
    bool begun = true;
    // Begin stands left of the logical and, so the remaining passes are begun even after an
    // earlier one failed.
    for (CModelDrawPass* pass :
         {currentMain, currentSecondary, currentTranslucent, currentTwoPass, currentShadow})
        begun = pass->Begin(&frameArena) && begun;
    return begun ? 1 : 0;
}

// A null pass is skipped. No save point is taken: rewinding the arena is the caller's task, and
// EndViewDrawPasses with rewind set would pop only an older checkpoint of frameArena.
int CModelDrawManager::BeginExternalDrawPasses(CWordStackArena* arena, CModelDrawPass* main,
                                               CModelDrawPass* translucent, CModelDrawPass* twoPass) {
    currentMain = main;
    currentTranslucent = translucent;
    currentTwoPass = twoPass;
    currentSecondary = currentShadow = currentStageOwned = nullptr;
    bool begun = true;
    for (CModelDrawPass* pass : {main, translucent, twoPass}) {
        if (pass != nullptr) begun = pass->Begin(arena) && begun;
    }
    return begun ? 1 : 0;
}

// A player outside 0 and 1 falls back to player 0. The secondary, shadow and stage-owned pointers
// are not set here, so earlier passes have to be closed through EndViewDrawPasses first, which
// nulls them.
int CModelDrawManager::BeginOverlayDrawPasses(std::int32_t player) {
    if (player < 0 || player >= kViewCount) player = 0;
    std::uint32_t* checkpoint = frameArena.PushSavePoint();
    if (checkpoint == nullptr) return 0;
    arenaCheckpoint = checkpoint;
    currentMain = &overlayMainPasses[player];
    currentTranslucent = &overlayTranslucentPasses[player];
    currentTwoPass = &overlayTwoPassPasses[player];
    bool begun = true;
    for (CModelDrawPass* pass : {currentMain, currentTranslucent, currentTwoPass})
        begun = pass->Begin(&frameArena) && begun;
    return begun ? 1 : 0;
}

CModelDrawManager* CreateModelDrawManager(zuno::IMemoryAllocator* allocator) {
    return CreateGameSingleton<CModelDrawManager>(BattleManagerTable[kModelDrawManagerSlot], allocator);
}

void ReleaseModelDrawManager() {
    ReleaseGameSingleton<CModelDrawManager>(BattleManagerTable[kModelDrawManagerSlot],
                                            [](CModelDrawManager* manager) { manager->Shutdown(); });
}

// Reads the slot without creating anything, so the result is null once ReleaseModelDrawManager has
// emptied it.
CModelDrawManager* GetModelDrawManager() {
    return static_cast<CModelDrawManager*>(BattleManagerTable[kModelDrawManagerSlot]);
}
