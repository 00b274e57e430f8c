// A unit's working pose from its "_A2G" motions, and its bone matrices from the pose: one bone's curves at a
// time, a whole motion sampled or blended into the pose, the root track for root motion, each bone's local
// matrix, and the matrices composed down the skeleton under a root matrix (optionally keeping each axis's
// scale apart, so that a scaled parent moves its children without shearing them). Nothing allocates; one
// unit's pose job calls these on its own pose while the motions are shared read-only.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {
class CMotionData2;
struct S_POSE_BONE;
}  // namespace zuno

// What sampling reads of a unit's motion player: the motion, its frame and blend weight, and for a
// two-motion blend the second motion and its frame.
struct SMotionPlayerFrame {
    const zuno::CMotionData2* motion = nullptr;
    float frame = 0.0f;
    float blendWeight = 0.0f;
    const zuno::CMotionData2* secondMotion = nullptr;
    float secondFrame = 0.0f;
};

// A skeleton bound to its pose: the bone map (a motion's bone id to the bone, negative: none), each bone's
// parent (one not below its own index is a root), the working pose (48 bytes a bone; the scale's w word
// holds the parent, which sampling keeps) and the bone matrices (row vectors, translation in row 3).
struct SSkeletonBinding {
    std::int32_t boneCount = 0;
    bool scaleCompensation = false;
    const std::int16_t* boneMap = nullptr;
    std::int32_t boneMapLength = 0;
    const std::int16_t* parents = nullptr;
    zuno::S_POSE_BONE* pose = nullptr;
    zuno::S_MATRIX44* matrices = nullptr;
};

// The 16.16 frame of a player frame: min(length x 65,536, trunc(frame x rate x 65,536)).
std::int32_t MotionSampleTime(const zuno::CMotionData2& motion, float frame);
// The curve's x, y, z at the 16.16 time into out; answers the segment (key) it used.
std::uint32_t FindCurveSegment(float* out, const zuno::CMotionData2& motion, const std::uint8_t* curve,
                               std::int32_t time16);
// The track's rotation (as a quaternion from its rotation vector), translation (w 1) and scale into the
// record; what the track has no curve for stays as it was.
void SampleBoneCurves(zuno::S_POSE_BONE* record, const zuno::CMotionData2& motion, std::uint32_t track,
                      std::int32_t time16);
// Every track whose bone maps into the skeleton, sampled straight into its record.
void SampleMotionIntoPose(const SMotionPlayerFrame& player, const SSkeletonBinding& skeleton);
// Track 0 sampled into a cleared record: its translation (x, y, z, w).
zuno::S_VECTOR4 SampleRootTrack(const SMotionPlayerFrame& player, const zuno::CMotionData2& motion);
// The motion blended into the pose by the player's blend weight; with either keep-root-height option the
// root's height is the sample's.
void BlendMotionIntoPose(const SMotionPlayerFrame& player, const SSkeletonBinding& skeleton,
                         bool keepRootHeightA, bool keepRootHeightB);
// Motion A (the player's frame) over motion B (the second frame) by the blend weight; the root moves
// horizontally with motion A alone.
void BlendTwoMotionsIntoPose(const SMotionPlayerFrame& player, const SSkeletonBinding& skeleton);
// Every bone's local matrix from its record.
void ComposeLocalBoneMatrices(const SSkeletonBinding& skeleton);
// The local matrices composed down the skeleton under the root matrix, in place.
void ComposeBoneMatrices(const SSkeletonBinding& skeleton, const zuno::S_MATRIX44& root);
