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

}  // namespace
