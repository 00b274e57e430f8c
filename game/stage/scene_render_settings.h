// The global render settings of the stage (BattleManagerTable slot 28). The application asks them to
// release their surfaces before a device reset, to rebuild them after it and to take the new view
// rectangle. Each view has priority-sorted pass lists of drawing objects that CRenderPass runs. The settings
// own the engine scene, a shadow mapper per view with the shadow-map shader and its 1024 x 1024 targets, the
// three scene surfaces and the command word pool the view passes draw their blocks from. Main thread only.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "game/render/render_pass_list.h"

namespace zuno {
class CDX9GraphicsDevice;
class CDX9Surface;
class CDX9Texture;
class CLSPShadowMapper;
class CMemoryAllocator;
class CModelData;
class CSafeResource;
class CShadowMapShader;
class CScene;
class CSceneContext;
class CShadowMapper;
class ISceneCoordinator;
class IMemoryAllocator;
struct S_CAMERA;
struct S_FOG;
}  // namespace zuno

// The part of the screen a view draws to, with its depth range.
struct SViewRect {
    std::int32_t width;
    std::int32_t height;
    std::int32_t x;
    std::int32_t y;
    float minDepth;
    float maxDepth;
};

// A view's scene resource, held with one reference, and the part of its source that the view draws from.
struct SViewSceneSlot {
    zuno::CSafeResource* resource;
    const std::uint32_t* sourceWords;
};

// A view's 32-byte effect slot.
struct SViewEffectSlot {
    static constexpr float kMaxAmount = 0.2f;
    static constexpr std::int32_t kMaxSteps = 12;

    std::int32_t value;
    float amount;
    std::int32_t steps;
    std::uint32_t common[4];
    std::uint32_t reserved;
};
static_assert(sizeof(SViewEffectSlot) == 32);

// What one view draws with: its fog block and light set, then list A (scene drawing), list B (shadow
// casters), a third list nothing fills, and list D (overlays).
struct SRenderViewRecord {
    static constexpr std::int32_t kSceneCapacity = 18;
    static constexpr std::int32_t kShadowCapacity = 16;
    static constexpr std::int32_t kThirdCapacity = 4;
    static constexpr std::int32_t kOverlayCapacity = 4;

    const zuno::S_FOG* fog;
    zuno::CSceneContext* lightSet;
    CRenderPassList scene;
    CRenderPassList shadows;
    CRenderPassList third;
    CRenderPassList overlays;
};

// What one view's second-kind passes draw with: the same header, then list E and a list nothing fills.
struct SSecondViewRecord {
    static constexpr std::int32_t kFirstCapacity = 8;
    static constexpr std::int32_t kSecondCapacity = 4;

    const zuno::S_FOG* fog;
    zuno::CSceneContext* lightSet;
    CRenderPassList passes;
    CRenderPassList spare;
};

// The technique names' hashes that the scene's technique table is matched against, in field order; the
// unnamed fields are not set by the stage.
struct STechniqueKeyRecord {
    std::uint32_t objectStd;
    std::uint32_t stdLm;
    std::uint32_t unnamed0;
    std::uint32_t objectStdN;
    std::uint32_t stdEf;
    std::uint32_t stdEfN;
    std::uint32_t unnamed1[2];
    std::uint32_t stdT0;
    std::uint32_t objTc;
    std::uint32_t stdNT0Tn;
    std::uint32_t stdC;
    std::uint32_t unnamed2[2];
    std::uint32_t stdNT0;
    std::uint32_t stdNTn;
    std::uint32_t stdEfLm;
    std::uint32_t stdLmT0T1;
    std::uint32_t stdLmT0;
    std::uint32_t stdLmN;
    std::uint32_t stdEfLmN;
    std::uint32_t stdLmNT0Tn;
};

// What the settings are set up with: the command word pool's pass count N and the allocator.
struct SSceneRenderSettingsCreation {
    std::int32_t passCount;
    zuno::IMemoryAllocator* allocator;
};

class CSceneRenderSettings {
public:
    static constexpr std::int32_t kBytes = 908;
    static constexpr int kViewCount = 2;
    static constexpr std::uint32_t kShadowShaderFileId = 2197;
    static constexpr std::int32_t kShadowMapSize = 1024;
    static constexpr std::uint32_t kShadowMapFormat = 5;
    // The command word pool: this many words per pass, and the fixed rest.
    static constexpr std::int64_t kWordsPerPass = 96;
    static constexpr std::int64_t kFixedWords = 142;
    static constexpr std::uint32_t kStage16ClearColour = 0x60A0E;
    // Eight words per view that the shadow mapper reads; the first feeds the mapper's ranges at set-up.
    static constexpr std::int32_t kShadowParamWords = 8;

    ~CSceneRenderSettings();
    // Builds the scene, the shadow mappers, targets and shader and the command word pool, and takes the
    // scene surfaces; 0, with nothing of it left behind, when any step fails. The node blocks come with the
    // object.
    int Setup(const SSceneRenderSettingsCreation& creation);
    // Hands the three scene surfaces back (the device's targets are about to be rebuilt).
    void ReleaseSceneSurfaces();
    // Takes the scene surfaces again after a device reset; 0 when one is missing.
    int RebuildSurfaces();
    // Stores the rectangle and derives its texture-coordinate offset and scale against the screen size.
    void SetViewRect(const SViewRect& rect);
    // Empty lists A, B and D, or the second-kind lists, of view 0 or 1.
    void ClearPassLists(std::int32_t view);
    void ClearSecondPassLists(std::int32_t view);
    // Adds to list A of a view (word is not stored); 0 when the list is full or the view is not 0 or 1.
    static constexpr std::uint32_t kStagePassFlag = 0x1;
    int AddPassEntry(zuno::ISceneCoordinator* object, std::int32_t priority, std::int32_t view,
                     std::int32_t targetMode, std::int32_t word, std::uint32_t flags);
    // List B (target mode 0, flags 0).
    int AddShadowCaster(zuno::ISceneCoordinator* object, std::int32_t priority, std::int32_t view);
    // The object off every list of both views, before it goes away.
    void RemoveEntries(const zuno::ISceneCoordinator* object);
    // List D with priority 1.
    int AddOverlayEntry(zuno::ISceneCoordinator* object, std::int32_t view);
    // List E of the view's second-kind record.
    int AddSecondPassEntry(zuno::ISceneCoordinator* object, std::int32_t priority, std::int32_t view);
    // View 0 or 1's record, null for another view.
    SRenderViewRecord* GetViewRecord(std::int32_t view);
    SSecondViewRecord* GetSecondViewRecord(std::int32_t view);
    // The shadow pass of a view: list B into the mapper's map while the shadow-pass flag is set.
    void RenderShadows(SRenderViewRecord* record, zuno::CShadowMapper* mapper);
    // ---- the views' shadow lights, each frame ----
    // The view's mapper takes the view camera and the light (a directional light along the direction),
    // resets its bounds, focuses on the receiver boxes (BuildShadowReceiverBoxes) and hands out its caster
    // and receiver tests for the traversal; nothing for a view without a mapper.
    void SetUpShadowLight(std::int32_t view, const zuno::S_CAMERA& camera,
                          const zuno::S_VECTOR4& lightDirection);
    // After the traversal: the mapper fits its projection to the casters its test accepted, which decides
    // whether the view's shadow pass draws this frame.
    void ComputeShadowProjection(std::int32_t view);
    // Whether an object's box (three half axes, then its centre, as rows) can cast into the view's shadow;
    // false while the view's mapper has no caster test (no receivers).
    bool TestShadowCaster(std::int32_t view, const zuno::S_MATRIX44& box);

    // The command word pool: count words from its free list (null when it has no room), and back.
    std::uint32_t* TakeCommandWords(std::int32_t count);
    void GiveCommandWords(std::uint32_t* words, std::int32_t count);
    std::int32_t FreeCommandWords() const;

    zuno::IMemoryAllocator* owner = nullptr;
    zuno::IMemoryAllocator* engineAllocator = nullptr;
    std::int32_t capacity = 0;
    SViewRect viewRect = {};
    // {x / screen width, y / screen height, width / screen width, height / screen height}; zero while the
    // screen has no size.
    float viewTexOffset[2] = {};
    float viewTexScale[2] = {};
    // The engine scene the passes draw through; the current target mode of CRenderPass::Execute.
    zuno::CScene* scene = nullptr;
    std::int32_t targetMode = 0;
    // Shadow fade start and end distances; the player views overwrite them every frame.
    float shadowFadeStart = 10000.0f;
    float shadowFadeEnd = 10500.0f;
    // Set by the stage frame driver every frame; no shadow casters draw while it is 0.
    std::int32_t shadowPass = 0;
    SRenderViewRecord viewRecords[kViewCount] = {};
    SSecondViewRecord secondViewRecords[kViewCount] = {};
    zuno::CLSPShadowMapper* shadowMappers[kViewCount] = {};
    zuno::CShadowMapShader* shadowShader = nullptr;
    zuno::CDX9Texture* shadowTexture = nullptr;
    zuno::CDX9Surface* shadowDepth = nullptr;
    // Main colour and the two further colour targets, from the render-target registry (tags 0 to 2).
    zuno::CDX9Texture* sceneSurfaces[3] = {};
    // The target the running CRenderPass::Execute draws the view into; null outside it.
    zuno::CDX9Texture* viewTarget = nullptr;
    // Per view: the colour target of the second-kind passes and its second target.
    zuno::CDX9Texture* secondTargets[kViewCount][2] = {};
    std::uint32_t shadowParams[kViewCount][kShadowParamWords] = {};
    STechniqueKeyRecord techniqueKeys = {};
    // Called by CRenderPass::Execute right after it cleared the main target; null: none.
    void (*postClearHook)() = nullptr;
    // The objects one view's caster test accepts at most, and the heap that holds each view's caster
    // points, which its mapper keeps from frame to frame.
    static constexpr std::uint32_t kShadowCasterCapacity = 400;
    zuno::CMemoryAllocator* shadowArena = nullptr;
    // The receiver boxes of the view being set up (the mapper reads them in its focus step).
    zuno::S_MATRIX44 shadowReceiverBoxes[2] = {};
    // Word 0 anchors the free list: each free run holds its length and the index of the next run.
    std::uint32_t* commandWords = nullptr;
    std::int32_t commandWordCount = 0;
    // 1 while the scene, mappers, shader, targets and word pool are the ones Setup made.
    std::int32_t ownsResources = 0;

private:
    // Everything Setup built, given back.
    void ReleaseAll();

public:
    // The node blocks of every pass list; false when one cannot be had.
    bool MakePassLists();
    // The player views' light sets the view records draw with (one reference each, let go on release), and
    // player view 0's camera block, taken while the render passes are wired.
    zuno::CSceneContext* heldLightSets[kViewCount] = {};
    const zuno::S_CAMERA* cameraBlock = nullptr;
    SViewSceneSlot sceneSlots[kViewCount] = {};
    SViewEffectSlot effectSlots[kViewCount] = {};
    // Copied into the four common words of every effect slot written.
    std::uint32_t commonValue = 0;
    // The main target's clear colour; the stage sets it for its own sky.
    std::uint32_t mainTargetClearColour = 0;
    // The clear flags CRenderPass::Prepare stores for the main target, and whether the next Execute clears.
    std::uint32_t clearFlags = 0;
    std::int32_t clearPending = 0;
    // Set by a drawing that ran the render pass outside the frame's views (the model display scene).
    std::int32_t passUsed = 0;
};

// Creates the settings in slot 28 once, with their node blocks, the pass capacity (400) and the engine's
// default allocator; a later request answers the existing settings. Null, with nothing left, when the
// node blocks cannot be had. The start-up then sets them up.
CSceneRenderSettings* CreateSceneRenderSettings(zuno::IMemoryAllocator* allocator, std::int32_t capacity,
                                                zuno::IMemoryAllocator* engineAllocator);
// Drops the references of the view slots and frees the settings; nothing when there are none.
void ReleaseSceneRenderSettings();
CSceneRenderSettings* GetSceneRenderSettings();

// Reads a model image (the engine's reader) and binds its meshes' shader names against the settings' scene;
// null when the image is not a model. The engine reader has the same name: callers write ::.
zuno::CModelData* LoadModelDataFromMemory(const void* image, std::uint32_t size,
                                          zuno::IMemoryAllocator* allocator);

// The shadow receivers of a view: the camera's frustum from the near plane to the fade start, and on to the
// fade end (both within the far plane), as box matrices (three half axes, then the centre); the count
// written, 0 to 2.
std::int32_t BuildShadowReceiverBoxes(const zuno::S_CAMERA& camera, float fadeStart, float fadeEnd,
                                      zuno::S_MATRIX44 boxes[2]);

// Runs the pass lists of one view.
class CRenderPass {
public:
    // Arms the next Execute to clear the main target with the flags (15 for a battle view).
    static void Prepare(std::int32_t unused, std::uint32_t clearFlags, std::int32_t unused2);
    // With a mapper: the shadow pass, then the mapper receives. A pending clear clears the target and calls
    // the post-clear hook. Walks list A between a begun and an ended view on the settings' scene; at the
    // first entry with the stage-pass flag while the stage's pass is pending it runs the stage pass and
    // ends the builder's frame. Target null: the main colour surface.
    static void Execute(const zuno::S_CAMERA* camera, SRenderViewRecord* record, zuno::CShadowMapper* mapper,
                        zuno::CDX9Texture* target);
    // List D of the view between a begun and an ended view.
    static void ExecuteOverlay(const zuno::S_CAMERA* camera, std::int32_t view);
    // Execute over the view's second-kind record, its own target pair and list E.
    static void ExecuteSecond(const zuno::S_CAMERA* camera, std::int32_t view);
};

// Programs the device viewport from the game's rectangle; nothing without a device.
void ApplyGameViewport(zuno::CDX9GraphicsDevice* device, const SViewRect& viewport);
