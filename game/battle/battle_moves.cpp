// The battle manager's movement pass: the frame record, then each unit's jobs spread over the three worker
// channels (or run at once on the main thread), the attack window, and the channels' flip.
#include "game/battle/battle_manager.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "app/application.h"
#include "app/application_channel.h"
#include "spine/game_system_manager.h"
#include "game/battle/battle_frame_record.h"
#include "game/battle/battle_hud_words.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_quadtree.h"
#include "game/data/battle_progress.h"
#include "game/data/game_database.h"
#include "game/data/progress_record.h"
#include "game/render/model_draw_manager.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/stage/stage_point_query.h"
#include "game/stage/unit_stage_contact.h"
#include "game/unit/unit.h"
#include "game/unit/unit_collision_step.h"
#include "game/unit/unit_jobs.h"
#include "game/unit/unit_manager.h"

namespace {

// Progress flag word: the players' units are driven by the computer too; bits copied into the frame record.
constexpr std::uint32_t kProgressComputerPlayers = 0x80000;
constexpr int kProgressRecordBitA = 19;
constexpr int kProgressRecordBitB = 7;
// The options byte whose 0 the frame record passes on as flag 0x10.
constexpr std::size_t kDisplayOptionByte = 9;
// The mission switch that keeps the roster from counting as ready.
constexpr std::uint32_t kMissionSwitchRosterHeld = 0x8;
// A pending status: the effect spawned, the controller event it raises and the power it adds.
constexpr std::int32_t kPendingStatusKind = 2;
constexpr std::int32_t kPendingStatusStored = 1;
constexpr std::int32_t kPendingStatusEvent = 2;
constexpr std::int16_t kPendingStatusPower = 2;

static_assert(sizeof(SCollisionJobArguments) <= sizeof(SCallNode::arguments));
static_assert(sizeof(SModelSubmissionArguments) == sizeof(SCallNode::arguments));

std::uint32_t ProgressFlags() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.progressFlags : 0;
}

void* SessionFrameBlock() {
    CGameSystemManager* system = GetGameSystemManager();
    return system != nullptr ? &system->sessionFrame : nullptr;
}

void* FrameRecord() {
    CGameSystemManager* system = GetGameSystemManager();
    return system != nullptr ? &system->battleFrame : nullptr;
}

// Queues a job on the channel, or runs it at once with `atOnceBlock` (the channel hands its own copy of the
// frame block to the jobs it runs).
void RunJob(CApplicationChannel* jobList, ChannelRoutine job, CUnit* unit, void* atOnceBlock,
            void* arguments = nullptr) {
    const auto word = reinterpret_cast<std::uintptr_t>(unit);
    if (jobList != nullptr) {
        jobList->AddCall(job, word, arguments);
    } else {
        job(atOnceBlock, word, arguments);
    }
}

void SetMotionSteps(CUnit* unit, float step) {
    std::fill(std::begin(unit->model.motionSteps), std::end(unit->model.motionSteps), step);
}

}  // namespace

void CBattleManager::StepFrame(float real, float scaled, CSceneEnvironmentController* view0,
                               CSceneEnvironmentController* view1) {
    realStep = real;
    scaledStep = scaled;
    CGameSystemManager* system = GetGameSystemManager();
    if (system != nullptr) {
        FillFrameRecord(system->battleFrame, view0, view1, scaled);
        // Units move by the frame's motion step, slowed with the battle; units with collision priority keep the
        // unslowed step.
        system->normalMotionStep = system->battleFrame.motionStep;
        system->priorityMotionStep = system->battleFrame.effectStep;
    }
    const bool secondPlayer = (ProgressFlags() & kProgressFlagSecondPlayer) != 0;
    UpdateProps(scaled, playerUnit[0], secondPlayer ? playerUnit[1] : nullptr,
                eventScene.loadState == CEventScene::kStatePlaying);
    RefreshPlayerOfficers();

    if (system != nullptr) {
        SUnitFrameValues& values = system->sessionFrame.units;
        values.unitStep = system->normalMotionStep;
        values.playerStep = system->priorityMotionStep;
        values.frameCounter = system->battleFrame.frameCount;
        values.tuning = actionTuning;
        values.stageCollision = GetStagePointQueryContext().stage != nullptr ? 1 : 0;
    }
    // Without channels every unit's jobs run at once on this thread.
    const bool channelled =
        system != nullptr && system->channels.CopyFrameToChannels(&system->sessionFrame) != 0;
    if (unitManager != nullptr) {
        std::int32_t n = 0;
        for (CUnit* unit = unitManager->pool.activeHead; unit != nullptr; unit = unit->poolNext, ++n) {
            CApplicationChannel* jobList = channelled ? system->channels.GetChannelForUnit(n) : nullptr;
            PrepareUnitMove(scaled, unit);
            // A linked child moves with its summoner, at once in the next unit pass.
            if ((unit->kindFlags & CUnit::kKindSurvivesOwner) != 0) {
                unit->requestFlags.words[1] |= CUnit::kRequest1Deferred;
                continue;
            }
            PostUnitMoveJobs(unit, jobList);
            RunJob(jobList, &UnitActionJob, unit, SessionFrameBlock());
            PostUnitModelJobs(unit, jobList);
        }
    }
    if (channelled) system->channels.WaitChannelsIdle();
    stateFlags |= kStateAttackWindow;

    if (unitManager != nullptr) {
        for (CUnit* unit = unitManager->pool.activeHead; unit != nullptr; unit = unit->poolNext)
            unit->AttackCameraStep(scaled);
    }
    worldUnit.ResolveAttackHits(scaled);

    if (channelled) {
        system->channels.FlipChannels();
        // The frame's unit jobs end before anything else reads or writes the units (the roster, the mission,
        // the effects, the next frame's drivers): left running beside them, what those read would depend on
        // how far the workers had got, and two runs of one script would part with the machine's load.
        system->channels.WaitChannelsIdle();
    }
    if (CBattleRoster* roster = GetBattleRoster()) roster->PostMoveStep(scaled);
    if (unitManager != nullptr) unitManager->FlushEffectRequests();
}

void CountBattleEvent(std::atomic<std::uint32_t> BattleFrameRecord::*count) {
    if (CGameSystemManager* system = GetGameSystemManager()) (system->battleFrame.*count).fetch_add(1, std::memory_order_relaxed);
}

float CBattleManager::FillFrameRecord(BattleFrameRecord& record, CSceneEnvironmentController* view0,
                                      CSceneEnvironmentController* view1, float step) {
    if (view0 != nullptr) view0->CaptureState(record.views, 0);
    if (view1 != nullptr) view1->CaptureState(record.views, 1);
    const CProgressRecord* progress = GetProgressRecord();
    const std::uint32_t progressFlags = ProgressFlags();

    std::uint32_t flags =
        record.flags & ~(BattleFrameRecord::kFlagTwoViews | BattleFrameRecord::kFlagDisplayOptionOff |
                         BattleFrameRecord::kFlagSlowStep | BattleFrameRecord::kFlagSpecialSlowStep);
    if ((progressFlags & kProgressFlagTwoViews) != 0 || (stateFlags & kStateTwoViewsRequested) != 0) {
        flags |= BattleFrameRecord::kFlagTwoViews;
    }
    if (progress != nullptr && progress->options[kDisplayOptionByte] == 0) {
        flags |= BattleFrameRecord::kFlagDisplayOptionOff;
    }
    const CModelDrawManager* models = GetModelDrawManager();
    record.frameParity = models != nullptr ? models->frameParity : 0;
    record.frameRate = GetApplication().frameRateMode == CApplication::kFrameRate30 ? 30.0f : 60.0f;
    record.motionStep = step;
    record.effectStep = step;

    bool specialSlow = false;
    bool slow = slowTimer > 0.0f;
    for (const CUnit* unit : playerUnit) {
        if (unit == nullptr) continue;
        if ((unit->skills.skillLevel & CUnit::kSkillLevelSpecialSlow) != 0) specialSlow = true;
        if (unit->actionAttributes.HasAny(0, CUnit::kAttr45Word1)) slow = true;
    }
    if (specialSlow) {
        const CGameDatabase* database = GetGameDatabase();
        flags |= BattleFrameRecord::kFlagSpecialSlowStep;
        record.motionStep = step * (database != nullptr ? database->specialSlowFactor : 1.0f);
    } else if (slow) {
        flags |= BattleFrameRecord::kFlagSlowStep;
        record.motionStep = step * BattleFrameRecord::kSlowStepShare;
    }
    record.flags = flags;
    ++record.frameCount;

    record.eventLineId = static_cast<std::uint16_t>(eventScene.captionIndex);
    record.eventLineWord = static_cast<std::uint32_t>(eventScene.captionVisible);
    record.progressBit19 = static_cast<std::uint8_t>((progressFlags >> kProgressRecordBitA) & 1u);
    record.progressBit7 = static_cast<std::uint8_t>((progressFlags >> kProgressRecordBitB) & 1u);
    const CBattleMission* mission = GetBattleMission();
    const bool rosterReady = GetBattleRoster() != nullptr && mission != nullptr &&
                             (mission->switchBits & kMissionSwitchRosterHeld) == 0;
    record.rosterReady = rosterReady ? 1 : 0;
    if (rosterReady) {
        record.rosterShorts[0] = BattleFrameRecord::kRosterReadyValue;
        record.rosterShorts[1] = BattleFrameRecord::kRosterReadyValue;
        record.rosterWord = BattleFrameRecord::kRosterReadyValue;
    }
    return record.frameRate;
}

void CBattleManager::PrepareUnitMove(float step, CUnit* unit) {
    unit->requestFlags.words[0] &= ~CUnit::kRequestHitTaken;
    if ((unit->kindFlags & CUnit::kKindPlayerSlot) != 0) unit->UseInteractObject();
    CUnitController* controller = unit->status.controller;
    if (controller != nullptr && controller->bannerState < CUnitController::kBannerShown) {
        if (controller->officer != nullptr) OfficerBanner = {controller->officer->textId, 0.0f, 1};
        controller->bannerState = CUnitController::kBannerShown;
    }
    if (const CGameSystemManager* system = GetGameSystemManager()) {
        SetMotionSteps(unit,
                       unit->IsCollisionPriority() ? system->priorityMotionStep : system->normalMotionStep);
    }
    if (unit->requestFlags.HasAny(0, CUnit::kRequest1PendingStatus)) {
        unit->requestFlags.words[1] &= ~CUnit::kRequest1PendingStatus;
        if (controller != nullptr && unit->SpawnStatusEffect(kPendingStatusKind, kPendingStatusStored) != 0) {
            controller->RaiseEventIfPlayerOfficer(kPendingStatusEvent, 0);
            unit->identity.powerBonus =
                static_cast<std::int16_t>(unit->identity.powerBonus + kPendingStatusPower);
        }
    }
    if (GetApplication().IsPaused()) {
        // The unit stands still and the next unit pass is the frozen one.
        unit->requestFlags.words[0] |= CUnit::kRequestSkipMovement;
        SetMotionSteps(unit, 0.0f);
        stateFlags |= kStateUnitsFrozen;
    } else if ((unit->kindFlags & CUnit::kKindNoGround) != 0) {
        unit->frameTime += step;
    }
}

void CBattleManager::PostUnitMoveJobs(CUnit* unit, CApplicationChannel* jobList) {
    if (CUnitController* controller = unit->status.controller) {
        const bool computer = (ProgressFlags() & kProgressComputerPlayers) != 0 ||
                              (!unit->IsPlayerControlled() && unit->identity.playerIndex > 1);
        if (computer) {
            controller->PushStateToUnit();
        } else if (unit->IsPlayerControlled()) {
            controller->PushLateFlagsToUnit();
        }
    }
    unit->RouteInput();

    void* block = SessionFrameBlock();
    RunJob(jobList, &UnitThinkPass, unit, block);
    // A unit that skips its update this frame only takes its movement step.
    if (jobList != nullptr && unit->stateFlags.HasAny(0, CUnit::kState1SkipUpdate)) {
        unit->requestFlags.words[0] |= CUnit::kRequestSkipLateStep;
        return;
    }
    RunJob(jobList, &UnitMotionPass, unit, block);
    RunJob(jobList, &UnitModelStep, unit, block);
    if (!unit->IsDrawnAsCrowd()) {
        SCollisionJobArguments contact = {
            stageQuadtree != nullptr ? &stageQuadtree->halves[framePhase & 1] : nullptr,
            static_cast<std::uint8_t>(unit->IsHiddenFromView() ? 1 : 0)};
        RunJob(jobList, &UnitCollisionStep, unit, block, &contact);
    }
    if (jobList == nullptr) ApplyFocusToUnit(unit);
    RunJob(jobList, &UnitReactionJob, unit, block);
    if (!unit->IsExcludedFromCollision()) RunJob(jobList, &ResolveUnitStageMovement, unit, block);
}

void CBattleManager::PostUnitModelJobs(CUnit* unit, CApplicationChannel* jobList) {
    void* record = FrameRecord();
    RunJob(jobList, &UnitBoneUpdate, unit, record);
    RunJob(jobList, &UnitAttachmentUpdate, unit, record);
    SModelSubmissionArguments submission = {static_cast<const BattleFrameRecord*>(record), 0};
    RunJob(jobList, &UnitModelSubmission, unit, record, &submission);
}

void CBattleManager::UpdateUnitDeferred(CUnit* unit) {
    CUnit* summoner = unit->summoner;
    bool tookAction = false;
    if ((unit->kindFlags & CUnit::kKindSurvivesOwner) != 0 && summoner != nullptr &&
        summoner->stateFlags.HasAny(CUnit::kStateActionRunning, 0)) {
        unit->requestFlags.words[0] |= CUnit::kRequestAction;
        tookAction = summoner->currentAction < CUnit::kFirstUnsharedActionType &&
                     !summoner->stateFlags.HasAny(0, CUnit::kState1Partner);
        unit->requestedAction = tookAction ? summoner->currentAction : 0;
    }
    PostUnitMoveJobs(unit, nullptr);
    if (tookAction) unit->CopyActionState(summoner);
    StepUnitColourFade(unit);
    SubmitUnitDraw(unit);
    PostUnitModelJobs(unit, nullptr);
}
