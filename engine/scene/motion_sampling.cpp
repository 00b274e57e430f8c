/*
 * Turns motion samples into a model's bone matrices or into pose records, either replacing a
 * bone's value or mixing into it by a weight. Each motion pass finds the model's skeleton, holds
 * the time within the motion, walks the channels, maps each to a local bone and writes that bone's
 * element, so bones without a channel keep what they had. Matrix passes write the object's own
 * matrices; pose passes write the caller's array, which the blends also read, so it has to be
 * filled first, for example from the bind pose. A pose holds rotations either as quaternions or as
 * rotation vectors and must stay in one form from its filling to its last blend. No state is kept
 * here between calls.
 */
#include "engine/scene/motion_sampling.h"

#include <cmath>
#include <cstring>

#include "math/matrix_math.h"
#include "math/trigonometry.h"

namespace zuno {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kShortestAngle = 1.1920929e-5f;

// Borrowed view of the model's skeleton and bind bones. A local index below count is what the
// passes use for bind, the pose array and the bone matrices alike; a null skeleton means there is
// nothing to animate.
struct SBones {
    const S_MODEL_SKELETON* skeleton = nullptr;
    const S_SKELETON_BONE* bind = nullptr;
    std::uint32_t count = 0;
};

SBones BonesOf(const S_MODEL_OBJECT* object) {
    const S_MESH_GROUP* set = object->GetBoneSet();
    // Both cases answer an empty view, so callers test the skeleton alone.
    if (set == nullptr || set->skeleton == nullptr) return {};
    return {set->skeleton, set->bones, set->skeleton->poseBoneCount};
}

float ClampTime(const CMotionData* motion, float time) {
    // Written as a negated comparison so that a NaN time also becomes 0; time < 0 would let it
    // through.
    if (!(time >= 0.0f)) return 0.0f;
    return time > motion->GetLength() ? motion->GetLength() : time;
}

// The local bone of a first-format channel, or -1 when the model lacks it.
std::int32_t LocalBone(const SBones& bones, std::uint32_t id) {
    // The id is global to the skeleton's map, and the map's answer is checked against the pose
    // bone count because callers index arrays with it unchecked.
    const std::int32_t local = bones.skeleton->MapBone(id);
    return local >= 0 && static_cast<std::uint32_t>(local) < bones.count ? local : -1;
}

// The local bone of second-format channel i, or -1 where the pass stops.
std::int32_t LocalBone2(const SBones& bones, const CMotionData2* motion, std::uint32_t channel) {
    // With the map flag set the channel names a global bone that goes through the skeleton's map;
    // without it the number already is the local index. Either way it passes the same range check.
    const std::uint32_t id = motion->GetChannelBone(channel);
    const std::int32_t local =
        motion->GetMapFlag() != 0 ? bones.skeleton->MapBone(id) : static_cast<std::int32_t>(id);
    return local >= 0 && static_cast<std::uint32_t>(local) < bones.count ? local : -1;
}

S_VECTOR4 Vector3(const float* v, float w) {
    return {v[0], v[1], v[2], w};
}

S_VECTOR4 Vector4(const float* v) {
    return {v[0], v[1], v[2], v[3]};
}

// Mixes all four components, w included: weight 0 gives a, weight 1 gives b. The weight is not
// clamped, so values outside 0 to 1 extrapolate.
S_VECTOR4 Lerp(const S_VECTOR4& a, const S_VECTOR4& b, float w) {
    return {a.x * (1.0f - w) + b.x * w, a.y * (1.0f - w) + b.y * w, a.z * (1.0f - w) + b.z * w,
            a.w * (1.0f - w) + b.w * w};
}

S_VECTOR4* NormalizeDouble(S_VECTOR4* q) {
    // The squares, sum and root are formed in double, so rounding to float happens once, when the
    // quotients are stored. The quaternion must not be zero, as its length is the divisor.
    const double length =
        std::sqrt(double{q->x} * q->x + double{q->y} * q->y + double{q->z} * q->z + double{q->w} * q->w);
    *q = {static_cast<float>(q->x / length), static_cast<float>(q->y / length),
          static_cast<float>(q->z / length), static_cast<float>(q->w / length)};
    return q;
}

// A sampled channel as a local matrix: quaternion channels in the scale or plain form, Euler ones scaled
// or as Rx Ry Rz alone.
void MatrixOfSample(S_MATRIX44* out, const S_MOTION_SAMPLE& sample, bool quaternion, bool scaleForm) {
    // Unit scale stands in when the scale form is off, which lets the Euler branch below use one
    // function for both cases.
    const S_VECTOR4 scale = scaleForm ? Vector3(sample.scale, 1.0f) : S_VECTOR4{1.0f, 1.0f, 1.0f, 1.0f};
    const S_VECTOR4 rotation = Vector4(sample.rotation);
    // The fourth word is forced to 1, since a translation taken from the bind bone brings its own
    // w.
    const S_VECTOR4 translation = Vector3(sample.translation, 1.0f);
    if (quaternion && scaleForm) {
        MakeMatrixFromScaleQuatTranslation(out, &scale, &rotation, &translation);
    } else if (quaternion) {
        MakeMatrixFromQuatTranslation(out, &rotation, &translation);
    } else {
        MakeMatrixFromScaleEulerTranslation(out, &scale, &rotation, &translation);
    }
}

// Both channels at their own clamped times into one matrix.
void BlendChannels(S_MATRIX44* out, const CMotionData* a, const CMotionData* b, const std::uint8_t* channelA,
                   const std::uint8_t* channelB, const S_SKELETON_BONE* bind, float timeA, float timeB,
                   float w) {
    S_MOTION_SAMPLE sa;
    S_MOTION_SAMPLE sb;
    // Each motion is clamped to its own length, so a shorter one holds its end while the other
    // still runs. Parts a channel lacks come from the same bind bone on both sides.
    a->SampleChannel(&sa, channelA, bind, ClampTime(a, timeA));
    b->SampleChannel(&sb, channelB, bind, ClampTime(b, timeB));
    const S_VECTOR4 scale = Lerp(Vector3(sa.scale, 1.0f), Vector3(sb.scale, 1.0f), w);
    const S_VECTOR4 translation = Lerp(Vector3(sa.translation, 1.0f), Vector3(sb.translation, 1.0f), w);
    // A's flag alone chooses the rotation form for both samples, so B has to store its rotations
    // in the same form as A.
    if ((a->GetFlags() & kMotionA1AllQuaternions) != 0) {
        const S_VECTOR4 qa = Vector4(sa.rotation);
        const S_VECTOR4 qb = Vector4(sb.rotation);
        S_VECTOR4 q;
        QuaternionSlerpApprox(&q, &qa, &qb, w);
        // The slerp is not of unit length: the factor 2 / |q|^2 keeps the rotation a rotation.
        const float s = 2.0f / (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        // Example: q = (0, 0, 0.5, 0.5) has |q|^2 = 0.5, so s = 4, zz = 1 and wz = 1. The first
        // row becomes (0, 1, 0) before scaling, a quarter turn about z, just as the normalised
        // quaternion would give without taking a root.
        const float xx = q.x * q.x * s, yy = q.y * q.y * s, zz = q.z * q.z * s;
        const float xy = q.x * q.y * s, xz = q.x * q.z * s, yz = q.y * q.z * s;
        const float wx = q.w * q.x * s, wy = q.w * q.y * s, wz = q.w * q.z * s;
        *out = {{{(1.0f - (yy + zz)) * scale.x, (xy + wz) * scale.x, (xz - wy) * scale.x, 0.0f},
                 {(xy - wz) * scale.y, (1.0f - (xx + zz)) * scale.y, (yz + wx) * scale.y, 0.0f},
                 {(xz + wy) * scale.z, (yz - wx) * scale.z, (1.0f - (xx + yy)) * scale.z, 0.0f},
                 {translation.x, translation.y, translation.z, 1.0f}}};
        return;
    }
    // Euler triples can be far apart in numbers yet describe nearby rotations, so B may be
    // rewritten before the angles are mixed one by one.
    const S_VECTOR4 ea = Vector3(sa.rotation, 0.0f);
    S_VECTOR4 eb = Vector3(sb.rotation, 0.0f);
    // The same rotation with y mirrored through pi/2; taken when it lies closer to A's angles.
    const S_VECTOR4 other = {eb.x >= 0.0f ? eb.x - kPi : eb.x + kPi, eb.y >= 0.0f ? kPi - eb.y : -kPi - eb.y,
                             eb.z >= 0.0f ? eb.z - kPi : eb.z + kPi, 0.0f};
    // Summed angle distance of B as stored less that of its mirrored form; a tie keeps B as it is.
    // Example: A (0, 3, 0) and B (3, 0.2, 3) give other of about (-0.14, 2.94, -0.14) and a gain
    // of about 8.46, so the mixing runs over a short path instead of turning x and z by almost
    // half a turn.
    const float gain = std::fabs(eb.x - ea.x) - std::fabs(other.x - ea.x) + std::fabs(eb.y - ea.y) -
                       std::fabs(other.y - ea.y) + std::fabs(eb.z - ea.z) - std::fabs(other.z - ea.z);
    if (gain > 0.0f) eb = other;
    const S_VECTOR4 angles = Lerp(ea, eb, w);
    MakeMatrixFromScaleEulerTranslation(out, &scale, &angles, &translation);
}

}  // namespace

// Overwrites the matrices of the bones the track names. The scale form is used when either the
// skeleton or the motion asks for it, and it holds for the whole pass.
void SampleMotion(S_MODEL_OBJECT* object, const CMotionData* motion, float time, std::uint32_t track) {
    const SBones bones = BonesOf(object);
    if (bones.skeleton == nullptr || object->boneMatrices == nullptr) return;
    const float t = ClampTime(motion, time);
    const bool scaleForm = bones.skeleton->HasScale() || (motion->GetFlags() & kMotionA1HasScale) != 0;
    const bool allQuaternions = (motion->GetFlags() & kMotionA1AllQuaternions) != 0;
    const std::uint32_t count = motion->GetTrackChannelCount(track);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t id = 0;
        const std::uint8_t* channel = motion->GetChannel(track, i, &id);
        // A null channel becomes -1 here, and the test below relies on that: it stops at local < 0
        // before the kind is read through the pointer.
        const std::int32_t local = channel != nullptr ? LocalBone(bones, id) : -1;
        // Channels of kinds that carry no bone values leave the matrix.
        if (local < 0 || motion->GetChannelKind(channel) > kMotionA1LastBoneKind) continue;
        S_MOTION_SAMPLE sample;
        // The call has to stay left of the ||. With the flag first, a motion of quaternions alone
        // would short-circuit it and leave the sample unfilled.
        const bool quaternion =
            motion->SampleChannel(&sample, channel, &bones.bind[local], t) || allQuaternions;
        MatrixOfSample(&object->boneMatrices[local], sample, quaternion, scaleForm);
    }
}

// Per-bone choice between two motions: selector 1 takes A, 2 takes B, 3 blends both by the weight,
// and another value leaves the matrix alone. Without selectors each bone is blended.
void BlendMotionsPerBone(S_MODEL_OBJECT* object, const CMotionData* a, const CMotionData* b,
                         const std::uint8_t* selectors, float timeA, float timeB, float weight,
                         std::uint32_t trackA, std::uint32_t trackB) {
    const SBones bones = BonesOf(object);
    if (bones.skeleton == nullptr || object->boneMatrices == nullptr) return;
    const bool quaternion = (a->GetFlags() & kMotionA1AllQuaternions) != 0;
    const std::uint32_t count = a->GetTrackChannelCount(trackA);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t id = 0;
        const std::uint8_t* channelA = a->GetChannel(trackA, i, &id);
        // Channels are paired by index, and B's bone id is not asked for. Both tracks therefore
        // have to list the same bones in the same order; A's id decides which matrix is written.
        const std::uint8_t* channelB = b->GetChannel(trackB, i, nullptr);
        const std::int32_t local = channelA != nullptr && channelB != nullptr ? LocalBone(bones, id) : -1;
        if (local < 0 || a->GetChannelKind(channelA) > kMotionA1LastBoneKind ||
            b->GetChannelKind(channelB) > kMotionA1LastBoneKind) {
            continue;
        }
        // Indexed by the global bone id, not the local index, so the table must reach the largest
        // id the track uses.
        const std::uint8_t selector = selectors != nullptr ? selectors[id] : 3;
        const S_SKELETON_BONE* bind = &bones.bind[local];
        S_MATRIX44* out = &object->boneMatrices[local];
        if (selector == 3) {
            BlendChannels(out, a, b, channelA, channelB, bind, timeA, timeB, weight);
        } else if (selector == 1 || selector == 2) {
            // A single motion is sampled at its own time, always in the scale form, so the weight
            // plays no part here.
            const CMotionData* motion = selector == 1 ? a : b;
            S_MOTION_SAMPLE sample;
            motion->SampleChannel(&sample, selector == 1 ? channelA : channelB, bind,
                                  ClampTime(motion, selector == 1 ? timeA : timeB));
            MatrixOfSample(out, sample, quaternion, true);
        }
    }
}

void BlendMotions(S_MODEL_OBJECT* object, const CMotionData* a, const CMotionData* b, float timeA,
                  float timeB, float weight, std::uint32_t trackA, std::uint32_t trackB) {
    BlendMotionsPerBone(object, a, b, nullptr, timeA, timeB, weight, trackA, trackB);
}

// Channels are taken in order up to the first one without a local bone; the bones of later
// channels keep their matrices.
void SampleMotion2(S_MODEL_OBJECT* object, const CMotionData2* motion, float time) {
    const SBones bones = BonesOf(object);
    if (bones.skeleton == nullptr || object->boneMatrices == nullptr) return;
    // Converted once for the whole pass into 16.16 frames: 0.5 s at 30 frames per second is frame
    // 15, stored as 15 x 65536 = 983040.
    const std::int32_t time16 = motion->GetFrameTime(time);
    for (std::uint32_t i = 0; i < motion->GetChannelCount(); ++i) {
        const std::int32_t local = LocalBone2(bones, motion, i);
        if (local < 0) break;
        motion->SampleMatrix(&object->boneMatrices[local], i, time16, &bones.bind[local]);
    }
}

// Blends in rotation-vector form through a temporary record, then builds the matrix from it.
// Channels are paired by index with A naming the bone, so both motions need the same channel
// order.
void BlendMotions2(S_MODEL_OBJECT* object, const CMotionData2* a, const CMotionData2* b, float timeA,
                   float timeB, float weight) {
    const SBones bones = BonesOf(object);
    if (bones.skeleton == nullptr || object->boneMatrices == nullptr) return;
    const std::int32_t timeA16 = a->GetFrameTime(timeA);
    const std::int32_t timeB16 = b->GetFrameTime(timeB);
    // The shorter motion sets the range, which keeps the index valid in both.
    const std::uint32_t count =
        a->GetChannelCount() < b->GetChannelCount() ? a->GetChannelCount() : b->GetChannelCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t local = LocalBone2(bones, a, i);
        if (local < 0) break;
        S_POSE_BONE record;
        // A has to come first: it fills the uninitialised record, into which B is then mixed by
        // the weight.
        a->SampleRotationVectorPose(&record, i, timeA16, &bones.bind[local]);
        b->BlendRotationVectorPose(&record, i, timeB16, weight, &bones.bind[local]);
        // The identity stays in place when the blended vector is too short to name a turning axis.
        // The vector's length is its angle, so almost no rotation is lost.
        S_MATRIX44 rotation = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        const S_VECTOR4 v = record.rotation;
        if (std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) > kShortestAngle) {
            S_VECTOR4 q;
            CMotionData2::RotationVectorToQuaternion(&q, &v);
            MatrixFromQuaternion(&rotation, &q);
        }
        S_MATRIX44& out = object->boneMatrices[local];
        const float scale[3] = {record.scale.x, record.scale.y, record.scale.z};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) out.m[r][c] = rotation.m[r][c] * scale[c];
            out.m[r][3] = 0.0f;
        }
        // Translation sits in the fourth row, as in BlendChannels. Together with the loop above
        // this sets all sixteen elements, so nothing of the earlier matrix remains.
        out.m[3][0] = record.translation.x;
        out.m[3][1] = record.translation.y;
        out.m[3][2] = record.translation.z;
        out.m[3][3] = 1.0f;
    }
}

// Mixes a motion into a pose already filled with quaternion rotations. Selector 3 blends by the
// weight, 2 replaces the record whatever the weight, and others leave it; the selectors are
// indexed by global bone id.
void PoseBlendPerBone(S_MODEL_OBJECT* object, S_POSE_BONE* pose, const CMotionData* motion,
                      const std::uint8_t* selectors, float time, float weight, std::uint32_t track) {
    const SBones bones = BonesOf(object);
    // Bone matrices are not needed here, since only the pose array is written.
    if (bones.skeleton == nullptr) return;
    const float t = ClampTime(motion, time);
    const std::uint32_t count = motion->GetTrackChannelCount(track);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t id = 0;
        const std::uint8_t* channel = motion->GetChannel(track, i, &id);
        const std::int32_t local = channel != nullptr ? LocalBone(bones, id) : -1;
        if (local < 0 || motion->GetChannelKind(channel) > kMotionA1LastBoneKind) continue;
        const std::uint8_t selector = selectors != nullptr ? selectors[id] : 3;
        if (selector != 2 && selector != 3) continue;
        S_MOTION_SAMPLE sample;
        motion->SampleChannel(&sample, channel, &bones.bind[local], t);
        S_POSE_BONE& record = pose[local];
        // Carries the record's own scale w through, so replacing the record below does not change
        // that word.
        const S_VECTOR4 scale = Vector3(sample.scale, record.scale.w);
        const S_VECTOR4 rotation = Vector4(sample.rotation);
        const S_VECTOR4 translation = Vector4(sample.translation);
        if (selector == 2) {
            record = {scale, rotation, translation};
            continue;
        }
        const float w = weight;
        // Example: a scale of 2 in the record, 4 in the sample and a weight of 0.25 give 2 x 0.75
        // + 4 x 0.25 = 2.5. The w is kept instead of mixed, unlike the translation's.
        record.scale = {record.scale.x * (1.0f - w) + scale.x * w, record.scale.y * (1.0f - w) + scale.y * w,
                        record.scale.z * (1.0f - w) + scale.z * w, record.scale.w};
        record.translation = Lerp(record.translation, translation, w);
        QuaternionSlerpApprox(&record.rotation, &record.rotation, &rotation, w);
        // The approximate slerp does not return unit length, and the result is the input of the
        // next blend, so without this step the error would build up over layered motions.
        NormalizeDouble(&record.rotation);
    }
}

// Replaces the records of the bones the track names; others keep their values, so a complete pose
// needs a fill beforehand.
void PoseSample(S_MODEL_OBJECT* object, S_POSE_BONE* pose, const CMotionData* motion, float time,
                std::uint32_t track) {
    const SBones bones = BonesOf(object);
    if (bones.skeleton == nullptr) return;
    const float t = ClampTime(motion, time);
    const std::uint32_t count = motion->GetTrackChannelCount(track);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t id = 0;
        const std::uint8_t* channel = motion->GetChannel(track, i, &id);
        const std::int32_t local = channel != nullptr ? LocalBone(bones, id) : -1;
        if (local < 0 || motion->GetChannelKind(channel) > kMotionA1LastBoneKind) continue;
        S_MOTION_SAMPLE sample;
        motion->SampleChannel(&sample, channel, &bones.bind[local], t);
        S_POSE_BONE& record = pose[local];
        // Three floats only: a sampled scale has no fourth value, and the record's scale w stays.
        std::memcpy(&record.scale, sample.scale, 3 * sizeof(float));
        // The four words are stored as they come, with no conversion from Euler angles, so the
        // motion has to supply quaternions.
        record.rotation = Vector4(sample.rotation);
        record.translation = Vector4(sample.translation);
    }
}

void PoseBlend(S_MODEL_OBJECT* object, S_POSE_BONE* pose, const CMotionData* motion, float time, float weight,
               std::uint32_t track) {
    PoseBlendPerBone(object, pose, motion, nullptr, time, weight, track);
}

namespace {

// The per-channel operation of a pose pass. The vector pair works on records whose rotations are
// rotation vectors, the other pair on quaternions.
enum class EPose2 { kSample, kBlend, kSampleVector, kBlendVector };

// Shared loop behind the second-format pose functions, which differ in operation, weight and
// selectors. The sampling operations ignore the weight.
void RunPose2(S_MODEL_OBJECT* object, S_POSE_BONE* pose, const CMotionData2* motion,
              const std::uint8_t* selectors, float time, float weight, EPose2 operation) {
    const SBones bones = BonesOf(object);
    if (bones.skeleton == nullptr) return;
    const std::int32_t time16 = motion->GetFrameTime(time);
    for (std::uint32_t i = 0; i < motion->GetChannelCount(); ++i) {
        const std::int32_t local = LocalBone2(bones, motion, i);
        // Ends the pass instead of skipping, so records of later channels stay untouched.
        if (local < 0) break;
        EPose2 run = operation;
        if (selectors != nullptr) {
            // Here the table is indexed by local bone, unlike the first-format passes, which use
            // the global id. 2 replaces the record, 3 runs the requested operation, others skip
            // the bone. As 2 always writes a quaternion, selectors suit only the quaternion
            // operations.
            if (selectors[local] == 2) {
                run = EPose2::kSample;
            } else if (selectors[local] != 3) {
                continue;
            }
        }
        const S_SKELETON_BONE* bind = &bones.bind[local];
        switch (run) {
            case EPose2::kSample:
                motion->SamplePose(&pose[local], i, time16, bind);
                break;
            case EPose2::kBlend:
                motion->BlendPose(&pose[local], i, time16, weight, bind);
                break;
            case EPose2::kSampleVector:
                motion->SampleRotationVectorPose(&pose[local], i, time16, bind);
                break;
            case EPose2::kBlendVector:
                motion->BlendRotationVectorPose(&pose[local], i, time16, weight, bind);
                break;
        }
    }
}

}  // namespace

void PoseSample2(S_MODEL_OBJECT* object, S_POSE_BONE* pose, const CMotionData2* motion, float time) {
    RunPose2(object, pose, motion, nullptr, time, 0.0f, EPose2::kSample);
}

void PoseBlend2(S_MODEL_OBJECT* object, S_POSE_BONE* pose, const CMotionData2* motion, float time,
                float weight) {
    RunPose2(object, pose, motion, nullptr, time, weight, EPose2::kBlend);
}

void PoseBlend2PerBone(S_MODEL_OBJECT* object, S_POSE_BONE* pose, const CMotionData2* motion,
                       const std::uint8_t* selectors, float time, float weight) {
    RunPose2(object, pose, motion, selectors, time, weight, EPose2::kBlend);
}

// Writes rotation vectors, so later blends into this pose should go through
// RotationVectorPoseBlend2, not PoseBlend2.
void RotationVectorPoseSample2(S_MODEL_OBJECT* object, S_POSE_BONE* pose, const CMotionData2* motion,
                               float time) {
    RunPose2(object, pose, motion, nullptr, time, 0.0f, EPose2::kSampleVector);
}

void RotationVectorPoseBlend2(S_MODEL_OBJECT* object, S_POSE_BONE* pose, const CMotionData2* motion,
                              float time, float weight) {
    RunPose2(object, pose, motion, nullptr, time, weight, EPose2::kBlendVector);
}

// Fills the first poseBoneCount records, which the array must have room for; without a skeleton
// the pose is left as it is.
void PoseFromBind(S_MODEL_OBJECT* object, S_POSE_BONE* pose) {
    const SBones bones = BonesOf(object);
    // The copy below is bytewise, so the two types need the same member order as well as the same
    // size, and only the size is checked here.
    static_assert(sizeof(S_POSE_BONE) == sizeof(S_SKELETON_BONE));
    if (bones.skeleton != nullptr) std::memcpy(pose, bones.bind, sizeof(S_POSE_BONE) * bones.count);
}

void RotationVectorPoseFromBind(S_MODEL_OBJECT* object, S_POSE_BONE* pose) {
    PoseFromBind(object, pose);
    const SBones bones = BonesOf(object);
    // Overwrites the quaternions just copied with their vector form, reading from the bind bones.
    // Without a skeleton the count is 0 and nothing runs.
    for (std::uint32_t i = 0; i < bones.count; ++i)
        CMotionData2::QuaternionToRotationVector(&pose[i].rotation, &bones.bind[i].rotation);
}

// Applies edits in array order, so several edits of one bone build on each other: setting x to 1
// and then adding 0.5 leaves 1.5. Bones are named by global id; entries for bones the model lacks
// are skipped.
void EditPose(S_MODEL_OBJECT* object, S_POSE_BONE* pose, std::uint32_t count, const S_POSE_EDIT* entries) {
    const SBones bones = BonesOf(object);
    if (bones.skeleton == nullptr) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        const S_POSE_EDIT& edit = entries[i];
        const std::int32_t local = LocalBone(bones, edit.bone);
        if (local < 0) continue;
        S_POSE_BONE& record = pose[local];
        const float* v = edit.value;
        // Operations 1 to 3 act on the translation and 4 to 6 on the scale, each as set, add and
        // multiply, which is why the cases pair up. For 7 to 9 this pointer goes unused.
        float* target = edit.operation <= 3 ? &record.translation.x : &record.scale.x;
        switch (edit.operation) {
            case 1:
            case 4:
                for (int c = 0; c < 3; ++c) target[c] = v[c];
                break;
            case 2:
            case 5:
                for (int c = 0; c < 3; ++c) target[c] += v[c];
                break;
            case 3:
            case 6:
                for (int c = 0; c < 3; ++c) target[c] *= v[c];
                break;
            case 7:
                record.rotation = Vector4(v);
                break;
            case 8: {
                const S_VECTOR4 value = Vector4(v);
                // The edit is the right operand here and the left one in case 9. Quaternion
                // products depend on order, so the two cases apply the edit on opposite sides of
                // the bone's rotation.
                QuaternionMultiply(&record.rotation, &record.rotation, &value);
                break;
            }
            case 9: {
                const S_VECTOR4 value = Vector4(v);
                QuaternionMultiply(&record.rotation, &value, &record.rotation);
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace zuno
