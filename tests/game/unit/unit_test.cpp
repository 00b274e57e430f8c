/*
 * Checks one CUnit and the records it carries, such as flags, health, chain steps, model flags,
 * status and skill sets. Most tests write the public fields straight, call a method or two and
 * read the fields back, so they pin field effects rather than a sequence of play. Many are tables
 * whose rows pair an input with its expected result. Two pieces of state outlive a unit, the seam
 * call log and the battle manager table, and the UnitTest fixture clears both so that tests don't
 * see each other's leftovers. A test that needs a battle manager owns it locally and puts only its
 * address in the table.
 */
#include "game/unit/unit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/battle/battle_manager.h"
#include "game/seams/seam_log.h"
#include "game/unit/unit_manager.h"
#include "tests/support/failing_allocator.h"

namespace {

// Reads through TakeSeamCalls, the same call the fixture makes to discard the log, so a test
// should fetch the names once and keep them. Each name is copied into a string, and the result
// doesn't lean on the log entries afterwards.
std::vector<std::string> SeamNames() {
    std::vector<std::string> names;
    for (const SSeamCall& call : TakeSeamCalls()) names.emplace_back(call.name);
    return names;
}

class UnitTest : public testing::Test {
protected:
    // Drops what earlier code logged; otherwise the checks that a kill makes no seam call could
    // fail on another test's entries.
    void SetUp() override { TakeSeamCalls(); }
    void TearDown() override {
        // The table holds a plain address. A battle manager local to the test body is already
        // destroyed when TearDown runs, so the slot must be emptied before the next test looks at
        // it.
        BattleManagerTable[kBattleManagerSlot] = nullptr;
        TakeSeamCalls();
    }

    // A live unit with health 1000 of 1000.
    static std::unique_ptr<CUnit> LiveUnit() {
        auto unit = std::make_unique<CUnit>();
        // The fields are written directly rather than through SetHealth, so the starting state
        // doesn't depend on the clamp that one of the tests checks.
        unit->status.statusFlags.words[0] = CUnitStatus::kActive;
        unit->status.maxHealth = 1000;
        unit->status.health = 1000;
        return unit;
    }
};

// Only 0 and 1 come back as they are; 2 is the answer for none. The negative rows matter because
// the stored index is a signed 16-bit value: -1 must not pass as an index below 2.
TEST_F(UnitTest, PlayerIndicesOutsideZeroAndOneAreNone) {
    const struct {
        std::int16_t stored;
        std::int32_t expected;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {-1, 2}, {-32768, 2}};
    CUnit unit;
    for (const auto& c : cases) {
        unit.identity.playerIndex = c.stored;
        EXPECT_EQ(unit.GetPlayerIndex(), c.expected) << c.stored;
    }
}

TEST_F(UnitTest, SetHealthClampsToTheMaximumAndLeavesADefeatedUnit) {
    const struct {
        std::int32_t value;
        std::int32_t expected;
    } cases[] = {{-5, 0}, {5000, 1000}, {400, 400}, {1000, 1000}, {0, 0}};
    // One unit serves all rows, so each row starts from the health the last one left. After -5
    // gives 0, the row 5000 still raises health to 1000, which shows that health 0 alone doesn't
    // count as defeated.
    auto unit = LiveUnit();
    for (const auto& c : cases) {
        unit->SetHealth(c.value);
        EXPECT_EQ(unit->status.health, c.expected) << c.value;
    }
    unit->SetHealth(300);
    // The flag is what freezes health, not the value: with 300 left, neither -5 nor 5000 changes
    // it any more.
    unit->stateFlags.words[1] |= CUnit::kState1Defeated;
    unit->SetHealth(-5);
    unit->SetHealth(5000);
    EXPECT_EQ(unit->status.health, 300);
}

TEST_F(UnitTest, EachStateMaskMeetsOnlyItsOwnWord) {
    CUnit unit;
    unit.stateFlags.words[0] = 0x10;
    unit.stateFlags.words[1] = 0x2;
    // The first mask is tested against words[0] and the second against words[1]. The last check
    // swaps the masks: 0x2 misses 0x10 and 0x10 misses 0x2, so the answer is 0 although both bits
    // are set somewhere in the pair.
    EXPECT_EQ(unit.HasAnyStateFlag(0x10, 0), 1);
    EXPECT_EQ(unit.HasAnyStateFlag(0, 0x2), 1);
    EXPECT_EQ(unit.HasAnyStateFlag(0x2, 0x10), 0);
}

// The two tests differ in what they demand. With count 2 and index 2, IsAtChainStep(2) still says
// yes, since the id 30 matches, while IsChainConsistent says no because the index must lie below
// the count. Count 9 and index 4 are consistent, as stepIds[4] is 50. Index 7 and step 200 lie
// outside the five ids and must give 0 rather than read past them.
TEST_F(UnitTest, TheChainTestsReadOnlyTheRecordsFiveSteps) {
    const struct {
        const char* what;
        std::uint8_t count;
        std::uint8_t index;
        std::uint32_t currentId;
        std::uint32_t step;
        int atStep;
        int consistent;
    } cases[] = {
        {"at step 2", 3, 2, 30, 2, 1, 1},
        {"asked about another step", 3, 2, 30, 1, 0, 1},
        {"the current id is not the step's", 3, 2, 99, 2, 0, 0},
        {"no steps", 0, 2, 30, 2, 0, 0},
        {"the index past the count", 2, 2, 30, 2, 1, 0},
        {"a count and an index past the record", 9, 7, 0, 7, 0, 0},
        {"a step past the record", 9, 4, 50, 200, 0, 1},
    };
    CUnit unit;
    // Steps count from zero, so the rows with index 2 expect the current id 30. Distinct ids make
    // a lookup off by one show up.
    unit.chain.stepIds[0] = 10;
    unit.chain.stepIds[1] = 20;
    unit.chain.stepIds[2] = 30;
    unit.chain.stepIds[3] = 40;
    unit.chain.stepIds[4] = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unit.chain.count = c.count;
        unit.chain.index = c.index;
        unit.chain.currentId = c.currentId;
        EXPECT_EQ(unit.IsAtChainStep(c.step), c.atStep);
        EXPECT_EQ(unit.IsChainConsistent(), c.consistent);
    }
}

TEST_F(UnitTest, KillDefeatsOnceAndRequestsActionZeroOnce) {
    auto unit = LiveUnit();
    CUnit attacker;
    // The fields get values that Kill must overwrite. The requested action starts at 77, so
    // reading 0 later proves that it was written and not merely left at a default.
    unit->killer = &attacker;
    unit->attackEnable = 1;
    unit->requestedAction = 77;
    unit->ailmentFlags = CUnit::kAilment80 | CUnit::kAilmentTracking;
    unit->Kill();
    EXPECT_EQ(unit->status.health, 0);
    EXPECT_EQ(unit->killer, nullptr);
    EXPECT_TRUE(unit->IsDefeated());
    EXPECT_EQ(unit->attackEnable, 0);
    EXPECT_EQ(unit->requestedAction, 0);
    EXPECT_TRUE(unit->requestFlags.HasAny(CUnit::kRequestAction, 0));
    // The defeat step ran: the ailments but tracking ended, the defeat event was asked for.
    EXPECT_EQ(unit->ailmentFlags, CUnit::kAilmentTracking);
    EXPECT_TRUE(unit->requestFlags.HasAny(0, CUnit::kRequest1DefeatEvent));
    EXPECT_NE(unit->dropFlags & CUnit::kDropDone, 0u) << "its items were looked at";

    // The update consumed the request; a second kill changes nothing.
    unit->requestFlags.words[0] = 0;
    // Clearing the request word and planting 5 and 12 makes a repeated effect visible. The defeat
    // flag is still set from the first call, so the second must leave all three values alone, even
    // the health of 12.
    unit->requestedAction = 5;
    unit->status.health = 12;
    unit->Kill();
    EXPECT_EQ(unit->requestFlags.words[0], 0u);
    EXPECT_EQ(unit->requestedAction, 5);
    EXPECT_EQ(unit->status.health, 12);
    EXPECT_TRUE(SeamNames().empty());
}

TEST_F(UnitTest, KillOfAPlayerUnitOnlyDefeatsIt) {
    auto unit = LiveUnit();
    // For a player's unit Kill sets health and the defeat flag but leaves attackEnable at 1 and
    // requests no action, unlike the kill of the plain unit above.
    unit->kindFlags = CUnit::kKindPlayer;
    unit->attackEnable = 1;
    // With the usual maximum of 1000, the lower of 0 and the maximum would be 0, the same as
    // writing a plain zero. A maximum of -3 tells the two apart.
    unit->status.maxHealth = -3;
    unit->Kill();
    EXPECT_EQ(unit->status.health, -3) << "the lower of 0 and the maximum";
    EXPECT_TRUE(unit->IsDefeated());
    EXPECT_EQ(unit->attackEnable, 1);
    EXPECT_EQ(unit->requestFlags.words[0], 0u);
    EXPECT_TRUE(SeamNames().empty());
}

TEST_F(UnitTest, VisibilityReadsThePlayersBitOfTheCurrentHalf) {
    CUnit unit;
    // Without a model instance the unit counts as visible for any index asked here, even 2 and -1,
    // which have no bit of their own. Once an instance is attached the same two indices give
    // false.
    for (const std::int32_t player : {0, 1, 2, -1}) EXPECT_TRUE(unit.IsVisibleForPlayer(player)) << "no model";

    // A holder without an instance reads a zero half, whatever was written to it.
    unit.model.CurrentHalf().flags = CUnitModel::kFrameRemove;
    unit.model.NextHalf().flags = CUnitModel::kFrameRemove;
    EXPECT_EQ(unit.model.CurrentHalf().flags, 0u);
    EXPECT_EQ(unit.model.NextHalf().flags, 0u);
    EXPECT_FALSE(unit.IsRemovePending());

    // The holder's halves are its instance's: the one drawn this frame and the one its jobs write.
    CModelInstance instance;
    unit.model.instance = &instance;
    // Each half gets a different player's bit, and the remove bit goes only into the half being
    // written. Before the flip player 0 sees the unit and no removal is pending; after it both
    // answers turn round, without any flag being rewritten.
    instance.CurrentHalf().flags = CUnitModel::kFrameVisiblePlayer0;
    instance.JobHalf().flags = CUnitModel::kFrameVisiblePlayer1 | CUnitModel::kFrameRemove;
    EXPECT_EQ(&unit.model.CurrentHalf(), &instance.CurrentHalf());
    EXPECT_EQ(&unit.model.NextHalf(), &instance.JobHalf());
    EXPECT_TRUE(unit.IsVisibleForPlayer(0));
    EXPECT_FALSE(unit.IsVisibleForPlayer(1));
    EXPECT_FALSE(unit.IsVisibleForPlayer(-1));
    EXPECT_FALSE(unit.IsVisibleForPlayer(2));
    EXPECT_FALSE(unit.IsRemovePending());
    // The draw manager's flip makes the written half the drawn one.
    instance.ownParity ^= 1u;
    EXPECT_FALSE(unit.IsVisibleForPlayer(0));
    EXPECT_TRUE(unit.IsVisibleForPlayer(1));
    EXPECT_TRUE(unit.IsRemovePending());
    // The instance is declared after the unit and is therefore destroyed first. Detaching it here
    // leaves the unit no pointer to a dead object when its own destructor runs.
    unit.model.instance = nullptr;
}

TEST_F(UnitTest, RequestRemoveMarksTheHalfOfTheFrameThatReleasesTheUnit) {
    const struct {
        const char* name;
        bool active, parked, defeated, ending;
        std::int32_t deferred;
        int result;
        std::uint32_t current, next;
        // The default lets the rows that have nothing to do with a close-up leave this member out.
        bool closeUp = false;
    } cases[] = {
        {"now", true, false, false, false, 0, 1, CUnitModel::kFrameRemove, 0},
        {"deferred", true, false, false, false, 1, 1, 0, CUnitModel::kFrameRemove},
        {"deferred while the battle ends", true, false, false, true, 1, 1, CUnitModel::kFrameRemove, 0},
        {"parked", true, true, false, false, 0, 0, 0, 0},
        {"parked and defeated", true, true, true, false, 0, 1, CUnitModel::kFrameRemove, 0},
        {"inactive", false, false, false, false, 0, 0, 0, 0},
        {"shown in a close-up", true, false, false, false, 0, 1, CUnitModel::kFrameRemove, 0, true},
        {"parked in a close-up", true, true, false, false, 0, 0, 0, 0, true},
        {"inactive in a close-up", false, false, false, false, 0, 0, 0, 0, true},
    };
    // The deferred argument picks the half: 0 marks the current one, 1 the job half. While the
    // battle ends, a deferred request marks the current half too. A parked unit refuses with 0 and
    // no mark, unless it is also defeated.
    auto battle = std::make_unique<CBattleManager>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Unit and instance are new in each row, so a remove bit or close-up flag can't carry
        // over; the battle is shared, and its stateFlags are written anew instead.
        auto unit = LiveUnit();
        CModelInstance instance;
        unit->model.instance = &instance;
        if (!c.active) unit->status.statusFlags.words[0] = 0;
        if (c.parked) unit->stateFlags.words[1] |= CUnit::kState1Parked;
        if (c.defeated) unit->stateFlags.words[1] |= CUnit::kState1Defeated;
        if (c.closeUp) {
            unit->stateFlags.words[1] |= CUnit::kState1CloseUp;
            // Any value but 255 will do, since 255 is what the slot must read once it has been let
            // go.
            unit->effectSlot = 1;
        }
        battle->stateFlags = c.ending ? 0x10 : 0;
        BattleManagerTable[kBattleManagerSlot] = battle.get();
        EXPECT_EQ(unit->RequestRemove(c.deferred), c.result);
        EXPECT_EQ(instance.CurrentHalf().flags, c.current);
        EXPECT_EQ(instance.JobHalf().flags, c.next);
        // A live unit leaves its close-up even when it stays; an inactive one is not touched.
        const bool letGo = c.closeUp && c.active;
        // The row parked in a close-up returns 0 and marks neither half, yet its flag must be gone
        // and its slot 255. Only the inactive close-up row keeps the flag and slot 1.
        EXPECT_EQ(unit->stateFlags.HasAny(0, CUnit::kState1CloseUp), c.closeUp && !letGo);
        EXPECT_EQ(unit->effectSlot, c.closeUp && !letGo ? 1 : 255);
    }
}

TEST_F(UnitTest, AssigningAPlayerMakesTheUnitThePlayersAndFillsItsStunGauge) {
    const struct {
        const char* name;
        std::uint32_t kinds;
        std::int32_t player;
        std::uint8_t extraPlayer;
    } cases[] = {
        {"unit", 0, 1, CUnitIdentity::kNoPlayer},
        {"extra unit", CUnit::kKindExtra, 1, 1},
        {"extra unit of player 0", CUnit::kKindExtra, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = LiveUnit();
        unit->kindFlags = c.kinds;
        // Starting from no player shows that assignment writes extraPlayer just for units of the
        // extra kind. The row for player 0 proves that 0 is stored as a real index and isn't
        // mistaken for none.
        unit->identity.extraPlayer = CUnitIdentity::kNoPlayer;
        // The extra bit 0x1 must survive, so the assignment may clear the other-unit bit but not
        // reset the whole word.
        unit->model.drawFlags = CUnitModel::kDrawOtherUnit | 0x1;
        // The gauge starts at 3 of 50. Both the value and its smoothed copy must reach 50 at once,
        // so that the smoothed one doesn't trail behind.
        unit->status.gauge2 = {50, 3, 3.0f};
        unit->status.statusFlags.words[0] |= CUnitStatus::kHitMark;
        unit->AssignToPlayer(c.player);
        EXPECT_EQ(unit->kindFlags, c.kinds | CUnit::kKindPlayer);
        EXPECT_EQ(unit->GetPlayerIndex(), c.player);
        EXPECT_EQ(unit->model.drawFlags, 0x1u) << "drawn as a player's unit";
        EXPECT_EQ(unit->status.gauge2.value, 50);
        EXPECT_EQ(unit->status.gauge2.smoothed, 50.0f);
        EXPECT_FALSE(unit->status.statusFlags.HasAny(CUnitStatus::kHitMark, 0));
        EXPECT_EQ(unit->identity.extraPlayer, c.extraPlayer);
    }
}

TEST_F(UnitTest, DisplayAndHighlightReachTheActiveUnitsOfBothLinkTables) {
    auto unit = LiveUnit();
    auto linkedA = LiveUnit();
    auto gone = std::make_unique<CUnit>();
    auto linkedB = LiveUnit();
    unit->summonSlotsA[0] = linkedA.get();
    // This unit is in the table but was built without the active flag, so it separates being
    // linked from being reached.
    unit->summonSlotsA[1] = gone.get();
    // The slots before 7 are left unset, so a walk that stopped at the first gap would miss this
    // unit.
    unit->summonSlotsB[7] = linkedB.get();
    for (CUnit* each : {unit.get(), linkedA.get(), gone.get(), linkedB.get()}) each->model.drawFlags = 0x10;

    unit->SetModelDisplay(1);
    unit->SetModelHighlight(1);
    const std::uint32_t shown = 0x10 | CUnitModel::kDrawDisplay | CUnitModel::kDrawHighlight;
    EXPECT_EQ(unit->model.drawFlags, shown);
    EXPECT_EQ(linkedA->model.drawFlags, shown);
    EXPECT_EQ(linkedB->model.drawFlags, shown);
    EXPECT_EQ(gone->model.drawFlags, 0x10u) << "an inactive linked unit is left alone";

    // Display and highlight are separate bits: switching one off keeps the other, and the
    // unrelated 0x10 stays throughout.
    unit->SetModelHighlight(0);
    EXPECT_EQ(unit->model.drawFlags, 0x10 | CUnitModel::kDrawDisplay);
    EXPECT_EQ(linkedB->model.drawFlags, 0x10 | CUnitModel::kDrawDisplay);
    unit->SetModelDisplay(0);
    EXPECT_EQ(linkedA->model.drawFlags, 0x10u);
}

TEST_F(UnitTest, HighlightingOtherUnitsSkipsLinkedAndInactiveUnitsAndThoseOfTheSameKey) {
    auto battle = std::make_unique<CBattleManager>();
    CFailingAllocator heap{1 << 20};
    CUnitManager units;
    // The rest of the test works on the block itself, so it stops here if the pool can't be set
    // up.
    ASSERT_EQ(units.pool.Init(5, &heap), 1);
    // The fifth record stays in the free list.
    for (std::int32_t i = 0; i < 4; ++i) ASSERT_NE(units.TakeUnit(), nullptr);
    // Indexing the block relies on the four takes having handed out records 0 to 3, which leaves
    // record 4 as the one outside the list.
    CUnit* pool = units.pool.block;
    battle->unitManager = &units;
    BattleManagerTable[kBattleManagerSlot] = battle.get();
    for (std::int32_t i = 0; i < 5; ++i) {
        // Record 4 is made active with a key of its own, 14, although it was not taken. Nothing in
        // its fields rules it out, so only its absence from the list can keep it dark.
        pool[i].status.statusFlags.words[0] = CUnitStatus::kActive;
        pool[i].identity.key = 10 + i;
    }
    pool[1].identity.key = 10;                   // shares the leader's key
    pool[2].kindFlags = CUnit::kKindLinked;      // a linked unit follows its owner
    pool[3].status.statusFlags.words[0] = 0;     // inactive
    // pool[4] is in no unit's list.

    HighlightOtherUnits(pool[0], 1);
    // For the leader at record 0 everything stays dark, each record for its own reason: itself,
    // the same key 10, linked, inactive, and not listed.
    const std::uint32_t lit[] = {0, 0, 0, 0, 0};
    for (std::int32_t i = 0; i < 5; ++i) EXPECT_EQ(pool[i].model.drawFlags, lit[i]) << i;

    // A leader outside the pool with key 99 matches no record's key, so records 0 and 1 light up
    // now, while the other three are still ruled out by their own state.
    CUnit leader;
    leader.identity.key = 99;
    HighlightOtherUnits(leader, 1);
    for (std::int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(pool[i].model.drawFlags, i < 2 ? CUnitModel::kDrawHighlight : 0u) << i;
    HighlightOtherUnits(leader, 0);
    for (std::int32_t i = 0; i < 5; ++i) EXPECT_EQ(pool[i].model.drawFlags, 0u) << i;
    units.pool.ReleaseAll();
}

TEST_F(UnitTest, ADefeatHitClearsTheHitMarksAndAsksForTheDefeatEventOfLeadersAndPlayers) {
    const struct {
        const char* name;
        std::uint8_t unitClass;
        bool player;
        bool handled;
        bool event;
    } cases[] = {
        {"leader", 1, false, false, true},
        {"officer", 2, false, false, false},
        {"player's officer", 2, true, false, true},
        {"handled leader", 0, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = LiveUnit();
        // The event goes to class 1, and to a player's unit even of class 2. A defeat already
        // marked as handled suppresses it, but the hit marks are still cleared in every row.
        unit->status.unitClass = c.unitClass;
        if (c.player) unit->kindFlags |= CUnit::kKindPlayer;
        if (c.handled) unit->stateFlags.words[0] |= CUnit::kStateDefeatHandled;
        unit->status.statusFlags.words[0] |= CUnitStatus::kHitMark;
        // The group bit sits in the same word as the cleared one and must remain, so the clearing
        // has to work by mask and not by zeroing the word.
        unit->status.statusFlags.words[1] |= CUnitStatus::kDefeatCleared1 | CUnitStatus::kGroupMember1;
        unit->OnDefeatedHit();
        EXPECT_EQ(unit->status.statusFlags.words[0], CUnitStatus::kActive);
        EXPECT_EQ(unit->status.statusFlags.words[1], CUnitStatus::kGroupMember1);
        EXPECT_EQ(unit->requestFlags.HasAny(0, CUnit::kRequest1DefeatEvent), c.event);
    }
}

TEST_F(UnitTest, StatusResetGivesTheSpawnValues) {
    CUnitStatus status = {};
    // These two start at nonzero values so that the zeros expected below must come from Reset.
    status.gaugeFull = 1;
    status.orphanFrames = 9;
    // The fractions are there to show truncation: 250.75 becomes a gauge of 250, in the float
    // field as well, and 12.9 becomes 12 rather than 13.
    status.Reset({250.75f, 40, 12.9f});
    EXPECT_EQ(status.maxHealth, 1000);
    EXPECT_EQ(status.health, 1000);
    EXPECT_EQ(status.specialGaugeMax, 1000);
    EXPECT_EQ(status.specialGaugeStep, 2);
    EXPECT_EQ(status.gaugeFull, 0);
    EXPECT_EQ(status.orphanFrames, 0);
    EXPECT_EQ(status.gaugeMax, 250);
    EXPECT_EQ(status.gaugeValue, 250.0f);
    EXPECT_EQ(status.statScales[0], 1000);
    EXPECT_EQ(status.statScales[1], 2000);
    EXPECT_EQ(status.stats[0], 100);
    EXPECT_EQ(status.stats[1], 100);
    EXPECT_EQ(status.effectSlot, 255);
    EXPECT_EQ(status.generalValueA, 40);
    EXPECT_EQ(status.generalValueB, 12);
    EXPECT_EQ(status.lastValue, -1.0f);
}

TEST_F(UnitTest, FlagSetsHitWhenEitherWordDoes) {
    const struct {
        std::uint32_t words[2];
        std::uint32_t lo, hi;
        bool expected;
    } cases[] = {
        {{0x1, 0}, 0x1, 0, true},  {{0, 0x80}, 0, 0x80, true}, {{0x80, 0}, 0, 0x80, false},
        {{0, 0x1}, 0x1, 0, false}, {{0x6, 0x8}, 0x1, 0x4, false}, {{0x6, 0x8}, 0x1, 0xC, true},
    };
    // All five sets get the same words, so one expected value holds for every helper. For words
    // 0x6 and 0x8 with masks 0x1 and 0x4, both ANDs are zero and the answer is false; widening the
    // high mask to 0xC meets 0x8 and makes it true.
    for (const auto& c : cases) {
        CUnit unit;
        for (CFlagSet64* set :
             {&unit.stateFlags, &unit.requestFlags, &unit.actionAttributes, &unit.status.statusFlags,
              &unit.identity.typeFlags}) {
            set->words[0] = c.words[0];
            set->words[1] = c.words[1];
        }
        EXPECT_EQ(CFlagSet64::HasAny(c.words, c.lo, c.hi), c.expected);
        EXPECT_EQ(unit.TestActionAttributes(c.lo, c.hi), c.expected);
        EXPECT_EQ(TestStateFlagPair(unit, c.lo, c.hi), c.expected);
        EXPECT_EQ(HasAnyFlag64(unit, c.lo, c.hi), c.expected);
        EXPECT_EQ(TestActionAttributePair(unit, c.lo, c.hi), c.expected);
        EXPECT_EQ(TestStatusFlags(unit.status, c.lo, c.hi), c.expected);
        EXPECT_EQ(TestTypeFlags(unit.identity, c.lo, c.hi), c.expected);
    }
}

TEST_F(UnitTest, SmallTestsReadTheirBits) {
    CUnit unit;
    CUnit linked;
    EXPECT_EQ(unit.ResolveLinkedUnit(), &unit);
    unit.linkedUnit = &linked;
    // The pointer alone isn't followed. Both the pointer and the link flag are needed, and without
    // them a unit resolves to itself.
    EXPECT_EQ(unit.ResolveLinkedUnit(), &unit) << "no link flag";
    unit.stateFlags.words[1] = CUnit::kState1Linked;
    EXPECT_EQ(unit.ResolveLinkedUnit(), &linked);

    const struct {
        std::uint32_t word1;
        bool expected;
    } attr33[] = {{0x2, true}, {0x3, false}, {0x1, false}, {0, false}};
    // Bit 0x2 must be set while bit 0x1 is clear, so 0x3 fails although it contains the wanted
    // bit.
    for (const auto& c : attr33) {
        unit.actionAttributes.words[1] = c.word1;
        EXPECT_EQ(unit.IsAttr33Only(), c.expected) << c.word1;
    }

    unit.pairedRole = 1;
    unit.actionAttributes.words[1] = 0;
    EXPECT_TRUE(unit.IsPairedNotAttr61());
    unit.actionAttributes.words[1] = CUnit::kAttr61Word1;
    EXPECT_FALSE(unit.IsPairedNotAttr61());
    unit.pairedRole = 0;
    unit.actionAttributes.words[1] = 0;
    EXPECT_FALSE(unit.IsPairedNotAttr61());
}

TEST_F(UnitTest, TheVoicePortraitIsTheAlternateOneOnlyForAFullSummonedCopy) {
    const struct {
        bool copy;
        std::uint8_t full;
        std::uint8_t alternate;
        std::uint8_t expected;
    } cases[] = {{true, 1, 9, 9}, {false, 1, 9, 4}, {true, 0, 9, 4}, {true, 1, 255, 4}};
    // The alternate portrait 9 needs the copy flag, a full gauge and an alternate other than 255.
    // Each later row breaks one of these and falls back to 4.
    for (const auto& c : cases) {
        CUnit unit;
        unit.status.portraitId = 4;
        unit.status.portraitIdAlt = c.alternate;
        unit.status.gaugeFull = c.full;
        unit.status.statusFlags.words[0] = c.copy ? CUnitStatus::kSummonedCopy : 0;
        EXPECT_EQ(unit.GetVoicePortraitId(), c.expected);
    }
}

// Each row changes one thing on a unit that is targetable, shown, collides and is neither priority nor crowd.
TEST_F(UnitTest, PredicatesOfTheUnitPasses) {
    // One bit per predicate, so that a row states the expected answer of all six in a single mask,
    // and a bit left out means false.
    enum : unsigned { kTargetable = 1, kHidden = 2, kExcluded = 4, kPriority = 8, kCrowd = 16, kFlagged = 32 };
    struct SCase {
        const char* name;
        // A plain function pointer accepts only lambdas without captures, which is why the ratios
        // array below is static: a lambda may name it without capturing it.
        void (*change)(CUnit&);
        unsigned expected;
    };
    static float ratios[8];
    // The class rows fix the limit as well as the sign: class 2 can be targeted and 3 cannot, yet
    // 0xFF can, which fits a signed reading where 0xFF is -1.
    const SCase cases[] = {
        {"plain", [](CUnit&) {}, kTargetable},
        {"side 0", [](CUnit& u) { u.status.side = 0; }, 0},
        {"defeated", [](CUnit& u) { u.stateFlags.words[1] = CUnit::kState1Defeated; }, 0},
        {"retreated", [](CUnit& u) { u.status.statusFlags.words[0] = CUnitStatus::kRetreated; },
         kFlagged},
        {"officer", [](CUnit& u) { u.status.unitClass = 2; }, kTargetable},
        {"rank and file", [](CUnit& u) { u.status.unitClass = 3; }, 0},
        {"negative class", [](CUnit& u) { u.status.unitClass = 0xFF; }, kTargetable},
        {"part ratios", [](CUnit& u) { u.model.partRatios = ratios; }, 0},
        {"removing", [](CUnit& u) { u.removing = 1; }, 0},
        {"attribute 22", [](CUnit& u) { u.actionAttributes.words[0] = CUnit::kAttr22Word0; }, 0},
        {"targeting bit", [](CUnit& u) { u.targetingWord = 1; }, kTargetable | kHidden},
        {"mounted input", [](CUnit& u) { u.stateFlags.words[1] = CUnit::kState1Mounted; },
         kTargetable | kHidden | kPriority | kCrowd},
        {"officer lost", [](CUnit& u) { u.stateFlags.words[1] = CUnit::kState1OfficerLost; },
         kTargetable | kHidden | kPriority | kCrowd},
        {"pair hidden", [](CUnit& u) { u.pairFlags = CUnit::kPairHidden; }, kTargetable | kHidden | kExcluded},
        {"linked", [](CUnit& u) { u.kindFlags = CUnit::kKindLinked; }, kTargetable | kHidden | kExcluded},
        {"linked collision exception",
         [](CUnit& u) { u.kindFlags = CUnit::kKindLinked | CUnit::kKindCollisionException; },
         kTargetable | kHidden},
        {"scripted", [](CUnit& u) { u.kindFlags = CUnit::kKindScripted; }, kTargetable | kHidden},
        {"manager scripted", [](CUnit& u) { u.kindFlags = CUnit::kKindManagerScripted; },
         kTargetable | kHidden | kCrowd},
        {"event controlled", [](CUnit& u) { u.kindFlags = CUnit::kKindEventControlled; }, kTargetable | kHidden},
        {"crowd state", [](CUnit& u) { u.stateFlags.words[0] = CUnit::kStateCrowd; },
         kTargetable | kHidden | kCrowd},
        {"crowd state of a player",
         [](CUnit& u) {
             // The player kind overrides the crowd state. The same state flag that hides a plain
             // unit and draws it as crowd leaves the player's unit in view, with priority.
             u.stateFlags.words[0] = CUnit::kStateCrowd;
             u.kindFlags = CUnit::kKindPlayer;
         },
         kTargetable | kPriority | kFlagged},
        {"flagged state", [](CUnit& u) { u.stateFlags.words[0] = CUnit::kStateFlagged; }, kTargetable | kFlagged},
        {"parked", [](CUnit& u) { u.stateFlags.words[1] = CUnit::kState1Parked; }, kTargetable | kExcluded},
        {"attribute 34", [](CUnit& u) { u.actionAttributes.words[1] = CUnit::kAttr34Word1; },
         kTargetable | kExcluded},
        {"motion flag", [](CUnit& u) { u.motionFlags = CUnit::kMotionNoCollision; }, kTargetable | kExcluded},
        {"player clone", [](CUnit& u) { u.kindFlags = CUnit::kKindPlayerClone; }, kTargetable | kPriority},
        {"extra", [](CUnit& u) { u.kindFlags = CUnit::kKindExtra; }, kTargetable | kPriority},
        {"state 1 0x20", [](CUnit& u) { u.stateFlags.words[1] = CUnit::kState1Priority; },
         kTargetable | kPriority},
        {"status 1 priority", [](CUnit& u) { u.status.statusFlags.words[1] = CUnit::kStatus1Priority; },
         kTargetable | kPriority},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CUnit unit;
        // Side 1 is part of the baseline, since side 0 can't be targeted. It must be set before
        // the row's change, or the row for side 0 would be undone.
        unit.status.side = 1;
        c.change(unit);
        EXPECT_EQ(unit.IsTargetable(), (c.expected & kTargetable) != 0);
        EXPECT_EQ(unit.IsHiddenFromView(), (c.expected & kHidden) != 0);
        EXPECT_EQ(unit.IsExcludedFromCollision(), (c.expected & kExcluded) != 0);
        EXPECT_EQ(unit.IsCollisionPriority(), (c.expected & kPriority) != 0);
        EXPECT_EQ(unit.IsDrawnAsCrowd(), (c.expected & kCrowd) != 0);
        EXPECT_EQ(unit.IsPlayerOrFlagged(), (c.expected & kFlagged) != 0);
    }
}

TEST_F(UnitTest, CommitPositionMeasuresTheHorizontalMoveAndKeepsThePose) {
    CUnit unit;
    unit.prevPosition = {1.0f, 50.0f, 1.0f, 1.0f};
    // The horizontal move is 3 in x and 4 in z, giving 5. The drop of 120 in y would swamp that if
    // it were counted.
    unit.position = {4.0f, -70.0f, 5.0f, 1.0f};
    unit.basePosition = {4.0f, -80.0f, 5.0f, 1.0f};
    unit.facing = {0.0f, 0.0f, -1.0f, 0.0f};
    unit.CommitPosition();
    EXPECT_FLOAT_EQ(unit.moveDistance, 5.0f) << "height is left out";
    EXPECT_EQ(unit.prevPosition.y, -70.0f);
    EXPECT_EQ(unit.prevBasePosition.y, -80.0f);
    EXPECT_EQ(unit.prevFacing.z, -1.0f);
    // The first commit made the previous position equal to the current one, so committing again
    // without moving measures 0.
    unit.CommitPosition();
    EXPECT_EQ(unit.moveDistance, 0.0f);
}

}  // namespace

namespace {

CSkillSet SkillsOf(std::initializer_list<std::uint8_t> ids) {
    // The masks stay zero even though skills are added, so a test that wants them sets them
    // itself, and any other bit seen later came from a merge.
    CSkillSet set{};
    for (std::uint8_t id : ids) {
        set.skillIds[set.skillCount] = id;
        // Deriving the value from the id lets a test see that the value moved along with its
        // skill: skill 40 carries 41.
        set.skillValues[set.skillCount][0] = static_cast<std::uint8_t>(id + 1);
        ++set.skillCount;
    }
    return set;
}

TEST(SkillSetTest, MergesStopAtEightKeepingTheFirst) {
    CSkillSet set = SkillsOf({1, 2, 3, 4, 5, 6});
    // Bits 1 to 6 stand for the six skills already held. After the merge skill 7 adds bit 7 here,
    // and skill 40 adds bit 8 of the next word, as 40 is 32 + 8.
    set.skillMasks[0] = 0x7E;
    const CSkillSet basic = SkillsOf({7, 40, 70, 120, 9, 10});
    set.MergeBasic(basic);
    ASSERT_EQ(set.skillCount, 8);
    EXPECT_EQ(set.skillIds[6], 7);
    EXPECT_EQ(set.skillIds[7], 40);
    EXPECT_EQ(set.skillValues[7][0], 41);
    EXPECT_EQ(set.skillMasks[0], 0x7Eu | (1u << 7)) << "9 and 10 were dropped with their bits";
    EXPECT_EQ(set.skillMasks[1], 1u << 8);

    CSkillSet extended = SkillsOf({1});
    // From the same list the extended merge takes just 120 and passes over the others. Its bit is
    // 20 in word 2, not the bit 24 of word 3 that the 32-per-word rule of the basic merge would
    // give.
    extended.MergeExtended(basic);
    ASSERT_EQ(extended.skillCount, 2);
    EXPECT_EQ(extended.skillIds[1], 120);
    EXPECT_EQ(extended.skillMasks[2], 1u << 20);
    // A full set takes nothing more.
    set.MergeExtended(basic);
    EXPECT_EQ(set.skillCount, 8);
    EXPECT_EQ(set.skillMasks[2], 0u);
}

}  // namespace
