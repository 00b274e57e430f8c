/*
 * Checks how attacks move and which units they strike. Most tests stand units, file them in one
 * half of a stage quadtree, launch an attack from a row built in memory and run passes: each pass
 * moves the attack, then searches, and the hit list, contact point and flags are read afterwards.
 * Units have to be filed before a pass can find them, and a row must outlive its attack, which
 * points at the row's bytes. A second fixture drives blows carried on an owner's bones through
 * UpdateAttack, with a hit shape table of its own. The remaining tests cover the turning, flag and
 * matrix helpers.
 */
#include "game/camera/attack_hit_search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "game/battle/battle_manager.h"
#include "game/battle/stage_quadtree.h"
#include "game/camera/hit_volume_set.h"
#include "game/data/character_action_format.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/stage/field_grid.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"
#include "tests/game/unit/attack_row_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/unit_battle_fixture.h"
#include "tools/content/game_database_writer.h"

namespace {

using Layout = STable30Layout;
using zuno::S_VECTOR4;

// Seconds in one nominal frame. Rows give speeds per nominal frame but lifetimes and windows in
// seconds, so the tests convert between them with this.
constexpr float kStep = 1.0f / 60.0f;
constexpr float kUnitRadius = 40.0f;
// Half of this is 85, the height at which most tests launch, so an attack meets a standing unit at
// mid-body.
constexpr float kUnitHeight = 170.0f;
// The grid the half is centred on spans 0 to 12,800 on both axes.
constexpr S_VECTOR4 kGridCentre = {6000.0f, 0.0f, 6000.0f, 1.0f};

// A sphere of radius 20 flying 300 units a nominal frame for ten seconds, striking all the while.
TestAttackRow SphereRow() {
    TestAttackRow row;
    row.F32(Layout::kSpeed, 300.0f).F32(Layout::kLifetime, 10.0f).F32(Layout::kRadius, 20.0f);
    // The window is as long as the lifetime, so it does not limit hits unless a test narrows it.
    row.F32(Layout::kHitWindowStart, 0.0f).F32(Layout::kHitWindowEnd, 10.0f);
    row.U16(Layout::kPatternCount, 1).U16(Layout::kFollowUpRow, Layout::kNoRow);
    return row;
}

// An upright cylinder of radius 500 and height 400 that stands where it is launched.
TestAttackRow CylinderRow() {
    // Starts from the sphere's row and overwrites fields, so the lifetime, window and follow-up
    // carry over.
    TestAttackRow row = SphereRow();
    row.F32(Layout::kSpeed, 0.0f).F32(Layout::kRadius, 500.0f).F32(Layout::kHeight, 400.0f);
    // Selector 1 makes the shape a cylinder; left unset, as in SphereRow, it gives the swept
    // sphere.
    row.U16(Layout::kShapeSelector, 1);
    return row;
}

// Holds one attack and the units around it. The usual order is Stand, File, Launch, then one Pass
// per frame; owner, target and extra flags are set between Launch and Pass.
class AttackHitSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(quadtree.Init(&heap, 64), 1);
        half.SetAttackPass(kStep, kStep, 0);
    }
    // The tree is released while the allocator it was given is still alive.
    void TearDown() override { quadtree.Release(); }

    // `count` units of the sample's size standing at `at`, side `side`, filed in the next pass.
    CUnit* Stand(std::int32_t count, const S_VECTOR4& at, std::uint8_t side = 2) {
        for (std::int32_t i = 0; i < count; ++i) {
            // Units are allocated one by one so that their addresses survive the vector's growth:
            // the tree, the attack and the tests all hold plain pointers to them.
            CUnit& unit = *standing.emplace_back(std::make_unique<CUnit>());
            unit.position = at;
            unit.identity.radius = kUnitRadius;
            unit.identity.height = kUnitHeight;
            unit.status.side = side;
        }
        // Returns the first unit of this batch: with five units standing after a call for two,
        // that is index 3. The count must be at least 1, since 0 would index past the end.
        return standing[standing.size() - static_cast<std::size_t>(count)].get();
    }

    // A fresh pass over every unit stood so far.
    void File() {
        // Centring also begins a new pass, which drops the units filed before. After units are
        // cleared or added, File must run again before the next search.
        ASSERT_EQ(half.CentreOn(kGridCentre), 1);
        for (const auto& unit : standing) half.AddUnit(0.0f, unit.get(), 0);
    }

    CAttackInstance& Launch(const TestAttackRow& row, const S_VECTOR4& at, std::uint8_t side = 1) {
        // The attack keeps a pointer to the row's bytes rather than a copy, so the caller's row
        // has to stay alive while passes run.
        attack.Launch(at, {1.0f, 0.0f, 0.0f, 0.0f}, 0, row.bytes, nullptr, -1.0f);
        attack.flags |= CAttackInstance::kFlagLive;
        attack.side = side;
        return attack;
    }

    // One attack pass: the attack moves, then the search fills its hit list.
    void Pass() {
        // Clearing the count first makes it tell the hits of this pass alone.
        attack.hitCount = 0;
        // Sixty times the step is 1, a single nominal frame. The move comes before the search
        // because a swept shape covers the path between the old and the new position.
        attack.Move(60.0f * kStep);
        UpdateAttackList(*half.passRecord, &attack);
    }

    // As a set, a unit struck on several volumes counts once. The count is capped because with an
    // external trail it can exceed the list: 40 hits against 32 entries.
    std::set<const CUnit*> Hits() const {
        return {attack.hitUnits,
                attack.hitUnits + std::min<int>(attack.hitCount, CAttackInstance::kHitListSize)};
    }

    // Declared before the tree, and so destroyed after it.
    CFailingAllocator heap{4 << 20};
    CStageQuadtree quadtree;
    QuadtreeHalf& half = quadtree.halves[0];
    std::vector<std::unique_ptr<CUnit>> standing;
    CAttackInstance attack;
};

TEST_F(AttackHitSearchTest, ASweptSphereFindsAUnitItPassedBetweenTwoFramesAndNoneBesideItsPath) {
    // The unit is 150 ahead, beyond the combined radii of 40 and 20, so neither the start at 1000
    // nor the end at 1300 touches it. It can be found only by testing the path. The other unit is
    // 200 to the side, well outside the same 60.
    CUnit* passed = Stand(1, {1150.0f, 0.0f, 1000.0f, 1.0f});
    CUnit* beside = Stand(1, {1150.0f, 0.0f, 1200.0f, 1.0f});
    File();
    const TestAttackRow row = SphereRow();
    Launch(row, {1000.0f, 85.0f, 1000.0f, 1.0f});

    Pass();  // the launch frame does not move: the sphere at 1000 touches nothing
    EXPECT_EQ(attack.hitCount, 0);
    EXPECT_EQ(attack.hitRow, row.bytes);
    EXPECT_EQ(attack.shape.type, HitShapeSweptSphere);
    EXPECT_FLOAT_EQ(attack.shape.params[4], 20.0f);
    Pass();  // from 1000 to 1300, through the first unit
    EXPECT_EQ(Hits(), (std::set<const CUnit*>{passed}));
    EXPECT_EQ(Hits().count(beside), 0u);
    // After the move the attack stands at 1300, so the side of the unit facing it is at 1150 + 40
    // = 1190.
    EXPECT_NEAR(attack.contactPoint.x, 1150.0f + kUnitRadius, 1e-3f) << "the side facing the attack";
    // The launch frame counts towards the age although the attack does not move in it.
    EXPECT_FLOAT_EQ(attack.elapsed, 2.0f * kStep);
}

TEST_F(AttackHitSearchTest, ItsOwnSidePassesUnlessTheRowStrikesItAndTheOwnerNeverIsStruck) {
    const struct {
        const char* name;
        std::uint8_t unitSide;
        std::uint32_t kind;
        bool struck;
    } cases[] = {
        {"another side", 2, 0, true},
        {"its own side", 1, 0, false},
        {"its own side, a row that strikes it", 1, 0x1000, true},
        {"its own side, a row that may end early", 1, 0x400, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tree still refers to the units destroyed here until File starts a new pass below, so
        // no search may run in between.
        standing.clear();
        CUnit* unit = Stand(1, {1000.0f, 0.0f, 1000.0f, 1.0f}, c.unitSide);
        // The owner is put on side 2, opposite the attack's side 1. Sides alone would let it be
        // struck, so the check below rests on the owner test.
        CUnit* owner = Stand(1, {1000.0f, 0.0f, 1000.0f, 1.0f}, 2);
        File();
        TestAttackRow row = CylinderRow();
        row.U32(Layout::kKindFlags, c.kind);
        Launch(row, {1000.0f, 85.0f, 1000.0f, 1.0f});
        attack.owner = owner;
        Pass();
        EXPECT_EQ(Hits().count(unit), c.struck ? 1u : 0u);
        EXPECT_EQ(Hits().count(owner), 0u);
        // The next case destroys this unit, so the attack must not keep pointing at it.
        attack.owner = nullptr;
    }
}

TEST_F(AttackHitSearchTest, TheThirtyThirdUnitIsNotRecordedAndAnAttackTrailTakesUpTo158) {
    // All 40 units share one spot inside the cylinder, so the limit on recorded hits, not
    // distance, decides how many are kept.
    Stand(40, {1000.0f, 0.0f, 1000.0f, 1.0f});
    File();
    const TestAttackRow row = CylinderRow();
    Launch(row, {1000.0f, 85.0f, 1000.0f, 1.0f});
    Pass();
    EXPECT_EQ(attack.shape.type, HitShapeCylinder);
    EXPECT_EQ(attack.hitCount, CAttackInstance::kHitListSize);
    EXPECT_EQ(Hits().size(), 32u);

    SAttackTrail trail = {};
    // With a trail attached all 40 hits are stored there, and hitCount follows the trail past the
    // 32 entries of the attack's own list. Code that reads hitUnits must cap the count.
    attack.externalHits = &trail;
    Pass();
    EXPECT_EQ(trail.count, 40);
    EXPECT_EQ(attack.hitCount, 40);
    // The trail is local to this test while the attack belongs to the fixture, so the pointer is
    // taken back.
    attack.externalHits = nullptr;
}

TEST_F(AttackHitSearchTest, AnAttackStrikesOnlyInsideItsWindowAndEndsWhenItsTimeRunsOut) {
    Stand(1, {1000.0f, 0.0f, 1000.0f, 1.0f});
    File();
    TestAttackRow row = CylinderRow();
    // Active from frame 3 (2.5 frames) to frame 5, gone after frame 6.
    row.F32(Layout::kHitWindowStart, 2.5f * kStep).F32(Layout::kHitWindowEnd, 5.0f * kStep);
    // Lifetime ends between frames: at six steps the attack is still alive, at seven it is past
    // 6.5.
    row.F32(Layout::kLifetime, 6.5f * kStep).F32(Layout::kRadiusGrowth, 10.0f);
    Launch(row, {1000.0f, 85.0f, 1000.0f, 1.0f});
    // Age is counted before the search, so pass three is at 3 steps, past the start of 2.5. Pass
    // five reaches the end of 5 steps and finds nothing: the end is not part of the window.
    const int expected[] = {0, 0, 1, 1, 0, 0};
    for (int frame = 0; frame < 6; ++frame) {
        Pass();
        EXPECT_EQ(attack.hitCount, expected[frame]) << "frame " << frame + 1;
    }
    // Six passes at ten units each take 500 to 560, so the radius grows in the launch frame too.
    EXPECT_FLOAT_EQ(attack.radius, 560.0f) << "grown ten units a nominal frame";
    EXPECT_FALSE(attack.IsEnding());
    Pass();
    EXPECT_TRUE(attack.IsEnding());
    EXPECT_EQ(attack.hitCount, 0);
}

TEST_F(AttackHitSearchTest, AShotTurnsAlongItsVelocityAsItsAccelerationsAct) {
    TestAttackRow row = SphereRow();
    // Pulled down two units a nominal frame: after one frame the shot flies (300, -2, 0).
    row.F32(Layout::kSpeed, 300.0f).F32(Layout::kAccelerations + 4, -2.0f);
    Launch(row, {1000.0f, 500.0f, 1000.0f, 1.0f});
    Pass();
    // The launch frame leaves the position alone but already applies the acceleration.
    EXPECT_NEAR(attack.velocity.y, -2.0f, 1e-4f);
    Pass();
    // In the second pass the direction is taken from the velocity before that pass adds its own
    // pull. It therefore shows (300, -2), while the velocity has already reached -4.
    const float length = std::sqrt(300.0f * 300.0f + 4.0f);
    EXPECT_NEAR(attack.direction.x, 300.0f / length, 1e-5f);
    EXPECT_NEAR(attack.direction.y, -2.0f / length, 1e-5f);
    EXPECT_NEAR(attack.FrameRow(2).y, -2.0f / length, 1e-5f) << "the forward axis follows";
    EXPECT_NEAR(attack.velocity.y, -4.0f, 1e-4f);
}

TEST_F(AttackHitSearchTest, AHomingShotTurnsAFewDegreesAFrameTowardsItsTarget) {
    CUnit* target = Stand(1, {1000.0f, 900.0f, 9000.0f, 1.0f});
    TestAttackRow row = SphereRow();
    // Homing, speeding up by 6 units a nominal frame for each second of its age, level.
    row.U32(Layout::kKindFlags, 0x8 | 0x200).F32(Layout::kAccelerations, 6.0f);
    Launch(row, {1000.0f, 85.0f, 1000.0f, 1.0f});
    // The target is handed over directly, so the tree need not be filed for homing to work.
    attack.target = target;
    Pass();
    const float turned = std::atan2(attack.direction.z, attack.direction.x);
    // The constant times 60 is about 0.99863, the cosine of 3 degrees, which caps the turn for one
    // nominal frame.
    EXPECT_NEAR(turned, std::acos(0.016643826f * 60.0f), 1e-4f) << "about 3 degrees a nominal frame";
    EXPECT_FLOAT_EQ(attack.direction.y, 0.0f) << "a ground-following row homes on the level";
    const float speed = std::sqrt(attack.velocity.x * attack.velocity.x + attack.velocity.z * attack.velocity.z);
    // The gain is 6 * (1/60) * 60 = 6, giving 306 after the first pass.
    EXPECT_NEAR(speed, 300.0f + 6.0f * kStep * 60.0f, 1e-3f);
    EXPECT_NEAR(attack.FrameRow(2).z, attack.direction.z, 1e-5f) << "the frame turns with it";
    // A far target half a turn round is found and held.
    target = Stand(1, {attack.Position().x - 200000.0f, 0.0f, attack.Position().z - 2000.0f, 1.0f});
    attack.target = target;
    row.F32(Layout::kAccelerations, 0.0f);
    // At about 3 degrees a pass, 70 passes allow some 210 degrees, enough for half a turn. At
    // roughly 300 units a frame the shot covers about 21,000 of the 200,000 units, so it is still
    // on its way when checked.
    for (int frame = 0; frame < 70; ++frame) Pass();
    S_VECTOR4 toTarget = {target->position.x - attack.Position().x, 0.0f,
                          target->position.z - attack.Position().z, 0.0f};
    const float distance = std::sqrt(toTarget.x * toTarget.x + toTarget.z * toTarget.z);
    EXPECT_NEAR((attack.direction.x * toTarget.x + attack.direction.z * toTarget.z) / distance, 1.0f, 1e-4f)
        << "on course";

    // A longer step turns further; a step below a nominal frame turns not at all.
    const S_VECTOR4 ahead = {1.0f, 0.0f, 0.0f, 0.0f};
    const S_VECTOR4 left = {0.0f, 0.0f, 1.0f, 0.0f};
    S_VECTOR4 out;
    // The limit is a cosine, here the constant times 30, about 0.5 or 60 degrees: dividing by a
    // longer step lowers the cosine and widens the turn.
    RotateTowards(&out, &ahead, &left, 0.016643826f / (2.0f * kStep));
    EXPECT_NEAR(std::atan2(out.z, out.x), std::acos(0.016643826f * 30.0f), 1e-4f);
    // Half a step gives about 1.997. No angle has a cosine above 1, so the vector comes back
    // unturned.
    RotateTowards(&out, &ahead, &left, 0.016643826f / (0.5f * kStep));
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.z, 0.0f);
}

// A shot that flies into a solid cell of the stage stops at the cell's face, touching the stage there (hit
// resolution ends it); a row that flies on through contacts keeps going.
TEST_F(AttackHitSearchTest, AShotStopsAtAWallOfTheStage) {
    // Six by six 500-unit cells (rows of seven); the cell from x 1500 to 2000, z 1000 to 1500 is solid.
    std::vector<std::uint8_t> cells(std::size_t{7} * 6 * FieldGrid::kCellBytes, 0);
    // Row 2, column 3 of the grid: x starts at 3 * 500 and z at 2 * 500. A row is one entry longer
    // than the width of 6, hence the factor 7.
    cells[(2 * 7 + 3) * FieldGrid::kCellBytes + 5] = 0x01;
    // The field grid is shared beyond this test and will point into the local cells. The guard
    // empties it on every way out, and being declared after the cells it runs before they are
    // freed.
    struct SGridGuard {
        ~SGridGuard() { *GetFieldGrid() = FieldGrid{}; }
    } guard;
    FieldGrid& grid = *GetFieldGrid();
    grid.cells = cells.data();
    grid.width = 6;
    grid.height = 6;
    grid.size = static_cast<std::uint32_t>(cells.size());
    for (const std::uint32_t kindFlags : {0u, 0x2u}) {
        SCOPED_TRACE(kindFlags);
        TestAttackRow row = SphereRow();
        row.U32(Layout::kKindFlags, kindFlags);
        Launch(row, {1000.0f, 85.0f, 1250.0f, 1.0f});
        Pass();  // the launch frame does not move
        Pass();  // to 1300, short of the wall
        // The second case relaunches the same attack, so this also shows that the touch flag of
        // the first case did not linger.
        EXPECT_EQ(attack.flags & 0x20, 0u);
        Pass();  // to 1600, into the solid cell
        EXPECT_NE(attack.flags & 0x20, 0u);
        EXPECT_NEAR(attack.contactPoint.x, 1500.0f, 1e-2f);
        EXPECT_FLOAT_EQ(attack.contactPoint.y, 85.0f);
        EXPECT_FLOAT_EQ(attack.contactPoint.z, 1250.0f);
        // The normal points back along the path, towards where the shot came from.
        EXPECT_FLOAT_EQ(attack.contactNormal.x, -1.0f);
        // Without flag 0x2 the shot is put back onto the face at 1500. With it, the contact is
        // still recorded at the face but the shot stays at 1600, inside the cell.
        EXPECT_NEAR(attack.Position().x, kindFlags == 0 ? 1500.0f : 1600.0f, 1e-2f);
        EXPECT_EQ(attack.mapHitCount, 0) << "no map object met";
    }
}

TEST(RotateTowardsTest, TurnsAllTheWayWithinItsLimitAndByTheLimitBeyondIt) {
    const struct {
        const char* name;
        S_VECTOR4 from;
        S_VECTOR4 to;
        // The cosine of the largest turn allowed, so a smaller value permits more: 0.5 is 60
        // degrees and 0 is 90. The first goal is about 37 degrees away and is reached in full; the
        // second, at 90, is cut to 60. Opposite vectors fix no plane to turn in, so the third
        // checks that some plane is still chosen.
        float cosLimit;
        float angle;  // between from and the result
    } cases[] = {
        {"within the limit", {1, 0, 0, 0}, {0.8f, 0.6f, 0, 0}, 0.5f, std::acos(0.8f)},
        {"beyond it", {1, 0, 0, 0}, {0, 0, 1, 0}, 0.5f, std::acos(0.5f)},
        {"straight away", {1, 0, 0, 0}, {-1, 0, 0, 0}, 0.0f, 1.5707964f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        S_VECTOR4 out;
        RotateTowards(&out, &c.from, &c.to, c.cosLimit);
        // Rounding can push the dot product slightly past 1, where acos gives NaN, so it is
        // clamped first.
        EXPECT_NEAR(std::acos(std::clamp(out.x * c.from.x + out.y * c.from.y + out.z * c.from.z, -1.0f, 1.0f)),
                    c.angle, 1e-4f);
        // The result keeps unit length, since it is used as a direction.
        EXPECT_NEAR(out.x * out.x + out.y * out.y + out.z * out.z, 1.0f, 1e-5f);
        // Towards the goal, never past it.
        EXPECT_GE(out.x * c.to.x + out.y * c.to.y + out.z * c.to.z, c.from.x * c.to.x - 1e-5f);
    }
}

TEST_F(AttackHitSearchTest, AnAttackWhoseRowAllowsItEndsThroughAnEndingPhase) {
    Stand(1, {1000.0f, 0.0f, 1000.0f, 1.0f});
    File();
    const struct {
        const char* name;
        // 0x400 permits the ending phase. A follow-up row cancels it unless 0x100 is set as well,
        // in which case the phase takes place.
        std::uint32_t kinds;
        std::uint16_t followUp;
        bool phase;
    } cases[] = {
        {"ends at once", 0, Layout::kNoRow, false},
        {"an ending phase", 0x400, Layout::kNoRow, true},
        {"a follow-up starts at once", 0x400, 7, false},
        {"a follow-up only after an early end", 0x400 | 0x100, 7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestAttackRow row = CylinderRow();
        row.U32(Layout::kKindFlags, c.kinds).U16(Layout::kFollowUpRow, c.followUp);
        // The first pass, at one step of age, still strikes; the second, at two, is past 1.5
        // steps.
        row.F32(Layout::kLifetime, 1.5f * kStep);
        // A new instance clears the ending flags and age of the case before.
        attack = CAttackInstance();
        Launch(row, {1000.0f, 85.0f, 1000.0f, 1.0f});
        Pass();
        EXPECT_EQ(attack.hitCount, 1);
        Pass();
        EXPECT_EQ(attack.hitCount, 0) << "out of time";
        EXPECT_EQ(attack.IsEnding(), !c.phase);
        // The phase sets both bits together, and an attack that ends at once has neither.
        EXPECT_EQ(attack.flags & 0x300000u, c.phase ? 0x300000u : 0u);
        if (!c.phase) continue;
        EXPECT_FALSE(BeginAttackEnding(attack)) << "once";
        // Hit resolution takes the wait off its age; the phase lasts until its time runs out again.
        attack.flags &= ~CAttackInstance::kFlagWaitBeforeHits;
        // This is ten frames, taking an age of two steps to minus eight. Nine passes bring it to
        // one step, under the lifetime of 1.5, and the tenth brings it to two and ends the attack.
        attack.elapsed -= 0.16666667f;
        for (int frame = 0; frame < 9; ++frame) Pass();
        EXPECT_FALSE(attack.IsEnding());
        EXPECT_EQ(attack.hitCount, 0) << "no hits while ending";
        Pass();
        EXPECT_TRUE(attack.IsEnding());
    }
}

TEST_F(AttackHitSearchTest, ABoneAttachedAttackStaysOnItsOwnersBone) {
    CUnit owner;
    zuno::S_MATRIX44 bones[3] = {};
    // Row 3 of a matrix holds the translation, the part of the bone that the position checks read.
    bones[2].m[3][0] = 4000.0f;
    bones[2].m[3][1] = 120.0f;
    bones[2].m[3][2] = 2000.0f;
    owner.boneMatrices = bones;
    // The bone count bounds attachIndex: 0 to 2 are followed, 3 is not.
    owner.identity.boneCount = 3;
    TestAttackRow row = SphereRow();
    // Flag 0x20 ties the attack to the bone, so the row's speed of 300 does not move it.
    row.U32(Layout::kKindFlags, 0x20);
    Launch(row, {1000.0f, 85.0f, 1000.0f, 1.0f});
    attack.owner = &owner;
    attack.attachIndex = 2;
    Pass();
    EXPECT_FLOAT_EQ(attack.Position().x, 4000.0f);
    EXPECT_FLOAT_EQ(attack.Position().y, 120.0f);
    EXPECT_FLOAT_EQ(attack.Position().z, 2000.0f);

    bones[2].m[3][0] = 4100.0f;
    Pass();
    EXPECT_FLOAT_EQ(attack.Position().x, 4100.0f) << "it follows the bone";

    // A bone past the skeleton is not followed.
    attack.attachIndex = 3;
    // The bone moves again to tell following from staying put. The attack keeps its last position
    // of 4100 and does not fly off at its row's speed either.
    bones[2].m[3][0] = 4200.0f;
    Pass();
    EXPECT_FLOAT_EQ(attack.Position().x, 4100.0f);
}

// Hit volumes placed by hand around a unit: spheres and capsules with their centres in world space.
class CPlacedVolumes {
public:
    CPlacedVolumes() {
        set->Clear();
        // Marks the volumes as positioned by a pose. While this is 0 the search tests the unit's
        // body instead.
        set->placed = 1;
    }
    // Returns the volume's index, the number the search reports in hitParts.
    std::int32_t Sphere(const S_VECTOR4& centre, float radius, bool hittable = true) {
        HitVolume& v = Next(HitVolume::kSphere, centre, hittable);
        v.sphereRadius = radius;
        return count - 1;
    }
    // Along the world axis `axis`, `length` long.
    std::int32_t Capsule(const S_VECTOR4& centre, float length, float radius, std::uint32_t axis) {
        HitVolume& v = Next(HitVolume::kCapsule, centre, true);
        v.capsuleAxis = axis;
        v.capsuleLength = length;
        v.capsuleRadius = radius;
        return count - 1;
    }
    std::int32_t Box(const S_VECTOR4& centre) {
        Next(HitVolume::kBox, centre, true);
        return count - 1;
    }
    // Units refer to the set by plain pointer, so a test clears that pointer before this object
    // goes away.
    std::unique_ptr<CHitVolumeSet> set = std::make_unique<CHitVolumeSet>();

private:
    // Takes the next free slot. The volume, its active flag and its hittable flag are parallel
    // arrays and must be filled at the same index.
    HitVolume& Next(std::uint32_t kind, const S_VECTOR4& centre, bool hittable) {
        HitVolume& v = set->volumes[count];
        v.kind = kind;
        // An identity rotation makes the volume's own axes match the world's, so a capsule's axis
        // number can be read as a world axis.
        for (int i = 0; i < 4; ++i) v.matrix.m[i][i] = 1.0f;
        v.matrix.m[3][0] = centre.x;
        v.matrix.m[3][1] = centre.y;
        v.matrix.m[3][2] = centre.z;
        set->active[count] = 1;
        set->hittable[count] = hittable ? 1 : 0;
        ++count;
        return v;
    }
    std::int32_t count = 0;
};

TEST_F(AttackHitSearchTest, AUnitWithHitVolumesIsStruckOnItsHittableVolumesNearestTheOwnerFirstWhenAsked) {
    CUnit* unit = Stand(1, {1000.0f, 0.0f, 1000.0f, 1.0f});
    // The owner stands at 1400, which makes the sphere at 1100 nearer to it (300) than the one at
    // 900 (500), the reverse of their order in the set.
    CUnit* owner = Stand(1, {1400.0f, 0.0f, 1000.0f, 1.0f}, 1);
    CPlacedVolumes volumes;
    const std::int32_t far = volumes.Sphere({900.0f, 85.0f, 1000.0f, 1.0f}, 30.0f);
    const std::int32_t shut = volumes.Sphere({1000.0f, 85.0f, 1000.0f, 1.0f}, 30.0f, false);
    const std::int32_t near = volumes.Sphere({1100.0f, 85.0f, 1000.0f, 1.0f}, 30.0f);
    volumes.Box({1000.0f, 85.0f, 1000.0f, 1.0f});
    unit->model.hitVolumes = volumes.set.get();
    File();
    const TestAttackRow row = CylinderRow();
    for (const bool nearestFirst : {false, true}) {
        SCOPED_TRACE(nearestFirst ? "nearest first" : "volume order");
        Launch(row, {1000.0f, 85.0f, 1000.0f, 1.0f});
        attack.owner = owner;
        // Flag 0x10 asks for the hits sorted by distance to the owner; without it they come in the
        // order of their indices.
        if (nearestFirst) attack.flags |= 0x10;
        Pass();
        ASSERT_EQ(attack.hitCount, 2) << "the shut sphere and the box are never struck";
        EXPECT_EQ(attack.hitUnits[0], unit);
        // The list has one entry per volume struck, so the same unit appears twice.
        EXPECT_EQ(attack.hitUnits[1], unit);
        const std::int32_t first = nearestFirst ? near : far;
        // The contact belongs to the first entry, so the order also decides the contact point:
        // 1100 - 30 = 1070 for the near sphere, 900 + 30 = 930 for the far one.
        EXPECT_EQ(attack.hitParts[0], first);
        EXPECT_EQ(attack.hitParts[1], nearestFirst ? far : near);
        EXPECT_NE(attack.hitParts[0], shut);
        // The first hit's contact: the struck sphere's surface towards the attack.
        EXPECT_NEAR(attack.contactPoint.x, first == near ? 1070.0f : 930.0f, 1e-3f);
    }
    // Volumes no pose has placed yet leave the unit to the body test.
    volumes.set->placed = 0;
    Launch(row, {1000.0f, 85.0f, 1000.0f, 1.0f});
    Pass();
    ASSERT_EQ(attack.hitCount, 1);
    // A body hit reports part 0, the same number as the first volume, so the part alone does not
    // tell the two apart.
    EXPECT_EQ(attack.hitParts[0], 0);
    volumes.set->placed = 1;
    // A held attack leaves units with hit volumes alone.
    Launch(row, {1000.0f, 85.0f, 1000.0f, 1.0f});
    attack.flags |= CAttackInstance::kFlagHeld;
    Pass();
    // A held attack does not fall back to the body test either, or the count would be 1.
    EXPECT_EQ(attack.hitCount, 0);
    // The volumes are local and go before the fixture's units do.
    unit->model.hitVolumes = nullptr;
}

TEST_F(AttackHitSearchTest, ACapsuleVolumeIsStruckWhenTheSegmentsComeWithinBothRadii) {
    // A capsule across the sphere's sweep (along z), raised above the line the sphere's centre runs on.
    const struct {
        // The radii add up to 30 + 20 = 50. Raised by 49 the capsule is struck, with the contact
        // at 85 + 49 - 30 = 104; raised by 51 it is missed. The sweep still crosses the unit's
        // body then, so the miss also shows that placed volumes replace the body test.
        float raised;
        bool struck;
        float contactY;
    } cases[] = {{0.0f, true, 85.0f}, {49.0f, true, 104.0f}, {51.0f, false, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raised);
        standing.clear();
        CUnit* unit = Stand(1, {1150.0f, 0.0f, 1000.0f, 1.0f});
        CPlacedVolumes volumes;
        volumes.Capsule({1150.0f, 85.0f + c.raised, 1000.0f, 1.0f}, 60.0f, 30.0f, 2);
        unit->model.hitVolumes = volumes.set.get();
        File();
        const TestAttackRow row = SphereRow();
        Launch(row, {1000.0f, 85.0f, 1000.0f, 1.0f});
        // The launch frame leaves the sphere at 1000, so the sweep happens in the second pass.
        Pass();
        Pass();  // from 1000 to 1300, under the capsule: struck within its radius 30 and the sphere's 20
        EXPECT_EQ(attack.hitCount, c.struck ? 1 : 0);
        if (c.struck) {
            EXPECT_NEAR(attack.contactPoint.y, c.contactY, 1e-2f) << "on the capsule's surface";
        }
        unit->model.hitVolumes = nullptr;
    }
}

TEST_F(AttackHitSearchTest, ARowThatAsksForItLeavesOutTheRecordedUnit) {
    // Flag 0x40000 makes the row skip the recorded unit; without it, being recorded changes
    // nothing.
    for (const std::uint32_t kind : {0u, 0x40000u}) {
        SCOPED_TRACE(kind);
        standing.clear();
        CUnit* recorded = Stand(1, {1000.0f, 0.0f, 1000.0f, 1.0f});
        CUnit* other = Stand(1, {1000.0f, 0.0f, 1000.0f, 1.0f});
        File();
        TestAttackRow row = CylinderRow();
        row.U32(Layout::kKindFlags, kind);
        Launch(row, {1000.0f, 85.0f, 1000.0f, 1.0f});
        // Records the unit on the attack after Launch, with no action flags set.
        ApplyActionHitFlags(attack, 0, nullptr, recorded, true);
        Pass();
        EXPECT_EQ(Hits().count(recorded), kind == 0 ? 1u : 0u);
        EXPECT_EQ(Hits().count(other), 1u);
    }
}

TEST(ApplyActionHitFlagsTest, EachActionFlagSetsOrClearsItsAttackFlag) {
    // Each pair is an action bit and the attack bit it controls. The numbers differ, so the bits
    // are translated one by one.
    const struct {
        std::uint32_t action;
        std::uint32_t attack;
    } pairs[] = {{0x02, 0x40},    {0x400, 0x2000000}, {0x04, 0x8000},    {0x08, 0x10000},
                 {0x10, 0x20000}, {0x20, 0x4000000},  {0x800, 0x8000000}};
    for (const auto& pair : pairs) {
        CAttackInstance attack;
        attack.hitLevel = 0;
        ApplyActionHitFlags(attack, pair.action, nullptr, nullptr, false);
        EXPECT_EQ(attack.flags, pair.attack) << std::hex << pair.action;
        // Starting from 0, the level becomes 2 in every case, whichever flag is passed.
        EXPECT_EQ(attack.hitLevel, 2);
        // The reverse direction: with all attack bits set and every action bit except this one
        // passed, the matching attack bit has to be cleared, not just left unset.
        attack.flags = 0xFFFFFFFFu;
        ApplyActionHitFlags(attack, ~pair.action, nullptr, nullptr, false);
        EXPECT_EQ(attack.flags & pair.attack, 0u) << std::hex << pair.action;
        EXPECT_EQ(attack.flags & 0x1u, 0x1u) << "other flags stay";
    }
}

// The blows an action carries on its owner's bones, over a hit shape table of the test's own: a sphere of
// radius 60 reaching 60 ahead of its bone, a box that hands over to the capsule after it while the action
// asks for its strong form, that capsule (whose own strong form would lie past the table), and the sample's
// blow row (struck from 0.1 to 0.3 s).
class BoneBlowTest : public CUnitBattleFixture {
protected:
    BoneBlowTest() : CUnitBattleFixture("bone_blow_") {}

    static constexpr std::uint16_t kSphere = 0;
    static constexpr std::uint16_t kBox = 1;
    static constexpr std::uint16_t kCapsule = 2;

    void SetUp() override {
        CUnitBattleFixture::SetUp();
        // A fatal assertion in the base set-up returns from that function alone, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        using content::SHitShapeFileRecord;
        // Flag 0x2 on the second and third entries hands the strong form over to the entry after
        // them. The last two numbers of the first entry, 7 and 3, come back as the blow's effect
        // and sound.
        const SHitShapeFileRecord shapes[] = {
            {0, SHitShapeLayout::kKindSphere, {}, {0, 0, 60}, {60, 0, 0}, 7, 3},
            {0x2, 0, {}, {}, {100, 20, 30}, 0, 0},
            {0x2, SHitShapeLayout::kKindCapsule, {}, {}, {25, 80, 0}, 0, 0},
        };
        content::CDatabaseFileWriter table(3, SHitShapeLayout::kBytes);
        for (std::uint32_t i = 0; i < 3; ++i) content::PutHitShape(table, i, shapes[i]);
        // The table has to be in place before LoadDatabase reads the files.
        files[SGameDatabaseFiles::kTable27] = {table.Image(), false};
        LoadDatabase();
        if (HasFatalFailure()) return;
        ASSERT_EQ(quadtree.Init(&treeHeap, 64), 1);
        half.SetAttackPass(kStep, kStep, 0);

        for (zuno::S_MATRIX44& bone : bones) bone = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        // Bone 1 stands at (1000, 100, 1000) without rotation, so a shape's offset adds straight
        // onto it.
        bones[1].m[3][0] = 1000.0f;
        bones[1].m[3][1] = 100.0f;
        bones[1].m[3][2] = 1000.0f;
        owner.position = {1000.0f, 0.0f, 1000.0f, 1.0f};
        owner.status.side = 1;
        owner.attackBoneMatrices = bones;
        owner.attackBoneCount = 3;
        owner.actionBlowRow = GetGameDatabase()->GetAttackRow(content::SSampleAttacks::kBlow);
        ASSERT_NE(owner.actionBlowRow, nullptr);
        // In the middle of the row's window of 0.1 to 0.3 s, so an update is active unless a test
        // moves the time.
        owner.attackActionTime = 0.2f;
        SetBlow(actions[0], 1, kSphere);
        // Both actions hold the same bone and shape, so a restart on switching between them comes
        // from the change of entry, not from different contents.
        SetBlow(actions[1], 1, kSphere);
        owner.actionHitEntry = actions[0];
        body.owner = &owner;
        // Picks which bone and shape pair of the action this body carries; SetBlow writes pair 0.
        body.slot = 0;
        body.flags = CAttackInstance::kFlagLive;
        body.unitScale = 1.0f;
        body.side = 1;
    }
    void TearDown() override {
        quadtree.Release();
        CUnitBattleFixture::TearDown();
    }

    static void SetBlow(std::uint8_t* action, std::uint8_t bone, std::uint16_t shape) {
        action[SActionRecordLayout::kBlowBones] = bone;
        std::memcpy(action + SActionRecordLayout::kBlowShapes, &shape, sizeof shape);
    }

    bool Update() {
        SAttackRect rect;
        return UpdateAttack(body, kStep, kStep, rect);
    }

    CFailingAllocator treeHeap{4 << 20};
    CStageQuadtree quadtree;
    QuadtreeHalf& half = quadtree.halves[0];
    zuno::S_MATRIX44 bones[3] = {};
    std::uint8_t actions[2][SActionRecordLayout::kBytes] = {};
    CUnit owner;
    CAttackInstance body;
};

TEST_F(BoneBlowTest, ANewActionRestartsTheBlowWithItsShapeAndTheOwnersFlags) {
    owner.attackContextFlags = 0x02 | 0x10;
    // Leftovers of an earlier blow, a flag and two running timers, which a new action must wipe.
    body.flags |= 0x400;
    body.rehitTimerA = body.rehitTimerB = 5.0f;
    SAttackRect rect;
    ASSERT_TRUE(UpdateAttack(body, kStep, kStep, rect));
    // Context bits 0x02 and 0x10 turn into 0x40 and 0x20000, the pairs checked for
    // ApplyActionHitFlags, and the leftover 0x400 is gone.
    EXPECT_EQ(body.flags, CAttackInstance::kFlagLive | 0x40u | 0x20000u) << std::hex << body.flags;
    EXPECT_EQ(body.rehitTimerA, 0.0f);
    EXPECT_EQ(body.hitRow, owner.actionBlowRow);
    EXPECT_EQ(body.recordedUnit, &owner);
    EXPECT_EQ(body.hitEffect, 7);
    EXPECT_EQ(body.hitSound, 3);
    EXPECT_EQ(body.shape.type, HitShapeSweptSphere);
    EXPECT_FLOAT_EQ(body.shape.params[4], 60.0f);
    EXPECT_FLOAT_EQ(body.Position().x, 1000.0f);
    EXPECT_FLOAT_EQ(body.Position().y, 100.0f);
    EXPECT_FLOAT_EQ(body.Position().z, 1060.0f) << "the entry's offset through the bone";
    // The rectangle reaches one radius around the centre: 1000 - 60 in x and 1060 + 60 in z.
    EXPECT_FLOAT_EQ(rect.x0, 940.0f);
    EXPECT_FLOAT_EQ(rect.z1, 1120.0f);
    const std::int32_t firstId = body.attackId;

    // The same action goes on: the blow keeps its launch number and sweeps from where it stood.
    body.flags |= 0x400;
    bones[1].m[3][0] = 1100.0f;
    ASSERT_TRUE(UpdateAttack(body, kStep, kStep, rect));
    EXPECT_EQ(body.attackId, firstId);
    // The flag survives because the same action entry does not restart the blow.
    EXPECT_NE(body.flags & 0x400u, 0u);
    EXPECT_FLOAT_EQ(body.shape.params[0], 1000.0f);
    EXPECT_FLOAT_EQ(body.Position().x, 1100.0f);
    // The sweep runs from 1000 to 1100, so the middle is 1050 and the reach is the radius of 60
    // plus half the path, 50.
    EXPECT_FLOAT_EQ(rect.x0, 1050.0f - 110.0f) << "around the middle of the sweep, wider by half of it";

    // The owner's next action starts a fresh blow.
    owner.actionHitEntry = actions[1];
    ASSERT_TRUE(Update());
    EXPECT_NE(body.attackId, firstId);
    EXPECT_EQ(body.flags & 0x400u, 0u);
}

TEST_F(BoneBlowTest, AKindZeroEntryBecomesASweptBoxAndTheStrongFormTakesTheNextEntry) {
    SetBlow(actions[0], 1, kBox);
    ASSERT_TRUE(Update());
    EXPECT_EQ(body.shape.type, HitShapeSweptBox);
    // Of the entry's sizes 100, 20 and 30 the first is kept whole and the other two are halved.
    EXPECT_FLOAT_EQ(body.shape.params[20], 100.0f);
    EXPECT_FLOAT_EQ(body.shape.params[21], 10.0f);
    EXPECT_FLOAT_EQ(body.shape.params[22], 15.0f);
    EXPECT_FLOAT_EQ(body.shape.params[17], -10.0f);

    owner.attackContextFlags = 0x4 | 0x1;  // a refreshed context restarts the blow
    ASSERT_TRUE(Update());
    // Entry 1 carries 0x2, so the strong form reads entry 2, the capsule, which becomes a cylinder
    // of radius 25 and height 80.
    EXPECT_EQ(body.shape.type, HitShapeCylinder);
    EXPECT_FLOAT_EQ(body.shape.params[0], 25.0f);
    EXPECT_FLOAT_EQ(body.shape.params[1], 80.0f);
}

TEST_F(BoneBlowTest, ItStrikesOnlyInsideItsActionsWindow) {
    const struct {
        float time;
        bool active;
    } cases[] = {{0.05f, false}, {0.1f, true}, {0.2f, true}, {0.3f, false}};
    // The start of the window counts as inside and the end as outside: 0.1 is active, 0.3 is not.
    for (const auto& c : cases) {
        owner.attackActionTime = c.time;
        EXPECT_EQ(Update(), c.active) << c.time;
    }
}

TEST_F(BoneBlowTest, APairIndexBoneOrShapeOutOfRangeLeavesItInactiveWithoutARow) {
    // Each case breaks one value: a pair number of 2, a bone at or past the count of 3, or a shape
    // at or past the table's three entries.
    const struct {
        std::uint16_t slot;
        std::uint8_t bone;
        std::uint16_t shape;
    } cases[] = {{2, 1, kSphere}, {0, 3, kSphere}, {0, 255, kSphere}, {0, 1, 3}, {0, 1, 0xFFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bone);
        // Every case first runs a valid update, which fills in the row and the action seen. The
        // null checks below then prove that the failed update cleared them.
        SetBlow(actions[0], 1, kSphere);
        body.slot = 0;
        ASSERT_TRUE(Update());
        body.slot = c.slot;
        SetBlow(actions[0], c.bone, c.shape);
        EXPECT_FALSE(Update());
        EXPECT_EQ(body.hitRow, nullptr);
        EXPECT_EQ(body.seenAction, nullptr);
    }
    // The strong form of the table's last entry would lie past it: inactive as well.
    body.slot = 0;
    SetBlow(actions[0], 1, kCapsule);
    // Bit 0x8 asks for the strong form here. The capsule is entry 2 and hands over to entry 3,
    // which a table of three does not have.
    owner.attackContextFlags = 0x8;
    EXPECT_FALSE(Update());
}

TEST_F(BoneBlowTest, ItStrikesTheOtherSideAndPassesItsOwnAndAUnitItStruckWithinTheRehitInterval) {
    std::vector<std::unique_ptr<CUnit>> standing;
    for (const std::uint8_t side : {std::uint8_t{2}, std::uint8_t{1}, std::uint8_t{2}}) {
        CUnit& unit = *standing.emplace_back(std::make_unique<CUnit>());
        // The blow's sphere is centred at z 1060 with radius 60, so all three units are in reach
        // and only the side and the hit memory tell them apart.
        unit.position = {1000.0f, 0.0f, 1080.0f, 1.0f};
        unit.identity.radius = kUnitRadius;
        unit.identity.height = kUnitHeight;
        unit.status.side = side;
    }
    // The update comes first because it gives the blow the launch number that the hit memory below
    // has to match.
    ASSERT_TRUE(Update());
    // The third unit was struck by this very blow a moment ago.
    standing[2]->hitMemory[0] = {body.attackId, 0.5f};
    ASSERT_EQ(half.CentreOn(kGridCentre), 1);
    for (const auto& unit : standing) half.AddUnit(0.0f, unit.get(), 0);
    body.hitCount = 0;
    UpdateAttackList(*half.passRecord, &body);
    // The second unit is on the blow's own side and the third still has half a second of its
    // interval left, which leaves the first.
    ASSERT_EQ(body.hitCount, 1);
    EXPECT_EQ(body.hitUnits[0], standing[0].get());

    // Once its interval has run out it is struck again.
    standing[2]->hitMemory[0].interval = 0.0f;
    ASSERT_EQ(half.CentreOn(kGridCentre), 1);
    for (const auto& unit : standing) half.AddUnit(0.0f, unit.get(), 0);
    body.hitCount = 0;
    UpdateAttackList(*half.passRecord, &body);
    // The first and third units are struck; the one on the blow's own side is still passed.
    EXPECT_EQ(body.hitCount, 2);
}

TEST(ScaleMatrixColumnsTest, ScalesTheFirstThreeColumnsAndKeepsTheFourth) {
    zuno::S_MATRIX44 m;
    // Sixteen different values, so a swapped row or column would show.
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = static_cast<float>(i + 1);
    // The fourth factor of 9 must have no effect. If it were used, the last column would not
    // match.
    const S_VECTOR4 scale = {2.0f, 3.0f, 0.5f, 9.0f};
    zuno::S_MATRIX44 out;
    ScaleMatrixColumns(&out, &m, &scale);
    // Every row is scaled, the translation row included, so the scale acts after the matrix's own
    // transform for row vectors.
    for (int r = 0; r < 4; ++r) {
        EXPECT_FLOAT_EQ(out.m[r][0], m.m[r][0] * 2.0f);
        EXPECT_FLOAT_EQ(out.m[r][1], m.m[r][1] * 3.0f);
        EXPECT_FLOAT_EQ(out.m[r][2], m.m[r][2] * 0.5f);
        EXPECT_FLOAT_EQ(out.m[r][3], m.m[r][3]);
    }
}

}  // namespace
