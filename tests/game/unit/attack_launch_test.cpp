/*
 * Launches attacks from hand-built table rows and checks what reaches the battle: the instances on
 * the unit's list, the unit's gauges and flags, effects, post effects, camera and slow motion. A
 * test writes fields into a row, sends it through LaunchAttackPattern or LaunchAttackRow, then
 * reads the instance back from the return value or from the list. Ends run through RequestEnd
 * followed by ResolveAttackHits, or by End itself. The code under test finds its services through
 * global state, chiefly the slots of BattleManagerTable and RandomState, so the fixtures install
 * them before a launch and take them out afterwards. Two derived fixtures add the memory pools
 * with the progress record, and an effect table.
 */
#include "game/unit/attack_launch.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "math/math_constants.h"
#include "app/memory_pools.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "tests/support/effect_spawn_fixture.h"
#include "game/camera/game_camera.h"
#include "game/data/game_database_format.h"
#include "game/data/progress_record.h"
#include "game/render/model_instance.h"
#include "game/render/pooled_model_object.h"
#include "game/render/post_effect_controller.h"
#include "tests/support/bare_post_effects.h"
#include "game/roster/battle_roster.h"
#include "game/roster/unit_controller.h"
#include "game/seams/seam_log.h"
#include "game/unit/attack_instance.h"
#include "game/unit/attack_row.h"
#include "game/unit/unit.h"
#include "tests/game/unit/attack_row_fixture.h"
#include "tests/support/failing_allocator.h"

namespace {

using Layout = STable30Layout;
using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

using TestRow = TestAttackRow;

// A row flying at 10 units per 1/60 s for 2 s; pattern 0 with one instance.
TestRow Row() {
    TestRow row;
    // Speed is per step of 1/60 s while lifetime is in seconds; the expected velocities below are
    // therefore direction times 10.
    row.F32(Layout::kSpeed, 10.0f).F32(Layout::kLifetime, 2.0f).F32(Layout::kRadius, 40.0f).F32(Layout::kHeight, 90.0f);
    // With kNoRow as the follow-up, ending such an attack starts no second one, so the live counts
    // stay those of the launches made by the test.
    row.U16(Layout::kPatternCount, 1).U16(Layout::kFollowUpRow, Layout::kNoRow);
    return row;
}

// Unrotated axes with the position in the fourth row, the layout the tests also read back from
// instances: rows 0 to 2 are axes and row 3 is the place.
S_MATRIX44 Frame(const S_VECTOR4& at) { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {at.x, at.y, at.z, 1}}}; }

// Gives a test one active unit, a battle and a pool of eight instances. The unit starts as no
// player and without a player index, so a test that needs either sets it itself.
class AttackLaunchTest : public testing::Test {
protected:
    void SetUp() override {
        // Eight is the limit the huge-count test runs into; the other tests have to keep the
        // instances they hold at one time within it.
        ASSERT_NE(CreatePoolHolder<CAttackInstance>(BattleManagerTable[kAttackInstancePoolSlot], &heap, 8), nullptr);
        BattleManagerTable[kBattleManagerSlot] = battle.get();
        unit.status.statusFlags.words[0] |= CUnitStatus::kActive;
        unit.identity.scale = 1.0f;
        unit.identity.ownerPlayer = CUnitIdentity::kNoPlayer;
        // The generator state is global and some launches draw from it, so it is put back in
        // TearDown and one test's draws don't shift another's.
        savedRandom = RandomState.load();
    }
    // Runs before the fixture's members are destroyed, so the table lets go of the battle and the
    // pool goes back while the heap still exists.
    void TearDown() override {
        BattleManagerTable[kBattleManagerSlot] = nullptr;
        ReleasePoolHolder<CAttackInstance>(BattleManagerTable[kAttackInstancePoolSlot]);
        RandomState = savedRandom;
    }

    // The attack keeps the address of row.bytes, not a copy, so the row has to outlive whatever
    // reads the attack's row. The 3 comes back as attachIndex, and with -1 as the last argument
    // the lifetime is the row's own.
    CAttackInstance* Launch(const TestRow& row, const S_VECTOR4& direction, const S_VECTOR4& at = {0, 0, 0, 1}) {
        return LaunchAttackPattern(&unit, row.bytes, at, direction, Frame(at), 3, -1.0f);
    }
    // The unit's launched attacks, oldest first.
    std::vector<CAttackInstance*> Attacks() const {
        std::vector<CAttackInstance*> out;
        // Follows newerLink from the oldest end, so the indices match the launch order; the fan,
        // line and cone checks depend on that.
        for (CAttackInstance* a = unit.attackListFirst; a != nullptr; a = a->newerLink) out.push_back(a);
        return out;
    }
    std::int32_t Live() const {
        // Counts instances taken from the pool, linked to the unit or not. It can differ from
        // Attacks().size() after a test empties the list by hand.
        return static_cast<CAttackInstancePool*>(BattleManagerTable[kAttackInstancePoolSlot])->pool.activeCount;
    }

    // Declared first and so destroyed last, after the unit and the battle.
    CFailingAllocator heap{1 << 20};
    std::unique_ptr<CBattleManager> battle = std::make_unique<CBattleManager>();
    CUnit unit;
    std::uint32_t savedRandom = 0;
};

// Leaves w out, so it serves for directions with w 0 and positions with w 1 alike; a test that
// cares about w checks it separately. The tolerance is absolute, 1e-5 per component.
void ExpectDirection(const S_VECTOR4& actual, const S_VECTOR4& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

// One instance sits at the centre of its pattern, so the spread has no effect on it. Direction
// (0.6, 0, 0.8) at speed 10 gives velocity (6, 0, 8).
TEST_F(AttackLaunchTest, ASingleInstanceFliesStraightAhead) {
    for (std::uint16_t pattern : {0, 1}) {
        SCOPED_TRACE(pattern);
        TestRow row = Row();
        // A spread other than zero is what makes this a test: if a lone instance were put at one
        // edge, it would come out shifted in pattern 0 or turned in pattern 1.
        row.U16(Layout::kPattern, pattern).F32(Layout::kSpread, 1.0f);
        CAttackInstance* attack = Launch(row, {0.6f, 0.0f, 0.8f, 0.0f}, {5, 0, 7, 1});
        ASSERT_NE(attack, nullptr);
        ExpectDirection(attack->direction, {0.6f, 0.0f, 0.8f, 0.0f}, "direction");
        ExpectDirection(attack->velocity, {6.0f, 0.0f, 8.0f, 0.0f}, "velocity");
        ExpectDirection(attack->FrameRow(2), {0.6f, 0.0f, 0.8f, 0.0f}, "forward axis");
        // The right axis is (z, 0, -x) of the direction, here (0.8, 0, -0.6). It is at right
        // angles to the forward axis, since 0.6 * 0.8 - 0.8 * 0.6 = 0, and has no height.
        ExpectDirection(attack->FrameRow(0), {0.8f, 0.0f, -0.6f, 0.0f}, "right axis, level");
        ExpectDirection(attack->Position(), {5, 0, 7, 1}, "position");
        EXPECT_EQ(attack->owner, &unit);
        EXPECT_EQ(attack->parameterUnit, &unit);
        EXPECT_EQ(attack->slot, CAttackInstance::kSlotPooled);
        EXPECT_FLOAT_EQ(attack->lifetime, 2.0f);
        EXPECT_FLOAT_EQ(attack->radius, 40.0f);
        EXPECT_FLOAT_EQ(attack->height, 90.0f);
        EXPECT_EQ(attack->attachIndex, 3);
        // Compares addresses, not contents: this is the rule that a row must stay in place while
        // its attack is in use.
        EXPECT_EQ(attack->row, row.bytes);
        EXPECT_NE(attack->flags & CAttackInstance::kFlagSkipFirstMove, 0u);
    }
    EXPECT_EQ(Attacks().size(), 2u);
}

TEST_F(AttackLaunchTest, LinesAndFansSpreadAcrossTheDirection) {
    TestRow fan = Row();
    // For a fan the spread is the whole angle between the outer instances: a quarter turn over
    // three gives +45, 0 and -45 degrees.
    fan.U16(Layout::kPattern, 1).U16(Layout::kPatternCount, 3).F32(Layout::kSpread, kMathHalfPi);
    ASSERT_NE(Launch(fan, {0, 0, 1, 0}), nullptr);
    std::vector<CAttackInstance*> attacks = Attacks();
    ASSERT_EQ(attacks.size(), 3u);
    // Sine and cosine of 45 degrees, the x and z parts of the outer directions.
    const float h = std::sqrt(0.5f);
    // From +w/2 down to -w/2 about the up axis (angles turn +z towards +x).
    ExpectDirection(attacks[0]->direction, {h, 0, h, 0}, "first");
    ExpectDirection(attacks[1]->direction, {0, 0, 1, 0}, "middle");
    ExpectDirection(attacks[2]->direction, {-h, 0, h, 0}, "last");

    // Empties only the unit's list, so that Attacks() shows the second launch alone. The three fan
    // instances stay taken from the pool, and three more still fit into its eight.
    unit.attackListFirst = unit.attackListLast = nullptr;
    TestRow line = Row();
    // For a line the same field is a length: 200 over three instances puts them 100 apart, centred
    // on the launch point.
    line.U16(Layout::kPattern, 0).U16(Layout::kPatternCount, 3).F32(Layout::kSpread, 200.0f);
    ASSERT_NE(Launch(line, {0, 0, 1, 0}), nullptr);
    attacks = Attacks();
    ASSERT_EQ(attacks.size(), 3u);
    // Along (-z, 0, x) of the direction: offsets 100, 0, -100.
    ExpectDirection(attacks[0]->Position(), {-100, 0, 0, 1}, "first");
    ExpectDirection(attacks[1]->Position(), {0, 0, 0, 1}, "middle");
    ExpectDirection(attacks[2]->Position(), {100, 0, 0, 1}, "last");
    // The instances of a line fly parallel, where those of a fan part from each other.
    for (const CAttackInstance* attack : attacks) ExpectDirection(attack->direction, {0, 0, 1, 0}, "all ahead");
}

// Replays the generator beside the launch, so it fixes the number of draws and their order as well
// as the resulting directions.
TEST_F(AttackLaunchTest, ARandomConeDrawsTwicePerInstance) {
    constexpr std::uint32_t kSeed = 777;
    RandomState = kSeed;
    TestRow cone = Row();
    cone.U16(Layout::kPattern, 3).U16(Layout::kPatternCount, 2).F32(Layout::kSpread, 1.0f);
    ASSERT_NE(Launch(cone, {0, 0, 1, 0}), nullptr);
    std::uint32_t x = kSeed;
    auto draw = [&x] {
        // Relies on unsigned arithmetic wrapping at 32 bits; the state after each step is the
        // whole product and sum modulo 2^32.
        x = x * 1103515245u + 12345u;
        // The upper 16 bits modulo 65535 give 0 to 65534, so a draw runs from -0.5 to just under
        // 0.5. With a spread of 1 it is the angle in radians with no further scaling.
        return static_cast<float>((x >> 16) % 65535) / 65536.0f - 0.5f;
    };
    const std::vector<CAttackInstance*> attacks = Attacks();
    ASSERT_EQ(attacks.size(), 2u);
    for (const CAttackInstance* attack : attacks) {
        // Two separate statements fix the order of the draws. Written as arguments of one call
        // they could be evaluated either way round, and the angles would change places.
        const float a = draw();
        const float b = draw();
        // Turned about up by a, then about right by b.
        ExpectDirection(attack->direction, {std::sin(a), -std::cos(a) * std::sin(b), std::cos(a) * std::cos(b), 0},
                        "direction");
    }
    // Comparing the state itself catches an extra or missing draw that the two directions would
    // not show.
    EXPECT_EQ(RandomState.load(), x) << "four draws in all";
}

// An aimed launch keeps its vertical speed and sets its horizontal one so that the arc covers a
// planned distance, which has a lower bound of 350.
TEST_F(AttackLaunchTest, AnAimedShotPlansForAtLeast350AndFliesEightTenths) {
    TestRow aimed = Row();
    // The offset of 4 bytes picks the second float of the accelerations, the vertical one: the
    // attack loses 0.5 of upward speed per step.
    aimed.U32(Layout::kKindFlags, AttackRow::kKindAimed).F32(Layout::kAccelerations + 4, -0.5f);
    auto target = std::make_unique<CUnit>();
    target->status.statusFlags.words[0] |= CUnitStatus::kActive;
    unit.lockTarget = target.get();
    const struct {
        // Distance to the target, then the distance the launch is planned for: a target at 300
        // gets the lower bound of 350, one at 1100 is planned as 1000.
        float distance;
        float plan;
    } cases[] = {{300.0f, 350.0f}, {1100.0f, 1000.0f}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.distance);
        target->position = {0.0f, 0.0f, test.distance, 1.0f};
        // Up at 6 and ahead at 8 per 1/60 s: 24 steps in the air.
        CAttackInstance* attack = Launch(aimed, {0.0f, 0.6f, 0.8f, 0.0f});
        ASSERT_NE(attack, nullptr);
        // Time until the attack is back at its starting height: 12 steps to lose an upward speed
        // of 6 at 0.5 per step, and as many down, 24 in all.
        const float flight = 2.0f * 6.0f / 0.5f;
        // The two cases give 0.8 * 350 / 24 = 11.67 and 0.8 * 1000 / 24 = 33.33 units per step.
        EXPECT_NEAR(attack->velocity.z, 0.8f * test.plan / flight, 1e-4f);
        EXPECT_FLOAT_EQ(attack->velocity.y, 6.0f) << "the vertical speed is kept";
    }
}

TEST_F(AttackLaunchTest, ATargetFarOffTurnsTheLaunchBy15Degrees) {
    TestRow turning = Row();
    // Kind flag 0x4 is what turns the launch towards the target in this test.
    turning.U32(Layout::kKindFlags, 0x4);
    CUnit target;
    // Straight to the side of the +z launch, 90 degrees off, so the turn stops at its limit of 15.
    target.position = {500.0f, 0.0f, 0.0f, 1.0f};
    unit.lockTarget = &target;
    // A levelled attach frame launches along the horizontal part of its first axis: here +z.
    const S_MATRIX44 frame = {{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}}};
    // Takes the attach frame in place of a direction and works the direction out itself, which is
    // why the turn is tested through this call and not through Launch.
    CAttackInstance* attack = LaunchAttackRow(&unit, turning.bytes, &frame, 0);
    ASSERT_NE(attack, nullptr);
    const float angle = 15.0f * kMathPi / 180.0f;
    ExpectDirection(attack->direction, {std::sin(angle), 0.0f, std::cos(angle), 0.0f}, "turned 15 degrees");
    // Within 15 degrees it turns all the way.
    target.position = {100.0f, 0.0f, 1000.0f, 1.0f};
    // The target now lies atan(100 / 1000), about 5.7 degrees, off the launch direction and so
    // within the limit.
    attack = LaunchAttackRow(&unit, turning.bytes, &frame, 0);
    ASSERT_NE(attack, nullptr);
    // The result has unit length, so the expected direction is the offset divided by its own
    // length, about 1005.
    const float length = std::sqrt(100.0f * 100.0f + 1000.0f * 1000.0f);
    ExpectDirection(attack->direction, {100.0f / length, 0.0f, 1000.0f / length, 0.0f}, "on target");
    EXPECT_EQ(LaunchAttackRow(&unit, turning.bytes, nullptr, 0), nullptr) << "no attach frame, no attack";

    // The controller's current target comes before the lock target.
    CUnit aimedAt;
    // About 84 degrees off on the -x side, while the lock target is still on the +x side. The sign
    // of x in the result therefore tells which of the two was followed.
    aimedAt.position = {-1000.0f, 0.0f, 100.0f, 1.0f};
    CUnitController controller;
    CUnitController targetController;
    targetController.unit = &aimedAt;
    controller.target = &targetController;
    unit.status.controller = &controller;
    attack = LaunchAttackRow(&unit, turning.bytes, &frame, 0);
    ASSERT_NE(attack, nullptr);
    ExpectDirection(attack->direction, {-std::sin(angle), 0.0f, std::cos(angle), 0.0f}, "towards the AI's target");
    unit.status.controller = nullptr;
}

// Covers two skills: 48 makes the lifetime longer by its value in percent, and 46 swaps one row
// index for another.
TEST_F(AttackLaunchTest, SkillsLengthenAndStrengthenLaunches) {
    TestRow longer = Row();
    longer.U32(Layout::kKindFlags, 0x4000000);
    unit.skills.skillIds[0] = 48;
    // A value of 25 takes the lifetime from 2 to 2 * 1.25 = 2.5 seconds.
    unit.skills.skillValues[0][0] = 25;
    unit.skills.skillIds[1] = 46;
    unit.skills.skillCount = 2;
    // Skill ids are also kept as bits, 32 to a word: id 48 is bit 16 and id 46 is bit 14 of word
    // 1. The ids, the count and the mask have to agree.
    unit.skills.skillMasks[1] = (1u << (48 - 32)) | (1u << (46 - 32));
    unit.kindFlags |= CUnit::kKindPlayer;
    // The launch takes off the bits of 0x80001 and zeroes timer 0. The extra 0x2 is there to show
    // that other ailments stay.
    unit.ailmentFlags = 0x80001 | 0x2;
    unit.ailmentTimers[0] = 3.0f;
    CAttackInstance* attack = Launch(longer, {0, 0, 1, 0});
    ASSERT_NE(attack, nullptr);
    EXPECT_FLOAT_EQ(attack->lifetime, 2.5f);
    EXPECT_EQ(unit.ailmentFlags, 0x2u);
    EXPECT_FLOAT_EQ(unit.ailmentTimers[0], 0.0f);

    // Skill 46 trades row 35 for row 36; with no row 36 in the table nothing launches.
    TestRow plain = Row();
    plain.U16(Layout::kIndex, 35);
    EXPECT_EQ(Launch(plain, {0, 0, 1, 0}), nullptr);
    // Takes the skill out of both the mask and the id list, after which row 35 launches as itself.
    unit.skills.skillMasks[1] &= ~(1u << (46 - 32));
    unit.skills.skillIds[1] = 0;
    EXPECT_NE(Launch(plain, {0, 0, 1, 0}), nullptr);
}

// Launch flag 0x2000 asks for a time scale of 0.1 for 2 seconds. It takes effect for a player's
// unit when less than that is left of a running slow motion.
TEST_F(AttackLaunchTest, ShorterSlowMotionNeverCutsARunningOne) {
    TestRow slow = Row();
    slow.U32(Layout::kLaunchFlags, 0x2000);
    // Shorter than 2 seconds, so the time left would not stand in the way here; the launch changes
    // nothing because the unit is no player.
    battle->timeScaleTimer = 1.0f;
    battle->timeScale = 0.5f;
    ASSERT_NE(Launch(slow, {0, 0, 1, 0}), nullptr);
    EXPECT_FLOAT_EQ(battle->timeScaleTimer, 1.0f) << "an attack no player is part of slows nothing";
    unit.kindFlags |= CUnit::kKindPlayer;
    // Five seconds are still to run, more than the 2 asked for, so both the timer and the milder
    // scale of 0.5 stay.
    battle->timeScaleTimer = 5.0f;
    battle->timeScale = 0.5f;
    ASSERT_NE(Launch(slow, {0, 0, 1, 0}), nullptr);
    EXPECT_FLOAT_EQ(battle->timeScaleTimer, 5.0f);
    EXPECT_FLOAT_EQ(battle->timeScale, 0.5f);
    // With one second left the new request is the longer one and replaces timer and scale
    // together.
    battle->timeScaleTimer = 1.0f;
    ASSERT_NE(Launch(slow, {0, 0, 1, 0}), nullptr);
    EXPECT_FLOAT_EQ(battle->timeScaleTimer, 2.0f);
    EXPECT_FLOAT_EQ(battle->timeScale, 0.1f);
}

TEST_F(AttackLaunchTest, RefusedLaunchesAndHugeCounts) {
    TestRow huge = Row();
    // The largest count a 16-bit field can hold, far above the eight instances in the pool.
    huge.U16(Layout::kPattern, 2).U16(Layout::kPatternCount, 65535).F32(Layout::kSpread, 0.5f);
    // The launch counts as made although most of its instances could not be had; what was acquired
    // stays in flight.
    EXPECT_NE(Launch(huge, {0, 0, 1, 0}), nullptr);
    EXPECT_EQ(Live(), 8) << "the pool ran dry; the rest only failed to acquire";

    // The list has to be emptied before the pool is released, or the unit would keep pointers into
    // memory that is gone.
    unit.attackListFirst = unit.attackListLast = nullptr;
    ReleasePoolHolder<CAttackInstance>(BattleManagerTable[kAttackInstancePoolSlot]);
    // A fresh pool starts at no live instances, so the zero at the end of the test speaks for the
    // four refusals alone.
    ASSERT_NE(CreatePoolHolder<CAttackInstance>(BattleManagerTable[kAttackInstancePoolSlot], &heap, 8), nullptr);
    TestRow unknown = Row();
    // No instance comes out of pattern 5, in contrast to patterns 0 to 3, which the tests here
    // launch.
    unknown.U16(Layout::kPattern, 5);
    EXPECT_EQ(Launch(unknown, {0, 0, 1, 0}), nullptr);
    TestRow hittable = Row();
    hittable.U32(Layout::kLaunchFlags, AttackRow::kLaunchHittableMode0);
    EXPECT_EQ(Launch(hittable, {0, 0, 1, 0}), nullptr) << "only a player's unit launches hittable rows";
    TestRow holding = Row();
    holding.U32(Layout::kKindFlags, 0x2000000);
    EXPECT_EQ(Launch(holding, {0, 0, 1, 0}), nullptr) << "needs a held unit";
    TestRow fullGauge = Row();
    fullGauge.U32(Layout::kLaunchFlags, 0x4000);
    EXPECT_EQ(Launch(fullGauge, {0, 0, 1, 0}), nullptr) << "needs a full gauge";
    // A refused launch leaves nothing taken from the pool.
    EXPECT_EQ(Live(), 0);
}

}  // namespace

namespace {

// Calls End directly, without the hit pass, to see the list and the pool after one removal from
// the middle.
TEST_F(AttackLaunchTest, EndUnlinksAndGivesTheInstanceBack) {
    TestRow row = Row();
    // A follow-up row beyond any loaded table launches nothing.
    row.U16(Layout::kFollowUpRow, 4000);
    CAttackInstance* first = Launch(row, {0, 0, 1, 0});
    CAttackInstance* middle = Launch(row, {0, 0, 1, 0});
    CAttackInstance* last = Launch(row, {0, 0, 1, 0});
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(Live(), 3);
    middle->RequestEnd();
    // Gets the owner and the row as arguments, and looks up the follow-up row named there; 4000
    // leads to none.
    middle->End(&unit, middle->row);
    // Both directions of the list have to be closed over the gap: first leads on to last, and last
    // back to first.
    EXPECT_EQ(first->newerLink, last);
    EXPECT_EQ(last->olderLink, first);
    EXPECT_EQ(middle->flags & CAttackInstance::kFlagLive, 0u);
    EXPECT_EQ(Live(), 2) << "no follow-up, and the instance went back to the pool";
}

}  // namespace

namespace {

// Four attacks in different states go through one pass: two are finished, one is spared and one
// has its wait taken off.
TEST_F(AttackLaunchTest, TheHitPassFinishesEndingAndCancelledAttacks) {
    const TestRow plain = Row();
    TestRow cancellable = Row();
    // Launch flag 0x1 is what lets the unit's cancel request end an attack. The plain row lacks
    // it, so the waiting attack lives through the same request.
    cancellable.U32(Layout::kLaunchFlags, 0x1);
    CAttackInstance* ending = Launch(plain, {0, 0, 1, 0});
    CAttackInstance* cancelled = Launch(cancellable, {0, 0, 1, 0});
    CAttackInstance* immune = Launch(cancellable, {0, 0, 1, 0});
    CAttackInstance* waiting = Launch(plain, {0, 0, 1, 0});
    ASSERT_NE(waiting, nullptr);
    ending->RequestEnd();
    // Instance flag 0x4000 makes the attack survive one cancellation and is used up by it.
    immune->flags |= 0x4000;
    waiting->flags |= CAttackInstance::kFlagWaitBeforeHits;
    // Starting at 1.0 shows that the end of the wait sets the clock back by a sixth of a second,
    // ten frames, to about 0.833.
    waiting->elapsed = 1.0f;
    waiting->hitCount = 3;
    // Cancelling stands for the whole pass; the interrupt request is used up by the first attack looked at.
    unit.requestFlags.words[0] |= 0x1000000;
    unit.requestFlags.words[1] |= 0x8;

    unit.ResolveAttackHits(1.0f / 60.0f);
    // The survivors keep their launch order, although the two attacks in front of them were
    // unlinked during the pass.
    EXPECT_EQ(Attacks(), (std::vector<CAttackInstance*>{immune, waiting}));
    EXPECT_EQ(Live(), 2);
    EXPECT_EQ(cancelled->flags & CAttackInstance::kFlagLive, 0u);
    EXPECT_EQ(immune->flags & 0x4000, 0u) << "the immunity lasts one interruption";
    EXPECT_FALSE(immune->IsEnding());
    EXPECT_EQ(unit.requestFlags.words[1] & 0x8, 0u);
    EXPECT_NEAR(waiting->elapsed, 1.0f - 1.0f / 6.0f, 1e-6f);
    EXPECT_EQ(waiting->flags & CAttackInstance::kFlagWaitBeforeHits, 0u);
    EXPECT_EQ(waiting->newerLink, nullptr);
    // The first pass takes away the wait flag; after the second one the hit count is back at zero.
    unit.ResolveAttackHits(1.0f / 60.0f);
    EXPECT_EQ(waiting->hitCount, 0);
}

}  // namespace

namespace {

// Builds a row whose special kind is looked at, which takes the kind flag as well as the number.
// Voice group 0xFFFF is -1, no group, so such a launch leaves the voice groups alone.
TestRow SpecialRow(std::uint16_t kind) {
    TestRow row = Row();
    row.U32(Layout::kKindFlags, Layout::kKindSpecial).U16(Layout::kSpecialKind, kind).U16(Layout::kVoiceGroup, 0xFFFF);
    return row;
}

}  // namespace

// Kind 1 adds the row's power to the gauge: 50 + 60 is held at 100 and marks the gauge as filled,
// while 10 + 60 = 70 stays below and leaves the mark off.
TEST_F(AttackLaunchTest, SpecialKindsFillTheGaugeAndHeal) {
    TestRow fill = SpecialRow(1);
    fill.U16(Layout::kPower, 60);
    unit.status.gaugeMax = 100;
    unit.status.gaugeValue = 50.0f;
    ASSERT_NE(Launch(fill, {0, 0, 1, 0}), nullptr);
    EXPECT_FLOAT_EQ(unit.status.gaugeValue, 100.0f) << "clamped at the maximum";
    EXPECT_NE(unit.status.statusFlags.words[0] & 0x80000, 0u);
    // The mark is taken off by hand, so its absence after the second launch means that this launch
    // did not set it.
    unit.status.statusFlags.words[0] &= ~0x80000u;
    unit.status.gaugeValue = 10.0f;
    ASSERT_NE(Launch(fill, {0, 0, 1, 0}), nullptr);
    EXPECT_FLOAT_EQ(unit.status.gaugeValue, 70.0f);
    EXPECT_EQ(unit.status.statusFlags.words[0] & 0x80000, 0u);

    TestRow heal = SpecialRow(2);
    heal.U16(Layout::kPower, 20);
    // Kind 2 heals by the power as a percentage of maximum health. With 20 of 1000, a player goes
    // from 100 to 300 and another unit gets half, up to 200. Skill 44 with value 50 raises that
    // half by 50 percent, to 250. A defeated unit gets nothing.
    const struct {
        bool player;
        std::uint8_t skill44;
        bool defeated;
        std::int32_t health;
    } cases[] = {{true, 0, false, 300}, {false, 0, false, 200}, {false, 50, false, 250}, {true, 0, true, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.player << " " << int{c.skill44} << " " << c.defeated);
        // Assigned and not or-ed, so no kind bit is carried over from the case before.
        unit.kindFlags = c.player ? CUnit::kKindPlayer : 0;
        unit.skills = CSkillSet{};
        if (c.skill44 != 0) {
            unit.skills.skillIds[0] = 44;
            unit.skills.skillValues[0][0] = c.skill44;
            unit.skills.skillCount = 1;
            unit.skills.skillMasks[1] = 1u << (44 - 32);
        }
        unit.stateFlags.words[1] = c.defeated ? CUnit::kState1Defeated : 0;
        unit.status.maxHealth = 1000;
        unit.status.health = 100;
        ASSERT_NE(Launch(heal, {0, 0, 1, 0}), nullptr);
        EXPECT_EQ(unit.status.health, c.health);
    }
}

// The four kinds differ only in the unit's field that holds the attack, so one loop covers them
// through pointers to members.
TEST_F(AttackLaunchTest, TheOwnerKeepsSpecialAttacksUntilTheyEnd) {
    const struct {
        std::uint16_t kind;
        CAttackInstance* CUnit::*kept;
    } cases[] = {{3, &CUnit::kind3Attack}, {4, &CUnit::guardAttack}, {7, &CUnit::kind7Attack},
                 {15, &CUnit::kind15Attack}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const TestRow special = SpecialRow(c.kind);
        CAttackInstance* attack = Launch(special, {0, 0, 1, 0});
        ASSERT_NE(attack, nullptr);
        EXPECT_EQ(unit.*c.kept, attack);
        attack->RequestEnd();
        unit.ResolveAttackHits(1.0f / 60.0f);
        // The hit pass clears the owner's pointer along with ending the attack; otherwise the unit
        // would point at an instance the pool can hand out again.
        EXPECT_EQ(unit.*c.kept, nullptr);
    }
    EXPECT_EQ(Live(), 0);
}

// Follows a kind 5 attack through both of its ends: one that only gives the gauges back, and one
// that also returns the unit to its special-move phase.
TEST_F(AttackLaunchTest, ABoostPutsTheGaugesAwayAndGivesThemBack) {
    CUnit striker;
    // The side matters: at the end of the test the same row launched from side 0 starts no boost.
    unit.status.side = 1;
    unit.lastPlayerAttacker = &striker;
    // Maximum first, then the current value. The values 60 and 30 are put away at launch and added
    // back at the end.
    unit.status.gauge1 = {100, 60, 60.0f};
    unit.status.gauge2 = {50, 30, 30.0f};
    unit.ailmentFlags = 0x100;
    const TestRow boostRow = SpecialRow(5);
    CAttackInstance* boost = Launch(boostRow, {0, 0, 1, 0});
    ASSERT_NE(boost, nullptr);
    EXPECT_EQ(unit.kind5Attack, boost);
    EXPECT_NE(unit.stateFlags.words[1] & 0x100, 0u);
    EXPECT_EQ(unit.status.gauge1.value, 0);
    EXPECT_EQ(unit.status.gauge2.value, 0);
    EXPECT_EQ(boost->target, &striker);
    EXPECT_EQ(unit.ailmentFlags & 0x100, 0u) << "it leaves its special-move phase";
    EXPECT_NE(unit.oneShotFlags & 0x80000, 0u) << "and will come back to it";
    EXPECT_FLOAT_EQ(boost->lifetime, 2.0f) << "without a controller no brain level lengthens it";

    // Gauges drawn down meanwhile get the saved values added; without a full gauge the phase stays left.
    unit.status.gauge1.value = 20;
    boost->RequestEnd();
    unit.ResolveAttackHits(1.0f / 60.0f);
    EXPECT_EQ(unit.kind5Attack, nullptr);
    EXPECT_EQ(unit.stateFlags.words[1] & 0x100, 0u);
    // The 20 present at the end plus the saved 60. The second gauge was left at 0 and gets its 30
    // back.
    EXPECT_EQ(unit.status.gauge1.value, 80);
    EXPECT_EQ(unit.status.gauge2.value, 30);
    EXPECT_EQ(unit.ailmentFlags & 0x100, 0u);
    EXPECT_EQ(unit.oneShotFlags & 0x80000, 0u);

    // With a full gauge the boost's end puts it back into its phase, guard gauge refilled.
    unit.ailmentFlags = 0x100;
    unit.status.gaugeFull = 1;
    boost = Launch(boostRow, {0, 0, 1, 0});
    ASSERT_NE(boost, nullptr);
    boost->RequestEnd();
    unit.ResolveAttackHits(1.0f / 60.0f);
    EXPECT_NE(unit.ailmentFlags & 0x100, 0u);
    // The gauge held 80 before this second boost, so 100 is a refill to the maximum and not the
    // saved value coming back.
    EXPECT_EQ(unit.status.gauge1.value, 100);
    // A timer this large does not run out in play; the phase lasts until something else ends it.
    EXPECT_GT(unit.ailmentTimers[2], 1e30f);

    // A side-0 unit that is no player does not boost.
    unit.status.side = 0;
    // The attack itself still launches; what is missing is the boost, which kind5Attack would
    // hold.
    ASSERT_NE(Launch(boostRow, {0, 0, 1, 0}), nullptr);
    EXPECT_EQ(unit.kind5Attack, nullptr);
}

// Two summoned units differ in one bit, kKindSurvivesOwner, which decides whether they go when the
// summoning attack ends.
TEST_F(AttackLaunchTest, ALaunchSpreadsItsVoiceGroupAndDismissesSummons) {
    CUnit summoned;
    summoned.kindFlags = CUnit::kKindLinked;
    summoned.summoner = &unit;
    // Copied after the kind and the summoner are set, so both units count as linked to the owner.
    CUnit keeper = summoned;
    keeper.kindFlags |= CUnit::kKindSurvivesOwner;
    unit.summonSlotsA[0] = &summoned;
    unit.summonSlotsB[3] = &keeper;
    TestRow row = Row();
    // Flag 0x20000 makes this a summoning row, whose end dismisses the units. The launch also
    // leaves the power level at 1; the second row, with 0x10000 and 0x8000000, puts it back to 0.
    row.U16(Layout::kVoiceGroup, 7).U32(Layout::kLaunchFlags, 0x20000 | 0x4000000);
    CAttackInstance* attack = Launch(row, {0, 0, 1, 0});
    ASSERT_NE(attack, nullptr);
    EXPECT_EQ(unit.voiceLineGroup, 7);
    EXPECT_EQ(summoned.voiceLineGroup, 7);
    EXPECT_EQ(keeper.voiceLineGroup, 7);
    EXPECT_EQ(unit.identity.powerLevel, 1);
    attack->RequestEnd();
    unit.ResolveAttackHits(1.0f / 60.0f);
    EXPECT_EQ(unit.summonSlotsA[0], nullptr) << "the summoning attack's end dismisses its units";
    EXPECT_EQ(unit.summonSlotsB[3], &keeper);

    // No group (-1) leaves the group alone; a dismissing row also interrupts the owner.
    TestRow dismiss = Row();
    dismiss.U16(Layout::kVoiceGroup, 0xFFFF).U32(Layout::kLaunchFlags, 0x10000 | 0x8000000);
    // The unit dismissed before goes into another slot, and this time it leaves at the launch and
    // not at the attack's end.
    unit.summonSlotsA[1] = &summoned;
    ASSERT_NE(Launch(dismiss, {0, 0, 1, 0}), nullptr);
    EXPECT_EQ(unit.voiceLineGroup, 7);
    EXPECT_EQ(unit.summonSlotsA[1], nullptr);
    // The same request bit that the hit pass reads as an interrupt and uses up.
    EXPECT_NE(unit.requestFlags.words[1] & 0x8, 0u);
    EXPECT_EQ(unit.identity.powerLevel, 0);
}

// Special kind 14 slows a player's battle to 1/30 for 2 seconds, deeper than the 0.1 of launch
// flag 0x2000.
TEST_F(AttackLaunchTest, APlayersDeepSlowMotion) {
    unit.kindFlags |= CUnit::kKindPlayer;
    battle->timeScaleTimer = 0.0f;
    const TestRow deepSlow = SpecialRow(14);
    ASSERT_NE(Launch(deepSlow, {0, 0, 1, 0}), nullptr);
    EXPECT_FLOAT_EQ(battle->timeScale, 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(battle->timeScaleTimer, 2.0f);
}

// In special mode each call of the formation takes the next queued support entry.
TEST_F(AttackLaunchTest, AFormationCallAsksForEachUnitOfTheOfficerBlock) {
    TestRow call = Row();
    call.U32(Layout::kLaunchFlags, 0x8000);
    // Three units in the block of player 0 should become three queued support entries from a
    // single launch.
    battle->officerBlocks[0].count = 3;
    battle->support[0].queueLimit = SPlayerSupportState::kQueueEntries;
    unit.identity.playerIndex = 0;
    unit.status.gaugeFull = 1;
    ASSERT_NE(Launch(call, {0, 0, 1, 0}), nullptr);
    // The launch succeeds all the same; the call is left out because the unit is no player yet,
    // though the gauge is full.
    EXPECT_EQ(battle->support[0].queueCount, 0) << "only a player calls";
    unit.kindFlags |= CUnit::kKindPlayer;
    ASSERT_NE(Launch(call, {0, 0, 1, 0}), nullptr);
    EXPECT_EQ(battle->support[0].queueCount, 3);
}

TEST_F(AttackLaunchTest, ATeamCutsEndMarksThePlayersCalledUnits) {
    CUnit called;
    unit.kindFlags |= CUnit::kKindPlayerSlot;
    unit.identity.playerIndex = 1;
    battle->officerBlocks[1].officers[4] = &called;
    // Set by hand, so the check after the hit pass shows that the end clears it, whatever the
    // launch itself did.
    battle->stateFlags = CBattleManager::kStateFlag40;
    // Kind 0 has to come first: the mark on the called unit is not reset between passes, so one
    // left by kind 23 would fail the check for kind 0.
    for (const std::uint16_t kind : {0, 23}) {
        SCOPED_TRACE(kind);
        const TestRow cut = SpecialRow(kind);
        CAttackInstance* attack = Launch(cut, {0, 0, 1, 0});
        ASSERT_NE(attack, nullptr);
        attack->RequestEnd();
        unit.ResolveAttackHits(1.0f / 60.0f);
        EXPECT_EQ(battle->stateFlags & CBattleManager::kStateFlag40, 0u);
        EXPECT_EQ(called.pairFlags & 0x4000, kind == 23 ? 0x4000u : 0u);
        battle->stateFlags = CBattleManager::kStateFlag40;
    }
}

// The group passes from the owner to its partner, and also to the partner of a unit linked to the
// owner.
TEST_F(AttackLaunchTest, TheVoiceGroupReachesUnitsPartneredWithTheOwner) {
    CUnit linked;
    linked.kindFlags = CUnit::kKindLinked;
    linked.summoner = &unit;
    CUnit partners[3];
    partners[0].partnerUnit = &unit;
    partners[1].partnerUnit = &linked;
    partners[2].partnerUnit = &linked;
    for (CUnit& partner : partners) {
        partner.status.statusFlags.words[0] |= CUnitStatus::kActive;
        // This state bit is what makes partnerUnit count. The third partner loses it below and
        // keeps its group of -1, although its pointer is still set.
        partner.stateFlags.words[1] |= 0x10;
    }
    partners[2].stateFlags.words[1] = 0;  // not partnered any more
    CUnit* listed[] = {&partners[0], &partners[1], &partners[2]};
    battle->units = listed;
    battle->unitCount = 3;
    TestRow row = Row();
    row.U16(Layout::kVoiceGroup, 9);
    ASSERT_NE(Launch(row, {0, 0, 1, 0}), nullptr);
    EXPECT_EQ(partners[0].voiceLineGroup, 9);
    EXPECT_EQ(partners[1].voiceLineGroup, 9);
    EXPECT_EQ(partners[2].voiceLineGroup, -1);
    // The list is a local array while the battle belongs to the fixture, so the pointer is taken
    // out before the array goes.
    battle->units = nullptr;
    battle->unitCount = 0;
}

// With the game's memory pools, for the services that live in them (the post-effect controller).
class AttackLaunchPoolsTest : public AttackLaunchTest {
protected:
    // One arena serves the whole suite; the heap is laid out in it afresh for each test, which
    // avoids a large allocation every time.
    static void SetUpTestSuite() { masterArena.reset(new std::uint8_t[kMasterArenaSize]); }
    static void TearDownTestSuite() { masterArena.reset(); }
    void SetUp() override {
        AttackLaunchTest::SetUp();
        // The order is fixed: the pools are carved out of the master heap, so the heap has to
        // exist first.
        ASSERT_EQ(InitMasterHeap(masterArena.get()), 1);
        ASSERT_EQ(CarveMemoryPools(), 1);
        ASSERT_EQ(CProgressRecord::Create(&heap), 1);
    }
    // Undoes SetUp backwards, with the base fixture last because the record was made from its
    // heap.
    void TearDown() override {
        // GoogleTest calls TearDown even when an assertion in SetUp failed, so the record may not
        // have been created.
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        FreeMemoryPools();
        ReleaseMasterHeap();
        AttackLaunchTest::TearDown();
    }

    static inline std::unique_ptr<std::uint8_t[]> masterArena;
    CBarePostEffects postEffects;
};

// Launches one special kind after another on the same unit and reads the trace each leaves: a
// flash, a drop flag, a model effect, a counted event, a screen preset.
TEST_F(AttackLaunchPoolsTest, SpecialKindsFlashMarkAndCountForTheOwner) {
    CProgressRecord* record = GetProgressRecord();
    CPostEffectController* post = GetPostEffectController();
    unit.identity.playerIndex = 1;
    // Set above zero, so that the zero after kind 8 can be told from a timer that was never
    // touched.
    unit.dropTimer = 5.0f;

    CModelInstance instance;
    CPooledModelObject parts[2];
    // Two parts should give masks with bits 0 and 1 set, which is the 0x3 checked for both the
    // enabled and the back-and-forth masks.
    instance.partCount = 2;
    instance.parts[0] = &parts[0];
    instance.parts[1] = &parts[1];
    unit.model.instance = &instance;
    ASSERT_NE(Launch(SpecialRow(6), {0, 0, 1, 0}), nullptr);
    // Every part flashes there and back.
    EXPECT_EQ(unit.model.materialEnabledMask, 0x3u);
    EXPECT_EQ(unit.model.materialPingPongMask, 0x3u);
    ExpectDirection(unit.model.materialTo[1], {0.1f, 0.1f, 0.2f, 1.0f}, "flash colour");
    // Checked on its own because ExpectDirection leaves w out.
    EXPECT_FLOAT_EQ(unit.model.materialTo[1].w, 1.0f);
    // Two thirds of a second, 40 frames of 1/60 s.
    EXPECT_FLOAT_EQ(unit.model.materialDuration[0], 0.6666667f);
    // The instance points at colours inside the unit's model, so a change of the current colour
    // shows without being copied over.
    EXPECT_EQ(instance.partColours[0], &unit.model.materialCurrent[0]);
    unit.model.instance = nullptr;
    ASSERT_NE(Launch(SpecialRow(8), {0, 0, 1, 0}), nullptr);
    EXPECT_NE(unit.ailmentFlags & 0x400, 0u);
    EXPECT_EQ(unit.dropTimer, 0.0f) << "the first drop comes at once";
    ASSERT_NE(Launch(SpecialRow(9), {0, 0, 1, 0}), nullptr);
    EXPECT_EQ(unit.model.modelEffectCount, 1);
    ASSERT_NE(Launch(SpecialRow(11), {0, 0, 1, 0}), nullptr);
    EXPECT_NE(unit.status.statusFlags.words[1] & 0x10, 0u);
    EXPECT_EQ(record->battle.players[1].specialEventCount, 1u);
    ASSERT_NE(Launch(SpecialRow(17), {0, 0, 1, 0}), nullptr);
    EXPECT_TRUE(post->slots[1][11].IsRunning()) << "the screen-space preset on the player's view";

    // A unit of no player is marked but counts nothing and starts no view's preset.
    unit.identity.playerIndex = CUnitIdentity::kNoPlayer;
    // Stops the preset started for player 1, so anything found running below would come from the
    // two launches after it.
    post->StopAll();
    ASSERT_NE(Launch(SpecialRow(11), {0, 0, 1, 0}), nullptr);
    ASSERT_NE(Launch(SpecialRow(17), {0, 0, 1, 0}), nullptr);
    // Still 1 from the earlier launch, and player 0 stays at 0: a missing player index is not
    // taken for the first player.
    EXPECT_EQ(record->battle.players[1].specialEventCount, 1u);
    EXPECT_EQ(record->battle.players[0].specialEventCount, 0u);
    for (const auto& view : post->slots) {
        for (const COneShotPostEffectSlot& slot : view) EXPECT_FALSE(slot.IsRunning());
    }
}

// Attacks over the effect table of the spawn fixture: rows 0 to 169, every one naming the fixture's endless
// effect.
class AttackEffectsTest : public AttackLaunchTest {
protected:
    void SetUp() override {
        AttackLaunchTest::SetUp();
        effects = CreateEffectInstancePool(&heap);
        ASSERT_NE(effects, nullptr);
        // The 170 equal entries give rows 0 to 169 the same effect, so a test can tell by userId
        // which row was played.
        ASSERT_TRUE(spawns.SetUp(CreateEffectManager(&heap), effects, &heap, std::vector<std::uint16_t>(170, 0), 1));
    }
    void TearDown() override {
        // The spawn fixture goes first, then the instance pool and the manager it was set up with.
        spawns.Release();
        ReleaseEffectInstancePool();
        ReleaseEffectManager();
        AttackLaunchTest::TearDown();
    }
    // A row whose two kept effects are rows 30 and 31.
    static TestRow EffectRow() {
        TestRow row = Row();
        // The two ids are neighbouring 16-bit fields, hence the step of 2 bytes to the second.
        row.U16(Layout::kEffectIds, 30).U16(Layout::kEffectIds + 2, 31);
        return row;
    }

    CEffectInstancePool* effects = nullptr;
    CEffectSpawnFixture spawns;
};

// The two kept effects follow the attack's own frame as it flies; they are hidden from the unit-effect
// layers, and from the overlay layer unless the owner is a player-slot or extra unit. Its end lets them go:
// they no longer follow the attack, and the endless ones are asked to stop.
TEST_F(AttackEffectsTest, KeptEffectsFollowTheAttackAndGoWithIt) {
    const TestRow row = EffectRow();
    CAttackInstance* attack = Launch(row, {0, 0, 1, 0});
    ASSERT_NE(attack, nullptr);
    ASSERT_NE(attack->frontEffect, nullptr);
    ASSERT_NE(attack->backEffect, nullptr);
    CEffectInstance* front = attack->frontEffect;
    EXPECT_EQ(front->userId, 30);
    EXPECT_EQ(attack->backEffect->userId, 31);
    // The effect points into the attack itself, so it moves with the frame and no position has to
    // be copied each step.
    EXPECT_EQ(front->transformSource, &attack->shape.placement);
    EXPECT_NE(front->flags & CEffectInstance::kFlagKeep, 0u);
    // Bit 0x02 stands for the unit-effect layers and 0x40 for the overlay. The launch by a
    // player-slot unit at the end of the test leaves only 0x02.
    EXPECT_EQ(front->hideBits & 0x42, 0x42);
    attack->FollowEffects();
    EXPECT_EQ(attack->frontEffect, front);

    attack->RequestEnd();
    attack->End(&unit, attack->row);
    EXPECT_EQ(attack->frontEffect, nullptr);
    EXPECT_TRUE(front->IsLive());
    // The instance goes back to the pool at the end; an effect still pointing at its frame would
    // jump to whatever attack uses it next.
    EXPECT_NE(front->transformSource, &attack->shape.placement) << "a copy of where the attack ended";
    EXPECT_EQ(front->flags & CEffectInstance::kFlagKeep, 0u);
    EXPECT_NE(front->flags & CEffectInstance::kFlagStopRequested, 0u);

    effects->StopAll();
    unit.kindFlags |= CUnit::kKindPlayerSlot;
    attack = Launch(row, {0, 0, 1, 0});
    ASSERT_NE(attack->frontEffect, nullptr);
    EXPECT_EQ(attack->frontEffect->hideBits & 0x42, 0x02);
}

// The launch effect plays at the attack along its direction, started and not kept by the attack; straight
// down its frame still has unit axes.
TEST_F(AttackEffectsTest, TheLaunchEffectPlaysOutAlongTheDirection) {
    TestRow row = Row();
    // No kept effects, so the single live world effect counted below can only be the launch
    // effect.
    row.U16(Layout::kEffectIds, 0xFFFF).U16(Layout::kEffectIds + 2, 0xFFFF);
    // Straight down is the awkward direction: it is parallel to the up axis, and a cross product
    // of the two has no length to make a right axis from.
    for (const S_VECTOR4& direction : {S_VECTOR4{0, 0, 1, 0}, S_VECTOR4{0, -1, 0, 0}}) {
        effects->StopAll();
        // Acquired by hand because the launch row has to be in the instance before Launch reads
        // it.
        CAttackInstance* attack = AcquireAttackInstance(
            static_cast<CPoolHolder<CAttackInstance>*>(BattleManagerTable[kAttackInstancePoolSlot]));
        ASSERT_NE(attack, nullptr);
        attack->rowEffects.launchRow = 40;
        attack->Launch({5, 6, 7, 1}, direction, 3, row.bytes, &unit, -1.0f);
        ASSERT_EQ(spawns.LiveWorldEffects().size(), 1u);
        const CEffectInstance* launched = spawns.LiveWorldEffects()[0];
        EXPECT_EQ(launched->userId, 40);
        EXPECT_EQ(attack->frontEffect, nullptr);
        EXPECT_NE(launched->flags & CEffectInstance::kFlagStartPending, 0u);
        EXPECT_EQ(launched->flags & CEffectInstance::kFlagKeep, 0u);
        ASSERT_NE(launched->transformSource, nullptr);
        const S_MATRIX44& m = *launched->transformSource;
        EXPECT_FLOAT_EQ(m.m[2][1], direction.y);
        EXPECT_FLOAT_EQ(m.m[3][0], 5.0f);
        // A collapsed or unscaled axis would show here as a length other than 1.
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]), 1.0f, 1e-5f);
        attack->Detach();
    }
}

// The end fade: an endless effect of a fading row fades out and holds from a twelfth of a second before the
// row's end time, over the frames to the effect end time; one that ends by itself or already fades is left.
TEST_F(AttackEffectsTest, AFadingRowFadesItsEndlessEffectsBeforeTheEnd) {
    const TestRow row = EffectRow();
    CAttackInstance* attack = Launch(row, {0, 0, 1, 0});
    ASSERT_NE(attack, nullptr);
    attack->rowEffects.flags = CAttackInstance::kRowFadesEffects | CAttackInstance::kRowEffectsGrow;
    // The fade starts a twelfth of a second before this, at about 0.917: an elapsed time of 0.9 is
    // still too early and 0.95 is past it.
    attack->rowEffects.endTime = 1.0f;
    attack->rowEffects.effectEndTime = 1.5f;
    CEffectInstance* front = attack->frontEffect;
    attack->elapsed = 0.9f;
    EXPECT_EQ(attack->UpdateEffectFade(front), front);
    EXPECT_EQ(front->flags & CEffectInstance::kFlagFading, 0u) << "not yet";
    attack->elapsed = 0.95f;
    EXPECT_EQ(attack->UpdateEffectFade(front), front);
    EXPECT_NE(front->flags & CEffectInstance::kFlagHoldAtFadeEnd, 0u);
    EXPECT_NE(front->flags & CEffectInstance::kFlagGrowsWhileFading, 0u);
    // The fade covers 1.5 - 1.0 from end time to effect end time plus the twelfth before it, about
    // 0.583 in all. It is not shortened by starting late, at 0.95.
    EXPECT_NEAR(front->fadeRemaining, 0.5f + 0.083333336f, 1e-5f);

    CEffectInstance* back = attack->backEffect;
    back->flags &= ~CEffectInstance::kFlagEndless;
    EXPECT_EQ(attack->UpdateEffectFade(back), back);
    EXPECT_EQ(back->flags & CEffectInstance::kFlagFading, 0u) << "it ends by itself";
    EXPECT_EQ(attack->UpdateEffectFade(nullptr), nullptr);
}

// The end of an attack by the state of its effect: a held one plays out, one that finished its fade stops,
// a fading row's fades over 10 frames, an endless one is asked to stop (stopped at once when asked so) and
// any other stops.
TEST_F(AttackEffectsTest, EndingEffectsFollowTheirState) {
    using I = CEffectInstance;
    // The set bits must be on and the cleared bits off afterwards; a zero in either column checks
    // nothing.
    const struct {
        const char* what;
        std::uint32_t rowFlags;
        std::uint32_t extra;
        bool endless;
        bool atOnce;
        std::uint32_t set;
        std::uint32_t cleared;
    } cases[] = {
        {"held", 0, I::kFlagHoldAtFadeEnd, true, false, 0, I::kFlagKeep | I::kFlagHoldAtFadeEnd | I::kFlagStopRequested},
        {"faded while held", 0, I::kFlagHeld, true, false, I::kFlagStopRequested, I::kFlagKeep},
        {"fading row", CAttackInstance::kRowFadesEffects, 0, true, false, I::kFlagFading, I::kFlagKeep},
        {"endless", 0, 0, true, false, I::kFlagStopRequested, I::kFlagKeep | I::kFlagFading},
        {"endless at once", 0, 0, true, true, I::kFlagFading, I::kFlagKeep | I::kFlagStopRequested},
        {"ends by itself", 0, 0, false, false, I::kFlagFading, I::kFlagKeep | I::kFlagStopRequested},
    };
    const TestRow row = EffectRow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        effects->StopAll();
        CAttackInstance* attack = Launch(row, {0, 0, 1, 0});
        ASSERT_NE(attack, nullptr);
        attack->rowEffects.flags = c.rowFlags;
        CEffectInstance* effect = attack->frontEffect;
        ASSERT_NE(effect, nullptr);
        // Added to what the launch left in the flags, so the effect keeps its other bits and is
        // still endless unless the next line takes that away.
        effect->flags |= c.extra;
        if (!c.endless) effect->flags &= ~I::kFlagEndless;
        attack->EndEffect(effect, c.atOnce);
        EXPECT_TRUE(effect->IsLive());
        EXPECT_EQ(effect->flags & c.set, c.set);
        EXPECT_EQ(effect->flags & c.cleared, 0u);
        // Only the fading row has row flags, and its fade is 10 frames, about 0.167 seconds,
        // whatever the end times say.
        if (c.rowFlags != 0) {
            EXPECT_NEAR(effect->fadeRemaining, 10.0f / 60.0f, 1e-6f);
        }
        attack->Detach();
    }
}

// A special attack's cut stops the battle for the cut: kind 0 once the owner's special kills reach its
// player's threshold (which then rises by 10 for each 10 kills past it, to 50), kind 23 always.
TEST_F(AttackLaunchPoolsTest, ASpecialAttacksCutStopsTheBattleOnceTheKillsReachTheThreshold) {
    // The roster lives in pool 1, so it is created after SetUp has carved the pools and released
    // before TearDown frees them.
    CBattleRoster::Create(GetPool(1));
    CBattleRoster* roster = GetBattleRoster();
    ASSERT_NE(roster, nullptr);
    CEffectInstancePool* effects = CreateEffectInstancePool(&heap);
    ASSERT_NE(effects, nullptr);
    CEffectSpawnFixture spawns;
    ASSERT_TRUE(
        spawns.SetUp(CreateEffectManager(&heap), effects, &heap, std::vector<std::uint16_t>(170, 0), 1));
    CProgressRecord* record = GetProgressRecord();
    unit.kindFlags |= CUnit::kKindPlayer;
    unit.identity.playerIndex = 1;
    roster->cutThresholds[1] = 20;
    // The threshold carries over from case to case. 19 kills miss 20, and 20 meet it without
    // raising it; 31 are more than 10 past and raise it to 30. 200 kills still raise it by one
    // step of 10 per launch, to 40 and 50, where it stays. Kind 23 cuts with no kills.
    const struct {
        std::uint16_t kind;
        std::uint16_t kills;
        bool cut;
        std::uint8_t thresholdAfter;
        std::uint32_t effectRow;
    } cases[] = {
        {0, 19, false, 20, 0}, {0, 20, true, 20, 161}, {0, 31, true, 30, 161}, {0, 200, true, 40, 161},
        {0, 200, true, 50, 161}, {0, 200, true, 50, 161}, {23, 0, true, 50, 133},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.kills);
        battle->timeScale = 1.0f;
        battle->timeScaleTimer = -1.0f;
        battle->stateFlags = 0;
        record->hudMode = 0;
        // The kills are split over two counters, 31 as 15 and 16, so a cut at the threshold shows
        // that their sum is compared.
        unit.status.specialKillsOfRank = static_cast<std::uint16_t>(c.kills / 2);
        unit.status.specialKillsOfOfficers = static_cast<std::uint16_t>(c.kills - c.kills / 2);
        TestRow row = SpecialRow(c.kind);
        row.U16(Layout::kEffectIds, 0xFFFF).U16(Layout::kEffectIds + 2, 0xFFFF);
        CAttackInstance* attack = Launch(row, {0, 0, 1, 0});
        ASSERT_NE(attack, nullptr);
        EXPECT_EQ(roster->cutThresholds[1], c.thresholdAfter);
        // A scale of 0 stands the battle still, and the timer of 2 seconds bounds it. Without a
        // cut both keep the values set above.
        EXPECT_EQ(battle->timeScale, c.cut ? 0.0f : 1.0f);
        EXPECT_EQ(battle->timeScaleTimer, c.cut ? 2.0f : -1.0f);
        EXPECT_EQ(record->hudMode, c.cut ? 5u : 0u);
        EXPECT_EQ(battle->stateFlags & CBattleManager::kStateFlag40, c.cut ? CBattleManager::kStateFlag40 : 0u);
        ASSERT_EQ(attack->frontEffect != nullptr, c.cut);
        if (c.cut) {
            EXPECT_EQ(attack->frontEffect->userId, static_cast<std::int16_t>(c.effectRow));
            EXPECT_EQ(attack->frontEffect->flags & 0x4200, 0x4200u);
            EXPECT_EQ(attack->frontEffect->hideBits, 0x42u);
        }
        // Its end gives the battle and the HUD back.
        attack->RequestEnd();
        unit.ResolveAttackHits(1.0f / 60.0f);
        EXPECT_EQ(battle->stateFlags & CBattleManager::kStateFlag40, 0u);
        EXPECT_EQ(record->hudMode, 0u);
    }
    // A player-slot unit of no player index never cuts.
    unit.identity.playerIndex = CUnitIdentity::kNoPlayer;
    battle->timeScale = 1.0f;
    ASSERT_NE(Launch(SpecialRow(23), {0, 0, 1, 0}), nullptr);
    EXPECT_EQ(battle->timeScale, 1.0f);
    ReleaseEffectInstancePool();
    ReleaseEffectManager();
    ReleaseBattleRoster();
}

// Launch flags 0x10, 0x20 and 0x40 start presets 1, 2 and 3 at the attack, weaker with the distance from
// player 0's eye; none in two-player play or beyond 4000 units.
TEST_F(AttackLaunchPoolsTest, AScreenPostEffectFallsOffWithTheEyesDistance) {
    auto director = std::make_unique<CCameraDirector>();
    director->setCount = 1;
    battle->cameraDirector = director.get();
    battle->cameraSet[0] = 0;
    CGameCamera* camera = director->GetActiveCamera(0);
    ASSERT_NE(camera, nullptr);
    // The attack lies at the middle of the view.
    camera->camera.viewProjection = {};
    // An identity projection leaves the attack at the origin, the middle of the view.
    for (int i = 0; i < 4; ++i) camera->camera.viewProjection.m[i][i] = 1.0f;
    CPostEffectController* post = GetPostEffectController();
    CProgressRecord* record = GetProgressRecord();
    // Strength is a base times 1 - distance / 4000. Flag 0x10 has base 1, so 1000 units give 0.75;
    // 0x20 has 0.9, giving 0.675 there and 0.45 at 2000; 0x40 has 0.7, giving 0.35 at 2000. With
    // 0x20 and 0x40 both set, 0x20 counts. At 4000 nothing is left and no preset starts.
    const struct {
        std::uint32_t launchFlags;
        float eyeZ;
        std::uint32_t progressFlags;
        float strength;  // 0: none starts
        float times[3];
    } cases[] = {
        {0x10, -1000.0f, 0, 0.75f, {0.1f, 0.2f, 0.5f}},
        {0x20, -1000.0f, 0, 0.675f, {0.1f, 0.2f, 0.2f}},
        {0x40 | 0x20, -2000.0f, 0, 0.45f, {0.1f, 0.2f, 0.2f}},
        {0x40, -2000.0f, 0, 0.35f, {0.1f, 0.1f, 0.1f}},
        {0x10, -4000.0f, 0, 0.0f, {}},
        {0x10, -1000.0f, kProgressFlagSecondPlayer, 0.0f, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.launchFlags << " " << c.eyeZ);
        // A preset from the case before would otherwise still be running and pass for one started
        // here.
        post->StopAll();
        camera->camera.eye = {0.0f, 0.0f, c.eyeZ, 1.0f};
        record->battle.progressFlags = c.progressFlags;
        TestRow row = Row();
        row.U32(Layout::kLaunchFlags, c.launchFlags);
        ASSERT_NE(Launch(row, {0, 0, 1, 0}, {0, 0, 0, 1}), nullptr);
        const COneShotPostEffectSlot& slot = post->slots[0][CPostEffectController::kScreenPointSlot];
        EXPECT_EQ(slot.IsRunning(), c.strength > 0.0f);
        if (!slot.IsRunning()) continue;
        EXPECT_NEAR(slot.weight, c.strength, 1e-6f);
        EXPECT_FLOAT_EQ(slot.fadeIn, c.times[0]);
        EXPECT_FLOAT_EQ(slot.hold, c.times[1]);
        EXPECT_FLOAT_EQ(slot.fadeOut, c.times[2]);
    }
    // The director is local and the battle outlives it, so the pointer is cleared before the test
    // returns.
    battle->cameraDirector = nullptr;
}

// Launch flags 0x100, 0x200, 0x400 and 0x800 (the first set bit counts) shake the view of player 0 with
// strength 48, 24, 12 or 4 falling off to none at 4000 units from the eye, for 15 frames (4 for the weakest),
// unless the attack lies outside the view or the view's shake is held at a priority above 64; the three
// strong ones set the owner's pad feedback kind to 7, 7 and 6.
TEST_F(AttackLaunchTest, AShakingLaunchShakesTheViewThatSeesItByTheEyesDistance) {
    auto director = std::make_unique<CCameraDirector>();
    director->setCount = 1;
    battle->cameraDirector = director.get();
    battle->cameraSet[0] = 0;
    CGameCamera* camera = director->GetActiveCamera(0);
    ASSERT_NE(camera, nullptr);
    CPlayerCameraSet* set = director->GetPlayerCameraSet(0);
    ASSERT_NE(set, nullptr);
    // Amplitude is the flag's strength times 1 - distance / 4000: 48 * 0.75 = 36, 24 * 0.5 = 12,
    // 12 * 0.75 = 9 and 4 * 0.75 = 3. A held priority of 64 still lets the shake in and 65 does
    // not. The pad feedback is set even where no shake starts.
    const struct {
        const char* name;
        std::uint32_t launchFlags;
        float eyeZ;
        std::int32_t heldPriority;
        bool outOfView;
        float amplitude;  // 0: no shake starts
        float seconds;
        std::uint16_t rumbleKind;
    } cases[] = {
        {"strongest", 0x100 | 0x800, -1000.0f, -1, false, 36.0f, 0.25f, 7},
        {"strong, further", 0x200, -2000.0f, -1, false, 12.0f, 0.25f, 7},
        {"middle", 0x400, -1000.0f, 64, false, 9.0f, 0.25f, 6},
        {"weakest", 0x800, -1000.0f, -1, false, 3.0f, 4.0f / 60.0f, 0},
        {"beyond the falloff", 0x100, -4000.0f, -1, false, 0.0f, 0.0f, 7},
        {"held above 64", 0x100, -1000.0f, 65, false, 0.0f, 0.0f, 7},
        {"out of view", 0x100, -1000.0f, -1, true, 0.0f, 0.0f, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        director->ClearShakes();
        set->shakePriority = c.heldPriority;
        camera->camera.eye = {0.0f, 0.0f, c.eyeZ, 1.0f};
        // With no projection every point is in view; a shifted one puts the attack beside it.
        camera->camera.viewProjection = {};
        // The shift of 10 puts the origin at x = 10 with w = 1, well outside the visible range of
        // -1 to 1.
        if (c.outOfView) camera->camera.viewProjection = Frame({10.0f, 0.0f, 0.0f, 1.0f});
        // Cleared for each case, so the 0 expected of the weakest flag means that it sets no
        // feedback.
        unit.rumbleKind = 0;
        TestRow row = Row();
        row.U32(Layout::kLaunchFlags, c.launchFlags);
        ASSERT_NE(Launch(row, {0, 0, 1, 0}), nullptr);
        EXPECT_EQ(unit.rumbleKind, c.rumbleKind);
        if (c.amplitude == 0.0f) {
            EXPECT_EQ(set->shakeKind, 0);
            // A launch that starts no shake must also leave the held priority as it was.
            EXPECT_EQ(set->shakePriority, c.heldPriority);
            continue;
        }
        EXPECT_EQ(set->shakeKind, 3);
        EXPECT_EQ(set->shakePriority, 64);
        EXPECT_NEAR(set->shakeAmplitude, c.amplitude, 1e-4f);
        EXPECT_FLOAT_EQ(set->shakeDuration, c.seconds);
    }
    battle->cameraDirector = nullptr;
}

// Entries 0 to 3 of a summoning row name a pair of the character's pair table, which the owner's character
// leaves empty: nothing is summoned. A transforming row writes its pair entry into the slot of the owner's
// depth; entry 40 lies past the table and names none.
TEST_F(AttackLaunchTest, PairTableEntriesSummonAndFillTheTransformationSlot) {
    battle->unitManager = nullptr;
    TestRow summon = Row();
    // The row has no special kind flag, so the field holds a pair entry here and not a special
    // kind.
    summon.U32(Layout::kLaunchFlags, 0x20000).U16(Layout::kSpecialKind, 2).U16(Layout::kVoiceGroup, 0xFFFF);
    ASSERT_NE(Launch(summon, {0, 0, 1, 0}), nullptr);
    EXPECT_EQ(unit.summonSlotsA[0], nullptr);

    TestRow transform = Row();
    transform.U32(Layout::kLaunchFlags, 0x10000000).U16(Layout::kSpecialKind, 40).U16(Layout::kVoiceGroup, 0xFFFF);
    // Depth picks the slot: 0 writes the first and 1 the second, while at 2 neither changes.
    for (const std::int32_t depth : {0, 1, 2}) {
        SCOPED_TRACE(depth);
        unit.transformDepth = depth;
        // The 7 marks an untouched slot; the launch overwrites it with 0xFFFF for an entry that
        // lies past the table.
        unit.transformSlots[0][0] = unit.transformSlots[1][0] = 7;
        ASSERT_NE(Launch(transform, {0, 0, 1, 0}), nullptr);
        EXPECT_EQ(unit.transformSlots[0][0], depth == 0 ? 0xFFFF : 7);
        EXPECT_EQ(unit.transformSlots[1][0], depth == 1 ? 0xFFFF : 7);
    }
    // Unlike entry 40, which is looked up and stored as no pair, 0xFFFF in the row skips the
    // write, so the 7 stays.
    transform.U16(Layout::kSpecialKind, 0xFFFF);
    unit.transformDepth = 0;
    unit.transformSlots[0][0] = 7;
    ASSERT_NE(Launch(transform, {0, 0, 1, 0}), nullptr);
    EXPECT_EQ(unit.transformSlots[0][0], 7) << "entry 0xFFFF names no pair";
}
