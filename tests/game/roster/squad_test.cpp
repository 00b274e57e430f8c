/*
 * Drives CSquad through its life on a battle roster: members are spawned from a small controller
 * pool and handed back, strength is shared out and clamped, records are written and read as bytes,
 * and squads are placed in cells and stepped toward targets. SquadTest builds the roster and owns
 * the officers and squads its helpers make, while SquadStatsTest adds a parameter database and a
 * progress record whose rows a test writes before it asks for derived stats. Tests that spawn real
 * units call StartUnitSpawns first and return if it failed, since a fatal gtest assertion leaves
 * just the function it stands in. Teardown frees the squads, then the officers, then the roster,
 * and finally checks that nothing remains under the game's allocation tag.
 */
#include "game/roster/squad.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/game_object.h"
#include "math/byte_reader.h"
#include "math/vector_math.h"
#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "game/battle/battle_mission.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/roster_stats.h"
#include "game/roster/squad_ai.h"
#include "game/roster/unit_controller.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "game/unit/unit_manager.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/sample_database_fixture.h"
#include "tests/support/unit_battle_fixture.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_texts.h"

namespace {

// A roster whose pool holds controllers 0..kControllers-1, the officers and squads a test makes, and the
// battle allocator (pool 5) behind all of them.
class SquadTest : public CUnitBattleFixture {
protected:
    // Small enough for a test to drain. With controllers 0 and 1 held back for players, ten are
    // left, so a squad of eight bodies leaves two for the next squad.
    static constexpr std::int32_t kControllers = 12;

    SquadTest() : CUnitBattleFixture("squad_") {}

    // Trims the new roster's pool to kControllers entries and remembers each remaining controller,
    // so that a test can still reach a controller after a spawn has taken it out of the pool.
    void SetUp() override {
        CUnitBattleFixture::SetUp();
        allocator = GetPool(CPtrArray::kStoragePool);
        CBattleRoster::Create(allocator);
        roster = GetBattleRoster();
        ASSERT_NE(roster, nullptr);
        // The roster's own controllers 0..kControllers-1 stay pooled; the rest go.
        ASSERT_GE(roster->controllerPool.count, kControllers);
        // The surplus controllers are destroyed while the count still covers them. Lowering the
        // count afterwards drops their dangling pointers from the table.
        for (std::int32_t i = kControllers; i < roster->controllerPool.count; ++i) {
            CUnitController::Destroy(allocator,
                                     static_cast<CUnitController*>(roster->controllerPool.items[i]));
        }
        roster->controllerPool.count = kControllers;
        for (std::int32_t i = 0; i < kControllers; ++i) {
            controllers.push_back(static_cast<CUnitController*>(roster->controllerPool.items[i]));
        }
    }

    // Squads go while their officers and the roster still exist. The byte check has to follow the
    // roster's release, as the controllers are counted until then, and the base teardown comes
    // last because the check still reads the allocator.
    void TearDown() override {
        for (CSquad* squad : squads) CSquad::Destroy(squad, allocator);
        for (COfficer* officer : officers) DeleteGameObject(officer, allocator);
        // The squads are the test's; the roster releases its controllers, active or pooled.
        roster->squadTable.count = 0;
        ReleaseBattleRoster();
        EXPECT_EQ(allocator->BytesInUseByTag(kGameAllocInfo.tag), 0);
        // The flag is raised after the database was created, so a test that never asked for unit
        // spawns, or whose start failed, releases nothing here.
        if (spawnsStarted) {
            ReleaseParamDatabase();
            ReleaseAllTextTables();
        }
        CUnitBattleFixture::TearDown();
    }

    // A battle with its unit manager over the sample databases, so that members spawn their units.
    void StartUnitSpawns() {
        // The sample files go in before the battle and the database are started, so that whatever
        // is loaded from here on can find them.
        content::AddSampleParamFiles(files);
        content::AddSampleTexts(files);
        StartBattle();
        // A fatal assertion inside StartBattle returns from StartBattle alone, so the failure has
        // to be picked up here. Callers of this method make the same check for the same reason.
        if (HasFatalFailure()) return;
        ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
        spawnsStarted = true;
    }
    // Tells TearDown that the parameter database and the texts are there to be released.
    bool spawnsStarted = false;

    // The fixture keeps ownership: the officer is deleted in TearDown, after the squads that point
    // to it. Fields beyond the two arguments are left for the test to set before it spawns or
    // initialises a squad.
    COfficer* MakeOfficer(std::uint64_t state, std::uint8_t playerIndex) {
        COfficer* officer = NewGameObject<COfficer>(allocator);
        officer->state = state;
        officer->playerIndex = playerIndex;
        officers.push_back(officer);
        return officer;
    }

    // A squad of the officer with `members` member slots, all of them alive in the pool.
    CSquad* MakeSquad(COfficer* officer, std::uint32_t flags, std::uint8_t members) {
        CSquad* squad = CSquad::Create(allocator);
        squad->leader = officer;
        squad->flags = flags;
        squad->memberCount = squad->membersLeft = members;
        // One above the member slots because the leader's body in slot 0 counts as a live body
        // too: two members give a limit of 3.
        squad->maxLive = static_cast<std::uint8_t>(members + 1);
        // The index is the place the squad is about to take in the table, so it has to be read
        // before the PushBack below.
        squad->ownIndex = static_cast<std::uint32_t>(roster->squadTable.count);
        void* entry = squad;
        roster->squadTable.PushBack(entry);
        squads.push_back(squad);
        return squad;
    }

    // Lists the indices in pool order, so a comparison with {0, 1} checks the order of what
    // remains as well as its content.
    std::vector<std::int32_t> PooledIndices() const {
        std::vector<std::int32_t> indices;
        for (std::int32_t i = 0; i < roster->controllerPool.count; ++i) {
            indices.push_back(static_cast<CUnitController*>(roster->controllerPool.items[i])->index);
        }
        return indices;
    }

    zuno::IMemoryAllocator* allocator = nullptr;
    CBattleRoster* roster = nullptr;
    // Not owned: these stay the roster's controllers, in the order the pool held them at SetUp.
    std::vector<CUnitController*> controllers;
    std::vector<COfficer*> officers;
    // Owned. TearDown destroys what is listed here, so a test that calls CSquad::Create itself has
    // to add the result.
    std::vector<CSquad*> squads;
};

constexpr std::uint64_t kPlayerOfficer = 0x2;
// Officer state bit that sends the leader of an officer-led squad to controller 1, even when the
// officer is not a player's.
constexpr std::uint64_t kSecondController = 0x80000;

// The choice depends on officer and squad together. A player officer's squad gets the player's
// controller for its leader when it carries kPlayerSquad; the same officer's squad with kActive
// alone is served from index 2 upward like a computer's.
TEST_F(SquadTest, LeaderSlotOfPlayerSquadsTakesTheirControllerAndOtherSlotsNeverZeroOrOne) {
    StartUnitSpawns();
    if (HasFatalFailure()) return;
    struct Case {
        const char* name;
        std::uint64_t officerState;
        std::uint8_t playerIndex;
        std::uint32_t squadFlags;
        std::int32_t leaderController;  // kAnyFree: any controller but 0 and 1
    };
    // Lies outside the controller indices, which start at 0, so it cannot be mistaken for a wanted
    // one.
    constexpr std::int32_t kAnyFree = -1;
    const Case cases[] = {
        {"player 1's own squad", kPlayerOfficer, 0, CSquad::kOfficerLed | CSquad::kPlayerSquad, 0},
        {"player 2's own squad", kPlayerOfficer, 1, CSquad::kOfficerLed | CSquad::kPlayerSquad, 1},
        {"officer with state bit 0x80000", kSecondController, 2, CSquad::kOfficerLed, 1},
        {"computer officer's squad", 0, 2, CSquad::kOfficerLed, kAnyFree},
        {"player officer's other squad", kPlayerOfficer, 0, CSquad::kActive, kAnyFree},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSquad* squad = MakeSquad(MakeOfficer(c.officerState, c.playerIndex), c.squadFlags, 2);
        ASSERT_EQ(squad->SpawnMembers(true), 3);
        if (c.leaderController == kAnyFree) {
            EXPECT_GT(squad->members[0]->index, 1);
        } else {
            EXPECT_EQ(squad->members[0]->index, c.leaderController);
        }
        EXPECT_EQ(squad->leaderControllerIndex, squad->members[0]->index);
        for (std::uint32_t slot = 1; slot <= 2; ++slot) EXPECT_GT(squad->members[slot]->index, 1);
        for (std::uint32_t slot = 0; slot <= 2; ++slot) EXPECT_EQ(squad->members[slot]->squad, squad);
        // Puts controllers 0 and 1 back into the pool; the next case could not be given them
        // otherwise.
        squad->DespawnMembers();
    }
}

TEST_F(SquadTest, OtherSquadsGetNothingWhenOnlyThePlayersControllersAreFree) {
    StartUnitSpawns();
    if (HasFatalFailure()) return;
    // Twelve controllers less the two held back make ten. The filler wants eight, its slot 0 and
    // seven members, and gets them; the second squad wants eight as well and gets the last two.
    CSquad* filler = MakeSquad(MakeOfficer(0, 2), CSquad::kActive, 7);
    CSquad* second = MakeSquad(MakeOfficer(0, 2), CSquad::kActive, 7);
    ASSERT_EQ(filler->SpawnMembers(false), 8);
    ASSERT_EQ(second->SpawnMembers(false), 2);
    ASSERT_EQ(PooledIndices(), (std::vector<std::int32_t>{0, 1}));

    // Even slot 0 of an officer-led squad may not fall back on 0 or 1 when its officer is a
    // computer's. The refused spawn has to leave both the slot and the pool as they were.
    CSquad* squad = MakeSquad(MakeOfficer(0, 2), CSquad::kActive | CSquad::kOfficerLed, 0);
    EXPECT_EQ(squad->SpawnMember(0), 0);
    EXPECT_EQ(squad->members[0], nullptr);
    EXPECT_EQ(PooledIndices(), (std::vector<std::int32_t>{0, 1}));
}

TEST_F(SquadTest, SpawnMembersWithTheCapacityCheckSpawnsNothingWhenOneControllerShort) {
    StartUnitSpawns();
    if (HasFatalFailure()) return;
    CSquad* squad = MakeSquad(MakeOfficer(0, 2), CSquad::kActive | CSquad::kOfficerLed, 3);
    // The count of controllers taken runs against the team's share, so it is zeroed to leave the
    // whole share open.
    roster->controllersTaken = 0;
    roster->team0UnitShare = 3;  // the squad needs 4: its leader and three members
    // With the check on, the spawn is all or nothing. A share of 3 against a need of 4 gives 0,
    // not 3, and the squad's slots, the roster's counts and kSpawned must show no trace of the
    // attempt.
    EXPECT_EQ(squad->SpawnMembers(true), 0);
    EXPECT_EQ(squad->CountLiveMembers(), 0);
    for (CUnitController* member : squad->members) EXPECT_EQ(member, nullptr);
    EXPECT_EQ(roster->controllersTaken, 0);
    EXPECT_EQ(roster->controllerPool.count, kControllers);
    EXPECT_EQ(squad->flags & CSquad::kSpawned, 0u);

    roster->team0UnitShare = 4;
    // Raised just before the spawn that succeeds, so the check below proves that the spawn cleared
    // these flags and not that they were unset all along.
    squad->flags |= CSquad::kGateOrderPending | CSquad::kReturnFlag;
    EXPECT_EQ(squad->SpawnMembers(true), 4);
    EXPECT_EQ(roster->controllersTaken, 4);
    EXPECT_EQ(roster->activeControllers.count, 4);
    EXPECT_NE(squad->flags & CSquad::kSpawned, 0u);
    EXPECT_EQ(squad->flags & (CSquad::kGateOrderPending | CSquad::kReturnFlag), 0u);
    EXPECT_FLOAT_EQ(squad->spawnCooldown, 1.0f);
}

TEST_F(SquadTest, SpawnMembersWithoutTheCheckSpawnsWhatTheShareAllowsAndRefillCompletesIt) {
    StartUnitSpawns();
    if (HasFatalFailure()) return;
    CSquad* squad = MakeSquad(MakeOfficer(0, 2), CSquad::kActive | CSquad::kOfficerLed, 4);
    roster->controllersTaken = 0;
    roster->team0UnitShare = 2;
    // Without the check the slots fill in order from the leader until the share runs out: a share
    // of 2 fills slots 0 and 1 and leaves 2 to 4 empty.
    EXPECT_EQ(squad->SpawnMembers(false), 2);
    EXPECT_NE(squad->members[0], nullptr);
    EXPECT_NE(squad->members[1], nullptr);
    EXPECT_EQ(squad->members[2], nullptr);

    EXPECT_EQ(squad->RefillMembers(), 0);  // the share is spent
    roster->team0UnitShare = 10;
    // Two of the ten are taken, so eight remain for three empty slots. The refill stops once the
    // slots are full, and the bodies already there are not counted in its answer.
    EXPECT_EQ(squad->RefillMembers(), 3);
    for (std::uint32_t slot = 0; slot <= 4; ++slot) EXPECT_NE(squad->members[slot], nullptr);
}

TEST_F(SquadTest, DespawnHandsEveryControllerBackAndAppliesThePendingDestination) {
    StartUnitSpawns();
    if (HasFatalFailure()) return;
    COfficer* officer = MakeOfficer(0, 2);
    // Off the centre of its cell so that the snap can be seen: 5300 / 500 = 10.6 is cell 10 with
    // its centre at 5250, and 1200 / 500 = 2.4 is cell 2 with its centre at 1250. The squad itself
    // was never placed, so the expected point stems from the officer.
    officer->pos[0] = 5300.0f;
    officer->pos[1] = 1200.0f;
    CSquad* squad = MakeSquad(officer, CSquad::kActive | CSquad::kOfficerLed, 3);
    ASSERT_EQ(squad->SpawnMembers(true), 4);
    // One despawn has to settle all of these: both destination flags are cleared, and the request
    // to withdraw leaves kWithdrawn set.
    squad->flags |= CSquad::kDestinationPending | CSquad::kDestinationStrict | CSquad::kWithdrawRequested;

    EXPECT_EQ(squad->DespawnMembers(), 0);
    for (CUnitController* member : squad->members) EXPECT_EQ(member, nullptr);
    EXPECT_EQ(roster->activeControllers.count, 0);
    EXPECT_EQ(roster->controllerPool.count, kControllers);
    EXPECT_EQ(squad->flags & (CSquad::kSpawned | CSquad::kDestinationPending | CSquad::kDestinationStrict),
              0u);
    EXPECT_NE(squad->flags & CSquad::kWithdrawn, 0u);
    // At the centre of the officer's 500-unit cell: no stage, so it is free.
    EXPECT_FLOAT_EQ(squad->position[0], 5250.0f);
    EXPECT_FLOAT_EQ(squad->position[1], 1250.0f);
    // 5250 / 2500 = 2.1, so the route cell is 2; route cells are five times as wide as the
    // 500-unit cells.
    EXPECT_EQ(squad->routeCell[0], 2);
    // Goes through the fixture's own list because the squad's slots are empty by now.
    for (CUnitController* controller : controllers)
        EXPECT_EQ(controller->state & CUnitController::kStateInPlay, 0u);
}

TEST_F(SquadTest, MembersAreDescribedAsTheLeaderBodyOrASoldier) {
    StartUnitSpawns();
    if (HasFatalFailure()) return;
    COfficer* officer = MakeOfficer(kPlayerOfficer, 0);
    // Leader and trooper fields get different values throughout, so a body described from the
    // wrong half of the officer shows up in the checks below.
    officer->characterId = 201;
    officer->characterWord = 3;
    officer->trooperId = 10;  // a sample officer's character, whose unit spawns
    officer->trooperWord = 7;
    officer->leaderLevel = 4;
    officer->trooperLevel = 2;
    officer->nameIndex = 88;
    // With this bit set the leader's body is expected to carry name index 117 instead of the
    // officer's 88.
    officer->extB = 1ull << 35;  // hidden name
    CSquad* squad =
        MakeSquad(officer, CSquad::kOfficerLed | CSquad::kPlayerSquad | CSquad::kPadControlled, 2);
    squad->kind = 1;
    squad->leaderMax = 900;
    squad->leaderStrength = 800;
    // Attack and defence lie past the two ends of the range 1 to 10000, so the body must show
    // 10000 for the 20000 and 1 for the 0.
    squad->attack = 20000;
    squad->defence = 0;
    squad->leaderStat1 = 3000;
    squad->leaderValue = 5;
    // The pool is shared evenly over the two member slots: each soldier gets 1000 / 2 = 500 as its
    // maximum and 600 / 2 = 300 as its health. The leader's body takes leaderMax and
    // leaderStrength and has no part in it.
    squad->poolMax = 1000;
    squad->poolStrength = 600;
    ASSERT_EQ(squad->SpawnMembers(true), 3);

    const CUnitController* body = squad->members[0];
    EXPECT_EQ(body->state, 0x1u | 0x2u | 0x40u | 0x80u | 0x800000u);
    EXPECT_EQ(body->characterId, 201);
    EXPECT_EQ(body->nameIndex, 117);
    EXPECT_EQ(body->grade, 4);
    EXPECT_EQ(body->unitClass, 1);
    EXPECT_EQ(body->maxHealth, 900);
    EXPECT_EQ(body->health, 800);
    EXPECT_EQ(body->healthTrail, 800);
    EXPECT_EQ(body->attackPercent, 10000);
    EXPECT_EQ(body->defencePercent, 1);
    EXPECT_EQ(body->gaugeMax, 3000);
    EXPECT_EQ(body->leaderValue, 5);
    EXPECT_EQ(body->targetIndex, 999);
    EXPECT_EQ(body->gaugeB, -1);
    EXPECT_FLOAT_EQ(body->moveGoal.w, 1.0f);

    const CUnitController* soldier = squad->members[2];
    // Of the five bits set on the leader's body a soldier has two, 0x1 and 0x80.
    EXPECT_EQ(soldier->state, 0x1u | 0x80u);
    EXPECT_EQ(soldier->slot, 2);
    EXPECT_EQ(soldier->aiRow, 7);
    EXPECT_EQ(soldier->grade, 2);
    EXPECT_EQ(soldier->maxHealth, 500);
    EXPECT_EQ(soldier->health, 300);
    EXPECT_EQ(soldier->gaugeMax, 1000);
    EXPECT_EQ(soldier->leaderValue, 0);

    // A member described from a squad without member slots has no share of the pool.
    squad->memberCount = squad->membersLeft = 0;
    CUnitController* lone = controllers.back();
    // With memberCount at zero there is nothing to divide the pool by. The description still
    // succeeds, and both health values come out as 1 instead of 0.
    EXPECT_EQ(lone->InitFromSquad(squad, 1), 0);
    EXPECT_EQ(lone->maxHealth, 1);
    EXPECT_EQ(lone->health, 1);
}

TEST_F(SquadTest, SetUpBindsTheOfficerPlacesTheSquadAndTakesTheCarriedPlayerRecord) {
    // The carried records live in the battle mission, so it must exist before a record can be
    // written, and it has to outlast the SetUp calls that read them.
    ASSERT_NE(CreateBattleMission(GetPool(5), GetPool(6)), nullptr);
    CSquad carried;
    carried.flags = CSquad::kActive | CSquad::kOfficerLed | CSquad::kPlayerSquad;
    carried.memberCount = carried.membersLeft = 3;
    carried.leaderStrength = 777;
    // Deliberately far from the 250 at the centre of the player officer's cell, so the last check
    // can tell a position taken from the record from one taken from the officer.
    carried.position[0] = 40.0f;
    CBattleMission::CarriedPlayerRecords& records = GetBattleMission()->carriedPlayerRecords;
    // A record is the leading block of a squad, so a squad on the stack serves to make one. Slot 0
    // belongs to the player whose playerIndex is 0.
    carried.WriteLeadingBlock(records.squads[0]);

    COfficer* computer = MakeOfficer(0, 2);
    computer->ownIndex = 17;
    // 2600 / 500 = 5.2 is cell 5, centred at 2750, and 7400 / 500 = 14.8 is cell 14, centred at
    // 7250. These are the coordinates checked below.
    computer->pos[0] = 2600.0f;
    computer->pos[1] = 7400.0f;
    // Counted in eighths of a turn: 2 * pi / 4 = 1.5707964, the facing expected of the squad.
    computer->facing8 = 2;
    computer->kind = 3;
    computer->squadCount = 2;
    COfficer* player = MakeOfficer(kPlayerOfficer, 0);
    player->pos[0] = 100.0f;

    // With the record marked present, the player's squad is expected to take its 3 members and its
    // strength of 777, while the computer's squad gets 7 members from its officer.
    records.squadsPresent = 1;
    for (COfficer* officer : {computer, player}) {
        CSquad* squad = CSquad::Create(allocator);
        // Listed before the first assertion on it, so that TearDown frees the squad even if SetUp
        // fails.
        squads.push_back(squad);
        ASSERT_EQ(squad->SetUp(5, officer, 0), 1);
        EXPECT_EQ(squad->ownIndex, 5u);
        EXPECT_EQ(squad->id, 5);
        EXPECT_EQ(squad->leader, officer);
        EXPECT_EQ(squad->officerIndex, static_cast<std::int16_t>(officer->ownIndex));
        ASSERT_NE(squad->handle, nullptr);
        EXPECT_EQ(squad->handle->squad, squad);
        EXPECT_EQ(squad->handle->officer, officer);
        EXPECT_EQ(squad->routeSlot, -1);
    }
    const CSquad& fromComputer = *squads[0];
    EXPECT_EQ(fromComputer.flags, CSquad::kActive | CSquad::kOfficerLed);
    EXPECT_EQ(fromComputer.memberCount, 7);
    // Placed at the centre of the officer's 500-unit cell.
    EXPECT_FLOAT_EQ(fromComputer.position[0], 2750.0f);
    EXPECT_FLOAT_EQ(fromComputer.home[1], 7250.0f);
    EXPECT_EQ(fromComputer.routeCell[1], 2);
    EXPECT_FLOAT_EQ(fromComputer.facing, 1.5707964f);

    const CSquad& fromPlayer = *squads[1];
    EXPECT_EQ(fromPlayer.memberCount, 3);
    EXPECT_EQ(fromPlayer.leaderStrength, 777);
    // The squad stands in its officer's cell, whatever the carried record said.
    EXPECT_FLOAT_EQ(fromPlayer.position[0], 250.0f);
    DestroyBattleMission();
}

TEST_F(SquadTest, CreationAnswersNullPastEightHundredSquads) {
    CSquad* squad = MakeSquad(nullptr, 0, 0);
    // Fills the table up to one below the limit by repeating a single squad. Creation goes by the
    // table's count, so the entries need not be distinct, and TearDown empties the table and
    // destroys each squad once through the fixture's list.
    while (roster->squadTable.count < CSquad::kMaxSquads - 1) {
        void* entry = squad;
        roster->squadTable.PushBack(entry);
    }
    // One place is left, so this creation succeeds. It takes the PushBack below to bring the table
    // to kMaxSquads, after which Create answers null.
    CSquad* last = CSquad::Create(allocator);
    ASSERT_NE(last, nullptr);
    squads.push_back(last);
    void* entry = last;
    roster->squadTable.PushBack(entry);
    EXPECT_EQ(CSquad::Create(allocator), nullptr);
}

// A squad whose every field of the leading block holds a distinct value.
void FillLeadingBlock(CSquad& squad) {
    // The values also strain width and sign: there are negative numbers, some past 16 bits such as
    // 70000, and a defeat count of 0xFFFF. A field stored too narrow or read back with the wrong
    // sign will not survive the round trip.
    squad.flags = 0x8765'4321;
    squad.flags2 = 0x3;
    squad.id = 513;
    squad.officerIndex = 299;
    squad.leaderControllerIndex = -1;
    squad.team = 2;
    squad.kind = 4;
    squad.orderClock = 1.5f;
    squad.killerOfficer = 12;
    squad.defeatCount = 0xFFFF;
    squad.memberCount = 7;
    squad.membersLeft = 5;
    squad.maxLive = 6;
    squad.spare = 9;
    squad.gateIndex = -1;
    squad.killerTeam = 1;
    squad.leaderMax = 5000;
    squad.leaderStrength = 4321;
    squad.leaderPrevious = -7;
    squad.poolMax = 70000;
    squad.poolStrength = 65000;
    squad.attack = 300;
    squad.defence = -2;
    squad.leaderStat1 = 1000;
    squad.leaderStat2 = 25;
    squad.attackPercent = 110;
    squad.defencePercent = 90;
    squad.leaderValue = -123456;
    squad.damageDealtScale = 1.25f;
    squad.damageTakenScale = 0.75f;
    float* points[] = {squad.position, squad.destination, squad.lastPosition,  squad.goal,
                       squad.home,     squad.waypoint,    squad.secondaryPoint};
    // The factor i + 1 keeps the points apart: position gets 100.5 and secondaryPoint 100.5 * 7 =
    // 703.5, the values looked for at offsets 80 and 168 of the block.
    for (int i = 0; i < 7; ++i) {
        points[i][0] = 100.5f * static_cast<float>(i + 1);
        points[i][1] = -3.25f * static_cast<float>(i + 1);
    }
    std::int32_t* cells[] = {squad.routeCell, squad.fineCell, squad.areaCell, squad.goalCell, squad.nextCell};
    // The first coordinates run -4, -1, 2, 5, 8 and so cover both signs. The second ones consist
    // of four different bytes, which exposes a wrong byte order.
    for (int i = 0; i < 5; ++i) {
        cells[i][0] = i * 3 - 4;
        cells[i][1] = 0x0102'0304 + i;
    }
    squad.facing = 0.7853982f;
    squad.playerDistance = -1.0f;
    squad.spawnCooldown = 0.5f;
    squad.moveCredit = 5400.0f;
    squad.engageTimer = 2.0f;
    squad.replanTimer = 3.0f;
    squad.spare2 = 0xDEAD'BEEF;
    squad.followedSquad = 999;
    squad.orderKind = 5;
}

TEST_F(SquadTest, LeadingBlockRoundTripIsByteExactAndLittleEndian) {
    CSquad original;
    FillLeadingBlock(original);
    std::array<std::uint8_t, CSquad::kLeadingBlockBytes> written{};
    original.WriteLeadingBlock(written.data());

    // Fixed offsets catch a field that moved or changed its size. A round trip alone would miss
    // that, because writer and reader could shift together and still agree.
    EXPECT_EQ(zuno::LoadU32(&written[0]), 0x8765'4321u);
    EXPECT_EQ(zuno::LoadU16(&written[10]), 299u);
    // The gateIndex of -1, stored as a single byte.
    EXPECT_EQ(written[28], 0xFF);
    EXPECT_EQ(zuno::LoadU32(&written[48]), 65000u);
    EXPECT_EQ(zuno::LoadF32(&written[80]), 100.5f);
    EXPECT_EQ(zuno::LoadU32(&written[124]), 0x0102'0304u);
    EXPECT_EQ(zuno::LoadF32(&written[168]), 703.5f);
    EXPECT_EQ(zuno::LoadF32(&written[196]), 3.0f);
    EXPECT_EQ(zuno::LoadU16(&written[204]), 999u);
    EXPECT_EQ(written[206], 5);

    CSquad read;
    zuno::CByteReader in(written.data(), static_cast<std::uint32_t>(written.size()));
    ASSERT_TRUE(read.ReadLeadingBlock(in));
    // The reader must consume exactly what the writer produced; bytes left over would mean that
    // the two disagree on the block's length.
    EXPECT_EQ(in.GetRemaining(), 0u);
    // Writing the squad out again compares the whole block in one step, including the fields that
    // have no check of their own above.
    std::array<std::uint8_t, CSquad::kLeadingBlockBytes> rewritten{};
    read.WriteLeadingBlock(rewritten.data());
    EXPECT_EQ(rewritten, written);
}

TEST_F(SquadTest, ShortLeadingBlockFailsAndLeavesTheSquadUnchanged) {
    CSquad original;
    FillLeadingBlock(original);
    std::array<std::uint8_t, CSquad::kLeadingBlockBytes> written{};
    original.WriteLeadingBlock(written.data());

    CSquad squad;
    // The flags are the first thing in the block, so a reader that stored fields as it went would
    // overwrite this value before it ran out of data.
    squad.flags = 0x11;
    // One byte short. The read has to fail as a whole, so that no caller ends up with a squad
    // filled halfway.
    zuno::CByteReader in(written.data(), CSquad::kLeadingBlockBytes - 1);
    EXPECT_FALSE(squad.ReadLeadingBlock(in));
    EXPECT_TRUE(in.HasError());
    EXPECT_EQ(squad.flags, 0x11u);
    EXPECT_EQ(squad.memberCount, 0);
}

TEST_F(SquadTest, MemberCountsFromARecordAreClamped) {
    struct Case {
        std::uint8_t memberCount, membersLeft, wantCount, wantLeft;
    };
    // memberCount is cut to 7, then membersLeft to the count that results: 9 and 12 become 7 and
    // 7, 3 and 5 become 3 and 3, 0 and 1 become 0 and 0.
    const Case cases[] = {{9, 12, 7, 7}, {255, 3, 7, 3}, {3, 5, 3, 3}, {0, 1, 0, 0}, {7, 7, 7, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.memberCount} << "/" << int{c.membersLeft});
        CSquad source;
        std::array<std::uint8_t, CSquad::kLeadingBlockBytes> block{};
        source.WriteLeadingBlock(block.data());
        // Bytes 24 and 25 hold memberCount and membersLeft. Patching them in the finished block
        // gets values past the limit into the record without going through a squad.
        block[24] = c.memberCount;
        block[25] = c.membersLeft;

        CSquad read;
        zuno::CByteReader in(block.data(), static_cast<std::uint32_t>(block.size()));
        ASSERT_TRUE(read.ReadLeadingBlock(in));
        EXPECT_EQ(read.memberCount, c.wantCount);
        EXPECT_EQ(read.membersLeft, c.wantLeft);

        // The carried record is the second way for these bytes to enter a squad, so the same
        // limits have to hold there.
        CSquad carried;
        carried.CopyCarriedRecord(block.data());
        EXPECT_EQ(carried.memberCount, c.wantCount);
        EXPECT_EQ(carried.membersLeft, c.wantLeft);
    }
}

TEST_F(SquadTest, CarriedRecordCopiesItsFieldsButNotTheSquadsIdentity) {
    CSquad source;
    FillLeadingBlock(source);
    std::array<std::uint8_t, CSquad::kLeadingBlockBytes> block{};
    source.WriteLeadingBlock(block.data());

    CSquad squad;
    // Each of these four differs from the value in the record, which holds 513, 299, 6 and 12 for
    // them, so a copy that touched one would be noticed.
    squad.id = 4;
    squad.officerIndex = 8;
    squad.maxLive = 1;
    squad.killerOfficer = 999;
    squad.CopyCarriedRecord(block.data());
    EXPECT_EQ(squad.flags, source.flags);
    EXPECT_EQ(squad.team, source.team);
    EXPECT_EQ(squad.membersLeft, source.membersLeft);
    EXPECT_EQ(squad.poolStrength, source.poolStrength);
    EXPECT_EQ(squad.leaderValue, source.leaderValue);
    EXPECT_EQ(squad.home[1], source.home[1]);
    EXPECT_EQ(squad.nextCell[1], source.nextCell[1]);
    EXPECT_EQ(squad.orderKind, source.orderKind);
    EXPECT_EQ(squad.id, 4);
    EXPECT_EQ(squad.officerIndex, 8);
    EXPECT_EQ(squad.maxLive, 1);
    EXPECT_EQ(squad.killerOfficer, 999);
}

TEST_F(SquadTest, PoolStrengthOfASquadWithoutMemberSlotsHasNoMemberShare) {
    CSquad squad;
    squad.memberCount = 0;
    squad.membersLeft = 2;  // as a caller may leave it
    squad.poolMax = 900;
    squad.poolStrength = 10;
    // The pool may hold one share of poolMax for each member left. Without member slots the share
    // is zero, so 10 + 500 is cut to nothing, and the floor of one point per member left then
    // raises it to 2.
    squad.AddPoolStrength(500);
    EXPECT_EQ(squad.poolStrength, 2);

    squad.memberCount = 3;
    squad.membersLeft = 2;
    squad.poolStrength = 10;
    squad.AddPoolStrength(1000);
    EXPECT_EQ(squad.poolStrength, 600);  // two members of 300 each
    squad.AddPoolStrength(-5000);
    EXPECT_EQ(squad.poolStrength, 2);  // never below the members left

    // With all three members left the ceiling is the full 3 * 300 = 900, which equals poolMax.
    squad.membersLeft = 3;
    squad.AddPoolStrength(2000);
    EXPECT_EQ(squad.poolStrength, 900);
}

TEST_F(SquadTest, AverageMemberStrengthIsNeverBelowOne) {
    CSquad squad;
    // No members means nothing to divide by, and the answer still has to be 1. The later steps use
    // plain integer division: 7 / 4 = 1 and 4000 / 4 = 1000.
    squad.memberCount = squad.membersLeft = 0;
    squad.poolStrength = 0;
    EXPECT_EQ(squad.GetAverageMemberStrength(), 1);
    squad.memberCount = squad.membersLeft = 4;
    squad.poolStrength = 7;
    EXPECT_EQ(squad.GetAverageMemberStrength(), 1);
    squad.poolStrength = 4000;
    EXPECT_EQ(squad.GetAverageMemberStrength(), 1000);
}

TEST_F(SquadTest, LiveMembersCountByTheirUnits) {
    StartUnitSpawns();
    if (HasFatalFailure()) return;
    // Hides the fixture's member of the same name. Units that came with the spawn therefore go
    // back through this->units, while the ones taken further down belong to this local manager.
    CUnitManager units;
    ASSERT_EQ(units.LoadAll(allocator, 3), 1);
    CSquad* squad = MakeSquad(MakeOfficer(0, 2), CSquad::kActive | CSquad::kOfficerLed, 4);
    squad->poolStrength = 1000;
    ASSERT_EQ(squad->SpawnMembers(true), 5);
    // The members leave the field; their controllers stay.
    for (CUnitController* member : squad->members) {
        if (member == nullptr) continue;
        this->units->ReleaseUnit(member->unit);
        // A controller without a unit does not count as a live member, so clearing the pointer
        // takes the body off the field while the slot stays filled.
        member->unit = nullptr;
    }
    EXPECT_EQ(squad->FindFirstLiveMember(), nullptr);
    // Nobody is on the field, so the whole pool is spread over the members left: 1000 / 4 = 250.
    EXPECT_EQ(squad->GetAverageMemberStrength(), 250);

    // Members 2 and 3 stand on the field; 3 is defeated and no longer counts against the pool.
    for (std::uint32_t slot : {2u, 3u}) {
        squad->members[slot]->unit = units.TakeUnit();
        ASSERT_NE(squad->members[slot]->unit, nullptr);
    }
    squad->members[2]->health = 300;
    squad->members[3]->health = 200;
    squad->members[3]->state |= CUnitController::kStateDefeated;
    EXPECT_EQ(squad->CountLiveMembers(), 2);
    EXPECT_EQ(squad->FindFirstLiveMember(), squad->members[2]);
    // The 300 that member 2 holds on the field come off the pool, and the rest belongs to the
    // other three of the four members left: 700 / 3 = 233 in integers.
    EXPECT_EQ(squad->GetAverageMemberStrength(), (1000 - 300) / 3);
    EXPECT_EQ(squad->CountMissingBodies(), 1);  // five bodies wanted, four standing
    squad->DecrementMembers();                  // the defeated member leaves the pool
    EXPECT_EQ(squad->CountMissingBodies(), 0);
    squad->DecrementMembers();
    EXPECT_EQ(squad->CountMissingBodies(), 0);

    // With as many live bodies as maxLive no further member comes in.
    squad->maxLive = 2;
    // Slot 4 is emptied first, so that the refusal below stems from the limit and not from a slot
    // already in use.
    squad->ReleaseMember(4);
    EXPECT_EQ(squad->SpawnMember(4), 0);
    // The controllers live on until TearDown, but the local manager's units do not. Clearing the
    // pointers first keeps the controllers from referring to released units.
    for (std::uint32_t slot : {2u, 3u}) squad->members[slot]->unit = nullptr;
    units.ReleaseAll();
}

TEST_F(SquadTest, LeaderStrengthChanges) {
    CSquad squad;
    squad.leaderMax = 100;
    squad.leaderStrength = 50;
    // 50 + 80 = 130 is cut to leaderMax, and leaderPrevious keeps the value from before the
    // change. A raise answers 0, while the call that brings the leader down to 1 answers 1.
    EXPECT_EQ(squad.ChangeLeaderStrength(80), 0);
    EXPECT_EQ(squad.leaderStrength, 100);
    EXPECT_EQ(squad.leaderPrevious, 50);
    EXPECT_EQ(squad.ChangeLeaderStrength(-99), 1);
    EXPECT_EQ(squad.leaderStrength, 1);
    // Setting a strength directly obeys the same range of 1 to leaderMax: -20 becomes 1 and 400
    // becomes 100.
    squad.SetLeaderStrength(-20);
    EXPECT_EQ(squad.leaderStrength, 1);
    squad.SetLeaderStrength(400);
    EXPECT_EQ(squad.leaderStrength, 100);
}

TEST_F(SquadTest, PlaceAtSetsEveryCellFromThePoint) {
    CSquad squad;
    // 2500 is exactly one route cell, and the point on the line belongs to the upper cell, 1;
    // 999.9 is still in cell 0.
    squad.PlaceAt(2500.0f, 999.9f);
    EXPECT_EQ(squad.routeCell[0], 1);
    EXPECT_EQ(squad.routeCell[1], 0);
    EXPECT_EQ(squad.goalCell[0], 1);
    EXPECT_EQ(squad.nextCell[0], 1);
    // On a 500-unit line the fine cell is the lower one, the area cell the upper one.
    squad.PlaceAt(1000.0f, -600.0f);
    EXPECT_EQ(squad.fineCell[0], 1);
    EXPECT_EQ(squad.areaCell[0], 2);
    // Negative coordinates are cut toward zero, not downward: -600 / 500 = -1.2 gives area cell
    // -1, and -600 / 2500 = -0.24 gives route cell 0.
    EXPECT_EQ(squad.areaCell[1], -1);
    EXPECT_EQ(squad.routeCell[1], 0);
    EXPECT_FLOAT_EQ(squad.waypoint[1], -600.0f);
    // Far outside any stage the cells stop at the ends of their range.
    squad.PlaceAt(1e12f, -1e13f);
    // The largest 32-bit integer, 2147483647, becomes 2147483648 as a float. In the other
    // direction -1e13 / 2500 = -4e9 is below what 32 bits hold, so the route cell stops at
    // INT32_MIN.
    EXPECT_EQ(squad.waypoint[0], 2147483648.0f);
    EXPECT_EQ(squad.routeCell[1], INT32_MIN);
}

TEST_F(SquadTest, MembersOnTheGoalCell) {
    StartUnitSpawns();
    if (HasFatalFailure()) return;
    CSquad* squad = MakeSquad(MakeOfficer(0, 2), CSquad::kActive | CSquad::kOfficerLed, 1);
    ASSERT_EQ(squad->SpawnMembers(true), 2);
    // The two bodies stand nearly a full cell apart on both axes, yet all four coordinates lie
    // between 1000 and 1500, as the goal set below does. What counts is the shared 500-unit cell,
    // not the distance to the goal.
    squad->members[0]->position = {1010.0f, 0.0f, 1490.0f, 1.0f};
    squad->members[1]->position = {1499.0f, 0.0f, 1001.0f, 1.0f};

    squad->goal[0] = 1200.0f;
    squad->goal[1] = 1250.0f;
    EXPECT_EQ(squad->AreMembersOnGoalCell(), 1);
    squad->members[1]->position.x = 1500.0f;  // on the line: still the lower fine cell
    EXPECT_EQ(squad->AreMembersOnGoalCell(), 1);
    squad->members[1]->position.x = 1600.0f;
    EXPECT_EQ(squad->AreMembersOnGoalCell(), 0);
    squad->members[1]->position.x = 1100.0f;
    squad->goal[0] = 0.0f;  // no goal
    EXPECT_EQ(squad->AreMembersOnGoalCell(), 0);
}

TEST_F(SquadTest, TightCrowdLimitAndCounts) {
    struct Case {
        std::uint8_t behaviour;
        std::uint32_t flags;
        std::uint8_t kind;
        int want;
    };
    // Behaviours 0, 7 and 9 of an officer-led squad want the tight limit, 1 and 8 do not, and
    // behaviour 0 loses it without kOfficerLed. The squad's kind varies alongside; kind 0 occurs
    // with both answers.
    const Case cases[] = {{0, CSquad::kOfficerLed, 2, 1}, {7, CSquad::kOfficerLed, 0, 1},
                          {9, CSquad::kOfficerLed, 1, 1}, {8, CSquad::kOfficerLed, 3, 0},
                          {1, CSquad::kOfficerLed, 0, 0}, {0, CSquad::kActive, 0, 0}};
    COfficer* officer = MakeOfficer(0, 2);
    for (const Case& c : cases) {
        officer->behaviour = c.behaviour;
        CSquad squad;
        squad.leader = officer;
        squad.flags = c.flags;
        squad.kind = c.kind;
        EXPECT_EQ(squad.UsesTightCrowdLimit(), c.want) << int{c.behaviour} << " " << int{c.kind};
    }

    CSquad squad;
    // A new squad has no members, so the 1 is its leader, and kLeaderLost takes that one away.
    EXPECT_EQ(squad.CountMembers(), 1);
    squad.flags = CSquad::kLeaderLost;
    EXPECT_EQ(squad.CountMembers(), 0);
    // There is no member left to remove, so the count has to stay at zero instead of stepping
    // below it.
    squad.DecrementMembers();
    EXPECT_EQ(squad.membersLeft, 0);
    // Both timers are held between 0 and kTimerLimit: 900 is cut to the limit, and -3 is raised to
    // 0.
    squad.SetStationTimer(900);
    squad.SetOnlineTimer(-3);
    EXPECT_EQ(squad.stationTimer, CSquad::kTimerLimit);
    EXPECT_EQ(squad.onlineTimer, 0);
}

TEST_F(SquadTest, MapIconKindByOfficerAndTeam) {
    struct Case {
        std::uint64_t state;
        std::uint64_t extA;
        std::uint32_t flags;
        std::uint8_t kind;
        std::uint8_t team;
        int want;
    };
    // Four rows raise a single officer bit, in state or extA. The other four raise none, so their
    // icon rests on the squad's own flags, kind and team. The last row has team 3, past the 0 to 2
    // of the others, and expects 36 like the row with state 0x8000.
    const Case cases[] = {
        {0, 0x80, CSquad::kOfficerLed, 0, 1, 12},
        {0x400000, 0, 0, 4, 2, 23},
        {0x4, 0, CSquad::kOfficerLed, 0, 0, 21},
        {0, 0, CSquad::kOfficerLed, 1, 2, 19},
        {0, 0, CSquad::kOfficerLed, 3, 1, 25},
        {0x8000, 0, CSquad::kOfficerLed, 2, 0, 36},
        {0, 0, 0, 0, 2, 35},
        {0, 0, CSquad::kOfficerLed, 0, 3, 36},
    };
    COfficer* officer = MakeOfficer(0, 2);
    for (const Case& c : cases) {
        // One officer serves all the cases, so both words are written each time, zeros included; a
        // bit left from the row before would change the icon.
        officer->state = c.state;
        officer->extA = c.extA;
        CSquad squad;
        squad.leader = officer;
        squad.flags = c.flags;
        squad.kind = c.kind;
        squad.team = c.team;
        EXPECT_EQ(squad.GetMapIconKind(), c.want)
            << c.state << " kind " << int{c.kind} << " team " << int{c.team};
    }
}

// The squad fixture over the sample parameter database and a progress record, whose rows a test sets.
class SquadStatsTest : public SquadTest {
protected:
    // Each stage stops at a fatal failure because the next one uses what it made: the loop below
    // writes into the database, and the tests write into the record.
    void SetUp() override {
        SquadTest::SetUp();
        if (HasFatalFailure()) return;
        LoadSampleParamDatabase(kArchiveFolder);
        if (HasFatalFailure()) return;
        database = GetParamDatabase();
        // Every battle level scales by its stated percentage; 100 keeps the character's own stats.
        for (BattleLevelRow& row : database->battleLevelRows) row.baseValue = 100;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        record = GetProgressRecord();
    }

    // Releases the database and the texts itself. The tests of this fixture do not call
    // StartUnitSpawns, so spawnsStarted stays false and the base teardown does not release them a
    // second time.
    void TearDown() override {
        // Looked up again instead of taken from the member, since SetUp may have stopped before
        // the record was made.
        if (CProgressRecord* live = GetProgressRecord()) live->Destroy();
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        SquadTest::TearDown();
        ResetApplication();
    }

    // The character's strength, attack and defence words.
    SStatDefinition SetStats(std::uint16_t character, std::uint16_t strength, std::uint16_t attack,
                             std::uint16_t defence) {
        SFile12850Row& row = database->file12850Table1[character];
        row.value8 = strength;
        row.value10 = attack;
        row.value12 = defence;
        // The same three words that went into the row, so a test can pass them to the scaling
        // functions and compare the result with what the squad worked out from the database.
        return {strength, attack, defence};
    }

    CParamDatabase* database = nullptr;
    CProgressRecord* record = nullptr;
};

TEST_F(SquadStatsTest, OfficerSquadTakesItsLeaderAndTroopersStrength) {
    constexpr std::uint16_t kCharacter = 801, kAltCharacter = 802, kTrooper = 803;
    const SStatDefinition own = SetStats(kCharacter, 3000, 210, 150);
    const SStatDefinition alt = SetStats(kAltCharacter, 4000, 320, 260);
    const SStatDefinition trooper = SetStats(kTrooper, 500, 90, 80);
    // Guards the test itself: if both characters scaled to the same strength, the cases could not
    // show which of them leads.
    ASSERT_NE(ScaleStatByLevel0(own), ScaleStatByLevel0(alt));

    struct Case {
        const char* name;
        std::uint64_t officerState;
        std::uint8_t officerKind;
        std::uint32_t number;
        const SStatDefinition* leader;
        std::uint8_t wantKind, wantMembers;
    };
    // Squad number 0 is the officer's own, led by the officer's character or, with
    // kStateAltLeader, by the alternative one. Number 1 is led by a trooper and becomes kind 4,
    // and the same state bit makes no difference to it.
    const Case cases[] = {
        {"the officer's own squad", 0, 2, 0, &own, 2, 7},
        {"the own squad of an officer with an alternative leader", COfficer::kStateAltLeader, 2, 0, &alt, 2,
         7},
        {"another squad: a trooper leads it", COfficer::kStateAltLeader, 2, 1, &trooper, 4, 7},
        {"the own squad of a kind-1 officer has no members", 0, 1, 0, &own, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COfficer* officer = MakeOfficer(c.officerState, 2);
        officer->characterId = kCharacter;
        officer->altCharacterId = kAltCharacter;
        officer->trooperId = kTrooper;
        officer->kind = c.officerKind;
        officer->squadCount = 3;
        CSquad squad;
        squad.InitFromOfficer(officer, c.number);
        EXPECT_EQ(squad.kind, c.wantKind);
        EXPECT_EQ(squad.memberCount, c.wantMembers);
        EXPECT_EQ(squad.leaderMax, ScaleStatByLevel0(*c.leader));
        EXPECT_EQ(squad.leaderStrength, squad.leaderMax);
        EXPECT_EQ(squad.leaderPrevious, squad.leaderMax);
        // The pool is one trooper's scaled strength for each member, whoever leads the squad. A
        // squad without members therefore gets a pool of zero.
        EXPECT_EQ(squad.poolMax, c.wantMembers * ScaleStatByLevel0(trooper));
        EXPECT_EQ(squad.poolStrength, squad.poolMax);
        EXPECT_EQ(squad.attack, ScaleStatByLevel1(*c.leader));
        EXPECT_EQ(squad.defence, ScaleStatByLevel2(*c.leader));
        EXPECT_EQ(squad.leaderStat1, 1000);
        EXPECT_EQ(squad.leaderStat2, 0);
    }
}

TEST_F(SquadStatsTest, PlayerSquadTakesThePlayersRankUpToItsCharactersLimit) {
    constexpr std::uint8_t kEntry = 5;
    constexpr std::uint16_t kCharacterRow = 3;
    // Ties the player's entry row to the character row whose limit the cases change: the record
    // names entry 5, and entry 5 names character row 3.
    database->entryRows[kEntry].character = kCharacterRow;
    struct Case {
        std::uint8_t rank, limit;
        std::int16_t want;
    };
    // Each rank is worth 1000, and the rank is cut to the character's limit first: rank 3 with
    // limit 2 gives 2000, rank 1 with limit 4 gives 1000, and rank 0 gives 0.
    const Case cases[] = {{3, 2, 2000}, {1, 4, 1000}, {4, 4, 4000}, {0, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rank " << int{c.rank} << ", limit " << int{c.limit});
        database->characterRows[kCharacterRow].levels[1].derivedStartA = c.limit;
        // Index 1 matches the playerIndex of the officer made below; that is how the squad finds
        // the player's record.
        CCharacterProgress& character = record->battle.players[1].character;
        character.entryRow = kEntry;
        character.derivedValueA = c.rank;
        COfficer* officer = MakeOfficer(kPlayerOfficer, 1);
        officer->squadCount = 3;
        // A player's own squad ends up as kind 0, so this 2 must not pass through to it.
        officer->kind = 2;
        CSquad squad;
        // Leftovers that the initialisation has to wipe: the player's squad has no members here,
        // so its pool must end at 0 and not keep the 77.
        squad.poolMax = squad.poolStrength = 77;
        squad.InitFromOfficer(officer, 0);
        EXPECT_NE(squad.flags & CSquad::kPlayerSquad, 0u);
        EXPECT_EQ(squad.kind, 0);
        EXPECT_EQ(squad.memberCount, 0);
        EXPECT_EQ(squad.leaderStat1, c.want);
        EXPECT_EQ(squad.leaderMax, std::min(GetPlayerStat0(1), 10000));
        EXPECT_EQ(squad.leaderStrength, squad.leaderMax);
        EXPECT_EQ(squad.poolMax, 0);
        EXPECT_EQ(squad.poolStrength, 0);
    }
}

TEST_F(SquadStatsTest, SoldiersAreDescribedFromTheirCharactersRows) {
    constexpr std::uint16_t kTrooper = 900;
    struct Case {
        const char* name;
        std::uint16_t entryRow;
        std::uint8_t slot;
        std::uint16_t variant;
    };
    // Where the variant comes from depends on the entry row and the slot. Row 80 lies past the
    // stage table and uses its own list, and row 10 does so too when the character names a slot.
    // Slot 255 means none, which leaves the stage's column to decide.
    const Case cases[] = {
        {"an entry row above the stage table takes its own variant", 80, 1, 12},
        {"a slot takes the entry row's variant", 10, 2, 13},
        {"no slot on a stage-table row: the stage's variant", 10, 255, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VariantRow& variant = database->variantRows[c.variant];
        variant.value2 = 300;  // past a byte: limited to 255
        variant.value4 = 7;
        SFile12850Row& row = database->file12850Table1[kTrooper];
        row.entryRow = c.entryRow;
        row.byte2 = c.slot;
        row.value6 = 4321;
        EntryRow& entry = database->entryRows[c.entryRow];
        entry.byte14 = 5;
        // The variant's number is written to the one place where this case is expected to look it
        // up.
        if (c.slot != 255) {
            entry.variantIds[c.slot] = c.variant;
        } else {
            record->battle.setup.stageEntry = 30;  // beyond the last column: the last one serves
            database->stageVariantRows[c.entryRow].columns[22] = c.variant;
        }
        // Writes other fields of the same row, so the entry row, slot and name set above stay.
        // Attack 0 and defence 20000 again test the two ends of the range 1 to 10000.
        const SStatDefinition stats = SetStats(kTrooper, 400, 0, 20000);

        COfficer* officer = MakeOfficer(0, 2);
        officer->trooperId = kTrooper;
        CSquad* squad = MakeSquad(officer, CSquad::kActive | CSquad::kOfficerLed, 2);
        CUnitController* soldier = controllers.back();
        // Called directly instead of through a spawn, so the test needs neither a unit nor a
        // running battle. Slot 1 makes the body a soldier.
        EXPECT_EQ(soldier->InitFromSquad(squad, 1), 0);
        EXPECT_EQ(soldier->characterId, kTrooper);
        EXPECT_EQ(soldier->kind, 0);
        EXPECT_EQ(soldier->nameIndex, 4321);
        EXPECT_EQ(soldier->lookA, 255);
        EXPECT_EQ(soldier->lookB, 7);
        EXPECT_EQ(soldier->unitClass, 5);
        EXPECT_EQ(soldier->attackPercent, std::clamp(ScaleStatByLevel1(stats), 1, 10000));
        EXPECT_EQ(soldier->defencePercent, std::clamp(ScaleStatByLevel2(stats), 1, 10000));
    }
}

TEST_F(SquadTest, SquadOrderedBackToItsGateWaitsAtTheExitWhenControllersAreShort) {
    StartUnitSpawns();
    if (HasFatalFailure()) return;
    CAreaGate* gate = NewGameObject<CAreaGate>(allocator);
    ASSERT_NE(gate, nullptr);
    // The centre of area cell 7, 3 is at 7.5 * 500 = 3750 and 3.5 * 500 = 1750, the place where
    // the squad should come out.
    gate->exitCell[0] = 7;
    gate->exitCell[1] = 3;
    // Counts quarter turns: 3 * 1.5707964 is the facing expected below.
    gate->direction = 3;
    void* entry = gate;
    // The gate now belongs to the roster. TearDown empties just the squad table, so the roster's
    // release still finds the gate, and its bytes are gone before they are counted.
    ASSERT_TRUE(roster->gateTable.PushBack(entry));

    struct Case {
        const char* name;
        std::int8_t gateIndex;
        std::int32_t share;
        bool atExit;
    };
    // Each squad wants four bodies, so a share of 2 falls short and a share of 10 does not. The
    // second squad stays in place but still turns to the gate's direction. Index 5 lies past the
    // single gate in the table, so the third keeps both its place and its facing, although its
    // share is short as well.
    const Case cases[] = {
        {"too few controllers: the squad comes out at the gate's exit", 0, 2, true},
        {"enough controllers: it comes out where it stands", 0, 10, false},
        {"a gate index past the table: where it stands", 5, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSquad* squad = MakeSquad(MakeOfficer(0, 2), CSquad::kActive | CSquad::kOfficerLed, 3);
        squad->PlaceAt(9100.0f, 600.0f);
        squad->facing = 0.5f;
        squad->gateIndex = c.gateIndex;
        squad->flags |= CSquad::kGateOrderPending;
        roster->controllersTaken = 0;
        roster->team0UnitShare = c.share;

        // The capacity check is off, so a share that is too small still brings out as many bodies
        // as it allows.
        const int spawned = squad->SpawnMembers(false);
        EXPECT_EQ(spawned, std::min(c.share, 4));
        EXPECT_EQ(squad->flags & CSquad::kGateOrderPending, 0u);
        const float wantX = c.atExit ? 3750.0f : 9100.0f;
        const float wantZ = c.atExit ? 1750.0f : 600.0f;
        EXPECT_FLOAT_EQ(squad->position[0], wantX);
        EXPECT_FLOAT_EQ(squad->position[1], wantZ);
        EXPECT_FLOAT_EQ(squad->destination[0], wantX);
        // Members that come out of the gate turn the squad to the gate's direction.
        EXPECT_FLOAT_EQ(squad->facing, c.gateIndex == 0 ? 3.0f * 1.5707964f : 0.5f);
        if (c.atExit) {
            EXPECT_EQ(squad->areaCell[0], 7);
            EXPECT_EQ(squad->areaCell[1], 3);
            // The members stand in formation round the exit's cell, turned to the gate's direction.
            constexpr float kFormation[4][2] = {{-100.0f, 0.0f}, {200.0f, 0.0f}, {100.0f, 65.0f}, {100.0f, -65.0f}};
            for (int slot = 0; slot < spawned; ++slot) {
                // The offsets are those of a squad facing 0. They are turned about the vertical
                // axis by the squad's facing before the exit's centre is added.
                const zuno::S_VECTOR4 offset = {kFormation[slot][0], 0.0f, kFormation[slot][1], 0.0f};
                zuno::S_VECTOR4 turned = {};
                RotateVectorY(&turned, &offset, squad->facing);
                EXPECT_NEAR(squad->members[slot]->homePosition.x, 3750.0f + turned.x, 1e-2f) << slot;
                EXPECT_NEAR(squad->members[slot]->homePosition.z, 1750.0f + turned.z, 1e-2f) << slot;
            }
        }
        squad->DespawnMembers();
    }
}

// A 2 x 1 stage of 500-unit cells: the area grid's cell 1 and the field grid's cell 1 are the ones a test
// changes.
class CommitStage {
public:
    // Zeroed area cells count as open ground, but a zeroed field cell does not: it needs the
    // placement flag in its second byte, which field cell 1 gets here.
    CommitStage() {
        grid.width = 2;
        grid.height = 1;
        // Points into this very object, so a copy of it would go on reading the original's cells.
        grid.cells = areaCells.data();
        // Rows of the field grid hold width + 1 cells.
        fieldCells[1 * FieldGrid::kCellBytes + 1] = FieldGrid::kPlacementFlag;
    }
    // The installed grids refer to arrays inside this object. Both globals are reset before it
    // goes away, or a later test would read memory that no longer exists.
    ~CommitStage() {
        SetStageAreaGrid(nullptr);
        *GetFieldGrid() = FieldGrid{};
    }
    // fieldSize is the number of bytes the field grid claims to have loaded. A value below the
    // real size puts a cell past the data without changing any byte of it.
    void Install(std::uint32_t fieldSize) {
        SetStageAreaGrid(&grid);
        FieldGrid* field = GetFieldGrid();
        field->cells = fieldCells.data();
        field->width = 2;
        field->height = 1;
        field->size = fieldSize;
    }

    std::array<std::uint8_t, 2 * CAreaGrid::kCellBytes> areaCells{};
    std::array<std::uint8_t, 3 * FieldGrid::kCellBytes> fieldCells{};
    CAreaGrid grid;
};

TEST_F(SquadTest, CommitDestinationFollowsOnlyOntoGroundTheStageAccepts) {
    enum class Stage { kNone, kOpen, kCollision, kClosedAreaLayer1, kNoPlacementFlag, kFieldCellPastData };
    struct Case {
        const char* name;
        Stage stage;
        bool commits;
    };
    const Case cases[] = {
        {"no stage", Stage::kNone, true},
        {"open ground", Stage::kOpen, true},
        {"a collision kind", Stage::kCollision, false},
        {"a closed area on layer 1", Stage::kClosedAreaLayer1, false},
        {"a field cell without the placement flag", Stage::kNoPlacementFlag, false},
        {"a field cell past the loaded data", Stage::kFieldCellPastData, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommitStage stage;
        // Cell 1 is the one the destination falls into: 999.5 / 500 is just under 2, and 499 / 500
        // just under 1, so the point lies in column 1 of row 0.
        std::uint8_t* cell = stage.areaCells.data() + CAreaGrid::kCellBytes;
        // Each refusing case spoils a single thing in a stage that is otherwise open, so a refusal
        // can be traced to that one condition.
        if (c.stage == Stage::kCollision) cell[10] = 0xFF;
        if (c.stage == Stage::kClosedAreaLayer1) cell[CAreaGrid::kAreaByte + 1] = 2;
        if (c.stage == Stage::kNoPlacementFlag) stage.fieldCells[FieldGrid::kCellBytes + 1] = 0x4;
        // Without a stage there is nothing to object to the ground, and the destination is
        // accepted as it stands.
        if (c.stage != Stage::kNone) {
            stage.Install(c.stage == Stage::kFieldCellPastData
                              ? FieldGrid::kCellBytes
                              : static_cast<std::uint32_t>(stage.fieldCells.size()));
        }

        CSquad squad;
        // The start lies in cell 0, away from the cell that the cases alter. A refused destination
        // must leave the squad here, with its home and its cells unchanged.
        squad.PlaceAt(100.0f, 100.0f);
        squad.home[0] = squad.home[1] = 100.0f;
        squad.destination[0] = 999.5f;
        squad.destination[1] = 499.0f;
        squad.CommitDestination();
        const float wantX = c.commits ? 999.5f : 100.0f;
        const float wantZ = c.commits ? 499.0f : 100.0f;
        EXPECT_FLOAT_EQ(squad.position[0], wantX);
        EXPECT_FLOAT_EQ(squad.position[1], wantZ);
        EXPECT_FLOAT_EQ(squad.home[0], wantX);
        EXPECT_FLOAT_EQ(squad.home[1], wantZ);
        // Start and destination share route cell 0, as 999.5 is below 2500. The 500-unit cells are
        // what tells a move from a refusal.
        EXPECT_EQ(squad.routeCell[0], 0);
        EXPECT_EQ(squad.fineCell[0], c.commits ? 1 : 0);
        EXPECT_EQ(squad.areaCell[0], c.commits ? 1 : 0);
        EXPECT_EQ(squad.areaCell[1], 0);
        // The destination stays wherever it was sent.
        EXPECT_FLOAT_EQ(squad.destination[0], 999.5f);
    }
}

TEST_F(SquadTest, StepWalksTheLeadersPaceTowardTheTarget) {
    struct Case {
        const char* name;
        std::uint8_t moveClass, orderKind;
        float credit, targetX, targetZ;
        int reached;
        float wantX, wantZ;
    };
    // A step covers the pace of the officer's moveClass times the credit: 300 a second for class
    // 0, 400 for class 1, 1200 for class 4 and 600 for class 2, which order kind 4 raises to 1800.
    // Class 0 with half a second thus covers 150. On the diagonal, 600 of the measured 1500 is
    // 0.4, or 400 on each axis.
    const Case cases[] = {
        {"class 0, half a second", 0, 0, 0.5f, 1000.0f, 0.0f, 0, 150.0f, 0.0f},
        {"class 1", 1, 0, 1.0f, 0.0f, -1000.0f, 0, 0.0f, -400.0f},
        {"class 1, half a second", 1, 0, 0.5f, 1000.0f, 0.0f, 0, 200.0f, 0.0f},
        // 300 by 400 counts as 400 + 150 = 550: a step of 400 covers 400 / 550 of it.
        {"300 by 400", 1, 0, 1.0f, 300.0f, 400.0f, 0, 300.0f * 400.0f / 550.0f, 400.0f * 400.0f / 550.0f},
        {"class 3 reaches a near target; credit counts one second at most", 3, 0, 5.0f, 800.0f, 0.0f, 1,
         800.0f, 0.0f},
        {"class 4", 4, 0, 1.0f, 2000.0f, 0.0f, 0, 1200.0f, 0.0f},
        {"other classes", 2, 0, 1.0f, 1000.0f, 0.0f, 0, 600.0f, 0.0f},
        {"other classes on a fast march", 2, 4, 1.0f, 3000.0f, 0.0f, 0, 1800.0f, 0.0f},
        // The remaining distance counts the longer axis and half the shorter: 1000 + 500.
        {"a diagonal", 2, 0, 1.0f, 1000.0f, 1000.0f, 0, 400.0f, 400.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COfficer* officer = MakeOfficer(0, 2);
        officer->moveClass = c.moveClass;
        CSquad squad;
        squad.leader = officer;
        squad.orderKind = c.orderKind;
        squad.moveCredit = c.credit;
        squad.facing = 0.25f;
        const float target[2] = {c.targetX, c.targetZ};
        EXPECT_EQ(squad.Step(target), c.reached);
        EXPECT_NEAR(squad.destination[0], c.wantX, 0.01f);
        EXPECT_NEAR(squad.destination[1], c.wantZ, 0.01f);
        EXPECT_NEAR(squad.position[0], c.wantX, 0.01f);
        // The credit is used up whole, including the four seconds of the class 3 case that the
        // limit of one second left without effect.
        EXPECT_FLOAT_EQ(squad.moveCredit, 0.0f);
        // The squad starts at the origin, so the target is also the direction of travel. The angle
        // is taken from the z axis toward x, hence x comes first.
        EXPECT_FLOAT_EQ(squad.facing, std::atan2(c.targetX, c.targetZ));
    }

    // Without move credit nothing moves; a target closer than 100 keeps the facing.
    CSquad idle;
    idle.facing = 0.25f;
    // By the same measure this is 50 + 25 = 75 away, inside the 100 below which the squad does not
    // turn.
    const float near[2] = {50.0f, 50.0f};
    EXPECT_EQ(idle.Step(near), 0);
    EXPECT_FLOAT_EQ(idle.destination[0], 0.0f);
    // One second of credit covers more than the 75, so the squad stops on the target itself and
    // reports it as reached.
    idle.moveCredit = 1.0f;
    EXPECT_EQ(idle.Step(near), 1);
    EXPECT_FLOAT_EQ(idle.position[0], 50.0f);
    EXPECT_FLOAT_EQ(idle.facing, 0.25f);
}

}  // namespace
