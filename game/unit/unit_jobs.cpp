#include "game/unit/unit_jobs.h"

#include "game/seams/seam_log.h"

void UnitThinkPass(void*, std::uintptr_t, void*) {
    RecordSeamCall("UnitThinkPass");
}

void UnitMotionPass(void*, std::uintptr_t, void*) {
    RecordSeamCall("UnitMotionPass");
}

void UnitModelStep(void*, std::uintptr_t, void*) {
    RecordSeamCall("UnitModelStep");
}

void UnitCollisionStep(void*, std::uintptr_t, void*) {
    RecordSeamCall("UnitCollisionStep");
}

void UnitReactionJob(void*, std::uintptr_t, void*) {
    RecordSeamCall("UnitReactionJob");
}

void ResolveUnitStageMovement(void*, std::uintptr_t, void*) {
    RecordSeamCall("ResolveUnitStageMovement");
}

void UnitActionJob(void*, std::uintptr_t, void*) {
    RecordSeamCall("UnitActionJob");
}

void UnitBoneUpdate(void*, std::uintptr_t, void*) {
    RecordSeamCall("UnitBoneUpdate");
}

void UnitAttachmentUpdate(void*, std::uintptr_t, void*) {
    RecordSeamCall("UnitAttachmentUpdate");
}

void UnitModelSubmission(void*, std::uintptr_t, void*) {
    RecordSeamCall("UnitModelSubmission");
}

void StepUnitColourFade(CUnit*) {
    RecordSeamCall("StepUnitColourFade");
}

void SubmitUnitDraw(CUnit*) {
    RecordSeamCall("SubmitUnitDraw");
}
