// The model display scene of a presentation: up to four characters drawn as 3D models over the
// presentation's 2D layer, each in its own draw bundle, lit while it speaks, sliding in from its side,
// fading with the focus and moving its mouth while a voice line plays. It belongs to the event-scene
// context, which fills its cast table, loads its slots, updates it once per frame and draws it. Created
// once on the battle pool and shown while bit 0 of its flag word is set. Main thread only; nothing is
// allocated per frame: the frame arenas and the bundles' draw arenas are taken in Initialize.
#pragma once

#include <cstdint>

#include "game/render/display_model_slot.h"
#include "game/render/frame_arenas.h"
#include "game/render/model_draw_pass.h"
#include "game/render/render_pass_list.h"
#include "game/stage/scene_render_settings.h"

namespace zuno {
class IMemoryAllocator;
class CDX9Texture;
struct S_CAMERA;
struct S_TEXTURE_RECORD;
}  // namespace zuno
class CEventSceneContext;
class CParamDatabase;

// One slot's own draw lists: a view record whose scene, shadow and third pass lists the render pass walks
// (the main, translucent and two-pass model passes on the first), the view-0 camera block it renders with,
// its counted reference to the view-0 light set, and the word-stack arena the passes are filled on.
class CDisplayDrawBundle {
public:
    static constexpr std::int32_t kListNodes = 4;
    static constexpr std::uint32_t kMainBuckets = 1024;
    static constexpr std::uint32_t kOtherBuckets = 512;
    static constexpr std::uint32_t kDrawListEntries = 128;
    static constexpr std::uint32_t kBatchRecords = 128;
    static constexpr std::int32_t kMainPriority = 16;
    static constexpr std::int32_t kOtherPriority = 48;
    static constexpr std::uint32_t kArenaBytes = 35864;
    static constexpr std::uint32_t kTwoPassAlphaReference = 64;

    // False when a pass, a list or the arena cannot be had (an arena without a word beside its link fails).
    bool Build(zuno::IMemoryAllocator* allocator);
    void Release();

    // The record's lists, in the order the pools are made.
    CRenderPassList* Lists(std::int32_t i) {
        return i == 0 ? &record.scene : i == 1 ? &record.shadows : &record.third;
    }
    // Takes a reference to the light set before letting go of the one held.
    void HoldLightSet(zuno::CSceneContext* lightSet);

    SRenderViewRecord record = {};
    const zuno::S_CAMERA* renderBlock = nullptr;
    CModelStatePass mainPass;
    CModelTranslucentPass translucentPass;
    CModelTwoPassPass twoPassPass;
    CWordStackArena arena;
    void* arenaBlock = nullptr;
    zuno::IMemoryAllocator* allocator = nullptr;
    std::int32_t enabled = 0;
};

// A character of the cast table (10 per scene).
struct CDisplayCastEntry {
    static constexpr std::int32_t kFreeKey = 255;
    static constexpr std::int16_t kFreeVoice = 290;
    std::int32_t key = kFreeKey;
    std::int16_t voiceValue = kFreeVoice;
    std::int16_t modelRow = 0;
    std::uint32_t partMasks[3] = {};
    std::int32_t textureVariant = 0;
    std::int16_t partVariant = 0;
};

// The view a scene is drawn into: a render target (the slots render into it; null: the scene target) with its
// texture record (which the composite reads) and size.
struct SDisplaySceneView {
    const zuno::S_TEXTURE_RECORD* texture;
    std::int32_t width;
    std::int32_t height;
    zuno::CDX9Texture* target = nullptr;
};

class CModelDisplayScene {
public:
    static constexpr std::int32_t kSlots = 4;
    static constexpr std::int32_t kCastEntries = 10;
    static constexpr std::uint32_t kFrameArenaBytes = 1048576;
    static constexpr float kTalkLevel = 0.001f;
    static constexpr float kSilenceHold = 0.2f;
    static constexpr float kFocusFade = 0.3f;
    static constexpr float kLitRate = 7.4999995f;
    static constexpr float kSlideDistance = 13.0f;
    static constexpr std::uint32_t kStencilBase = 20;

    CModelDisplayScene();
    ~CModelDisplayScene();
    CModelDisplayScene(const CModelDisplayScene&) = delete;
    CModelDisplayScene& operator=(const CModelDisplayScene&) = delete;

    // Resets the slots and builds the four bundles and the frame arenas from the allocator; false on the
    // first failure.
    bool Initialize(zuno::IMemoryAllocator* allocator);
    void Release();
    void Update(float step);
    // Draws the shown slots by priority into the view and composites them; null view: only the order.
    void Draw(const SDisplaySceneView* view);
    void RenderSlot(std::int32_t slot, std::int32_t position, const SDisplaySceneView& view);
    void CompositeSlot(std::int32_t position, std::uint32_t colour, const SDisplaySceneView& view);
    std::int32_t FindSlotIndex(std::int32_t key) const;
    void SetFocus(std::int32_t key, bool all);
    void SetClothStepping(std::int32_t value);

    // The cast table.
    void AddCastEntry(std::int32_t key, std::int16_t voiceValue);
    std::int16_t GetCastVariant(std::int32_t key) const;
    void ComputeCastPartMasks();
    void ApplyProgressCostumes(std::int32_t character, std::int32_t costume);
    void RefreshPartMask(std::int32_t key, std::int32_t modelIndex, std::int32_t addColumn,
                         std::int32_t removeColumn);
    const CDisplayCastEntry* FindCastEntry(std::int32_t key) const;

    // The slots.
    bool LoadSlot(std::int32_t slot, std::int32_t key, std::int32_t characterRow,
                  const zuno::S_VECTOR4& position, const zuno::S_VECTOR4& direction);
    void ResetSlot(std::int32_t key);
    void StepBodyMotion(CDisplayModelSlot& slot);
    void StepExpression(CDisplayModelSlot& slot);
    void SetExpression(std::int32_t key, std::int32_t expression, std::int32_t talking);
    void PoseSlotAtMotionEnd(std::int32_t slot, std::int32_t key, std::int32_t bodyMotion);
    // The order Draw uses: slot indexes by priority, then key descending; the count listed.
    std::int32_t BuildDrawOrder(std::int32_t order[kSlots]) const;

    CEventSceneContext* Context() const;
    const CParamDatabase* Database() const;

    CDisplayModelSlot slots[kSlots];
    CDisplayDrawBundle bundles[kSlots];
    std::int32_t slideInRunning = 0;
    std::int32_t slideOutRunning = 0;
    std::int32_t lipMovementOff = 0;
    std::int32_t pendingCommit = 0;
    float silenceTimer = 0.0f;
    float focusFadeTimer = 0.0f;
    std::int32_t focusedKey = 255;
    zuno::IMemoryAllocator* arenaAllocator = nullptr;
    CDoubleFrameArena frameArenas;
    CDisplayCastEntry cast[kCastEntries];
    // The talking decision of the last update.
    std::int32_t talking = 0;
    // Bit 0: the scene is shown.
    std::uint32_t flags = 0;
    // The context it reads; null: the process's event-scene context.
    CEventSceneContext* context = nullptr;
    // The parameter database it reads; null: the process's.
    const CParamDatabase* database = nullptr;
    // The allocator the scene object itself lives on.
    zuno::IMemoryAllocator* owner = nullptr;

private:
    void PlayBodyVariant(CDisplayModelSlot& slot, std::int32_t motion, std::int32_t variant, float blend,
                         bool loop, std::int32_t previousPhase);
    void PlayExpressionVariant(CDisplayModelSlot& slot, std::int32_t expression, std::int32_t variant,
                               float blend, bool loop);
    void StepSlot(std::int32_t index, float step);
    bool AllocateFrameArenas(zuno::IMemoryAllocator* allocator);
};

// Creates the model display scene once on the allocator (pool 8) and initialises it; 0 on failure.
int CreateModelDisplayScene(zuno::IMemoryAllocator* allocator);
// Releases and frees it; nothing when there is none.
void FreeModelDisplayScene();
bool HasModelDisplayScene();
CModelDisplayScene* GetModelDisplayScene();
// The scene's flag word; 0 when there is none.
std::uint32_t GetModelDisplaySceneFlags();
// The presentation's model display scene is showing (bit 0 of its flag word); its frame with the frame time.
bool IsModelDisplaySceneActive();
void UpdateModelDisplayScene(float seconds);
// Sets the scene's flag word; nothing when there is none.
void SetModelDisplaySceneFlags(std::uint32_t flags);
