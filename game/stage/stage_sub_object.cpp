/*
 * Keeps at most one small object for the process, allocated from and returned to the same pool.
 * Creating it again while it exists reports success but keeps the first resume word, so a new word
 * takes effect only after a free.
 */
#include "game/stage/stage_sub_object.h"

#include "app/game_object.h"
#include "game/seams/seam_log.h"

namespace {

struct SStageSubObject {
    std::int32_t resume;
};

SStageSubObject* g_subObject = nullptr;
constexpr int kSubObjectPool = 8;

}  // namespace

int CreateStageSubObject(std::int32_t resume) {
    RecordSeamCall("CreateStageSubObject");
    if (g_subObject != nullptr) return 1;
    g_subObject = NewGameObject<SStageSubObject>(GetPool(kSubObjectPool));
    if (g_subObject == nullptr) return 0;
    g_subObject->resume = resume;
    return 1;
}

void FreeStageSubObject() {
    if (g_subObject == nullptr) return;
    RecordSeamCall("FreeStageSubObject");
    DeleteGameObject(g_subObject, GetPool(kSubObjectPool));
    g_subObject = nullptr;
}

bool HasStageSubObject() {
    return g_subObject != nullptr;
}
