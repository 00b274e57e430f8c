/*
 * Turns keyframed motion curves into bone matrices by way of a pose. The sampling functions
 * convert the player's frame to a 16.16 time once, map each track to a bone and evaluate its
 * curves into that bone's record; the blending functions sample into copies and mix those into the
 * pose. ComposeLocalBoneMatrices then rebuilds the matrices from the pose, and ComposeBoneMatrices
 * multiplies them in place down the skeleton. The last step needs fresh local matrices each time:
 * run twice on the same ones, it would apply every parent again.
 */
#include "game/render/motion_sampling.h"

#include <cmath>

#include "math/matrix_math.h"
#include "math/vector_math.h"
#include "platform/d3d9/d3dx9_math.h"
#include "engine/scene/model_object.h"
#include "engine/scene/motion_data.h"

using zuno::CMotionData2;
using zuno::S_MATRIX44;
using zuno::S_POSE_BONE;
using zuno::S_VECTOR4;

namespace {

// The bone a track drives, or -1 when its id lies past the map or maps outside the skeleton.
std::int32_t TrackBone(const CMotionData2& motion, std::uint32_t track, const SSkeletonBinding& skeleton) {
    const std::uint32_t id = motion.GetChannelBone(track);
    if (id >= static_cast<std::uint32_t>(skeleton.boneMapLength)) return -1;
    const std::int32_t bone = skeleton.boneMap[id];
    // Callers skip a track on -1, which keeps a motion made for a larger skeleton from writing
    // past the pose array.
    return bone >= 0 && bone < skeleton.boneCount ? bone : -1;
}

S_VECTOR4 SampleCurve(const CMotionData2& motion, const std::uint8_t* curve, std::int32_t time16, float w) {
    // The curve fills x, y and z only, so the caller chooses w: 1 for a translation, 0 for a
    // rotation vector, the existing word for a scale.
    S_VECTOR4 value{0.0f, 0.0f, 0.0f, w};
    FindCurveSegment(&value.x, motion, curve, time16);
    return value;
}

float Mix(float a, float b, float u) {
    // Weight 0 gives a and 1 gives b: Mix(2, 6, 0.25) is 1.5 + 1.5 = 3.
    return a * (1.0f - u) + b * u;
}

void Multiply(S_MATRIX44* out, const S_MATRIX44& a, const S_MATRIX44& b) {
    d3d9::D3DXMatrixMultiply(reinterpret_cast<d3d9::D3DXMATRIX*>(out),
                             reinterpret_cast<const d3d9::D3DXMATRIX*>(&a),
                             reinterpret_cast<const d3d9::D3DXMATRIX*>(&b));
}

// The parent of bone i, or -1 for a root: parents always come before their children.
std::int32_t ParentOf(const SSkeletonBinding& skeleton, std::int32_t i) {
    if (i == 0 || skeleton.parents == nullptr) return -1;
    const std::int32_t parent = skeleton.parents[i];
    // A parent index at or above the bone's own counts as none: parent 5 for bone 3 gives -1. The
    // in-place loops below rely on this, since a parent's matrix is then finished before its child
    // reads it.
    return parent >= 0 && parent < i ? parent : -1;
}

// Rows 0 to 2 made unit length, each length kept in the row's fourth column times the given scale.
void SplitScale(S_MATRIX44* m, const float* inherited) {
    for (int r = 0; r < 3; ++r) {
        float* row = m->m[r];
        const float length = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
        // A row scaled to nothing stays zero instead of dividing by zero.
        const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
        row[0] *= inverse;
        row[1] *= inverse;
        row[2] *= inverse;
        // A row of length 2 under an inherited scale of 1.5 becomes a unit row with 3 in its
        // fourth column.
        row[3] = length * inherited[r];
    }
}

// child x parent on rotations alone: the child's translation stretched by the parent's kept scale, the
// child's own kept scale carried into the result.
void MultiplyKeepingScale(S_MATRIX44* child, const S_MATRIX44& parent) {
    // The fourth columns hold scales at this point, not matrix terms, so they are set aside and
    // zeroed for the product, then the child's are put back.
    const float kept[3] = {child->m[0][3], child->m[1][3], child->m[2][3]};
    S_MATRIX44 a = *child;
    S_MATRIX44 b = parent;
    for (int r = 0; r < 3; ++r) {
        // The parent's rows are unit length and no longer stretch the offset, so its scale is
        // applied here: a child 10 along the parent's x, under a kept scale of 2, sits at 20.
        a.m[3][r] *= parent.m[r][3];
        a.m[r][3] = 0.0f;
        b.m[r][3] = 0.0f;
    }
    Multiply(child, a, b);
    for (int r = 0; r < 3; ++r) child->m[r][3] = kept[r];
}

}  // namespace

std::int32_t MotionSampleTime(const CMotionData2& motion, float frame) {
    return motion.GetFrameTime(frame);
}

std::uint32_t FindCurveSegment(float* out, const CMotionData2& motion, const std::uint8_t* curve,
                               std::int32_t time16) {
    const std::uint32_t segment = motion.FindSegment(curve, time16);
    motion.EvaluateSegment(out, curve, segment, time16);
    return segment;
}

void SampleBoneCurves(S_POSE_BONE* record, const CMotionData2& motion, std::uint32_t track,
                      std::int32_t time16) {
    const CMotionData2::SCurves curves = motion.FindCurves(track);
    // A track without a rotation curve keeps the rotation it had: a made-up rotation would shear the bone.
    if (curves.rotation != nullptr) {
        const S_VECTOR4 vector = SampleCurve(motion, curves.rotation, time16, 0.0f);
        CMotionData2::RotationVectorToQuaternion(&record->rotation, &vector);
    }
    if (curves.translation != nullptr)
        record->translation = SampleCurve(motion, curves.translation, time16, 1.0f);
    // The scale's w is passed through because it holds the bone's parent rather than a scale.
    if (curves.scale != nullptr) record->scale = SampleCurve(motion, curves.scale, time16, record->scale.w);
}

void SampleMotionIntoPose(const SMotionPlayerFrame& player, const SSkeletonBinding& skeleton) {
    if (player.motion == nullptr) return;
    const CMotionData2& motion = *player.motion;
    const std::int32_t time16 = MotionSampleTime(motion, player.frame);
    for (std::uint32_t track = 0; track < motion.GetChannelCount(); ++track) {
        const std::int32_t bone = TrackBone(motion, track, skeleton);
        // Bones that no track drives keep what the pose held, so the pose must hold valid records
        // before the call.
        if (bone >= 0) SampleBoneCurves(&skeleton.pose[bone], motion, track, time16);
    }
}

S_VECTOR4 SampleRootTrack(const SMotionPlayerFrame& player, const CMotionData2& motion) {
    S_POSE_BONE record{};
    if (motion.GetChannelCount() > 0)
        SampleBoneCurves(&record, motion, 0, MotionSampleTime(motion, player.frame));
    return record.translation;
}

void BlendMotionIntoPose(const SMotionPlayerFrame& player, const SSkeletonBinding& skeleton,
                         bool keepRootHeightA, bool keepRootHeightB) {
    if (player.motion == nullptr) return;
    const CMotionData2& motion = *player.motion;
    const std::int32_t time16 = MotionSampleTime(motion, player.frame);
    const float u = player.blendWeight;
    for (std::uint32_t track = 0; track < motion.GetChannelCount(); ++track) {
        const std::int32_t bone = TrackBone(motion, track, skeleton);
        if (bone < 0) continue;
        S_POSE_BONE& pose = skeleton.pose[bone];
        // Starting from the current pose means that a component without a curve blends with itself
        // and doesn't drift toward zero.
        S_POSE_BONE sample = pose;
        SampleBoneCurves(&sample, motion, track, time16);
        pose.scale = {Mix(pose.scale.x, sample.scale.x, u), Mix(pose.scale.y, sample.scale.y, u),
                      Mix(pose.scale.z, sample.scale.z, u), pose.scale.w};
        const float rootY = sample.translation.y;
        pose.translation = {Mix(pose.translation.x, sample.translation.x, u),
                            Mix(pose.translation.y, sample.translation.y, u),
                            Mix(pose.translation.z, sample.translation.z, u), pose.translation.w};
        // With pose height 10, sample height 14 and weight 0.25 the mix gives 11; either option
        // replaces that with 14. Only bone 0 is treated this way.
        if (bone == 0 && (keepRootHeightA || keepRootHeightB)) pose.translation.y = rootY;
        QuaternionSlerpApprox(&pose.rotation, &pose.rotation, &sample.rotation, u);
        // ComposeLocalBoneMatrices expects a unit quaternion; another length would distort the
        // rows it builds.
        NormalizeQuaternion(&pose.rotation, &pose.rotation);
    }
}

void BlendTwoMotionsIntoPose(const SMotionPlayerFrame& player, const SSkeletonBinding& skeleton) {
    if (player.motion == nullptr) return;
    const CMotionData2& a = *player.motion;
    const CMotionData2* b = player.secondMotion;
    const std::int32_t timeA = MotionSampleTime(a, player.frame);
    // Without a second motion the time goes unused: fromB stays the current pose, and motion A
    // blends over that.
    const std::int32_t timeB = b != nullptr ? MotionSampleTime(*b, player.secondFrame) : 0;
    const float u = player.blendWeight;
    for (std::uint32_t track = 0; track < a.GetChannelCount(); ++track) {
        const std::int32_t bone = TrackBone(a, track, skeleton);
        if (bone < 0) continue;
        S_POSE_BONE& pose = skeleton.pose[bone];
        S_POSE_BONE fromA = pose;
        S_POSE_BONE fromB = pose;
        SampleBoneCurves(&fromA, a, track, timeA);
        // Tracks are paired by number and the bone comes from A's map alone, so both motions need
        // the same track order. Where B has fewer tracks, the current pose stands in for it.
        if (b != nullptr && track < b->GetChannelCount()) SampleBoneCurves(&fromB, *b, track, timeB);
        // The weight counts toward A: 1 gives A's scale and 0 gives B's.
        pose.scale = {Mix(fromB.scale.x, fromA.scale.x, u), Mix(fromB.scale.y, fromA.scale.y, u),
                      Mix(fromB.scale.z, fromA.scale.z, u), fromB.scale.w};
        QuaternionSlerpApprox(&pose.rotation, &fromB.rotation, &fromA.rotation, u);
        // Only motion A carries the unit across the ground.
        const bool root = bone == 0;
        // For the root, A's x of 4 at weight 0.25 gives 1, whatever B's x is; height is still
        // mixed from both.
        pose.translation = {root ? fromA.translation.x * u : Mix(fromB.translation.x, fromA.translation.x, u),
                            Mix(fromB.translation.y, fromA.translation.y, u),
                            root ? fromA.translation.z * u : Mix(fromB.translation.z, fromA.translation.z, u),
                            fromB.translation.w};
    }
}

void ComposeLocalBoneMatrices(const SSkeletonBinding& skeleton) {
    for (std::int32_t i = 0; i < skeleton.boneCount; ++i) {
        const S_POSE_BONE& record = skeleton.pose[i];
        const S_VECTOR4& s = record.scale;
        const auto [x, y, z, w] = record.rotation;
        const S_VECTOR4& t = record.translation;
        S_MATRIX44& m = skeleton.matrices[i];
        // Scale multiplies whole rows, so it acts along the bone's own axes before the rotation. A
        // quarter turn about z has z = w = 0.7071, which makes this term 0 and the next 1: the
        // bone's x axis then points along y.
        m.m[0][0] = (1.0f - 2.0f * (y * y + z * z)) * s.x;
        m.m[0][1] = 2.0f * (x * y + w * z) * s.x;
        m.m[0][2] = 2.0f * (x * z - w * y) * s.x;
        m.m[0][3] = 0.0f;
        m.m[1][0] = 2.0f * (x * y - w * z) * s.y;
        m.m[1][1] = (1.0f - 2.0f * (z * z + x * x)) * s.y;
        m.m[1][2] = 2.0f * (y * z + w * x) * s.y;
        m.m[1][3] = 0.0f;
        m.m[2][0] = 2.0f * (x * z + w * y) * s.z;
        m.m[2][1] = 2.0f * (y * z - w * x) * s.z;
        m.m[2][2] = (1.0f - 2.0f * (x * x + y * y)) * s.z;
        m.m[2][3] = 0.0f;
        m.m[3][0] = t.x;
        m.m[3][1] = t.y;
        m.m[3][2] = t.z;
        m.m[3][3] = 1.0f;
    }
}

void ComposeBoneMatrices(const SSkeletonBinding& skeleton, const S_MATRIX44& root) {
    S_MATRIX44* bones = skeleton.matrices;
    const std::int32_t n = skeleton.boneCount;
    if (!skeleton.scaleCompensation) {
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t parent = ParentOf(skeleton, i);
            // Vectors are rows, so the child stands on the left. Ascending order means the parent
            // already includes its own ancestors.
            Multiply(&bones[i], bones[i], parent >= 0 ? bones[parent] : root);
        }
        return;
    }
    S_MATRIX44 rootCopy = root;
    constexpr float kOne[3] = {1.0f, 1.0f, 1.0f};
    SplitScale(&rootCopy, kOne);
    // First pass: scales accumulate down the chain in the fourth column while the rows become pure
    // directions. Axes are matched by index, so a parent's x scale reaches the child's x however
    // the child is turned.
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t parent = ParentOf(skeleton, i);
        const S_MATRIX44& above = parent >= 0 ? bones[parent] : rootCopy;
        const float inherited[3] = {above.m[0][3], above.m[1][3], above.m[2][3]};
        SplitScale(&bones[i], inherited);
    }
    // Second pass: only unit rows are multiplied, so an uneven parent scale can't skew a rotated
    // child.
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t parent = ParentOf(skeleton, i);
        MultiplyKeepingScale(&bones[i], parent >= 0 ? bones[parent] : rootCopy);
    }
    // Last pass: scale returns to the rows only after every child has read its parent, and the
    // fourth column goes back to the 0 an affine matrix needs.
    for (std::int32_t i = 0; i < n; ++i) {
        for (int r = 0; r < 3; ++r) {
            float* row = bones[i].m[r];
            row[0] *= row[3];
            row[1] *= row[3];
            row[2] *= row[3];
            row[3] = 0.0f;
        }
    }
}
