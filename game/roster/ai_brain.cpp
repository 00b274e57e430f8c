#include "game/roster/ai_brain.h"

#include "game/roster/unit_controller.h"
#include "game/seams/seam_log.h"

int CAiBrain::Init(CUnitController* controller, AiBrainState* block) {
    RecordSeamCall("CAiBrain::Init");
    state = block;
    if (block == nullptr) return 1;
    *block = AiBrainState{};
    if (controller != nullptr) {
        block->controller = controller;
        block->squad = controller->squad;
        block->officer = controller->officer;
        block->unit = controller->unit;
    }
    return 1;
}

void CAiBrain::Release() {
    RecordSeamCall("CAiBrain::Release");
}

void CAiBrain::Update(float) {
    RecordSeamCall("CAiBrain::Update");
}

void CAiBrain::ClearAttackRole() {
    if (state != nullptr) state->attackRole = AiBrainState::kRoleNone;
}

void CAiBrain::Think() {
    RecordSeamCall("CAiBrain::Think");
}

void CAiBrain::SetAttackCapacities(std::int32_t) {
    RecordSeamCall("CAiBrain::SetAttackCapacities");
}

int CAiBrain::IsUnitUnableToAct() const {
    return 0;
}

int CAiBrain::HasQueuedStep() const {
    return 0;
}

void CAiBrain::RunQueuedStep() {
    RecordSeamCall("CAiBrain::RunQueuedStep");
}
