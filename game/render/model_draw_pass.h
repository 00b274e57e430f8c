// The model draw passes: scene coordinators that collect the draws of one kind of model rendering for one
// view during the frame, sort them by distance and by render group when they are ended, and draw them when
// the scene renderer executes them. A pass is opened on a word-stack arena, filled with one queued item per
// model part, and ended: a bucket sort by key and a counting sort by render group lay out its draw list once,
// the first range nearest first (opaque, front to back) and the second range farthest first (translucent,
// back to front), both by ascending render group so that the draws of one shader stay together.
// Main thread only: queueing and ending in the update, drawing in the render step. Nothing allocates after
// Init.
#pragma once

#include <cstdint>

#include "engine/scene/scene.h"

namespace zuno {
class CDX9TexContext;
class CShader;
class IMemoryAllocator;
struct S_MATRIX44;
struct S_MESH_ENTRY;
struct S_MESH_GROUP;
}  // namespace zuno
class CMeshShaderBinder;
class CPooledModelObject;
class CWordStackArena;

// The draw item of a queued part that the mesh-range draw and the mesh binder read.
struct SDrawBatchRecord {
    // counts: the instance count and first instance for range flag 0, then for range flag 1.
    enum ECount : std::int32_t { kPass0Count = 0, kPass0Start = 1, kPass1Count = 2, kPass1Start = 3 };

    const zuno::S_MATRIX44* matrixBlock;
    const void* paletteBase;
    void* outputStream;
    zuno::CDX9TexContext* textureSet;
    const float* colour;  // four floats; null: the neutral colour
    std::uint16_t drawFlags;
    std::int16_t drawWord;  // added to every sub-draw's base variant
    std::uint16_t counts[4];
    std::uint8_t outputRows;
    std::uint8_t skinningMode;
    std::uint8_t keepPrevious;
    std::uint8_t previousCopied;
    std::int32_t listCount;
    CPooledModelObject* modelObject;
};

// One element of a pass's draw list: a sub-draw (the mesh entry of the model data) and its draw item; an
// entry without a draw item draws nothing.
struct SMeshRangeEntry {
    const zuno::S_MESH_ENTRY* subDraw;
    const SDrawBatchRecord* item;
};

class CModelDrawPass;
namespace zuno {
class CModelDrawGroup;
}

// A pass's batching state for one draw group, carved from the pass's arena the first time a mesh of the group
// is queued: per slot (bone-set index + 8 x table index) the items queued and not yet reached, the next
// batch's first instance and the items reached since the last batch.
struct CDrawBatchNode {
    static constexpr std::int32_t kSlots = 16;
    static constexpr std::uint16_t kStartUnset = 0xFFFF;

    std::uint16_t queued[kSlots];
    std::uint16_t start[kSlots];
    std::uint16_t pending[kSlots];
    CModelDrawPass* pass;
    CDrawBatchNode* next;  // the group's node list
    zuno::CModelDrawGroup* group;
    std::uint16_t total;  // queued and not yet reached, all slots
};

// One queued part, carved from the pass's arena while the pass is open.
struct CDrawQueueItem {
    std::int32_t listCount;
    std::uint8_t outputRows;
    std::uint8_t skinningMode;
    std::uint8_t keepPrevious;
    std::uint8_t previousCopied;
    std::uint8_t tableIndex;
    std::uint8_t boneSetIndex;
    std::uint16_t kind;
    float key;  // the normalised key once the pass has ended
    std::uint16_t drawFlags;
    std::int16_t drawWord;
    const float* colour;
    // The pass's node of the part's draw group, for a group that decides its batches; else null.
    CDrawBatchNode* batchNode;
    const zuno::S_MATRIX44* matrixBlock;
    const void* paletteBase;
    void* outputStream;
    zuno::CDX9TexContext* textureSet;
    CPooledModelObject* modelObject;
    // The sub-draw table the item was counted with, read again when the pass ends.
    const zuno::S_MESH_GROUP* subDraws;
    CDrawQueueItem* next;  // toward older items; the bucket chain while ending
};

class CModelDrawPass : public zuno::ISceneCoordinator {
public:
    static constexpr std::int32_t kRenderGroups = 256;
    // Queue kinds.
    static constexpr std::uint16_t kKindMixed = 0;        // opaque sub-draws first, then translucent ones
    static constexpr std::uint16_t kKindTranslucent = 1;  // all in the second range
    static constexpr std::uint16_t kKindOpaque = 2;       // all in the first range
    // Ordinary alpha blending: add, source alpha, inverse source alpha for colour and alpha.
    static constexpr std::uint32_t kDefaultBlendState = 0x554400;
    // Direct3D cull modes.
    static constexpr std::uint32_t kCullNone = 1;
    static constexpr std::uint32_t kCullClockwise = 2;

    CModelDrawPass() = default;
    ~CModelDrawPass() override;
    CModelDrawPass(const CModelDrawPass&) = delete;
    CModelDrawPass& operator=(const CModelDrawPass&) = delete;

    // Frees an existing buffer, then takes one block for the bucket heads, the draw list and the batch
    // records (null allocator: the engine's default one) and leaves the pass closed with both windows over
    // the whole draw list. False when the block cannot be had or a capacity is 0 or the bucket count below 2;
    // the pass then has no buffer and must not be begun.
    bool Init(zuno::IMemoryAllocator* allocator, std::uint32_t bucketCount, std::uint32_t drawListCapacity,
              std::uint32_t batchCapacity);
    // Gives the buffer back; the pass cannot be begun until the next Init.
    void ReleaseBuffer();

    // Opens the pass on the arena; false, with nothing changed, when it is open already or has no buffer.
    bool Begin(CWordStackArena* arena);
    // Queues one part with its sort key, kind, draw word (added to every sub-draw's render group) and colour
    // (four floats or null). False, with nothing queued and the refusal counted, when the pass is closed, the
    // part has no sub-draws for its bone set, a render group leaves 0..255, the draw list or the batch
    // records would overflow, or the arena is full.
    bool QueueMesh(float key, CPooledModelObject* part, std::uint16_t kind, std::int16_t drawWord,
                   const float* colour);
    bool QueueMeshPlain(float key, CPooledModelObject* part, std::int16_t drawWord, const float* colour);
    // Sorts the queued items into the draw list and closes the pass; nothing when it is closed.
    void End();
    bool IsOpen() const { return queuedMeshCount >= 0; }

    // The base draw: the first range opaque, the second alpha-tested at reference 100 and blended.
    void Execute(zuno::CScene* scene) override;

    zuno::IMemoryAllocator* allocator = nullptr;
    void* buffer = nullptr;
    std::uint32_t bucketCount = 0;
    CDrawQueueItem** buckets = nullptr;
    std::int32_t queuedMeshCount = -1;
    std::uint32_t firstCounts[kRenderGroups] = {};
    std::uint32_t secondCounts[kRenderGroups] = {};
    std::uint32_t firstTotal = 0;
    std::uint32_t secondTotal = 0;
    std::uint32_t drawListCapacity = 0;
    SMeshRangeEntry* drawList = nullptr;
    SDrawBatchRecord* batchRecords = nullptr;
    std::uint32_t batchesInUse = 0;
    std::uint32_t batchCapacity = 0;
    std::uint32_t firstWindowStart = 0;
    std::uint32_t firstWindowCount = 0;
    std::uint32_t secondWindowStart = 0;
    std::uint32_t secondWindowCount = 0;
    float bucketScale = 0.0f;
    CWordStackArena* arena = nullptr;
    CDrawQueueItem* lastItem = nullptr;
    float largestKey = 0.0f;
    float smallestKey = 0.0f;
    std::uint32_t queuedItemCount = 0;
    std::uint32_t viewIndex = 0;
    zuno::CShader* firstOverride = nullptr;
    zuno::CShader* secondOverride = nullptr;
    std::uint32_t blendState = kDefaultBlendState;
    std::uint32_t cullMode = kCullClockwise;
    std::uint8_t depthWrite = 1;
    std::uint8_t alphaWrite = 1;
    std::uint8_t stencilEnable = 0;
    std::uint32_t stencilWriteMask = 0xFF;
    std::uint32_t stencilFail = 0;  // device stencil-operation indices: 0 keep, 2 replace
    std::uint32_t stencilDepthFail = 0;
    std::uint32_t stencilPass = 0;
    // Meshes refused since the last Init (model data or capacities out of range).
    std::uint32_t refusedMeshes = 0;

protected:
    // A scene with a device, and a pass with a buffer that is not being filled.
    bool CanDraw(const zuno::CScene* scene) const;
    // The states every kind sets before drawing: colour writes, depth test and write, cull mode, stencil.
    void ApplyCommonStates(zuno::CDX9GraphicsDevice* device, std::uint8_t depthWriteValue,
                           std::uint32_t cullModeValue) const;
    // Stencil off, write mask 0xFF, keep / keep / keep.
    static void RestoreStencil(zuno::CDX9GraphicsDevice* device);
    // Draws a window of the draw list with the range flag.
    void DrawWindow(zuno::CScene* scene, std::uint32_t start, std::uint32_t count,
                    std::uint32_t rangeFlag) const;

private:
    // Whether every sub-draw of the part's table falls in a render group 0..255 and fits the draw list.
    bool FitsSubDraws(const zuno::S_MESH_GROUP& table, std::int16_t drawWord) const;
    // Counts the item's sub-draws per render group into the range counters and totals.
    void CountSubDraws(const CDrawQueueItem& item);
    // The pass's node of the group, carved and listed first on the group when there is none; null when the
    // arena is full.
    CDrawBatchNode* BatchNodeOf(zuno::CModelDrawGroup* group);
    // The item's batch counts (count and first instance, for range flags 0 and 1) as the pass reaches it;
    // false when the item's group holds it back for a later batch.
    static bool TakeBatch(CDrawQueueItem* item, std::uint16_t counts[4]);
};

// Main, secondary and overlay main passes: the state draw, and the second-range draw.
class CModelStatePass : public CModelDrawPass {
public:
    void Execute(zuno::CScene* scene) override;
    // The second range only, double-sided by the items' flag 0x40, alpha-tested at reference 64.
    virtual void ExecuteSecondRange(zuno::CScene* scene);
};

// The shadow pass of a view; draws as a state pass.
class CModelShadowPass final : public CModelStatePass {};

// Two-pass and overlay two-pass passes: both draws are the two-pass draw.
class CModelTwoPassPass final : public CModelStatePass {
public:
    void Execute(zuno::CScene* scene) override;
    void ExecuteSecondRange(zuno::CScene* scene) override { Execute(scene); }
};

// Translucent and overlay translucent passes: both draws are the translucent draw.
class CModelTranslucentPass final : public CModelStatePass {
public:
    void Execute(zuno::CScene* scene) override;
    void ExecuteSecondRange(zuno::CScene* scene) override { Execute(scene); }
};
