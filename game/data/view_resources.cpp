/*
 * Moves per-view resources between the stage and the render settings. The payload functions borrow
 * a pool node's payload for the stage view's owned target and give it back, while the scene
 * functions put a reference-counted resource into the view's render settings slot. Both paths do
 * nothing when the view or its holder is absent.
 */
#include "game/data/view_resources.h"

#include <iterator>

#include "engine/core/resource.h"
#include "draw2d/tagged_pool.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object.h"

namespace {

constexpr std::int32_t kViewPayloadTag = 0;

// The stage's render data of the view, or null while no stage is loaded or for another view.
CStageViewData* FindStageView(std::int32_t view) {
    CStageManager* stage = GetStageManager();
    if (stage == nullptr || stage->stageObject == nullptr || view < 0 || view >= CStageObject::kViewCount)
        return nullptr;
    return stage->stageObject->views[view];
}

// The view data's owned target.
constexpr int kOwnedTarget = 1;

void SetSceneSlot(const SViewScenePart& part, std::int32_t view) {
    CSceneRenderSettings* settings = GetSceneRenderSettings();
    if (settings == nullptr || view < 0 || view >= CSceneRenderSettings::kViewCount) return;
    SViewSceneSlot& slot = settings->sceneSlots[view];
    if (part.resource != nullptr) part.resource->AddRef();
    // At zero the old resource destroys itself.
    if (slot.resource != nullptr) slot.resource->Release();
    // A null resource empties the slot, after the old one has lost its reference.
    slot.resource = part.resource;
    slot.sourceWords = part.words;
}

}  // namespace

void AttachViewPayload(std::int32_t view) {
    CStageViewData* stageView = FindStageView(view);
    if (stageView == nullptr) return;
    STaggedNode* node =
        TagTargetPool != nullptr && !TagTargetPool->held ? TagTargetPool->Acquire(kViewPayloadTag) : nullptr;
    // The previous pointer is overwritten without a release, so a view that still holds a payload
    // needs DetachViewPayload first.
    stageView->targetWords[kOwnedTarget] = node != nullptr ? node->payload : nullptr;
}

void DetachViewPayload(std::int32_t view) {
    CStageViewData* stageView = FindStageView(view);
    if (stageView == nullptr) return;
    // A reference, so that clearing it below clears the view's own field.
    zuno::CDX9Texture*& target = stageView->targetWords[kOwnedTarget];
    if (TagTargetPool != nullptr && target != nullptr) TagTargetPool->Release(target);
    // Cleared even when the pool is gone, and a second detach finds null and releases nothing.
    target = nullptr;
}

void SetViewSceneResource(const SViewSceneSource& source, std::int32_t view) {
    SetSceneSlot(source.first, view);
}

void SetViewSceneResource2(const SViewSceneSource& source, std::int32_t view) {
    SetSceneSlot(source.second, view);
}
