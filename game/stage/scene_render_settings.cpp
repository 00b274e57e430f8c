/*
 * Owns the battle's scene, shadow maps and per-view pass lists, and draws the views with them.
 * Setup builds the device resources once the settings object and its lists exist; callers then
 * fill the lists by view. For shadows, SetUpShadowLight must come before TestShadowCaster, and
 * ComputeShadowProjection ends that stage. Prepare only arms a clear, which the next Execute or
 * ExecuteSecond carries out before walking its list. The calls share state through the singleton
 * settings object, chiefly clearPending, targetMode and the scene with its current receiver
 * mapper.
 */
#include "game/stage/scene_render_settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include "app/app_window.h"
#include "app/file_read_manager.h"
#include "app/game_singleton.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_surface.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/memory_allocator.h"
#include "engine/core/resource.h"
#include "engine/render/lsp_shadow_mapper.h"
#include "engine/render/shadow_geometry.h"
#include "engine/render/shadow_map_shader.h"
#include "engine/scene/hash_name.h"
#include "engine/scene/model_data.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_context.h"
#include "engine/scene/shader_name_registry.h"
#include "game/battle/battle_manager.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_shaders.h"
#include "draw2d/tagged_pool.h"

namespace {

constexpr zuno::S_ALLOCATION_INFO kWordPoolAllocInfo = {43, 0};
constexpr zuno::S_ALLOCATION_INFO kShadowArenaAllocInfo = {6, 0};
// Each view's caster points (24 of 16 bytes per caster with their header word), the heap's block headers
// and bin table.
constexpr std::int32_t kShadowArenaBytes =
    CSceneRenderSettings::kViewCount *
        (static_cast<std::int32_t>(CSceneRenderSettings::kShadowCasterCapacity) * 24 * 16 + 64) +
    4096;
constexpr std::int32_t kShadowArenaBins = 8;
// Goes into both the warp and the near threshold of a mapper. The distances that bound the
// receiver boxes are separate and come from shadowFadeStart and shadowFadeEnd.
constexpr float kShadowFadeFactor = 0.99f;
constexpr std::uint32_t kShadowResolutionWord = 256;
constexpr std::uint32_t kSecondSurfaceGrey = 0x808080u;
constexpr std::uint32_t kThirdSurfaceWhite = 0xFFFFFFu;
// Opaque black in Direct3D's ARGB order, used by the second views. The main views clear to
// mainTargetClearColour instead.
constexpr std::uint32_t kSecondPassClearColour = 0xFF000000u;
// Used for the two extra surfaces alone; the main target is cleared with the flags handed to
// Prepare.
constexpr std::uint32_t kSurfaceClearFlags = 15;
// {0.0, 0.01, 4, 1000.0, 3000.0, 7000.0, 15000.0, 1} as the mapper reads the words.
constexpr std::uint32_t kShadowParamDefaults[CSceneRenderSettings::kShadowParamWords] = {
    0x00000000u, 0x3C23D70Au, 4u, 0x447A0000u, 0x453B8000u, 0x45DAC000u, 0x466A6000u, 1u};

// Shaders and shadow mappers keep a plain count: the holder that brings it to 0 destroys them.
template <class T>
void DropResource(T*& resource) {
    if (resource != nullptr && resource->Release() == 0) resource->Destroy();
    // Clearing the caller's pointer makes a repeated drop harmless, which lets ReleaseAll run over
    // members that were never filled.
    resource = nullptr;
}

// Scenes, textures and surfaces destroy themselves at 0.
template <class T>
void DropSelfDestroying(T*& resource) {
    if (resource != nullptr) resource->Release();
    resource = nullptr;
}

// Null passes through, so callers test the surface once instead of testing the texture as well.
zuno::CDX9Surface* SurfaceOf(zuno::CDX9Texture* texture) {
    return texture != nullptr ? texture->GetSurfaces() : nullptr;
}

// The registry's target of a tag without taking it from the pool: the battle's target set borrows from the
// same pool by tag.
zuno::CDX9Texture* RegistryTarget(std::int32_t tag) {
    // A linear search that adds no reference: the pool stays the owner and the result must not be
    // released by the caller. A missing pool, a missing node array and an unknown tag all give
    // null.
    if (TagTargetPool == nullptr) return nullptr;
    const STaggedNode* nodes = TagTargetPool->GetNodes();
    for (std::int32_t i = 0; nodes != nullptr && i < TagTargetPool->GetNodeCount(); ++i) {
        if (nodes[i].tag == tag) return nodes[i].payload;
    }
    return nullptr;
}

zuno::CDX9Surface* DefaultDepth(zuno::CDX9GraphicsDevice* device) {
    const zuno::S_RENDER_TARGET_SET* set = device->GetDefaultTargetSet();
    return set != nullptr ? set->GetDepthSurface() : nullptr;
}

// Binds the target's colour surface with the device's default depth surface and clears it; false when the
// device refuses (outside a frame, in 2D mode).
bool PushAndClear(zuno::CDX9GraphicsDevice* device, zuno::CDX9Texture* target, std::uint32_t flags,
                  std::uint32_t colour) {
    // The device is tested before DefaultDepth reads from it. A true result means one push is
    // outstanding, and the caller has to match it with PopRenderTargets.
    zuno::CDX9Surface* surface = SurfaceOf(target);
    if (device == nullptr || surface == nullptr) return false;
    return device->PushRenderTargetsAndClear(&surface, DefaultDepth(device), 1, false, flags, colour, 1.0f);
}

// Switches between one target (mode 0) and the target with the scene's extra surfaces (mode 1).
void SwitchTargetMode(CSceneRenderSettings* settings, zuno::CDX9GraphicsDevice* device,
                      zuno::CDX9Texture* target, zuno::CDX9Texture* const* extra, std::int32_t extraCount,
                      std::int32_t mode) {
    // The mode is remembered in the settings, so neighbouring list entries with equal modes cost
    // no rebinding. For modes 0, 1, 1, 0 there is one push, before the second entry, and one pop,
    // before the fourth. The surface array holds three entries, so extraCount must not exceed 2.
    if (mode == settings->targetMode) return;
    settings->targetMode = mode;
    if (device == nullptr) return;
    if (mode == 1) {
        zuno::CDX9Surface* surfaces[3] = {SurfaceOf(target), nullptr, nullptr};
        for (std::int32_t i = 0; i < extraCount; ++i) surfaces[1 + i] = SurfaceOf(extra[i]);
        if (surfaces[0] == nullptr ||
            !device->PushRenderTargetsWithDepth(surfaces, DefaultDepth(device), 1 + extraCount, false)) {
            // Nothing was pushed, so the mode goes back to 0. Left at 1, the next switch to 0
            // would pop a binding that belongs to someone else.
            settings->targetMode = 0;
            return;
        }
        for (std::int32_t t = 1; t <= extraCount; ++t) device->SetColorWriteEnable(t, 1, 1);
        return;
    }
    // Both extra slots are masked off even when extraCount is 1, so this branch doesn't depend on
    // how many were enabled.
    for (std::int32_t t = 1; t <= 2; ++t) device->SetColorWriteEnable(t, 0, 0);
    device->PopRenderTargets();
}

void RunList(zuno::CScene* scene, const CRenderPassList& list) {
    for (SRenderPassNode* node = list.head; node != nullptr; node = node->next) node->object->Execute(scene);
}

// The shared walk of Execute and ExecuteSecond: shadow pass and receiver, pending clear, viewport, the list
// in its target modes.
void RunView(CSceneRenderSettings* settings, const zuno::S_CAMERA* camera, const zuno::S_FOG* fog,
             zuno::CSceneContext* lightSet, const CRenderPassList& list, zuno::CDX9Texture* target,
             zuno::CDX9Texture* const* extra, std::int32_t extraCount, std::uint32_t clearColour,
             bool stagePass) {
    zuno::CScene* scene = settings->scene;
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    bool pushed = false;
    // The request is used up here whether or not the device accepts the push, and the hook runs in
    // both cases. Only a push that succeeded is popped at the end. With no clear pending the
    // target is not bound here, and entries in mode 0 draw on whatever is already bound.
    if (settings->clearPending != 0) {
        pushed = PushAndClear(device, target, settings->clearFlags, clearColour);
        settings->clearPending = 0;
        if (settings->postClearHook != nullptr) settings->postClearHook();
    }
    // Set after the push, because Direct3D 9 resets the viewport to the full surface when the
    // first render target changes.
    ApplyGameViewport(device, settings->viewRect);
    if (scene != nullptr && scene->BeginView(camera, fog, lightSet)) {
        for (SRenderPassNode* node = list.head; node != nullptr; node = node->next) {
            // Runs ahead of the target switch, so the stage pass still sees the target mode of the
            // previous entry. ExecuteSecond passes stagePass as false and ignores the flag.
            if (stagePass && (node->flags & CSceneRenderSettings::kStagePassFlag) != 0) RunPendingStagePass();
            SwitchTargetMode(settings, device, target, extra, extraCount, node->targetMode);
            node->object->Execute(scene);
        }
        scene->EndView();
    }
    // Bindings nest: the push for the extra surfaces lies on top of the one for the clear, so mode
    // 0 has to be restored before the clear's push is popped. This also holds when BeginView
    // refused and no entry ran.
    SwitchTargetMode(settings, device, target, extra, extraCount, 0);
    if (pushed) device->PopRenderTargets();
}

// The scene's name callback: a mesh's shader name that no slot holds is looked up among the names models
// brought and keyed into slot 0.
void ResolveSceneShaderName(std::uint32_t key, std::uint32_t /*list*/, void* user) {
    // The user pointer is the scene that Setup registered together with this callback. An unknown
    // key leaves slot 0 as it was.
    const char* name = zuno::FindShaderName(key);
    if (name != nullptr) static_cast<zuno::CScene*>(user)->shaderKeys[0] = zuno::HashName(name);
}

}  // namespace

CSceneRenderSettings::~CSceneRenderSettings() {
    ReleaseAll();
    // Scene slots and held light sets are not part of ReleaseAll, so they outlive a failed Setup
    // and are given back here.
    for (SViewSceneSlot& slot : sceneSlots) {
        if (slot.resource != nullptr) slot.resource->Release();
    }
    for (zuno::CSceneContext* lights : heldLightSets) {
        if (lights != nullptr) lights->Release();
    }
}

bool CSceneRenderSettings::MakePassLists() {
    // Stops at the first list that cannot be set up and reports false; lists already initialised
    // stay as they are.
    for (SRenderViewRecord& record : viewRecords) {
        if (!record.scene.Init(SRenderViewRecord::kSceneCapacity, owner) ||
            !record.shadows.Init(SRenderViewRecord::kShadowCapacity, owner) ||
            !record.third.Init(SRenderViewRecord::kThirdCapacity, owner) ||
            !record.overlays.Init(SRenderViewRecord::kOverlayCapacity, owner)) {
            return false;
        }
    }
    for (SSecondViewRecord& record : secondViewRecords) {
        if (!record.passes.Init(SSecondViewRecord::kFirstCapacity, owner) ||
            !record.spare.Init(SSecondViewRecord::kSecondCapacity, owner)) {
            return false;
        }
    }
    return true;
}

void CSceneRenderSettings::ReleaseAll() {
    // Done ahead of the ownership test because these pointers are borrowed and are dropped even if
    // Setup never took ownership. The flag below then turns a second call into a no-op.
    ReleaseSceneSurfaces();
    if (ownsResources == 0) return;
    ownsResources = 0;
    // CRenderPass::Execute takes a reference for the scene's receiver mapper. It is given back
    // while the scene still exists, and the field is emptied first so the scene keeps no pointer
    // to a mapper that may be destroyed.
    if (scene != nullptr && scene->receiverMapper != nullptr) {
        zuno::CShadowMapper* receiver = scene->receiverMapper;
        scene->receiverMapper = nullptr;
        DropResource(receiver);
    }
    DropSelfDestroying(scene);
    DropResource(shadowShader);
    for (zuno::CLSPShadowMapper*& mapper : shadowMappers) {
        // Their caster points go back before the heap does.
        if (mapper != nullptr) mapper->ReleaseCasterPoints();
        DropResource(mapper);
    }
    DropSelfDestroying(shadowTexture);
    DropSelfDestroying(shadowDepth);
    // The allocator object lies at the start of its block with its heap behind it, so freeing the
    // object's address returns both. Placement new built it, hence the explicit destructor call.
    if (shadowArena != nullptr) {
        shadowArena->~CMemoryAllocator();
        engineAllocator->Free(shadowArena);
        shadowArena = nullptr;
    }
    if (commandWords != nullptr) engineAllocator->Free(commandWords);
    commandWords = nullptr;
    commandWordCount = 0;
}

int CSceneRenderSettings::Setup(const SSceneRenderSettingsCreation& creation) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    zuno::IMemoryAllocator* allocator = creation.allocator;
    if (allocator == nullptr) {
        zuno::CDX9System* system = zuno::CDX9System::GetSystem();
        allocator = system != nullptr ? system->GetAllocator() : nullptr;
    }
    // Worked out in 64 bits, so a huge passCount cannot wrap before the byte size is compared with
    // INT32_MAX. The later narrowing casts rely on that check. An existing scene also refuses the
    // call, and since nothing has been changed yet, the resources of the earlier Setup stay
    // intact.
    const std::int64_t words = std::int64_t{creation.passCount} * kWordsPerPass + kFixedWords;
    if (device == nullptr || allocator == nullptr || creation.passCount < 0 ||
        words * static_cast<std::int64_t>(sizeof(std::uint32_t)) > INT32_MAX || scene != nullptr) {
        return 0;
    }
    engineAllocator = allocator;
    capacity = creation.passCount;
    // Raised before the first resource is made, because ReleaseAll returns early without it and a
    // failure halfway through would then free nothing.
    ownsResources = 1;
    for (auto& params : shadowParams)
        std::copy(std::begin(kShadowParamDefaults), std::end(kShadowParamDefaults), params);
    // Ends each later failure in the same way. ReleaseAll copes with a half-built object because
    // the members not yet reached are still null.
    const auto failSetup = [this] {
        ReleaseAll();
        return 0;
    };

    scene = zuno::CScene::Create(device, allocator);
    if (scene == nullptr) return failSetup();
    shadowDepth = device->CreateDepthStencilSurface(kShadowMapSize, kShadowMapSize,
                                                    device->GetDisplayParam().depthFormat, 0, 0, true);
    shadowTexture = device->CreateRenderTarget(kShadowMapSize, kShadowMapSize, 1, kShadowMapFormat, 0, 0);
    if (shadowDepth == nullptr || shadowTexture == nullptr) return failSetup();

    for (std::int32_t v = 0; v < kViewCount; ++v) {
        void* memory =
            allocator->AllocateAligned(sizeof(zuno::CLSPShadowMapper), 16, &zuno::CShadowMapper::kAllocInfo);
        if (memory == nullptr) return failSetup();
        zuno::CLSPShadowMapper* mapper = ::new (memory) zuno::CLSPShadowMapper(allocator);
        // Stored at once, so if a later view's allocation fails, ReleaseAll finds the mappers
        // already built.
        shadowMappers[v] = mapper;
        mapper->settings.warpThreshold = kShadowFadeFactor;
        mapper->settings.nearThreshold = kShadowFadeFactor;
        mapper->settings.mode = 0;
        mapper->settings.automaticNear = 0;
        mapper->settings.viewFrustumOnly = 0;
        mapper->settings.resolution = kShadowResolutionWord;
        // A depth-format map is drawn with itself as the depth target and no colour target: the depth surface
        // given with it would stand as the colour target, which a depth surface cannot be, and the map's
        // clear would then fall on the picture still bound.
        const bool depthMap = zuno::CShadowMapper::GetTextureFormatClass(shadowTexture) ==
                              zuno::CShadowMapper::kFormatClassDepth;
        mapper->SetRenderTargets(shadowTexture, depthMap ? nullptr : shadowDepth);
        // Depth bias scale, the view's minimum bias and no world-space bias; the bias entry follows them.
        float minimumBias = 0.0f;
        // The parameters are kept as raw words; copying the bytes reads the word as a float
        // without breaking the aliasing rules. With the default word 0x00000000 the minimum bias
        // is 0.0.
        std::memcpy(&minimumBias, &shadowParams[v][0], sizeof minimumBias);
        mapper->depthBiasScale = 1.0f;
        mapper->minimumDepthBias = minimumBias;
        mapper->worldDepthBias = -1.0f;
        mapper->UpdateShadowBiasParameter();
    }

    // The views' per-frame shadow heap sits behind its allocator object in one block.
    constexpr std::int32_t kArenaHead = (sizeof(zuno::CMemoryAllocator) + 15) & ~15;
    // The head is the allocator's size rounded up to 16, so the heap behind it keeps the block's
    // alignment. An object of 40 bytes, for example, would give (40 + 15) & ~15 = 48.
    void* arenaBlock = allocator->AllocateAligned(kArenaHead + kShadowArenaBytes, 16, &kShadowArenaAllocInfo);
    if (arenaBlock == nullptr) return failSetup();
    shadowArena = ::new (arenaBlock) zuno::CMemoryAllocator();
    shadowArena->Setup(static_cast<std::uint8_t*>(arenaBlock) + kArenaHead, kShadowArenaBytes,
                       kShadowArenaBins);

    std::uint32_t size = 0;
    void* image = LoadFileById(kShadowShaderFileId, allocator, &size);
    zuno::CShaderFile* archive = image != nullptr ? ReadStageShaderArchive(image, size, allocator) : nullptr;
    if (archive != nullptr)
        shadowShader = CreateStageShadowMapShader(device, archive, allocator, shadowMappers[0]);
    // The file image is given back before the shader is tested, so success and failure both free
    // it.
    if (image != nullptr) allocator->Free(image);
    if (shadowShader == nullptr) return failSetup();
    shadowShader->SetOwnerMapper(shadowMappers[0]);

    commandWords = static_cast<std::uint32_t*>(allocator->AllocateAligned(
        static_cast<std::int32_t>(words * static_cast<std::int64_t>(sizeof(std::uint32_t))), 16,
        &kWordPoolAllocInfo));
    if (commandWords == nullptr) return failSetup();
    commandWordCount = static_cast<std::int32_t>(words);
    // Word 0 is the head of the free list and never part of a run. That frees index 0 to mean the
    // end of the list, and a run needs at least two more words. With 10 words, the first free run
    // starts at index 1 and has length 9.
    commandWords[0] = 0;
    if (commandWordCount > 2) GiveCommandWords(commandWords + 1, commandWordCount - 1);

    // Needs the shared target pool to hold tags 0, 1 and 2 already; otherwise the whole Setup is
    // undone.
    if (RebuildSurfaces() == 0) return failSetup();

    scene->SetShaderResolver(&ResolveSceneShaderName, scene);
    targetMode = 0;
    const std::int32_t width = GetScreenWidth();
    const std::int32_t height = GetScreenHeight();
    SetViewRect({width, height, 0, 0, 0.0f, 1.0f});
    return 1;
}

void CSceneRenderSettings::ReleaseSceneSurfaces() {
    // The pool owns these targets, so the pointers are forgotten without a Release.
    for (zuno::CDX9Texture*& surface : sceneSurfaces) surface = nullptr;
}

int CSceneRenderSettings::RebuildSurfaces() {
    for (std::int32_t key = 0; key < 3; ++key) sceneSurfaces[key] = RegistryTarget(key);
    // All three or none: a partial set is dropped, so the drawing code never sees the main target
    // without its extra surfaces. Call this again after the pool's targets are replaced, since the
    // pointers are plain copies.
    if (sceneSurfaces[0] == nullptr || sceneSurfaces[1] == nullptr || sceneSurfaces[2] == nullptr) {
        ReleaseSceneSurfaces();
        return 0;
    }
    return 1;
}

// First-fit search through the free runs. A free run keeps its length in its first word and the
// index of the next run in its second, which is why requests below 2 are refused. From a single
// run of 9 at index 1, a request for 4 returns index 1 and leaves a run of 5 at index 5. Null
// means no run is long enough, even if the free total would suffice.
std::uint32_t* CSceneRenderSettings::TakeCommandWords(std::int32_t count) {
    if (commandWords == nullptr || count < 2) return nullptr;
    std::uint32_t previous = 0;
    for (std::uint32_t at = commandWords[0]; at != 0; previous = at, at = commandWords[at + 1]) {
        const std::uint32_t length = commandWords[at];
        if (length < static_cast<std::uint32_t>(count)) continue;
        const std::uint32_t rest = length - static_cast<std::uint32_t>(count);
        std::uint32_t next = commandWords[at + 1];
        // A remainder too small to hold its length and link is handed out with the run.
        if (rest >= 2) {
            const std::uint32_t tail = at + static_cast<std::uint32_t>(count);
            commandWords[tail] = rest;
            commandWords[tail + 1] = next;
            next = tail;
        }
        // Previous is 0 while the first run is being looked at, so the link to patch is the list
        // head. Otherwise it is the link word of the run before.
        if (previous == 0) {
            commandWords[0] = next;
        } else {
            commandWords[previous + 1] = next;
        }
        return commandWords + at;
    }
    return nullptr;
}

// Puts a run back at its place by address. The words must come from this pool and not be free
// already, as nothing here checks that; the run's first two words are overwritten with length and
// link. Giving back 4 words at index 1 while a run of 5 starts at index 5 joins them, since 1 + 4
// = 5, into one run of 9.
void CSceneRenderSettings::GiveCommandWords(std::uint32_t* words, std::int32_t count) {
    if (commandWords == nullptr || words == nullptr || count < 2) return;
    const std::uint32_t at = static_cast<std::uint32_t>(words - commandWords);
    // Runs stay in address order and merge with their neighbours, so the pool never splinters.
    std::uint32_t previous = 0;
    std::uint32_t next = commandWords[0];
    while (next != 0 && next < at) {
        previous = next;
        next = commandWords[next + 1];
    }
    commandWords[at] = static_cast<std::uint32_t>(count);
    commandWords[at + 1] = next;
    // The following run is absorbed first, so if the preceding run also touches, the merge below
    // takes over the combined length and link, and three runs become one.
    if (next != 0 && at + commandWords[at] == next) {
        commandWords[at] += commandWords[next];
        commandWords[at + 1] = commandWords[next + 1];
    }
    if (previous == 0) {
        commandWords[0] = at;
    } else if (previous + commandWords[previous] == at) {
        commandWords[previous] += commandWords[at];
        commandWords[previous + 1] = commandWords[at + 1];
    } else {
        commandWords[previous + 1] = at;
    }
}

// Sums the runs, so the result can exceed the longest request that TakeCommandWords could meet
// when the free words are scattered.
std::int32_t CSceneRenderSettings::FreeCommandWords() const {
    std::int32_t total = 0;
    if (commandWords == nullptr) return 0;
    for (std::uint32_t at = commandWords[0]; at != 0; at = commandWords[at + 1])
        total += static_cast<std::int32_t>(commandWords[at]);
    return total;
}

// Returns null for a view out of range; the methods that add to or clear a view's lists rely on
// this as their range check.
SRenderViewRecord* CSceneRenderSettings::GetViewRecord(std::int32_t view) {
    return view >= 0 && view < kViewCount ? &viewRecords[view] : nullptr;
}

SSecondViewRecord* CSceneRenderSettings::GetSecondViewRecord(std::int32_t view) {
    return view >= 0 && view < kViewCount ? &secondViewRecords[view] : nullptr;
}

// The target mode decides whether RunView binds the extra surfaces for this entry (1) or the
// single target (0). The flags can ask for the pending stage pass ahead of it. Returns 0 for a bad
// view or when the list refuses the entry.
int CSceneRenderSettings::AddPassEntry(zuno::ISceneCoordinator* object, std::int32_t priority,
                                       std::int32_t view, std::int32_t targetMode, std::int32_t /*word*/,
                                       std::uint32_t flags) {
    SRenderViewRecord* record = GetViewRecord(view);
    return record != nullptr && record->scene.Insert(object, priority, targetMode, flags) ? 1 : 0;
}

int CSceneRenderSettings::AddShadowCaster(zuno::ISceneCoordinator* object, std::int32_t priority,
                                          std::int32_t view) {
    SRenderViewRecord* record = GetViewRecord(view);
    return record != nullptr && record->shadows.Add(object, priority) ? 1 : 0;
}

int CSceneRenderSettings::AddOverlayEntry(zuno::ISceneCoordinator* object, std::int32_t view) {
    // Overlays all share one priority, so priority does not rank one above another.
    constexpr std::int32_t kOverlayPriority = 1;
    SRenderViewRecord* record = GetViewRecord(view);
    return record != nullptr && record->overlays.Add(object, kOverlayPriority) ? 1 : 0;
}

int CSceneRenderSettings::AddSecondPassEntry(zuno::ISceneCoordinator* object, std::int32_t priority,
                                             std::int32_t view) {
    SSecondViewRecord* record = GetSecondViewRecord(view);
    return record != nullptr && record->passes.Add(object, priority) ? 1 : 0;
}

void CSceneRenderSettings::RenderShadows(SRenderViewRecord* record, zuno::CShadowMapper* mapper) {
    // A cleared shadowPass or a scene that refuses the pass leaves the map untouched.
    // EndShadowPass is reached only after a successful begin.
    if (record == nullptr || mapper == nullptr || scene == nullptr) return;
    if (shadowPass == 0 || !scene->BeginShadowPass(mapper, shadowShader)) return;
    RunList(scene, record->shadows);
    scene->EndShadowPass();
}

// Covers the camera's view depth with up to two oriented boxes, one from the near plane to
// fadeStart and one from there to fadeEnd, and returns how many were written. The array must have
// room for two. With near 1, far 100, fadeStart 10 and fadeEnd 30, the boxes span depths 1 to 10
// and 10 to 30.
std::int32_t BuildShadowReceiverBoxes(const zuno::S_CAMERA& camera, float fadeStart, float fadeEnd,
                                      zuno::S_MATRIX44 boxes[2]) {
    const zuno::S_VECTOR4 forward = zuno::NormalizeDirection3(
        {camera.target.x - camera.eye.x, camera.target.y - camera.eye.y, camera.target.z - camera.eye.z, 0});
    const zuno::S_VECTOR4 right = zuno::NormalizeDirection3(zuno::CrossDirection3(camera.up, forward));
    // Forward and right are unit length and perpendicular, so their cross product needs no
    // normalising. It replaces the camera's own up vector, which may lean towards the view
    // direction.
    const zuno::S_VECTOR4 up = zuno::CrossDirection3(forward, right);
    const float tanY = std::tan(camera.fieldOfView * 0.5f);
    const float tanX = camera.aspect * tanY;
    const float nearClip = camera.nearClip;
    const float farClip = camera.farClip;
    // Written as negated comparisons so that NaN fails too. Passing also guarantees near < far,
    // which std::clamp below needs for its bounds.
    if (!(nearClip >= 0.0f && nearClip < farClip) || !(tanY > 0.0f) || !(tanX > 0.0f)) return 0;
    // Each bound is clamped against the one before, so the slabs never overlap or run backwards. A
    // fadeStart in front of the near plane becomes the near plane, which empties the first slab
    // and leaves one box.
    const float middle = std::clamp(fadeStart, nearClip, farClip);
    const float end = std::clamp(fadeEnd, middle, farClip);
    const float slabs[2][2] = {{nearClip, middle}, {middle, end}};
    std::int32_t count = 0;
    for (const auto& slab : slabs) {
        if (!(slab[1] > slab[0])) continue;
        // The width and height are taken at the slab's far end, where the view is widest, so the
        // box encloses the whole slab. For depths 10 to 30 the half depth is 10, the centre lies
        // at 20, and the half width is tanX * 30.
        const float hx = tanX * slab[1];
        const float hy = tanY * slab[1];
        const float hz = 0.5f * (slab[1] - slab[0]);
        const float c = 0.5f * (slab[0] + slab[1]);
        // The first three rows are the box's half axes, scaled by its half sizes, and the fourth
        // is its centre in world space.
        boxes[count++] = {{{right.x * hx, right.y * hx, right.z * hx, 0.0f},
                           {up.x * hy, up.y * hy, up.z * hy, 0.0f},
                           {forward.x * hz, forward.y * hz, forward.z * hz, 0.0f},
                           {camera.eye.x + forward.x * c, camera.eye.y + forward.y * c,
                            camera.eye.z + forward.z * c, 1.0f}}};
    }
    return count;
}

// Starts a view's shadow work for the frame. Camera, light direction and receiver boxes must be in
// the mapper before the focus region is computed, and the tests are fetched after that. The caster
// test gets the shared shadow heap and the caster limit. With a bad view or before Setup it does
// nothing.
void CSceneRenderSettings::SetUpShadowLight(std::int32_t view, const zuno::S_CAMERA& camera,
                                            const zuno::S_VECTOR4& lightDirection) {
    zuno::CLSPShadowMapper* mapper = view >= 0 && view < kViewCount ? shadowMappers[view] : nullptr;
    if (mapper == nullptr || shadowArena == nullptr) return;
    mapper->lightCamera = camera;
    mapper->lightType = 1;
    const zuno::S_VECTOR4 direction = {lightDirection.x, lightDirection.y, lightDirection.z, 0.0f};
    mapper->lightVector1 = direction;
    mapper->lightVector2 = direction;
    mapper->drawnMask = 0;
    mapper->SetFilterScale(mapper->filterScale);
    mapper->ResetBounds();
    // The views are set up one after the other, each focused before the next: one pair of boxes serves.
    mapper->receiverBoxes = shadowReceiverBoxes;
    mapper->receiverBoxCount =
        BuildShadowReceiverBoxes(camera, shadowFadeStart, shadowFadeEnd, shadowReceiverBoxes);
    mapper->ComputeFocusRegion();
    mapper->casterTest = mapper->GetCasterTest(1, shadowArena, kShadowCasterCapacity);
    mapper->receiverTest = mapper->GetReceiverTest(1);
}

// Call this after the casters have been tested. It drops both tests, so TestShadowCaster answers
// false for the view until SetUpShadowLight runs again.
void CSceneRenderSettings::ComputeShadowProjection(std::int32_t view) {
    zuno::CLSPShadowMapper* mapper = view >= 0 && view < kViewCount ? shadowMappers[view] : nullptr;
    if (mapper == nullptr) return;
    mapper->ComputeProjection();
    // The tests belong to this frame's set-up.
    mapper->casterTest = nullptr;
    mapper->receiverTest = nullptr;
}

// False means either that the box was rejected or that no test is installed, as before
// SetUpShadowLight or after ComputeShadowProjection.
bool CSceneRenderSettings::TestShadowCaster(std::int32_t view, const zuno::S_MATRIX44& box) {
    zuno::CLSPShadowMapper* mapper = view >= 0 && view < kViewCount ? shadowMappers[view] : nullptr;
    return mapper != nullptr && mapper->casterTest != nullptr && mapper->casterTest(mapper, &box) != 0;
}

void CRenderPass::Execute(const zuno::S_CAMERA* camera, SRenderViewRecord* record,
                          zuno::CShadowMapper* mapper, zuno::CDX9Texture* target) {
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    if (settings == nullptr || record == nullptr) return;
    zuno::CScene* scene = settings->scene;
    if (mapper != nullptr && scene != nullptr) {
        settings->RenderShadows(record, mapper);
        // The new reference is taken before the old one is released. When the same mapper is used
        // again, its count goes up and back down instead of touching 0 in between.
        mapper->AddRef();
        if (scene->receiverMapper != nullptr) scene->receiverMapper->Release();
        scene->receiverMapper = mapper;
    }
    // Without a target of its own the view draws to the first scene surface. The other two scene
    // surfaces serve as the extra targets in either case.
    if (target == nullptr) target = settings->sceneSurfaces[0];
    settings->viewTarget = target;
    RunView(settings, camera, record->fog, record->lightSet, record->scene, target,
            settings->sceneSurfaces + 1, 2, settings->mainTargetClearColour, true);
    settings->viewTarget = nullptr;
}

// Draws straight on the targets and viewport already bound, with no clear or target switching. It
// therefore belongs after the pass whose picture it should cover. The view's own fog and light set
// still apply.
void CRenderPass::ExecuteOverlay(const zuno::S_CAMERA* camera, std::int32_t view) {
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    SRenderViewRecord* record = settings != nullptr ? settings->GetViewRecord(view) : nullptr;
    if (record == nullptr || settings->scene == nullptr) return;
    if (!settings->scene->BeginView(camera, record->fog, record->lightSet)) return;
    RunList(settings->scene, record->overlays);
    settings->scene->EndView();
}

void CRenderPass::ExecuteSecond(const zuno::S_CAMERA* camera, std::int32_t view) {
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    SSecondViewRecord* record = settings != nullptr ? settings->GetSecondViewRecord(view) : nullptr;
    if (record == nullptr) return;
    // The record lookup has already proved the view in range, so it can index the targets. The
    // first texture of the pair is the main target and the second the one extra surface, hence a
    // count of 1.
    zuno::CDX9Texture* const* pair = settings->secondTargets[view];
    RunView(settings, camera, record->fog, record->lightSet, record->passes, pair[0], pair + 1, 1,
            kSecondPassClearColour, false);
}

// Clears the two extra surfaces now but leaves the main target to RunView, which gets the flags
// through the settings. The immediate clears need an open scene outside 2D mode; the request for
// the main target is recorded regardless.
void CRenderPass::Prepare(std::int32_t, std::uint32_t flags, std::int32_t) {
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    if (settings == nullptr) return;
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (device != nullptr && device->IsInScene() && !device->IsIn2DMode()) {
        const struct {
            zuno::CDX9Texture* surface;
            std::uint32_t colour;
        } clears[] = {{settings->sceneSurfaces[1], kSecondSurfaceGrey},
                      {settings->sceneSurfaces[2], kThirdSurfaceWhite}};
        for (const auto& clear : clears) {
            zuno::CDX9Surface* surface = SurfaceOf(clear.surface);
            if (surface == nullptr) continue;
            // Popped only if the push succeeded; otherwise the pop would remove the caller's
            // binding.
            if (device->PushColorTargetsAndClear(&surface, 1, false, kSurfaceClearFlags, clear.colour))
                device->PopRenderTargets();
        }
    }
    settings->clearFlags = flags;
    settings->clearPending = 1;
}

void ApplyGameViewport(zuno::CDX9GraphicsDevice* device, const SViewRect& viewport) {
    if (device == nullptr) return;
    device->SetViewport(viewport.width, viewport.height, viewport.x, viewport.y, viewport.minDepth,
                        viewport.maxDepth);
}

// Also derives the offset and scale that map the view into the screen's texture coordinates. On a
// 1280 by 720 screen, a 640 by 360 rect at (320, 180) gives offset 0.25, 0.25 and scale 0.5, 0.5.
// A screen size of 0 yields zeros instead of a division by zero.
void CSceneRenderSettings::SetViewRect(const SViewRect& rect) {
    viewRect = rect;
    const float screenWidth = static_cast<float>(GetScreenWidth());
    const float screenHeight = static_cast<float>(GetScreenHeight());
    const float toU = screenWidth > 0.0f ? 1.0f / screenWidth : 0.0f;
    const float toV = screenHeight > 0.0f ? 1.0f / screenHeight : 0.0f;
    viewTexOffset[0] = static_cast<float>(rect.x) * toU;
    viewTexOffset[1] = static_cast<float>(rect.y) * toV;
    viewTexScale[0] = static_cast<float>(rect.width) * toU;
    viewTexScale[1] = static_cast<float>(rect.height) * toV;
}

// Searches the six lists of each view, because one object may be entered for several views and
// passes at once.
void CSceneRenderSettings::RemoveEntries(const zuno::ISceneCoordinator* object) {
    for (std::int32_t view = 0; view < kViewCount; ++view) {
        SRenderViewRecord& record = viewRecords[view];
        for (CRenderPassList* list : {&record.scene, &record.shadows, &record.third, &record.overlays})
            list->Remove(object);
        secondViewRecords[view].passes.Remove(object);
        secondViewRecords[view].spare.Remove(object);
    }
}

void CSceneRenderSettings::ClearPassLists(std::int32_t view) {
    SRenderViewRecord* record = GetViewRecord(view);
    if (record == nullptr) return;
    record->scene.Clear();
    record->shadows.Clear();
    record->overlays.Clear();
}

void CSceneRenderSettings::ClearSecondPassLists(std::int32_t view) {
    SSecondViewRecord* record = GetSecondViewRecord(view);
    if (record == nullptr) return;
    record->passes.Clear();
    record->spare.Clear();
}

// Creates the settings with empty lists and no device resources; Setup has to follow before
// anything can be drawn. The allocator and capacity are stored before MakePassLists runs, and
// Setup later replaces both with its own values.
CSceneRenderSettings* CreateSceneRenderSettings(zuno::IMemoryAllocator* allocator, std::int32_t capacity,
                                                zuno::IMemoryAllocator* engineAllocator) {
    const auto makeLists = [=](CSceneRenderSettings* settings) {
        settings->engineAllocator = engineAllocator;
        settings->capacity = capacity;
        return settings->MakePassLists();
    };
    return CreateGameSingleton<CSceneRenderSettings>(BattleManagerTable[kSceneRenderSettingsSlot], allocator,
                                                     makeLists);
}

void ReleaseSceneRenderSettings() {
    ReleaseGameSingleton<CSceneRenderSettings>(BattleManagerTable[kSceneRenderSettingsSlot]);
}

// Null until the singleton is created, so callers test the result before using it.
CSceneRenderSettings* GetSceneRenderSettings() {
    return static_cast<CSceneRenderSettings*>(BattleManagerTable[kSceneRenderSettingsSlot]);
}

// Reading the model happens outside the lock, and only the binding of its shaders is serialised,
// so loading threads hold each other up briefly. If the settings or their scene do not exist yet,
// the model is returned without its shaders bound by this call; null means the load itself failed.
zuno::CModelData* LoadModelDataFromMemory(const void* image, std::uint32_t size,
                                          zuno::IMemoryAllocator* allocator) {
    zuno::CModelData* model = zuno::LoadModelDataFromMemory(image, size, allocator);
    const CSceneRenderSettings* settings = GetSceneRenderSettings();
    if (model != nullptr && settings != nullptr && settings->scene != nullptr) {
        // Models load on loading threads; the scene's name keys are shared with every other load.
        zuno::CGlobalLock lock;
        settings->scene->BindModelShaders(model);
    }
    return model;
}
