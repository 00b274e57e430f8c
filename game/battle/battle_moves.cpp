// The battle manager's movement pass: the frame record, then each unit's jobs spread over the three worker
// channels (or run at once on the main thread), the attack window, and the channels' flip.
#include <cstdint>

#include "app/application.h"
#include "app/application_channel.h"
#include "app/game_system_manager.h"
#include "game/battle/battle_frame_record.h"
#include "game/battle/battle_manager.h"
#include "game/unit/unit.h"
#include "game/unit/unit_jobs.h"
#include "game/unit/unit_manager.h"

namespace {

void* SessionFrameBlock() {
    CGameSystemManager* system = GetGameSystemManager();
    return system != nullptr ? &system->sessionFrame : nullptr;
}

// Runs a job at once with the session frame block, or queues it on the channel.
void RunJob(CApplicationChannel* jobList, ChannelRoutine job, CUnit* unit) {
    const auto word = reinterpret_cast<std::uintptr_t>(unit);
    if (jobList != nullptr) {
        jobList->AddCall(job, word, nullptr);
    } else {
        job(SessionFrameBlock(), word, nullptr);
    }
}

}  // namespace

void CBattleManager::StepFrame(float real, float scaled, CSceneEnvironmentController* view0,
                               CSceneEnvironmentController* view1) {
    realStep = real;
    scaledStep = scaled;
    CGameSystemManager* system = GetGameSystemManager();
    if (system != nullptr) FillFrameRecord(system->battleFrame, view0, view1, scaled);

    // Without channels every unit's jobs run at once on this thread.
    const bool channelled =
        system != nullptr && system->channels.CopyFrameToChannels(&system->sessionFrame) != 0;
    if (unitManager != nullptr && unitManager->pool != nullptr) {
        for (std::int32_t n = 0; n < unitManager->taken; ++n) {
            CUnit* unit = &unitManager->pool[n];
            CApplicationChannel* jobList = channelled ? system->channels.GetChannelForUnit(n) : nullptr;
            PrepareUnitMove(scaled, unit);
            if ((unit->kindFlags & CUnit::kKindSurvivesOwner) != 0) {
                unit->requestFlags.words[1] |= CUnit::kRequest1Deferred;
            } else {
                PostUnitMoveJobs(unit, jobList);
            }
        }
    }
    if (channelled) system->channels.WaitChannelsIdle();
    stateFlags |= kStateAttackWindow;

    if (channelled) system->channels.FlipChannels();
    if (unitManager != nullptr) unitManager->FlushEffectRequests();
}

float CBattleManager::FillFrameRecord(BattleFrameRecord& record, CSceneEnvironmentController*,
                                      CSceneEnvironmentController*, float step) {
    std::uint32_t flags =
        record.flags & ~(BattleFrameRecord::kFlagTwoViews | BattleFrameRecord::kFlagSlowStep |
                         BattleFrameRecord::kFlagSpecialSlowStep);
    if ((stateFlags & kStateTwoViewsRequested) != 0) flags |= BattleFrameRecord::kFlagTwoViews;
    record.frameParity = UnitModelFrameParity;
    record.frameRate = GetApplication().frameRateMode == CApplication::kFrameRate30 ? 30.0f : 60.0f;
    record.motionStep = step;
    record.effectStep = step;
    bool slow = slowTimer > 0.0f;
    for (const CUnit* unit : playerUnit) {
        if (unit != nullptr && unit->actionAttributes.HasAny(0, CUnit::kAttr45Word1)) slow = true;
    }
    if (slow) {
        flags |= BattleFrameRecord::kFlagSlowStep;
        record.motionStep = step * BattleFrameRecord::kSlowStepShare;
    }
    record.flags = flags;
    ++record.frameCount;
    return record.frameRate;
}

void CBattleManager::PrepareUnitMove(float step, CUnit* unit) {
    if ((unit->kindFlags & CUnit::kKindNoGround) != 0) unit->frameTime += step;
}

void CBattleManager::PostUnitMoveJobs(CUnit* unit, CApplicationChannel* jobList) {
    RunJob(jobList, &UnitThinkPass, unit);
    if (jobList != nullptr && unit->stateFlags.HasAny(0, CUnit::kState1SkipUpdate)) {
        unit->requestFlags.words[0] |= CUnit::kRequestSkipLateStep;
        return;
    }
    RunJob(jobList, &UnitMotionPass, unit);
    if (!unit->IsDrawnAsCrowd()) RunJob(jobList, &UnitCollisionStep, unit);
    if (!unit->IsExcludedFromCollision()) RunJob(jobList, &ResolveUnitStageMovement, unit);
}

void CBattleManager::UpdateUnitDeferred(CUnit* unit) {
    PostUnitMoveJobs(unit, nullptr);
}
