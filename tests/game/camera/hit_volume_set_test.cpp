/*
 * Builds small hit volume and shape tables in memory, runs them through CHitVolumeSet::Update with
 * three bone matrices, and checks where the volumes land and which of them can be hit.
 * SVolumeFixture owns what Update reads, so a test can move a bone or change a condition value
 * between two updates and then look at the set's public arrays. The second group leaves the tables
 * aside and takes sets from the battle's pool, which must exist before the first acquire and is
 * released before its local heap goes out of scope.
 */
#include "game/camera/hit_volume_set.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "math/math_types.h"
#include "game/battle/battle_manager.h"
#include "game/data/game_database_format.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/game_database_writer.h"

namespace {

using content::CDatabaseFileWriter;
using content::SHitShapeFileRecord;
using content::SHitVolumeFileEntry;
using zuno::S_MATRIX44;

constexpr std::int32_t kBones = 3;

S_MATRIX44 Identity() {
    S_MATRIX44 m = {};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// One row of the hit volume table and its shape table, built with the content writers, and three bones:
// 0 and 1 at the origin, 2 moved to (100, 0, 0).
struct SVolumeFixture {
    // A null cancel goes on to the row writer as it is; the condition test passes 16 bytes
    // instead. The set is cleared by hand once made, so a test starts from empty volumes.
    explicit SVolumeFixture(std::initializer_list<SHitShapeFileRecord> shapeList,
                            std::initializer_list<SHitVolumeFileEntry> entryList,
                            const std::int8_t* cancel = nullptr)
        : shapeTable(static_cast<std::uint32_t>(shapeList.size()), SHitShapeLayout::kBytes),
          rowTable(1, STable29Layout::kBytes) {
        std::uint32_t i = 0;
        for (const SHitShapeFileRecord& shape : shapeList) content::PutHitShape(shapeTable, i++, shape);
        const std::vector<SHitVolumeFileEntry> entries(entryList);
        content::PutHitVolumeRow(rowTable, 0, entries.data(), static_cast<std::uint32_t>(entries.size()),
                                 cancel);
        for (S_MATRIX44& bone : bones) bone = Identity();
        // Translation sits in row 3 of the matrix, so a volume on bone 2 shows by the 100 added to
        // its x.
        bones[2].m[3][0] = 100.0f;
        set = std::make_unique<CHitVolumeSet>();
        set->Clear();
    }

    // Values left out stay 0. The list may hold at most kConditionValues numbers, the size of the
    // array it is copied into.
    void Update(std::initializer_list<std::int16_t> valueList = {}) {
        std::int16_t values[CHitVolumeSet::kConditionValues] = {};
        std::int32_t k = 0;
        for (std::int16_t v : valueList) values[k++] = v;
        // Both tables are handed over from byte 16 of their images. The same 16 bytes come off the
        // size before the division, so they do not count toward the number of shapes.
        set->Update(rowTable.Image().data() + 16, shapeTable.Image().data() + 16,
                    static_cast<std::uint32_t>(shapeTable.Image().size() - 16) / SHitShapeLayout::kBytes,
                    bones, kBones, values);
    }

    CDatabaseFileWriter shapeTable;
    CDatabaseFileWriter rowTable;
    S_MATRIX44 bones[kBones];
    std::unique_ptr<CHitVolumeSet> set;
};

// The offset is zero, so the capsule's segment starts at its bone. The three sizes belong to x, y
// and z, and their order matters: it decides both axis and radius.
SHitShapeFileRecord Capsule(std::int16_t s0, std::int16_t s1, std::int16_t s2) {
    return {0, SHitShapeLayout::kKindCapsule, {}, {0, 0, 0}, {s0, s1, s2}, 0, 0};
}

constexpr std::uint8_t kConditional = STable29Layout::kConditional;
constexpr std::uint8_t kSwitchesOn = STable29Layout::kSwitchesOn;

// The radius is not simply the second longest size. In these rows it is the size that follows the
// longest, wrapping round: {10, 20, 60} lies along z with length 60 and takes the x size, 10, not
// 20.
TEST(HitVolumeSetTest, ACapsuleLiesAlongItsLongestSizeCentredOnItsSegment) {
    struct {
        std::int16_t sizes[3];
        std::uint32_t axis;
        float length;
        float radius;
    } const cases[] = {
        {{10, 40, 20}, 1, 40.0f, 20.0f},
        {{50, 40, 20}, 0, 50.0f, 40.0f},
        {{10, 20, 60}, 2, 60.0f, 10.0f},
    };
    for (const auto& c : cases) {
        // After two flag bytes the entry names bone 2, shape 0 and condition index 8.
        SVolumeFixture f({Capsule(c.sizes[0], c.sizes[1], c.sizes[2])}, {{0, 0, 2, 0, 8}});
        f.Update();
        const HitVolume& v = f.set->volumes[0];
        ASSERT_EQ(v.kind, HitVolume::kCapsule);
        EXPECT_EQ(v.capsuleAxis, c.axis);
        EXPECT_FLOAT_EQ(v.capsuleLength, c.length);
        EXPECT_FLOAT_EQ(v.capsuleRadius, c.radius);
        // Bone 2 has no turn: the segment runs from the bone along the axis, the centre half-way.
        const float expected[3] = {100.0f + (c.axis == 0 ? c.length / 2 : 0.0f),
                                   c.axis == 1 ? c.length / 2 : 0.0f, c.axis == 2 ? c.length / 2 : 0.0f};
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(v.matrix.m[3][k], expected[k]) << c.length << " " << k;
        EXPECT_EQ(f.set->boneIndex[0], 2);
    }
}

// The sphere's offset (5, 6, 7) is added to bone 2 at x = 100, giving 105. The capsule is on bone
// 1 at the origin with its 40 along y; turned onto minus x, its centre lies half of that away, at
// -20.
TEST(HitVolumeSetTest, ASphereSitsAtItsOffsetThroughTheBoneAndACapsuleTurnsWithItsAngles) {
    SHitShapeFileRecord turned = Capsule(10, 40, 20);
    turned.angles[2] = 1.5707964f;  // a quarter turn about z takes the second row onto minus x
    SVolumeFixture f({{0, SHitShapeLayout::kKindSphere, {}, {5, 6, 7}, {30, 0, 0}, 0, 0}, turned},
                     {{0, 0, 2, 0, 8}, {0, 0, 1, 1, 8}});
    f.Update();
    const HitVolume& sphere = f.set->volumes[0];
    EXPECT_EQ(sphere.kind, HitVolume::kSphere);
    EXPECT_FLOAT_EQ(sphere.sphereRadius, 30.0f);
    EXPECT_FLOAT_EQ(sphere.matrix.m[3][0], 105.0f);
    EXPECT_FLOAT_EQ(sphere.matrix.m[3][1], 6.0f);
    EXPECT_FLOAT_EQ(sphere.matrix.m[3][2], 7.0f);
    const HitVolume& capsule = f.set->volumes[1];
    // The angle is a rounded quarter turn, so its cosine is not exactly 0 and these checks need a
    // tolerance.
    EXPECT_NEAR(capsule.matrix.m[1][0], -1.0f, 1e-6f);
    EXPECT_NEAR(capsule.matrix.m[1][1], 0.0f, 1e-6f);
    EXPECT_NEAR(capsule.matrix.m[3][0], -20.0f, 1e-4f);
    EXPECT_NEAR(capsule.matrix.m[3][1], 0.0f, 1e-4f);
}

// Active and hittable are separate results: an unmet condition clears both, while a cancel clears
// hittable and leaves the volume active.
TEST(HitVolumeSetTest, ConditionsAndCancelIndicesSwitchVolumes) {
    struct {
        const char* name;
        SHitVolumeFileEntry entry;
        std::int16_t value0;
        std::int16_t value3;
        std::int8_t cancel;
        bool active;
        bool hittable;
    } const cases[] = {
        {"plain", {0, 0, 1, 0, 0}, 0, 0, 0, true, true},
        {"conditional, value 0", {kConditional, kSwitchesOn, 1, 0, 0}, 0, 0, 0, false, false},
        {"conditional, met and switched on", {kConditional, kSwitchesOn, 1, 0, 0}, 5, 0, 0, true, true},
        {"conditional, met but not switching", {kConditional, 0, 1, 0, 0}, 5, 0, 0, false, false},
        {"conditional, index 8 always met", {kConditional, kSwitchesOn, 1, 0, 8}, 0, 0, 0, true, true},
        {"cancelled by a positive value", {0, 0, 1, 0, 0}, 0, 2, 3, true, false},
        {"cancel index naming a value of 0", {0, 0, 1, 0, 0}, 0, 0, 3, true, true},
        {"cancel index 8 counts as none", {0, 0, 1, 0, 0}, 0, 2, 8, true, true},
        {"negative cancel index", {0, 0, 1, 0, 0}, 0, 2, -3, true, true},
        {"bone past the skeleton", {0, 0, 7, 0, 0}, 0, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        std::int8_t cancel[16] = {};
        // Cancel bytes go by entry, so byte 0 belongs to the one entry here. A byte of 0 cancels
        // nothing: the met condition has value 0 at 5 and stays hittable.
        cancel[0] = c.cancel;
        SVolumeFixture f({{0, SHitShapeLayout::kKindSphere, {}, {}, {10, 0, 0}, 0, 0}}, {c.entry}, cancel);
        // The 2 at index 7 makes a cancel index of 8 that was clamped to the last value show up as
        // a cancel. Value 3 does the same for an index of -3 read without its sign.
        f.Update({c.value0, 0, 0, c.value3, 0, 0, 0, 2});
        EXPECT_EQ(f.set->active[0] != 0, c.active) << c.name;
        EXPECT_EQ(f.set->hittable[0] != 0, c.hittable) << c.name;
        // The shape is filled in even for a switched-off volume or a bone that does not exist, so
        // the kind alone does not tell whether a volume counts.
        EXPECT_EQ(f.set->volumes[0].kind, HitVolume::kSphere) << c.name;
    }
}

// Entry 1 asks for shape 9 of a table with one shape. An empty volume also marks the end of the
// list, which is why CountInUse gives 1 although entry 2 is filled.
TEST(HitVolumeSetTest, AShapePastTheTableEmptiesItsEntryAndEndsTheList) {
    SVolumeFixture f({Capsule(10, 40, 20)}, {{0, 0, 1, 0, 8}, {0, 0, 1, 9, 8}, {0, 0, 1, 0, 8}});
    f.Update();
    EXPECT_EQ(f.set->volumes[0].kind, HitVolume::kCapsule);
    EXPECT_EQ(f.set->volumes[1].kind, HitVolume::kEmpty);
    EXPECT_EQ(f.set->boneIndex[1], CHitVolumeSet::kNoBone);
    EXPECT_EQ(f.set->active[1], 0);
    EXPECT_EQ(f.set->hittable[1], 0);
    EXPECT_EQ(f.set->volumes[2].kind, HitVolume::kCapsule) << "later entries are still placed";
    EXPECT_EQ(f.set->CountInUse(), 1) << "but the readers stop at the empty one";
}

// Entry 1 depends on value 0, so it is active in the first update and inactive in the second. Its
// previous centre therefore stays 0 instead of becoming 100, and bone 2's move to 130 reaches
// entry 0 alone.
TEST(HitVolumeSetTest, PreviousCentresHoldLastFramesCentreOfActiveVolumes) {
    SVolumeFixture f({{0, SHitShapeLayout::kKindSphere, {}, {}, {10, 0, 0}, 0, 0}},
                     {{0, 0, 2, 0, 8}, {kConditional, kSwitchesOn, 2, 0, 0}});
    f.Update({1});
    f.bones[2].m[3][0] = 130.0f;
    f.Update({0});
    EXPECT_FLOAT_EQ(f.set->previousCentres[0].x, 100.0f);
    EXPECT_FLOAT_EQ(f.set->volumes[0].matrix.m[3][0], 130.0f);
    EXPECT_EQ(f.set->placed, 1);
    EXPECT_FLOAT_EQ(f.set->previousCentres[1].x, 0.0f) << "an inactive volume keeps what it had";
    EXPECT_FLOAT_EQ(f.set->volumes[1].matrix.m[3][0], 100.0f) << "and does not move";
}

}  // namespace

namespace {

// The pool is made for four sets, so the fifth acquire must return null, and callers have to cope
// with that.
TEST(HitVolumeSetPoolTest, TheBattlesFourSetsAreTakenClearedAndGivenBack) {
    CFailingAllocator heap{1 << 20};
    ASSERT_NE(CreateModelSlotPool(&heap, 4), nullptr);
    CHitVolumeSet* sets[4] = {};
    for (CHitVolumeSet*& set : sets) {
        set = AcquireHitVolumeSet();
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->volumes[0].kind, HitVolume::kEmpty);
        EXPECT_EQ(set->boneIndex[15], CHitVolumeSet::kNoBone);
    }
    EXPECT_EQ(AcquireHitVolumeSet(), nullptr) << "a fifth unit runs without hit volumes";
    // The set is dirtied before it goes back; the next acquire must hand out the same slot, the
    // one that is free, with these values cleared.
    sets[2]->volumes[0].kind = HitVolume::kSphere;
    sets[2]->shakeTimes[0] = 0.3f;
    ReleaseHitVolumeSet(sets[2]);
    ReleaseHitVolumeSet(nullptr);
    CHitVolumeSet* again = AcquireHitVolumeSet();
    EXPECT_EQ(again, sets[2]);
    EXPECT_EQ(again->volumes[0].kind, HitVolume::kEmpty);
    EXPECT_EQ(again->shakeTimes[0], 0.0f);
    // The pool hangs in a global table, so it is released here while the local heap behind it
    // still exists.
    ReleasePoolHolder<CHitVolumeSet>(BattleManagerTable[kModelSlotPoolSlot]);
    EXPECT_EQ(AcquireHitVolumeSet(), nullptr) << "no battle, no sets";
}

}  // namespace
