// The players' focus lock, their officers and companion rank, and the finisher's timeline.
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>

#include <gtest/gtest.h>

#include "app/pad_state.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/camera/camera_director.h"
#include "game/camera/effect_instance_pool.h"
#include "tests/support/effect_spawn_fixture.h"
#include "game/camera/effect_manager.h"
#include "game/data/character_resource_loader.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/render/post_effect_controller.h"
#include "tests/support/bare_post_effects.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/unit/paired_move_state.h"
#include "game/unit/unit.h"
#include "tests/game/battle/battle_frame_fixture.h"
#include "tests/support/sample_database_fixture.h"

namespace {

constexpr std::uint32_t kFocusButton = 1u << 6;
constexpr std::uint32_t kStatus1RankBonus = 0x400000;

class BattlePlayerStepsTest : public CBattleFrameFixture {
protected:
    void SetUp() override {
        CBattleFrameFixture::SetUp();
        if (HasFatalFailure()) return;
        director.setCount = 1;
        battle->cameraDirector = &director;
        battle->playerCount = 1;
        battle->cameraSet[0] = 0;
        battle->cameraSet[1] = CBattleManager::kNone;
        battle->padSlot[0] = 0;
        BattleManagerTable[kBattleManagerSlot] = battle.get();
    }
    void TearDown() override {
        GetPadState(0) = {};
        BattleManagerTable[kBattleManagerSlot] = nullptr;
        battle->cameraDirector = nullptr;
        ReleaseEffectManager();
        ReleaseEffectInstancePool();
        ReleaseCharacterResourceLoader();
        CBattleFrameFixture::TearDown();
    }

    // Unit 0 is player 0's at the origin; the others are targetable enemies at the given places (x, z).
    CUnit* MakeField(std::initializer_list<std::pair<float, float>> enemies) {
        CUnit* units = MakeUnits(1 + static_cast<std::int32_t>(enemies.size()));
        CUnit& player = units[0];
        player.kindFlags |= CUnit::kKindPlayer;
        player.identity.playerIndex = 0;
        player.status.statusFlags.words[0] |= CUnitStatus::kActive;
        battle->playerUnit[0] = &player;
        std::int32_t i = 1;
        for (const auto& [x, z] : enemies) {
            CUnit& enemy = units[i];
            enemy.identity.key = 100 + i;
            enemy.status.side = 1;
            enemy.status.unitClass = 2;
            enemy.status.statusFlags.words[0] |= CUnitStatus::kActive;
            enemy.position = {x, 0.0f, z, 1.0f};
            ++i;
        }
        return units;
    }
    void Press(CUnit& unit) { unit.input.buttonsPressed = kFocusButton; }
    // The right stick at (x, y) with the switch enabled.
    void Stick(CUnit& unit, float x, float y) {
        GetPadState(0).rightX = x;
        GetPadState(0).rightY = y;
        unit.input.aimActive = 1;
        unit.input.buttonsPressed = 0;
    }

    CCameraDirector director;
};

// Only a unit strictly within 2,000 horizontally is a candidate; height does not count, the nearest wins
// and the first found wins a tie.
TEST_F(BattlePlayerStepsTest, TheNearestCandidateLiesStrictlyWithinTwoThousand) {
    const struct {
        const char* what;
        std::initializer_list<std::pair<float, float>> enemies;
        std::int32_t chosen;  // unit index, -1 none
    } cases[] = {
        {"exactly 2,000 away", {{2000.0f, 0.0f}}, -1},
        {"just inside", {{1999.9f, 0.0f}}, 1},
        {"diagonal inside", {{1400.0f, 1400.0f}}, 1},
        {"the nearer of two", {{1500.0f, 0.0f}, {0.0f, -900.0f}}, 2},
        {"a tie keeps the first", {{0.0f, 800.0f}, {800.0f, 0.0f}}, 1},
        {"none", {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CUnit* units = MakeField(c.enemies);
        units[0].position = {0.0f, 5000.0f, 0.0f, 1.0f};
        CUnit* found = battle->FindNearestFocusCandidate(&units[0], 0);
        EXPECT_EQ(found, c.chosen < 0 ? nullptr : &units[c.chosen]);
    }
}

// A defeated or friendly unit is never a candidate, and the progress flag 0x80 allows none.
TEST_F(BattlePlayerStepsTest, OnlyTargetableUnitsAreCandidates) {
    ASSERT_EQ(CProgressRecord::Create(&recordHeap), 1);
    CUnit* units = MakeField({{100.0f, 0.0f}, {200.0f, 0.0f}, {300.0f, 0.0f}});
    units[1].status.side = 0;
    units[2].stateFlags.words[1] |= CUnit::kState1Defeated;
    EXPECT_EQ(battle->FindNearestFocusCandidate(&units[0], 0), &units[3]);
    GetProgressRecord()->battle.progressFlags |= 0x80;
    EXPECT_EQ(battle->FindNearestFocusCandidate(&units[0], 0), nullptr);
}

// Headings turn clockwise from +z toward +x: clockwise takes the least turn at or past the direction,
// counter-clockwise the least before it; the excluded key and units out of range are skipped.
TEST_F(BattlePlayerStepsTest, AngularNeighboursTurnEachWay) {
    CUnit* units = MakeField({{0.0f, 1000.0f}, {700.0f, 700.0f}, {1000.0f, 0.0f}, {-700.0f, 700.0f},
                              {0.0f, -2500.0f}});
    const zuno::S_VECTOR4 ahead = {0.0f, 0.0f, 1.0f, 0.0f};
    EXPECT_EQ(battle->FindAngularNeighbour(&units[0], ahead, units[1].identity.key, 0), &units[2]);
    EXPECT_EQ(battle->FindAngularNeighbour(&units[0], ahead, units[1].identity.key, 1), &units[4]);
    // Not excluding the unit straight ahead: it turns by 0 both ways.
    EXPECT_EQ(battle->FindAngularNeighbour(&units[0], ahead, -1, 0), &units[1]);
    EXPECT_EQ(battle->FindAngularNeighbour(&units[0], ahead, -1, 1), &units[1]);
    const zuno::S_VECTOR4 right = {1.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(battle->FindAngularNeighbour(&units[0], right, units[3].identity.key, 0), nullptr)
        << "nothing lies further clockwise within range but the unit behind, out of range";
}

// The focus button takes the nearest candidate and locks the unit on to it; again, it lets go; with no
// candidate in range the focus stays empty.
TEST_F(BattlePlayerStepsTest, TheFocusButtonTakesAndReleasesTheFocus) {
    CUnit* units = MakeField({{1500.0f, 0.0f}});
    CUnit& player = units[0];
    Press(player);
    battle->UpdateFocus(&player, 0);
    EXPECT_EQ(battle->focusUnit[0], &units[1]);
    EXPECT_EQ(player.lockTarget, &units[1]);
    EXPECT_FLOAT_EQ(player.focusPoint.x, 1500.0f);

    player.input.buttonsPressed = 0;
    units[1].position.x = 1200.0f;
    battle->UpdateFocus(&player, 0);
    EXPECT_FLOAT_EQ(player.focusPoint.x, 1200.0f) << "the focus point follows its unit";

    Press(player);
    battle->UpdateFocus(&player, 0);
    EXPECT_EQ(battle->focusUnit[0], nullptr);
    EXPECT_FLOAT_EQ(player.focusPoint.x, 0.0f);

    units[1].position.x = 2500.0f;
    battle->UpdateFocus(&player, 0);
    EXPECT_EQ(battle->focusUnit[0], nullptr) << "nothing in range";
    EXPECT_EQ(battle->nearestFocusCandidate[0], nullptr);
}

// A focus that is defeated is dropped; a player without a camera set keeps no focus point.
TEST_F(BattlePlayerStepsTest, ALostFocusIsReleased) {
    CUnit* units = MakeField({{500.0f, 0.0f}});
    battle->focusUnit[0] = &units[1];
    units[1].stateFlags.words[1] |= CUnit::kState1Defeated;
    battle->UpdateFocus(&units[0], 0);
    EXPECT_EQ(battle->focusUnit[0], nullptr);

    units[0].focusPoint = {1.0f, 2.0f, 3.0f, 1.0f};
    battle->cameraSet[0] = CBattleManager::kNone;
    battle->UpdateFocus(&units[0], 0);
    EXPECT_FLOAT_EQ(units[0].focusPoint.x, 0.0f);
}

// A stick held right switches once, clockwise; it switches again only after coming back inside +-0.7;
// left switches counter-clockwise.
TEST_F(BattlePlayerStepsTest, TheStickSwitchesOncePerPush) {
    CUnit* units = MakeField({{0.0f, 1000.0f}, {700.0f, 700.0f}, {1000.0f, 0.0f}, {-700.0f, 700.0f}});
    CUnit& player = units[0];
    battle->focusUnit[0] = &units[1];
    const struct {
        float x;
        float y;
        CUnit* focus;
    } frames[] = {
        {1.0f, 0.0f, &units[2]},  {1.0f, 0.2f, &units[2]}, {0.5f, 0.6f, &units[2]},
        {0.9f, -0.1f, &units[3]}, {-1.0f, 0.0f, &units[2]}, {-1.0f, 0.0f, &units[2]},
    };
    int frame = 0;
    for (const auto& f : frames) {
        SCOPED_TRACE(frame++);
        Stick(player, f.x, f.y);
        battle->UpdateFocus(&player, 0);
        EXPECT_EQ(battle->focusUnit[0], f.focus);
    }
}

// An officer joins a player's list only while active and eligible; the 17th is dropped; the player flag
// marks it as the player's.
TEST_F(BattlePlayerStepsTest, OfficerListsTakeEligibleOfficersUpToSixteen) {
    CSquad squad;
    squad.flags = CSquad::kActive;
    COfficer officers[17];
    for (COfficer& officer : officers) {
        officer.state = COfficer::kStateExists;
        officer.gaugeLevel = 2;
        officer.AddSquad(&squad);
    }
    officers[0].gaugeLevel = 1;
    battle->RegisterOfficerForPlayer(1, &officers[0]);
    EXPECT_EQ(battle->officerBlocks[1].count, 0) << "below rank 2";
    for (COfficer& officer : officers) battle->RegisterOfficerForPlayer(1, &officer);
    EXPECT_EQ(battle->officerBlocks[1].count, 16);
    EXPECT_EQ(battle->officerBlocks[1].officerList[15], &officers[16]);
    EXPECT_TRUE(officers[16].IsRegisteredForPlayer(1)) << "flagged even when the list was full";
}

// The selected officer's rank from 3 gives the player's unit a bonus of rank - 2; rank 2 none; a full
// gauge none.
TEST_F(BattlePlayerStepsTest, TheCompanionsRankGivesABonusFromRankThree) {
    CUnit* units = MakeField({});
    CSquad squad;
    squad.flags = CSquad::kActive;
    COfficer officer;
    officer.state = COfficer::kStateExists;
    officer.AddSquad(&squad);
    const struct {
        std::uint8_t rank;
        std::uint8_t gaugeFull;
        std::uint8_t bonus;
    } cases[] = {{2, 0, 0}, {3, 0, 1}, {5, 0, 3}, {4, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rank);
        battle->officerBlocks[0] = {};
        officer.gaugeLevel = c.rank;
        units[0].status.gaugeFull = c.gaugeFull;
        battle->RegisterOfficerForPlayer(0, &officer);
        battle->RefreshPlayerOfficers();
        EXPECT_EQ(battle->officerBlocks[0].selectedOfficer, &officer);
        EXPECT_EQ(units[0].status.companionRankBonus, c.bonus);
        EXPECT_EQ(units[0].status.statusFlags.HasAny(0, kStatus1RankBonus), c.bonus != 0);
    }
    // The officer withdraws: the selection goes, the unit loses its rank and is flagged for a reset.
    officer.state |= COfficer::kStateWithdrawn;
    battle->RefreshPlayerOfficers();
    EXPECT_EQ(battle->officerBlocks[0].selectedOfficer, nullptr);
    EXPECT_EQ(units[0].identity.rank, 255);
    EXPECT_EQ(units[0].status.companionRankBonus, 0);
    EXPECT_TRUE(units[0].status.statusFlags.HasAny(0x200000, 0));
}

// Candidates fill the list in order; once full, a new unit replaces the first one that slides heavier,
// and is dropped when none does.
TEST_F(BattlePlayerStepsTest, AFullCandidateListKeepsTheLighterUnits) {
    std::unique_ptr<CUnit[]> units(new CUnit[CBattleManager::kFinisherCandidates + 2]);
    for (std::int32_t i = 0; i < CBattleManager::kFinisherCandidates; ++i) {
        units[i].slideWeight = 1.0f;
        battle->AddFinisherCandidate(&units[i], 3);
    }
    CUnit& late = units[CBattleManager::kFinisherCandidates];
    late.slideWeight = 1.0f;
    battle->AddFinisherCandidate(&late, 0);
    for (CUnit* slot : battle->finisherCandidates[0]) EXPECT_NE(slot, &late) << "the 159th is dropped";
    units[40].slideWeight = 3.0f;
    CUnit& light = units[CBattleManager::kFinisherCandidates + 1];
    light.slideWeight = 2.0f;
    battle->AddFinisherCandidate(&light, 0);
    EXPECT_EQ(battle->finisherCandidates[0][40], &light);
    for (CUnit*& slot : battle->finisherCandidates[0]) slot = nullptr;
}

// A players' reset (battle state 0x2000) cuts a running group special short, and takes a unit out of its
// paired move; either way the unit's attacks end and it is reset.
TEST_F(BattlePlayerStepsTest, AResetEndsARunningGroupSpecialOrPairedMove) {
    constexpr std::uint32_t kPlayersReset = 0x2000;
    constexpr std::uint32_t kUnitReset = 0x20000000;
    CUnit& player = MakeField({})[0];
    battle->groupSpecial.state[0] = 0;
    battle->stateFlags |= kPlayersReset;
    battle->UpdatePlayerStates();
    EXPECT_EQ(battle->groupSpecial.state[0], CGroupSpecial::kIdle);
    EXPECT_NE(player.requestFlags.words[0] & kUnitReset, 0u);

    player.requestFlags = {};
    player.pairedRole = 5;
    battle->stateFlags |= kPlayersReset;
    battle->UpdatePlayerStates();
    EXPECT_EQ(player.pairedRole, 0);
    EXPECT_NE(player.requestFlags.words[0] & kUnitReset, 0u);
}

// A command given to the unit's officer (its value 0 or more) is spent once the unit has carried it out: the
// unit is reset and, with a full gauge, told its gauge is ready again.
TEST_F(BattlePlayerStepsTest, ACarriedOutCommandIsSpentAndResetsTheUnit) {
    constexpr std::uint32_t kUnitReset = 0x20000000;
    constexpr std::uint32_t kGaugeReadyEvent = 0x400;
    CUnit& player = MakeField({})[0];
    CUnitController controller;
    COfficer officer;
    controller.officer = &officer;
    player.status.controller = &controller;
    player.status.gaugeFull = 1;
    officer.holdReleaseValue = 0.0f;
    battle->UpdatePlayerStates();
    EXPECT_FLOAT_EQ(officer.holdReleaseValue, -1.0f);
    EXPECT_NE(player.requestFlags.words[0] & kUnitReset, 0u);
    EXPECT_NE(player.attackEvents & kGaugeReadyEvent, 0u);

    // Nothing to spend and nothing flagged: the unit is left alone.
    player.requestFlags = {};
    player.attackEvents = 0;
    battle->UpdatePlayerStates();
    EXPECT_EQ(player.requestFlags.words[0] & kUnitReset, 0u);
    EXPECT_EQ(player.attackEvents, 0u);
}

// The end of the final strike starts the paired move's screen effect (preset 7, running its delay, fade-in,
// hold and fade-out); a reset takes the unit out of its paired move and ends the effect. The officers who
// took part are marked, and a group of four counts as the full group.
TEST_F(BattlePlayerStepsTest, APairedMovesScreenEffectRunsFromTheFinalStrikeUntilAReset) {
    CBarePostEffects postEffects;
    CPostEffectController* post = GetPostEffectController();
    CUnit* units = MakeField({{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}});
    CUnit& player = units[0];
    CUnit& partner = units[1];
    for (std::int32_t i = 0; i < 4; ++i) battle->officerBlocks[0].officers[i] = &units[1 + i];
    battle->officerBlocks[0].count = 4;
    player.companionUnit = &partner;
    player.pairedRole = CPairedMoveState::kRoleFinalStrike;
    partner.pairedRole = CPairedMoveState::kRoleFinalStrike;
    battle->pairedMove.phase = 5;
    battle->pairedMove.Update(1.0f / 60, &player, &partner);
    EXPECT_EQ(player.pairedRole, CPairedMoveState::kRoleClosing);
    const COneShotPostEffectSlot& slot = post->slots[0][CPostEffectController::kPairedMoveSlot];
    EXPECT_FLOAT_EQ(slot.weight, 0.9f);
    EXPECT_FLOAT_EQ(slot.remaining, 0.52f + 0.1f + 0.82f + 0.32f);

    // The closing motion ends the move.
    battle->pairedMove.Update(1.0f / 60, &player, &partner);
    EXPECT_EQ(player.pairedRole, 0);
    EXPECT_EQ(game->fullGroupUsed, 1);
    for (std::int32_t i = 1; i <= 4; ++i) EXPECT_NE(units[i].pairFlags & 0x4000, 0u);

    player.pairedRole = CPairedMoveState::kRoleWaiting;
    battle->stateFlags |= 0x2000;
    battle->UpdatePlayerStates();
    EXPECT_EQ(player.pairedRole, 0);
    EXPECT_FLOAT_EQ(slot.remaining, -1.0f);
}

// A paired move that begins counts one use for its player and one for each officer's character in the group,
// at most 200; a character beyond the progress record's characters has no counter.
TEST_F(BattlePlayerStepsTest, APairedMoveCountsItsUsesUpTo200) {
    ASSERT_EQ(CProgressRecord::Create(&recordHeap), 1);
    CProgressRecord* record = GetProgressRecord();
    CUnit* units = MakeField({{0.0f, 0.0f}, {0.0f, 0.0f}});
    CUnit& player = units[0];
    CUnit& partner = units[1];
    player.kindFlags |= CUnit::kKindPlayerSlot;
    partner.pairFlags = 0x100;
    partner.identity.groupSlot = 0;
    COfficer known;
    COfficer unknown;
    known.characterId = 5;
    unknown.characterId = CCharacterProgress::kCount;
    SOfficerBlock& block = battle->officerBlocks[0];
    block.count = 2;
    block.officerList[0] = &known;
    block.officerList[1] = &unknown;
    block.officers[0] = &partner;
    block.officers[1] = &units[2];
    record->pairedUseCounts[5][0] = 198;
    for (const std::uint8_t expected : {199, 200, 200}) {
        player.pairedRole = CPairedMoveState::kRoleRequested;
        player.companionUnit = &partner;
        battle->pairedMove.Update(1.0f / 60, &player, &partner);
        EXPECT_NE(player.pairedRole, CPairedMoveState::kRoleRequested) << "the move began";
        EXPECT_EQ(record->pairedUseCounts[5][0], expected);
    }
    EXPECT_EQ(record->pairedMoveCounts[0], 3);
    EXPECT_EQ(record->pairedUseCounts[5][1], 0) << "player 1 made none";
    player.pairedRole = 0;
    partner.pairedRole = 0;
}

class FinisherTest : public BattlePlayerStepsTest {
protected:
    void SetUp() override {
        BattlePlayerStepsTest::SetUp();
        if (HasFatalFailure()) return;
        MakeBattleSingletons();
        ASSERT_NE(CreateEffectInstancePool(&recordHeap), nullptr);
        ASSERT_NE(CreateEffectManager(&recordHeap), nullptr);
        ASSERT_TRUE(spawns.SetUp(GetEffectManager(), GetEffectInstancePool(), &recordHeap,
                                 std::vector<std::uint16_t>(256, 0), 1));
    }
    void TearDown() override {
        spawns.Release();
        BattlePlayerStepsTest::TearDown();
    }
    void MakeBattleSingletons() {
        ASSERT_EQ(CProgressRecord::Create(&recordHeap), 1);
        ASSERT_NE(CreateBattleMission(&recordHeap, &recordHeap), nullptr);
    }
    // Runs the finisher for `seconds` in steps of a 60th, as the battle frame does.
    void Run(float seconds) {
        for (float t = 0.0f; t < seconds - 1e-4f && battle->finisher.duration > 0.0f; t += 1.0f / 60.0f)
            battle->TickFinisher(1.0f / 60.0f);
    }

    CUnitController controller;
    COfficer leader;
    CEffectSpawnFixture spawns;
};

// A leader's unit whose controller has state bit 23 gets the 2-second flashing finisher; any other the
// 1-second one; both slow time to 0.2 and end by themselves.
TEST_F(FinisherTest, ALeaderFlashesForTwoSecondsAPlainUnitSlowsForOne) {
    CUnit* units = MakeField({{300.0f, 0.0f}});
    CUnit& target = units[1];
    for (const bool lead : {true, false}) {
        SCOPED_TRACE(lead);
        leader.state = lead ? COfficer::kStateLeader : 0;
        controller.state = CUnitController::kStateBit23;
        controller.officer = &leader;
        target.status.controller = &controller;
        ASSERT_EQ(battle->StartPlayerFinisher(&target, 0), 1);
        EXPECT_FLOAT_EQ(battle->finisher.duration, lead ? 2.0f : 1.0f);
        EXPECT_EQ(battle->finisher.flash, lead ? 1 : 0);
        EXPECT_FLOAT_EQ(battle->timeScale, 0.2f);
        EXPECT_FLOAT_EQ(battle->timeScaleTimer, lead ? 2.0f : 1.0f);
        EXPECT_NE(battle->finisher.effects[0], nullptr);
        GetBattleMission()->state = CBattleMission::kStateRunning;
        Run(2.5f);
        EXPECT_EQ(battle->finisher.unit, nullptr) << "ended";
        EXPECT_EQ(battle->finisher.effects[0], nullptr);
    }
}

// At the battle's win the flashing finisher freezes time for its last second, flags the battle's end and
// gives the HUD its end mode; the end clears the flag.
TEST_F(FinisherTest, AtTheWinAFlashingFinisherFreezesItsLastSecond) {
    CUnit* units = MakeField({{300.0f, 0.0f}});
    leader.state = COfficer::kStateLeader;
    controller.state = CUnitController::kStateBit23;
    controller.officer = &leader;
    units[1].status.controller = &controller;
    GetBattleMission()->state = CBattleMission::kStateWon;
    ASSERT_EQ(battle->StartPlayerFinisher(&units[1], 0), 1);
    Run(0.9f);
    EXPECT_FLOAT_EQ(battle->timeScale, 0.2f) << "still slowed";
    Run(0.2f);
    EXPECT_FLOAT_EQ(battle->timeScale, 0.0f);
    EXPECT_LE(battle->timeScaleTimer, 1.0f) << "frozen for what is left";
    EXPECT_GT(battle->timeScaleTimer, 1.0f - 1.0f / 60.0f);
    EXPECT_NE(battle->stateFlags & CBattleManager::kStateFlag40, 0u);
    EXPECT_EQ(GetProgressRecord()->hudMode, 5u);
    EXPECT_NE(battle->finisher.effects[1], nullptr);
    Run(1.0f);
    EXPECT_EQ(battle->finisher.duration, 0.0f);
    EXPECT_EQ(battle->stateFlags & CBattleManager::kStateFlag40, 0u);
}

// Refusals answer 0 and change nothing: the battle is over, player 0's unit is in a paired move, the
// battle camera motion already runs.
TEST_F(FinisherTest, RefusalsChangeNothing) {
    CUnit* units = MakeField({{300.0f, 0.0f}});
    const SFinisherBlock before = battle->finisher;
    GetProgressRecord()->battle.progressFlags |= 0x8000;
    EXPECT_EQ(battle->StartPlayerFinisher(&units[1], 0), 0);
    EXPECT_EQ(battle->StartFinisher(&units[1], 0, 0, 1.0f, 0.5f, 1), 0);
    GetProgressRecord()->battle.progressFlags = 0;
    units[0].pairedRole = 1;
    EXPECT_EQ(battle->StartPlayerFinisher(&units[1], 0), 0);
    units[0].pairedRole = 0;
    EXPECT_EQ(battle->StartFinisher(&units[1], 0, CCharacterResourceLoader::kFinisherEffects, 1.0f, 0.5f, 1), 0)
        << "no such finisher effect";
    EXPECT_EQ(battle->StartFinisher(&units[1], 0, -1, 1.0f, 0.5f, 1), 0);
    director.sets[0].mode = kCameraModeBattleMotion;
    EXPECT_EQ(battle->StartPlayerFinisher(&units[1], 1), 0);
    EXPECT_EQ(battle->finisher.unit, before.unit);
    EXPECT_FLOAT_EQ(battle->timeScale, 1.0f);
    EXPECT_FLOAT_EQ(battle->finisher.duration, 0.0f);
}

// A scripted finisher takes its length from the finisher effect data, at most that; one that ends the
// battle starts the finish countdown.
TEST_F(FinisherTest, AScriptedFinisherTakesItsLengthFromTheEffectData) {
    CUnit* units = MakeField({{300.0f, 0.0f}});
    CCharacterResourceLoader* loader = CreateCharacterResourceLoader(&recordHeap);
    ASSERT_NE(loader, nullptr);
    loader->finisherFadeDuration = 1.5f;
    battle->allocator = &recordHeap;
    ASSERT_EQ(battle->StartFinisher(&units[1], 1, 0, 4.0f, 0.5f, 0), 1);
    EXPECT_FLOAT_EQ(battle->finisher.duration, 1.5f);
    EXPECT_FLOAT_EQ(battle->timeScale, 0.5f);
    EXPECT_FLOAT_EQ(battle->finishCountdown, 5.0f);
    EXPECT_EQ(battle->finisher.effects[0], nullptr) << "the battle's end shows no finisher effect";
    battle->EndFinisher();
    ASSERT_EQ(battle->StartFinisher(&units[1], 0, 0, -1.0f, 0.5f, 0), 1);
    EXPECT_FLOAT_EQ(battle->finisher.duration, 1.5f);
    EXPECT_EQ(battle->StartFinisher(&units[1], 0, 0, 1.0f, 0.5f, 0), 0) << "one already runs";
}

class CompanionRankTest : public CSampleDatabaseFixture {
protected:
    CompanionRankTest() : CSampleDatabaseFixture("companion_rank") {}
};

// The selected companion gives the player's unit the rank and rank flag of its character's row; a character
// beyond the rows gives no rank; without a companion the unit has none.
TEST_F(CompanionRankTest, TheCompanionsCharacterRowGivesTheUnitsRank) {
    auto battle = std::make_unique<CBattleManager>();
    std::unique_ptr<CUnit> unit(new CUnit());
    battle->playerUnit[0] = unit.get();
    COfficer officer;
    battle->officerBlocks[0].selectedOfficer = &officer;
    database->entryRows[3].byte14 = 4;
    const struct {
        std::uint16_t character;
        std::uint8_t flagByte;
        std::uint8_t rank;
        std::uint8_t rankFlag;
    } cases[] = {{3, 1, 4, 1}, {3, 2, 4, 0}, {static_cast<std::uint16_t>(std::size(database->entryRows)), 1, 255, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.character);
        officer.characterId = c.character;
        database->entryRows[3].bytes50[0] = c.flagByte;
        battle->UpdateSelectedOfficer(0);
        EXPECT_EQ(unit->identity.rank, c.rank);
        EXPECT_EQ(unit->identity.rankFlag, c.rankFlag);
    }
    battle->officerBlocks[0].selectedOfficer = nullptr;
    battle->UpdateSelectedOfficer(0);
    EXPECT_EQ(unit->identity.rank, 255);
    EXPECT_EQ(unit->identity.rankFlag, 0);
}

}  // namespace
