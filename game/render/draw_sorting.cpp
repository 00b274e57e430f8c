/*
 * Orders model instances for a view and feeds their parts to draw passes. SortInstancesByDistance
 * relinks the pool's active list in place, while the queue methods read the instance's current
 * half for the visible-part mask and the depth key. Body parts share one walk that picks the
 * colour and hands over the instance's shared texture set before the part is queued; shadow models
 * take a separate loop without either. Distances and masks must therefore be up to date in the
 * current half before sorting or queueing.
 */
#include "game/render/draw_sorting.h"

#include "engine/core/resource.h"
#include "game/render/model_draw_pass.h"
#include "game/render/model_instance.h"
#include "game/render/model_pools.h"
#include "game/render/pooled_model_object.h"

namespace {

// The engine model object's slot for its texture set, which every queued part shares with its instance.
constexpr int kTextureSetSlot = 1;

// A larger bias moves an instance forward: distance 50 with bias 10 gives 40 and sorts ahead of an
// unbiased 45. The queue methods pass the distance without this bias.
float SortKey(const CModelInstance& instance, std::uint32_t view) {
    const SModelFrameHalf& half = instance.CurrentHalf();
    return half.viewDistance[view] - half.sortBias;
}

// The instance's shared resource and value go with each part it queues; the counts follow. An instance
// without a shared resource leaves the parts' own.
void HandOverShared(const CModelInstance& instance, CPooledModelObject* part) {
    zuno::CCountedResource*& slot = part->record.resources[kTextureSetSlot];
    if (instance.sharedResource != nullptr && slot != instance.sharedResource) {
        // The new reference is taken before the old one is dropped, and a part that already holds
        // the resource is left alone, so repeated queueing does not pile up references.
        instance.sharedResource->AddRef();
        if (slot != nullptr) slot->Release();
        slot = instance.sharedResource;
    }
    part->queueValue = instance.queueValue;
}

// The pass's view, or view 0 for a view index out of range.
std::uint32_t PassView(const CModelDrawPass* pass) {
    return pass->viewIndex < 2 ? pass->viewIndex : 0;
}

const float* Floats(const zuno::S_VECTOR4* colour) {
    return colour != nullptr ? &colour->x : nullptr;
}

// Bounds the walk to the part arrays even when the count is larger.
std::uint32_t PartLimit(const CModelInstance& instance) {
    return instance.partCount < CModelInstance::kMaxParts ? instance.partCount : CModelInstance::kMaxParts;
}

// The parts 1..n-1 in the drawn half's visible-part mask, each with its colour: a part's colour override
// replaces the colour for that part and every later one.
template <class QueueOne>
void ForEachVisiblePart(CModelInstance& instance, const zuno::S_VECTOR4* colour, QueueOne queueOne) {
    const std::uint32_t visible = instance.CurrentHalf().visibleParts;
    const std::uint32_t limit = PartLimit(instance);
    for (std::uint32_t i = 1; i < limit; ++i) {
        CPooledModelObject* part = instance.parts[i];
        // Skipped parts never reach the colour check, so a hidden part's override does not carry
        // on. With parts 1 and 3 visible and overrides on 1 and 2, part 3 is drawn in part 1's
        // colour.
        if (part == nullptr || (visible & (1u << i)) == 0) continue;
        if (instance.partColours[i] != nullptr) colour = instance.partColours[i];
        HandOverShared(instance, part);
        queueOne(i, part, Floats(colour));
    }
}

}  // namespace

// At 600 units t is 500 * 2 / 1000 + 1 = 2, which gives 40.
float DistanceMaskScale(float distance) {
    float t = (distance - 100.0f) * 2.0f / 1000.0f + 1.0f;
    // A distance that is not a number counts as near.
    if (!(t >= 1.0f)) t = 1.0f;
    if (t > 3.0f) t = 3.0f;
    return 20.0f * t;
}

void SortInstancesByDistance(CModelInstancePool* pool, std::uint32_t view) {
    if (pool == nullptr || view > 1 || pool->activeHead == nullptr) return;
    // Starts at the second node, so each node visited has a predecessor to compare with.
    CModelInstance* node = pool->activeHead->next;
    while (node != nullptr) {
        // Saved first, because moving the node rewrites its next link.
        CModelInstance* const following = node->next;
        CModelInstance* const before = node->previous;
        const float key = SortKey(*node, view);
        // Strictly greater, so equal keys keep their order. With keys 3, 5, 4 the 4 is unlinked, 5
        // becomes the tail and 4 goes in after 3.
        if (SortKey(*before, view) > key) {
            before->next = following;
            if (following != nullptr)
                following->previous = before;
            else
                pool->activeTail = before;
            // The direct predecessor is already known to be greater, so the search starts one node
            // further back.
            CModelInstance* at = before->previous;
            while (at != nullptr && SortKey(*at, view) > key) at = at->previous;
            if (at != nullptr) {
                node->previous = at;
                node->next = at->next;
                at->next->previous = node;
                at->next = node;
            } else {
                // No smaller or equal key was found, so the node becomes the new head.
                node->previous = nullptr;
                node->next = pool->activeHead;
                pool->activeHead->previous = node;
                pool->activeHead = node;
            }
        }
        node = following;
    }
}

bool TestShadowCaster(const SShadowCullVolume* volume, CModelInstance* instance) {
    if (volume == nullptr || volume->casterTest == nullptr || instance == nullptr) return false;
    SShadowBox box;
    instance->BuildShadowBox(&box);
    return volume->casterTest(volume, box);
}

void CModelInstance::QueueParts(CModelDrawPass* pass, std::int32_t kind, const zuno::S_VECTOR4* colour) {
    if (pass == nullptr) return;
    const float key = CurrentHalf().viewDistance[PassView(pass)];
    // The draw word is looked up per part, while all parts of the instance share one distance key.
    ForEachVisiblePart(*this, colour, [&](std::uint32_t i, CPooledModelObject* part, const float* c) {
        pass->QueueMesh(key, part, static_cast<std::uint16_t>(kind),
                        static_cast<std::int16_t>(appliedDrawWords[i]), c);
    });
}

void CModelInstance::QueuePartsTwoPass(CModelDrawPass* mainPass, CModelDrawPass* twoPass,
                                       const zuno::S_VECTOR4* colour) {
    if (mainPass == nullptr && twoPass == nullptr) return;
    // Both passes get the same key, taken from the main pass's view when there is one.
    const float key = CurrentHalf().viewDistance[PassView(mainPass != nullptr ? mainPass : twoPass)];
    ForEachVisiblePart(*this, colour, [&](std::uint32_t i, CPooledModelObject* part, const float* c) {
        const auto drawWord = static_cast<std::int16_t>(appliedDrawWords[i]);
        // Without a main pass, unmarked parts go to the two-pass queue as translucent too; without
        // a two-pass queue, marked parts are not drawn.
        if ((twoPassParts & (1u << i)) == 0 && mainPass != nullptr)
            mainPass->QueueMesh(key, part, CModelDrawPass::kKindOpaque, drawWord, c);
        else if (twoPass != nullptr)
            twoPass->QueueMesh(key, part, CModelDrawPass::kKindTranslucent, drawWord, c);
    });
}

void CModelInstance::QueuePartsPlain(CModelDrawPass* pass, const zuno::S_VECTOR4* colour) {
    if (pass == nullptr) return;
    const float key = CurrentHalf().viewDistance[PassView(pass)];
    ForEachVisiblePart(*this, colour, [&](std::uint32_t i, CPooledModelObject* part, const float* c) {
        pass->QueueMeshPlain(key, part, static_cast<std::int16_t>(appliedDrawWords[i]), c);
    });
}

void CModelInstance::QueueShadowParts(CModelDrawPass* pass) {
    QueueShadowPartsMasked(pass, CurrentHalf().shadowModels);
}

// Unlike the body parts, shadow models count from index 0, are keyed by axis depth and carry
// neither colour nor draw word.
void CModelInstance::QueueShadowPartsMasked(CModelDrawPass* pass, std::uint32_t mask) {
    if (pass == nullptr) return;
    const float key = CurrentHalf().axisDepth[PassView(pass)];
    const std::uint32_t limit =
        shadowModelCount < CModelInstance::kMaxParts ? shadowModelCount : CModelInstance::kMaxParts;
    for (std::uint32_t i = 0; i < limit; ++i) {
        if ((mask & (1u << i)) == 0 || shadowModels[i] == nullptr) continue;
        pass->QueueMesh(key, shadowModels[i], CModelDrawPass::kKindOpaque, 0, nullptr);
    }
}
