#include "game/battle/battle_manager.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application_channel.h"
#include "spine/game_system_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_simple_thread.h"
#include "engine/core/dx9_system.h"
#include "game/battle/battle_frame_record.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_frame_driver.h"
#include "game/battle/stage_quadtree.h"
#include "game/battle/unit_list.h"
#include "game/camera/camera_director.h"
#include "game/data/progress_record.h"
#include "game/render/model_instance.h"
#include "game/render/post_effect_controller.h"
#include "tests/support/bare_post_effects.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer_effect.h"
#include "game/roster/unit_controller.h"
#include "game/scene/event_scene.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"
#include "online/online_flags.h"
#include "platform/win32/win32_thread.h"
#include "tests/game/battle/battle_frame_fixture.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/quadtree_probe.h"
#include "tools/content/event_scene_writer.h"
#include "ui/battle/battle_hud.h"

namespace {

using Names = std::vector<std::string>;

class BattleFrameTest : public CBattleFrameFixture {
protected:
    // The names of the least-form calls since the last take, those starting with `prefix` only.
    static Names Calls(const std::string& prefix = "") {
        Names names;
        for (const SSeamCall& call : TakeSeamCalls()) names.push_back(call.name);
        return Only(names, prefix);
    }
    static Names Only(const Names& names, const std::string& prefix) {
        Names kept;
        for (const std::string& name : names)
            if (name.rfind(prefix, 0) == 0) kept.push_back(name);
        return kept;
    }
    static std::size_t Count(const Names& names, const std::string& name) {
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
    }
    // Gives the unit a model of its own, so that the passes that work on models take it.
    void GiveModel(CUnit& unit) {
        modelStandIns.push_back(std::make_unique<CModelInstance>());
        unit.model.instance = modelStandIns.back().get();
    }
    // The progress record, the roster and the mission of a battle, made on the fixture's record heap.
    void MakeBattleSingletons() {
        ASSERT_EQ(CProgressRecord::Create(&recordHeap), 1);
        ASSERT_NE((CBattleRoster::Create(&recordHeap), GetBattleRoster()), nullptr);
        ASSERT_NE(CreateBattleMission(&recordHeap, &recordHeap), nullptr);
        TakeSeamCalls();
    }

    std::vector<std::unique_ptr<CModelInstance>> modelStandIns;
};

// Each unit's jobs go, in their order, to channel n mod 3; a linked child posts none, a thinned unit only
// its movement step, a crowd unit no stage contact, an excluded unit no map-object collision.
TEST_F(BattleFrameTest, MovementPassPostsEachUnitsJobsOnItsChannel) {
    ASSERT_EQ(game->channels.CreateChannels(), 1);
    CUnit* units = MakeUnits(7);
    units[1].kindFlags |= CUnit::kKindSurvivesOwner;
    units[2].stateFlags.words[1] |= CUnit::kState1SkipUpdate;
    units[3].stateFlags.words[0] |= CUnit::kStateCrowd;
    units[4].stateFlags.words[1] |= CUnit::kState1Parked;

    battle->StepFrame(0.5f, 0.25f, nullptr, nullptr);
    EXPECT_NE(battle->stateFlags & CBattleManager::kStateAttackWindow, 0u);
    game->channels.WaitChannelsIdle();

    // The think pass (job 1) gave every unit with jobs the frame's scaled step; the deferred child has none.
    for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(units[i].frameTime, i == 1 ? 0.0f : 0.25f) << i;
    // The motion pass (job 2) records nothing: it moves the units.
    const Names all = {"UnitReactionJob", "UnitActionJob", "UnitAttachmentUpdate"};
    const Names golden[3] = {
        {all[0], all[1], all[2], all[0], all[1], all[2], all[0], all[1], all[2]},
        {all[0], all[1], all[2]},
        {all[1], all[2], all[0], all[1], all[2]},
    };
    std::map<std::uint32_t, Names> byThread;
    for (const SSeamCall& call : TakeSeamCalls()) byThread[call.threadId].push_back(call.name);
    for (int channel = 0; channel < 3; ++channel) {
        const std::uint32_t thread = game->channels.GetChannel(channel)->GetThread()->GetThreadId();
        EXPECT_EQ(byThread[thread], golden[channel]) << channel;
    }
    Names main(7, "CUnit::ResolveAttackHits");
    main.push_back("CUnit::ResolveAttackHits");
    EXPECT_EQ(byThread[win32::GetCurrentThreadId()], main);
    EXPECT_EQ(unitManager.readHalf, 1) << "the end-of-frame step turned to the other half";
    EXPECT_TRUE(units[1].requestFlags.HasAny(0, CUnit::kRequest1Deferred));
    EXPECT_TRUE(units[2].requestFlags.HasAny(CUnit::kRequestSkipLateStep, 0));
    EXPECT_FALSE(units[0].requestFlags.HasAny(CUnit::kRequestSkipLateStep, CUnit::kRequest1Deferred));
}

// The frame's unit jobs have all run when the movement pass returns: whatever the frame does next (the roster,
// the mission, the effects, the next frame's drivers) reads the moved units, however far behind the workers
// fell, and no channel is still busy. (A hundred and fifty units keep the workers at their lists well past
// the point where a pass that did not wait would return.)
TEST_F(BattleFrameTest, MovementPassReturnsWithTheChannelsJobsRun) {
    ASSERT_EQ(game->channels.CreateChannels(), 1);
    constexpr int kUnits = 150;
    CUnit* units = MakeUnits(kUnits);
    battle->StepFrame(0.5f, 0.25f, nullptr, nullptr);
    for (int channel = 0; channel < 3; ++channel) EXPECT_EQ(game->channels.GetChannel(channel)->busy.load(), 0);
    int stepped = 0;
    for (int i = 0; i < kUnits; ++i) stepped += units[i].frameTime == 0.25f ? 1 : 0;
    EXPECT_EQ(stepped, kUnits) << "every unit's think pass gave it the frame's step";
    TakeSeamCalls();
}

// Without channels the jobs run at once on the main thread, and the end-of-frame step follows them.
TEST_F(BattleFrameTest, MovementPassWithoutChannelsRunsTheJobsAtOnce) {
    CUnit* units = MakeUnits(1);
    battle->StepFrame(0.5f, 0.25f, nullptr, nullptr);
    EXPECT_FLOAT_EQ(units[0].frameTime, 0.25f) << "the think pass ran";
    Names names;
    for (const SSeamCall& call : TakeSeamCalls()) names.push_back(call.name);
    EXPECT_EQ(names,
              (Names{"UnitReactionJob", "UnitActionJob", "UnitAttachmentUpdate", "CUnit::ResolveAttackHits",
                     "CUnit::ResolveAttackHits"}));
    EXPECT_EQ(unitManager.readHalf, 1) << "the end-of-frame step followed the jobs";
}

// The unit pass takes every unit's two random draws in unit order: the same seed gives the same words over
// several frames, and the first unit of the first frame takes the seed's first two draws.
TEST_F(BattleFrameTest, UnitPassDrawsInUnitOrder) {
    using Draws = std::vector<std::int32_t>;
    const auto run = [this]() {
        CUnit* units = MakeUnits(4);
        for (int i = 0; i < 4; ++i) units[i].status.statusFlags.words[0] |= CUnitStatus::kActive;
        RandomState = 4242;
        Draws draws;
        for (int frame = 0; frame < 3; ++frame) {
            battle->UpdateUnits(1.0f / 60.0f);
            for (int i = 0; i < 4; ++i) {
                draws.push_back(units[i].randomA);
                draws.push_back(units[i].randomB);
            }
        }
        return draws;
    };
    const Draws first = run();
    EXPECT_EQ(run(), first);
    std::uint32_t x = 4242;
    for (int i = 0; i < 2; ++i) {
        x = x * 1103515245u + 12345u;
        EXPECT_EQ(first[static_cast<std::size_t>(i)], static_cast<std::int32_t>((x >> 16) % 65535)) << i;
    }
    RandomState = kRandomStart;
}

// A deferred unit runs its jobs at once in the next unit pass, thinned or not.
TEST_F(BattleFrameTest, UnitPassRunsDeferredUnitsAtOnce) {
    CUnit* units = MakeUnits(1);
    units[0].requestFlags.words[1] |= CUnit::kRequest1Deferred;
    units[0].stateFlags.words[1] |= CUnit::kState1SkipUpdate;
    units[0].position = {-5.0f, 0.0f, 100.0f, 1.0f};
    units[0].lastValidPosition = {100.0f, 0.0f, 100.0f, 1.0f};
    units[0].stateFlags.words[1] |= CUnit::kState1Fresh;
    battle->UpdateUnits(1.0f);
    EXPECT_EQ(units[0].position.x, 100.0f) << "the stage bounds put the unit back";
    // A thinned unit keeps its pose: no update clears its fresh bit.
    EXPECT_TRUE(units[0].stateFlags.HasAny(0, CUnit::kState1Fresh));
    EXPECT_EQ(Calls(), (Names{"UnitReactionJob", "SubmitUnitDraw", "UnitAttachmentUpdate"}));
    EXPECT_FALSE(units[0].requestFlags.HasAny(0, CUnit::kRequest1Deferred));
}

// Of 10 candidates, 4 skipping now: those 4 update next frame, and 5 of the other 6 (the first 5 of the
// list, which holds the updated ones last-first) skip it; the first updated one does not.
TEST_F(BattleFrameTest, UnitPassThinsHalfOfTheCandidates) {
    CUnit* units = MakeUnits(11);
    CUnitController controllers[11];
    for (int i = 0; i < 11; ++i) units[i].status.controller = &controllers[i];
    units[10].identity.playerIndex = 0;
    units[10].kindFlags |= CUnit::kKindPlayer;
    battle->playerUnit[0] = &units[10];
    const int skippingNow[] = {1, 4, 6, 9};
    for (int i : skippingNow) units[i].stateFlags.words[1] |= CUnit::kState1SkipUpdate;

    battle->UpdateUnits(1.0f);

    const bool skipsNext[11] = {false, false, true, true, false, true, false, true, true, false, false};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(units[i].stateFlags.HasAny(0, CUnit::kState1SkipUpdate), skipsNext[i]) << i;
        EXPECT_EQ((controllers[i].state & 0x400) != 0, skipsNext[i]) << i;
    }
    EXPECT_EQ(battle->UnitList().Count(), 0);
}

// Who is a candidate: an unseen unit always, a seen one only when far enough and of the rank and file.
TEST_F(BattleFrameTest, ThinningCandidates) {
    CUnit* units = MakeUnits(2);
    units[1].kindFlags |= CUnit::kKindPlayer;
    battle->playerUnit[0] = &units[1];
    CModelInstance dummyModel;
    struct SCase {
        const char* name;
        std::uint32_t kind, state0, state1, attr1;
        bool seen;
        std::uint8_t unitClass;
        float distance;
        bool candidate;
    };
    const SCase cases[] = {
        {"seen, near", 0, 0, 0, 0, true, 5, 100.0f, true},
        {"unseen, near", 0, 0, 0, 0, false, 5, 100.0f, false},
        {"unseen, far", 0, 0, 0, 0, false, 4, 5000.5f, true},
        {"unseen, exactly 5000", 0, 0, 0, 0, false, 4, 5000.0f, false},
        {"unseen, far officer", 0, 0, 0, 0, false, 3, 9000.0f, false},
        {"player", CUnit::kKindPlayer, 0, 0, 0, true, 5, 100.0f, false},
        {"extra", CUnit::kKindExtra, 0, 0, 0, true, 5, 100.0f, false},
        {"fresh", 0, 0, CUnit::kState1Fresh, 0, true, 5, 100.0f, false},
        {"never thinned", 0, CUnit::kStateNoThinning, 0, 0, true, 5, 100.0f, false},
        {"attribute 36", 0, 0, 0, CUnit::kAttr36Word1, true, 5, 100.0f, false},
    };
    for (const SCase& c : cases) {
        CUnit& unit = units[0];
        unit.kindFlags = c.kind;
        unit.stateFlags = {};
        unit.stateFlags.words[0] = c.state0;
        unit.stateFlags.words[1] = c.state1;
        unit.actionAttributes = {};
        unit.actionAttributes.words[1] = c.attr1;
        unit.model.instance = &dummyModel;
        unit.model.CurrentHalf().flags = c.seen ? CUnitModel::kFrameVisiblePlayer0 : 0;
        unit.status.unitClass = c.unitClass;
        unit.position = {c.distance, 0.0f, 0.0f, 1.0f};
        EXPECT_EQ(battle->IsThinningCandidate(unit), c.candidate) << c.name;
    }
}

// A player unit goes to the front; any other before the first unit, players included, whose randomA is
// greater (unsigned), so equal keys keep their arrival order and -1 sorts last.
TEST(UnitListTest, InsertByDrawKeyOrdersPlayersFirstThenRandomA) {
    std::unique_ptr<CUnit[]> units(new CUnit[6]);
    const std::int32_t keys[6] = {7, 3, 7, -1, 5, 3};
    for (int i = 0; i < 6; ++i) units[i].randomA = keys[i];
    units[4].kindFlags |= CUnit::kKindPlayer;
    CUnit* storage[6] = {};
    std::int32_t count = 0;
    CUnitList list(storage, &count, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(list.InsertByDrawKey(&units[i]), 1);

    const int expected[6] = {5, 4, 1, 0, 2, 3};
    ASSERT_EQ(list.Count(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(list.At(i), &units[expected[i]]) << i;
    EXPECT_EQ(list.InsertByDrawKey(&units[0]), 0);
    EXPECT_EQ(list.Count(), 6);
}

// Each frame fills the other half, around view 0's unit or, with two views drawn, both views' units; every
// unit is filed but the crowd, mounted, officer-less, scripted, event-controlled and linked ones, and a unit
// that skipped its late step has the flag cleared.
TEST_F(BattleFrameTest, QuadtreePassFlipsTheHalfAndFilesUnits) {
    struct SCase {
        const char* name;
        std::uint32_t kind, state0, state1;
        bool filed;
    };
    const SCase cases[] = {
        {"plain", 0, 0, 0, true},
        {"crowd", 0, CUnit::kStateCrowd, 0, false},
        {"flagged crowd", 0, CUnit::kStateCrowd | CUnit::kStateFlagged, 0, true},
        {"mounted", 0, 0, CUnit::kState1Mounted, false},
        {"officer lost", 0, 0, CUnit::kState1OfficerLost, false},
        {"linked", CUnit::kKindLinked, 0, 0, false},
        {"scripted", CUnit::kKindScripted, 0, 0, false},
        {"manager scripted", CUnit::kKindManagerScripted, 0, 0, false},
        {"event controlled", CUnit::kKindEventControlled, 0, 0, false},
    };
    for (const SCase& c : cases) {
        CUnit unit;
        unit.kindFlags = c.kind;
        unit.stateFlags.words[0] = c.state0;
        unit.stateFlags.words[1] = c.state1;
        EXPECT_EQ(CBattleManager::IsFiledInQuadtree(unit), c.filed) << c.name;
    }

    CStageQuadtree quadtree;
    ASSERT_EQ(quadtree.Init(GetPool(8), CBattleManager::kUnitCapacity), 1);
    battle->stageQuadtree = &quadtree;
    CUnit* units = MakeUnits(3);
    units[1].requestFlags.words[0] |= CUnit::kRequestSkipLateStep;
    units[1].position.x = 20000.0f;
    units[2].kindFlags |= CUnit::kKindScripted;
    battle->playerUnit[0] = &units[0];
    battle->playerUnit[1] = &units[1];
    battle->cameraSet[0] = 0;
    battle->cameraSet[1] = 1;
    battle->viewController[1] = &game->playerViews[1];
    battle->framePhase = 0;
    for (int i = 0; i < 3; ++i) units[i].auraTimer = 1000.0f;

    // One view: half 1 centres on unit 0, 20,000 from unit 1.
    battle->BuildUnitQuadtree(1.0f);
    const Names first = Calls();
    // A displayed unit runs its aura timer down; a marker value shows which were displayed.
    constexpr float kUndisplayed = 1000.0f;
    const auto displayed = [&units] {
        int count = 0;
        for (int i = 0; i < 3; ++i) {
            count += units[i].auraTimer != kUndisplayed ? 1 : 0;
            units[i].auraTimer = kUndisplayed;
        }
        return count;
    };
    const int displayedFirst = displayed();
    const QuadtreeHalf& centred = quadtree.halves[1];
    EXPECT_EQ(centred.grid->minX, -6000.0f);
    EXPECT_EQ(centred.items.usedCount, 1);
    EXPECT_TRUE(IsFoundFromItsCell(centred, units[0]));
    // Two views: half 0 fits both units.
    battle->stateFlags |= CBattleManager::kStateTwoViewsRequested;
    units[1].requestFlags.words[0] |= CUnit::kRequestSkipLateStep;
    for (int i = 0; i < 3; ++i) units[i].requestFlags.words[1] |= CUnit::kRequest1SkipCommit;
    battle->BuildUnitQuadtree(1.0f);
    const Names second = Calls();
    battle->viewController[1] = nullptr;
    EXPECT_EQ(battle->framePhase, 0);
    EXPECT_FALSE(units[1].requestFlags.HasAny(CUnit::kRequestSkipLateStep, 0));
    // The unit that skipped its late step is neither late-stepped nor displayed that frame, but still filed.
    EXPECT_EQ(displayedFirst, 2);
    EXPECT_EQ(units[1].auraTimer, kUndisplayed);
    EXPECT_EQ(displayed(), 2);
    // The late step uses up the bit that skips one position commit.
    EXPECT_FALSE(units[0].requestFlags.HasAny(0, CUnit::kRequest1SkipCommit));
    EXPECT_TRUE(units[1].requestFlags.HasAny(0, CUnit::kRequest1SkipCommit));
    const QuadtreeHalf& fitted = quadtree.halves[0];
    EXPECT_EQ(fitted.cellSize, 2500.0f);
    EXPECT_EQ(fitted.items.usedCount, 2);
    EXPECT_TRUE(IsFoundFromItsCell(fitted, units[0]));
    EXPECT_TRUE(IsFoundFromItsCell(fitted, units[1]));
    EXPECT_FALSE(IsFoundFromItsCell(fitted, units[2])) << "a scripted unit is not filed";
    battle->stageQuadtree = nullptr;
    quadtree.Release();
}

// However long the battle runs, each frame's half holds that frame's units once each, with or without a
// player unit in view 0 to centre on.
TEST_F(BattleFrameTest, QuadtreeHalfHoldsOnlyItsFramesUnits) {
    struct SCase {
        const char* name;
        std::int32_t framesWithPlayer;  // then view 0 has no unit
    };
    const SCase cases[] = {{"player throughout", 1000}, {"player leaves", 10}, {"never a player", 0}};
    for (const SCase& c : cases) {
        CStageQuadtree quadtree;
        ASSERT_EQ(quadtree.Init(GetPool(8), CBattleManager::kUnitCapacity), 1);
        battle->stageQuadtree = &quadtree;
        CUnit* units = MakeUnits(3);
        for (int i = 0; i < 3; ++i) units[i].position.x = 100.0f * static_cast<float>(i);
        battle->cameraSet[0] = 0;
        for (std::int32_t frame = 0; frame < 1000; ++frame) {
            battle->playerUnit[0] = frame < c.framesWithPlayer ? &units[0] : nullptr;
            battle->BuildUnitQuadtree(1.0f);
            const QuadtreeHalf& half = quadtree.halves[battle->framePhase & 1];
            std::map<const CUnit*, int> filed;
            std::int32_t items = 0;
            for (std::int32_t node = 0; node < half.grid->nodeCount; ++node) {
                for (const QuadtreeItem* item = half.grid->nodes[node]; item != nullptr; item = item->nodeNext) {
                    ++filed[item->unit];
                    ++items;
                }
            }
            ASSERT_EQ(half.items.usedCount, items) << c.name << " frame " << frame;
            ASSERT_LE(items, 3) << c.name << " frame " << frame;
            for (const auto& [unit, times] : filed) ASSERT_EQ(times, 1) << c.name << " frame " << frame;
            if (c.framesWithPlayer > 0) {
                ASSERT_EQ(items, 3) << c.name << " frame " << frame;
            }
        }
        battle->playerUnit[0] = nullptr;
        battle->stageQuadtree = nullptr;
        quadtree.Release();
    }
}

// The timers count down by the real step of the previous StepFrame; on running out they rest at -1 and the
// time scale returns to 1.
TEST_F(BattleFrameTest, TimersCountDownByTheRealStep) {
    MakeUnits(0);
    battle->StepFrame(0.5f, 0.0f, nullptr, nullptr);
    battle->timeScale = 0.25f;
    battle->timeScaleTimer = 0.75f;
    battle->slowTimer = 0.25f;
    battle->UpdateTimersAndUnits();
    EXPECT_FLOAT_EQ(battle->timeScaleTimer, 0.25f);
    EXPECT_FLOAT_EQ(battle->timeScale, 0.25f);
    EXPECT_FLOAT_EQ(battle->slowTimer, -1.0f);
    battle->UpdateTimersAndUnits();
    EXPECT_FLOAT_EQ(battle->timeScaleTimer, -1.0f);
    EXPECT_FLOAT_EQ(battle->timeScale, 1.0f);
}

// The roster's officer effects tick with the frame's scaled step: a one-frame effect ends after its frame,
// a lasting one counts its strike down, and a paused frame (scaled step 0) leaves it.
TEST_F(BattleFrameTest, OfficerEffectsTickWithTheScaledStep) {
    MakeUnits(0);
    MakeBattleSingletons();
    CBattleRoster* roster = GetBattleRoster();
    COfficerEffect& once = roster->officerEffects[0];
    COfficerEffect& lasting = roster->officerEffects[1];
    for (COfficerEffect* slot : {&once, &lasting}) {
        slot->active = 1;
        slot->officer = 7;
        slot->interval = 5.0f;
        slot->volleyInterval = 5.0f;
    }
    once.endValue = -1.0f;
    lasting.endValue = 3.4028235e38f;
    lasting.strikeTimer = 2.0f;
    lasting.volleyTimers[0] = 2.0f;

    battle->StepFrame(1.0f, 0.5f, nullptr, nullptr);
    battle->UpdateTimersAndUnits();
    EXPECT_TRUE(once.IsFree());
    EXPECT_FLOAT_EQ(lasting.strikeTimer, 1.5f);
    EXPECT_FLOAT_EQ(lasting.volleyTimers[0], 1.5f);

    battle->StepFrame(1.0f, 0.0f, nullptr, nullptr);
    battle->UpdateTimersAndUnits();
    EXPECT_FLOAT_EQ(lasting.strikeTimer, 1.5f);
}

// A paused frame's request replaces the next unit pass by the frozen one: no thinning, no timers, and the
// request is used up.
TEST_F(BattleFrameTest, FrozenFrameReplacesTheUnitPassOnce) {
    CUnit* units = MakeUnits(2);
    units[0].stateFlags.words[1] |= CUnit::kState1SkipUpdate;
    battle->slowTimer = 1.0f;
    battle->realStep = 0.5f;
    battle->stateFlags |= CBattleManager::kStateUnitsFrozen;

    battle->UpdateTimersAndUnits();
    EXPECT_EQ(battle->stateFlags & CBattleManager::kStateUnitsFrozen, 0u);
    EXPECT_FLOAT_EQ(battle->slowTimer, 1.0f);
    EXPECT_FALSE(units[0].stateFlags.HasAny(0, CUnit::kState1SkipUpdate));
    EXPECT_FALSE(units[1].stateFlags.HasAny(0, CUnit::kState1SkipUpdate));

    battle->UpdateTimersAndUnits();
    EXPECT_FLOAT_EQ(battle->slowTimer, 0.5f);
    EXPECT_TRUE(units[1].stateFlags.HasAny(0, CUnit::kState1SkipUpdate));
}

// While the slow timer runs, the motion step is a tenth of the step; every call counts a frame.
TEST_F(BattleFrameTest, FrameRecordSlowStep) {
    BattleFrameRecord record;
    battle->slowTimer = 1.0f;
    battle->FillFrameRecord(record, nullptr, nullptr, 0.5f);
    EXPECT_EQ(record.flags & BattleFrameRecord::kFlagSlowStep, BattleFrameRecord::kFlagSlowStep);
    EXPECT_FLOAT_EQ(record.motionStep, 0.05f);
    EXPECT_FLOAT_EQ(record.effectStep, 0.5f);
    battle->slowTimer = -1.0f;
    battle->FillFrameRecord(record, nullptr, nullptr, 0.5f);
    EXPECT_EQ(record.flags & BattleFrameRecord::kFlagSlowStep, 0u);
    EXPECT_FLOAT_EQ(record.motionStep, 0.5f);
    EXPECT_EQ(record.frameCount, 2u);
}

// The finish countdown runs on the real step and, on reaching 0, sets the battle-end bit once: a flow that
// clears the bit does not see it come back.
TEST_F(BattleFrameTest, FinishCountdownSetsTheBattleEndOnce) {
    MakeUnits(0);
    MakeBattleSingletons();
    std::uint32_t& flags = GetProgressRecord()->FlagWord();
    battle->realStep = 0.5f;
    battle->finishCountdown = 0.75f;
    battle->UpdateTimersAndUnits();
    EXPECT_EQ(flags & 0x40u, 0u);
    battle->UpdateTimersAndUnits();
    EXPECT_EQ(flags & 0x40u, 0x40u);
    flags &= ~0x40u;
    battle->UpdateTimersAndUnits();
    EXPECT_EQ(flags & 0x40u, 0u);
}

// Each paused frame asks again for the frozen pass, so every one of them and the first frame after the
// pause run it: no timers, units updated unless thinned, their hits and reactions stepped with no time,
// links dropped or trackers trimmed, and leaving units released at the end.
TEST_F(BattleFrameTest, PausedFramesRunTheFrozenPass) {
    CUnit* units = MakeUnits(4);
    for (int i = 0; i < 4; ++i) units[i].status.statusFlags.words[0] |= CUnitStatus::kActive;
    GiveModel(units[1]);
    units[1].model.CurrentHalf().flags |= CUnitModel::kFrameRemove;
    units[2].identity.typeFlags.words[0] |= 0x8000;
    units[2].trackerCount = 11;
    units[3].stateFlags.words[1] |= CUnit::kState1SkipUpdate;
    // A player struggling in a holding ailment: the hit step takes its presses but no time.
    units[0].kindFlags |= CUnit::kKindPlayer;
    units[0].identity.playerIndex = 0;
    units[0].ailmentFlags = CUnit::kAilmentHold2;
    units[0].ailmentTimers[2] = 1.0f;
    units[0].struggleCount = 20;
    units[0].input.buttonsPressed = 0x1;
    battle->realStep = 0.5f;
    battle->slowTimer = 2.0f;
    // A hit waiting on the last unit is taken in the first frozen frame.
    static const std::uint8_t kPlainRow[208] = {};
    units[3].hitEvents[0].row = kPlainRow;
    units[3].hitEvents[0].hitEffectId = 0xFFFF;
    units[3].hitEventCount = 1;

    for (int frame = 0; frame < 3; ++frame) {
        // The paused frame's movement pass asks for the frozen pass.
        battle->stateFlags |= CBattleManager::kStateUnitsFrozen;
        battle->UpdateTimersAndUnits();
        EXPECT_FLOAT_EQ(battle->slowTimer, 2.0f) << frame;
        const Names names = Calls();
        if (frame == 0) {
            // The leaving unit's model still takes its visible parts; the last unit's hit asks for its
            // reaction.
            const Names unitSteps = {"CUnit::ComputeVisibleParts", "CUnitModel::Release",
                                     "CUnitModel::Release"};
            EXPECT_EQ(names, unitSteps);
            EXPECT_EQ(units[2].trackerCount, 0) << "the trim counted the trackers it found";
            EXPECT_EQ(ListedUnits(), 3) << "the leaving unit was released at the end";
            EXPECT_EQ(units[3].hitEventCount, 0);
            EXPECT_TRUE(units[3].requestFlags.HasAny(CUnit::kRequestHitTaken, 0));
        } else {
            EXPECT_EQ(ListedUnits(), 3) << frame;
        }
        EXPECT_EQ(units[0].struggleCount, 19 - frame);
        EXPECT_FLOAT_EQ(units[0].ailmentTimers[2], 1.0f);
    }
    EXPECT_FALSE(units[1].IsActive());
    EXPECT_EQ(unitManager.liveUnitCount, 3);
    // The frame after the pause runs the unit pass and the timers again.
    battle->UpdateTimersAndUnits();
    EXPECT_FLOAT_EQ(battle->slowTimer, 1.5f);
    EXPECT_EQ(units[0].struggleCount, 17);
}

// A unit is a camera target when player 0's camera set tracks a unit of its key with its motion camera;
// in an online battle only once the players are committed.
TEST_F(BattleFrameTest, CameraTargetFollowsTheMotionCamera) {
    MakeBattleSingletons();
    CCameraDirector director;
    director.setCount = 1;
    battle->cameraDirector = &director;
    battle->cameraSet[0] = 0;
    battle->cameraSet[1] = CBattleManager::kNone;
    BattleManagerTable[kBattleManagerSlot] = battle.get();
    CUnit tracked;
    tracked.identity.key = 7;
    struct SCase {
        const char* name;
        std::int32_t key;
        bool tracking;
        std::uint8_t battleMode;
        std::uint32_t onlineFlags;
        std::uint8_t target;
    };
    const SCase cases[] = {
        {"same key", 7, true, 0, 0, 1},
        {"other key", 8, true, 0, 0, 0},
        {"no motion camera target", 7, false, 0, 0, 0},
        {"online mode, not committed", 7, true, 1, 0, 0},
        {"online mode, committed", 7, true, 1, SOnlineFlags::kPlayersCommitted, 1},
    };
    CProgressRecord* record = GetProgressRecord();
    for (const SCase& c : cases) {
        CUnit unit;
        unit.identity.key = c.key;
        director.sets[0].motionCamera.target = c.tracking ? &tracked : nullptr;
        record->setup.bonusSwitch = c.battleMode;
        record->SetRunWord(kRunOnlineFlags, c.onlineFlags);
        EXPECT_EQ(battle->IsCameraTarget(unit), c.target) << c.name;
    }
    BattleManagerTable[kBattleManagerSlot] = nullptr;
    battle->cameraDirector = nullptr;
}

// A view whose unit takes action attribute 43 (effect A) or skill bit 0x2 (effect B) starts the effect once
// and ends its hold once the unit drops it; the unit's focus-mode flag follows its camera set.
TEST_F(BattleFrameTest, ViewPostEffectsFollowTheViewsUnit) {
    MakeUnits(0);
    CBarePostEffects postEffects;
    const CPostEffectController& post = postEffects.controller;
    CCameraDirector director;
    director.setCount = 1;
    battle->cameraDirector = &director;
    battle->cameraSet[0] = 0;
    battle->cameraSet[1] = CBattleManager::kNone;
    battle->viewController[0] = &game->playerViews[0];
    BattleManagerTable[kBattleManagerSlot] = battle.get();
    CUnit unit;
    director.sets[0].followCamera.unit = &unit;
    director.sets[0].mode = kCameraModeStageFocus;
    director.sets[0].flags = CCameraDirector::kFlagSpecial;
    TakeSeamCalls();

    // Effect A runs in slot 8, effect B in slot 9, both held until released (cut to their fade-out).
    enum ESlotState { kStopped, kHeld, kFading };
    const auto state = [&](std::int32_t slot) {
        const COneShotPostEffectSlot& s = post.slots[0][slot];
        return !s.IsRunning() ? kStopped : s.remaining > s.fadeOut ? kHeld : kFading;
    };
    struct SFrame {
        std::uint32_t attr1;
        std::uint8_t skillLevel;
        ESlotState a;
        ESlotState b;
        std::uint32_t viewFlags;
    };
    const SFrame frames[] = {
        {0x800, 0, kHeld, kStopped, 0x1},
        {0x800, 0x2, kHeld, kHeld, 0x3},
        {0x800, 0x2, kHeld, kHeld, 0x3},
        {0, 0x2, kFading, kHeld, 0x2},
        {0, 0, kFading, kFading, 0x0},
    };
    for (const SFrame& f : frames) {
        unit.actionAttributes.words[1] = f.attr1;
        unit.skills.skillLevel = f.skillLevel;
        battle->UpdateTimersAndUnits();
        EXPECT_EQ(state(8), f.a);
        EXPECT_EQ(state(9), f.b);
        EXPECT_FALSE(post.slots[1][8].IsRunning()) << "only the view of the unit";
        EXPECT_EQ(battle->viewEffectFlags[0], f.viewFlags);
        EXPECT_TRUE(unit.stateFlags.HasAny(0, CUnit::kState1FocusMode));
    }
    director.sets[0].mode = kCameraModeFollow;
    battle->UpdateTimersAndUnits();
    EXPECT_FALSE(unit.stateFlags.HasAny(0, CUnit::kState1FocusMode));
    BattleManagerTable[kBattleManagerSlot] = nullptr;
    battle->cameraDirector = nullptr;
    battle->viewController[0] = nullptr;
}

// The attack pass: leaving units drop their links and are released; the rest with a model refresh their
// hit records, save their position and move and test their attacks against the half being filled, which
// takes both steps; the world unit's attacks come last; a unit without a model has none to move.
TEST_F(BattleFrameTest, AttackPassReleasesLeavingUnits) {
    CUnit* units = MakeUnits(4);
    for (int i = 0; i < 4; ++i) {
        units[i].status.statusFlags.words[0] |= CUnitStatus::kActive;
        GiveModel(units[i]);
        units[i].position = {static_cast<float>(i), 0.0f, 0.0f, 1.0f};
    }
    units[1].model.CurrentHalf().flags |= CUnitModel::kFrameRemove;
    units[2].identity.typeFlags.words[0] |= 0x8000;
    units[2].trackerCount = 11;
    units[3].model.instance = nullptr;
    CStageQuadtree quadtree;
    ASSERT_EQ(quadtree.Init(GetPool(8), CBattleManager::kUnitCapacity), 1);
    battle->stageQuadtree = &quadtree;
    battle->framePhase = 1;

    battle->StepAttacks(0.5f, 0.25f);

    const Names attacks = {"UpdateAttackList"};
    Names expected;
    expected.insert(expected.end(), attacks.begin(), attacks.end());
    expected.insert(expected.end(), {"CUnitModel::Release", "CUnitModel::Release"});
    for (int unit = 0; unit < 2; ++unit) expected.insert(expected.end(), attacks.begin(), attacks.end());
    EXPECT_EQ(Calls(), expected);
    EXPECT_FALSE(units[1].IsActive());
    EXPECT_EQ(unitManager.liveUnitCount, 3);
    EXPECT_EQ(ListedUnits(), 3);
    EXPECT_EQ(unitManager.pool.activeHead->poolNext, &units[2]) << "the walk went on past the released unit";
    EXPECT_EQ(units[2].trackerCount, 0) << "the trimming type trimmed its trackers";
    EXPECT_FLOAT_EQ(units[2].attackPassPosition.x, 2.0f);
    EXPECT_FLOAT_EQ(units[3].attackPassPosition.x, 0.0f);
    const QuadtreePassRecord& pass = *quadtree.halves[1].passRecord;
    EXPECT_FLOAT_EQ(pass.stepA, 0.5f);
    EXPECT_FLOAT_EQ(pass.stepB, 0.25f);
    EXPECT_EQ(pass.passGrid, quadtree.halves[1].grid);
    EXPECT_FLOAT_EQ(quadtree.halves[0].passRecord->stepA, 0.0f);
    battle->stageQuadtree = nullptr;
    quadtree.Release();
}

// An event scene starts only when nothing holds it back; once started it takes the HUD, the clock and the
// finisher, and the frame record says so.
TEST_F(BattleFrameTest, EventSceneGates) {
    // A scene file without streams: enough for the scene to start.
    std::vector<std::uint8_t> sceneFile = content::WriteEventSceneFile({});
    MakeUnits(0);
    MakeBattleSingletons();
    CStageFrameDriver driver;
    game->stageFrameDriver = &driver;
    struct SCase {
        const char* name;
        float fade, timeScale;
        std::uint32_t hold;
        std::int32_t requested, ready, state, loaded;
        bool roster, opens;
    };
    const SCase cases[] = {
        {"open", 0.0f, 0.5f, 0, 1, 1, 0, 1, true, true},
        {"fade running", 1.0f, 0.5f, 0, 1, 1, 0, 1, true, false},
        {"clock stopped", 0.0f, 0.0f, 0, 1, 1, 0, 1, true, false},
        {"battle held", 0.0f, 0.5f, CGameSystemManager::kStateHold, 1, 1, 0, 1, true, false},
        {"not asked for", 0.0f, 0.5f, 0, 0, 1, 0, 1, true, false},
        {"event layer not asking", 0.0f, 0.5f, 0, 1, 0, 0, 1, true, false},
        {"scene closed", 0.0f, 0.5f, 0, 1, 1, CEventScene::kStateUnloaded, 1, true, false},
        {"not loaded", 0.0f, 0.5f, 0, 1, 1, 0, 0, true, false},
        {"no roster", 0.0f, 0.5f, 0, 1, 1, 0, 1, false, false},
    };
    for (const SCase& c : cases) {
        if (!c.roster) ReleaseBattleRoster();
        driver.fadeDuration = c.fade;
        battle->timeScale = c.timeScale;
        battle->timeScaleTimer = 5.0f;
        CUnit finisherUnit;
        battle->finisher.unit = &finisherUnit;
        battle->finisher.duration = 100.0f;
        game->stateFlags = c.hold;
        EventSceneRequested = c.requested;
        EventLayerRequest = c.ready;
        const std::int32_t before = c.state == CEventScene::kStateUnloaded ? c.state
                                    : c.loaded != 0                       ? CEventScene::kStateLoaded
                                                                          : CEventScene::kStateLoading;
        battle->eventScene.loadState = before;
        // A load still running completes at the gate's first poll without its scene file: the second poll
        // lets the frame try it, and the scene refuses to start.
        battle->eventScene.sceneFile = c.loaded != 0 ? sceneFile.data() : nullptr;
        battle->eventScene.sceneFileSize = static_cast<std::uint32_t>(sceneFile.size());
        battle->stateFlags = 0x10;
        game->battleFrame.flags = 0;
        GetProgressRecord()->hudMode = 0;
        TakeSeamCalls();

        battle->UpdateTimersAndUnits();
        const Names names = Calls();
        EXPECT_EQ((battle->stateFlags & 0x10) == 0, c.opens) << c.name;
        EXPECT_EQ((game->battleFrame.flags & BattleFrameRecord::kFlagEventSceneStarted) != 0, c.opens)
            << c.name;
        EXPECT_EQ(GetProgressRecord()->hudMode, c.opens ? 3u : 0u) << c.name;
        EXPECT_EQ(Count(names, "CBattleRoster::PrepareEventScene"), c.opens || c.loaded == 0 ? 1u : 0u) << c.name;
        EXPECT_EQ(battle->finisher.unit == nullptr, c.opens) << c.name << ": the finisher ends";
        battle->finisher = {};
        EXPECT_FLOAT_EQ(battle->timeScale, c.opens ? 1.0f : c.timeScale) << c.name;
        const std::int32_t after = before == CEventScene::kStateLoading ? CEventScene::kStateLoaded : before;
        EXPECT_EQ(battle->eventScene.loadState, c.opens ? CEventScene::kStatePlaying : after) << c.name;
    }
    battle->eventScene.sceneFile = nullptr;
    game->stageFrameDriver = nullptr;
}

// A scene that cannot start leaves the battle as it was but the roster readied; a mission that holds the
// battle with its event camera gives the HUD mode 4, and the frame's input counts as held.
TEST_F(BattleFrameTest, EventSceneStartUnderTheMissionsHold) {
    MakeUnits(0);
    MakeBattleSingletons();
    EventSceneRequested = 1;
    EventLayerRequest = 1;
    battle->eventScene.loadState = CEventScene::kStateLoaded;
    battle->timeScale = 0.5f;

    battle->UpdateTimersAndUnits();
    EXPECT_EQ(Count(Calls(), "CBattleRoster::PrepareEventScene"), 1u);
    EXPECT_EQ(game->battleFrame.flags & BattleFrameRecord::kFlagEventSceneStarted, 0u);
    EXPECT_FLOAT_EQ(battle->timeScale, 0.5f);
    EXPECT_EQ(game->battleFrame.flags & BattleFrameRecord::kFlagInputHeld, 0u);

    CBattleMission* mission = GetBattleMission();
    mission->handlersPaused = 1;
    mission->eventCameraActive = 1;
    std::vector<std::uint8_t> sceneFile = content::WriteEventSceneFile({});
    battle->eventScene.sceneFile = sceneFile.data();
    battle->eventScene.sceneFileSize = static_cast<std::uint32_t>(sceneFile.size());
    battle->UpdateTimersAndUnits();
    battle->eventScene.sceneFile = nullptr;
    EXPECT_EQ(GetProgressRecord()->hudMode, 4u);
    EXPECT_NE(game->battleFrame.flags & BattleFrameRecord::kFlagInputHeld, 0u);
}

// Hiding for an event scene and restoring after it gives every unit back the display it had; a unit that
// was already hidden stays hidden, and the scene's own actors are released.
TEST_F(BattleFrameTest, EventSceneHidesAndRestoresUnits) {
    CUnit* units = MakeUnits(4);
    CModelInstance ghostStandIn;
    for (int i = 0; i < 4; ++i) {
        units[i].status.statusFlags.words[0] |= CUnitStatus::kActive;
        GiveModel(units[i]);
        units[i].model.drawFlags = CUnitModel::kDrawDisplay | CUnitModel::kDrawHighlight;
    }
    units[0].ghostModel.instance = &ghostStandIn;
    units[0].ghostModel.drawFlags = CUnitModel::kDrawDisplay;
    units[1].model.drawFlags = CUnitModel::kDrawHighlight;
    units[2].kindFlags |= CUnit::kKindManagerScripted;
    units[3].model.instance = nullptr;

    battle->HideUnitsForEventScene();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(units[i].model.drawFlags, CUnitModel::kDrawHighlight) << i;
    EXPECT_EQ(units[0].ghostModel.drawFlags, 0u);
    EXPECT_EQ(units[3].model.drawFlags, CUnitModel::kDrawDisplay | CUnitModel::kDrawHighlight);

    battle->RestoreUnitsAfterEventScene();
    EXPECT_EQ(units[0].model.drawFlags, CUnitModel::kDrawDisplay | CUnitModel::kDrawHighlight);
    EXPECT_EQ(units[0].ghostModel.drawFlags, CUnitModel::kDrawDisplay);
    EXPECT_EQ(units[1].model.drawFlags, CUnitModel::kDrawHighlight);
    EXPECT_EQ(units[1].stateFlags.words[0], 0u);
    EXPECT_FALSE(units[2].IsActive());
    EXPECT_TRUE(units[0].IsActive());
    EXPECT_TRUE(units[3].IsActive());
    EXPECT_EQ(ListedUnits(), 3) << "the scene's actor left the unit list";
}

// During the scene its actors run their whole frame and are deferred again, so that the next unit pass
// runs them at once; the other units only keep their pose.
TEST_F(BattleFrameTest, EventSceneUpdatesOnlyItsActors) {
    CUnit* units = MakeUnits(3);
    for (int i = 0; i < 3; ++i) GiveModel(units[i]);
    units[1].kindFlags |= CUnit::kKindManagerScripted;
    units[1].stateFlags.words[1] |= CUnit::kState1Fresh;
    units[2].stateFlags.words[1] |= CUnit::kState1Fresh;
    CStageQuadtree quadtree;
    ASSERT_EQ(quadtree.Init(GetPool(8), CBattleManager::kUnitCapacity), 1);
    battle->stageQuadtree = &quadtree;

    for (int i = 0; i < 3; ++i) {
        units[i].requestFlags.words[1] |= CUnit::kRequest1SkipCommit;
        units[i].auraTimer = 1000.0f;  // the display step runs it down
    }
    battle->UpdateUnitsDuringEventScene(0.25f);
    // Only the actor takes its late step.
    EXPECT_TRUE(units[0].requestFlags.HasAny(0, CUnit::kRequest1SkipCommit));
    EXPECT_FALSE(units[1].requestFlags.HasAny(0, CUnit::kRequest1SkipCommit));
    EXPECT_EQ(Calls(),
              (Names{"CUnit::ComposeBoneMatrices", "CUnit::SaveLastPose", "CUnit::ComputeVisibleParts",
                     "CUnitVoice::Update", "UpdateAttackList", "CUnit::ResolveAttackHits",
                     "CUnit::ComposeBoneMatrices"}));
    EXPECT_EQ(units[1].effectState.bones.unit, &units[1]) << "the actor's effect pass ran";
    EXPECT_EQ(units[0].effectState.bones.unit, nullptr);
    EXPECT_NE(units[1].auraTimer, 1000.0f) << "only the actor is displayed";
    EXPECT_EQ(units[0].auraTimer, 1000.0f);
    EXPECT_EQ(units[2].auraTimer, 1000.0f);
    EXPECT_TRUE(units[1].requestFlags.HasAny(0, CUnit::kRequest1Deferred));
    EXPECT_FALSE(units[0].requestFlags.HasAny(0, CUnit::kRequest1Deferred));
    EXPECT_FLOAT_EQ(game->normalMotionStep, 0.25f);
    EXPECT_FLOAT_EQ(game->priorityMotionStep, 0.25f);
    EXPECT_FLOAT_EQ(units[1].model.motionSteps[2], 0.25f);
    EXPECT_FLOAT_EQ(units[0].model.motionSteps[2], 0.0f);
    EXPECT_FALSE(units[1].stateFlags.HasAny(0, CUnit::kState1Fresh)) << "the actor ran its update";
    EXPECT_FLOAT_EQ(quadtree.halves[0].passRecord->stepA, 0.25f);
    EXPECT_FLOAT_EQ(quadtree.halves[0].passRecord->stepB, 0.25f);
    battle->stageQuadtree = nullptr;
    quadtree.Release();
}

// A finished scene is closed once: the HUD, the mission's hold and the units come back, and a gauge step
// held back during the scene fills the special gauge; a scene still running is left alone.
TEST_F(BattleFrameTest, EndOfEventSceneGivesTheBattleBack) {
    CUnit* units = MakeUnits(2);
    MakeBattleSingletons();
    for (int i = 0; i < 2; ++i) {
        units[i].stateFlags.words[1] |= CUnit::kState1Parked;
        units[i].targetingWord = 5;
        units[i].status.specialGaugeMax = 300;
        units[i].status.specialGauge = 10;
        units[i].status.specialGaugeAccumulator = 10.0f;
    }
    units[0].requestFlags.words[1] |= CUnit::kRequest1PendingGauge;
    CBattleMission* mission = GetBattleMission();
    BattleFrameRecord record;
    record.flags = BattleFrameRecord::kFlagEventSceneStarted | BattleFrameRecord::kFlagInputHeld;
    GetProgressRecord()->hudMode = 3;

    for (std::uint8_t finished : {0, 1}) {
        mission->handlersPaused = 1;
        mission->eventCameraActive = 1;
        battle->eventScene.loadState = finished == 1 ? CEventScene::kStateEnded : CEventScene::kStatePlaying;
        battle->EndEventSceneIfDone(record);
        EXPECT_EQ((record.flags & BattleFrameRecord::kFlagEventSceneStarted) == 0, finished == 1);
        EXPECT_EQ(GetProgressRecord()->hudMode, finished == 1 ? 0u : 3u);
        EXPECT_EQ(mission->handlersPaused, finished == 1 ? 0 : 1);
        EXPECT_EQ(mission->eventCameraActive, finished == 1 ? 0 : 1);
        EXPECT_EQ(units[1].stateFlags.HasAny(0, CUnit::kState1Parked), finished == 0);
        EXPECT_EQ(units[1].targetingWord, finished == 1 ? 0 : 5);
    }
    EXPECT_EQ(battle->eventScene.loadState, CEventScene::kStateUnloaded);
    EXPECT_EQ(record.flags, BattleFrameRecord::kFlagInputHeld);
    EXPECT_EQ(units[0].status.specialGauge, 300);
    EXPECT_NE(units[0].status.statusFlags.words[0] & 0x10u, 0u);
    EXPECT_FALSE(units[0].requestFlags.HasAny(0, CUnit::kRequest1PendingGauge));
    EXPECT_EQ(units[1].status.specialGauge, 10);
    EXPECT_EQ(Count(Calls(), "CBattleRoster::ClearOfficerFlags"), 1u);
}

}  // namespace
