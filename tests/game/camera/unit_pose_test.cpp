#include "game/camera/unit_pose.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "engine/scene/model_object.h"
#include "game/camera/hit_volume_set.h"
#include "game/render/model_instance.h"
#include "game/render/model_pools.h"
#include "game/unit/unit.h"

namespace {

using zuno::S_MATRIX44;
using zuno::S_POSE_BONE;
using zuno::S_VECTOR4;

constexpr std::int32_t kBones = 4;
constexpr float kPi = 3.14159265f;

S_MATRIX44 Identity() {
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

// A unit with a four-bone chain (each bone the previous one's child) posed at rest, bone i at (0, 10 i, 0).
struct PosedUnit {
    PosedUnit() {
        unit->upVector = {0.0f, 1.0f, 0.0f, 0.0f};
        unit->identity.scale = 1.0f;
        unit->identity.height = 100.0f;
        unit->identity.radius = 20.0f;
        for (std::int32_t i = 0; i < kBones; ++i) {
            pose[i] = {{1, 1, 1, 0}, {0, 0, 0, 1}, {0, 10.0f * i, 0, 1}};
            const std::int16_t parent = static_cast<std::int16_t>(i - 1);
            std::memcpy(palette.boneStates + 2 * i, &parent, sizeof parent);
            bones[i] = Identity();
            bones[i].m[3][1] = 10.0f * i;
        }
        palette.matrices[0] = reinterpret_cast<float*>(pose);
        instance.boneMap = &palette;
        instance.binding.boneCount = kBones;
        instance.binding.current = bones;
        unit->model.instance = &instance;
    }
    ~PosedUnit() { unit->model.instance = nullptr; }

    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
    alignas(16) S_POSE_BONE pose[kBones];
    S_MATRIX44 bones[kBones];
    CBonePalette palette;
    CModelInstance instance;
};

void ExpectVector(const S_VECTOR4& v, float x, float y, float z, float tolerance = 1e-4f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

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
        const S_VECTOR4& t = posed.pose[2].translation;
        EXPECT_FLOAT_EQ(t.x, c.translation.x) << c.name;
        EXPECT_FLOAT_EQ(t.y, c.translation.y) << c.name;
        EXPECT_FLOAT_EQ(t.z, c.translation.z) << c.name;
        EXPECT_FLOAT_EQ(t.w, c.translation.w) << c.name;
    }
}

TEST(UnitPoseTest, RotationsTurnAboutTheBonesOwnOrTheModelsAxes) {
    const float half = std::sin(kPi / 4);
    {
        // In the bone's frame: a quarter about the bone's X after its parent's quarter about Y.
        PosedUnit posed;
        posed.pose[1].rotation = {0.0f, half, 0.0f, half};
        BoneAdjustment& entry = posed.unit->boneAdjustments[3];
        entry.bone = 2;
        entry.angles[0] = kPi / 2;
        entry.flags = BoneAdjustment::kEnabled | BoneAdjustment::kRotate | BoneAdjustment::kRotateInBoneFrame;
        posed.unit->boneAdjustmentMask = 1u << 3;
        PostProcessUnitPose(*posed.unit, nullptr);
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
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
    }
}

TEST(UnitPoseTest, AStruckVolumeShakesItsBoneByTheFramesRandomWords) {
    PosedUnit posed;
    CUnit& unit = *posed.unit;
    auto volumes = std::make_unique<CHitVolumeSet>();
    for (HitVolume& volume : volumes->volumes) volume.kind = HitVolume::kEmpty;
    volumes->volumes[0].kind = HitVolume::kSphere;
    volumes->volumes[1].kind = HitVolume::kCapsule;
    volumes->volumes[2].kind = HitVolume::kSphere;
    volumes->boneIndex[0] = 1;
    volumes->boneIndex[1] = 2;
    volumes->boneIndex[2] = kBones;  // past the skeleton: ignored
    volumes->shakeTimes[0] = 0.3f;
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
        unit.model.hitVolumeRow = c.hitVolumes ? reinterpret_cast<const std::uint8_t*>(&c) : nullptr;
        const SForceSource source = {{0, 0, 0, 1}, {0, 0, 1, 0}, 1.0f, 0.01f, 2.0f, c.disabled};
        ApplyForceField(unit, source);
        EXPECT_FLOAT_EQ(unit.localLightColour.w, c.w) << c.distance;
        EXPECT_NEAR(unit.localLightColour.z, c.push, 1e-6f) << c.distance;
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
    for (int frame = 1; frame <= limit; ++frame)
        if (UpdateDetachedPart(slot, 0, bones, 0, floor, 1.0f, 1.0f / 60.0f) && frame > 1) return frame;
    return -1;
}

DetachedPart PendingPart(std::uint32_t flags) {
    DetachedPart slot = {};
    slot.bone = 3;
    slot.velocity = {0.0f, 1.0f, 0.0f, 0.0f};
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
    const int frames = FramesToFinish(shortFlight, posed.bones, -1.0e6f, 100);
    EXPECT_GE(frames, 19);
    EXPECT_LE(frames, 20);
    EXPECT_GT(shortFlight.flightTime, 0.3f);
    EXPECT_LE(shortFlight.flightTime - 1.0f / 60.0f, 0.3f);
    EXPECT_NE(shortFlight.flags & DetachedPart::kFinished, 0u);
    // Thrown straight up it still spins about a level axis, and its bone stays a number.
    EXPECT_FLOAT_EQ(shortFlight.spinAxis.y, 0.0f);
    EXPECT_FALSE(std::isnan(posed.bones[3].m[0][0]));

    // Otherwise it falls 0.8 a frame squared: up at 17.5, after k frames it is 17.5 k - 0.4 k (k - 1) above
    // its start, below it first at k = 45, where it lands on a floor at its start height.
    PosedUnit fresh;
    DetachedPart fall = PendingPart(0);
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
    for (const auto& c : cases) {
        slot.flightTime = c.flightTime;
        UpdateDetachedPart(slot, 0, &bone, 0, 0.0f, 1.0f, 0.05f);
        EXPECT_NEAR(slot.alpha, c.alpha, 1e-5f) << c.flightTime;
    }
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
    unit.detachedPart.part = 5;
    unit.removedPartMask = unit.flyingPartMask = 1u << 5;
    unit.frameTime = 0.2f;
    for (int frame = 0; frame < 3; ++frame) UpdateDetachedParts(unit, unit.frameTime, posed.bones, kBones);
    EXPECT_NE(unit.detachedPart.flags & DetachedPart::kFinished, 0u);
    EXPECT_EQ(unit.flyingPartMask, 0u);
    EXPECT_EQ(unit.removedPartMask, 1u << 5);
    // Finished and removed: no longer moved.
    const S_VECTOR4 at = unit.detachedPart.position;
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
    UnitPostMotionStep(nullptr, unit);
    ExpectVector(unit.liftedCentre, 1.0f, 50.0f, 2.0f);
    EXPECT_FLOAT_EQ(unit.liftedCentre.w, 1.0f);
    unit.position.y = 80.0f;
    UnitPostMotionStep(nullptr, unit);
    EXPECT_FLOAT_EQ(unit.liftedCentre.y, 80.0f);
    // A unit that skips its update keeps its force.
    unit.stateFlags.words[1] |= CUnit::kState1SkipUpdate;
    unit.localLightColour = {0, 0, 0, 1};
    const SForceSource far = {{1000, 0, 0, 1}, {0, 0, 1, 0}, 1.0f, 1.0f, 1.0f, 0};
    UnitPostMotionStep(&far, unit);
    EXPECT_FLOAT_EQ(unit.localLightColour.w, 1.0f);
}

TEST(UnitPoseTest, TheWorldMatrixStandsTheModelAtTheDisplayPosition) {
    PosedUnit posed;
    CUnit& unit = *posed.unit;
    unit.facing = {0.0f, 0.0f, 0.0f, 0.0f};
    unit.identity.scale = 2.0f;
    unit.basePosition = {10.0f, 0.0f, 20.0f, 1.0f};
    unit.position = {10.0f, 50.0f, 20.0f, 1.0f};
    BuildUnitWorldMatrix(unit, 1);
    ExpectVector(unit.facing, 0.0f, 0.0f, 1.0f);
    const S_MATRIX44& world = posed.instance.halves[1].matrices[0];
    EXPECT_NEAR(world.m[2][2], 2.0f, 1e-5f);
    EXPECT_NEAR(world.m[1][1], 2.0f, 1e-5f);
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
    unit.facing = {0.0f, 1.0f, 1.0f, 0.0f};
    BuildUnitWorldMatrix(unit, 0);
    const S_MATRIX44& level = posed.instance.halves[0].matrices[0];
    EXPECT_NEAR(level.m[2][1], 0.0f, 1e-5f);
    EXPECT_NEAR(level.m[2][2], 1.0f, 1e-5f);
}

}  // namespace
