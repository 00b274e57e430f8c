#include "game/unit/unit_jobs.h"

#include "game/seams/seam_log.h"

void UnitThinkPass(void*, std::uintptr_t, void*) {
    RecordSeamCall("UnitThinkPass");
}

void UnitMotionPass(void*, std::uintptr_t, void*) {
    RecordSeamCall("UnitMotionPass");
}

void UnitCollisionStep(void*, std::uintptr_t, void*) {
    RecordSeamCall("UnitCollisionStep");
}

void ResolveUnitStageMovement(void*, std::uintptr_t, void*) {
    RecordSeamCall("ResolveUnitStageMovement");
}
