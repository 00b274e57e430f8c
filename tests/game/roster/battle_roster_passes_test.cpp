/*
 * Runs a battle roster's per-frame passes singly or through the mission phase, and reads from
 * officers, squads, controllers, areas and players what they left behind. The fixture builds the
 * objects by hand, owns them in vectors of unique_ptr and pushes raw pointers into the roster's
 * tables. A poll counter stands in for the pacing timer, so the number of items a slice visits
 * does not depend on the clock. Many passes leave no log entry, so tests set a field to a known
 * value, run the pass and check whether it changed. Loops over cases share one roster and must set
 * those fields again.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/event_holder.h"
#include "app/game_object.h"
#include "app/memory_pools.h"
#include "app/thread.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_param_table.h"
#include "game/data/progress_record.h"
#include "game/event/battle_message_generator.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/officer_ai.h"
#include "game/roster/squad.h"
#include "game/roster/squad_ai.h"
#include "game/roster/unit_controller.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit.h"
#include "online/network_system.h"
#include "online/online_flags.h"
#include "platform/win32/win32_sync.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/roster_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/battle_param_table_writer.h"

namespace {

using Strings = std::vector<std::string>;

constexpr float kStep = 0.02f;

Strings Names() {
    Strings names;
    for (const SSeamCall& call : TakeSeamCalls()) names.emplace_back(call.name);
    return names;
}

// A pacing timer that expires once it has been polled more than `limit` times.
struct SFakePacing {
    std::int32_t limit = 1 << 30;
    std::int32_t polls = 0;

    static bool Poll(void* context) {
        auto* fake = static_cast<SFakePacing*>(context);
        // The poll is counted before the comparison: with a limit of 4 the first four polls answer
        // no and the fifth yes, and a limit of 0 expires at the first poll.
        return ++fake->polls > fake->limit;
    }
};

class BattleRosterPassesTest : public CArchiveFixture {
protected:
    BattleRosterPassesTest() : CArchiveFixture("roster_passes_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        if (HasFatalFailure()) return;
        roster = std::make_unique<CBattleRoster>(GetPool(5));
        roster->pacingExpiryPoll = &SFakePacing::Poll;
        roster->pacingExpiryContext = &pacing;
        std::fill(std::begin(roster->teamStrengthPercent), std::end(roster->teamStrengthPercent), 100);
        TakeSeamCalls();
    }

    void TearDown() override {
        ClearOfficers();
        for (CPtrArray* array :
             {&roster->activeControllers, &roster->squadTable, &roster->officerTable, &roster->gateTable,
              &roster->areaTable, &roster->playerTable, &roster->rankedOfficers, &roster->releaseRequests})
            ReleaseArrayStorage(array);
        DestroyBattleMission();
        CBattleParamTable::Destroy();
        CArchiveFixture::TearDown();
    }

    // Resets the table's count but keeps its storage for the next round. The officers vector also
    // owns those made by AddController, and squads keep a leader pointer, so after this call
    // neither the old controllers nor the old squads may be run through a pass.
    void ClearOfficers() {
        for (auto& officer : officers) ReleaseArrayStorage(&officer->squads);
        officers.clear();
        roster->officerTable.count = 0;
    }

    CBattleMission* MakeMission(std::uint32_t state) {
        CBattleMission* mission = CreateBattleMission(GetPool(5), GetPool(6));
        if (mission != nullptr) mission->state = state;
        return mission;
    }

    // An officer of the team that exists and stands with one active squad of its own, with its officer AI
    // record (whose step shows the officer's sliced step).
    COfficer* AddOfficer(std::uint8_t team, std::uint16_t strength = 0) {
        officers.push_back(std::make_unique<COfficer>());
        COfficer* officer = officers.back().get();
        officer->team = team;
        officer->strengthValue = strength;
        officer->state = COfficer::kStateExists;
        officer->ownIndex = static_cast<std::uint16_t>(roster->officerTable.count);
        officer->aiHandle = NewGameObject<COfficerAi>(GetPool(5), officer, GetPool(5));
        EXPECT_NE(officer->aiHandle, nullptr);
        // The squad also enters the roster's squad table, so squad passes see it; it has no AI
        // handle unless a test sets one.
        CSquad* squad = AddSquad(team, 0, 0);
        squad->leader = officer;
        officer->ownSquad = squad;
        EXPECT_TRUE(officer->squads.PushBack(squad));
        EXPECT_TRUE(roster->officerTable.PushBack(officer));
        return officer;
    }

    CSquad* AddSquad(std::uint8_t team, std::int32_t cellX, std::int32_t cellZ) {
        squads.push_back(std::make_unique<CSquad>());
        CSquad* squad = squads.back().get();
        squad->team = team;
        squad->flags = CSquad::kActive;
        // Strength keeps it in play when the unit budget looks at it.
        squad->leaderStrength = squad->leaderMax = 100;
        squad->routeCell[0] = cellX;
        squad->routeCell[1] = cellZ;
        EXPECT_TRUE(roster->squadTable.PushBack(squad));
        return squad;
    }

    // Squads the sliced pass decided for: the squads arriving at a point end their arrival when visited.
    std::size_t CountDecided() {
        std::size_t decided = 0;
        for (const auto& squad : squads) {
            // Squads without a handle are not part of the count, which leaves out the ones
            // AddOfficer makes.
            if (squad->handle == nullptr) continue;
            if (squad->orderKind == CSquadAi::kFree) ++decided;
            // Arms the squad again, so each call counts the decisions made since the one before.
            squad->orderKind = CSquadAi::kArrive;
        }
        return decided;
    }
    void AddDecidingSquads(int count) {
        for (int i = 0; i < count; ++i) {
            CSquad* squad = AddSquad(1, 0, 0);
            handles.push_back(std::make_unique<CSquadAi>());
            handles.back()->squad = squad;
            // Squad and handle have to point at each other, as the pass starts from the squad
            // table and the decision ends in the squad's order.
            squad->handle = handles.back().get();
            squad->orderKind = CSquadAi::kArrive;
        }
    }

    CUnitController* AddController(std::uint8_t team, std::uint8_t unitClass) {
        controllers.push_back(std::make_unique<CUnitController>());
        CUnitController* controller = controllers.back().get();
        // This officer supplies the team and is not pushed into the officer table, so officer
        // passes and team totals leave it out.
        officers.push_back(std::make_unique<COfficer>());
        officers.back()->team = team;
        controller->officer = officers.back().get();
        controller->unitClass = unitClass;
        controller->unit = &unit;
        controller->SelectBrain(unitClass);
        EXPECT_TRUE(roster->activeControllers.PushBack(controller));
        TakeSeamCalls();
        return controller;
    }

    // Gives every controller think-time; a think that runs to its end consumes it.
    void MarkThinkTime() {
        for (const auto& controller : controllers) controller->thinkTime = 1.0f;
    }
    // An exact comparison works because a finished think stores a plain 0, while a controller that
    // was not reached keeps the 1 from MarkThinkTime.
    std::size_t CountThoughts() const {
        return static_cast<std::size_t>(std::count_if(controllers.begin(), controllers.end(),
                                                       [](const auto& c) { return c->thinkTime == 0.0f; }));
    }

    // Being a void helper, it reports failure through ASSERT, so the caller has to check
    // HasFatalFailure before going on.
    void LoadRegenerationAmount(float amount) {
        CBattleParamTable* table = CreateBattleParamTable(GetPool(5), GetPool(5));
        ASSERT_NE(table, nullptr);
        const std::vector<std::uint8_t> image = content::WriteBattleParamTable({{67, amount}});
        // The image vector ends with this function, so its bytes are copied into pool memory that
        // the table can keep pointing to.
        table->data = static_cast<std::uint8_t*>(
            GetPool(5)->Allocate(static_cast<std::int32_t>(image.size()), &kGameAllocInfo));
        ASSERT_NE(table->data, nullptr);
        std::memcpy(table->data, image.data(), image.size());
        table->size = static_cast<std::uint32_t>(image.size());
        table->loaded = 1;
    }

    // Declared before the roster, so it is destroyed after it and the context pointer the roster
    // holds stays valid.
    SFakePacing pacing;
    std::unique_ptr<CBattleRoster> roster;
    // Held by pointer: the tables and cross-links store raw addresses, which would break if a
    // growing vector moved the objects themselves.
    std::vector<std::unique_ptr<COfficer>> officers;
    std::vector<std::unique_ptr<CSquad>> squads;
    std::vector<std::unique_ptr<CSquadAi>> handles;
    std::vector<std::unique_ptr<CUnitController>> controllers;
    std::vector<std::unique_ptr<CBattlePlayer>> players;
    CAreaGate gate;
    CBattleArea area;
    CSquadAi squadAi;
    CUnit unit;
};

// ---- phases --------------------------------------------------------------------------------------------

TEST_F(BattleRosterPassesTest, EachMissionStateRunsItsPhaseAndStatesFromFiveOnRunNone) {
    COfficer* officer = AddOfficer(1, 40);
    CSquad* own = officer->ownSquad;
    own->handle = &squadAi;
    squadAi.squad = own;
    officer->gaugeFlags = 0;
    // Without a unit and at zero health: the controller sync counts its time at zero health.
    CUnitController* fallen = AddController(1, 0);
    fallen->unit = nullptr;
    fallen->health = 0;
    players.push_back(std::make_unique<CBattlePlayer>());
    players.back()->Init();
    players.back()->officer = officer;
    ASSERT_TRUE(roster->playerTable.PushBack(players.back().get()));
    // A player's officer: only the player officers' pass builds its reach map.
    officer->state |= COfficer::kStatePlayerOfficer;
    gate.team = 1;
    ASSERT_TRUE(roster->gateTable.PushBack(&gate));
    ASSERT_TRUE(roster->areaTable.PushBack(&area));

    // Recycling shows in the member slot a unit that left play gives back; the hand-overs in the candidate
    // mark they clear, the area threats in the dispatch mark they clear. The squad AI pass shows in
    // the squad's engage timer it advances, the sliced squads in the arrival their decision step ends; the
    // officers' pass in the warning cooldown the officer AI's timers count down, the sliced officers in the
    // halt of a behaviour-3 officer's AI step; the player officers' pass in the reach map it builds (without a
    // stage every cell is reachable), the controller sync in the zero-health time it counts, the gate and area
    // passes in what they change, the brain reset in the state's working values.
    CUnitController leaving;
    leaving.squad = own;
    // The slot has to match the place used in the members array, since giving the unit back is
    // checked by that slot turning null.
    leaving.slot = 3;
    const Strings markers = {"recycling"};
    const Strings common = {markers[0]};
    officer->behaviour = 3;
    // Phase 1 needs the running state or no mission, which count alike here. Starting adds just
    // team strength and the grid, won and lost keep the common passes and the player timers, ended
    // recycles and resets, and the states from 5 on expect no pass.
    struct {
        const char* what;
        bool mission;
        std::uint32_t state;
        Strings passes;
        bool phase1;
        bool teamStrength;  // team strength and the forced density grid
        bool specials;
        bool playerTimers;
    } cases[] = {
        {"starting", true, 0, common, false, true, false, true},
        {"running", true, 1, common, true, true, true, true},
        {"won", true, 2, common, false, false, false, true},
        {"lost", true, 3, common, false, false, false, true},
        {"ended", true, 4, {markers[0]}, false, false, false, false},
        {"state 5", true, 5, {}, false, false, false, false},
        {"prepared", true, 6, {}, false, false, false, false},
        {"no mission", false, 0, common, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mission) {
            ASSERT_NE(MakeMission(c.state), nullptr);
        } else {
            DestroyBattleMission();
        }
        // The marks are armed again per case, because a pass that ran in the preceding case has
        // already changed its mark and would otherwise look as if it had run again.
        roster->teamStrength[1] = 0;
        roster->specialOfficers[0] = 7;
        // Expected to be 0 after every case, the ones without passes included, so dropping this
        // mark does not depend on the mission state.
        roster->reachableAreas.valid = 1;
        // Phase 1 rebuilds the grid every half second; this frame's step completes one.
        roster->densityGridTimer = 0.49f;
        std::memset(roster->densityGrid, 0, sizeof(roster->densityGrid));
        players.back()->countdown = 3;
        fallen->zeroHealthTime = 0.0f;
        std::memset(officer->reach, 0, sizeof(officer->reach));
        gate.releaseTimer = 0.0f;
        area.flags = CBattleArea::kThreatMark1;
        officer->state |= COfficer::kStateHandoverCandidate;
        area.flags2 = CBattleArea::kCaptainPost2;
        own->engageTimer = 0.0f;
        own->orderKind = CSquadAi::kArrive;
        officer->warningCooldown = 1.0f;
        officer->eventOrder = 1;
        CAiState& current = fallen->basicBrain.reactState;
        // The reset works on the state the brain currently points to, so the pointer is set to a
        // state inside the controller and its values are moved off the reset values of 0, 1 and 0.
        fallen->brainState.currentState = &current;
        current.work.elapsed = 2.0f;
        current.work.speed = 0.5f;
        current.work.order = 3;
        own->members[3] = &leaving;
        // In states that run no pass the request stays queued, so the count is cleared before a
        // new one goes in.
        roster->releaseRequests.count = 0;
        ASSERT_TRUE(roster->releaseRequests.PushBack(&leaving));
        TakeSeamCalls();

        roster->RunMissionPhase(kStep);

        // The common passes run in every state with passes but the ended one, which only recycles and resets.
        const bool reset = c.mission && c.state == 4;
        const bool commonPasses = !c.passes.empty() && !reset;
        EXPECT_EQ(own->engageTimer > 0.0f, commonPasses) << "the squad AI pass";
        EXPECT_EQ(own->orderKind == CSquadAi::kFree, commonPasses) << "the sliced squad pass";
        Strings names = Names();
        std::erase_if(names, [&markers](const std::string& name) {
            return std::find(markers.begin(), markers.end(), name) == markers.end();
        });
        // Recycling is seen by the emptied slot rather than by the log, so its name is added here
        // to make the list comparable with the row's.
        if (own->members[3] == nullptr) names.insert(names.begin(), markers[0]);
        EXPECT_EQ(names, c.passes);
        EXPECT_EQ(officer->GetReachValue(1, 1), commonPasses ? 1 : 0) << "the player officers' pass";
        EXPECT_EQ(officer->warningCooldown < 1.0f, commonPasses) << "the officers' pass";
        EXPECT_EQ(officer->eventOrder == 0, commonPasses) << "the sliced officers' pass";
        // Wider condition than for the common passes: the sync is also expected in the ended
        // state.
        EXPECT_EQ(fallen->zeroHealthTime > 0.0f, !c.passes.empty()) << "the controller sync";
        EXPECT_EQ(current.work.elapsed, reset ? 0.0f : 2.0f) << "the brain reset";
        EXPECT_EQ(current.work.speed, reset ? 1.0f : 0.5f);
        EXPECT_EQ(current.work.order, reset ? 0 : 3);
        EXPECT_EQ(roster->reachableAreas.valid, 0);
        EXPECT_EQ(roster->teamStrength[1] != 0, c.teamStrength);
        EXPECT_EQ(roster->densityGrid[0].groups[0][1] != 0, c.teamStrength);
        EXPECT_EQ(roster->specialOfficers[0] == CBattleRoster::kNoOfficer, c.specials);
        EXPECT_EQ(players.back()->countdown, c.playerTimers ? 2 : 3);
        // The gate and area passes run with the hand-overs: a gate's update arms its release timer, an area's
        // step makes its captain-post flag.
        const bool areas = c.phase1;
        EXPECT_EQ(officer->HasState(COfficer::kStateHandoverCandidate) == 0, areas) << "the hand-overs";
        EXPECT_EQ((area.flags & CBattleArea::kThreatMark1) == 0, areas) << "the area threats";
        EXPECT_EQ(gate.releaseTimer, areas ? 1.0f : 0.0f) << "the gate pass";
        EXPECT_EQ((area.flags & CBattleArea::kCaptainPost) != 0, areas) << "the area pass";
    }
}

TEST_F(BattleRosterPassesTest, TheManagerPassesSkipAFrameWithoutTimeAndRunOtherwise) {
    CUnitController* human = AddController(0, 0);
    human->state = CUnitController::kStateHumanControlled;
    AddController(1, 0);
    // Zero and negative time count as no time: the sliced pass still has to answer that it
    // finished, and neither call may log anything.
    for (float dt : {0.0f, -kStep}) {
        roster->UpdateControllerDrivers(dt);
        EXPECT_TRUE(roster->UpdateControllersSliced(dt));
        EXPECT_EQ(Names(), Strings{}) << dt;
    }
    roster->UpdateControllerDrivers(kStep);
    // Both brains step their timers: the human-controlled one by its own step, the computer's by its update.
    for (const auto& controller : controllers) {
        EXPECT_EQ(controller->thinkTime, kStep);
        EXPECT_EQ(controller->brainState.sinceDecision, kStep);
    }
    // Without its unit the human-controlled brain is suspended and its timers stand.
    human->unit = nullptr;
    roster->UpdateControllerDrivers(kStep);
    EXPECT_EQ(human->brainState.suspended, 1);
    EXPECT_EQ(human->thinkTime, kStep);
    human->unit = &unit;
    roster->UpdateControllerDrivers(kStep);
    EXPECT_EQ(human->thinkTime, kStep) << "a suspended brain stays so until the controller clears it";
    MarkThinkTime();
    roster->UpdateControllersSliced(kStep);
    // The human-controlled controller has no driver: only the computer's controller thinks.
    EXPECT_EQ(human->thinkTime, 1.0f);
    EXPECT_EQ(controllers[1]->thinkTime, 0.0f);
}

// Online, the other machine's player character follows its move order; the local player's does not.
TEST_F(BattleRosterPassesTest, OnlineOnlyTheRemotePlayerCharacterFollowsItsOrders) {
    // The record lives in this heap, so it is destroyed at the end of the test while the heap
    // still exists.
    CFailingAllocator recordHeap{1 << 20};
    ASSERT_EQ(CProgressRecord::Create(&recordHeap), 1);
    GetProgressRecord()->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying);
    GetNetworkSystem() = CNetworkSystem{};
    GetNetworkSystem().droppedMoveOrders = 30;
    CUnit units[2];
    CUnitController* local = AddController(0, 0);
    CUnitController* remote = AddController(0, 0);
    local->state = CUnitController::kStateHumanControlled | CUnitController::kStatePlayerCharacter;
    // The remote mark is the one difference between the two controllers' states; order and code
    // are set alike below.
    remote->state = local->state | CUnitController::kStateRemote;
    local->unit = &units[0];
    remote->unit = &units[1];
    for (CUnitController* controller : {local, remote}) {
        controller->remoteCode = 5;
        controller->SetMoveTarget({1000.0f, 0.0f, 0.0f, 1.0f});
    }
    roster->UpdateControllerDrivers(kStep);
    EXPECT_EQ(units[0].input.moveActive, 0);
    EXPECT_EQ(units[1].input.moveActive, 1);
    // The units are locals and the controllers outlive them, so the controllers go back to the
    // fixture's unit before the test ends.
    for (CUnitController* controller : {local, remote}) controller->unit = &unit;
    GetNetworkSystem() = CNetworkSystem{};
    GetProgressRecord()->Destroy();
}

// ---- the players' defeat ------------------------------------------------------------------------------

TEST_F(BattleRosterPassesTest, ThePlayersDefeatAnnouncesItselfAndDecidesTheBattleUnlessAGuestOrDecided) {
    CFailingAllocator battleHeap{64 << 20};
    CFailingAllocator recordHeap{1 << 20};
    BattleCreateParams params;
    params.allocator = &battleHeap;
    CBattleManager* manager = CreateBattleManager(&battleHeap, params);
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(CProgressRecord::Create(&recordHeap), 1);
    CProgressRecord* record = GetProgressRecord();
    CUnit playerUnit;
    // The defeat is read from the manager's player unit, not from a controller in the roster's
    // table, which stays empty here.
    manager->playerUnit[0] = &playerUnit;
    // The message names the player's officer: the battle's roster holds one.
    CBattleRoster* battleRoster = CreateTestRoster(GetPool(5));
    ASSERT_NE(battleRoster, nullptr);
    COfficer playerOfficer;
    ASSERT_TRUE(battleRoster->officerTable.PushBack(&playerOfficer));
    enum EPlay { kOffline, kHost, kGuest };
    // A battle already won still turns into a loss with a message, but leaves the request word
    // alone; one already lost gets no second message. A guest changes nothing, and a full list
    // still advances the message serial although no generator can be queued.
    struct {
        const char* what;
        EPlay play;
        bool defeated;
        std::uint32_t state;
        bool listFull;
        bool message;
        std::uint32_t stateAfter;
        bool requestCleared;
    } cases[] = {
        {"offline", kOffline, true, 1, false, true, 3, false},
        {"offline, already lost", kOffline, true, 3, false, false, 3, false},
        {"offline, message list full", kOffline, true, 1, true, true, 3, false},
        {"online host", kHost, true, 1, false, true, 3, true},
        {"online host, already won", kHost, true, 2, false, true, 3, false},
        {"online guest", kGuest, true, 1, false, false, 1, false},
        {"players standing", kOffline, false, 1, false, false, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CBattleMission* mission = MakeMission(c.state);
        ASSERT_NE(mission, nullptr);
        if (c.listFull) {
            BattleMessageRequest request = {};
            request.Init();
            for (std::uint32_t i = 0; i < CBattleMission::kMaxGenerators; ++i)
                ASSERT_EQ(
                    mission->AddGenerator(CreateBattleMessageGenerator(mission->owner, 0, request, i, 1)), 1);
        }
        // Taken before the pass, this count is also the index at which a newly queued generator
        // must appear.
        const std::uint32_t generators = mission->generatorCount;
        // Indexed by EPlay, so the order must follow the enum: offline, host, guest. Host and
        // guest differ by the committed flag.
        const std::uint32_t online[] = {0, SOnlineFlags::kPlaying | SOnlineFlags::kPlayersCommitted,
                                        SOnlineFlags::kPlaying};
        record->SetRunWord(kRunOnlineFlags, online[c.play]);
        // The end mark in bit 0x80 would otherwise carry over from an earlier case.
        record->FlagWord() = 0;
        OnlineRequestWord = kOnlineRequestReset;
        playerUnit = CUnit();
        if (c.defeated) playerUnit.stateFlags.words[1] |= CUnit::kState1Defeated;

        roster->SyncActiveControllers(kStep);

        // A defeat in a battle already lost still sets the end flag and the record's bit, so the
        // state plays no part here.
        const bool ends = c.defeated && c.play != kGuest;
        EXPECT_EQ(mission->messageSerial, c.message ? 1u : 0u);
        const bool queued = c.message && !c.listFull;
        EXPECT_EQ(mission->generatorCount, generators + (queued ? 1 : 0));
        EXPECT_EQ(mission->taskCount, queued ? 1u : 0u);
        if (queued) {
            EXPECT_EQ(mission->generators[generators]->GetKind(), 12u);
            EXPECT_EQ(mission->taskQueue[0], mission->generators[generators]);
        }
        EXPECT_EQ(mission->state, c.stateAfter);
        EXPECT_EQ(mission->endFlag, ends ? 1 : 0);
        EXPECT_EQ((record->FlagWord() & 0x80) != 0, ends);
        EXPECT_EQ(OnlineRequestWord, c.requestCleared ? 0u : kOnlineRequestReset);
    }
    OnlineRequestWord = 0;
    // Undone while the local heaps exist: the manager must not keep the address of a local unit,
    // and manager and record came from heaps that end with this scope.
    manager->playerUnit[0] = nullptr;
    DestroyBattleMission();
    FreeBattleManager();
    record->Destroy();
    TakeBackLent();
    ReleaseBattleRoster();
}

// ---- team strength ------------------------------------------------------------------------------------

TEST_F(BattleRosterPassesTest, TeamStrengthAddsTheBonusCountsAndAreasAndSharesOutTheTotal) {
    // With counts a and b, team 0 gains 6a, and teams 1 and 2 split 6b. First row: 10 + 6, 20 + 6
    // and 30 + 6 make 78, and 16 x 100 / 78 is 20 after truncation. Shares therefore need not add
    // up to 100; these give 20 + 33 + 46 = 99. When one enemy team holds no strength, the other
    // takes the whole 6b, such as 20 + 12 = 32.
    struct {
        const char* what;
        std::uint16_t a, b;
        std::uint16_t strength[3];
        std::uint16_t percent1;
        bool area0;
        std::uint16_t expected[3];
        std::uint16_t shares[3];
    } cases[] = {
        {"both enemy teams hold strength: 3b each",
         1,
         2,
         {10, 20, 30},
         100,
         false,
         {16, 26, 36},
         {20, 33, 46}},
        {"only team 1 holds strength: 6b", 1, 2, {10, 20, 0}, 100, false, {16, 32, 0}, {33, 66, 0}},
        {"only team 2 holds strength: 6b", 0, 2, {10, 0, 30}, 100, false, {10, 0, 42}, {19, 0, 80}},
        {"neither enemy team: nothing", 0, 5, {10, 0, 0}, 100, false, {10, 0, 0}, {100, 0, 0}},
        {"an open area adds 10 to its owner", 0, 0, {10, 20, 30}, 100, true, {20, 20, 30}, {28, 28, 42}},
        {"the percent scales a present team", 0, 0, {10, 21, 30}, 50, false, {10, 10, 30}, {20, 20, 60}},
        {"all totals 0: shares 0", 0, 0, {0, 0, 0}, 100, false, {0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearOfficers();
        // The squads left from the preceding case still point at destroyed leaders, so they leave
        // the table together with the officers.
        roster->squadTable.count = 0;
        roster->areaTable.count = 0;
        CBattleMission* mission = MakeMission(1);
        ASSERT_NE(mission, nullptr);
        mission->strengthBonusCounts[0] = c.a;
        mission->strengthBonusCounts[1] = c.b;
        for (std::uint8_t t = 0; t < 3; ++t) AddOfficer(t, c.strength[t]);
        // Half of 21 comes out as 10, so scaling truncates too: the total is 10 + 10 + 30 = 50 and
        // the shares 20, 20 and 60.
        roster->teamStrengthPercent[1] = c.percent1;
        area.owner = 0;
        if (c.area0) {
            ASSERT_TRUE(roster->areaTable.PushBack(&area));
        }

        roster->UpdateTeamStrength();

        for (int t = 0; t < 3; ++t) {
            EXPECT_EQ(roster->teamStrength[t], c.expected[t]) << "team " << t;
            EXPECT_EQ(roster->teamStrengthShare[t], c.shares[t]) << "team " << t;
        }
    }
}

TEST_F(BattleRosterPassesTest, DefeatedOrWithdrawnOfficersAddNoStrengthAndAbsentTeamsTakeNoBonus) {
    ASSERT_NE(MakeMission(1), nullptr);
    AddOfficer(1, 50)->state |= COfficer::kStateDefeated;
    // Team 2 holds strength but all its squads are out: it is not present and takes no bonus.
    AddOfficer(2, 30)->state |= COfficer::kStateAllSquadsOut;
    AddOfficer(0, 20)->state |= COfficer::kStateWithdrawn;
    // Holding strength and being present are separate tests: teams 0 and 1 show their bonus alone,
    // 5 and 7, because their officers' strength is left out, while team 2 keeps its 30 and misses
    // the 9.
    roster->teamStrengthBonus[0] = 5;
    roster->teamStrengthBonus[1] = 7;
    roster->teamStrengthBonus[2] = 9;

    roster->UpdateTeamStrength();

    EXPECT_EQ(roster->teamStrength[0], 5);
    EXPECT_EQ(roster->teamStrength[1], 7);
    EXPECT_EQ(roster->teamStrength[2], 30);
}

// ---- regeneration ---------------------------------------------------------------------------------------

TEST_F(BattleRosterPassesTest, ATeamInARegeneratingSpecialHealsItsSquadsEverySecondByParameter67) {
    CBattleMission* mission = MakeMission(1);
    ASSERT_NE(mission, nullptr);
    // Healing uses whole points, so 20.7 heals 20: the member below goes from 10 to 30.
    LoadRegenerationAmount(20.7f);
    if (HasFatalFailure()) return;
    // Both teams have an active special and differ in the kind, so kind 4 is what heals team 1 and
    // kind 3 leaves team 2 alone.
    mission->specialActive[1] = 1;
    mission->specialKind[1] = 4;
    mission->specialActive[2] = 1;
    mission->specialKind[2] = 3;

    COfficer* officer = AddOfficer(1);
    CSquad* pooled = officer->ownSquad;
    pooled->leaderStrength = 90;
    pooled->leaderMax = 100;
    pooled->memberCount = 4;
    pooled->membersLeft = 2;
    pooled->poolMax = 200;
    pooled->poolStrength = 80;
    CSquad* tracked = AddSquad(1, 0, 0);
    // The spawned flag separates the two ways of healing: this squad is healed through its member
    // controllers, the officer's own squad through its stored strengths.
    tracked->flags |= CSquad::kActive | CSquad::kSpawned;
    // The count leaves out slot 0, so a count of 1 covers the leader in slot 0 and one member in
    // slot 1.
    tracked->memberCount = 1;
    ASSERT_TRUE(officer->squads.PushBack(tracked));
    CUnitController leader;
    leader.state = CUnitController::kStateRepresentative;
    leader.health = 50;
    leader.maxHealth = 60;
    leader.unit = &unit;
    CUnitController member;
    member.health = 10;
    member.maxHealth = 100;
    tracked->members[0] = &leader;
    tracked->members[1] = &member;
    // The squad's figures are rewritten from the controllers: 50 moves to the previous value, the
    // leader's capped 60 takes its place, and the pool becomes the member's 30 without the leader.
    tracked->leaderStrength = 50;
    tracked->poolStrength = 10;
    // Team 2's special does not regenerate.
    COfficer* other = AddOfficer(2);
    other->ownSquad->leaderStrength = 5;
    other->ownSquad->leaderMax = 100;

    // Half a second does not heal yet; the second half completes the second and puts the timer
    // back to 0. Both halves are exact in binary, so no rounding can delay the heal.
    roster->UpdateSpecialOfficers(0.5f);
    EXPECT_EQ(pooled->leaderStrength, 90);
    roster->UpdateSpecialOfficers(0.5f);

    EXPECT_FLOAT_EQ(roster->regenerationTimer, 0.0f);
    EXPECT_EQ(pooled->leaderPrevious, 90);
    EXPECT_EQ(pooled->leaderStrength, 100);
    // Two of four members left: the pool is capped at 200 / 4 x 2.
    EXPECT_EQ(pooled->poolStrength, 100);
    EXPECT_EQ(leader.health, 60);
    EXPECT_EQ(leader.healthTrail, 60);
    EXPECT_NE(leader.state & CUnitController::kStateHealthChanged, 0u);
    EXPECT_EQ(tracked->leaderPrevious, 50);
    EXPECT_EQ(tracked->leaderStrength, 60);
    EXPECT_EQ(member.health, 30);
    EXPECT_EQ(tracked->poolStrength, 30);
    EXPECT_EQ(other->ownSquad->leaderStrength, 5);
}

TEST_F(BattleRosterPassesTest, PooledRegenerationOfASquadWithoutMembersHasNoPerMemberShare) {
    CSquad squad;
    squad.leaderStrength = 0;
    squad.leaderMax = 10;
    // With a count of 0 the per-member share of 50 / 0 cannot be formed, so this guards the
    // division.
    squad.memberCount = 0;
    squad.membersLeft = 1;
    squad.poolMax = 50;
    squad.poolStrength = 0;
    RegeneratePooledSquad(&squad, 20);
    EXPECT_EQ(squad.leaderStrength, 10);
    // No share to scale by: the pool holds only the floor of one per member left.
    EXPECT_EQ(squad.poolStrength, 1);
}

TEST_F(BattleRosterPassesTest, TrackedRegenerationSkipsDefeatedAndInvulnerableMembers) {
    CSquad squad;
    squad.memberCount = 2;
    CUnitController defeated;
    defeated.state = CUnitController::kStateDefeated;
    defeated.maxHealth = 100;
    CUnitController shielded;
    shielded.maxHealth = 100;
    shielded.health = 10;
    CUnit shieldedUnit;
    shieldedUnit.status.statusFlags.words[0] = 0x40000;
    shielded.unit = &shieldedUnit;
    CUnitController last;
    last.maxHealth = 100;
    // Zero health without the defeated state still heals, which shows that the state decides and
    // not the health.
    last.health = 0;
    squad.members[0] = &defeated;
    squad.members[1] = &shielded;
    squad.members[2] = &last;
    RegenerateTrackedSquad(&squad, 5);
    EXPECT_EQ(defeated.health, 0);
    EXPECT_EQ(shielded.health, 10);
    EXPECT_EQ(last.health, 5);
    EXPECT_EQ(last.healthTrail, 5);
    // The shielded member's 10 points are left out of the pool as well, so the sum is the 5 of the
    // last one.
    EXPECT_EQ(squad.poolStrength, 5);
}

// ---- slices ------------------------------------------------------------------------------------------

TEST_F(BattleRosterPassesTest, TheSquadSliceStopsAtItsCountOrWhenTheTimerExpiresAndItsCursorWraps) {
    // Whether a pass ends within its time is the wall clock's: only the counts are checked here.
    AddDecidingSquads(150);
    roster->UpdateSquadsSliced();
    EXPECT_EQ(CountDecided(), 101u);
    EXPECT_EQ(roster->squadCursor, 101u);
    roster->UpdateSquadsSliced();
    EXPECT_EQ(CountDecided(), 101u);
    EXPECT_EQ(roster->squadCursor, 52u);

    // The poll count runs on across passes, so it starts over before a limit is set. Four polls
    // allow four squads, and the cursor moves from 52 to 56.
    pacing.polls = 0;
    pacing.limit = 4;
    roster->UpdateSquadsSliced();
    EXPECT_EQ(CountDecided(), 4u);
    EXPECT_EQ(roster->squadCursor, 56u);
}

TEST_F(BattleRosterPassesTest, ThreeHundredOfficersNeedSixFramesForOneRound) {
    // Each officer halts (behaviour 3) in its AI step, which clears its event order: the cleared orders
    // count the officers stepped.
    for (int i = 0; i < 300; ++i) {
        COfficer* officer = AddOfficer(1);
        officer->behaviour = 3;
        officer->eventOrder = 1;
    }
    roster->squadTable.count = 0;
    const auto halted = [this] {
        return static_cast<std::uint32_t>(std::count_if(officers.begin(), officers.end(), [](const auto& o) {
            return o->eventOrder == 0;
        }));
    };
    // A frame steps 51 officers, so six frames make 306 and the cursor ends 6 past the start.
    // Those 6 were halted in the first frame, which is why the expected count stops at 300.
    const std::uint32_t cursors[] = {51, 102, 153, 204, 255, 6};
    std::uint32_t expected = 0;
    for (std::uint32_t cursor : cursors) {
        roster->UpdateOfficersSliced(kStep);
        expected = std::min(expected + 51, 300u);
        EXPECT_EQ(halted(), expected);
        EXPECT_EQ(roster->officerCursor, cursor);
    }
}

TEST_F(BattleRosterPassesTest, TheOfficerSliceFollowsAFinishedSquadSliceInTheCommonPasses) {
    ASSERT_NE(MakeMission(2), nullptr);
    COfficer* officer = AddOfficer(1);
    officer->behaviour = 3;
    officer->eventOrder = 1;
    AddDecidingSquads(1);
    roster->RunCommonPasses(kStep);
    EXPECT_EQ(CountDecided(), 1u);
    EXPECT_EQ(officer->eventOrder, 0) << "the officer's AI step halted it";
    // A timer that expires at once still lets the squad pass end in time, so the officer pass runs (and
    // stops before its first officer).
    officer->eventOrder = 1;
    TakeSeamCalls();
    pacing.polls = 0;
    pacing.limit = 0;
    roster->RunCommonPasses(kStep);
    EXPECT_EQ(CountDecided(), 0u);
    EXPECT_EQ(officer->eventOrder, 1);
    // One poll by each pass: both find the timer expired before their first item.
    EXPECT_EQ(pacing.polls, 2);
}

TEST_F(BattleRosterPassesTest, BothPauseBytesStopEverySlicedPass) {
    CBattleMission* mission = MakeMission(1);
    ASSERT_NE(mission, nullptr);
    COfficer* officer = AddOfficer(1);
    officer->behaviour = 3;
    AddController(1, 0);
    for (const auto& bytes : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
        officer->eventOrder = 1;
        mission->pauseBytes[0] = static_cast<std::uint8_t>(bytes.first);
        mission->pauseBytes[1] = static_cast<std::uint8_t>(bytes.second);
        const bool paused = bytes.first != 0 && bytes.second != 0;
        // With one entry per table, a cursor left over from the preceding pair is put back to it.
        roster->squadCursor = roster->officerCursor = roster->controllerCursor = 0;
        MarkThinkTime();
        // Paused, every pass answers at once that it finished; running, the answer is the wall clock's.
        const bool squadsDone = roster->UpdateSquadsSliced();
        const bool officersDone = roster->UpdateOfficersSliced(kStep);
        const bool controllersDone = roster->UpdateControllersSliced(kStep);
        if (paused) {
            EXPECT_TRUE(squadsDone && officersDone && controllersDone);
        }
        EXPECT_EQ(officer->eventOrder, paused ? 1 : 0);
        EXPECT_EQ(CountThoughts(), paused ? 0u : 1u);
    }
}

TEST_F(BattleRosterPassesTest, AfterTheControllerBudgetOnlyLowClassesOfTeamsOneAndTwoMoveAndTheCursorWaits) {
    // By table position, as team and class: 0 and 1 use up the two polls, 3 (1, 1) and 5 (2, 2)
    // still move after expiry, while 2 (0, 0) and 4 (2, 3) wait.
    AddController(1, 1);
    AddController(1, 1);
    AddController(0, 0);
    AddController(1, 1);
    AddController(2, 3);
    AddController(2, 2);
    pacing.limit = 2;
    MarkThinkTime();
    roster->UpdateControllersSliced(kStep);
    // Two updates in time, then of the rest only team 1 class 1 and team 2 class 2.
    EXPECT_EQ(CountThoughts(), 4u);
    // The cursor stays at the first controller that missed its turn in time, although later ones
    // moved, so that none is passed over.
    EXPECT_EQ(roster->controllerCursor, 2u);

    // The team-0 unit left behind is the first to update next frame; the cursor goes round to it again.
    pacing.limit = 1 << 30;
    MarkThinkTime();
    roster->UpdateControllersSliced(kStep);
    EXPECT_EQ(CountThoughts(), 6u);
    EXPECT_EQ(roster->controllerCursor, 2u);
}

TEST_F(BattleRosterPassesTest, WithoutAPacingTimerTheSlicesAreBoundByTheirCountsAlone) {
    roster->pacingExpiryPoll = nullptr;
    // Also requires that no real timer exists, as either one could cut the slice before its count
    // of 101.
    ASSERT_EQ(roster->pacingTimer, nullptr);
    AddDecidingSquads(120);
    roster->UpdateSquadsSliced();
    EXPECT_EQ(CountDecided(), 101u);
}

TEST_F(BattleRosterPassesTest, TheRealPacingTimerExpiresAfterItsBudgetAndArmingClearsTheExpiry) {
    roster->pacingExpiryPoll = nullptr;
    roster->pacingTimer = CThread::Create(GetPool(5));
    ASSERT_NE(roster->pacingTimer, nullptr);
    roster->ArmPacingTimer(333);
    // The wait is bounded at 5000 milliseconds so that a timer that does not fire fails the test
    // instead of hanging it.
    EXPECT_EQ(win32::WaitForSingleObject(roster->pacingTimer->GetElapsedEvent()->Get(), 5000),
              win32::WAIT_OBJECT_0);
    // The wait may already have consumed the signal, so it is set by hand; arming then has
    // something to clear.
    roster->pacingTimer->GetElapsedEvent()->Set();
    // The larger budget keeps the new expiry from arriving before the next line asks.
    roster->ArmPacingTimer(5000000);
    EXPECT_FALSE(roster->IsPacingTimerExpired());
    roster->pacingTimer->Stop();
    roster->pacingTimer = nullptr;
}

// ---- density grid ---------------------------------------------------------------------------------------

TEST_F(BattleRosterPassesTest, TheDensityGridCountsSquadsByCellTeamAndCrowdAndSkipsCellsOffTheGrid) {
    COfficer* free = AddOfficer(1);
    // A grid entry is the first cell coordinate times 28 plus the second: (3, 5) is entry 89 and
    // (27, 27) is 783, the last.
    free->ownSquad->routeCell[0] = 3;
    free->ownSquad->routeCell[1] = 5;
    // Kind 2 adds this squad to group 3 on top of groups 0 and 1.
    free->ownSquad->kind = 2;
    COfficer* bound = AddOfficer(2);
    bound->state |= COfficer::kStateHoldsArea;
    bound->ownSquad->routeCell[0] = 3;
    bound->ownSquad->routeCell[1] = 5;
    CSquad* atGate = AddSquad(1, 3, 5);
    // Squads at a gate are left out: with this one counted, team 1 would show 2 in the cell.
    atGate->flags |= CSquad::kAtGate;
    CSquad* negative = AddSquad(0, -1, 4);
    CSquad* beyond = AddSquad(0, 28, 2);
    AddSquad(0, 27, 27);

    roster->UpdateDensityGrid(0.1f, false);
    EXPECT_EQ(roster->densityGrid[3 * 28 + 5].groups[0][1], 0) << "not before half a second";
    // 0.1 and 0.4 add up to the half second, so the time has to be carried between calls.
    roster->UpdateDensityGrid(0.4f, false);

    const DensityCell& cell = roster->densityGrid[3 * 28 + 5];
    EXPECT_EQ(cell.groups[0][1], 1);
    EXPECT_EQ(cell.groups[0][2], 1);
    EXPECT_EQ(cell.groups[1][1], 1);
    EXPECT_EQ(cell.groups[3][1], 1);
    EXPECT_EQ(cell.groups[1][2], 0) << "an area-bound officer's squad counts in group 0 only";
    EXPECT_EQ(roster->densityGrid[27 * 28 + 27].groups[0][0], 1);
    // A negative cell moves the squad to (0, 0) without counting it; a cell at 28 is not counted anywhere.
    EXPECT_EQ(roster->densityGrid[0].groups[0][0], 0);
    EXPECT_EQ(negative->routeCell[0], 0);
    EXPECT_EQ(negative->routeCell[1], 0);
    // Of the six squads three count: the ones in (3, 5) apart from the one at the gate, and the
    // one in (27, 27).
    std::uint32_t total = 0;
    for (const DensityCell& c : roster->densityGrid)
        total += c.groups[0][0] + c.groups[0][1] + c.groups[0][2];
    EXPECT_EQ(total, 3u);
    EXPECT_EQ(beyond->routeCell[0], 28);

    // Counted from the next rebuild on.
    roster->UpdateDensityGrid(0.0f, true);
    EXPECT_EQ(roster->densityGrid[0].groups[0][0], 1);
}

// ---- player timers --------------------------------------------------------------------------------------

TEST_F(BattleRosterPassesTest, PlayerTimersCountDownAndStopAtZero) {
    auto player = std::make_unique<CBattlePlayer>();
    player->Init();
    player->attackTime = 0.05f;
    player->defenceTime = 0.01f;
    player->countdown = 1;
    ASSERT_TRUE(roster->playerTable.PushBack(player.get()));
    // 0.05 - 0.02 leaves 0.03, while 0.01 - 0.02 would go below zero and stops at 0. The countdown
    // drops by one per call, not by time.
    roster->UpdatePlayerTimers(kStep);
    EXPECT_FLOAT_EQ(player->attackTime, 0.03f);
    EXPECT_FLOAT_EQ(player->defenceTime, 0.0f);
    EXPECT_EQ(player->countdown, 0);
    roster->UpdatePlayerTimers(kStep);
    EXPECT_EQ(player->countdown, 0);
}

}  // namespace
