/*
 * Holds the single event scene context as a static object that callers reach only between
 * CreateEventSceneContext and ReleaseEventSceneContext. Load sets ready, HasWindow reports it, and
 * the next Advance turns it into finished. The lookups search fixed arrays in the context's public
 * fields and answer null or the caller's fallback when nothing matches.
 */
#include "game/scene/event_scene_context.h"

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/seams/seam_log.h"

namespace {
CEventSceneContext g_context;
bool g_created = false;
}  // namespace

const SPresentationMotion* CEventSceneContext::FindBodyMotion(std::int32_t key, std::int32_t index,
                                                              std::int32_t variant) const {
    RecordSeamCall("CEventSceneContext::FindBodyMotion");
    // Both numbers index fixed arrays, so they are checked before the search; index 9 or variant 3
    // already answers null.
    if (index < 0 || index >= SPresentationMotionSet::kBodyMotions || variant < 0 ||
        variant >= SPresentationMotionSet::kBodyVariants)
        return nullptr;
    for (const SPresentationMotionSet& set : motionSets) {
        // The first set with the key decides, even if a later one repeats it. An unfilled set has
        // key 255 and no frames, so asking for 255 finds it and still answers null.
        if (set.key != key) continue;
        const SPresentationMotion& motion = set.body[index][variant];
        // The rate must be positive too: 30 frames at rate 0 count as missing. The pointer leads
        // into this context, so its contents change when the context is reset.
        return motion.frameCount != 0 && motion.framesPerSecond > 0.0f ? &motion : nullptr;
    }
    return nullptr;
}

const SPresentationMotion* CEventSceneContext::FindExpressionMotion(std::int32_t key, std::int32_t expression,
                                                                    std::int32_t variant) const {
    RecordSeamCall("CEventSceneContext::FindExpressionMotion");
    if (expression < 0 || expression >= SPresentationMotionSet::kExpressions || variant < 0 ||
        variant >= SPresentationMotionSet::kExpressionVariants)
        return nullptr;
    for (const SPresentationMotionSet& set : motionSets) {
        if (set.key != key) continue;
        const SPresentationMotion& motion = set.expressions[expression][variant];
        return motion.frameCount != 0 && motion.framesPerSecond > 0.0f ? &motion : nullptr;
    }
    return nullptr;
}

std::int32_t CEventSceneContext::GetSceneTextureVariant(std::int32_t modelId, std::int32_t fallback) const {
    RecordSeamCall("CEventSceneContext::GetSceneTextureVariant");
    // Free entries hold model id -1; the sign test keeps a caller's -1 from matching them, so it
    // gets the fallback.
    for (const SSceneTextureOverride& entry : textureOverrides)
        if (entry.modelId >= 0 && entry.modelId == modelId) return entry.variant;
    return fallback;
}

int CEventSceneContext::Init(std::int32_t /*musicFlag*/) {
    RecordSeamCall("CEventSceneContext::Init");
    return 1;
}

int CEventSceneContext::Load(std::int32_t index) {
    RecordSeamCall("CEventSceneContext::Load");
    sceneIndex = index;
    ready = 1;
    return 1;
}

void CEventSceneContext::PlayEvent(std::int32_t /*event*/) {
    RecordSeamCall("CEventSceneContext::PlayEvent");
}

void CEventSceneContext::EndLoad() {
    RecordSeamCall("CEventSceneContext::EndLoad");
}

void CEventSceneContext::Advance(float /*step*/) {
    RecordSeamCall("CEventSceneContext::Advance");
    // Without a Load, ready is 0 and the scene never finishes; the step's length plays no part.
    if (ready != 0) finished = 1;
}

void CEventSceneContext::Draw() {
    RecordSeamCall("CEventSceneContext::Draw");
}

bool CEventSceneContext::HasWindow() const {
    return ready != 0;
}

void CEventSceneContext::Release() {
    zuno::IMemoryAllocator* pool = GetPool(1);
    if (followUpData != nullptr && pool != nullptr) pool->Free(followUpData);
    // Clearing the pointer keeps a second Release from freeing the same block again.
    followUpData = nullptr;
    followUpLoaded = 0;
}

int CreateEventSceneContext(std::int32_t /*option*/) {
    RecordSeamCall("CreateEventSceneContext");
    g_created = true;
    return 1;
}

CEventSceneContext* GetEventSceneContext() {
    return g_created ? &g_context : nullptr;
}

void ReleaseEventSceneContext() {
    if (!g_created) return;
    // Must run before the assignment below, which overwrites followUpData with null and would lose
    // the block.
    g_context.Release();
    g_context = CEventSceneContext();
    g_created = false;
}

void ApplyPresentationMusic(std::int32_t /*index*/) {
    RecordSeamCall("ApplyPresentationMusic");
}

void LoadEventSceneTexture() {
    RecordSeamCall("LoadEventSceneTexture");
}
