// Least form: the unit's frame steps record their call and change nothing on the unit, but for the frozen
// pass's two steps: the hit step runs the ailment timers and the hit reactions, the reaction step the gauges,
// ailment times, combo counters and the defeat fade.
// The unit's steps in the battle manager's unit, quadtree, attack and movement passes.
#include "game/unit/unit.h"

#include "game/battle/battle_manager.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit_action_context.h"

void CUnit::CheckStageBounds(std::int32_t) {
    RecordSeamCall("CUnit::CheckStageBounds");
}

void CUnit::PreUpdate() {
    RecordSeamCall("CUnit::PreUpdate");
}

void CUnit::Update() {
    RecordSeamCall("CUnit::Update");
}

void CUnit::RefreshAttackContext() {
    RecordSeamCall("CUnit::RefreshAttackContext");
}

void CUnit::LateUpdate(float, CSceneEnvironmentController*) {
    RecordSeamCall("CUnit::LateUpdate");
}

void CUnit::UpdateDisplay(float, bool) {
    RecordSeamCall("CUnit::UpdateDisplay");
}

void CUnit::TrimTrackers() {
    RecordSeamCall("CUnit::TrimTrackers");
}

void CUnit::StepHits(float step) {
    // The frozen pass runs on the main thread, with a context of its own.
    TickAilments(step);
    const CBattleManager* battle = GetBattleManager();
    UnitActionContext context;
    context.Reset(*this, battle != nullptr ? &battle->actionTuning : nullptr);
    ProcessHits(context, step);
}

void CUnit::StepHitReaction() {
    const CBattleManager* battle = GetBattleManager();
    UnitActionContext ctx;
    ctx.tuning = battle != nullptr ? &battle->actionTuning : nullptr;
    ctx.currentAction = actionRecord;
    ctx.model = &model;
    RecoverGuard(ctx);
    RecoverStun(ctx);
    RecoverHold(ctx);
    TickAilmentTimes(frameTime);
    TickComboCounters(frameTime, ctx);
    TickDefeatFade(frameTime);
}

int CUnit::SpawnStatusEffect(std::int32_t, std::int32_t) {
    RecordSeamCall("CUnit::SpawnStatusEffect");
    return 0;
}

bool CUnit::TestHoldFlags() const {
    RecordSeamCall("CUnit::TestHoldFlags");
    return false;
}

void CUnit::ComposeBoneMatrices() {
    RecordSeamCall("CUnit::ComposeBoneMatrices");
}

void CUnit::SaveLastPose() {
    RecordSeamCall("CUnit::SaveLastPose");
}
