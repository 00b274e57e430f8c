/*
 * Resets the UI's group masks and keeps the single two-view record; the remaining steps just
 * record their call, and those with a result report success.
 */
#include "ui/ui_session_resources.h"

#include "app/game_object.h"
#include "app/memory_pools.h"
#include "ui/resources/ui_resource_set.h"

namespace {
// Create and free must name the same pool.
constexpr int kTwoViewRecordPool = 3;
CUiTwoViewRecord* g_twoViewRecord = nullptr;
}  // namespace

static_assert(sizeof(UiResourceGroupMasks) == 172);

void ResetUiStartRecord() {
    InitUiResourceGroupMasks();
}

void ReleaseBattlePicture() {
    RecordSeamCall("ReleaseBattlePicture");
}

int LoadBattlePicture() {
    RecordSeamCall("LoadBattlePicture");
    return 1;
}

void ReleaseShared2DBatchSet() {
    RecordSeamCall("ReleaseShared2DBatchSet");
}

CUiTwoViewRecord* CreateUiTwoViewRecord() {
    RecordSeamCall("CreateUiTwoViewRecord");
    // A second call returns the existing record, so one free ends it for all callers.
    if (g_twoViewRecord == nullptr)
        g_twoViewRecord = NewGameObject<CUiTwoViewRecord>(GetPool(kTwoViewRecordPool));
    return g_twoViewRecord;
}

void FreeUiTwoViewRecord() {
    RecordSeamCall("FreeUiTwoViewRecord");
    if (g_twoViewRecord == nullptr) return;
    DeleteGameObject(g_twoViewRecord, GetPool(kTwoViewRecordPool));
    // Lets a later create build a new record.
    g_twoViewRecord = nullptr;
}

int PrepareUiScene() {
    RecordSeamCall("PrepareUiScene");
    return 1;
}
