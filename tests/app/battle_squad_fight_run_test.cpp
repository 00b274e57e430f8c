// Squads fighting on the sample battle as a new player meets them: two troops that are not on the field
// exchange blows until one breaks, and a unit of a troop on the field falls to a blow.
#include <cstdint>

#include <gtest/gtest.h>

#include "battle_play_fixture.h"
#include "game/battle/battle_mission.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/squad_ai.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"
#include "tests/support/officer_spawn_records.h"
#include "tests/support/sample_battle.h"

namespace {

class BattleSquadFightRunTest : public CBattlePlayFixture {
protected:
    void SetUp() override {
        CBattlePlayFixture::SetUp();
        if (HasFatalFailure()) return;
        LoadBattle(1);
        if (HasFatalFailure()) return;
        // The set-up's squads, strong enough to fight, would fall on the test's troops.
        const char* failure = TakeOtherComputerSquadsOutOfPlay();
        ASSERT_EQ(failure, nullptr) << failure;
        ExpectSetUpPlayerSquads();
        if (HasFatalFailure()) return;
        EnterBattleState();
        PlayUntilItPlays();
    }

    // A computer officer of the side code's team with one squad of its own at the point (100-unit steps),
    // with the strengths given and plain fighting values.
    static CSquad* AddTroop(std::uint8_t side, std::uint16_t x, std::uint16_t z, std::int32_t leaderMax,
                            std::int32_t poolMax, std::int16_t attack) {
        CBattleRoster* roster = GetBattleRoster();
        COfficer* officer = COfficer::Create(roster->allocator);
        if (officer == nullptr) return nullptr;
        const auto record = MakeSpawnRecord({.character = kSampleOfficerCharacter, .x = x, .z = z, .side = side});
        if (officer->Spawn(static_cast<std::uint32_t>(roster->officerTable.count), record.data(), 0) != 1 ||
            !roster->officerTable.PushBack(officer)) {
            return nullptr;
        }
        CSquad* squad = CSquad::Create(roster->allocator);
        if (squad == nullptr || !roster->squadTable.PushBack(squad)) return nullptr;
        squad->SetUp(static_cast<std::uint32_t>(roster->squadTable.count - 1), officer, 0);
        officer->AddSquad(squad);
        officer->ownSquad = squad;
        // The officer is on the field.
        officer->state &= ~COfficer::kStateWithdrawn;
        squad->flags = CSquad::kActive | CSquad::kOfficerLed;
        squad->kind = 2;
        squad->leaderMax = squad->leaderStrength = squad->leaderPrevious = leaderMax;
        squad->poolMax = squad->poolStrength = poolMax;
        squad->memberCount = squad->membersLeft = 4;
        squad->attack = squad->defence = attack;
        squad->attackPercent = squad->defencePercent = 100;
        squad->damageDealtScale = squad->damageTakenScale = 1.0f;
        squad->PlaceAt(officer->homePos[0], officer->homePos[1]);
        return squad;
    }
};

TEST_F(BattleSquadFightRunTest, TwoTroopsExchangeBlowsUntilTheWeakerBreaksAndItsDefeatIsCounted) {
    CWatchdog watchdog("the troops' fight");
    if (HasFatalFailure()) return;
    constexpr std::uint8_t kTeam0Side = 1;
    constexpr std::uint8_t kTeam1Side = 3;
    CSquad* strong = AddTroop(kTeam0Side, 40, 40, 400, 200, 60);
    CSquad* weak = AddTroop(kTeam1Side, 40, 40, 60, 40, 20);
    ASSERT_NE(strong, nullptr);
    ASSERT_NE(weak, nullptr);
    ASSERT_EQ(strong->leader->team, 0);
    ASSERT_EQ(weak->leader->team, 1);
    // They stay off the field, near the players as they are: the unit budget never makes their members units.
    for (CSquad* troop : {strong, weak}) troop->leader->extA |= std::uint64_t{1} << COfficer::kExtBit38;
    // Both stand in one cell and follow each other into the fight.
    strong->Follow(weak->ownIndex);
    weak->Follow(strong->ownIndex);
    strong->orderKind = weak->orderKind = CSquadAi::kEngaged;
    strong->AddFollower(weak);
    weak->AddFollower(strong);

    CBattleMission* mission = GetBattleMission();
    // The fight runs between the members' bodies, longer than the sample mission's ten seconds to its
    // victory: the mission's events are taken out so that the battle goes on until the fight ends.
    const std::uint32_t eventGroups = mission->eventGroupCount;
    mission->eventGroupCount = 0;
    const std::uint16_t weakKind = weak->leader->kind;
    const std::uint16_t defeatsBefore = mission->defeatCounts[weakKind * 3 + 1];
    std::int32_t lowestPool = weak->poolStrength;
    bool poolFell = false;
    for (int frame = 0; frame < 60 * 120 && (weak->flags & CSquad::kOutOfPlay) == 0; ++frame) {
        Frame();
        if (weak->poolStrength < lowestPool) {
            poolFell = true;
            lowestPool = weak->poolStrength;
        }
    }
    mission->eventGroupCount = eventGroups;
    EXPECT_TRUE(poolFell) << "the blows wear the pool down";
    ASSERT_NE(weak->flags & CSquad::kOutOfPlay, 0u) << "the weaker troop broke";
    EXPECT_NE(weak->flags & CSquad::kLeaderLost, 0u);
    EXPECT_EQ(weak->killerOfficer, strong->leader->ownIndex);
    EXPECT_NE(weak->leader->HasStateBit4(), 0) << "its officer is defeated";
    EXPECT_EQ(weak->leader->defeater, strong->leader->ownIndex);
    EXPECT_EQ(mission->defeatCounts[weakKind * 3 + 1], defeatsBefore + 1);
    EXPECT_GT(strong->leader->koCount, 0u) << "the winner counts its kills";
    EXPECT_EQ(strong->flags & CSquad::kOutOfPlay, 0u);
}

TEST_F(BattleSquadFightRunTest, AUnitSetToZeroHealthLeavesItsSlotAndCreditsItsKiller) {
    CWatchdog watchdog("a unit's fall");
    if (HasFatalFailure()) return;
    CSquad* ours = AddTroop(1, 40, 40, 400, 200, 60);
    CSquad* theirs = AddTroop(3, 41, 40, 400, 200, 60);
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(theirs, nullptr);
    ours->maxLive = theirs->maxLive = 8;
    CUnitController* killer = ours->members[1] = GetBattleRoster()->TakeFreeController();
    CUnitController* victim = theirs->members[1] = GetBattleRoster()->TakeFreeController();
    ASSERT_EQ(BindSampleUnit(killer, ours, 1, SpawnAt(4000.0f, 4000.0f)), 1);
    ASSERT_EQ(BindSampleUnit(victim, theirs, 1, SpawnAt(4100.0f, 4000.0f)), 1);
    ASSERT_NE(killer->unit, nullptr);
    ASSERT_NE(victim->unit, nullptr);
    killer->unit->status.controller = killer;
    victim->unit->status.controller = victim;
    victim->maxHealth = victim->health = 100;
    theirs->flags |= CSquad::kSpawned;
    const std::uint32_t kills = ours->leader->koCount;

    victim->ApplyHealth(killer, 0, 0);
    EXPECT_NE(victim->IsDefeated(), 0);
    EXPECT_EQ(victim->lastAttacker, killer);
    EXPECT_EQ(ours->leader->koCount, kills + 1) << "the killer's officer counts the defeat";
    EXPECT_EQ(victim->unit->killer, killer->unit);
    // The unit's fall ends with its removal (its finishing reaction is the unit's own); the roster then takes
    // the controller back out of its slot.
    victim->unit->RequestRemove(0);
    for (int frame = 0; frame < 600 && theirs->members[1] != nullptr; ++frame) Frame();
    EXPECT_EQ(theirs->members[1], nullptr) << "the fallen unit left its slot";
    EXPECT_EQ(theirs->membersLeft, 3);
}

// The sample battle as it opens, the computer's squads on the field.
class BattleFieldRunTest : public CBattlePlayFixture {};

// The unit budget brings the computer's squads near the players onto the field: every active controller
// stands with its unit, the enemy's among them, and a squad beyond the request range of both players keeps
// its members off it. The run stops as soon as the squads' units stand.
TEST_F(BattleFieldRunTest, TheComputersSquadsNearThePlayersComeOntoTheFieldAsUnits) {
    constexpr float kRequestRange = 8000.0f;
    LoadBattle(1, EComputerSquads::kOnField);
    if (HasFatalFailure()) return;
    ExpectSetUpPlayerSquads();
    if (HasFatalFailure()) return;
    EnterBattleState();
    if (HasFatalFailure()) return;
    CWatchdog watchdog("the squads' spawn");
    CBattleRoster* roster = GetBattleRoster();
    const CUnitManager* units = GetBattleManager()->unitManager;
    const std::uint8_t players = roster->GetPlayer(0)->controller->officer->team;
    const auto enemyUnits = [&] {
        std::int32_t count = 0;
        for (std::int32_t i = 0; i < roster->activeControllers.count; ++i) {
            const auto* controller = static_cast<const CUnitController*>(roster->activeControllers.items[i]);
            if (controller->unit != nullptr && controller->officer != nullptr && controller->officer->team != players)
                ++count;
        }
        return count;
    };
    CStateBattle* state = BattleState();
    ASSERT_NE(state, nullptr);
    for (int frame = 0; frame < kFrames && (enemyUnits() == 0 || units->liveUnitCount != roster->activeControllers.count);
         ++frame) {
        if ((state->flags & CStateBattle::kFlagCardShown) != 0)
            GetPadState(0).pressed = static_cast<std::uint32_t>(ConfirmButtonSetting);
        Frame();
        GetPadState(0).pressed = 0;
    }
    EXPECT_GT(enemyUnits(), 0) << "the enemy's squads near the players are on the field";
    EXPECT_EQ(units->liveUnitCount, roster->activeControllers.count) << "every controller in play has its unit";
    EXPECT_GT(units->liveUnitCount, 2) << "more than the players' leaders";
    for (std::int32_t i = 0; i < roster->squadTable.count; ++i) {
        const auto* squad = static_cast<const CSquad*>(roster->squadTable.items[i]);
        if ((squad->flags & CSquad::kPlayerSquad) != 0) continue;
        if ((squad->flags & CSquad::kSpawned) != 0) {
            EXPECT_LE(squad->playerDistance, kRequestRange) << "squad " << i;
        } else if (squad->playerDistance > kRequestRange) {
            for (const CUnitController* member : squad->members) EXPECT_EQ(member, nullptr) << "squad " << i;
        }
    }
}

}  // namespace
