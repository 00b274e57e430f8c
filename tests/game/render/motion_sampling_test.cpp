/*
 * Writes small motions in memory, loads them and checks how their curves turn into bone poses and
 * matrices. A time becomes a fixed-point frame with 65536 units to a frame, that frame picks a
 * cubic segment by its key times, and the segment's value is stored or blended into the pose
 * records. The compose calls then build local matrices from the pose and chain them down the
 * parents, locals first. The binding made by Skeleton only points into the fixture's arrays, so
 * the tests read their results from pose and matrices.
 */
#include "game/render/motion_sampling.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "math/matrix_math.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/model_object.h"
#include "engine/scene/motion_data.h"
#include "platform/d3d9/d3dx9_math.h"
#include "tools/content/pool_file_writer.h"

namespace {

using content::MotionA2Cubic;
using content::SMotionA2Channel;
using content::SMotionA2Content;
using content::SMotionA2Curve;
using zuno::S_MATRIX44;
using zuno::S_POSE_BONE;
using zuno::S_VECTOR4;

constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// Unit scale, then the identity quaternion and a zero offset, both with w = 1. The w of the scale
// is a separate word that sampling has to leave alone.
constexpr S_POSE_BONE kRest = {{1, 1, 1, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}};

// A linear cubic from a to b over its segment.
MotionA2Cubic Line(std::array<float, 3> a, std::array<float, 3> b) {
    // Coefficients run from the constant term upwards: a, then b - a, then two zero terms. With t
    // going from 0 to 1 across the segment the value is a + (b - a)t, so a line from 2 to 3 gives
    // 2.5 at its middle.
    return MotionA2Cubic{{a, {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, {}, {}}};
}

// Each key holds the cubic of the segment that starts at the time with the same index. Times may
// be empty, in which case the single key covers the whole motion.
SMotionA2Curve Curve(std::uint16_t kind, std::vector<std::uint16_t> times, std::vector<MotionA2Cubic> keys) {
    SMotionA2Curve curve;
    curve.kind = kind;
    curve.times = std::move(times);
    curve.keys = std::move(keys);
    return curve;
}

void ExpectMatrixNear(const S_MATRIX44& actual, const S_MATRIX44& expected, float tolerance) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << r << "," << c;
    }
}

class MotionSamplingTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kHeap = 1 << 18;

    void SetUp() override { heap.Setup(buffer.get(), kHeap, 16); }
    void TearDown() override {
        // Every motion stored by Load is released before the check, so bytes still in use would
        // mean that loading or sampling held on to memory.
        for (zuno::CMotionData2* motion : motions) motion->Release();
        EXPECT_EQ(heap.BytesInUse(), 0);
    }

    const zuno::CMotionData2* Load(const SMotionA2Content& content) {
        // This buffer ends with the call while the motion is used long after it, so the tests rely
        // on the motion not pointing into it.
        const std::vector<std::uint8_t> bytes = content::WriteMotionA2Curves(content);
        zuno::CMotionData2* motion =
            zuno::LoadMotionData2FromMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &heap);
        // A fatal ASSERT needs a function returning void, so a failed load is only recorded here
        // and most callers assert on the pointer themselves.
        EXPECT_NE(motion, nullptr);
        if (motion != nullptr) motions.push_back(motion);
        return motion;
    }
    // A 60-frame motion at rate 1 (frames are player frames) of the given channels.
    const zuno::CMotionData2* Load(std::vector<SMotionA2Channel> channels) {
        SMotionA2Content content;
        content.frameRate = 1.0f;
        content.length = 60;
        content.channels = std::move(channels);
        return Load(content);
    }

    // Three bones in a row, ids 0..2 mapped to bones 0..2, id 3 to bone 7 (past the bone count).
    SSkeletonBinding Skeleton() {
        // Each call puts the pose back to rest, so a test that needs other starting values has to
        // set them after calling this.
        for (S_POSE_BONE& bone : pose) bone = kRest;
        SSkeletonBinding skeleton;
        skeleton.boneCount = 3;
        skeleton.boneMap = boneMap;
        // One more than the bone count: id 3 is inside the map yet leads to a bone the skeleton
        // does not have.
        skeleton.boneMapLength = 4;
        skeleton.parents = parents;
        skeleton.pose = pose;
        skeleton.matrices = matrices;
        return skeleton;
    }

    // Declared before the heap, so this memory is still there when the heap is destroyed.
    std::unique_ptr<std::uint8_t[]> buffer = std::make_unique<std::uint8_t[]>(kHeap);
    zuno::CMemoryAllocator heap;
    std::vector<zuno::CMotionData2*> motions;
    std::int16_t boneMap[4] = {0, 1, 2, 7};
    // Parents come before their children, which lets a single forward pass find each parent's
    // matrix finished; -1 marks the root.
    std::int16_t parents[3] = {-1, 0, 1};
    S_POSE_BONE pose[3] = {};
    S_MATRIX44 matrices[3] = {};
};

TEST_F(MotionSamplingTest, SampleTimeIsTheTruncatedFrameHeldAtTheLength) {
    SMotionA2Content content;
    content.frameRate = 30.0f;
    content.length = 60;
    const zuno::CMotionData2* motion = Load(content);
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(MotionSampleTime(*motion, 1.0f), 30 * 65536);
    // Half a frame gives 32768, so the fraction survives: truncation applies to the fixed-point
    // value, not to whole frames.
    EXPECT_EQ(MotionSampleTime(*motion, 0.5f / 30.0f), 32768);
    // 10 x 30 would be frame 300, which is held at the length of 60.
    EXPECT_EQ(MotionSampleTime(*motion, 10.0f), 60 * 65536);
}

TEST_F(MotionSamplingTest, BisectionPicksTheKeyAtOrBeforeTheFrame) {
    // x runs along each segment from its key index to the next, so the value shows the segment and the
    // local time: key times 0, 10, 20, 35, the last segment ending at the motion's end (60).
    const zuno::CMotionData2* motion =
        Load({{0,
               {Curve(zuno::kMotionA2TranslationCurve, {0, 10, 20, 35},
                      {Line({0, 0, 0}, {1, 0, 0}), Line({1, 0, 0}, {2, 0, 0}), Line({2, 0, 0}, {3, 0, 0}),
                       Line({3, 0, 0}, {4, 0, 0})})}}});
    ASSERT_NE(motion, nullptr);
    const std::uint8_t* curve = motion->FindCurves(0).translation;
    ASSERT_NE(curve, nullptr);
    // A frame equal to a key time belongs to the segment starting there, so 10 gives segment 1.
    // Frame 34 is 14/15 into [20, 35], hence 2.9333, and 47.5 is 12.5/25 into [35, 60], hence 3.5.
    // Frame 500 is held at 60 and gives the end of the last segment.
    const struct {
        float frame;
        std::uint32_t segment;
        float x;
    } cases[] = {{0.0f, 0, 0.0f},  {9.5f, 0, 0.95f},      {10.0f, 1, 1.0f}, {19.0f, 1, 1.9f},
                 {20.0f, 2, 2.0f}, {34.0f, 2, 2.933333f}, {35.0f, 3, 3.0f}, {47.5f, 3, 3.5f},
                 {60.0f, 3, 4.0f}, {500.0f, 3, 4.0f}};
    for (const auto& c : cases) {
        float value[3] = {};
        EXPECT_EQ(FindCurveSegment(value, *motion, curve, MotionSampleTime(*motion, c.frame)), c.segment)
            << c.frame;
        EXPECT_NEAR(value[0], c.x, 1e-4f) << c.frame;
    }
}

TEST_F(MotionSamplingTest, OneKeyRunsToTheEndAndNoKeysSpanTheWholeMotion) {
    const zuno::CMotionData2* motion =
        Load({{0,
               {Curve(zuno::kMotionA2TranslationCurve, {20}, {Line({0, 0, 0}, {4, 0, 0})}),
                Curve(zuno::kMotionA2ScaleCurve, {}, {Line({1, 1, 1}, {3, 1, 1})})}}});
    ASSERT_NE(motion, nullptr);
    const zuno::CMotionData2::SCurves curves = motion->FindCurves(0);
    float value[3] = {};
    // One key at 20: its only segment spans [20, 60].
    EXPECT_EQ(FindCurveSegment(value, *motion, curves.translation, MotionSampleTime(*motion, 40.0f)), 0u);
    // (40 - 20) / (60 - 20) = 0.5, and half of the way from 0 to 4 is 2.
    EXPECT_NEAR(value[0], 2.0f, 1e-5f);
    // No keys: [0, 60].
    EXPECT_EQ(FindCurveSegment(value, *motion, curves.scale, MotionSampleTime(*motion, 30.0f)), 0u);
    // 30 / 60 = 0.5, and half of the way from 1 to 3 is 2.
    EXPECT_NEAR(value[0], 2.0f, 1e-5f);
}

TEST_F(MotionSamplingTest, BoneCurvesGiveQuaternionTranslationAndScale) {
    // Rotation vector (0, pi/2, 0) -> a quarter turn about y.
    const float quarter = 1.5707964f;
    const zuno::CMotionData2* motion =
        Load({{0,
               {Curve(zuno::kMotionA2RotationCurve, {0}, {Line({0, quarter, 0}, {0, quarter, 0})}),
                Curve(zuno::kMotionA2TranslationCurve, {0}, {Line({1, 2, 3}, {1, 2, 3})}),
                Curve(zuno::kMotionA2ScaleCurve, {0}, {Line({2, 2, 2}, {2, 2, 2})})}},
              {1, {Curve(zuno::kMotionA2RotationCurve, {0}, {Line({0, 0, 0}, {0, 0, 0})})}},
              // No rotation curve: the record keeps its rotation.
              {2, {Curve(zuno::kMotionA2TranslationCurve, {0}, {Line({0, 5, 0}, {0, 5, 0})})}}});
    ASSERT_NE(motion, nullptr);
    const SSkeletonBinding skeleton = Skeleton();
    // Rest has 0 in this word, so 1 is used to make an overwrite visible.
    pose[0].scale.w = 1.0f;  // the parent word stays
    // A unit quaternion other than the identity (0.36 + 0.64 = 1), so a rotation reset to rest
    // would show.
    pose[2].rotation = {0.0f, 0.0f, 0.6f, 0.8f};
    SampleMotionIntoPose({motion, 10.0f}, skeleton);
    // A quaternion holds half the angle: both sin and cos of pi/4 are about 0.7071.
    EXPECT_NEAR(pose[0].rotation.y, std::sin(quarter / 2), 1e-3f);
    EXPECT_NEAR(pose[0].rotation.w, std::cos(quarter / 2), 1e-3f);
    EXPECT_FLOAT_EQ(pose[0].translation.z, 3.0f);
    EXPECT_FLOAT_EQ(pose[0].translation.w, 1.0f);
    EXPECT_FLOAT_EQ(pose[0].scale.x, 2.0f);
    EXPECT_FLOAT_EQ(pose[0].scale.w, 1.0f);
    const S_VECTOR4 none = {0.0f, 0.0f, 0.0f, 1.0f};
    // A rotation vector of length 0 has no axis to normalise, so the result has to be the identity
    // to the bit. memcmp would also tell -0 from 0.
    EXPECT_EQ(std::memcmp(&pose[1].rotation, &none, sizeof none), 0);
    EXPECT_FLOAT_EQ(pose[2].rotation.z, 0.6f);
    EXPECT_FLOAT_EQ(pose[2].rotation.w, 0.8f);
    EXPECT_FLOAT_EQ(pose[2].translation.y, 5.0f);
}

TEST_F(MotionSamplingTest, TracksOutsideTheMapOrSkeletonAreSkipped) {
    // Id 3 maps to bone 7 of a 3-bone skeleton; id 40 lies past the 4-entry map; id 1 maps to nothing.
    boneMap[1] = -1;
    const SMotionA2Curve move = Curve(zuno::kMotionA2TranslationCurve, {0}, {Line({9, 9, 9}, {9, 9, 9})});
    const zuno::CMotionData2* motion = Load({{3, {move}}, {40, {move}}, {1, {move}}});
    ASSERT_NE(motion, nullptr);
    const SSkeletonBinding skeleton = Skeleton();
    // All three calls run on the same pose, since none may write to it. Bone 7 would lie past the
    // 3-element array, so the bone count has to be checked as well as the map length.
    SampleMotionIntoPose({motion, 5.0f}, skeleton);
    BlendMotionIntoPose({motion, 5.0f, 0.5f}, skeleton, false, false);
    BlendTwoMotionsIntoPose({motion, 5.0f, 0.5f, motion, 5.0f}, skeleton);
    // Whole records are compared by their bytes, so even a rewritten w word would fail.
    for (const S_POSE_BONE& bone : pose) EXPECT_EQ(std::memcmp(&bone, &kRest, sizeof bone), 0);
}

TEST_F(MotionSamplingTest, RootTrackSamplesIntoAClearedRecord) {
    // Over 60 frames x grows by 1 and z by 2 per frame, so frame 30 gives 30 and 60.
    const zuno::CMotionData2* motion =
        Load({{0, {Curve(zuno::kMotionA2TranslationCurve, {0}, {Line({0, 0, 0}, {60, 0, 120})})}}});
    ASSERT_NE(motion, nullptr);
    const S_VECTOR4 root = SampleRootTrack({motion, 30.0f}, *motion);
    EXPECT_NEAR(root.x, 30.0f, 1e-3f);
    EXPECT_NEAR(root.z, 60.0f, 1e-3f);
    EXPECT_FLOAT_EQ(root.w, 1.0f);
}

TEST_F(MotionSamplingTest, BlendWeightsRunFromThePoseToTheSample) {
    const zuno::CMotionData2* motion =
        Load({{0,
               {Curve(zuno::kMotionA2RotationCurve, {0}, {Line({0, 1, 0}, {0, 1, 0})}),
                Curve(zuno::kMotionA2TranslationCurve, {0}, {Line({10, 20, 30}, {10, 20, 30})})}}});
    ASSERT_NE(motion, nullptr);
    S_VECTOR4 sampled;
    const S_VECTOR4 vector = {0.0f, 1.0f, 0.0f, 0.0f};
    // The expected value at full weight comes from the motion class's own conversion of a turn of
    // 1 radian about y.
    zuno::CMotionData2::RotationVectorToQuaternion(&sampled, &vector);
    // At weight 0.5 the turn is half of 1 radian, and its quaternion holds half of that again: sin
    // 0.25 and cos 0.25. With keepHeight the y value skips the blend and is the sample's 20, while
    // x and z are still halved to 5 and 15.
    const struct {
        float weight;
        bool keepHeight;
        S_VECTOR4 translation;
        S_VECTOR4 rotation;
    } cases[] = {
        {0.0f, false, {0, 0, 0, 1}, {0, 0, 0, 1}},
        {1.0f, false, {10, 20, 30, 1}, sampled},
        {0.5f, false, {5, 10, 15, 1}, {0, std::sin(0.25f), 0, std::cos(0.25f)}},
        {0.5f, true, {5, 20, 15, 1}, {0, std::sin(0.25f), 0, std::cos(0.25f)}},
    };
    for (const auto& c : cases) {
        // Rebuilt for each case, because a blend starts from whatever the pose holds; without the
        // reset every case would start from the previous result.
        const SSkeletonBinding skeleton = Skeleton();
        BlendMotionIntoPose({motion, 0.0f, c.weight}, skeleton, c.keepHeight, false);
        EXPECT_NEAR(pose[0].translation.x, c.translation.x, 1e-4f) << c.weight;
        EXPECT_NEAR(pose[0].translation.y, c.translation.y, 1e-4f) << c.weight;
        EXPECT_NEAR(pose[0].translation.z, c.translation.z, 1e-4f) << c.weight;
        EXPECT_FLOAT_EQ(pose[0].translation.w, 1.0f);
        EXPECT_NEAR(pose[0].rotation.y, c.rotation.y, 1e-3f) << c.weight;
        EXPECT_NEAR(pose[0].rotation.w, c.rotation.w, 1e-3f) << c.weight;
    }
}

TEST_F(MotionSamplingTest, TwoMotionBlendMovesTheRootAcrossWithMotionAAlone) {
    // Gives bones 0 and 1 the same constant offset, so any difference between their results comes
    // from how the root is treated.
    const auto moving = [](std::array<float, 3> at) {
        return std::vector<SMotionA2Channel>{
            {0, {Curve(zuno::kMotionA2TranslationCurve, {0}, {Line(at, at)})}},
            {1, {Curve(zuno::kMotionA2TranslationCurve, {0}, {Line(at, at)})}}};
    };
    const zuno::CMotionData2* a = Load(moving({10, 10, 10}));
    const zuno::CMotionData2* b = Load(moving({20, 20, 20}));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const SSkeletonBinding skeleton = Skeleton();
    BlendTwoMotionsIntoPose({a, 0.0f, 0.25f, b, 0.0f}, skeleton);
    // Root: x and z from A alone (10 x 0.25), y blended; bone 1 blended on all three.
    EXPECT_NEAR(pose[0].translation.x, 2.5f, 1e-4f);
    // The weight is motion A's share and B gets the rest: 0.25 x 10 + 0.75 x 20 = 17.5.
    EXPECT_NEAR(pose[0].translation.y, 17.5f, 1e-4f);
    EXPECT_NEAR(pose[0].translation.z, 2.5f, 1e-4f);
    EXPECT_NEAR(pose[1].translation.x, 17.5f, 1e-4f);
    EXPECT_NEAR(pose[1].translation.z, 17.5f, 1e-4f);
}

TEST_F(MotionSamplingTest, ComposedMatricesMatchTheSharedMaths) {
    SSkeletonBinding skeleton = Skeleton();
    // Turns of 45 degrees about y, 30 about x and 60 about z, written as sines and cosines of the
    // half angles. Three different axes make a swapped multiplication order visible.
    const S_VECTOR4 axis[3] = {{0.0f, 0.38268343f, 0.0f, 0.9238795f},
                               {0.25881904f, 0.0f, 0.0f, 0.9659258f},
                               {0.0f, 0.0f, 0.5f, 0.8660254f}};
    for (int i = 0; i < 3; ++i) {
        pose[i].rotation = axis[i];
        pose[i].translation = {1.0f + i, 2.0f * i, -3.0f, 1.0f};
        // The y scale goes 1, 1.5, 2. Uneven scales do not commute with rotations, so they also
        // show a wrong order.
        pose[i].scale = {1.0f, 1.0f + 0.5f * i, 1.0f, 0.0f};
    }
    S_MATRIX44 root = kIdentity;
    root.m[3][0] = 100.0f;
    S_MATRIX44 expected[3];
    for (int i = 0; i < 3; ++i) {
        // The expected result is local times parent, in bone order, so expected[i - 1] is already
        // complete when its child uses it. The multiplication writes over its first operand and
        // relies on that being allowed.
        MakeMatrixFromScaleQuatTranslation(&expected[i], &pose[i].scale, &pose[i].rotation,
                                           &pose[i].translation);
        const S_MATRIX44& parent = i == 0 ? root : expected[i - 1];
        d3d9::D3DXMatrixMultiply(reinterpret_cast<d3d9::D3DXMATRIX*>(&expected[i]),
                                 reinterpret_cast<const d3d9::D3DXMATRIX*>(&expected[i]),
                                 reinterpret_cast<const d3d9::D3DXMATRIX*>(&parent));
    }
    ComposeLocalBoneMatrices(skeleton);
    ComposeBoneMatrices(skeleton, root);
    for (int i = 0; i < 3; ++i) ExpectMatrixNear(matrices[i], expected[i], 1e-4f);

    // A parent index not below its own bone makes that bone a root.
    parents[2] = 2;
    ComposeLocalBoneMatrices(skeleton);
    // With an identity root, a bone treated as a root must come out equal to its own local matrix.
    ComposeBoneMatrices(skeleton, kIdentity);
    S_MATRIX44 local;
    MakeMatrixFromScaleQuatTranslation(&local, &pose[2].scale, &pose[2].rotation, &pose[2].translation);
    ExpectMatrixNear(matrices[2], local, 1e-5f);
}

TEST_F(MotionSamplingTest, ScaleCompensationStretchesChildOffsetsWithoutShear) {
    SSkeletonBinding skeleton = Skeleton();
    skeleton.boneCount = 2;
    skeleton.scaleCompensation = true;
    // Only x is stretched. An even scale would not shear a turned child, so it could not tell the
    // two modes apart.
    pose[0].scale = {2.0f, 1.0f, 1.0f, 0.0f};
    // The child turned 45 degrees about z, 10 along x from its parent.
    pose[1].rotation = {0.0f, 0.0f, 0.38268343f, 0.9238795f};
    pose[1].translation = {10.0f, 0.0f, 0.0f, 1.0f};
    ComposeLocalBoneMatrices(skeleton);
    ComposeBoneMatrices(skeleton, kIdentity);
    // The offset of 10 along x is doubled by the parent's x scale.
    EXPECT_NEAR(matrices[1].m[3][0], 20.0f, 1e-4f);
    EXPECT_NEAR(matrices[1].m[3][1], 0.0f, 1e-4f);
    // Its axes stay perpendicular (each scaled by the inherited factors): no shear.
    const float* x = matrices[1].m[0];
    // Both pointers lead into matrices[1], so after the second compose below they read the new
    // axes without being set again.
    const float* y = matrices[1].m[1];
    EXPECT_NEAR(x[0] * y[0] + x[1] * y[1] + x[2] * y[2], 0.0f, 1e-4f);
    // The child's x axis takes the factor 2 along its own direction, although it is turned 45
    // degrees from the parent's x.
    EXPECT_NEAR(std::hypot(x[0], x[1]), 2.0f, 1e-4f);
    for (int r = 0; r < 3; ++r) EXPECT_FLOAT_EQ(matrices[1].m[r][3], 0.0f);

    // Without it the parent's stretch shears the turned child.
    skeleton.scaleCompensation = false;
    // matrices holds composed results by now, so the locals are built anew before chaining them
    // again.
    ComposeLocalBoneMatrices(skeleton);
    ComposeBoneMatrices(skeleton, kIdentity);
    // The plain product doubles the x parts of the child's axes: (1.414, 0.707) and (-1.414,
    // 0.707). Their dot product is -2 + 0.5 = -1.5, far beyond the 0.1 asked for.
    EXPECT_GT(std::fabs(x[0] * y[0] + x[1] * y[1] + x[2] * y[2]), 0.1f);
}

}  // namespace
