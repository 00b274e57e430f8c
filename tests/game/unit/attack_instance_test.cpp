/*
 * Checks the life of an attack on bare objects built on the stack: whose stats it uses, how it
 * moves, is reflected, collects hits and ends, and the hit records that let other strikes set it
 * off. Attacks read their behaviour from raw table rows, which the tests fill field by field, and
 * hang in a linked list on their unit. Hit records hang on a player unit in the same manner and
 * point back at their attack. They are created from a launched attack, refreshed as it moves,
 * tested against strikes and finally released.
 */
#include "game/unit/attack_instance.h"

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "game/battle/battle_manager.h"
#include "game/data/game_database_format.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/unit/attack_row.h"
#include "game/unit/node_pool.h"
#include "game/unit/unit.h"
#include "tests/game/unit/attack_row_fixture.h"
#include "tests/support/failing_allocator.h"

namespace {

// The summoner is used only while the unit is linked to it, the summoner is active and its model
// is not marked for removal in the next frame; failing that, the unit stands for itself. A
// redirected unit hands over to its redirect target. Summoner and redirect target are set in each
// case, so the flags alone decide, not whether a pointer is null.
TEST(AttackInstanceTest, TheParameterUnitIsTheActiveSummonerThenTheRedirectTarget) {
    const struct {
        const char* name;
        bool linked;
        bool summonerActive;
        bool summonerLeaving;
        bool redirected;
        bool summonerIsPlayer;
        // 0 the unit itself, 1 its summoner, 2 the unit it is redirected to.
        int expected;
    } cases[] = {
        {"plain unit", false, true, false, false, false, 0},
        {"linked unit", true, true, false, false, false, 1},
        {"linked unit of a player", true, true, false, false, true, 1},
        {"summoner gone", true, false, false, false, false, 0},
        {"summoner leaving next frame", true, true, true, false, false, 0},
        {"redirected", false, true, false, true, false, 2},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CUnit unit;
        CUnit summoner;
        CUnit redirect;
        CModelInstance summonerModel;
        summoner.model.instance = &summonerModel;
        if (test.linked) unit.kindFlags |= CUnit::kKindLinked;
        unit.summoner = &summoner;
        if (test.summonerActive) summoner.status.statusFlags.words[0] |= CUnitStatus::kActive;
        // The removal mark sits in the model's next half, so the summoner still counts as active
        // here and is refused all the same.
        if (test.summonerLeaving) summoner.model.NextHalf().flags |= CUnitModel::kFrameRemove;
        if (test.summonerIsPlayer) summoner.kindFlags |= CUnit::kKindPlayer;
        if (test.redirected) unit.ailmentFlags |= CUnit::kAilmentRedirect;
        unit.redirectUnit = &redirect;

        CAttackInstance attack;
        // The player flag starts out set, so the cases without a player show that it is cleared
        // and not merely left unset. The live flag must survive either way.
        attack.flags = CAttackInstance::kFlagPlayerParameter | CAttackInstance::kFlagLive;
        attack.SetParameterUnit(&unit);
        const CUnit* expected[] = {&unit, &summoner, &redirect};
        EXPECT_EQ(attack.parameterUnit, expected[test.expected]);
        EXPECT_EQ(attack.flags, test.summonerIsPlayer
                                    ? CAttackInstance::kFlagPlayerParameter | CAttackInstance::kFlagLive
                                    : CAttackInstance::kFlagLive);
    }
}

// A priority unit whose roster officer's squad has a unit fights with that unit's stats; without an officer
// unit it keeps its own.
TEST(AttackInstanceTest, APriorityUnitTakesItsOfficersUnit) {
    // The officer's unit is reached through a chain: the unit's controller, its officer, the
    // officer's own squad, that squad's first member and finally that member's unit. The test
    // leaves out one link at first, the own squad, and the unit then falls back to itself.
    CUnit unit;
    CUnit officerUnit;
    COfficer officer;
    CSquad squad;
    CUnitController leader;
    CUnitController own;
    leader.unit = &officerUnit;
    squad.members[0] = &leader;
    own.officer = &officer;
    unit.status.controller = &own;
    unit.status.statusFlags.words[1] |= CUnit::kStatus1Priority;

    CAttackInstance attack;
    attack.SetParameterUnit(&unit);
    EXPECT_EQ(attack.parameterUnit, &unit) << "an officer without its own squad";
    officer.ownSquad = &squad;
    attack.SetParameterUnit(&unit);
    EXPECT_EQ(attack.parameterUnit, &officerUnit);
    // The choice is made afresh on each call, so dropping the priority flag brings back the unit
    // itself, though the chain to the officer is still complete.
    unit.status.statusFlags.words[1] &= ~CUnit::kStatus1Priority;
    attack.SetParameterUnit(&unit);
    EXPECT_EQ(attack.parameterUnit, &unit) << "not a priority unit";
}

TEST(AttackInstanceTest, TheOwnersAttackContextFlagsComeAlong) {
    CUnit owner;
    // The first three bits are context bits and must reach the attack; 0x1 is not one and must not
    // be copied.
    owner.attackContextFlags = 0x40 | 0x8000 | 0x8000000 | 0x1;
    CAttackInstance attack;
    // 0x20000 is a context bit the owner lacks, so it has to vanish: the owner's bits replace the
    // old ones and are not merely added to them.
    attack.flags = CAttackInstance::kFlagLive | 0x20000 | CAttackInstance::kFlagReflected;
    attack.owner = &owner;
    attack.SetParameterUnit(&owner);
    // Context bits are replaced by the owner's; other bits stay, and the owner's other bits stay out.
    EXPECT_EQ(attack.flags, CAttackInstance::kFlagLive | CAttackInstance::kFlagReflected | 0x40 | 0x8000 | 0x8000000);
}

}  // namespace

namespace {

using TestRow = TestAttackRow;

// A w of 1 marks a point. Velocities in these tests carry a w of 0, so adding one times a step
// leaves the w of the position at 1.
zuno::S_VECTOR4 At(float x, float y, float z) { return {x, y, z, 1.0f}; }

// Unturned axes in the first three rows and the position in the fourth, which is the row
// Position() is checked against.
void PlaceAt(CAttackInstance& attack, const zuno::S_VECTOR4& at) {
    attack.shape.placement = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {at.x, at.y, at.z, at.w}}};
}

// Compares all four components within float rounding, w included, and goes on after a mismatch so
// that one run shows every component that is off.
void ExpectPoint(const zuno::S_VECTOR4& actual, const zuno::S_VECTOR4& expected, const char* what) {
    EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
    EXPECT_FLOAT_EQ(actual.z, expected.z) << what;
    EXPECT_FLOAT_EQ(actual.w, expected.w) << what;
}

// With a step of 3 and a velocity of (5, 0, 15), the point (10, 10, 0) ends at (10 + 15, 10, 0 +
// 45) = (25, 10, 45). A still row or the skip flag keeps it in place, yet the previous position is
// recorded in those cases too. The skip flag is spent by a single call, so it delays the movement
// by one move only.
TEST(AttackInstanceTest, MoveAdvancesByVelocityTimesStep) {
    const TestRow plain;
    TestRow still;
    still.U32(STable30Layout::kKindFlags, AttackRow::kKindStill);
    const struct {
        const char* name;
        const std::uint8_t* row;
        std::uint32_t flags;
        HitShapeType type;
        zuno::S_VECTOR4 expected;
    } cases[] = {
        {"moves", plain.bytes, CAttackInstance::kFlagLive, HitShapeBox, At(25, 10, 45)},
        {"still row", still.bytes, CAttackInstance::kFlagLive, HitShapeBox, At(10, 10, 0)},
        {"first move skipped", plain.bytes, CAttackInstance::kFlagLive | CAttackInstance::kFlagSkipFirstMove,
         HitShapeBox, At(10, 10, 0)},
        {"swept sphere", plain.bytes, CAttackInstance::kFlagLive, HitShapeSweptSphere, At(25, 10, 45)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CAttackInstance attack;
        attack.row = test.row;
        attack.flags = test.flags;
        attack.shape.type = test.type;
        PlaceAt(attack, At(10, 10, 0));
        attack.velocity = {5.0f, 0.0f, 15.0f, 0.0f};
        attack.Move(3.0f);
        ExpectPoint(attack.Position(), test.expected, "position");
        ExpectPoint(attack.previousPosition, At(10, 10, 0), "previous position");
        EXPECT_EQ(attack.flags & CAttackInstance::kFlagSkipFirstMove, 0u);
        EXPECT_FALSE(attack.IsEnding());
        // A swept sphere spans from where the frame began.
        if (test.type == HitShapeSweptSphere) ExpectPoint({attack.shape.params[0], attack.shape.params[1],
                                                           attack.shape.params[2], attack.shape.params[3]},
                                                          At(10, 10, 0), "segment start");
    }
}

// Steps are in seconds while velocity counts per 1/60 second: 0.5 s is 30 frames, so a velocity of
// 1 moves 30, and the slowed 0.25 s moves 15. The row's launch flag picks the real step; without
// it the scaled one applies.
TEST(AttackInstanceTest, StepAllMovesLaunchedAttacksByTheirStep) {
    TestRow realStep;
    realStep.U32(STable30Layout::kLaunchFlags, AttackRow::kLaunchRealStep);
    const TestRow scaledStep;
    CUnit unit;
    CAttackInstance body;
    CAttackInstance real;
    CAttackInstance scaled;
    // A slot other than kSlotPooled makes this a body volume. It has no row here, and its velocity
    // is set only to show that it is ignored.
    body.slot = 0;
    body.flags = CAttackInstance::kFlagLive;
    body.velocity = {1.0f, 0.0f, 0.0f, 0.0f};
    real.slot = scaled.slot = CAttackInstance::kSlotPooled;
    real.flags = scaled.flags = CAttackInstance::kFlagLive;
    real.row = realStep.bytes;
    scaled.row = scaledStep.bytes;
    real.velocity = scaled.velocity = {1.0f, 0.0f, 0.0f, 0.0f};
    // Only the newer links are joined, so the walk has to start at the first attack and follow
    // them; the body volume at the head must be passed over without ending the walk.
    unit.attackListFirst = &body;
    body.newerLink = &real;
    real.newerLink = &scaled;
    unit.attackListLast = &scaled;

    // Real step 0.5 s, slow motion at half speed.
    CAttackInstance::StepAll(&unit, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(real.Position().x, 30.0f);
    EXPECT_FLOAT_EQ(scaled.Position().x, 15.0f);
    EXPECT_FLOAT_EQ(body.Position().x, 0.0f) << "body volumes follow their action, not their velocity";
}

// Reflection is a half turn about the up axis, so right and forward change sign and up stays.
// Velocity is negated as a whole, height included, which is why it starts with a y of 1 that must
// come out as -1. The direction field is left alone. Side, scale and parameter unit come from the
// reflector, and the thrower remains only as the previous owner's key.
TEST(AttackInstanceTest, ReflectTurnsTheAttackBackForItsNewOwner) {
    CUnit thrower;
    CUnit reflector;
    thrower.identity.key = 41;
    reflector.status.side = 1;
    reflector.identity.scale = 1.5f;
    CAttackInstance attack;
    // The attack is already ending when it is reflected. Reflecting must revive it and set its
    // elapsed time back to 0, so that it starts over for its new owner.
    attack.flags = CAttackInstance::kFlagLive | CAttackInstance::kFlagsEnding;
    attack.owner = &thrower;
    attack.shape.placement = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {7, 8, 9, 1}}};
    attack.velocity = {0.0f, 1.0f, 20.0f, 0.0f};
    attack.direction = {0.0f, 0.0f, 1.0f, 0.0f};
    attack.elapsed = 2.5f;

    attack.Reflect(&reflector);
    ExpectPoint(attack.FrameRow(0), {-1, 0, 0, 0}, "right axis");
    ExpectPoint(attack.FrameRow(1), {0, 1, 0, 0}, "up axis kept");
    ExpectPoint(attack.FrameRow(2), {0, 0, -1, 0}, "forward axis");
    ExpectPoint(attack.Position(), At(7, 8, 9), "position kept");
    ExpectPoint(attack.velocity, {0.0f, -1.0f, -20.0f, 0.0f}, "velocity");
    ExpectPoint(attack.direction, {0.0f, 0.0f, 1.0f, 0.0f}, "direction kept");
    EXPECT_FALSE(attack.IsEnding());
    EXPECT_NE(attack.flags & CAttackInstance::kFlagReflected, 0u);
    EXPECT_FLOAT_EQ(attack.elapsed, 0.0f);
    EXPECT_EQ(attack.owner, &reflector);
    EXPECT_EQ(attack.parameterUnit, &reflector);
    EXPECT_EQ(attack.previousOwnerKey, 41);
    EXPECT_EQ(attack.side, 1);
    EXPECT_FLOAT_EQ(attack.unitScale, 1.5f);
}

// The whole flag word is compared, because a request to end also has to clear the wait-before-hits
// flag while the live flag stays set.
TEST(AttackInstanceTest, RequestEndKeepsWhereItEnded) {
    CAttackInstance attack;
    attack.flags = CAttackInstance::kFlagLive | CAttackInstance::kFlagWaitBeforeHits;
    PlaceAt(attack, At(100, 5, -30));
    attack.RequestEnd();
    EXPECT_EQ(attack.flags, CAttackInstance::kFlagLive | CAttackInstance::kFlagsEnding);
    ExpectPoint(attack.endPosition, At(100, 5, -30), "end position");
}

TEST(AttackInstanceTest, AcquireRefusesANodeStillLive) {
    CFailingAllocator heap{1 << 20};
    void* slot = nullptr;
    // Two nodes exactly: the first stays taken, so the stale one below is the only node left and a
    // refusal cannot be hidden by another free node.
    auto* pool = CreatePoolHolder<CAttackInstance>(slot, &heap, 2);
    ASSERT_NE(pool, nullptr);
    CAttackInstance* first = AcquireAttackInstance(pool);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->flags, CAttackInstance::kFlagLive);
    EXPECT_EQ(first->lockId, -1);
    EXPECT_FLOAT_EQ(first->spare, -1.0f);
    // A node given back while still flagged live (a tear-down out of order) is not handed out again.
    CAttackInstance* stale = pool->pool.Acquire();
    ASSERT_NE(stale, nullptr);
    stale->flags = CAttackInstance::kFlagLive;
    pool->pool.Release(stale);
    EXPECT_EQ(AcquireAttackInstance(pool), nullptr);
    // A null pool is accepted and yields no attack.
    EXPECT_EQ(AcquireAttackInstance(nullptr), nullptr);
    ReleasePoolHolder<CAttackInstance>(slot);
}

// A full list refuses the hit and keeps its count. Part numbers equal their index, so part 31 in
// entry 31 shows that hits are appended in order. The same unit is added over and over, and in the
// trail with the same part as well: AddHit does not look for duplicates.
TEST(AttackInstanceTest, AddHitFillsItsListUntilFull) {
    CUnit unit;
    CAttackInstance attack;
    for (int i = 0; i < CAttackInstance::kHitListSize; ++i)
        EXPECT_TRUE(attack.AddHit(&unit, static_cast<std::uint8_t>(i), nullptr));
    EXPECT_FALSE(attack.AddHit(&unit, 99, nullptr));
    EXPECT_EQ(attack.hitCount, CAttackInstance::kHitListSize);
    EXPECT_EQ(attack.hitParts[31], 31);

    // A lent trail holds up to 158 entries and leaves the inline list alone.
    SAttackTrail trail = {};
    CAttackInstance trailed;
    for (int i = 0; i < CAttackInstance::kTrailListSize; ++i) EXPECT_TRUE(trailed.AddHit(&unit, 1, &trail));
    EXPECT_FALSE(trailed.AddHit(&unit, 1, &trail));
    EXPECT_EQ(trail.count, CAttackInstance::kTrailListSize);
    EXPECT_EQ(trailed.hitUnits[0], nullptr);
}

// Hits are ordered by ascending unit class and equal classes keep the order they were added in.
// Classes 3, 0, 3, 2, 0 therefore give the indices 1, 4 (class 0), 3 (class 2), 0, 2 (class 3).
TEST(AttackInstanceTest, SortHitsByRankIsStableByUnitClass) {
    CUnit units[5];
    const std::uint8_t classes[] = {3, 0, 3, 2, 0};
    CAttackInstance attack;
    for (int i = 0; i < 5; ++i) {
        units[i].status.unitClass = classes[i];
        attack.AddHit(&units[i], static_cast<std::uint8_t>(10 + i), nullptr);
    }
    attack.SortHitsByRank();
    const int order[] = {1, 4, 3, 0, 2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(attack.hitUnits[i], &units[order[i]]) << i;
        // The part has to travel with its unit, or a hit would be charged to another unit's part.
        EXPECT_EQ(attack.hitParts[i], 10 + order[i]) << i;
    }
}

// Neighbouring attacks without a row share their rehit timers, in both directions along the list:
// the first call spreads to the newer neighbour, the second to the older one. An attack with a row
// ends the spread and does not start one either.
TEST(AttackInstanceTest, RehitTimersReachRowlessNeighbours) {
    const TestRow launched;
    CAttackInstance bodyA;
    CAttackInstance bodyB;
    CAttackInstance shot;
    shot.row = launched.bytes;
    bodyA.newerLink = &bodyB;
    bodyB.olderLink = &bodyA;
    bodyB.newerLink = &shot;
    shot.olderLink = &bodyB;

    bodyA.SetRehitTimerA(0.5f);
    EXPECT_FLOAT_EQ(bodyA.rehitTimerA, 0.5f);
    EXPECT_FLOAT_EQ(bodyB.rehitTimerA, 0.5f);
    // A negative time is stored as kRehitNever.
    bodyB.SetRehitTimerB(-1.0f);
    EXPECT_FLOAT_EQ(bodyA.rehitTimerB, CAttackInstance::kRehitNever);
    EXPECT_FLOAT_EQ(shot.rehitTimerB, 0.0f);
    // A launched attack keeps its timers to itself.
    shot.SetRehitTimerA(0.25f);
    EXPECT_FLOAT_EQ(shot.rehitTimerA, 0.25f);
    EXPECT_FLOAT_EQ(bodyB.rehitTimerA, 0.5f);
}

// The window runs from 0.1 to 1.0 seconds with its end excluded, so 0.09 and 1.0 both fail. The
// reach has to be under 1000, but only for pooled attacks; a body volume at 5000 still hits. The
// later refusals happen at distance 0, so distance cannot be what caused them.
TEST(AttackInstanceTest, CanHitMapObjectsInsideItsWindowAndReach) {
    const struct {
        const char* name;
        float elapsed;
        std::uint16_t slot;
        float distance;
        std::uint32_t flags;
        std::uint32_t hitFlagsA;
        bool ownerActive;
        bool expected;
    } cases[] = {
        {"launched, near", 0.5f, CAttackInstance::kSlotPooled, 999.0f, 0, 0, true, true},
        {"launched, 1000 away", 0.5f, CAttackInstance::kSlotPooled, 1000.0f, 0, 0, true, false},
        {"body volume, far", 0.5f, 0, 5000.0f, 0, 0, true, true},
        {"before the window", 0.09f, CAttackInstance::kSlotPooled, 0.0f, 0, 0, true, false},
        {"at the window's end", 1.0f, CAttackInstance::kSlotPooled, 0.0f, 0, 0, true, false},
        {"held", 0.5f, CAttackInstance::kSlotPooled, 0.0f, CAttackInstance::kFlagHeld, 0, true, false},
        {"utility hit", 0.5f, CAttackInstance::kSlotPooled, 0.0f, 0, 0x100000, true, false},
        {"owner inactive", 0.5f, CAttackInstance::kSlotPooled, 0.0f, 0, 0, false, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TestRow row;
        row.F32(STable30Layout::kHitWindowStart, 0.1f)
            .F32(STable30Layout::kHitWindowEnd, 1.0f)
            .U32(STable30Layout::kHitFlagsA, test.hitFlagsA);
        CUnit owner;
        if (test.ownerActive) owner.status.statusFlags.words[0] |= CUnitStatus::kActive;
        CAttackInstance attack;
        // Owner and parameter unit are one unit left at its default position, so the attack's x
        // alone sets the distance.
        attack.owner = &owner;
        attack.parameterUnit = &owner;
        attack.hitRow = row.bytes;
        attack.slot = test.slot;
        attack.flags = CAttackInstance::kFlagLive | test.flags;
        attack.elapsed = test.elapsed;
        PlaceAt(attack, At(test.distance, 0.0f, 0.0f));
        EXPECT_EQ(attack.CanHitMapObjects(), test.expected);
    }
}

// The owner's guard pointer is cleared only for a row of the special kind numbered 4 and only
// while the owner is active. The pointer names this attack in each case, so the plain row shows
// that the row decides as well. The link between attack and trail is cut on both sides in all
// three cases, since a pointer left on either side would outlive its target.
TEST(AttackInstanceTest, DetachLetsGoOfTheGuardAttackAndALentTrail) {
    TestRow guardRow;
    guardRow.U32(STable30Layout::kKindFlags, STable30Layout::kKindSpecial).U16(STable30Layout::kSpecialKind, 4);
    const TestRow plainRow;
    const struct {
        const char* name;
        const TestRow* row;
        bool ownerActive;
        bool guardCleared;
    } cases[] = {
        {"guard row", &guardRow, true, true},
        {"guard row, owner gone", &guardRow, false, false},
        {"plain row", &plainRow, true, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CUnit owner;
        if (test.ownerActive) owner.status.statusFlags.words[0] |= CUnitStatus::kActive;
        SAttackTrail trail = {};
        CAttackInstance attack;
        attack.owner = &owner;
        attack.row = test.row->bytes;
        attack.externalHits = &trail;
        trail.attack = &attack;
        owner.guardAttack = &attack;
        attack.Detach();
        EXPECT_EQ(owner.guardAttack, test.guardCleared ? nullptr : &attack);
        EXPECT_EQ(attack.externalHits, nullptr);
        EXPECT_EQ(trail.attack, nullptr);
    }
}

// Supplies the record lists, an active player-slot character and a row for hittable attacks of
// mode 0. The lists live in a global slot, so each test creates its own and has to give them back.
// Tests may change the row before they launch from it.
class HitRecordTest : public testing::Test {
protected:
    // Player-slot flag, active flag and owner index are set before any record is created. The
    // index 1 selects the list, so the tests look for their counts in lists[1].
    void SetUp() override {
        lists = CHitRecordLists::Create(BattleManagerTable[kHitRecordListsSlot], &heap, 16);
        ASSERT_NE(lists, nullptr);
        player.kindFlags |= CUnit::kKindPlayerSlot;
        player.status.statusFlags.words[0] |= CUnitStatus::kActive;
        player.identity.ownerPlayer = 1;
        row.U32(STable30Layout::kLaunchFlags, AttackRow::kLaunchHittableMode0)
            .F32(STable30Layout::kRadius, 50.0f)
            .F32(STable30Layout::kHeight, 80.0f);
    }
    // Runs while the heap member still exists, which the lists need because they were allocated
    // from it. It also empties the global slot for the next test.
    void TearDown() override { CHitRecordLists::Release(BattleManagerTable[kHitRecordListsSlot]); }

    // Sets the least a record needs from an attack. The rows are stored as pointers to the shared
    // row, so a later change to it reaches every attack launched from it.
    void Launch(CAttackInstance& attack, std::int32_t id, const zuno::S_VECTOR4& at) {
        attack.flags = CAttackInstance::kFlagLive;
        attack.row = row.bytes;
        attack.hitRow = row.bytes;
        attack.attackId = id;
        PlaceAt(attack, at);
    }

    // Walks from the newest record along the older links, so it checks the chain itself,
    // independently of the active count kept by the lists.
    static int Count(const CUnit& unit) {
        int count = 0;
        for (const CHitRecord* record = unit.hitRecordHead; record != nullptr; record = record->older) ++count;
        return count;
    }

    CFailingAllocator heap{1 << 20};
    CHitRecordLists* lists = nullptr;
    CUnit player;
    TestRow row;
};

// A player holds at most 16 records. The seventeenth Create still succeeds: it pushes out the
// oldest record and asks that record's attack to end, so old charges cannot pile up. Ids run from
// 100, which makes the newest 116.
TEST_F(HitRecordTest, TheSeventeenthHittableAttackEndsTheOldest) {
    CAttackInstance attacks[17];
    for (int i = 0; i < 17; ++i) {
        Launch(attacks[i], 100 + i, At(static_cast<float>(i), 0, 0));
        ASSERT_NE(CHitRecord::Create(&attacks[i], &player), nullptr) << i;
    }
    EXPECT_EQ(Count(player), 16);
    EXPECT_EQ(lists->lists[1].activeCount, 16);
    EXPECT_EQ(lists->lists[0].activeCount, 0);
    EXPECT_TRUE(attacks[0].IsEnding()) << "the oldest record's attack was told to end";
    for (int i = 1; i < 17; ++i) EXPECT_FALSE(attacks[i].IsEnding()) << i;
    const CHitRecord* newest = player.hitRecordHead;
    EXPECT_EQ(newest->attack, &attacks[16]);
    EXPECT_EQ(newest->attackId, 116);
    EXPECT_FLOAT_EQ(newest->radius, 50.0f);
    EXPECT_FLOAT_EQ(newest->height, 80.0f);
    EXPECT_EQ(newest->listIndex, 1);
    EXPECT_EQ(newest->triggerMode, CHitRecord::kTriggerByHitFlagsA);

    // This unit lacks the player-slot flag, so Create returns null even though the attack itself
    // is hittable.
    CUnit soldier;
    EXPECT_EQ(CHitRecord::Create(&attacks[1], &soldier), nullptr) << "only player-slot characters get records";
}

// A record remembers the attack id it was created with. An attack whose id differs now is another
// launch in the same node, so its record is dropped without touching it. Records of ending attacks
// go too, and the remaining one takes over its attack's new position.
TEST_F(HitRecordTest, RefreshFollowsLiveAttacksAndDropsReusedOnes) {
    CAttackInstance kept;
    CAttackInstance reused;
    CAttackInstance ending;
    Launch(kept, 1, At(0, 0, 0));
    Launch(reused, 2, At(0, 0, 0));
    Launch(ending, 3, At(0, 0, 0));
    for (CAttackInstance* attack : {&kept, &reused, &ending}) ASSERT_NE(CHitRecord::Create(attack, &player), nullptr);
    PlaceAt(kept, At(300, 0, 40));
    reused.attackId = 9;  // the pool handed the node to a new launch
    ending.RequestEnd();

    CHitRecord::RefreshAll(&player);
    ASSERT_EQ(Count(player), 1);
    EXPECT_EQ(player.hitRecordHead->attack, &kept);
    ExpectPoint(player.hitRecordHead->position, At(300, 0, 40), "record follows its attack");
    EXPECT_FALSE(reused.IsEnding()) << "a dropped record ends nothing";
    EXPECT_EQ(lists->lists[1].activeCount, 1);

    CHitRecord::ReleaseAll(&player);
    EXPECT_EQ(player.hitRecordHead, nullptr);
    EXPECT_EQ(lists->lists[1].activeCount, 0);
}

// Mode 0 asks only for its bit in the striker's hit flags A. Mode 1 needs its bit in hit flags B
// and type flag 0x8000 on the striking unit, both together. Reach is the sum of the radii, 50 + 10
// = 60, so a strike at 30 lands and one at 70 misses.
TEST_F(HitRecordTest, StrikesSetOffRecordsByTheirMode) {
    // Copied from the fixture's row to keep radius and height, so only the trigger mode differs
    // between the two records.
    TestRow modeOne = row;
    modeOne.U32(STable30Layout::kLaunchFlags, AttackRow::kLaunchHittableMode1);
    TestRow byA;
    byA.U32(STable30Layout::kHitFlagsA, AttackRow::kHitASetsOffMode0);
    TestRow byB;
    byB.U32(STable30Layout::kHitFlagsB, AttackRow::kHitBSetsOffMode1);
    const struct {
        const char* name;
        const TestRow* recordRow;
        const TestRow* strikingRow;
        bool rootTypeFlag;
        zuno::S_VECTOR4 strikeAt;
        bool triggered;
    } cases[] = {
        {"mode 0 by hit flags A", &row, &byA, false, At(30, 0, 0), true},
        {"mode 0 needs hit flags A", &row, &byB, true, At(30, 0, 0), false},
        {"mode 0 out of reach", &row, &byA, false, At(70, 0, 0), false},
        {"mode 1 by hit flags B and type", &modeOne, &byB, true, At(30, 0, 0), true},
        {"mode 1 needs the type flag", &modeOne, &byB, false, At(30, 0, 0), false},
        {"mode 1 needs hit flags B", &modeOne, &byA, true, At(30, 0, 0), false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CAttackInstance hittable;
        Launch(hittable, 1, At(0, 0, 0));
        // Has to come before Create, as the record takes its trigger mode from the launch row at
        // that point. The hit row stays the shared one.
        hittable.row = test.recordRow->bytes;
        CHitRecord* record = CHitRecord::Create(&hittable, &player);
        ASSERT_NE(record, nullptr);
        // A striking sphere of radius 10 at rest against the record's capsule (radius 50).
        CUnit striker;
        if (test.rootTypeFlag) striker.identity.typeFlags.words[0] |= 0x8000;
        CAttackInstance striking;
        striking.hitRow = test.strikingRow->bytes;
        striking.parameterUnit = &striker;
        striking.shape.type = HitShapeSweptSphere;
        PlaceAt(striking, test.strikeAt);
        // The segment starts at the sphere's own position, so the sweep has no length and the
        // radius in parameter 4 alone decides the reach.
        striking.shape.params[0] = test.strikeAt.x;
        striking.shape.params[3] = 1.0f;
        striking.shape.params[4] = 10.0f;
        EXPECT_EQ(record->TestStrike(striking), test.triggered);
        EXPECT_EQ(record->triggered, test.triggered ? 1 : 0);
        // The attack goes out of scope with each case, while the player and its records live on.
        // Without this release the next case would start with a record pointing at a dead attack.
        CHitRecord::ReleaseAll(&player);
    }
}

// Detonating ends the attack only for a record of mode 0, but releases the record in both modes.
// The charge is the older of the two, so the head of the list must not change when its record
// goes. A record pointer must not be used again after Detonate.
TEST_F(HitRecordTest, DetonationEndsTheHittableAttackAndReleasesTheRecord) {
    // Set before the copy below, so neither attack has a follow-up row.
    row.U16(STable30Layout::kFollowUpRow, STable30Layout::kNoRow);
    TestRow untriggerable = row;
    untriggerable.U32(STable30Layout::kLaunchFlags, AttackRow::kLaunchHittableMode1);
    CAttackInstance charge;
    CAttackInstance other;
    Launch(charge, 1, At(0, 0, 0));
    Launch(other, 2, At(0, 0, 0));
    other.row = untriggerable.bytes;
    CHitRecord* chargeRecord = CHitRecord::Create(&charge, &player);
    CHitRecord* otherRecord = CHitRecord::Create(&other, &player);
    ASSERT_NE(otherRecord, nullptr);
    ASSERT_NE(chargeRecord, nullptr);
    ASSERT_EQ(Count(player), 2);

    chargeRecord->Detonate();
    EXPECT_TRUE(charge.IsEnding());
    EXPECT_EQ(Count(player), 1);
    EXPECT_EQ(player.hitRecordHead, otherRecord);
    // A record of trigger mode 1 goes without setting its attack off.
    otherRecord->Detonate();
    EXPECT_FALSE(other.IsEnding());
    EXPECT_EQ(player.hitRecordHead, nullptr);
}

}  // namespace
