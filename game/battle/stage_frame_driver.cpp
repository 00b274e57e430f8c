#include "game/battle/stage_frame_driver.h"

#include "app/game_singleton.h"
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
    return CreateGameSingleton<CStageFrameDriver>(g_driver, allocator, [](CStageFrameDriver* driver) {
        if (CTaggedPool* pool = GetTaggedPool(0)) driver->screenNode = pool->Acquire(kScreenNodeTag);
    });
}

void ReleaseStageFrameDriver() {
    ReleaseGameSingleton<CStageFrameDriver>(g_driver, [](CStageFrameDriver* driver) {
        RecordSeamCall("ReleaseStageFrameDriver");
        CTaggedPool* pool = GetTaggedPool(0);
        if (pool != nullptr && driver->screenNode != nullptr) pool->Release(driver->screenNode);
    });
}

CStageFrameDriver* GetStageFrameDriver() {
    return g_driver;
}
