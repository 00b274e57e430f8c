#include "game/stage/stage_materials.h"

#include <cmath>
#include <new>

#include "app/game_object.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/hash_name.h"
#include "game/seams/seam_log.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_object.h"

namespace {

constexpr zuno::S_ALLOCATION_INFO kQueueTag = {CStageMaterialQueue::kAllocationTag, 0};

bool MakeList(StageJobList* list, std::int32_t capacity, std::int32_t entryBytes,
              zuno::IMemoryAllocator* allocator) {
    list->capacity = capacity;
    list->count = 0;
    list->publishedCount = &list->count;
    list->entries = allocator->AllocateAlignedZeroed(capacity * entryBytes, 4, &kQueueTag);
    return list->entries != nullptr;
}

}  // namespace

CStageMaterialQueue* CStageMaterialQueue::Create(std::int32_t instances, std::int32_t parts,
                                                 std::int32_t renderItems, zuno::IMemoryAllocator* allocator) {
    if (allocator == nullptr) return nullptr;
    void* memory = allocator->AllocateZeroed(static_cast<std::int32_t>(sizeof(CStageMaterialQueue)), &kQueueTag);
    if (memory == nullptr) return nullptr;
    auto* queue = ::new (memory) CStageMaterialQueue();
    queue->allocator = allocator;
    if (!MakeList(&queue->instanceList, instances, static_cast<std::int32_t>(sizeof(StageInstanceEntry)),
                  allocator) ||
        !MakeList(&queue->partList, parts, kPartBytes, allocator) ||
        !MakeList(&queue->drawRecords, parts, kDrawRecordBytes, allocator) ||
        !MakeList(&queue->renderItems, renderItems, kRenderItemBytes, allocator)) {
        queue->Release();
        return nullptr;
    }
    return queue;
}

void CStageMaterialQueue::Release() {
    zuno::IMemoryAllocator* owner = allocator;
    for (StageJobList* list : {&instanceList, &partList, &drawRecords, &renderItems}) {
        if (list->entries != nullptr) owner->Free(list->entries);
    }
    this->~CStageMaterialQueue();
    owner->Free(this);
}

CStageMaterialSet* CStageMaterialSet::Create(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CStageMaterialSet::Create");
    if (allocator == nullptr) return nullptr;
    void* memory = allocator->AllocateZeroed(static_cast<std::int32_t>(sizeof(CStageMaterialSet)), &kGameAllocInfo);
    if (memory == nullptr) return nullptr;
    auto* set = ::new (memory) CStageMaterialSet();
    set->allocator = allocator;
    if (CSceneRenderSettings* settings = GetSceneRenderSettings())
        WriteStageTechniqueKeys(&settings->techniqueKeys);
    return set;
}

void CStageMaterialSet::Release() {
    zuno::IMemoryAllocator* owner = allocator;
    this->~CStageMaterialSet();
    owner->Free(this);
}

int CStageMaterialSet::SetUpPass(StageRenderContext* context, std::int32_t /*kind*/) {
    RecordSeamCall("CStageMaterialSet::SetUpPass");
    return context != nullptr && context->viewParams != nullptr ? 1 : 0;
}

void CStageMaterialSet::DrawFirstPass(StageRenderContext* context) {
    RecordSeamCall("CStageMaterialSet::DrawFirstPass");
    if (SetUpPass(context, 0) != 0) ++firstPasses;
}

void CStageMaterialSet::DrawSecondPass(StageRenderContext* context) {
    RecordSeamCall("CStageMaterialSet::DrawSecondPass");
    if (SetUpPass(context, 1) != 0) ++secondPasses;
}

void CStageMaterialSet::ClearDepthPassFlags() {
    RecordSeamCall("CStageMaterialSet::ClearDepthPassFlags");
}

void StageMaterialTechnique::BindParameterSet(zuno::S_MATERIAL_PARAMETER_SET* /*set*/) {}

std::uint8_t StageMaterialTechnique::FindMaterialVariant(const StageMaterialDescriptor& /*descriptor*/) const {
    return kNoVariant;
}

std::uint8_t StageMaterialTechnique::FindStreamVariant(const StageStreamDescriptor& /*descriptor*/) const {
    return kNoVariant;
}

void SetMaterialTime(float t) {
    zuno::CShaderStateManager* shaders = zuno::CShaderStateManager::GetInstance();
    if (shaders == nullptr) return;
    if (shaders->drawTable != nullptr) {
        const float period = shaders->drawTable->Entry(zuno::kDrawTimer).value.floats[2];
        if (period > 0.0f) {
            const float turns = std::floor(t / period);
            const zuno::S_VECTOR4 clock = {t - turns * period, turns, period, 0.0f};
            zuno::SetShaderParamFloat4(shaders->drawTable, zuno::kDrawTimer, &clock);
        }
    }
    shaders->Release();
}

void WriteStageTechniqueKeys(STechniqueKeyRecord* record) {
    const struct {
        std::uint32_t STechniqueKeyRecord::*field;
        const char* name;
    } keys[] = {{&STechniqueKeyRecord::objectStd, "ObjectSTD"},
                {&STechniqueKeyRecord::stdLm, "STD-Lm"},
                {&STechniqueKeyRecord::objectStdN, "ObjectSTD-N"},
                {&STechniqueKeyRecord::stdEf, "STD-Ef"},
                {&STechniqueKeyRecord::stdEfN, "STD-EfN"},
                {&STechniqueKeyRecord::stdT0, "STD-T0"},
                {&STechniqueKeyRecord::objTc, "OBJ-Tc"},
                {&STechniqueKeyRecord::stdNT0Tn, "STD-NT0Tn"},
                {&STechniqueKeyRecord::stdC, "STD-C"},
                {&STechniqueKeyRecord::stdNT0, "STD-NT0"},
                {&STechniqueKeyRecord::stdNTn, "STD-NTn"},
                {&STechniqueKeyRecord::stdEfLm, "STD-EfLm"},
                {&STechniqueKeyRecord::stdLmT0T1, "STD-LmT0T1"},
                {&STechniqueKeyRecord::stdLmT0, "STD-LmT0"},
                {&STechniqueKeyRecord::stdLmN, "STD-LmN"},
                {&STechniqueKeyRecord::stdEfLmN, "STD-EfLmN"},
                {&STechniqueKeyRecord::stdLmNT0Tn, "STD-LmNT0Tn"}};
    if (record == nullptr) return;
    for (const auto& key : keys) record->*key.field = zuno::HashName(key.name);
}
