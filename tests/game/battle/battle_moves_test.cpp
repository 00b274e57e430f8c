#include "game/battle/battle_manager.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/application_channel.h"
#include "spine/game_system_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_simple_thread.h"
#include "game/battle/battle_frame_record.h"
#include "game/battle/battle_hud_words.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_quadtree.h"
#include "game/data/battle_progress.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/seams/seam_log.h"
#include "game/stage/unit_stage_contact.h"
#include "game/unit/hit_event.h"
#include "game/unit/unit.h"
#include "game/unit/unit_collision_step.h"
#include "game/unit/unit_jobs.h"
#include "game/unit/unit_manager.h"
#include "platform/win32/win32_thread.h"
#include "tests/game/battle/battle_frame_fixture.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/failing_allocator.h"

namespace {

using Names = std::vector<std::string>;

struct SPostedJob {
    ChannelRoutine job;
    const CUnit* unit;
    bool operator==(const SPostedJob&) const = default;
};

class BattleMovesTest : public CBattleFrameFixture {
protected:
    CProgressRecord* Record() {
        if (GetProgressRecord() == nullptr) {
            EXPECT_EQ(CProgressRecord::Create(&recordHeap), 1);
        }
        return GetProgressRecord();
    }
    // What the channel's worker was handed at the last flip, in order.
    static std::vector<SPostedJob> WorkerJobs(CApplicationChannel* channel) {
        std::vector<SPostedJob> jobs;
        const int side = static_cast<int>(*channel->GetListSelector() & 1) ^ 1;
        for (const SCallNode* node = channel->GetPool(side).GetHead(); node != nullptr; node = node->next) {
            jobs.push_back({node->routine, reinterpret_cast<const CUnit*>(node->dataWord)});
        }
        return jobs;
    }
    static Names CallsOn(const std::vector<SSeamCall>& calls, std::uint32_t thread) {
        Names names;
        for (const SSeamCall& call : calls) {
            if (call.threadId == thread) names.push_back(call.name);
        }
        return names;
    }
    static Names AllCalls() {
        Names names;
        for (const SSeamCall& call : TakeSeamCalls()) names.push_back(call.name);
        return names;
    }

};

// The golden frame: unit n's jobs go to channel n mod 3 in their fixed order (movement jobs, the action
// job, the model jobs); a linked child posts none, a unit that skips its update only its movement step
// before its action and model jobs, a crowd unit no stage contact, a parked unit no map-object collision.
TEST_F(BattleMovesTest, MovementPassPostsTheGoldenFrameOnTheChannels) {
    ASSERT_EQ(game->channels.CreateChannels(), 1);
    CStageQuadtree quadtree;
    battle->stageQuadtree = &quadtree;
    battle->framePhase = 1;
    CUnit* units = MakeUnits(6);
    units[1].kindFlags |= CUnit::kKindSurvivesOwner;
    units[2].stateFlags.words[1] |= CUnit::kState1SkipUpdate;
    units[3].stateFlags.words[0] |= CUnit::kStateCrowd;
    units[4].stateFlags.words[1] |= CUnit::kState1Parked;
    units[5].targetingWord |= 1;

    battle->StepFrame(0.5f, 0.25f, nullptr, nullptr);
    EXPECT_NE(battle->stateFlags & CBattleManager::kStateAttackWindow, 0u);
    game->channels.WaitChannelsIdle();

    const auto full = [](const CUnit* unit, bool contact, bool collision) {
        std::vector<SPostedJob> jobs = {
            {&UnitThinkPass, unit}, {&UnitMotionPass, unit}, {&UnitModelStep, unit}};
        if (contact) jobs.push_back({&UnitCollisionStep, unit});
        jobs.push_back({&UnitReactionJob, unit});
        if (collision) jobs.push_back({&ResolveUnitStageMovement, unit});
        return jobs;
    };
    const auto tail = [](const CUnit* unit) {
        return std::vector<SPostedJob>{{&UnitActionJob, unit},
                                       {&UnitBoneUpdate, unit},
                                       {&UnitAttachmentUpdate, unit},
                                       {&UnitModelSubmission, unit}};
    };
    const auto join = [](std::initializer_list<std::vector<SPostedJob>> parts) {
        std::vector<SPostedJob> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::vector<SPostedJob> golden[3] = {
        join({full(&units[0], true, true), tail(&units[0]), full(&units[3], false, true), tail(&units[3])}),
        join({full(&units[4], true, false), tail(&units[4])}),
        join({{{&UnitThinkPass, &units[2]}}, tail(&units[2]), full(&units[5], true, true), tail(&units[5])}),
    };
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_TRUE(WorkerJobs(game->channels.GetChannel(channel)) == golden[channel]) << channel;
    }

    // Stage contact is tested against the half of the current phase; a unit hidden from the views is not
    // pushed.
    for (int channel : {0, 2}) {
        const int side = static_cast<int>(*game->channels.GetChannel(channel)->GetListSelector() & 1) ^ 1;
        for (const SCallNode* node = game->channels.GetChannel(channel)->GetPool(side).GetHead();
             node != nullptr; node = node->next) {
            if (node->routine == &UnitModelSubmission) {
                // The channel's block is the session's: the classification is handed the battle's record.
                SModelSubmissionArguments submission;
                std::memcpy(&submission, node->arguments, sizeof(submission));
                EXPECT_EQ(submission.record, &game->battleFrame);
            }
            if (node->routine != &UnitCollisionStep) continue;
            SCollisionJobArguments contact;
            std::memcpy(&contact, node->arguments, sizeof(contact));
            EXPECT_EQ(contact.half, &quadtree.halves[1]);
            EXPECT_EQ(contact.notPushed,
                      node->dataWord == reinterpret_cast<std::uintptr_t>(&units[5]) ? 1 : 0);
        }
    }

    // The jobs ran on their channels' threads; the main thread kept the rest in the Part's order.
    const std::vector<SSeamCall> calls = TakeSeamCalls();
    const std::uint32_t channel2 = game->channels.GetChannel(2)->GetThread()->GetThreadId();
    EXPECT_EQ(CallsOn(calls, channel2),
              (Names{"UnitActionJob", "UnitAttachmentUpdate", "UnitReactionJob", "UnitActionJob",
                     "UnitAttachmentUpdate"}));
    Names main(6, "CUnit::ResolveAttackHits");
    main.push_back("CUnit::ResolveAttackHits");
    EXPECT_EQ(CallsOn(calls, win32::GetCurrentThreadId()), main);
    EXPECT_EQ(unitManager.readHalf, 1) << "the end-of-frame step turned to the other half";

    EXPECT_TRUE(units[1].requestFlags.HasAny(0, CUnit::kRequest1Deferred));
    EXPECT_TRUE(units[2].requestFlags.HasAny(CUnit::kRequestSkipLateStep, 0));
    EXPECT_FALSE(units[0].requestFlags.HasAny(CUnit::kRequestSkipLateStep, CUnit::kRequest1Deferred));
}

// Defeated units that the players' blows send sliding, on all three channels in one frame, all become
// finisher candidates: the channels write no list, and the main thread enters them in unit order, the
// same on every run.
TEST_F(BattleMovesTest, FinisherCandidatesOfEveryChannelComeInUnitOrder) {
    ASSERT_EQ(game->channels.CreateChannels(), 1);
    BattleManagerTable[kBattleManagerSlot] = battle.get();
    constexpr std::int32_t kUnits = 12;
    alignas(4) std::uint8_t row[STable30Layout::kBytes] = {};
    const float speed = 20.0f;
    const std::uint16_t noReaction = STable30Layout::kNoRow;
    std::memcpy(row + STable30Layout::kKnockBackSpeed, &speed, sizeof speed);
    std::memcpy(row + STable30Layout::kGroundReaction, &noReaction, sizeof noReaction);
    std::memcpy(row + STable30Layout::kGroundReaction + 2, &noReaction, sizeof noReaction);
    for (int run = 0; run < 3; ++run) {
        CUnit* units = MakeUnits(kUnits);
        for (std::int32_t i = 0; i < kUnits; ++i) {
            CUnit& unit = units[i];
            const float x = 1000.0f * static_cast<float>(i);
            unit.status.statusFlags.words[0] |= CUnitStatus::kActive;
            unit.status.statusFlags.words[1] |= 0x800000;  // the body slides when defeated
            unit.stateFlags.words[1] |= CUnit::kState1Defeated;
            unit.position = unit.basePosition = {x, 0.0f, 0.0f, 1.0f};
            unit.facing = {0.0f, 0.0f, 1.0f, 0.0f};
            HitEvent& e = unit.hitEvents[0];
            e = HitEvent{};
            e.row = row;
            e.hitEffectId = 0xFFFF;
            e.attackerPlayer = static_cast<std::uint8_t>(i % 2);
            e.hitFlags = 0x800000;  // a defeated unit slides
            e.knockbackScale = 1.0f;
            e.sourcePoint = {x, 0.0f, 100.0f, 1.0f};
            e.attackerBase = {x + 30.0f, 0.0f, 100.0f, 1.0f};
            unit.hitEventCount = 1;
        }
        battle->StepFrame(1.0f / 60.0f, 1.0f / 60.0f, nullptr, nullptr);
        for (std::int32_t p = 0; p < CBattleManager::kPlayers; ++p)
            EXPECT_EQ(battle->finisherCandidates[p][0], nullptr) << "no channel writes the list";

        battle->CollectFinisherCandidates();
        for (std::int32_t p = 0; p < CBattleManager::kPlayers; ++p) {
            std::vector<const CUnit*> expected;
            std::vector<const CUnit*> found;
            for (std::int32_t i = p; i < kUnits; i += 2) expected.push_back(&units[i]);
            for (const CUnit* unit : battle->finisherCandidates[p]) {
                if (unit == nullptr) break;
                found.push_back(unit);
            }
            EXPECT_EQ(found, expected) << "run " << run << " player " << p;
            for (CUnit*& slot : battle->finisherCandidates[p]) slot = nullptr;
        }
    }
    BattleManagerTable[kBattleManagerSlot] = nullptr;
}

// Every channel's copy of the frame block carries the frame's unit step (a tenth of the step while the
// battle is slowed) and player step (the whole step), the frame count and the battle's action tuning, with
// the fixed bank limits.
TEST_F(BattleMovesTest, ChannelFrameBlocksCarryTheStepsAndTheTuning) {
    ASSERT_EQ(game->channels.CreateChannels(), 1);
    MakeUnits(3);
    battle->slowTimer = 1.0f;
    battle->actionTuning.dashSpeedFactor = 1.5f;
    battle->actionTuning.jumpLaunches[1] = {12.0f, 30.0f, 0.0f};
    battle->StepFrame(0.25f, 0.25f, nullptr, nullptr);
    battle->StepFrame(0.25f, 0.25f, nullptr, nullptr);
    game->channels.WaitChannelsIdle();

    for (int channel = 0; channel < 3; ++channel) {
        CApplicationChannel* worker = game->channels.GetChannel(channel);
        const auto* block = static_cast<const SSessionFrameBlock*>(
            worker->GetDataBuffer(static_cast<int>(*worker->GetBufferSelector() & 1) ^ 1));
        const SUnitFrameValues& values = block->units;
        EXPECT_FLOAT_EQ(values.unitStep, 0.025f) << channel;
        EXPECT_FLOAT_EQ(values.playerStep, 0.25f);
        EXPECT_EQ(values.frameCounter, 2u);
        EXPECT_FLOAT_EQ(values.tuning.dashSpeedFactor, 1.5f);
        EXPECT_FLOAT_EQ(values.tuning.jumpLaunches[1].speed, 12.0f);
        EXPECT_FLOAT_EQ(values.tuning.jumpLaunches[1].angle, 30.0f);
        EXPECT_FLOAT_EQ(values.tuning.maxBank, 0.78539816f);
        EXPECT_FLOAT_EQ(values.tuning.bankRate, 0.05f);
        EXPECT_FLOAT_EQ(values.tuning.bankThreshold, 0.17453292f);
    }
}

// Without channels the jobs run at once in the same order, the skip-update unit's too, with the focus step
// between stage contact and the reaction job; the roster's post-move step follows the attack window.
TEST_F(BattleMovesTest, MovementPassWithoutChannelsRunsTheJobsAtOnce) {
    CBattleRoster::Create(GetPool(8));
    ASSERT_NE(GetBattleRoster(), nullptr);
    CUnit* units = MakeUnits(1);
    units[0].stateFlags.words[1] |= CUnit::kState1SkipUpdate;
    TakeSeamCalls();
    battle->StepFrame(0.5f, 0.25f, nullptr, nullptr);
    EXPECT_EQ(AllCalls(), (Names{"UnitReactionJob", "UnitActionJob", "UnitAttachmentUpdate", "CUnit::ResolveAttackHits",
                                 "CUnit::ResolveAttackHits", "CBattleRoster::PostMoveStep"}));
    EXPECT_EQ(unitManager.readHalf, 1) << "the end-of-frame step ran";
    EXPECT_FALSE(units[0].requestFlags.HasAny(CUnit::kRequestSkipLateStep, 0));
}

// The computer steps a non-player unit without a player, or every unit while the players' units are
// driven by the computer; a player's unit takes the pad's step; a unit without a controller takes neither.
// The computer's step hands the controller's grade to the unit, the pad's step the late flag mirror.
TEST_F(BattleMovesTest, ControllerStepByKindOfUnit) {
    enum class Step { None, Computer, Pad };
    struct Case {
        bool player;
        std::int16_t playerIndex;
        bool computerPlayers;
        Step step;
    };
    const Case cases[] = {
        {false, 2, false, Step::Computer}, {false, 1, false, Step::None},     {true, 0, false, Step::Pad},
        {true, 0, true, Step::Computer},   {false, 1, true, Step::Computer},
    };
    constexpr std::uint32_t kLateMirror = 0x40000;
    for (const Case& c : cases) {
        Record()->battle.progressFlags = c.computerPlayers ? 0x80000u : 0u;
        CUnit unit;
        CUnitController controller;
        controller.grade = 7;
        controller.state = CUnitController::kStateMirror10000000;
        unit.status.controller = &controller;
        controller.unit = &unit;
        unit.identity.playerIndex = c.playerIndex;
        if (c.player) unit.kindFlags |= CUnit::kKindPlayer;
        battle->PostUnitMoveJobs(&unit, nullptr);
        EXPECT_EQ(unit.grade, c.step == Step::Computer ? 7 : 0)
            << c.player << " " << c.playerIndex << " " << c.computerPlayers;
        EXPECT_EQ((unit.status.statusFlags.words[1] & kLateMirror) != 0, c.step == Step::Pad)
            << c.player << " " << c.playerIndex << " " << c.computerPlayers;
    }
}

// Paused (the pause flag set, the resume flag clear), every unit's next movement job is skipped, its
// motions stand still and each frame asks again for the frozen unit pass; otherwise the motions take the
// manager's steps and a unit without ground advances its own time.
TEST_F(BattleMovesTest, PausedFramesFreezeTheUnits) {
    struct Case {
        std::int32_t pause;
        std::int32_t resume;
        bool paused;
    };
    for (const Case c : {Case{1, 0, true}, Case{1, 1, false}, Case{0, 0, false}}) {
        GetApplication().pauseFlag = c.pause;
        GetApplication().resumeFlag = c.resume;
        CUnit* units = MakeUnits(2);
        units[0].kindFlags |= CUnit::kKindNoGround;
        units[1].kindFlags |= CUnit::kKindPlayer;
        battle->stateFlags = 0;
        // Slowed: the computer unit's step is a tenth of the player's.
        battle->slowTimer = 1.0f;
        for (int frame = 0; frame < 2; ++frame) {
            battle->StepFrame(0.25f, 0.25f, nullptr, nullptr);
            EXPECT_EQ((battle->stateFlags & CBattleManager::kStateUnitsFrozen) != 0, c.paused) << frame;
            battle->UpdateTimersAndUnits();
            EXPECT_EQ(battle->stateFlags & CBattleManager::kStateUnitsFrozen, 0u);
        }
        const float normal = c.paused ? 0.0f : 0.025f;
        const float priority = c.paused ? 0.0f : 0.25f;
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(units[0].model.motionSteps[i], normal) << c.pause << c.resume;
            EXPECT_FLOAT_EQ(units[1].model.motionSteps[i], priority) << c.pause << c.resume;
        }
        // The unit's motion pass uses up the freeze of its frame.
        EXPECT_FALSE(units[0].requestFlags.HasAny(CUnit::kRequestSkipMovement, 0));
        // The battle manager adds the step of a unit without ground, the think pass the others' (the player's
        // priority step); the late step takes one frame's time (the quadtree pass keeps it) and starts the next
        // at 0.
        EXPECT_FLOAT_EQ(units[0].savedFrameTime, c.paused ? 0.0f : 0.25f);
        EXPECT_FLOAT_EQ(units[1].savedFrameTime, priority);
        EXPECT_FLOAT_EQ(units[0].frameTime, 0.0f);
    }
}

// The unit's share before its jobs: the frame's hit flag goes, a player-slot unit uses its interact object,
// the officer's banner shows once, and a pending status is used up: the status shows and gives its power
// (no event: the officer is not a player's).
TEST_F(BattleMovesTest, PrepareUnitMoveTakesTheUnitsRequests) {
    COfficer officer;
    officer.textId = 77;
    CUnitController controller;
    controller.officer = &officer;
    CUnit unit;
    unit.status.controller = &controller;
    unit.kindFlags |= CUnit::kKindPlayerSlot;
    unit.requestFlags.words[0] |= CUnit::kRequestHitTaken;
    unit.requestFlags.words[1] |= CUnit::kRequest1PendingStatus;
    unit.interactObjectId = 5;

    battle->PrepareUnitMove(0.25f, &unit);
    EXPECT_EQ(unit.interactObjectId, -1) << "the interact object's use is over";
    EXPECT_FALSE(unit.requestFlags.HasAny(CUnit::kRequestHitTaken, CUnit::kRequest1PendingStatus));
    EXPECT_EQ(OfficerBanner.textId, 77);
    EXPECT_FLOAT_EQ(OfficerBanner.timer, 0.0f);
    EXPECT_EQ(OfficerBanner.shown, 1);
    EXPECT_EQ(controller.bannerState, CUnitController::kBannerShown);
    EXPECT_EQ(unit.lastStatusKind, 2) << "the status shows and is kept";
    EXPECT_EQ(unit.identity.powerBonus, 2);

    OfficerBanner = {};
    battle->PrepareUnitMove(0.25f, &unit);
    EXPECT_EQ(OfficerBanner.shown, 0);
    EXPECT_EQ(AllCalls(), Names{});
}

// The frame record's motion step: a tenth of the step while the slow timer runs or a player's unit carries
// attribute 45; the database's factor while a player's unit has the special slow bit, which wins over the
// slow step; the effect step is always the step.
TEST_F(BattleMovesTest, FrameRecordSlowAndSpecialSlowSteps) {
    CGameDatabase* database =
        CreateGameDatabase(system->GetAllocator(), system->GetAllocator(), system->GetAllocator());
    ASSERT_NE(database, nullptr);
    database->specialSlowFactor = 0.25f;
    struct Case {
        float slowTimer;
        bool attribute45;
        bool specialSlow;
        std::uint32_t flags;
        float motionStep;
    };
    const Case cases[] = {
        {-1.0f, false, false, 0, 0.5f},
        {1.0f, false, false, BattleFrameRecord::kFlagSlowStep, 0.05f},
        {0.0f, true, false, BattleFrameRecord::kFlagSlowStep, 0.05f},
        {-1.0f, false, true, BattleFrameRecord::kFlagSpecialSlowStep, 0.125f},
        {1.0f, true, true, BattleFrameRecord::kFlagSpecialSlowStep, 0.125f},
    };
    CUnit player;
    battle->playerUnit[1] = &player;
    BattleFrameRecord record;
    std::uint32_t frames = 0;
    for (const Case& c : cases) {
        battle->slowTimer = c.slowTimer;
        player.actionAttributes.words[1] = c.attribute45 ? CUnit::kAttr45Word1 : 0;
        player.skills.skillLevel = c.specialSlow ? CUnit::kSkillLevelSpecialSlow : 0;
        EXPECT_FLOAT_EQ(battle->FillFrameRecord(record, nullptr, nullptr, 0.5f), 60.0f);
        EXPECT_EQ(record.flags & (BattleFrameRecord::kFlagSlowStep | BattleFrameRecord::kFlagSpecialSlowStep),
                  c.flags)
            << c.slowTimer << c.attribute45 << c.specialSlow;
        EXPECT_FLOAT_EQ(record.motionStep, c.motionStep);
        EXPECT_FLOAT_EQ(record.effectStep, 0.5f);
        EXPECT_EQ(record.frameCount, ++frames);
    }
}

// The rest of the record: both views captured, two views from the progress record or the manager, the
// display option, the event line, the progress bits and the roster's readiness with its three values.
TEST_F(BattleMovesTest, FrameRecordCarriesViewsProgressEventAndRoster) {
    CProgressRecord* progress = Record();
    progress->battle.progressFlags = kProgressFlagTwoViews | (1u << 19);
    progress->options[9] = 0;
    battle->eventScene.captionIndex = 31;
    battle->eventScene.captionVisible = 0;
    BattleFrameRecord record;
    record.views[0].intensity = 5.0f;
    record.views[1].intensity = 5.0f;
    CSceneEnvironmentController views[2];
    views[0].intensity = 1.5f;
    views[1].currentCamera.camera.eye = {1.0f, 2.0f, 3.0f, 1.0f};

    battle->FillFrameRecord(record, &views[0], &views[1], 0.5f);
    EXPECT_FLOAT_EQ(record.views[0].intensity, 1.5f);
    EXPECT_FLOAT_EQ(record.views[1].intensity, 0.0f);
    EXPECT_FLOAT_EQ(record.views[1].eye.z, 3.0f);
    EXPECT_EQ(record.flags, BattleFrameRecord::kFlagTwoViews | BattleFrameRecord::kFlagDisplayOptionOff);
    EXPECT_EQ(record.eventLineId, 31);
    EXPECT_EQ(record.eventLineWord, 0u);
    EXPECT_EQ(record.progressBit19, 1);
    EXPECT_EQ(record.progressBit7, 0);
    EXPECT_EQ(record.rosterReady, 0);
    EXPECT_EQ(record.rosterWord, 0u);

    progress->battle.progressFlags = 1u << 7;
    progress->options[9] = 1;
    battle->stateFlags |= CBattleManager::kStateTwoViewsRequested;
    CBattleRoster::Create(GetPool(8));
    ASSERT_NE(GetBattleRoster(), nullptr);
    ASSERT_NE(CreateBattleMission(GetPool(5), GetPool(6)), nullptr);
    battle->FillFrameRecord(record, &views[0], nullptr, 0.5f);
    EXPECT_EQ(record.flags, BattleFrameRecord::kFlagTwoViews);
    EXPECT_EQ(record.progressBit19, 0);
    EXPECT_EQ(record.progressBit7, 1);
    EXPECT_EQ(record.rosterReady, 1);
    EXPECT_EQ(record.rosterShorts[0], 100);
    EXPECT_EQ(record.rosterShorts[1], 100);
    EXPECT_EQ(record.rosterWord, 100u);

    GetBattleMission()->switchBits |= 0x8;
    battle->FillFrameRecord(record, nullptr, nullptr, 0.5f);
    EXPECT_EQ(record.rosterReady, 0);
}

// A linked child takes its summoner's running action type unless it is a type of its own (1000 on) or the
// summoner runs another's actions; then its jobs run at once, it copies the summoner's action state when it
// took the type, and its colour fade, draw submission and model jobs follow.
TEST_F(BattleMovesTest, DeferredChildFollowsItsSummoner) {
    struct Case {
        bool running;
        std::uint16_t action;
        bool borrowed;
        bool requested;
        std::uint16_t requestedAction;
    };
    const Case cases[] = {
        {true, 12, false, true, 12},
        {true, 1000, false, true, 0},
        {true, 12, true, true, 0},
        {false, 12, false, false, 0},
    };
    for (const Case& c : cases) {
        CUnit summoner;
        summoner.currentAction = c.action;
        summoner.model.motionState.frame = 3.5f;
        if (c.running) summoner.stateFlags.words[0] |= CUnit::kStateActionRunning;
        if (c.borrowed) summoner.stateFlags.words[1] |= CUnit::kState1Partner;
        CUnit child;
        child.kindFlags |= CUnit::kKindSurvivesOwner;
        child.summoner = &summoner;
        child.stateFlags.words[1] |= CUnit::kState1SkipUpdate;
        TakeSeamCalls();

        battle->UpdateUnitDeferred(&child);
        EXPECT_EQ(child.requestFlags.HasAny(CUnit::kRequestAction, 0), c.requested) << c.action << c.borrowed;
        EXPECT_EQ(child.requestedAction, c.requestedAction);
        EXPECT_FLOAT_EQ(child.model.MotionTime(), c.requestedAction != 0 ? 3.5f : 0.0f)
            << "the summoner's timing";
        const Names expected = {"UnitReactionJob", "SubmitUnitDraw", "UnitAttachmentUpdate"};
        EXPECT_EQ(AllCalls(), expected) << c.action << c.borrowed;
    }
}

}  // namespace
