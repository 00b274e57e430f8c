/*
 * Checks how motions drive a three-bone model, both through bone matrices and through editable
 * poses. The fixture writes small motions to bytes in memory, loads them back with the engine's
 * loaders, and points a model object at a matrix array prefilled with a marker. A test then
 * samples or blends and compares the result, so a bone that still holds the marker was not
 * written. The loading helpers keep ownership and TearDown releases it, so tests only borrow the
 * pointers.
 */
#include "engine/scene/motion_sampling.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "math/matrix_math.h"
#include "tests/engine/scene/model_fixture.h"
#include "tools/content/pool_file_writer.h"

namespace {

using zuno::S_MATRIX44;
using zuno::S_POSE_BONE;
using zuno::S_VECTOR4;

constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
constexpr S_MATRIX44 kMarker = {{{7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}}};

// One constant first-format curve per value.
std::vector<content::SMotionA1Curve> Constants(std::vector<float> values) {
    std::vector<content::SMotionA1Curve> curves;
    // The coefficients run from the highest power down to the constant, so a value in the last
    // place holds at each time. The 10 ends the segment and matches the length that Motion()
    // writes.
    for (float value : values) curves.push_back({{{0.0f, 0.0f, 0.0f, value}}, {10.0f}});
    return curves;
}

void ExpectMatrixNear(const S_MATRIX44& actual, const S_MATRIX44& expected, float tolerance) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << r << "," << c;
    }
}

// The sample model: bones 0, 1, 2 with global ids 0, 1, 2, bone 1 at (0, 50, 0), bone 2 at (0, 40, 0).
class MotionSamplingTest : public CModelTest {
protected:
    void SetUp() override {
        CModelTest::SetUp();
        if (HasFatalFailure()) return;
        model = Load(content::WriteSampleModel());
        ASSERT_NE(model, nullptr);
        object.modelData = model;
        // Bones 0 to 2 land in matrices[1] to matrices[3], which leaves matrices[0] at index -1 of
        // the object.
        object.boneMatrices = matrices + 1;
        for (S_MATRIX44& m : matrices) m = kMarker;
    }
    void TearDown() override {
        // Motions and model go before the base class is torn down, because the heap they were
        // loaded into belongs to it.
        for (zuno::CMotionResource* motion : motions) motion->Release();
        if (model != nullptr) model->Release();
        CModelTest::TearDown();
    }

    // Builds a motion with one track and length 10. A failed load is reported with EXPECT_NE,
    // since ASSERT cannot be used in a function that returns a value, so the caller must check for
    // null. The byte buffer dies on return, and later use relies on the loaded motion not pointing
    // into it.
    const zuno::CMotionData* Motion(std::vector<content::SMotionA1Channel> channels, std::uint8_t flags = 0) {
        content::SMotionA1 motion = content::MotionA1Head(10.0f, 0);
        motion.flags = flags;
        motion.tracks = {std::move(channels)};
        const std::vector<std::uint8_t> bytes = content::WriteMotionA1(motion);
        zuno::CMotionData* loaded =
            zuno::LoadMotionDataFromMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &heap);
        EXPECT_NE(loaded, nullptr);
        if (loaded != nullptr) motions.push_back(loaded);
        return loaded;
    }
    const zuno::CMotionData2* Motion2(const content::SMotionA2Content& motion) {
        const std::vector<std::uint8_t> bytes = content::WriteMotionA2Curves(motion);
        zuno::CMotionData2* loaded =
            zuno::LoadMotionData2FromMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &heap);
        EXPECT_NE(loaded, nullptr);
        if (loaded != nullptr) motions.push_back(loaded);
        return loaded;
    }

    zuno::CModelData* model = nullptr;
    zuno::S_MODEL_OBJECT object;
    S_MATRIX44 matrices[4];
    std::vector<zuno::CMotionResource*> motions;
};

TEST_F(MotionSamplingTest, SamplesAtClampedTimesAndSkipsBonesTheModelLacks) {
    // x of bone 1 runs 0 -> 10 over the length; bone 9 is not in the model.
    content::SMotionA1Channel moving = {1, 3, Constants({0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f})};
    // Curve 3 is x, after the three rotation curves. Its 10 is the linear coefficient, applied to
    // time divided by segment length, so time 5 gives 10 * 0.5 = 5.
    moving.curves[3] = {{{0.0f, 0.0f, 10.0f, 0.0f}}, {10.0f}};
    const zuno::CMotionData* motion = Motion({moving, {9, 3, Constants({0, 0, 0, 1, 1, 1})}});
    ASSERT_NE(motion, nullptr);
    const struct {
        float time;
        float x;
    } cases[] = {{-1.0f, 0.0f}, {5.0f, 5.0f}, {99.0f, 10.0f - 1.1920929e-5f}};
    for (const auto& c : cases) {
        zuno::SampleMotion(&object, motion, c.time, 0);
        EXPECT_NEAR(object.boneMatrices[1].m[3][0], c.x, 1e-4f) << c.time;
        EXPECT_FLOAT_EQ(object.boneMatrices[1].m[0][0], 1.0f);
    }
    // Zero tolerance, because a bone without a channel must keep its matrix bit for bit.
    ExpectMatrixNear(object.boneMatrices[0], kMarker, 0.0f);
    ExpectMatrixNear(object.boneMatrices[2], kMarker, 0.0f);
}

// Angles (x, y, z) and (x - pi, pi - y, z + pi) describe the same rotation. B's (3.1, 3.0, -3.1)
// becomes about (-0.04, 0.14, 0.04), which is much closer to A's (0.1, 0, 0), so the blend takes
// the short way. Halfway, x is about (0.1 - 0.04) / 2 = 0.03.
TEST_F(MotionSamplingTest, EulerBlendsTakeTheCloserEquivalentForm) {
    const zuno::CMotionData* a = Motion({{0, 1, Constants({0.1f, 0.0f, 0.0f})}});
    const zuno::CMotionData* b = Motion({{0, 1, Constants({3.1f, 3.0f, -3.1f})}});
    ASSERT_NE(b, nullptr);
    const float pi = 3.1415927f;
    const struct {
        float weight;
        S_VECTOR4 angles;
    } cases[] = {
        {0.0f, {0.1f, 0.0f, 0.0f, 0.0f}},
        {1.0f, {3.1f - pi, pi - 3.0f, -3.1f + pi, 0.0f}},
        {0.5f, {(0.1f + 3.1f - pi) / 2, (pi - 3.0f) / 2, (pi - 3.1f) / 2, 0.0f}},
    };
    const S_VECTOR4 one = {1, 1, 1, 1};
    const S_VECTOR4 none = {0, 0, 0, 1};
    for (const auto& c : cases) {
        zuno::BlendMotions(&object, a, b, 1.0f, 1.0f, c.weight, 0, 0);
        S_MATRIX44 expected;
        MakeMatrixFromScaleEulerTranslation(&expected, &one, &c.angles, &none);
        ExpectMatrixNear(object.boneMatrices[0], expected, 1e-5f);
    }
    // The equivalent form at weight 1 is the same rotation as B's own angles.
    S_MATRIX44 own;
    const S_VECTOR4 angles = {3.1f, 3.0f, -3.1f, 0.0f};
    MakeMatrixFromScaleEulerTranslation(&own, &one, &angles, &none);
    zuno::BlendMotions(&object, a, b, 1.0f, 1.0f, 1.0f, 0, 0);
    ExpectMatrixNear(object.boneMatrices[0], own, 1e-5f);
}

TEST_F(MotionSamplingTest, SelectorsPickEachBonesSource) {
    const zuno::CMotionData* a = Motion({{0, 3, Constants({0, 0, 0, 1, 0, 0})},
                                         {1, 3, Constants({0, 0, 0, 1, 0, 0})},
                                         {2, 3, Constants({0, 0, 0, 1, 0, 0})}});
    const zuno::CMotionData* b = Motion({{0, 3, Constants({0, 0, 0, 3, 0, 0})},
                                         {1, 3, Constants({0, 0, 0, 3, 0, 0})},
                                         {2, 3, Constants({0, 0, 0, 3, 0, 0})}});
    ASSERT_NE(b, nullptr);
    // 0 leaves the bone alone, 2 takes B and 3 blends by the weight, here 1 + 0.25 * (3 - 1) =
    // 1.5.
    const std::uint8_t selectors[] = {0, 2, 3};
    zuno::BlendMotionsPerBone(&object, a, b, selectors, 1.0f, 1.0f, 0.25f, 0, 0);
    ExpectMatrixNear(object.boneMatrices[0], kMarker, 0.0f);
    EXPECT_FLOAT_EQ(object.boneMatrices[1].m[3][0], 3.0f);
    EXPECT_FLOAT_EQ(object.boneMatrices[2].m[3][0], 1.5f);
}

// Unlike the first format, which skips an unknown bone and goes on, this one ends at it. Bone 7 is
// not in the model, so the channel for bone 2 behind it is not applied although the model has that
// bone.
TEST_F(MotionSamplingTest, SecondFormatStopsAtAMissingBone) {
    content::SMotionA2Content motion;
    motion.mapFlag = 1;
    content::SMotionA2Curve translation;
    translation.kind = zuno::kMotionA2TranslationCurve;
    translation.times = {0};
    // Here the constant term comes first, the reverse of the first format's order.
    translation.keys = {content::MotionA2Cubic{{{4.0f, 0.0f, 0.0f}, {}, {}, {}}}};
    motion.channels = {{0, {translation}}, {7, {translation}}, {2, {translation}}};
    const zuno::CMotionData2* loaded = Motion2(motion);
    ASSERT_NE(loaded, nullptr);
    zuno::SampleMotion2(&object, loaded, 0.5f);
    EXPECT_FLOAT_EQ(object.boneMatrices[0].m[3][0], 4.0f);
    ExpectMatrixNear(object.boneMatrices[2], kMarker, 0.0f);

    // Blending a motion with itself gives its own pose, scale from the bind record.
    zuno::BlendMotions2(&object, loaded, loaded, 0.5f, 0.5f, 0.5f);
    S_MATRIX44 expected = kIdentity;
    expected.m[3][0] = 4.0f;
    ExpectMatrixNear(object.boneMatrices[0], expected, 1e-6f);
}

TEST_F(MotionSamplingTest, PosesStartFromBindAndTakeEdits) {
    S_POSE_BONE pose[3];
    zuno::PoseFromBind(&object, pose);
    EXPECT_EQ(pose[1].translation.y, 50.0f);
    EXPECT_EQ(pose[2].rotation.w, 1.0f);
    const float twice[3] = {2.0f, 2.0f, 2.0f};
    const float quarter[4] = {0.0f, 0.70710677f, 0.0f, 0.70710677f};
    // Each edit holds a bone, an operation and its operands. Operation 3 scales the translation
    // (50 * 2 = 100), 8 gives the rotation, and 5 adds to the scale (1 + 2 = 3). Bone 9 does not
    // exist, so its edit must be passed over without stopping the ones after it.
    const zuno::S_POSE_EDIT edits[] = {{1, 3, twice}, {9, 1, twice}, {2, 8, quarter}, {0, 5, twice}};
    zuno::EditPose(&object, pose, 4, edits);
    EXPECT_EQ(pose[1].translation.y, 100.0f);
    EXPECT_FLOAT_EQ(pose[2].rotation.y, 0.70710677f);
    EXPECT_EQ(pose[0].scale.x, 3.0f);

    // No rotation is all zeros as a rotation vector, where the quaternion form has w = 1. The call
    // also overwrites the edit made to bone 2 above.
    zuno::RotationVectorPoseFromBind(&object, pose);
    EXPECT_EQ(pose[2].rotation.y, 0.0f);
    EXPECT_EQ(pose[2].rotation.w, 0.0f);

    // First-format poses: a sample replaces, a blend at 0.5 halves the way.
    const zuno::CMotionData* motion = Motion({{1, 4, Constants({0, 0, 0, 1, 4, 0, 0})}}, 0x20);
    ASSERT_NE(motion, nullptr);
    zuno::PoseFromBind(&object, pose);
    // The motion holds (4, 0, 0) and the bind pose (0, 50, 0), so halfway is (2, 25, 0). Both
    // rotations are the identity, and the blend must keep w at 1.
    zuno::PoseBlend(&object, pose, motion, 1.0f, 0.5f, 0);
    EXPECT_FLOAT_EQ(pose[1].translation.x, 2.0f);
    EXPECT_FLOAT_EQ(pose[1].translation.y, 25.0f);
    EXPECT_NEAR(pose[1].rotation.w, 1.0f, 1e-6f);
    zuno::PoseSample(&object, pose, motion, 1.0f, 0);
    EXPECT_FLOAT_EQ(pose[1].translation.x, 4.0f);
    EXPECT_FLOAT_EQ(pose[1].translation.w, 1.0f);
}

}  // namespace
