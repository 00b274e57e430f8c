#include "game/stage/stage_jobs.h"

#include <algorithm>

#include "app/game_object.h"
#include "game/seams/seam_log.h"
#include "game/stage/area_grid.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_materials.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_visibility_jobs.h"

namespace {

constexpr zuno::S_ALLOCATION_INFO kSpanTag = {CStageObject::kAllocationTag, 0};

// The least jobs keep no work between their steps.
struct StageEmptyJobWork {
    std::uint32_t unused[4];
};

void PublishEmpty(StageJobList* list) {
    if (list == nullptr) return;
    list->count = 0;
    if (list->publishedCount != nullptr) *list->publishedCount = 0;
}

}  // namespace

const StageJobKind kStageJobKinds[CStageJobSystem::kKindCount] = {
    {&BuildGridSpans, 2, sizeof(StageGridSpanJobInput), sizeof(StageGridSpanJobWork)},
    {&BuildInstanceList, 2, sizeof(StageInstanceListJobInput), sizeof(StageInstanceListJobWork)},
    {&BuildPartList, 2, sizeof(StagePartListJobInput), sizeof(StageEmptyJobWork)},
    {&BuildRenderItems, 2, sizeof(StageRenderItemJobInput), sizeof(StageEmptyJobWork)},
};

void BuildPartList(void* input, void* /*work*/) {
    RecordSeamCall("BuildPartList");
    PublishEmpty(static_cast<StagePartListJobInput*>(input)->partList);
}

void BuildRenderItems(void* input, void* /*work*/) {
    RecordSeamCall("BuildRenderItems");
    PublishEmpty(static_cast<StageRenderItemJobInput*>(input)->renderItems);
}

StageViewGrid* StageViewGrid::Create(zuno::IMemoryAllocator* allocator, CStageManager* stageManager) {
    StageViewGrid* grid = NewGameObject<StageViewGrid>(allocator);
    if (grid == nullptr) return nullptr;
    grid->allocator = allocator;
    grid->stageManager = stageManager;
    const CAreaGrid* cells = stageManager != nullptr ? stageManager->areaGrid : nullptr;
    grid->rows = cells != nullptr ? std::min(cells->height, kMaxRows) : std::uint16_t{0};
    // At least one group of four, so that a stage without rows still has its buffer.
    const std::int32_t room = std::max((grid->rows + 3) & ~3, 4);
    grid->spans = static_cast<StageGridSpan*>(
        allocator->AllocateZeroed(room * static_cast<std::int32_t>(sizeof(StageGridSpan)), &kSpanTag));
    if (grid->spans == nullptr) {
        DeleteGameObject(grid, allocator);
        return nullptr;
    }
    return grid;
}

void StageViewGrid::Release() {
    allocator->Free(spans);
    DeleteGameObject(this, allocator);
}

void StageViewGrid::FillGridSpanInput(StageGridSpanJobInput* input) const {
    const CAreaGrid* cells = stageManager != nullptr ? stageManager->areaGrid : nullptr;
    input->gridWidth = cells != nullptr ? cells->width : std::uint16_t{0};
    input->gridRows = rows;
    input->cellSize = kCellSize;
    input->lowestY = stageManager != nullptr ? stageManager->mapObjectHeightRange[0] : 0.0f;
    input->highestY = stageManager != nullptr ? stageManager->mapObjectHeightRange[1] : 0.0f;
    input->spans = spans;
}

namespace {

// The selected view's list of the queue, or null while the context has no queue.
StageJobList* SelectedList(const StageRenderContext* context, StageJobList CStageMaterialQueue::*list) {
    CStageMaterialQueue* queue = context != nullptr ? context->materialQueue : nullptr;
    return queue != nullptr ? &(queue->*list) : nullptr;
}

// Takes the kind's slot into the step record with the list its job fills; null when there is no job
// system or no free slot.
template <class Input>
Input* TakeStepSlot(StageJobStep* step, std::int32_t kind, StageJobList* list) {
    step->slot = step->jobSystem != nullptr ? step->jobSystem->TakeSlot(kind) : nullptr;
    step->list = list;
    return step->slot != nullptr ? static_cast<Input*>(step->slot->GetInput()) : nullptr;
}

}  // namespace

void FillInstanceListInput(StageJobStep* step, StageRenderContext* context, const zuno::S_CAMERA& camera,
                           const StageCullingVolume& volume, IStageJobNotify* notify) {
    StageJobList* list = SelectedList(context, &CStageMaterialQueue::instanceList);
    auto* input = TakeStepSlot<StageInstanceListJobInput>(step, kStageJobInstanceList, list);
    if (input == nullptr) return;
    input->viewProjection = camera.viewProjection;
    input->eye = camera.eye;
    input->buckets = {};
    if (context != nullptr && context->mapObjectTable != nullptr) context->mapObjectTable->ExportGrids(&input->buckets);
    const StageViewGrid* grid = context != nullptr ? context->viewGrid : nullptr;
    input->gridRows = grid != nullptr ? grid->GetRows() : std::uint16_t{0};
    input->spans = grid != nullptr ? grid->GetSpans() : nullptr;
    input->viewMode = static_cast<std::uint8_t>(context != nullptr ? context->viewMode : 0);
    const CStageObject* object = context != nullptr ? context->stageObject : nullptr;
    const CNavigationGrid* navigation =
        object != nullptr && object->manager != nullptr ? object->manager->navigationGrid : nullptr;
    input->areaMasks = navigation != nullptr ? navigation->areaMasks : nullptr;
    input->areaMaskWidth = navigation != nullptr ? navigation->width : std::uint8_t{0};
    input->areaMaskHeight = navigation != nullptr ? navigation->height : std::uint8_t{0};
    input->instanceList = step->list;
    input->volume = volume;
    input->distanceScale = context != nullptr ? context->distanceScale : 1.0f;
    input->distanceBias = context != nullptr ? context->distanceBias : 0.0f;
    step->slot->Submit(notify);
}

void FillPartListInput(StageJobStep* step, StageRenderContext* context, const zuno::S_CAMERA& camera,
                       std::uint32_t occlusionFlag, std::uint32_t focusFlags, std::int32_t view,
                       const StageCullingVolume& /*volume*/, IStageJobNotify* notify) {
    StageJobList* list = SelectedList(context, &CStageMaterialQueue::partList);
    auto* input = TakeStepSlot<StagePartListJobInput>(step, kStageJobPartList, list);
    if (input == nullptr) return;
    input->partList = step->list;
    input->occlusionFlag = occlusionFlag;
    input->focusFlags = focusFlags;
    input->view = view;
    input->focus[0] = camera.target.x;
    input->focus[1] = camera.target.y;
    input->focus[2] = camera.target.z;
    input->focus[3] = 1.0f;
    CopyObjectDrawWords(context != nullptr ? context->objectLists : nullptr, input->objectWords);
    step->slot->Submit(notify);
}

void FillRenderItemInput(StageJobStep* step, StageRenderContext* context, IStageJobNotify* notify) {
    StageJobList* list = SelectedList(context, &CStageMaterialQueue::renderItems);
    auto* input = TakeStepSlot<StageRenderItemJobInput>(step, kStageJobRenderItems, list);
    if (input == nullptr) return;
    input->renderItems = step->list;
    CopyObjectDrawWords(context != nullptr ? context->objectLists : nullptr, input->objectWords);
    step->slot->Submit(notify);
}

void UpdateStageViewVisibility(StageRenderContext* context, std::int32_t view) {
    const CMapObjectTable* table = context != nullptr ? context->mapObjectTable : nullptr;
    if (table == nullptr) return;
    for (std::uint32_t i = 0; i < table->objectCount; ++i) {
        if (table->objects[i] != nullptr) table->objects[i]->UpdateViewFade(view);
    }
}

SStageFocusSource GetStageFocusSource(StageRenderContext* /*context*/, std::int32_t /*view*/,
                                      const zuno::S_CAMERA& /*camera*/) {
    RecordSeamCall("GetStageFocusSource");
    return {};
}
