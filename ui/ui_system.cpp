#include "ui/ui_system.h"

#include "app/game_object.h"
#include "app/memory_pools.h"
#include "game/seams/seam_log.h"
#include "ui/text/text_buffer_pool.h"

namespace {
bool g_initialized = false;
constexpr int kTwoViewRecordPool = 3;
CUiTwoViewRecord* g_twoViewRecord = nullptr;
}  // namespace

void ResetUiStartRecord() {
    RecordSeamCall("ResetUiStartRecord");
}

int InitializeUiSystem() {
    RecordSeamCall("InitializeUiSystem");
    // The menus' pool: one scratch text buffer for the drawing thread, one for any other.
    if (GetTextBufferPool().Create(GetPool(13), 2) == 0) return 0;
    g_initialized = true;
    return 1;
}

void UpdateUiSystem(float /*step*/) {
    RecordSeamCall("UpdateUiSystem");
}

void DrawUiOverlay() {
    RecordSeamCall("DrawUiOverlay");
}

void ShutdownUiSystem() {
    if (!g_initialized) return;
    RecordSeamCall("ShutdownUiSystem");
    GetTextBufferPool().Destroy();
    g_initialized = false;
}

void UpdateUiResourceSets(float /*step*/) {
    RecordSeamCall("UpdateUiResourceSets");
}

void DrawUiResourceSets() {
    RecordSeamCall("DrawUiResourceSets");
}

void Flush2DCommands() {
    RecordSeamCall("Flush2DCommands");
}

void ReleaseUiResourceSets(std::int32_t /*mask*/) {
    RecordSeamCall("ReleaseUiResourceSets");
}

int SetUpSharedLayout(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("SetUpSharedLayout");
    return allocator != nullptr ? 1 : 0;
}

void ReleaseLoadingPicture() {
    RecordSeamCall("ReleaseLoadingPicture");
}

void ReleaseBattlePicture() {
    RecordSeamCall("ReleaseBattlePicture");
}

void ReleaseShared2DBatchSet() {
    RecordSeamCall("ReleaseShared2DBatchSet");
}

CUiTwoViewRecord* CreateUiTwoViewRecord() {
    RecordSeamCall("CreateUiTwoViewRecord");
    if (g_twoViewRecord == nullptr)
        g_twoViewRecord = NewGameObject<CUiTwoViewRecord>(GetPool(kTwoViewRecordPool));
    return g_twoViewRecord;
}

void FreeUiTwoViewRecord() {
    RecordSeamCall("FreeUiTwoViewRecord");
    if (g_twoViewRecord == nullptr) return;
    DeleteGameObject(g_twoViewRecord, GetPool(kTwoViewRecordPool));
    g_twoViewRecord = nullptr;
}

void ClearUiTextureListWhenIdle() {
    RecordSeamCall("ClearUiTextureListWhenIdle");
}

int LoadBattlePicture() {
    RecordSeamCall("LoadBattlePicture");
    return 1;
}

int LoadUiElementSet(std::int32_t /*set*/) {
    RecordSeamCall("LoadUiElementSet");
    return 1;
}

int PrepareUiScene() {
    RecordSeamCall("PrepareUiScene");
    return 1;
}
