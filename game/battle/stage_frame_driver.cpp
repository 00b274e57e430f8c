#include "game/battle/stage_frame_driver.h"

#include "app/game_singleton.h"
#include "game/seams/seam_log.h"
#include "ui/draw/tagged_pool.h"

namespace {
CStageFrameDriver* g_driver = nullptr;
// The tag of the driver's screen node in the first tagged pool.
constexpr std::int32_t kScreenNodeTag = 1;

STaggedNode* AcquireScreenNode() {
    if (TagTargetPool == nullptr || TagTargetPool->held) return nullptr;
    return TagTargetPool->Acquire(kScreenNodeTag);
}
}  // namespace

void CStageFrameDriver::ReturnScreenNode() {
    RecordSeamCall("CStageFrameDriver::ReturnScreenNode");
    if (TagTargetPool != nullptr && screenNode != nullptr) TagTargetPool->Release(screenNode->payload);
    screenNode = nullptr;
}

int CStageFrameDriver::RebuildScreenTargets() {
    RecordSeamCall("CStageFrameDriver::RebuildScreenTargets");
    if (screenNode == nullptr) screenNode = AcquireScreenNode();
    return 1;
}

int CStageFrameDriver::PrepareSession(std::int32_t* out) {
    RecordSeamCall("CStageFrameDriver::PrepareSession");
    if (out != nullptr) *out = 0;
    return 1;
}

void CStageFrameDriver::Update() {
    RecordSeamCall("CStageFrameDriver::Update");
    ++runCount;
}

void CStageFrameDriver::Draw() {
    RecordSeamCall("CStageFrameDriver::Draw");
}

void CStageFrameDriver::DrawOverlay() {
    RecordSeamCall("CStageFrameDriver::DrawOverlay");
}

CStageFrameDriver* CreateStageFrameDriver(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateStageFrameDriver");
    return CreateGameSingleton<CStageFrameDriver>(g_driver, allocator, [](CStageFrameDriver* driver) {
        driver->screenNode = AcquireScreenNode();
    });
}

void ReleaseStageFrameDriver() {
    ReleaseGameSingleton<CStageFrameDriver>(g_driver, [](CStageFrameDriver* driver) {
        RecordSeamCall("ReleaseStageFrameDriver");
        if (TagTargetPool != nullptr && driver->screenNode != nullptr)
            TagTargetPool->Release(driver->screenNode->payload);
    });
}

CStageFrameDriver* GetStageFrameDriver() {
    return g_driver;
}
