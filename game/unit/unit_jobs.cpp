#include "game/unit/unit_jobs.h"

#include <algorithm>

#include "spine/game_system_manager.h"
#include "engine/scene/motion_data.h"
#include "game/battle/battle_frame_record.h"
#include "game/camera/unit_pose.h"
#include "game/data/resource_pools.h"
#include "game/render/model_instance.h"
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

// The instance of a unit whose model may be posed; null for a model without one or without a bone map.
CModelInstance* PoseableInstance(std::uintptr_t word) {
    CUnit* unit = reinterpret_cast<CUnit*>(word);
    if (unit == nullptr || !unit->model.IsPoseable()) return nullptr;
    return static_cast<CModelInstance*>(unit->model.instance);
}

// SMotionEntry::kind of an "_A1G" motion.
constexpr std::uint8_t kMotionKindA1 = 0;

// The "_A2G" motion of an entry; none for the older format, which the pose job does not sample.
const zuno::CMotionData2* SampledMotion(const SMotionEntry* entry) {
    if (entry == nullptr || entry->motion == nullptr || entry->kind == kMotionKindA1) return nullptr;
    return static_cast<const zuno::CMotionData2*>(entry->motion);
}

// The unit's motion as the pose job reads it from the instance: the motion it plays (the incoming one while
// a blend runs, which then weighs in over the pose kept from last frame) at the unit's motion frame.
void SetInstanceMotion(const CUnit& unit, CModelInstance& instance) {
    const SUnitMotionState& state = unit.model.motionState;
    const bool blending = state.incoming != nullptr;
    instance.motion.primary = SampledMotion(blending ? state.incoming : state.current);
    instance.motion.primaryFrame = state.frame;
    instance.motion.weight = blending ? std::clamp(state.blendWeight, 0.0f, 1.0f) : 1.0f;
}

// The battle frame record's views as the classification reads them. The forward axis is the view-projection's
// depth column: its dot product with a position is the position's depth, less a constant, in that view.
SUnitViews ViewsOf(const BattleFrameRecord& record, const CModelInstance& instance) {
    SUnitViews views = {};
    for (int v = 0; v < 2; ++v) {
        const ViewSnapshot& snapshot = record.views[v];
        SUnitView& view = views.views[v];
        view.viewProjection = snapshot.viewProjection;
        view.farDistance = snapshot.ranges[0];
        view.shadowDistance = snapshot.shadowFadeEnd;
        view.forwardAxis = {snapshot.viewProjection.m[0][3], snapshot.viewProjection.m[1][3],
                            snapshot.viewProjection.m[2][3], 0.0f};
    }
    views.flags = (record.flags & BattleFrameRecord::kFlagTwoViews) != 0 ? SUnitViews::kTwoViews : 0;
    // The half this frame's world matrix went into.
    views.parity = *instance.parity;
    return views;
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

void UnitModelStep(void*, std::uintptr_t word, void*) {
    CModelInstance* instance = PoseableInstance(word);
    if (instance == nullptr) return;
    CUnit& unit = *reinterpret_cast<CUnit*>(word);
    SetInstanceMotion(unit, *instance);
    UpdateUnitPose(*instance, unit);
}

void UnitReactionJob(void*, std::uintptr_t word, void*) {
    RecordSeamCall("UnitReactionJob");
    CUnit* unit = reinterpret_cast<CUnit*>(word);
    if (unit != nullptr) PostProcessUnitPose(*unit, unit->model.hitVolumes);
}

void UnitActionJob(void*, std::uintptr_t, void*) {
    RecordSeamCall("UnitActionJob");
}

void UnitBoneUpdate(void*, std::uintptr_t word, void*) {
    if (CModelInstance* instance = PoseableInstance(word)) SkinUnitJob(*instance);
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

void UnitModelSubmission(void*, std::uintptr_t word, void* arguments) {
    CModelInstance* instance = PoseableInstance(word);
    const auto* submission = static_cast<const SModelSubmissionArguments*>(arguments);
    if (instance == nullptr || submission == nullptr || submission->record == nullptr) return;
    ClassifyInstanceForViews(ViewsOf(*submission->record, *instance), *instance);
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
