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

int QuadtreeHalf::CentreOn(const zuno::S_VECTOR4&) {
    RecordSeamCall("QuadtreeHalf::CentreOn");
    return 1;
}

int QuadtreeHalf::FitToPoints(const zuno::S_VECTOR4&, const zuno::S_VECTOR4&) {
    RecordSeamCall("QuadtreeHalf::FitToPoints");
    return 1;
}

void QuadtreeHalf::AddUnit(float, CUnit*, std::uint8_t) {
    RecordSeamCall("QuadtreeHalf::AddUnit");
}

void QuadtreeHalf::SetAttackPass(float firstStep, float secondStep, std::int32_t time) {
    RecordSeamCall("QuadtreeHalf::SetAttackPass");
    stepA = firstStep;
    stepB = secondStep;
    passTime = time;
}

void QuadtreeHalf::TestAttackList(CUnit*) {
    RecordSeamCall("QuadtreeHalf::TestAttackList");
}
