/*
 * Keeps the reference counts of a list of stage models and appends models read from a stream. Null
 * entries are skipped, so a list that has been partly released can be walked again.
 */
#include "game/stage/stage_model_list.h"

#include "engine/core/dx9_system.h"
#include "engine/scene/model_data.h"

void AddRefModels(StageModelList* list) {
    if (list == nullptr) return;
    for (std::uint32_t i = 0; i < list->count; ++i)
        if (list->models[i] != nullptr) zuno::IncrementUnderGlobalLock(&list->models[i]->refCount);
}

void ReleaseModels(StageModelList* list) {
    if (list == nullptr) return;
    for (std::uint32_t i = 0; i < list->count; ++i) {
        zuno::CModelData* model = list->models[i];
        if (model == nullptr || zuno::DecrementUnderGlobalLock(&model->refCount) != 0) continue;
        model->Destroy();
        // The count field stays as it is, so a later load still appends behind the cleared
        // entries.
        list->models[i] = nullptr;
    }
}

zuno::CModelData* LoadStageModel(zuno::IInputStream* stream, StageModelList* list) {
    if (stream == nullptr || list == nullptr) return nullptr;
    zuno::CModelData* model = nullptr;
    {
        const zuno::CGlobalLock lock;
        model = zuno::CModelData::CreateModelData(stream, nullptr, nullptr, nullptr);
    }
    if (model == nullptr) return nullptr;
    if (list->count >= list->capacity || list->models == nullptr) {
        // The model is not in the list yet, so nobody else would release it.
        model->Release();
        return nullptr;
    }
    list->models[list->count++] = model;
    return model;
}
