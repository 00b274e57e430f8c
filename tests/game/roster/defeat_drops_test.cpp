/*
 * Checks how a defeated unit's item is chosen, placed as a prop and applied to the unit that
 * receives it. Each test writes the effect rows or weights it needs into the cleared database
 * tables, calls a roll, choice or event function, and reads the outcome from health, bonuses,
 * counters or the newest prop. The generator state, event counts, stage pointers and progress
 * record outlive a single call, so tests seed or reset them before relying on them. A roll that
 * must be predictable is made so by a weight of 1000, which covers the whole draw, or by storing a
 * known seed just before the call.
 */
#include "game/roster/defeat_drops.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_param_table.h"
#include "game/camera/orbiting_model.h"
#include "game/data/battle_progress.h"
#include "game/data/game_database.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/render/model_draw_manager.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/seams/seam_log.h"
#include "game/stage/area_grid.h"
#include "game/stage/stage_manager.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"
#include "tests/support/battle_params_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/roster_fixture.h"
#include "tests/support/sample_database_fixture.h"

namespace {

constexpr int kBattlePool = 5;
constexpr std::uint32_t kNamedOfficer = CUnitController::kStateNamedOfficer;
constexpr std::uint32_t kPlayerCharacter = CUnitController::kStatePlayerCharacter;
// Bit in word 1 of a unit's stateFlags. ChooseDefeatDrop sets it once it has dealt with a defeated
// unit, even when the result is kNoItem.
constexpr std::uint32_t kDropDecided = 0x8000;

// The battle the items live in: the sample parameter database (its item rows set per test), the progress
// record, the battle parameters, the game database's constants, a roster with two player entries and a
// battle manager whose props the drops become.
class DefeatDropsTest : public CSampleDatabaseFixture {
protected:
    DefeatDropsTest() : CSampleDatabaseFixture("drops_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        // The base SetUp may have stopped at a fatal assertion, and the steps below need its
        // database.
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(&recordHeap), 1);
        record = GetProgressRecord();
        roster = CreateTestRoster(GetPool(kBattlePool));
        ASSERT_NE(roster, nullptr);
        LendPlayers(*roster, players);
        // Within SetUp this local hides the fixture's byte vector of the same name; SetParams
        // still works on the vector.
        BattleCreateParams params;
        params.allocator = &battleHeap;
        manager = CreateBattleManager(&battleHeap, params);
        ASSERT_NE(manager, nullptr);
        ASSERT_NE(manager->unitManager->props, nullptr);
        // Props take their model instances from the draw manager.
        CModelDrawManager* models = CreateModelDrawManager(&battleHeap);
        ASSERT_NE(models, nullptr);
        ASSERT_EQ(models->instancePool.Init(&battleHeap), 1);
        ASSERT_EQ(models->motionObjectPool.Init(&battleHeap), 1);
        gameDatabase = CreateGameDatabase(&recordHeap, &recordHeap, &recordHeap);
        ASSERT_NE(gameDatabase, nullptr);
        // The three samples must be read before the memsets below wipe the tables they come from.
        sampleHeal = database->GetItemEffect(0, 0);
        sampleWeight = database->GetDropWeight(0, 2);
        sampleStatusWeight = database->GetStatusDropWeight(2, 30);
        // Effects are filled with 0xFF because type 0 is a heal: zeroed rows would make each kind
        // a heal of 0. The weight tables are zeroed instead, so only kinds that a test gives a
        // weight can be drawn.
        std::memset(&database->file12849Table1, 0xFF, sizeof(database->file12849Table1));
        std::memset(&database->file12849Table6, 0, sizeof(database->file12849Table6));
        std::memset(&database->file12849Table7, 0, sizeof(database->file12849Table7));
        // The general table's first half: difficulty rows from 1000 on take the second.
        SetParams({{81, 1000.0f}});
        // The counts are kept outside the fixture, so those of an earlier test would otherwise
        // carry over.
        ClearControllerEventCounts();
        unit = std::make_unique<CUnit>();
        unit->status.maxHealth = 1000;
        unit->status.health = 100;
        controller.unit = unit.get();
        TakeSeamCalls();
    }
    void TearDown() override {
        // The placement test points these at objects local to its body, which are gone by the time
        // TearDown runs. They are cleared first so that no later release can follow them.
        SetStageAreaGrid(nullptr);
        SetStageManager(nullptr);
        // The parameter bytes belong to the fixture's vector, so the table lets go of them before
        // it is destroyed.
        if (CBattleParamTable* table = GetBattleParamTable()) table->data = nullptr;
        CBattleParamTable::Destroy();
        ReleaseGameDatabase();
        FreeBattleManager();
        ReleaseModelDrawManager();
        // The roster was lent the fixture's own player entries, so they are taken back before the
        // roster is released.
        TakeBackLent();
        ReleaseBattleRoster();
        if (record != nullptr) record->Destroy();
        TakeSeamCalls();
        CSampleDatabaseFixture::TearDown();
    }

    // Battle parameters 0..99, all 0 but those given.
    void SetParams(const std::vector<std::pair<std::int32_t, float>>& values) {
        // A call replaces the whole set: a test that sets only parameter 90 also puts parameter 81
        // back to 0.
        SetTestBattleParams(params, values);
    }

    // Effect entry 0 or 1 of an item kind's row.
    void SetEffect(std::uint32_t kind, std::uint32_t entry, std::uint8_t type, std::uint16_t value,
                   std::uint16_t extra = 0) {
        // The row is indexed without a range check, so kind must be below kItemKinds. An entry
        // other than 0 writes the second effect.
        SFile12849Row1& row = database->file12849Table1[kind];
        if (entry == 0) {
            row.bytes0[2] = type;
            row.value4 = value;
            row.value6 = extra;
        } else {
            row.byte8 = type;
            row.value10 = value;
            row.value12 = extra;
        }
    }

    // The general table's weight of a kind in a column, in the order the row is held.
    void SetDropWeight(std::uint32_t kind, std::uint32_t column, std::uint16_t weight) {
        // A row holds 18 columns as two groups of nine, each split into x, y and z of three.
        // Column 12 gives group 12 / 9 = 1, then 12 % 9 = 3, so 3 / 3 = 1 picks y and 3 % 3 = 0
        // its first weight.
        SCoordinateGroup& group = database->file12849Table6[kind].groups[column / 9];
        std::uint16_t* columns[3] = {group.x, group.y, group.z};
        columns[column % 9 / 3][column % 3] = weight;
    }

    // Returns a reference, so a test's writes land in the database row that the code under test
    // reads.
    BattleLevelRow& LevelRow() { return database->battleLevelRows[GetCurrentLevelIndex()]; }

    // Newly spawned props are expected at the tail of the active list, so an unchanged tail shows
    // that nothing was spawned.
    const COrbitingModel* LastProp() const { return manager->unitManager->props->activeTail; }

    // The generator's next value below n from a given state, as RandomBelow draws it.
    static std::uint32_t NextHigh(std::uint32_t state) { return (state * 1103515245u + 12345u) >> 16; }

    SItemEffect sampleHeal = {};
    std::uint16_t sampleWeight = 0;
    std::uint16_t sampleStatusWeight = 0;
    CFailingAllocator recordHeap{2 << 20};
    CFailingAllocator battleHeap{64 << 20};
    CProgressRecord* record = nullptr;
    CBattleRoster* roster = nullptr;
    CBattleManager* manager = nullptr;
    CGameDatabase* gameDatabase = nullptr;
    CBattlePlayer players[2];
    std::vector<std::uint8_t> params;
    std::unique_ptr<CUnit> unit;
    CUnitController controller{120};
};

TEST_F(DefeatDropsTest, TheSampleDatabaseCarriesTheItemRows) {
    EXPECT_EQ(sampleHeal.type, 0);
    EXPECT_EQ(sampleHeal.value, 200);
    EXPECT_EQ(sampleWeight, 150) << "a small heal for a badly hurt killer";
    EXPECT_EQ(sampleStatusWeight, 30);
}

TEST_F(DefeatDropsTest, AnUpgradedItemAppliesTheNextKindsEffectsButCountsAsItself) {
    // Each kind heals ten times one more than itself, so the health gained names the kind applied.
    for (std::uint32_t kind = 0; kind < kItemKinds; ++kind)
        SetEffect(kind, 0, 0, static_cast<std::uint16_t>(10 * (kind + 1)));
    struct SCase {
        std::int32_t kind;
        bool upgrade, status;
        std::int32_t applied;
    };
    // Kinds 0, 1, 2, 4 and 5 move up by one, while 3, 6, 10 and 21 stay as they are. The upgrade
    // needs both the argument and status bit 0x2000 in word 1; the two cases with one of them
    // missing apply the kind itself.
    const SCase cases[] = {{0, true, true, 1},  {1, true, true, 2},   {2, true, true, 3},
                           {3, true, true, 3},  {4, true, true, 5},   {5, true, true, 6},
                           {6, true, true, 6},  {10, true, true, 10}, {0, false, true, 0},
                           {2, true, false, 2}, {21, true, true, 21}};
    for (const SCase& c : cases) {
        // Without a reset for each case, kind 1 counted in the second case would still be there
        // when a later case expects its applied kind to have no count.
        ClearControllerEventCounts();
        unit->status.health = 100;
        unit->status.statusFlags.words[1] = c.status ? 0x2000 : 0;
        RaiseControllerEvent(c.kind, &controller, c.upgrade);
        // Kind 2 upgraded applies kind 3, so health becomes 100 + 10 * 4 = 140; without the
        // upgrade it is 100 + 10 * 3 = 130.
        EXPECT_EQ(unit->status.health, 100 + 10 * (c.applied + 1)) << c.kind << c.upgrade << c.status;
        EXPECT_EQ(GetControllerEventCount(c.kind), 1);
        if (c.applied != c.kind) {
            EXPECT_EQ(GetControllerEventCount(c.applied), 0);
        }
    }

    // A kind-2 item of a player character upgraded: its player entry takes kind 3's second bonus.
    SetEffect(2, 0, 2, 15, 600);
    SetEffect(3, 0, 3, 25, 120);
    controller.state = CUnitController::kStateHumanControlled;
    // Kind 3's 120 frames are 2 seconds at 60 a second, less than the 5 already running. The bonus
    // is replaced all the same, and only the time keeps its larger value.
    players[0].defenceTime = 5.0f;
    unit->status.statusFlags.words[1] = 0x2000;
    RaiseControllerEvent(2, &controller, true);
    EXPECT_EQ(players[0].defenceBonus, 25);
    EXPECT_EQ(players[0].defenceTime, 5.0f) << "the longer time stays";
    EXPECT_EQ(players[0].attackBonus, 0);
    // The status bit is still set, but without the upgrade argument kind 2 applies its own attack
    // effect.
    RaiseControllerEvent(2, &controller, false);
    EXPECT_EQ(players[0].attackBonus, 15);
    EXPECT_EQ(players[0].attackTime, 10.0f) << "600 frames";
}

TEST_F(DefeatDropsTest, ItemEventsOfNoKindOrWithoutAUnitAreNotCounted) {
    SetEffect(1, 0, 0, 50);
    // The kinds run from 0 to 21, so these lie just below, just above and far past the range. The
    // calls after them use a valid kind but have no controller, or a controller without a unit.
    for (const std::int32_t kind : {-1, 22, 99}) RaiseControllerEvent(kind, &controller, true);
    RaiseControllerEvent(1, nullptr, false);
    CUnitController bare(7);
    RaiseControllerEvent(1, &bare, false);
    // Runs one past each end, so the count lookup must also answer 0 for -1 and for kItemKinds.
    for (std::int32_t kind = -1; kind <= kItemKinds; ++kind)
        EXPECT_EQ(GetControllerEventCount(kind), 0) << kind;
    EXPECT_EQ(unit->status.health, 100);

    // Effects of other types, and rows past the table through the lookup, do nothing.
    SetEffect(1, 0, 6, 50);
    SetEffect(1, 1, 200, 50);
    RaiseControllerEvent(1, &controller, false);
    EXPECT_EQ(unit->status.health, 100);
    // The event counts as soon as the kind and the unit are valid, whether or not either effect
    // did anything.
    EXPECT_EQ(GetControllerEventCount(1), 1);
    // Kind 22 is the first past the table and entry 2 the first past a row's two effects; both
    // lookups return a typed empty effect.
    EXPECT_EQ(database->GetItemEffect(22, 0).type, SItemEffect::kNone);
    EXPECT_EQ(database->GetItemEffect(0, 2).type, SItemEffect::kNone);
}

TEST_F(DefeatDropsTest, HealingReachesTheLinkedUnitStopsAtTheMaximumAndSkipsADefeatedUnit) {
    SetEffect(0, 0, 0, 5000);
    RaiseControllerEvent(0, &controller, false);
    EXPECT_EQ(unit->status.health, 1000);

    CUnit carried;
    carried.status.maxHealth = 300;
    carried.status.health = 10;
    // The link takes both the flag and the pointer. The carrying unit is already at its maximum
    // here, so only the carried unit's health can show where the heal went.
    unit->stateFlags.words[1] |= CUnit::kState1Linked;
    unit->linkedUnit = &carried;
    RaiseControllerEvent(0, &controller, false);
    EXPECT_EQ(carried.status.health, 300);

    carried.status.health = 10;
    // The defeated flag is tested on the linked unit that would receive the heal, which therefore
    // stays at 10 and is not revived.
    carried.stateFlags.words[1] |= CUnit::kState1Defeated;
    RaiseControllerEvent(0, &controller, false);
    EXPECT_EQ(carried.status.health, 10);
}

TEST_F(DefeatDropsTest, TheRewardCounterStopsAt999999999) {
    SetEffect(8, 0, 4, 0);
    SetEffect(11, 0, 4, 0);
    // The effect's own value is 0: the amount of a type 4 reward comes from the level row.
    // 999999500 + 1000 would pass the limit, so the counter stops at 999999999.
    LevelRow().value86 = 1000;
    record->battle.extraPoints = 999999500;
    RaiseControllerEvent(8, &controller, false);
    EXPECT_EQ(record->battle.extraPoints, 999999999u);

    // A named officer's unit rewards its player's side; kind 11 scales by parameter 90, here past any count.
    COfficer officer;
    officer.playerIndex = 1;
    controller.officer = &officer;
    controller.state = kNamedOfficer;
    // 1000 * 3.0e9 is far beyond 32 bits, so the limit has to hold before the product is turned
    // into a count. With a factor of 2 the same event gives 2000.
    SetParams({{90, 3.0e9f}});
    RaiseControllerEvent(11, &controller, false);
    EXPECT_EQ(record->battle.players[1].pointsCollected, 999999999u);
    SetParams({{90, 2.0f}});
    record->battle.players[1].pointsCollected = 0;
    RaiseControllerEvent(11, &controller, false);
    EXPECT_EQ(record->battle.players[1].pointsCollected, 2000u);

    // Status 0x4000 scales by skill 14's level: none held gives nothing.
    unit->status.statusFlags.words[0] = 0x4000;
    RaiseControllerEvent(8, &controller, false);
    EXPECT_EQ(record->battle.players[1].pointsCollected, 2000u);
    // The reward is multiplied by the skill's level: 1000 * 3 is added to the 2000 already held,
    // giving 5000. Before the skill is set the level is 0 and so is the reward.
    unit->skills.skillIds[0] = 14;
    unit->skills.skillValues[0][0] = 3;
    RaiseControllerEvent(8, &controller, false);
    EXPECT_EQ(record->battle.players[1].pointsCollected, 5000u);
}

TEST_F(DefeatDropsTest, TheSecondGaugeFillsOrElseThePlayersOfficerAsksForItsOwn) {
    SetEffect(9, 0, 5, 20);
    unit->status.gaugeMax = 100;
    unit->status.gaugeValue = 90.0f;
    // 90 + 20 would be 110, so the gauge stops at its maximum of 100 and is marked full.
    RaiseControllerEvent(9, &controller, false);
    EXPECT_EQ(unit->status.gaugeValue, 100.0f);
    EXPECT_EQ(unit->status.gaugeFull, 1);

    // A maximum of 0 means the unit has no second gauge, which sends the effect to the officer of
    // its player instead.
    unit->status.gaugeMax = 0;
    COfficer officer;
    officer.playerIndex = 0;
    controller.officer = &officer;
    controller.state = kNamedOfficer;
    manager->focusOfficer[0] = &officer;
    RaiseControllerEvent(9, &controller, false);
    EXPECT_EQ(officer.gaugeFlags & 0x10u, 0x10u);
    // The manager lives on until TearDown, while the officer ends with this test body, so the
    // pointer must not stay behind.
    manager->focusOfficer[0] = nullptr;
}

TEST_F(DefeatDropsTest, TheKillersHealthBandPicksTheGeneralTablesColumn) {
    // Kinds 5, 6 and 7 take the whole draw in columns 0, 1 and 2; kind 8 in column 3 (a class-2 defeat).
    for (std::uint32_t band = 0; band < 3; ++band) SetDropWeight(5 + band, band, 1000);
    SetDropWeight(8, 3, 1000);
    CUnit killerUnit;
    killerUnit.status.maxHealth = 100;
    CUnitController killer(0);
    killer.unit = &killerUnit;
    killer.state = kPlayerCharacter;
    struct SCase {
        std::int32_t health;
        std::int32_t kind;
    };
    // A weight of 1000 covers each draw from 0 to 999, so no seed is needed. Health of 20 percent
    // picks column 2, 40 percent column 1, and 60 percent and above column 0; the exact limits
    // between the bands are not tested.
    for (const SCase c : {SCase{20, 7}, SCase{40, 6}, SCase{60, 5}, SCase{100, 5}}) {
        killerUnit.status.health = c.health;
        EXPECT_EQ(RollDropTable(&killer, &controller), c.kind) << c.health;
    }
    killerUnit.status.health = 20;
    killer.state = 0;
    EXPECT_EQ(RollDropTable(&killer, &controller), 5) << "only a player character's health counts";
    unit->status.unitClass = 2;
    // The defeated unit's class decides here, so the roll works without a killer. A missing
    // defeated controller gives no item.
    EXPECT_EQ(RollDropTable(nullptr, &controller), 8);
    EXPECT_EQ(RollDropTable(&killer, nullptr), kNoItem);

    // From the difficulty row that parameter 81 names, the second half's columns count.
    SetDropWeight(9, 9 + 3, 1000);
    // With the limit at 0 the current difficulty row reaches it, and 9 is added to the column: 3
    // becomes 12. Kind 8 still fills column 3, so getting kind 9 proves that the second half was
    // read.
    SetParams({{81, 0.0f}});
    EXPECT_EQ(RollDropTable(nullptr, &controller), 9);
}

TEST_F(DefeatDropsTest, WeightsSummingBelowTheSeededDrawGiveNoItem) {
    constexpr std::uint32_t kSeed = 0x1234567;
    // Repeats the roll's own arithmetic: the unsigned product wraps at 32 bits, the upper 16 bits
    // are kept, and the remainder lies in 0 to 999.
    const auto drawn = static_cast<std::uint16_t>(NextHigh(kSeed) % 1000);
    ASSERT_GT(drawn, 1) << "the seed must draw above 1";
    SetDropWeight(3, 0, 1);
    // A kind is taken once the running sum of weights exceeds the draw. For a draw of 500, 1 + 499
    // = 500 is not enough, while 1 + 500 = 501 reaches kind 20.
    SetDropWeight(20, 0, static_cast<std::uint16_t>(drawn - 1));
    RandomState.store(kSeed);
    EXPECT_EQ(RollDropTable(nullptr, &controller), kNoItem);
    SetDropWeight(20, 0, drawn);
    // The previous roll advanced the shared generator, so the seed is stored again to repeat the
    // same draw.
    RandomState.store(kSeed);
    EXPECT_EQ(RollDropTable(nullptr, &controller), 20);
    EXPECT_EQ(database->GetDropWeight(22, 0), 0);
    EXPECT_EQ(database->GetDropWeight(0, 18), 0);
}

// The status table's weight lies at 2 x game mode plus the final blow's offset in a 32-byte row; a weight
// that would lie past the row counts as 0.
TEST_F(DefeatDropsTest, StatusDropWeightsPastTheirRowAreZero) {
    for (auto& row : database->file12849Table7) std::fill(std::begin(row), std::end(row), 1000);
    CUnitController killer(0);
    killer.state = kPlayerCharacter;
    struct SCase {
        std::uint8_t mode;
        std::uint32_t blow;
        std::int32_t kind;
    };
    // The last 16-bit weight of a row lies at byte 30. Blow 0x8000000 fits an offset of 24: mode 3
    // gives 2 * 3 + 24 = 30 and still counts, mode 4 gives 32 and does not. Without a blow, mode
    // 15 reaches 30 and mode 16 is already past the row.
    const SCase cases[] = {{0, 0x8000000, 10}, {3, 0x8000000, 10},  {4, 0x8000000, kNoItem},
                           {4, 0x2000000, 10}, {6, 0x10000000, 10}, {8, 0x10000000, kNoItem},
                           {15, 0, 10},        {16, 0, kNoItem},    {200, 0, kNoItem}};
    for (const SCase& c : cases) {
        record->battle.setup.gameMode = c.mode;
        unit->dropFlags = c.blow;
        EXPECT_EQ(RollStatusDrop(&killer, &controller), c.kind) << int{c.mode} << " " << c.blow;
    }
    record->battle.setup.gameMode = 0;
    // The rows belong to kinds 10, 11 and 12 in that order. Emptying the first two at offset 0
    // leaves kind 12 to take the draw.
    database->file12849Table7[0][0] = 0;
    database->file12849Table7[1][0] = 0;
    unit->dropFlags = 0;
    EXPECT_EQ(RollStatusDrop(&killer, &controller), 12);
    EXPECT_EQ(RollStatusDrop(&controller, &controller), kNoItem) << "not a player character's kill";
}

TEST_F(DefeatDropsTest, SpecialDropsFollowTheSeededCoinAndTheKillersSkill) {
    CUnit killerUnit;
    CUnitController killer(0);
    killer.unit = &killerUnit;
    constexpr std::uint32_t kSeed = 77;
    // For a one-shot defeat the lowest bit of a single draw decides: even gives kind 0, odd gives
    // kind 4. This killer needs neither a status nor a skill.
    const std::int32_t coin = (NextHigh(kSeed) & 1) == 0 ? 0 : 4;
    controller.state = CUnitController::kStateOneShotReported;
    RandomState.store(kSeed);
    EXPECT_EQ(RollSpecialDrop(&killer, &controller), coin);
    EXPECT_EQ(RollSpecialDrop(nullptr, &controller), kNoItem);

    controller.state = 0;
    unit->status.unitClass = 4;
    EXPECT_EQ(RollSpecialDrop(&killer, &controller), kNoItem) << "the killer lacks status 0x2000";
    // This is bit 0x2000 of status word 0; the item upgrade tests the same bit value in word 1.
    killerUnit.status.statusFlags.words[0] = 0x2000;
    EXPECT_EQ(RollSpecialDrop(&killer, &controller), kNoItem) << "skill 13 at level 0 finds nothing";
    killerUnit.skills.skillIds[0] = 13;
    // With this level a draw below 255 out of 10000 passes the skill test, which the search below
    // relies on to find a seed.
    killerUnit.skills.skillValues[0][0] = 255;
    // A seed whose first draw passes the skill test; the second draw's coin picks the kind.
    std::uint32_t seed = kSeed;
    while (NextHigh(seed) % 10000 >= 255) ++seed;
    RandomState.store(seed);
    // The generator continues from the full 32-bit state left by the skill test, not from the 16
    // bits it returned, so the coin must be predicted from this value.
    const std::uint32_t after = seed * 1103515245u + 12345u;
    EXPECT_EQ(RollSpecialDrop(&killer, &controller), NextHigh(after) % 100 < 50 ? 0 : 4);
}

TEST_F(DefeatDropsTest, TheDropOptionTurnsOrdinaryKindsIntoStatusKindsByLevel) {
    struct SCase {
        bool on;
        std::int32_t kind, level;
        std::uint32_t c, e;
        std::int32_t result;
    };
    LevelRow().bytes82[0] = 10;
    record->battle.setup.gameMode = 0;
    // With the option on and level 10, a first constant of 100 gives kind 12, a second of 100
    // gives 11, and neither gives 10. A kind that is already a status kind stays unchanged. Level
    // -1 gives the same result as level 10, the value put into the level row, whereas level 0
    // gives 10 even with both constants at 100.
    const SCase cases[] = {{false, 3, 10, 100, 0, 3}, {true, 3, 10, 100, 0, 12},  {true, 3, 10, 0, 100, 11},
                           {true, 3, 10, 0, 0, 10},   {true, 10, 10, 100, 0, 10}, {true, 9, -1, 100, 0, 12},
                           {true, 9, 0, 100, 100, 10}};
    for (const SCase& c : cases) {
        record->options[kOptionsItemWord] = c.on ? kOptionDropConversion : 0;
        gameDatabase->constants[CGameDatabase::kDropOptionWords] = c.c;
        gameDatabase->constants[CGameDatabase::kDropOptionWords + 1] = c.e;
        EXPECT_EQ(ApplyDropOption(c.kind, c.level), c.result) << c.on << " " << c.kind << " " << c.level;
    }
}

TEST_F(DefeatDropsTest, ANamedOfficerDropsItsOwnItemOnce) {
    COfficer officer;
    controller.officer = &officer;
    std::int32_t flag = -1;
    struct SCase {
        std::uint8_t kind;
        bool given;
        std::int32_t result;
    };
    // Kind 0 is a real item and must not be taken for an empty entry, while 30 and 99 are out of
    // range and give none.
    for (const SCase c : {SCase{5, false, 5}, SCase{5, true, kNoItem}, SCase{99, false, kNoItem},
                          SCase{30, false, kNoItem}, SCase{0, false, 0}}) {
        officer.dropKind = c.kind;
        officer.dropFlag = 3;
        officer.state = c.given ? COfficer::kStateDropGiven : 0;
        // Reset to a value the officer does not hold, so finding 3 afterwards proves that the flag
        // is written even when no item is returned.
        flag = -1;
        EXPECT_EQ(GetOfficerDrop(&controller, &flag), c.result) << int{c.kind} << c.given;
        EXPECT_EQ(flag, 3);
    }
    CUnitController bare(9);
    EXPECT_EQ(GetOfficerDrop(&bare, &flag), kNoItem);
}

TEST_F(DefeatDropsTest, ChooseDefeatDropTakesTheOfficersItemThenTheTableAndMarksTheUnit) {
    COfficer officer;
    officer.dropKind = 7;
    officer.dropFlag = 1;
    controller.officer = &officer;
    controller.state = kNamedOfficer;
    unit->position = {1000.0f, 40.0f, 2000.0f, 1.0f};
    SetDropWeight(5, 0, 1000);
    // The general table could now give kind 5 as well, so getting 7 from the first call shows that
    // the officer's own item comes first.
    record->battle.setup.playMode = 2;

    EXPECT_EQ(ChooseDefeatDrop(nullptr, &controller, nullptr), 7);
    EXPECT_NE(officer.state & COfficer::kStateDropGiven, 0u);
    EXPECT_NE(unit->stateFlags.words[1] & kDropDecided, 0u);
    ASSERT_NE(LastProp(), nullptr);
    EXPECT_EQ(LastProp()->type, 7);
    EXPECT_EQ(LastProp()->tag, 1) << "the officer's drop flag";
    EXPECT_EQ(LastProp()->position.x, 1000.0f);
    EXPECT_EQ(LastProp()->position.y, 75.0f) << "75 without a stage";
    EXPECT_EQ(LastProp()->position.z, 2000.0f);

    // Dropped once: the general table of battle mode 2 gives the next item, at the given point.
    const zuno::S_VECTOR4 at = {-50.0f, 0.0f, 60.0f, 1.0f};
    // The unit still carries its mark from the first call, which does not stop a second choice.
    // Only the officer's own item is held back, by kStateDropGiven. A given point replaces the
    // defeated unit's position.
    EXPECT_EQ(ChooseDefeatDrop(nullptr, &controller, &at), 5);
    EXPECT_EQ(LastProp()->type, 5);
    EXPECT_EQ(LastProp()->position.x, -50.0f);

    // Outside mode 2 nothing else gives an item: nothing is spawned, the unit is still marked.
    const COrbitingModel* last = LastProp();
    record->battle.setup.playMode = 0;
    // Cleared so that the check below sees a mark set by this call and not by an earlier one.
    unit->stateFlags.words[1] = 0;
    EXPECT_EQ(ChooseDefeatDrop(nullptr, &controller, nullptr), kNoItem);
    EXPECT_EQ(LastProp(), last);
    EXPECT_NE(unit->stateFlags.words[1] & kDropDecided, 0u);
    EXPECT_EQ(ChooseDefeatDrop(nullptr, nullptr, nullptr), kNoItem);
}

// With a stage, a drop whose far side (62.5 units away from the killer) is blocked moves 250 units toward
// the killer; the height is the ground's plus 75.
TEST_F(DefeatDropsTest, ADropBesideBlockedGroundMovesTowardTheKiller) {
    auto stage = std::make_unique<CStageManager>();
    SetStageManager(stage.get());
    // A cell whose bytes are all zero counts as open ground. This grid has a single cell, which
    // has to cover the tested point.
    const std::uint8_t openCell[CAreaGrid::kCellBytes] = {};
    CAreaGrid open;
    open.width = 1;
    open.height = 1;
    open.cells = openCell;
    CAreaGrid offGrid;  // no cells: every point is blocked
    COfficer officer;
    officer.dropKind = 2;
    controller.officer = &officer;
    controller.state = kNamedOfficer;
    CUnit killerUnit;
    // The killer stands 200 units away along +z, so the far side tested is z = 250 - 62.5 = 187.5.
    // If it is blocked the drop goes to 250 + 250 = 500, beyond the killer at 450: the step is
    // fixed and does not stop at the killer.
    killerUnit.position = {250.0f, 0.0f, 450.0f, 1.0f};
    CUnitController killer(0);
    killer.unit = &killerUnit;
    struct SCase {
        const CAreaGrid* grid;
        float z;
    };
    for (const SCase c : {SCase{&open, 250.0f}, SCase{&offGrid, 500.0f}}) {
        SetStageAreaGrid(c.grid);
        // The first case marks the officer's item as given; without this reset the second case
        // would get no officer item.
        officer.state = 0;
        unit->position = {250.0f, 0.0f, 250.0f, 1.0f};
        ASSERT_EQ(ChooseDefeatDrop(&killer, &controller, nullptr), 2);
        EXPECT_FLOAT_EQ(LastProp()->position.x, 250.0f);
        EXPECT_FLOAT_EQ(LastProp()->position.z, c.z);
        EXPECT_FLOAT_EQ(LastProp()->position.y, 75.0f);
    }
}

}  // namespace
