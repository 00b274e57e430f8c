#include "game/battle/stage_frame_driver.h"

#include "app/game_object.h"
#include "game/seams/seam_log.h"
#include "ui/draw/tagged_pool.h"

namespace {
CStageFrameDriver* g_driver = nullptr;
// The tag of the driver's screen node in the first tagged pool.
constexpr std::uint32_t kScreenNodeTag = 1;
}  // namespace

void CStageFrameDriver::ReturnScreenNode() {
    RecordSeamCall("CStageFrameDriver::ReturnScreenNode");
    CTaggedPool* pool = GetTaggedPool(0);
    if (pool != nullptr && screenNode != nullptr) pool->Release(screenNode);
    screenNode = nullptr;
}

int CStageFrameDriver::RebuildScreenTargets() {
    RecordSeamCall("CStageFrameDriver::RebuildScreenTargets");
    CTaggedPool* pool = GetTaggedPool(0);
    if (pool != nullptr && screenNode == nullptr) screenNode = pool->Acquire(kScreenNodeTag);
    return 1;
}

int CStageFrameDriver::PrepareSession(std::int32_t* out) {
    RecordSeamCall("CStageFrameDriver::PrepareSession");
    if (out != nullptr) *out = 0;
    return 1;
}

CStageFrameDriver* CreateStageFrameDriver(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateStageFrameDriver");
    if (g_driver != nullptr) return g_driver;
    g_driver = NewGameObjectOfSize<CStageFrameDriver>(allocator, CStageFrameDriver::kBytes);
    if (g_driver == nullptr) return nullptr;
    g_driver->owner = allocator;
    if (CTaggedPool* pool = GetTaggedPool(0)) g_driver->screenNode = pool->Acquire(kScreenNodeTag);
    return g_driver;
}

void ReleaseStageFrameDriver() {
    if (g_driver == nullptr) return;
    RecordSeamCall("ReleaseStageFrameDriver");
    CTaggedPool* pool = GetTaggedPool(0);
    if (pool != nullptr && g_driver->screenNode != nullptr) pool->Release(g_driver->screenNode);
    DeleteGameObject(g_driver, g_driver->owner);
    g_driver = nullptr;
}

CStageFrameDriver* GetStageFrameDriver() {
    return g_driver;
}
