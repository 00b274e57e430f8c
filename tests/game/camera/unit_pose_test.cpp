/*
 * Exercises the steps that take a unit from sampled motions to drawable matrices: blending motions
 * into a working pose, correcting that pose, flying off detached parts, building world matrices,
 * skinning, and classifying a model for one or two views. The plain tests hang a small hand-made
 * pose, bone map and instance on a unit, call one step, then read the results back through the
 * same arrays. The job tests load real motion data from a heap of their own and check at the end
 * that it is empty again. Much of the state lasts between calls (one-shot flags, the kept pose,
 * the far bit of a half), so several tests call a step twice or carry one object through a list of
 * cases. The last tests attach models to pooled objects and release them in a fixed order.
 */
#include "game/camera/unit_pose.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "engine/scene/cloth_object.h"
#include "engine/scene/cloth_set.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_object.h"
#include "engine/scene/motion_data.h"
#include "game/camera/hit_volume_set.h"
#include "game/render/model_instance.h"
#include "game/render/model_pools.h"
#include "game/render/pooled_model_object.h"
#include "game/unit/unit.h"
#include "tests/engine/scene/model_fixture.h"
#include "tools/content/model_writer.h"
#include "tools/content/pool_file_writer.h"

namespace {

using zuno::S_MATRIX44;
using zuno::S_POSE_BONE;
using zuno::S_VECTOR4;

constexpr std::int32_t kBones = 4;
constexpr float kPi = 3.14159265f;

// Matrices here keep the translation in the last row, so m[3][0] to m[3][2] are x, y and z. The
// tests move a bone or model by writing that row of an identity.
S_MATRIX44 Identity() {
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

// A unit with a four-bone chain (each bone the previous one's child) posed at rest, bone i at (0, 10 i, 0).
struct PosedUnit {
    // The unit, palette and instance hold raw pointers into this object's own arrays, so a
    // PosedUnit has to stay where it was built; a copy would still point at the first one's pose
    // and bones.
    PosedUnit() {
        unit->upVector = {0.0f, 1.0f, 0.0f, 0.0f};
        unit->identity.scale = 1.0f;
        unit->identity.height = 100.0f;
        unit->identity.radius = 20.0f;
        for (std::int32_t i = 0; i < kBones; ++i) {
            pose[i] = {{1, 1, 1, 0}, {0, 0, 0, 1}, {0, 10.0f * i, 0, 1}};
            // Parents are stored as two-byte signed numbers, with -1 for the root: bone 2 writes
            // the value 1 at index 4. The memcpy avoids writing through a pointer of the wrong
            // type.
            const std::int16_t parent = static_cast<std::int16_t>(i - 1);
            std::memcpy(palette.boneStates + 2 * i, &parent, sizeof parent);
            bones[i] = Identity();
            bones[i].m[3][1] = 10.0f * i;
        }
        // The palette's first matrix slot is typed as floats but carries the pose bones, so a
        // change made by the pose step shows up directly in `pose`.
        palette.matrices[0] = reinterpret_cast<float*>(pose);
        instance.boneMap = &palette;
        instance.binding.boneCount = kBones;
        instance.binding.current = bones;
        unit->model.instance = &instance;
    }
    // Members are destroyed in reverse order, so the instance goes before the unit. Unhooking it
    // here keeps the unit from holding a pointer to a dead instance while it is destroyed itself.
    ~PosedUnit() { unit->model.instance = nullptr; }

    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
    alignas(16) S_POSE_BONE pose[kBones];
    S_MATRIX44 bones[kBones];
    CBonePalette palette;
    CModelInstance instance;
};

// Leaves w out of the comparison; tests that care about w check it separately.
void ExpectVector(const S_VECTOR4& v, float x, float y, float z, float tolerance = 1e-4f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// The raw height is recorded before scaling and the scaled one after it: 100 * 0.5 = 50 goes both
// into the pose and into rootHeight.
TEST(UnitPoseTest, TheRootHeightIsScaledAndKept) {
    PosedUnit posed;
    posed.pose[0].translation.y = 100.0f;
    posed.unit->rootScale = 0.5f;
    PostProcessUnitPose(*posed.unit, nullptr);
    EXPECT_FLOAT_EQ(posed.pose[0].translation.y, 50.0f);
    EXPECT_FLOAT_EQ(posed.unit->rawRootHeight, 100.0f);
    EXPECT_FLOAT_EQ(posed.unit->rootHeight, 50.0f);
}

TEST(UnitPoseTest, ARootHeightSyncMovesTheDisplayPositionByTheChangeOnce) {
    PosedUnit posed;
    CUnit& unit = *posed.unit;
    // The root rises from 30 to 40, so the base drops by 10, from 5 to -5, and the display height
    // is -5 + 40 = 35, the same sum as 5 + 30 before. The flag is cleared, which keeps the next
    // frame from applying the change again.
    unit.rootHeight = 30.0f;
    unit.basePosition = {0.0f, 5.0f, 0.0f, 1.0f};
    posed.pose[0].translation.y = 40.0f;
    unit.motionFlags = CUnit::kMotionRootHeightSync;
    PostProcessUnitPose(unit, nullptr);
    EXPECT_FLOAT_EQ(unit.basePosition.y, -5.0f);
    EXPECT_FLOAT_EQ(unit.position.y, 35.0f);
    EXPECT_EQ(unit.motionFlags, 0u);
    EXPECT_FLOAT_EQ(unit.rootHeight, 40.0f);
}

TEST(UnitPoseTest, TheFacingTurnsWithBoneOnesAxisForOneFrame) {
    PosedUnit posed;
    CUnit& unit = *posed.unit;
    // Bone 1 turned a quarter about Y: its X axis gives e = 0, a = -1, so the facing turns half round.
    posed.pose[1].rotation = {0.0f, std::sin(kPi / 4), 0.0f, std::cos(kPi / 4)};
    unit.facing = {0.0f, 0.0f, 1.0f, 0.0f};
    unit.motionFlags = CUnit::kMotionFacingFromXAxis;
    PostProcessUnitPose(unit, nullptr);
    ExpectVector(unit.facing, 0.0f, 0.0f, -1.0f);
    EXPECT_EQ(unit.motionFlags, 0u);
    // Bone 1 is still turned but the flag is now clear. A second half turn would bring the facing
    // back to +z, so an unchanged -z proves that the turn was applied once.
    PostProcessUnitPose(unit, nullptr);
    ExpectVector(unit.facing, 0.0f, 0.0f, -1.0f);
}

TEST(UnitPoseTest, AdjustmentsActByTheirFlags) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::uint32_t mask;
        std::int32_t bone;
        S_VECTOR4 translation;
    };
    constexpr std::uint32_t kOn = BoneAdjustment::kEnabled;
    // Bone 2 rests at (0, 20, 0, 1), the offset is (1, 2, 3) and the scale (3, 2, 3, 0.5). Scaling
    // comes before adding: 20 * 2 + 2 = 42, where the other order would give 44. The scale's
    // fourth number acts on the translation's w, hence 0.5. An adjustment needs both its own
    // enabled flag and its bit in the unit's mask; the \"mask off\" row sets bit 1 while the entry
    // sits in slot 0.
    const Case cases[] = {
        {"added", kOn | BoneAdjustment::kTranslate, 1, 2, {1.0f, 22.0f, 3.0f, 1.0f}},
        {"absolute", kOn | BoneAdjustment::kTranslate | BoneAdjustment::kTranslateAbsolute, 1, 2, {1.0f, 2.0f, 3.0f, 1.0f}},
        {"scaled", kOn | BoneAdjustment::kScale, 1, 2, {0.0f, 40.0f, 0.0f, 0.5f}},
        {"scaled then added", kOn | BoneAdjustment::kScale | BoneAdjustment::kTranslate, 1, 2, {1.0f, 42.0f, 3.0f, 0.5f}},
        {"entry off", BoneAdjustment::kTranslate, 1, 2, {0.0f, 20.0f, 0.0f, 1.0f}},
        {"mask off", kOn | BoneAdjustment::kTranslate, 2, 2, {0.0f, 20.0f, 0.0f, 1.0f}},
        {"bone past the skeleton", kOn | BoneAdjustment::kTranslate, 1, kBones, {0.0f, 20.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        PosedUnit posed;
        BoneAdjustment& entry = posed.unit->boneAdjustments[0];
        entry = {};
        entry.offset[0] = 1.0f;
        entry.offset[1] = 2.0f;
        entry.offset[2] = 3.0f;
        entry.scale[0] = entry.scale[2] = 3.0f;
        entry.scale[1] = 2.0f;
        entry.scale[3] = 0.5f;
        entry.bone = c.bone;
        entry.flags = c.flags;
        posed.unit->boneAdjustmentMask = c.mask;
        PostProcessUnitPose(*posed.unit, nullptr);
        // Bone 2 is read in the last row too, although its entry names bone kBones, to see that
        // the rejected entry did not land on a neighbour.
        const S_VECTOR4& t = posed.pose[2].translation;
        EXPECT_FLOAT_EQ(t.x, c.translation.x) << c.name;
        EXPECT_FLOAT_EQ(t.y, c.translation.y) << c.name;
        EXPECT_FLOAT_EQ(t.z, c.translation.z) << c.name;
        EXPECT_FLOAT_EQ(t.w, c.translation.w) << c.name;
    }
}

TEST(UnitPoseTest, RotationsTurnAboutTheBonesOwnOrTheModelsAxes) {
    // The sine and cosine of 45 degrees are equal, so this one number serves as both the axis part
    // and the w of a quarter-turn quaternion, stored as (x, y, z, w).
    const float half = std::sin(kPi / 4);
    {
        // In the bone's frame: a quarter about the bone's X after its parent's quarter about Y.
        PosedUnit posed;
        posed.pose[1].rotation = {0.0f, half, 0.0f, half};
        BoneAdjustment& entry = posed.unit->boneAdjustments[3];
        entry.bone = 2;
        entry.angles[0] = kPi / 2;
        entry.flags = BoneAdjustment::kEnabled | BoneAdjustment::kRotate | BoneAdjustment::kRotateInBoneFrame;
        // Bit n of the mask switches entry n, so entry 3 needs bit 3, whatever bone the entry
        // names.
        posed.unit->boneAdjustmentMask = 1u << 3;
        PostProcessUnitPose(*posed.unit, nullptr);
        // Bone 2 starts unrotated, so the result is the bare quarter turn about X; the parent's
        // turn must leave no trace in it.
        const S_VECTOR4& q = posed.pose[2].rotation;
        EXPECT_NEAR(q.x, half, 1e-5f);
        EXPECT_NEAR(q.w, half, 1e-5f);
        EXPECT_NEAR(q.y, 0.0f, 1e-5f);
    }
    {
        // About the model's axes: the parent's quarter about Y is undone first, so the model's X is the
        // bone's Z (or -Z) and the turn is about that axis.
        PosedUnit posed;
        posed.pose[1].rotation = {0.0f, half, 0.0f, half};
        BoneAdjustment& entry = posed.unit->boneAdjustments[0];
        entry.bone = 2;
        entry.angles[0] = kPi / 2;
        entry.flags = BoneAdjustment::kEnabled | BoneAdjustment::kRotate;
        posed.unit->boneAdjustmentMask = 1;
        PostProcessUnitPose(*posed.unit, nullptr);
        const S_VECTOR4& q = posed.pose[2].rotation;
        EXPECT_NEAR(std::fabs(q.z), half, 1e-5f);
        EXPECT_NEAR(q.w, half, 1e-5f);
        EXPECT_NEAR(q.x, 0.0f, 1e-5f);
        EXPECT_NEAR(q.y, 0.0f, 1e-5f);
        // The rotation is built from several quaternion products, so its length is checked as
        // well: a drift from 1 would scale or skew what hangs on the bone.
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
    }
}

TEST(UnitPoseTest, AStruckVolumeShakesItsBoneByTheFramesRandomWords) {
    PosedUnit posed;
    CUnit& unit = *posed.unit;
    auto volumes = std::make_unique<CHitVolumeSet>();
    // Marks the whole set as empty first, so that the three volumes filled in below are the ones
    // that can act.
    for (HitVolume& volume : volumes->volumes) volume.kind = HitVolume::kEmpty;
    volumes->volumes[0].kind = HitVolume::kSphere;
    volumes->volumes[1].kind = HitVolume::kCapsule;
    volumes->volumes[2].kind = HitVolume::kSphere;
    volumes->boneIndex[0] = 1;
    volumes->boneIndex[1] = 2;
    volumes->boneIndex[2] = kBones;  // past the skeleton: ignored
    volumes->shakeTimes[0] = 0.3f;
    // A shake time of zero means the volume is not being shaken, so bone 2 has to stay at rest
    // even though its volume has a kind and a valid bone.
    volumes->shakeTimes[1] = 0.0f;
    volumes->shakeTimes[2] = 0.3f;
    // g = 2^32 - 1 (taken unsigned), h = 7: offsets (15 - 30, 6 - 30, 7 - 30).
    unit.randomA = -1;
    unit.randomB = 7;
    PostProcessUnitPose(unit, volumes.get());
    ExpectVector(posed.pose[1].translation, -15.0f, 10.0f - 24.0f, -23.0f);
    ExpectVector(posed.pose[2].translation, 0.0f, 20.0f, 0.0f);
    // The offsets stay within -30 to 29 whatever the words.
    for (std::int32_t g : {0, 29, 59, 60, 123456789, -123456789}) {
        PosedUnit again;
        again.unit->randomA = g;
        again.unit->randomB = g / 3;
        PostProcessUnitPose(*again.unit, volumes.get());
        const S_VECTOR4& t = again.pose[1].translation;
        for (float d : {t.x, t.y - 10.0f, t.z}) {
            EXPECT_GE(d, -30.0f) << g;
            EXPECT_LE(d, 29.0f) << g;
        }
    }
}

TEST(UnitPoseTest, ANotANumberPutsTheUnitBackInTheSameFrame) {
    PosedUnit posed;
    CUnit& unit = *posed.unit;
    unit.prevBasePosition = {1.0f, 2.0f, 3.0f, 1.0f};
    unit.prevPosition = {1.0f, 12.0f, 3.0f, 1.0f};
    unit.prevFacing = {1.0f, 0.0f, 0.0f, 0.0f};
    unit.position = {5.0f, 5.0f, 5.0f, 1.0f};
    // A single bad component in the base position is enough to bring back all three: base, display
    // position and facing. The display position was a valid (5, 5, 5), yet it is replaced as well,
    // so that the three stay from the same frame.
    unit.basePosition = {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 1.0f};
    PostProcessUnitPose(unit, nullptr);
    ExpectVector(unit.basePosition, 1.0f, 2.0f, 3.0f);
    ExpectVector(unit.position, 1.0f, 12.0f, 3.0f);
    ExpectVector(unit.facing, 1.0f, 0.0f, 0.0f);
}

TEST(UnitPoseTest, TheForceFieldPushesUntilItsStrengthFallsTo004) {
    struct Case {
        float distance;
        bool hitVolumes;
        std::uint32_t disabled;
        float w;
        float push;
    };
    // s.k / (f.d^2 + 1) with s = 2, k = 1, f = 0.01: 2 / 2 = 1 at 10, 2 / 50 = 0.04 at 70 (no push).
    const Case cases[] = {
        {10.0f, false, 0, 1.0f, 1.0f},
        {69.0f, false, 0, 1.0f, 2.0f / (0.01f * 69.0f * 69.0f + 1.0f)},
        {70.0f, false, 0, 0.0f, 0.0f},
        {10.0f, true, 0, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        PosedUnit posed;
        CUnit& unit = *posed.unit;
        unit.position = {c.distance, 0.0f, 0.0f, 1.0f};
        // The row's address merely serves as a non-null pointer; it is no real hit volume data. It
        // is set back to null before the unit is destroyed.
        unit.model.hitVolumeRow = c.hitVolumes ? reinterpret_cast<const std::uint8_t*>(&c) : nullptr;
        const SForceSource source = {{0, 0, 0, 1}, {0, 0, 1, 0}, 1.0f, 0.01f, 2.0f, c.disabled};
        ApplyForceField(unit, source);
        EXPECT_FLOAT_EQ(unit.localLightColour.w, c.w) << c.distance;
        EXPECT_NEAR(unit.localLightColour.z, c.push, 1e-6f) << c.distance;
        // The direction is checked just when the force acts; the no-push row makes no promise
        // about it.
        if (c.w > 0.0f) ExpectVector(unit.localLightDirection, 1.0f, 0.0f, 0.0f);
        unit.model.hitVolumeRow = nullptr;
    }
    // A disabled source leaves the unit alone.
    PosedUnit posed;
    posed.unit->localLightColour = {0, 0, 0, 1};
    ApplyForceField(*posed.unit, {{0, 0, 0, 1}, {0, 0, 1, 0}, 1.0f, 0.01f, 2.0f, 1});
    EXPECT_FLOAT_EQ(posed.unit->localLightColour.w, 1.0f);
}

// Frames of 1/60 s until the part finishes (the start frame included); -1 when it flies on past `limit`.
int FramesToFinish(DetachedPart& slot, S_MATRIX44* bones, float floor, int limit) {
    // The update also returns true in the frame that starts the part, so frame 1 must not count as
    // the finish. The call stands before the frame test in the condition, otherwise && would skip
    // the start frame altogether.
    for (int frame = 1; frame <= limit; ++frame)
        if (UpdateDetachedPart(slot, 0, bones, 0, floor, 1.0f, 1.0f / 60.0f) && frame > 1) return frame;
    return -1;
}

DetachedPart PendingPart(std::uint32_t flags) {
    DetachedPart slot = {};
    slot.bone = 3;
    slot.velocity = {0.0f, 1.0f, 0.0f, 0.0f};
    // The pending flag makes the first update a set-up step that takes the position from the
    // part's bone and replaces the velocity given here; flight begins with the update after it.
    slot.flags = DetachedPart::kStartPending | flags;
    slot.fade = 1.0f;
    slot.alpha = 1.0f;
    return slot;
}

TEST(UnitPoseTest, ADetachedPartStartsFromItsBoneAndFliesItsTimeline) {
    PosedUnit posed;
    // Start: it leaves along the part's bone straight up (bone 3 lies above the root) at 17.5 units a frame
    // for a random word of 0, without spin.
    DetachedPart slot = PendingPart(0);
    EXPECT_TRUE(UpdateDetachedPart(slot, 0, posed.bones, 0, 0.0f, 1.0f, 1.0f / 60.0f));
    EXPECT_EQ(slot.flags & DetachedPart::kStartPending, 0u);
    ExpectVector(slot.position, 0.0f, 30.0f, 0.0f);
    ExpectVector(slot.velocity, 0.0f, 17.5f, 0.0f);
    EXPECT_FLOAT_EQ(slot.spinSpeed, 0.0f);

    // A short flight ends in the frame its flight time passes 0.3 s.
    DetachedPart shortFlight = PendingPart(DetachedPart::kShortFlight);
    // The floor lies far below, so the clock must end the flight and not the ground. At 1/60 s a
    // frame, 0.3 s is 18 steps; float rounding decides whether the 18th or the 19th is first
    // beyond it, and the start frame adds one, giving 19 or 20.
    const int frames = FramesToFinish(shortFlight, posed.bones, -1.0e6f, 100);
    EXPECT_GE(frames, 19);
    EXPECT_LE(frames, 20);
    EXPECT_GT(shortFlight.flightTime, 0.3f);
    // One step earlier the time was still within 0.3 s, so the part stopped at the first frame
    // past the limit and not later.
    EXPECT_LE(shortFlight.flightTime - 1.0f / 60.0f, 0.3f);
    EXPECT_NE(shortFlight.flags & DetachedPart::kFinished, 0u);
    // Thrown straight up it still spins about a level axis, and its bone stays a number.
    EXPECT_FLOAT_EQ(shortFlight.spinAxis.y, 0.0f);
    // A vertical flight has no sideways direction from which to take a level spin axis.
    // Normalising a zero vector there would fill the bone matrix with NaN.
    EXPECT_FALSE(std::isnan(posed.bones[3].m[0][0]));

    // Otherwise it falls 0.8 a frame squared: up at 17.5, after k frames it is 17.5 k - 0.4 k (k - 1) above
    // its start, below it first at k = 45, where it lands on a floor at its start height.
    PosedUnit fresh;
    DetachedPart fall = PendingPart(0);
    // At k = 44 the part is 770 - 756.8 = 13.2 above its start, at k = 45 it is 787.5 - 792 =
    // -4.5, so that step lands it. The extra 1 is the start frame, and the height is then set to
    // the floor's 30 instead of staying at 25.5.
    EXPECT_EQ(FramesToFinish(fall, fresh.bones, 30.0f, 200), 1 + 45);
    EXPECT_FLOAT_EQ(fall.position.y, 30.0f);
    // The part's bone carries it to where it flew.
    EXPECT_NEAR(fresh.bones[3].m[3][1], 30.0f, 1e-3f);
}

TEST(UnitPoseTest, AFlyingPartFadesAfterTwoSeconds) {
    DetachedPart slot = {};
    slot.bone = 0;
    slot.fade = 1.0f;
    slot.alpha = 1.0f;
    slot.flags = DetachedPart::kShortFlight;
    S_MATRIX44 bone = Identity();
    const struct {
        float flightTime;
        float alpha;
    } cases[] = {{1.9f, 1.0f}, {2.0f, 1.0f}, {2.1f, 0.9f}, {2.6f, 0.8f}};
    // The slot is carried through the rows, so the alphas add up: each update past 2 s takes off
    // 0.1 for a step of 0.05 s, giving 0.9 and then 0.8, however far past the limit the time is.
    // At exactly 2.0 nothing fades yet.
    for (const auto& c : cases) {
        slot.flightTime = c.flightTime;
        UpdateDetachedPart(slot, 0, &bone, 0, 0.0f, 1.0f, 0.05f);
        EXPECT_NEAR(slot.alpha, c.alpha, 1e-5f) << c.flightTime;
    }
    // Alpha follows fade: less than one 0.1 step of fade is left, so alpha ends at 0 rather than
    // below it, even though it stood at 0.8 before.
    slot.fade = 0.05f;
    slot.flightTime = 3.0f;
    UpdateDetachedPart(slot, 0, &bone, 0, 0.0f, 1.0f, 0.05f);
    EXPECT_FLOAT_EQ(slot.alpha, 0.0f);
}

TEST(UnitPoseTest, OnlyRemovedPartsStillFlyingAreUpdated) {
    PosedUnit posed;
    CUnit& unit = *posed.unit;
    unit.detachedPartCount = 1;
    unit.detachedPart = PendingPart(DetachedPart::kShortFlight);
    // The masks are indexed by the part number, not by the bone: part 5 uses bit 5 while it rides
    // on bone 3.
    unit.detachedPart.part = 5;
    unit.removedPartMask = unit.flyingPartMask = 1u << 5;
    unit.frameTime = 0.2f;
    // The first call starts the part, and the next two steps of 0.2 s take it past the 0.3 s of a
    // short flight. Finishing clears the flying bit but leaves the removed bit, so the part does
    // not reappear on the model.
    for (int frame = 0; frame < 3; ++frame) UpdateDetachedParts(unit, unit.frameTime, posed.bones, kBones);
    EXPECT_NE(unit.detachedPart.flags & DetachedPart::kFinished, 0u);
    EXPECT_EQ(unit.flyingPartMask, 0u);
    EXPECT_EQ(unit.removedPartMask, 1u << 5);
    // Finished and removed: no longer moved.
    const S_VECTOR4 at = unit.detachedPart.position;
    // The bytes are compared rather than values within a tolerance, because a finished part must
    // not move at all.
    UpdateDetachedParts(unit, unit.frameTime, posed.bones, kBones);
    EXPECT_EQ(std::memcmp(&at, &unit.detachedPart.position, sizeof at), 0);
    // A part on a bone past the skeleton is left alone.
    unit.detachedPart = PendingPart(0);
    unit.detachedPart.bone = kBones;
    unit.flyingPartMask = 1u << 5;
    UpdateDetachedParts(unit, unit.frameTime, posed.bones, kBones);
    EXPECT_NE(unit.detachedPart.flags & DetachedPart::kStartPending, 0u);
}

TEST(UnitPoseTest, ThePostMotionStepLiftsTheCentreOffTheGround) {
    PosedUnit posed;
    CUnit& unit = *posed.unit;
    unit.groundHeight = 0.0f;
    unit.position = {1.0f, 20.0f, 2.0f, 1.0f};
    // The centre is the higher of the unit's own height and 50 above the ground, which fits half
    // of the fixture's height of 100: 20 is lifted to 50, while 80 below stays 80. A null source
    // means no force is applied.
    UnitPostMotionStep(nullptr, unit);
    ExpectVector(unit.liftedCentre, 1.0f, 50.0f, 2.0f);
    EXPECT_FLOAT_EQ(unit.liftedCentre.w, 1.0f);
    unit.position.y = 80.0f;
    UnitPostMotionStep(nullptr, unit);
    EXPECT_FLOAT_EQ(unit.liftedCentre.y, 80.0f);
    // A unit that skips its update keeps its force.
    unit.stateFlags.words[1] |= CUnit::kState1SkipUpdate;
    unit.localLightColour = {0, 0, 0, 1};
    // At about 1000 away the strength is near 1 / 1000000, far under 0.04, so applying this source
    // would set w to 0. The 1 written above survives because the skip flag keeps the force step
    // from running.
    const SForceSource far = {{1000, 0, 0, 1}, {0, 0, 1, 0}, 1.0f, 1.0f, 1.0f, 0};
    UnitPostMotionStep(&far, unit);
    EXPECT_FLOAT_EQ(unit.localLightColour.w, 1.0f);
}

TEST(UnitPoseTest, TheWorldMatrixStandsTheModelAtTheDisplayPosition) {
    PosedUnit posed;
    CUnit& unit = *posed.unit;
    // A zero facing cannot be normalised, so the build falls back to +z and writes that back into
    // the unit.
    unit.facing = {0.0f, 0.0f, 0.0f, 0.0f};
    unit.identity.scale = 2.0f;
    unit.basePosition = {10.0f, 0.0f, 20.0f, 1.0f};
    unit.position = {10.0f, 50.0f, 20.0f, 1.0f};
    // The second argument picks which half of the instance is written. In that half, matrix 0
    // stands at the base position (y = 0) and matrix 1 has the same axes at the display position
    // (y = 50).
    BuildUnitWorldMatrix(unit, 1);
    ExpectVector(unit.facing, 0.0f, 0.0f, 1.0f);
    const S_MATRIX44& world = posed.instance.halves[1].matrices[0];
    EXPECT_NEAR(world.m[2][2], 2.0f, 1e-5f);
    EXPECT_NEAR(world.m[1][1], 2.0f, 1e-5f);
    // The sign of the side axis is left open here; just its length, the scale of 2, is fixed.
    EXPECT_NEAR(std::fabs(world.m[0][0]), 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(world.m[3][0], 10.0f);
    EXPECT_FLOAT_EQ(world.m[3][1], 0.0f);
    EXPECT_FLOAT_EQ(world.m[3][2], 20.0f);
    EXPECT_FLOAT_EQ(world.m[3][3], 1.0f);
    const S_MATRIX44& copy = posed.instance.halves[1].matrices[1];
    EXPECT_FLOAT_EQ(copy.m[3][1], 50.0f);
    EXPECT_FLOAT_EQ(copy.m[2][2], world.m[2][2]);
    // A facing that leans off the up direction is made level.
    unit.identity.scale = 1.0f;
    // Removing the part along the up axis turns (0, 1, 1) into (0, 0, 1). The forward row must
    // have length 1 again, not the 0.707 left over from normalising before levelling.
    unit.facing = {0.0f, 1.0f, 1.0f, 0.0f};
    BuildUnitWorldMatrix(unit, 0);
    const S_MATRIX44& level = posed.instance.halves[0].matrices[0];
    EXPECT_NEAR(level.m[2][1], 0.0f, 1e-5f);
    EXPECT_NEAR(level.m[2][2], 1.0f, 1e-5f);
}

}  // namespace

// ---- the pose and skinning jobs ----

// A three-bone chain with its skeleton, bind pose and bone map, and a heap for the motions it plays.
class UnitPoseJobTest : public ::testing::Test {
protected:
    static constexpr std::int32_t kChain = 3;

    void SetUp() override {
        heap.Setup(heapBuffer.get(), 1 << 18, 16);
        skeletonWords[0] = 0;  // no scale, one layer
        auto* skeleton = reinterpret_cast<zuno::S_MODEL_SKELETON*>(skeletonWords);
        skeleton->boneCount = kChain;
        skeleton->idMapLength = kChain;
        skeleton->poseBoneCount = kChain;
        // The id map follows directly after the skeleton header, two bytes per bone, and both must
        // fit into the 32 bytes of skeletonWords. A longer chain needs a larger array.
        auto* ids = reinterpret_cast<std::uint16_t*>(skeleton + 1);
        for (std::int32_t i = 0; i < kChain; ++i) {
            ids[i] = static_cast<std::uint16_t>(i);
            // Bind translations are relative to the parent: 10 up for each bone, so the chain
            // stands at heights 10, 20 and 30 once composed.
            bind[i] = {{1, 1, 1}, i - 1, {0, 0, 0, 1}, {0, 10.0f, 0, 1}};
            const std::int16_t parent = static_cast<std::int16_t>(i - 1);
            std::memcpy(palette.boneStates + 2 * i, &parent, sizeof parent);
        }
        // Slot 0 is the working pose that an update writes, slot 1 the pose kept for the next
        // update to blend from.
        palette.matrices[0] = reinterpret_cast<float*>(working);
        palette.matrices[1] = reinterpret_cast<float*>(saved);
        instance.ResetForUse();
        instance.boneMap = &palette;
        instance.binding.skeleton = skeleton;
        instance.binding.bones = bind;
        instance.binding.boneCount = kChain;
        instance.binding.current = bones;
    }
    void TearDown() override {
        // The motions live in the fixture's heap, so they are released before the byte count is
        // read. A test that leaks from this heap fails here, whatever it checked itself.
        for (zuno::CMotionData2* motion : motions) motion->Release();
        EXPECT_EQ(heap.BytesInUse(), 0);
    }

    // A motion of `length` frames at rate 1 whose every bone holds the translation (x, 0, 0).
    const zuno::CMotionData2* Motion(float x, std::uint16_t length = 60) {
        content::SMotionA2Content content;
        content.frameRate = 1.0f;
        content.length = length;
        for (std::uint16_t b = 0; b < kChain; ++b) {
            content::SMotionA2Channel channel;
            channel.bone = b;
            content::SMotionA2Curve curve;
            curve.kind = zuno::kMotionA2TranslationCurve;
            // A single key at time 0 with just its first cubic coefficient set gives the same
            // value at every time, so the tests do not depend on the frame at which the motion is
            // sampled.
            curve.times = {0};
            curve.keys = {content::MotionA2Cubic{{{x, 0.0f, 0.0f}, {}, {}, {}}}};
            channel.curves.push_back(curve);
            content.channels.push_back(channel);
        }
        const std::vector<std::uint8_t> bytes = content::WriteMotionA2Curves(content);
        zuno::CMotionData2* motion =
            zuno::LoadMotionData2FromMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &heap);
        // ASSERT_NE returns without a value and so does not compile in a function that returns
        // one. A failed load is reported here, kept out of the list that TearDown releases, and
        // returned as null.
        EXPECT_NE(motion, nullptr);
        if (motion != nullptr) motions.push_back(motion);
        return motion;
    }
    std::int32_t ParentField(std::int32_t bone) const {
        std::int32_t parent = 0;
        // The pose bone keeps its parent index as integer bits in the unused w of its scale.
        // Reading it as a float would give a meaningless number, so the bytes are copied into an
        // integer.
        std::memcpy(&parent, &working[bone].scale.w, sizeof parent);
        return parent;
    }

    std::unique_ptr<std::uint8_t[]> heapBuffer = std::make_unique<std::uint8_t[]>(1 << 18);
    zuno::CMemoryAllocator heap;
    std::vector<zuno::CMotionData2*> motions;
    std::uint32_t skeletonWords[8] = {};
    zuno::S_SKELETON_BONE bind[kChain];
    alignas(16) S_POSE_BONE working[kChain] = {};
    alignas(16) S_POSE_BONE saved[kChain] = {};
    S_MATRIX44 bones[kChain] = {};
    CBonePalette palette;
    CModelInstance instance;
    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
};

TEST_F(UnitPoseJobTest, TheMotionsChooseTheBranch) {
    const zuno::CMotionData2* a = Motion(3.0f);
    const zuno::CMotionData2* b = Motion(5.0f);
    const zuno::CMotionData2* tooLong = Motion(7.0f, 8193);
    const zuno::CMotionData2* longest = Motion(9.0f, 8192);
    const struct {
        const char* what;
        const zuno::CMotionData2* primary;
        const zuno::CMotionData2* secondary;
        float weight;
        float x;  // bone 1's translation x
    } cases[] = {
        {"no motion: the bind pose", nullptr, nullptr, 1.0f, 0.0f},
        {"primary at full weight", a, nullptr, 1.0f, 3.0f},
        {"primary blended into the kept pose", a, nullptr, 0.5f, 1.5f},
        {"8,192 frames are still sampled", longest, nullptr, 1.0f, 9.0f},
        {"primary beyond 8,192 frames: the bind pose", tooLong, nullptr, 1.0f, 0.0f},
        {"secondary only: sampled over the bind pose", nullptr, b, 0.25f, 5.0f},
        {"secondary beyond 8,192 frames", nullptr, tooLong, 1.0f, 0.0f},
        {"both: A over B by the weight", a, b, 0.25f, 0.25f * 3.0f + 0.75f * 5.0f},
        {"both, one beyond 8,192 frames", a, tooLong, 0.25f, 0.0f},
    };
    for (const auto& c : cases) {
        // Each update stores its result as the kept pose, so the kept pose is set back to rest per
        // case. Without this the half-weight case would blend 3 into the 3 left by the case before
        // it and still read 3.
        for (S_POSE_BONE& bone : saved) bone = {{1, 1, 1, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}};
        instance.motion.primary = c.primary;
        instance.motion.secondary = c.secondary;
        instance.motion.weight = c.weight;
        UpdateUnitPose(instance, *unit);
        EXPECT_NEAR(working[1].translation.x, c.x, 1e-4f) << c.what;
        EXPECT_EQ(std::memcmp(saved, working, sizeof working), 0) << c.what << ": the pose is kept";
        EXPECT_EQ(working[0].translation.w, 1.0f) << c.what;
        EXPECT_EQ(ParentField(0), -1) << c.what;
        EXPECT_EQ(ParentField(2), 1) << c.what;
    }
}

TEST_F(UnitPoseJobTest, AHeldRootKeepsItsWorkingBoneAndTheTurnBoneEases) {
    working[0].translation = {1.0f, 2.0f, 3.0f, 1.0f};
    saved[0].translation = {8.0f, 8.0f, 8.0f, 1.0f};
    for (std::int32_t i = 1; i < kChain; ++i) saved[i] = {{1, 1, 1, 0}, {0.0f, 0.6f, 0.0f, 0.8f}, {0, 0, 0, 1}};
    // A root scale of zero holds the root: the working value 1 must survive although the kept pose
    // says 8. The other bones are still restored from the kept pose, which is why bone 1 shows its
    // 0.6.
    unit->rootScale = 0.0f;
    instance.motion.primary = Motion(3.0f);
    instance.motion.weight = 0.0f;  // the kept pose stays as it is
    instance.motion.turnBone = 2;
    instance.motion.turnWeight = 1.0f;
    UpdateUnitPose(instance, *unit);
    EXPECT_EQ(working[0].translation.x, 1.0f) << "the root is not restored";
    EXPECT_NEAR(working[1].rotation.y, 0.6f, 1e-5f);
    EXPECT_NEAR(working[2].rotation.y, 0.0f, 1e-5f) << "turned all the way to rest";
    EXPECT_NEAR(working[2].rotation.w, 1.0f, 1e-5f);

    instance.motion.turnBone = kChain;  // past the bones: ignored
    // The first update also stored the held root into the kept pose, so restoring it now gives 1
    // and not the 8 set at the start.
    unit->rootScale = 1.0f;
    UpdateUnitPose(instance, *unit);
    EXPECT_EQ(working[0].translation.x, 1.0f) << "now restored from the kept pose";
}

TEST_F(UnitPoseJobTest, SkinningComposesThePoseUnderTheWorldMatrix) {
    // The working pose starts as all zeros, so the update has to run first; without a motion it
    // fills in the bind pose that skinning then composes.
    UpdateUnitPose(instance, *unit);
    instance.JobHalf().matrices[0] = Identity();
    instance.JobHalf().matrices[0].m[3][0] = 100.0f;
    SkinUnitJob(instance);
    for (std::int32_t i = 0; i < kChain; ++i) {
        // The world matrix moves the whole chain by 100 in x, while the heights add up from parent
        // to child to 10, 20 and 30.
        EXPECT_FLOAT_EQ(bones[i].m[3][0], 100.0f) << i;
        EXPECT_FLOAT_EQ(bones[i].m[3][1], 10.0f * static_cast<float>(i + 1)) << i;
    }
}

TEST_F(UnitPoseJobTest, AModelWithoutBoneMapOrBlockIsLeftAlone) {
    instance.boneMap = nullptr;
    instance.motion.primary = Motion(3.0f);
    UpdateUnitPose(instance, *unit);
    SkinUnitJob(instance);
    // The pose and the matrices start at zero, so zeros mean that neither call wrote anything; a
    // sampled motion would have left 3 here.
    EXPECT_EQ(working[1].translation.x, 0.0f);
    EXPECT_EQ(bones[1].m[3][1], 0.0f);
    instance.boneMap = &palette;
    // The bone map is back, so the missing matrix block is now the sole reason to skip skinning.
    instance.binding.current = nullptr;
    SkinUnitJob(instance);
    EXPECT_EQ(bones[1].m[3][1], 0.0f);
}

// ---- per-view classification ----

// Views in which clip w is the world z (the view looks along +z from the origin) and |x|, |y| <= w.
SUnitViews StraightViews(float far, float shadow, bool two) {
    SUnitViews views = {};
    for (SUnitView& view : views.views) {
        // With row vectors the third row sends z to 0.5 z in clip z and to z in clip w, so a point
        // at (x, y, 500) is inside while |x| and |y| are at most 500.
        view.viewProjection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 1}, {0, 0, 0, 0}}};
        view.farDistance = far;
        view.shadowDistance = shadow;
        view.forwardAxis = {0, 0, 1, 0};
    }
    // Both views are filled in either way; the flag alone decides whether the second one counts.
    views.flags = two ? SUnitViews::kTwoViews : 0;
    return views;
}

// A box of +-10 around the instance's position (0, 0, z): its nearest corner lies z - 10 away.
void PlaceAt(CModelInstance& instance, float z, std::uint32_t half = 0) {
    instance.bounds.min = {-10, -10, -10, 1};
    instance.bounds.max = {10, 10, 10, 1};
    // Classification reads the display matrix, slot 1, of the half that the views' parity selects,
    // so `half` has to match that parity.
    instance.halves[half].matrices[1] = Identity();
    instance.halves[half].matrices[1].m[3][2] = z;
}

TEST(UnitViewClassificationTest, NearnessHidesOnlyWithFlag0x10) {
    const struct {
        float nearest;
        bool hideNear;
        bool hidden;
    } cases[] = {{95.0f, false, false}, {95.0f, true, true}, {96.0f, true, false}};
    for (const auto& c : cases) {
        CModelInstance instance;
        instance.ResetForUse();
        // Hiding by nearness has to be asked for with this draw flag. The limit lies above 95 and
        // at most at 96, measured to the nearest corner and not to the centre.
        if (c.hideNear) instance.drawFlags |= 0x10;
        PlaceAt(instance, c.nearest + 10.0f);
        ClassifyInstanceForViews(StraightViews(5000.0f, 4000.0f, false), instance);
        EXPECT_EQ((instance.halves[0].flags & 0x4) != 0, c.hidden) << c.nearest << " " << c.hideNear;
        EXPECT_FLOAT_EQ(instance.halves[0].viewDistance[0], c.nearest);
    }
}

TEST(UnitViewClassificationTest, AFarModelComesBackOnlyAHundredInsideTheFarDistance) {
    // One instance goes through the whole list because the far bit from the previous step decides
    // the next one. Going out takes more than 3000, coming back takes less than 2900, so a model
    // hovering near the limit does not flicker.
    CModelInstance instance;
    instance.ResetForUse();
    const SUnitViews views = StraightViews(3000.0f, 4000.0f, false);
    const struct {
        float nearest;
        float bias;
        bool far;
    } steps[] = {{2990.0f, 0.0f, false}, {3001.0f, 0.0f, true}, {2950.0f, 0.0f, true},
                 {2900.0f, 0.0f, true},  {2899.0f, 0.0f, false}, {3200.0f, 0.0f, true},
                 {2990.0f, 100.0f, false}};
    for (const auto& s : steps) {
        PlaceAt(instance, s.nearest + 10.0f);
        // The bias is taken off the distance: in the last step 2990 - 100 = 2890 is under 2900, so
        // a model that was far comes back.
        instance.halves[0].sortBias = s.bias;
        ClassifyInstanceForViews(views, instance);
        EXPECT_EQ((instance.halves[0].flags & 0x400) != 0, s.far) << s.nearest << " bias " << s.bias;
    }
}

TEST(UnitViewClassificationTest, OneViewLeavesTheSecondHiddenShadowlessAndFar) {
    for (const bool two : {false, true}) {
        CModelInstance instance;
        instance.ResetForUse();
        // A budget below 1 in the second view's fade must show up as the fade bit 0x20 and as the
        // alpha 0.5 of that view's colour, but not when there is a single view.
        instance.fades[1].budget = 0.5f;
        PlaceAt(instance, 500.0f, 1);
        SUnitViews views = StraightViews(5000.0f, 4000.0f, two);
        views.parity = 1;
        ClassifyInstanceForViews(views, instance);
        const SModelFrameHalf& half = instance.halves[1];
        EXPECT_EQ(instance.halves[0].flags, 0u) << "only the parity's half is written";
        EXPECT_EQ(half.flags & 0x4u, 0u);
        EXPECT_EQ(half.flags & 0x40u, 0u) << "drawn and shadowed in view 0";
        if (!two) {
            // View 1 uses the bit just above view 0's: hidden 0x4 and 0x8, shadowless 0x40 and
            // 0x80, far 0x400 and 0x800. With one view, all three of the second view's bits are
            // set, so a reader of the half finds nothing to draw there.
            EXPECT_EQ(half.flags & 0x888u, 0x888u);
        } else {
            EXPECT_EQ(half.flags & 0x888u, 0u);
            EXPECT_NE(half.flags & 0x20u, 0u) << "faded in view 1";
            EXPECT_FLOAT_EQ(half.viewColours[1].w, 0.5f);
            // Axis depth is measured to the centre, 500, not to the nearest corner at 490.
            EXPECT_FLOAT_EQ(half.axisDepth[1], 500.0f);
        }
    }
}

TEST(UnitViewClassificationTest, ShadowsCullingAndForcedHiding) {
    const struct {
        const char* what;
        float z;
        float x;
        float y;
        std::uint32_t setFlags;
        std::uint32_t clearFlags;
        std::uint32_t expected;  // of 0x4 | 0x40 | 0x400
    } cases[] = {
        {"inside, within shadow distance + 50", 4050.0f, 0.0f, 0.0f, 0, 0, 0},
        {"beyond shadow distance + 50", 4051.0f, 0.0f, 0.0f, 0, 0, 0x40},
        {"not a caster", 500.0f, 0.0f, 0.0f, 0, 0x800, 0x40},
        {"outside the view", 500.0f, 2000.0f, 0.0f, 0, 0, 0x4 | 0x40},
        {"no frustum test: never hidden", 500.0f, 2000.0f, 0.0f, 0, 0x8, 0x40},
        {"forced hidden", 500.0f, 0.0f, 0.0f, 0x4000, 0, 0x4 | 0x40},
        {"above the view", 500.0f, 0.0f, 600.0f, 0, 0, 0x4 | 0x40},
        {"a tall box reaches down into it", 500.0f, 0.0f, 600.0f, 0x1000, 0, 0},
    };
    for (const auto& c : cases) {
        CModelInstance instance;
        instance.ResetForUse();
        // The rows change the draw flags that ResetForUse sets up: casting (0x800) and the frustum
        // test (0x8) are on by default and are removed, while forced hiding (0x4000) and the tall
        // box (0x1000) are added.
        instance.drawFlags = (instance.drawFlags | c.setFlags) & ~c.clearFlags;
        PlaceAt(instance, c.z);
        // PlaceAt writes a whole new matrix, so x and y have to be set after it.
        instance.halves[0].matrices[1].m[3][0] = c.x;
        instance.halves[0].matrices[1].m[3][1] = c.y;
        ClassifyInstanceForViews(StraightViews(5000.0f, 4000.0f, false), instance);
        EXPECT_EQ(instance.halves[0].flags & (0x4 | 0x40 | 0x400), c.expected) << c.what;
    }
}

// ---- model set-up ----

class UnitModelObjectTest : public CModelTest {
protected:
    void TearDown() override {
        // The objects let go of their models before the models are released, and the base class
        // shuts down last, after everything taken from its heap has been given back.
        for (CPooledModelObject* object : {&body, &part}) object->ReleaseModel();
        for (zuno::CModelData* model : models) {
            // One test hangs a table from its own stack on a model. That table is gone by now, so
            // the pointer is cleared before the release can follow it.
            model->meshGroups = nullptr;
            model->Release();
        }
        CModelTest::TearDown();
    }
    // Registers a model for release in TearDown, so a test need not release it even when it stops
    // early at an ASSERT. A null model is reported and handed back, but not stored.
    zuno::CModelData* Keep(zuno::CModelData* model) {
        EXPECT_NE(model, nullptr);
        if (model != nullptr) models.push_back(model);
        return model;
    }

    std::vector<zuno::CModelData*> models;
    CPooledModelObject body;
    CPooledModelObject part;
};

TEST_F(UnitModelObjectTest, APartGetsItsClothWithTheGamesLimitsAndItsDefaults) {
    zuno::CModelData* cloth = Keep(Load(content::WriteModel(content::SampleClothModelFile())));
    zuno::CModelData* plain = Keep(Load(content::WriteSampleModel()));
    ASSERT_TRUE(InitModelObjectWithCloth(&body, plain, nullptr, &heap, nullptr));
    EXPECT_EQ(body.clothSet, nullptr) << "a model without cloth records";
    // Values that differ from the defaults are put in first; otherwise the checks below could pass
    // without the set-up resetting anything.
    part.settings.partFlags = 0xFF;
    part.settings.drawMode = 5;
    ASSERT_TRUE(InitModelObjectWithCloth(&part, cloth, nullptr, &heap, &body));
    ASSERT_NE(part.clothSet, nullptr);
    EXPECT_EQ(part.record.linked, &body.record);
    EXPECT_EQ(part.record.linkIndex, -1);
    // Without this the loop over the cloths would pass on an empty set.
    ASSERT_GT(part.clothSet->clothCount, 0u);
    for (std::uint32_t i = 0; i < part.clothSet->clothCount; ++i) {
        const zuno::CClothObject& object = *part.clothSet->cloths[i];
        EXPECT_EQ(object.hardLinearLimit, 1.296e9f);
        EXPECT_EQ(object.hardAngularLimit, 7994379.5f);
        EXPECT_NE(object.flags & zuno::CClothBaseObject::kHardLimit, 0u);
    }
    const SPartDrawSettings& s = part.settings;
    EXPECT_EQ(s.maskScale, 20.0f);
    EXPECT_EQ(s.channelColor[0], 1.0f);
    EXPECT_EQ(s.blinkAlpha, 1.0f);
    EXPECT_EQ(s.patternStrength, 1.0f);
    EXPECT_EQ(s.drawMode, 0);
    EXPECT_EQ(s.textureChoice, 2);
    EXPECT_EQ(s.partFlags, 0xF8u) << "only the low three bits are cleared";

    // Set up again: the old cloth set goes (the heap balances at the end).
    ASSERT_TRUE(InitModelObjectWithCloth(&part, cloth, nullptr, &heap, nullptr));
    EXPECT_NE(part.clothSet, nullptr);
    // No body was given this time, so the link from the first set-up must be cleared and not kept.
    EXPECT_EQ(part.record.linked, nullptr);
}

TEST_F(UnitModelObjectTest, TheFirstPartBeyondTheBodyGivesTheSkeletonFlags) {
    const struct {
        std::uint32_t skeletons;
        std::uint32_t flags;
        std::uint32_t multi;
    } cases[] = {{1, 0, 0}, {2, CModelInstance::kStateMayCastShadow, 1},
                 {3, CModelInstance::kStateMayCastShadow | CModelInstance::kStateThreeBoneSets, 1}};
    zuno::S_MESH_GROUP_TABLE table = {};
    zuno::CModelData* model = Keep(zuno::CModelData::CreateEmpty(&heap));
    // The count is read through this table, so changing listCounts[0] in the loop changes what the
    // same model reports.
    model->meshGroups = &table;
    part.SetModel(model, nullptr);
    for (const auto& c : cases) {
        CModelInstance instance;
        // Starts at 1 so that the single-skeleton row shows the value being cleared, not just left
        // at zero.
        instance.multiSkeleton = 1;
        table.listCounts[0] = c.skeletons;
        instance.parts[0] = &body;  // the body does not count
        // Slots 1 and 2 stay unfilled, so the search has to pass over them to reach the part in
        // slot 3.
        instance.parts[3] = &part;
        UpdateSkeletonCountFlags(instance);
        EXPECT_EQ(instance.stateFlags, c.flags) << c.skeletons;
        EXPECT_EQ(instance.multiSkeleton, c.multi) << c.skeletons;
    }
    CModelInstance bodyOnly;
    bodyOnly.multiSkeleton = 1;
    // This part's model still reports three skeletons, but in slot 0 it stands as the body and is
    // ignored, so the 1 set beforehand remains.
    bodyOnly.parts[0] = &part;
    UpdateSkeletonCountFlags(bodyOnly);
    EXPECT_EQ(bodyOnly.multiSkeleton, 1u) << "no part beyond the body: nothing changes";
}
