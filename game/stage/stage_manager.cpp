#include "game/stage/stage_manager.h"

#include "app/game_object.h"
#include "game/seams/seam_log.h"

namespace {

struct SStageSubObject {
    std::int32_t resume;
};

CStageManager g_stageManager;
SStageSubObject* g_subObject = nullptr;
constexpr int kSubObjectPool = 8;

}  // namespace

void CStageView::SetValues(std::int32_t a, std::int32_t b, std::int32_t c) {
    RecordSeamCall("CStageView::SetValues");
    values[0] = a;
    values[1] = b;
    values[2] = c;
}

void CStageManager::FinishLoad() {
    RecordSeamCall("CStageManager::FinishLoad");
}

int CStageManager::FinishViewSetup() {
    RecordSeamCall("CStageManager::FinishViewSetup");
    return 1;
}

int CStageManager::LoadExtraSet(zuno::IMemoryAllocator* /*allocator*/, std::int32_t /*stage*/,
                                std::int32_t /*set*/) {
    RecordSeamCall("CStageManager::LoadExtraSet");
    return 1;
}

void CStageManager::RestoreFromSnapshot(const std::uint8_t* /*part*/) {
    RecordSeamCall("CStageManager::RestoreFromSnapshot");
}

void CStageManager::RegisterViewRecord(const void* /*record*/) {
    RecordSeamCall("CStageManager::RegisterViewRecord");
}

void CStageManager::SetViewPass(std::int32_t /*view*/) {
    RecordSeamCall("CStageManager::SetViewPass");
}

const std::uint8_t* CStageManager::GetCurrentStageRow() const {
    constexpr std::int32_t kLastOwnRow = 31;
    const std::uint32_t row =
        stageIndex >= 0 && stageIndex <= kLastOwnRow ? static_cast<std::uint32_t>(stageIndex) : 0;
    if (stageRows == nullptr || row >= stageRowCount) return nullptr;
    return stageRows + row * kStageRowBytes;
}

int LoadStage(const SStageLoadArgs& /*args*/) {
    RecordSeamCall("LoadStage");
    g_stageManager.stageLoaded = 1;
    return 1;
}

void CStageManager::ReleaseStage() {
    RecordSeamCall("CStageManager::ReleaseStage");
    stageLoaded = 0;
    singleView = 0;
    areaGrid = nullptr;
}

CStageManager& GetStageManager() {
    return g_stageManager;
}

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
