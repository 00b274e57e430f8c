/*
 * Collects meshes for a draw pass and draws them sorted. Begin opens the pass on a word stack,
 * QueueMesh checks a mesh and carves an item for it, and End sorts the items by key into a draw
 * list of two ranges, where each render group runs nearest first in the first range and farthest
 * first in the second. TakeBatch lets a draw group hold items back and merge them into one batch.
 * The Execute methods set device states and draw the windowed part of a range, on a closed pass
 * only. The counts made while queueing decide where End writes.
 */
#include "game/render/model_draw_pass.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/shader.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_draw_group.h"
#include "game/render/character_material_setup.h"
#include "game/render/frame_arenas.h"
#include "game/render/mesh_draw.h"
#include "game/render/mesh_shader_binder.h"
#include "game/render/pooled_model_object.h"

namespace {

constexpr zuno::S_ALLOCATION_INFO kPassBufferAllocInfo = {7, 0};
constexpr std::int32_t kBufferAlignment = 16;
// Keys whose spread lies within this are divided by the largest key instead.
constexpr float kKeyRangeEpsilon = 1.1920929e-05f;
// Alpha test: comparison greater (device index 4).
constexpr std::uint32_t kCompareGreater = 4;
constexpr std::uint32_t kBaseAlphaReference = 100;
constexpr std::uint32_t kPassAlphaReference = 64;
constexpr std::uint32_t kStencilKeep = 0;

// The sub-draw table of the part's current bone set; null without one.
const zuno::S_MESH_GROUP* SubDrawTable(const CPooledModelObject& part) {
    return part.record.modelData != nullptr ? part.record.GetBoneSet() : nullptr;
}

// The draw word shifts all sub-draws of an item alike: slot 3 with word 2 gives group 5. The sum
// may fall outside the groups; FitsSubDraws checks that, and CountSubDraws and End then index with
// it unchecked.
std::int32_t RenderGroup(const zuno::S_MESH_ENTRY& subDraw, std::int16_t drawWord) {
    return std::int32_t{subDraw.shaderSlot} + drawWord;
}

void SetDrawMode(std::int32_t mode) {
    if (CCharacterMaterialSetup* setup = GetCharacterMaterialSetup(); setup != nullptr)
        setup->SetDrawMode(mode);
}

// Begins an override shader on the scene when one is set; answers whether one is to be ended.
bool BeginOverride(zuno::CScene* scene, zuno::CShader* shader) {
    return shader != nullptr && scene->BeginShaderOverride(shader);
}

void EndOverride(zuno::CScene* scene, bool begun) {
    if (begun) scene->EndShaderOverride();
}

}  // namespace

CModelDrawPass::~CModelDrawPass() {
    ReleaseBuffer();
}

// Places the three tables in one zeroed block, so a single Free gives them back. Fewer than two
// buckets are refused because the scale divides by the bucket count minus one. A failed call
// leaves no buffer, and Begin and CanDraw then refuse the pass.
bool CModelDrawPass::Init(zuno::IMemoryAllocator* source, std::uint32_t buckets_, std::uint32_t drawList_,
                          std::uint32_t batches_) {
    ReleaseBuffer();
    if (source == nullptr) {
        zuno::CDX9System* system = zuno::CDX9System::GetSystem();
        source = system != nullptr ? system->GetAllocator() : nullptr;
    }
    allocator = source;
    if (source == nullptr || buckets_ < 2 || drawList_ == 0 || batches_ == 0) return false;
    // Summed in 64 bits so that large capacities cannot wrap and slip under the limit; the
    // allocator takes a signed 32-bit size.
    const std::uint64_t bucketBytes = std::uint64_t{buckets_} * sizeof(CDrawQueueItem*);
    const std::uint64_t listBytes = std::uint64_t{drawList_} * sizeof(SMeshRangeEntry);
    const std::uint64_t batchBytes = std::uint64_t{batches_} * sizeof(SDrawBatchRecord);
    const std::uint64_t total = bucketBytes + listBytes + batchBytes;
    if (total > INT32_MAX) return false;
    void* block = source->AllocateAlignedZeroed(static_cast<std::int32_t>(total), kBufferAlignment,
                                                &kPassBufferAllocInfo);
    if (block == nullptr) return false;
    auto* bytes = static_cast<std::uint8_t*>(block);
    buffer = block;
    bucketCount = buckets_;
    buckets = new (bytes) CDrawQueueItem*[buckets_]();
    drawListCapacity = drawList_;
    drawList = new (bytes + bucketBytes) SMeshRangeEntry[drawList_]();
    batchCapacity = batches_;
    batchRecords = new (bytes + bucketBytes + listBytes) SDrawBatchRecord[batches_]();
    queuedMeshCount = -1;
    firstTotal = 0;
    secondTotal = 0;
    batchesInUse = 0;
    firstWindowStart = 0;
    firstWindowCount = drawList_;
    secondWindowStart = 0;
    secondWindowCount = drawList_;
    bucketScale = 1.0f / static_cast<float>(buckets_ - 1);
    refusedMeshes = 0;
    return true;
}

void CModelDrawPass::ReleaseBuffer() {
    if (buffer != nullptr) allocator->Free(buffer);
    buffer = nullptr;
    buckets = nullptr;
    drawList = nullptr;
    batchRecords = nullptr;
    bucketCount = 0;
    drawListCapacity = 0;
    batchCapacity = 0;
    firstTotal = 0;
    secondTotal = 0;
    batchesInUse = 0;
    queuedMeshCount = -1;
    arena = nullptr;
    lastItem = nullptr;
}

// Refuses a pass without a buffer and one already open, whose queued items would be lost. The
// arena is borrowed and must not be rewound before End.
bool CModelDrawPass::Begin(CWordStackArena* source) {
    if (IsOpen() || buffer == nullptr) return false;
    queuedMeshCount = 0;
    for (std::int32_t g = 0; g < kRenderGroups; ++g) {
        firstCounts[g] = 0;
        secondCounts[g] = 0;
    }
    firstTotal = 0;
    secondTotal = 0;
    batchesInUse = 0;
    arena = source;
    lastItem = nullptr;
    queuedItemCount = 0;
    // The smallest positive float instead of 0 keeps the divisor in End above zero when all keys
    // are 0: 0 / FLT_MIN is 0, where 0 / 0 would be NaN.
    largestKey = FLT_MIN;
    smallestKey = FLT_MAX;
    return true;
}

// Checks the whole table before any counter moves, so a mesh is queued complete or not at all.
// Both ranges share one list: with a capacity of 375 and 370 sub-draws counted, a table of 5 still
// fits and one of 6 does not.
bool CModelDrawPass::FitsSubDraws(const zuno::S_MESH_GROUP& table, std::int16_t drawWord) const {
    const std::uint64_t entries = table.EntryCount();
    if (std::uint64_t{firstTotal} + secondTotal + entries > drawListCapacity) return false;
    for (std::uint32_t e = 0; e < entries; ++e) {
        const zuno::S_MESH_ENTRY* subDraw = table.Entries()[e];
        if (subDraw == nullptr) return false;
        const std::int32_t group = RenderGroup(*subDraw, drawWord);
        if (group < 0 || group >= kRenderGroups) return false;
    }
    return true;
}

// Everything that can fail is tested before the counts change, so a refused mesh only raises
// refusedMeshes and may leave unused words on the stack until the rewind. The part and the colour
// are kept as pointers that End passes on to the batch record, so they must stay valid until the
// pass is drawn.
bool CModelDrawPass::QueueMesh(float key, CPooledModelObject* part, std::uint16_t kind, std::int16_t drawWord,
                               const float* colour) {
    const zuno::S_MESH_GROUP* table = part != nullptr ? SubDrawTable(*part) : nullptr;
    // Every queued item emits one batch record when the pass ends.
    if (!IsOpen() || table == nullptr || kind > kKindOpaque || queuedItemCount >= batchCapacity ||
        !FitsSubDraws(*table, drawWord)) {
        ++refusedMeshes;
        return false;
    }
    auto* item =
        arena != nullptr ? static_cast<CDrawQueueItem*>(arena->Carve(sizeof(CDrawQueueItem))) : nullptr;
    if (item == nullptr) {
        ++refusedMeshes;
        return false;
    }
    const zuno::S_MODEL_OBJECT& record = part->record;
    // A group that decides its batches counts the item in the pass's node of the group, at the item's slot.
    item->batchNode = nullptr;
    const std::uint32_t slot = static_cast<std::uint32_t>(record.boneSetIndex);
    if (part->drawGroup != nullptr && part->drawGroup->flush != nullptr) {
        CDrawBatchNode* node = slot < CDrawBatchNode::kSlots ? BatchNodeOf(part->drawGroup) : nullptr;
        if (node == nullptr) {
            ++refusedMeshes;
            return false;
        }
        // Nothing can fail from here on. TakeBatch takes these counts down again, and a count
        // without a queued item would keep the node in its group's list.
        ++node->queued[slot];
        ++node->total;
        item->batchNode = node;
    }
    item->listCount = static_cast<std::int32_t>(table->paletteTotal);
    // Scaled dual quaternions take two blocks of three rows.
    item->outputRows = record.skinningMode == 1 && record.skinningSubMode == 1 ? 6 : 3;
    item->skinningMode = record.skinningMode;
    item->tableIndex = 0;
    item->boneSetIndex = static_cast<std::uint8_t>(record.boneSetIndex);
    item->kind = kind;
    item->key = key;
    item->drawWord = drawWord;
    item->colour = colour;
    item->matrixBlock = record.boneMatrices;
    item->outputStream = record.skinningOutput;
    item->modelObject = part;
    item->subDraws = table;
    item->next = lastItem;
    lastItem = item;
    ++queuedItemCount;
    // Keys that are not finite leave the bounds alone; the end puts them in the first or last bucket.
    if (std::isfinite(key)) {
        if (key > largestKey) largestKey = key;
        if (key < smallestKey) smallestKey = key;
    }
    CountSubDraws(*item);
    return true;
}

bool CModelDrawPass::QueueMeshPlain(float key, CPooledModelObject* part, std::int16_t drawWord,
                                    const float* colour) {
    return QueueMesh(key, part, kKindMixed, drawWord, colour);
}

// A group holds one node per pass, so passes open at the same time count their items separately.
// The arena must be set, since Carve is called without a test.
CDrawBatchNode* CModelDrawPass::BatchNodeOf(zuno::CModelDrawGroup* group) {
    for (auto* node = static_cast<CDrawBatchNode*>(group->nodeList); node != nullptr; node = node->next)
        if (node->pass == this) return node;
    auto* node = static_cast<CDrawBatchNode*>(arena->Carve(sizeof(CDrawBatchNode)));
    if (node == nullptr) return nullptr;
    std::memset(node, 0, sizeof *node);
    // A start of 0 is valid, so a marker value has to tell TakeBatch that the node is not set up
    // yet.
    node->start[0] = CDrawBatchNode::kStartUnset;
    node->pass = this;
    node->group = group;
    node->next = static_cast<CDrawBatchNode*>(group->nodeList);
    group->nodeList = node;
    return node;
}

// Asks the item's draw group whether a batch is due. If setUpNode leaves the start at 0 and flush
// answers false, false, true for three items of a slot, they give one batch with count 3 and start
// 0, and the slot's next batch starts at 3. Each item must come through exactly once.
bool CModelDrawPass::TakeBatch(CDrawQueueItem* item, std::uint16_t counts[4]) {
    counts[0] = counts[1] = counts[2] = counts[3] = 0;
    CDrawBatchNode* node = item->batchNode;
    if (node == nullptr) {
        // Drawn alone: with its group's own count when it has a group.
        const zuno::CModelDrawGroup* group = item->modelObject->drawGroup;
        if (group != nullptr)
            counts[SDrawBatchRecord::kPass0Count] = counts[SDrawBatchRecord::kPass1Count] = group->count;
        return true;
    }
    zuno::CModelDrawGroup* group = node->group;
    // Runs for the group's first item reached in this pass. The marker is replaced before
    // setUpNode is called, so starts the group stores there are not overwritten.
    if (node->start[0] == CDrawBatchNode::kStartUnset) {
        node->start[0] = 0;
        if (group->setUpNode != nullptr) group->setUpNode(group, node);
    }
    const std::uint32_t slot = item->boneSetIndex;
    --node->queued[slot];
    --node->total;
    // At this call the item is off the queued count but not yet in pending, so a queued count of 0
    // marks the slot's last item. Without a true answer by then, the pending instances get no
    // batch.
    const bool emit = group->flush(group, item);
    ++node->pending[slot];
    // The node lives in the word stack, which is rewound after End, so it must not stay reachable
    // from the group.
    if (node->total == 0) {
        // Every item of the group in this pass reached: the node leaves the group's list.
        auto** link = reinterpret_cast<CDrawBatchNode**>(&group->nodeList);
        while (*link != nullptr && *link != node) link = &(*link)->next;
        if (*link != nullptr) *link = node->next;
    }
    if (!emit) return false;
    // The batch is the instances pending in the slot, in either range; it is drawn with the neutral colour.
    const std::uint16_t count = node->pending[slot];
    const std::uint16_t start = node->start[slot];
    node->start[slot] = static_cast<std::uint16_t>(start + count);
    node->pending[slot] = 0;
    item->colour = nullptr;
    counts[SDrawBatchRecord::kPass0Count] = counts[SDrawBatchRecord::kPass1Count] = count;
    counts[SDrawBatchRecord::kPass0Start] = counts[SDrawBatchRecord::kPass1Start] = start;
    return true;
}

// Has to split the entries exactly as End does, because End turns these counts into write
// positions. A table of 5 entries with firstKindCount 3 counts 3 and 2 when mixed, 5 and 0 when
// opaque, 0 and 5 when translucent.
void CModelDrawPass::CountSubDraws(const CDrawQueueItem& item) {
    ++queuedMeshCount;
    const zuno::S_MESH_GROUP& table = *item.subDraws;
    const std::uint32_t first = table.firstKindCount;
    const std::uint32_t entries = table.EntryCount();
    for (std::uint32_t e = 0; e < entries; ++e) {
        const auto group = static_cast<std::uint32_t>(RenderGroup(*table.Entries()[e], item.drawWord));
        const bool inFirst = item.kind == kKindOpaque || (item.kind == kKindMixed && e < first);
        if (inFirst) {
            ++firstCounts[group];
            ++firstTotal;
        } else {
            ++secondCounts[group];
            ++secondTotal;
        }
    }
}

// Turns the queue into the draw list and closes the pass. Totals, list and batch records stay
// until the next Begin, so a pass can be executed more than once.
void CModelDrawPass::End() {
    if (!IsOpen()) return;
    // 1. Bucket sort by the normalised key; pushing newest first leaves each bucket in queue order.
    const float range = largestKey - smallestKey;
    // Equal positive keys have a range of 0 and would divide 0 by 0; dividing by the largest key
    // gives 0, and they share bucket 0 in queue order.
    const float divisor = std::fabs(range) <= kKeyRangeEpsilon ? largestKey : range;
    const std::uint32_t lastBucket = bucketCount - 1;
    for (CDrawQueueItem* item = lastItem; item != nullptr;) {
        CDrawQueueItem* older = item->next;
        const float normalised = (item->key - smallestKey) / divisor;
        item->key = normalised;
        // With 512 buckets, keys 10, 20 and 30 become 0, 0.5 and 1 and land in buckets 0, 255 and
        // 511. Infinity takes the first branch and NaN fails both comparisons, so neither reaches
        // the integer cast.
        std::uint32_t bucket = 0;
        if (normalised >= 1.0f) {
            bucket = lastBucket;
        } else if (normalised > 0.0f) {
            bucket = static_cast<std::uint32_t>(static_cast<float>(lastBucket) * normalised);
        }
        item->next = buckets[bucket];
        buckets[bucket] = item;
        item = older;
    }
    // 2. Cursors: both ranges by ascending group, the second range filled from the top down.
    std::uint32_t firstCursor[kRenderGroups];
    std::uint32_t secondCursor[kRenderGroups];
    // First counts of 2 and 3 for groups 0 and 1 give first cursors 0 and 2. With second counts of
    // 1 and 2 the total is 8 and the second cursors are 5 and 7, each the last position of its
    // group.
    std::uint32_t position = 0;
    for (std::int32_t g = 0; g < kRenderGroups; ++g) {
        firstCursor[g] = position;
        position += firstCounts[g];
    }
    std::uint32_t top = firstTotal + secondTotal;
    for (std::int32_t g = kRenderGroups - 1; g >= 0; --g) {
        secondCursor[g] = top - 1;
        top -= secondCounts[g];
    }
    // 3. Nearest first: the first range front to back, the second back to front.
    for (std::uint32_t b = 0; b < bucketCount; ++b) {
        for (CDrawQueueItem* item = buckets[b]; item != nullptr; item = item->next) {
            // An item its group holds back for a later batch writes its sub-draws without a draw item.
            std::uint16_t counts[4];
            SDrawBatchRecord* batch = nullptr;
            if (TakeBatch(item, counts)) {
                // Cannot overrun: QueueMesh admits at most batchCapacity items and an item takes
                // at most one record. The records do not move, so the draw list can point at them.
                batch = &batchRecords[batchesInUse++];
                *batch = {item->matrixBlock,  item->paletteBase,
                          item->outputStream, item->textureSet,
                          item->colour,       item->drawFlags,
                          item->drawWord,     {counts[0], counts[1], counts[2], counts[3]},
                          item->outputRows,   item->skinningMode,
                          item->keepPrevious, item->previousCopied,
                          item->listCount,    item->modelObject};
            }
            const zuno::S_MESH_GROUP& table = *item->subDraws;
            const std::uint32_t entries = table.EntryCount();
            const std::uint32_t forward = item->kind == kKindOpaque        ? entries
                                          : item->kind == kKindTranslucent ? 0
                                                                           : table.firstKindCount;
            for (std::uint32_t e = 0; e < forward; ++e) {
                const zuno::S_MESH_ENTRY* subDraw = table.Entries()[e];
                drawList[firstCursor[RenderGroup(*subDraw, item->drawWord)]++] = {subDraw, batch};
            }
            // Entries are taken last to first because the cursor runs downwards; within one item
            // the entries of a group thus keep their table order.
            for (std::uint32_t e = entries; e > forward; --e) {
                const zuno::S_MESH_ENTRY* subDraw = table.Entries()[e - 1];
                drawList[secondCursor[RenderGroup(*subDraw, item->drawWord)]--] = {subDraw, batch};
            }
        }
        // Begin does not clear the buckets, so they have to be left empty here, or the next End
        // would chain new items onto stale ones.
        buckets[b] = nullptr;
    }
    // 4. Closed; the items are left to the arena's rewind.
    queuedMeshCount = -1;
    arena = nullptr;
    lastItem = nullptr;
}

void CModelDrawPass::DrawWindow(zuno::CScene* scene, std::uint32_t start, std::uint32_t count,
                                std::uint32_t rangeFlag) const {
    CMeshShaderBinder context;
    context.rangeFlag = rangeFlag;
    DrawMeshRange(scene, count, drawList + start, &context);
}

namespace {

// The part of a window that lies inside a range of the draw list: {start, count}.
struct SWindow {
    std::uint32_t start;
    std::uint32_t count;
};

// The start it answers counts from the beginning of the draw list. A range of 40 entries at 100
// with a window of 20 from 30 gives start 130 and count 10. Comparing with the room left avoids a
// sum that could overflow.
SWindow Clip(std::uint32_t rangeStart, std::uint32_t rangeCount, std::uint32_t windowStart,
             std::uint32_t windowCount) {
    if (windowStart >= rangeCount) return {rangeStart, 0};
    const std::uint32_t room = rangeCount - windowStart;
    return {rangeStart + windowStart, windowCount < room ? windowCount : room};
}

}  // namespace

void CModelDrawPass::ApplyCommonStates(zuno::CDX9GraphicsDevice* device, std::uint8_t depthWriteValue,
                                       std::uint32_t cullModeValue) const {
    device->SetColorWriteEnable(0, 1, alphaWrite);
    device->SetDepthTestEnable(1);
    device->SetDepthWriteEnable(depthWriteValue);
    device->SetCullMode(cullModeValue);
    device->SetStencilEnable(stencilEnable);
    device->SetStencilWriteMask(stencilWriteMask);
    device->SetStencilOps(stencilFail, stencilDepthFail, stencilPass);
}

// Keeps later draws on the device from inheriting the pass's stencil settings. It is needed even
// when the windows were empty, since ApplyCommonStates has run by then.
void CModelDrawPass::RestoreStencil(zuno::CDX9GraphicsDevice* device) {
    device->SetStencilEnable(0);
    device->SetStencilWriteMask(0xFF);
    device->SetStencilOps(kStencilKeep, kStencilKeep, kStencilKeep);
}

bool CModelDrawPass::CanDraw(const zuno::CScene* scene) const {
    // A pass still being filled has no draw list yet.
    return scene != nullptr && scene->device != nullptr && buffer != nullptr && !IsOpen();
}

// Draws the first range without alpha test or blending and the second with both. Stencil, cull
// mode and depth writing stay as the device has them.
void CModelDrawPass::Execute(zuno::CScene* scene) {
    if (!CanDraw(scene)) return;
    zuno::CDX9GraphicsDevice* device = scene->device;
    const SWindow first = Clip(0, firstTotal, firstWindowStart, firstWindowCount);
    if (first.count != 0) {
        device->SetAlphaTestEnable(0);
        device->SetAlphaBlendEnable(0, 0);
        device->SetDepthTestEnable(1);
        DrawWindow(scene, first.start, first.count, 0);
    }
    const SWindow second = Clip(firstTotal, secondTotal, secondWindowStart, secondWindowCount);
    if (second.count != 0) {
        device->SetAlphaTestEnable(1);
        device->SetAlphaBlendEnable(0, 1);
        device->SetAlphaTest(kCompareGreater, kBaseAlphaReference);
        DrawWindow(scene, second.start, second.count, 1);
    }
}

void CModelStatePass::Execute(zuno::CScene* scene) {
    if (!CanDraw(scene)) return;
    zuno::CDX9GraphicsDevice* device = scene->device;
    ApplyCommonStates(device, depthWrite, cullMode);
    device->SetAlphaTestEnable(0);
    // Set on every run because CModelTwoPassPass::Execute leaves mode 1 behind.
    SetDrawMode(0);
    const SWindow first = Clip(0, firstTotal, firstWindowStart, firstWindowCount);
    if (first.count != 0) {
        const bool override = BeginOverride(scene, firstOverride);
        device->SetAlphaBlendEnable(0, 0);
        DrawWindow(scene, first.start, first.count, 0);
        EndOverride(scene, override);
    }
    const SWindow second = Clip(firstTotal, secondTotal, secondWindowStart, secondWindowCount);
    if (second.count != 0) {
        const bool override = BeginOverride(scene, secondOverride);
        device->SetAlphaBlendEnable(0, 1);
        device->SetBlendState(blendState);
        DrawWindow(scene, second.start, second.count, 0);
        EndOverride(scene, override);
    }
    RestoreStencil(device);
}

// Draws the second range alone, with clockwise culling in place of the pass's cullMode and an
// alpha test that Execute does not use.
void CModelStatePass::ExecuteSecondRange(zuno::CScene* scene) {
    if (!CanDraw(scene)) return;
    zuno::CDX9GraphicsDevice* device = scene->device;
    ApplyCommonStates(device, depthWrite, kCullClockwise);
    const SWindow second = Clip(firstTotal, secondTotal, secondWindowStart, secondWindowCount);
    if (second.count != 0) {
        const bool override = BeginOverride(scene, secondOverride);
        device->SetAlphaBlendEnable(0, 1);
        device->SetBlendState(blendState);
        device->SetAlphaTestEnable(1);
        device->SetAlphaTest(kCompareGreater, kPassAlphaReference);
        DrawWindow(scene, second.start, second.count, 1);
        EndOverride(scene, override);
        scene->EndCurrentShader();
    }
    RestoreStencil(device);
}

// Draws only the second range, so entries counted into the first do not appear: meshes for this
// pass have to be queued as translucent, or as mixed with firstKindCount 0. Depth writing is
// forced on.
void CModelTwoPassPass::Execute(zuno::CScene* scene) {
    if (!CanDraw(scene)) return;
    zuno::CDX9GraphicsDevice* device = scene->device;
    ApplyCommonStates(device, 1, cullMode);
    const SWindow second = Clip(firstTotal, secondTotal, secondWindowStart, secondWindowCount);
    if (second.count != 0) {
        device->SetAlphaTestEnable(1);
        device->SetAlphaTest(kCompareGreater, kPassAlphaReference);
        device->SetAlphaBlendEnable(0, 1);
        device->SetBlendState(blendState);
        SetDrawMode(1);
        const bool override = BeginOverride(scene, firstOverride);
        DrawWindow(scene, second.start, second.count, 1);
        scene->EndCurrentShader();
        EndOverride(scene, override);
    }
    RestoreStencil(device);
}

// Like the two-pass version it draws the second range alone with depth writing forced on, and
// takes firstOverride for it, but it leaves the draw mode alone and passes 0 as the range flag.
void CModelTranslucentPass::Execute(zuno::CScene* scene) {
    if (!CanDraw(scene)) return;
    zuno::CDX9GraphicsDevice* device = scene->device;
    ApplyCommonStates(device, 1, cullMode);
    const SWindow second = Clip(firstTotal, secondTotal, secondWindowStart, secondWindowCount);
    if (second.count != 0) {
        device->SetAlphaTestEnable(1);
        device->SetAlphaBlendEnable(0, 1);
        device->SetBlendState(blendState);
        const bool override = BeginOverride(scene, firstOverride);
        DrawWindow(scene, second.start, second.count, 0);
        scene->EndCurrentShader();
        EndOverride(scene, override);
    }
    RestoreStencil(device);
}
