#include "game/unit/unit_jobs.h"

#include "spine/game_system_manager.h"
#include "game/camera/unit_pose.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "game/unit/unit_motion_pass.h"
#include "game/unit/unit_think_pass.h"

namespace {

// Jobs run at once go one unit at a time on the main thread, the unit's think pass before its motion pass:
// they share this context as the jobs of one channel share the channel's.
UnitActionContext atOnceContext;

// Jobs run at once are handed the session's own frame block, whose end is not the channel buffer's room for a
// context.
bool IsChannelBlock(const void* frameBlock) {
    const CGameSystemManager* system = GetGameSystemManager();
    return frameBlock != nullptr && (system == nullptr || frameBlock != &system->sessionFrame);
}

const SUnitFrameValues* FrameValues(void* frameBlock) {
    return frameBlock != nullptr ? &static_cast<SSessionFrameBlock*>(frameBlock)->units : nullptr;
}

}  // namespace

void UnitThinkPass(void* frameBlock, std::uintptr_t word, void*) {
    CUnit* unit = reinterpret_cast<CUnit*>(word);
    if (unit == nullptr) return;
    UnitActionContext& ctx =
        IsChannelBlock(frameBlock) ? *StartChannelActionContext(frameBlock) : atOnceContext;
    const SUnitFrameValues* values = FrameValues(frameBlock);
    ctx.Reset(*unit, values != nullptr ? &values->tuning : nullptr);
    if (frameBlock != nullptr) ctx.UseSessionTables(*static_cast<const SSessionFrameBlock*>(frameBlock));
    // A unit frozen for this frame takes its hits in the frozen pass.
    if (unit->requestFlags.HasAny(CUnit::kRequestSkipMovement, 0)) return;
    ThinkUnit(*unit, ctx, values);
}

void UnitMotionPass(void* frameBlock, std::uintptr_t word, void*) {
    CUnit* unit = reinterpret_cast<CUnit*>(word);
    if (unit == nullptr) return;
    UnitActionContext& ctx = IsChannelBlock(frameBlock) ? *ChannelActionContext(frameBlock) : atOnceContext;
    const zuno::S_VECTOR4 offset = unit->PositionAboveBase();
    RunMotionPass(*unit, ctx, FrameValues(frameBlock));
    unit->FollowBasePosition(offset);
}

void UnitModelStep(void*, std::uintptr_t, void*) {
    RecordSeamCall("UnitModelStep");
}

void UnitReactionJob(void*, std::uintptr_t word, void*) {
    RecordSeamCall("UnitReactionJob");
    CUnit* unit = reinterpret_cast<CUnit*>(word);
    if (unit != nullptr) PostProcessUnitPose(*unit, unit->model.hitVolumes);
}

void UnitActionJob(void*, std::uintptr_t, void*) {
    RecordSeamCall("UnitActionJob");
}

void UnitBoneUpdate(void*, std::uintptr_t, void*) {
    RecordSeamCall("UnitBoneUpdate");
}

void UnitAttachmentUpdate(void*, std::uintptr_t word, void*) {
    RecordSeamCall("UnitAttachmentUpdate");
    // The battle has no force source of its own yet.
    CUnit* unit = reinterpret_cast<CUnit*>(word);
    if (unit == nullptr) return;
    UnitPostMotionStep(nullptr, *unit);
    // The pose is final here: the hit volumes follow it, switched by the unit's part values.
    unit->model.UpdateHitVolumes(unit->status.partHealth);
}

void UnitModelSubmission(void*, std::uintptr_t, void*) {
    RecordSeamCall("UnitModelSubmission");
}

void StepUnitColourFade(CUnit* unit) {
    // Only types that ask for it; the others run their colour effects from the display step.
    constexpr std::uint32_t kTypeFlagColourFadeStep = 0x8000;
    if ((unit->identity.typeFlags.words[0] & kTypeFlagColourFadeStep) == 0) return;
    unit->model.UpdateColorEffects(unit->frameTime);
}

void SubmitUnitDraw(CUnit*) {
    RecordSeamCall("SubmitUnitDraw");
}
