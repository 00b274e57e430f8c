// The scene data's list of stage models and the routines that reference, release and load them.
#pragma once

#include <cstdint>

namespace zuno {
class CModelData;
class IInputStream;
}  // namespace zuno

// A count of models in caller-owned storage of `capacity` handles; released entries are cleared.
struct StageModelList {
    std::uint32_t count = 0;
    std::uint32_t capacity = 0;
    zuno::CModelData** models = nullptr;
};

// Raises every listed model's reference count under the engine's global lock.
void AddRefModels(StageModelList* list);
// Lowers every listed model's reference count under the engine's global lock; a model whose count reaches
// 0 is destroyed after the lock is left and its entry cleared.
void ReleaseModels(StageModelList* list);
// Creates a model from the stream under the engine's global lock and appends it to the list; null when the
// model does not load or the list is full (the model is then released).
zuno::CModelData* LoadStageModel(zuno::IInputStream* stream, StageModelList* list);
