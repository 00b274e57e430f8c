#include "game/battle/stage_quadtree.h"

#include "game/seams/seam_log.h"

int CStageQuadtree::Init(zuno::IMemoryAllocator* work, std::int32_t /*capacity*/) {
    RecordSeamCall("CStageQuadtree::Init");
    workAllocator = work;
    return work != nullptr ? 1 : 0;
}

void CStageQuadtree::Release() {
    RecordSeamCall("CStageQuadtree::Release");
    workAllocator = nullptr;
}
