/*
 * Prepares the per-view scene jobs and applies their results. Each Fill function takes a slot,
 * copies what the job needs from the render context and submits it last; the queue's lists link
 * the steps, so the instance list feeds the part list and the part list feeds the render items.
 * StageViewGrid owns the span buffer that the instance list job is given. Once the part list is
 * done, UpdateStageViewVisibility carries its weights into the map object table and back, while
 * GetStageFocusSource samples the camera state. A missing table is passed on as a null pointer
 * with a zero count.
 */
#include "game/stage/stage_jobs.h"

#include <algorithm>
#include <cstring>

#include "app/game_object.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/stage/area_grid.h"
#include "game/stage/fragment_manager.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_materials.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_param_table.h"
#include "game/stage/stage_render_jobs.h"
#include "game/stage/stage_visibility_jobs.h"
#include "game/unit/unit.h"

namespace {

constexpr zuno::S_ALLOCATION_INFO kSpanTag = {CStageObject::kAllocationTag, 0};

}  // namespace

// The kind constants are the row numbers here, so the order has to match them: row 2 is the part
// list, as kStageJobPartList is 2. TakeStepSlot casts a slot's input block to the type whose size
// stands in the row, so the two must agree.
const StageJobKind kStageJobKinds[CStageJobSystem::kKindCount] = {
    {&BuildGridSpans, 2, sizeof(StageGridSpanJobInput), sizeof(StageGridSpanJobWork)},
    {&BuildInstanceList, 2, sizeof(StageInstanceListJobInput), sizeof(StageInstanceListJobWork)},
    {&BuildPartList, 2, sizeof(StagePartListJobInput), sizeof(StagePartListWork)},
    {&BuildRenderItems, 2, sizeof(StageRenderItemJobInput), sizeof(StageRenderItemWork)},
};

StageViewGrid* StageViewGrid::Create(zuno::IMemoryAllocator* allocator, CStageManager* stageManager) {
    StageViewGrid* grid = NewGameObject<StageViewGrid>(allocator);
    if (grid == nullptr) return nullptr;
    grid->allocator = allocator;
    grid->stageManager = stageManager;
    const CAreaGrid* cells = stageManager != nullptr ? stageManager->areaGrid : nullptr;
    // Clipped once here; GetRows and FillGridSpanInput hand out this count, and the buffer is
    // sized from it. Five rows get room for (5 + 3) & ~3 = 8 spans, and no rows get 4.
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
    // The buffer goes first, because both pointers are read from the record that the next line
    // destroys.
    allocator->Free(spans);
    DeleteGameObject(this, allocator);
}

// Leaves input->volume untouched, so the caller has to set it. The rows come from the clipped
// count and not from the area grid, so they match the span buffer. Without a stage manager the
// width and the height range are 0.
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
    // Slot and list are stored even on failure, so a record used for a new step does not keep its
    // old slot.
    step->slot = step->jobSystem != nullptr ? step->jobSystem->TakeSlot(kind) : nullptr;
    step->list = list;
    return step->slot != nullptr ? static_cast<Input*>(step->slot->GetInput()) : nullptr;
}

// The object lists' words, their box count and the map object table's part records, which both the part
// list and the render item jobs read.
template <class Input>
void FillObjectTables(Input* input, const StageRenderContext* context) {
    const CStageObjectLists* lists = context != nullptr ? context->objectLists : nullptr;
    CopyObjectDrawWords(lists, input->objectWords);
    input->boxCount = lists != nullptr ? lists->modelCount : 0;
    const CMapObjectTable* table = context != nullptr ? context->mapObjectTable : nullptr;
    input->parts = table != nullptr ? table->parts : nullptr;
    // Null parts come with a count of 0, so a loop over partCount does not touch the null pointer.
    input->partCount = table != nullptr && table->parts != nullptr ? table->partCount : 0;
}

}  // namespace

void FillInstanceListInput(StageJobStep* step, StageRenderContext* context, const zuno::S_CAMERA& camera,
                           const StageCullingVolume& volume, IStageJobNotify* notify) {
    StageJobList* list = SelectedList(context, &CStageMaterialQueue::instanceList);
    auto* input = TakeStepSlot<StageInstanceListJobInput>(step, kStageJobInstanceList, list);
    if (input == nullptr) return;
    input->viewProjection = camera.viewProjection;
    input->eye = camera.eye;
    // Cleared first, since ExportGrids runs only when there is a table.
    input->buckets = {};
    if (context != nullptr && context->mapObjectTable != nullptr) context->mapObjectTable->ExportGrids(&input->buckets);
    const StageViewGrid* grid = context != nullptr ? context->viewGrid : nullptr;
    // These are the spans the grid span job fills for this view, so that job has to finish before
    // this one starts.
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
    // Submitted last: from here on the job may read the input, so no field may be written after
    // this.
    step->slot->Submit(notify);
}

void FillPartListInput(StageJobStep* step, StageRenderContext* context, const zuno::S_CAMERA& camera,
                       std::uint32_t occlusionFlag, std::uint32_t focusFlags, std::int32_t view,
                       const StageCullingVolume& volume, IStageJobNotify* notify) {
    StageJobList* list = SelectedList(context, &CStageMaterialQueue::partList);
    auto* input = TakeStepSlot<StagePartListJobInput>(step, kStageJobPartList, list);
    if (input == nullptr) return;
    std::memcpy(input->viewProjection, camera.viewProjection.m, sizeof(input->viewProjection));
    // The camera's eye and target become the job's eye and focus; w is set to 1 whatever the
    // camera holds, so both act as points.
    const zuno::S_VECTOR4 points[2] = {camera.eye, camera.target};
    float* out[2] = {input->eye, input->focus};
    for (int k = 0; k < 2; ++k) {
        out[k][0] = points[k].x;
        out[k][1] = points[k].y;
        out[k][2] = points[k].z;
        out[k][3] = 1.0f;
    }
    // Read by this job and filled by the instance list step, which therefore has to be complete.
    // Both functions reach the list through the context's queue, so that queue must not be
    // exchanged between them.
    input->instanceList = SelectedList(context, &CStageMaterialQueue::instanceList);
    input->partList = step->list;
    FillObjectTables(input, context);
    input->minimumLevel = 0;
    input->view = view;
    input->occlusionFlag = occlusionFlag;
    const CMapObjectTable* table = context != nullptr ? context->mapObjectTable : nullptr;
    input->instances = table != nullptr ? table->instances : nullptr;
    input->instanceCount = table != nullptr && table->instances != nullptr ? table->objectCount : 0;
    const CFragmentManager* fragments = context != nullptr ? context->fragments : nullptr;
    input->fadingObjects = fragments != nullptr ? fragments->activeHead : nullptr;
    const CStageParamTable* params = context != nullptr ? context->paramTable : nullptr;
    input->lodRecords = params != nullptr ? params->GetSection(kStageLodSection).records : nullptr;
    input->lodCount = params != nullptr ? params->GetSection(kStageLodSection).count : 0;
    input->volume = volume;
    input->distanceScale = context != nullptr ? context->distanceScale : 1.0f;
    input->distanceBias = context != nullptr ? context->distanceBias : 0.0f;
    input->focusFlags = focusFlags;
    step->slot->Submit(notify);
}

void FillRenderItemInput(StageJobStep* step, StageRenderContext* context, IStageJobNotify* notify) {
    StageJobList* list = SelectedList(context, &CStageMaterialQueue::renderItems);
    auto* input = TakeStepSlot<StageRenderItemJobInput>(step, kStageJobRenderItems, list);
    if (input == nullptr) return;
    FillObjectTables(input, context);
    input->stateWord = 0;
    // UpdateStageViewVisibility edits this list's weights in place, so it has to run before this
    // job reads them.
    input->partList = SelectedList(context, &CStageMaterialQueue::partList);
    input->drawRecords = SelectedList(context, &CStageMaterialQueue::drawRecords);
    input->renderItems = step->list;
    input->layerBoundaries = context != nullptr && context->materialQueue != nullptr
                                 ? context->materialQueue->layerBoundaries
                                 : nullptr;
    step->slot->Submit(notify);
}

// Works in four passes whose order matters: the table's parts start at full fade, listed parts
// take their weight, each object may adjust its parts, and the list takes the lower of its own
// weight and the part's fade. An entry of 0.8 whose part the object brings down to 0.3 ends as
// 0.3.
void UpdateStageViewVisibility(StageRenderContext* context, std::int32_t view) {
    CMapObjectTable* table = context != nullptr ? context->mapObjectTable : nullptr;
    // viewFade is indexed by view, so only 0 and 1 pass.
    if (table == nullptr || view < 0 || view > 1) return;
    const std::uint32_t partCount = table->parts != nullptr ? table->partCount : 0;
    for (std::uint32_t p = 0; p < partCount; ++p) table->parts[p].viewFade[view] = 1.0f;
    StageJobList* list = SelectedList(context, &CStageMaterialQueue::partList);
    auto* entries = list != nullptr ? static_cast<StagePartEntry*>(list->entries) : nullptr;
    // A count below 0 or beyond the list's room is cut to what the array holds: 120 with a
    // capacity of 100 reads 100 entries.
    const std::int32_t count = entries != nullptr ? std::clamp(list->count, 0, list->capacity) : 0;
    // Entries with a link stand for something other than a map object part, so their partIndex
    // must not be used on the table.
    auto isPart = [partCount](const StagePartEntry& entry) {
        return entry.link == StagePartEntry::kNoLink && entry.partIndex < partCount;
    };
    for (std::int32_t n = 0; n < count; ++n) {
        // A weight of 0 is not written, so the part keeps 1.0 here; the minimum taken below still
        // leaves the entry itself at 0.
        if (isPart(entries[n]) && entries[n].weight > 0.0f)
            table->parts[entries[n].partIndex].viewFade[view] = entries[n].weight;
    }
    for (std::uint32_t i = 0; i < table->objectCount; ++i) {
        if (table->objects[i] != nullptr) table->objects[i]->UpdateViewFade(view);
    }
    // An object that shares one fade across its parts draws every part with it.
    for (std::int32_t n = 0; n < count; ++n) {
        if (!isPart(entries[n])) continue;
        entries[n].weight = std::min(entries[n].weight, table->parts[entries[n].partIndex].viewFade[view]);
    }
}

// Starts from an empty source and fills in only what it finds, so a view without a camera set
// keeps kCameraModeNone. The area test at the end does not depend on the battle and runs in either
// case.
SStageFocusSource GetStageFocusSource(StageRenderContext* context, std::int32_t view, const zuno::S_CAMERA& camera) {
    SStageFocusSource source = {};
    source.cameraMode = kCameraModeNone;
    CBattleManager* battle = GetBattleManager();
    CCameraDirector* director = battle != nullptr ? battle->cameraDirector : nullptr;
    // Online, a view that does not show the local player has no camera set here.
    if (director != nullptr && director->HasPlayerCamera(view)) {
        // HasPlayerCamera has to answer true for this view first, because the set is read straight
        // away.
        const CPlayerCameraSet* set = director->GetPlayerCameraSet(view);
        source.hasCameraSet = 1;
        source.cameraMode = set->mode;
        // The set pulls its eye in front of what blocks its line of sight: the blockers fade.
        source.pullFlag = set->clampState.clampActive != 0 ? 1 : 0;
        if (const CUnit* unit = director->GetPlayerUnit(view)) {
            source.followsUnit = 1;
            source.unitPosition[0] = unit->position.x;
            source.unitPosition[1] = unit->position.y;
            source.unitPosition[2] = unit->position.z;
            source.unitReferenceHeight = unit->groundHeight;
        }
    }
    const CStageObject* object = context != nullptr ? context->stageObject : nullptr;
    const CStageManager* manager = object != nullptr ? object->manager : nullptr;
    const CAreaGrid* cells = manager != nullptr ? manager->areaGrid : nullptr;
    if (cells != nullptr && (cells->IsBlocked(camera.eye, true) || cells->IsInArea(2, camera.eye)))
        source.eyeBlocked = 1;
    return source;
}
