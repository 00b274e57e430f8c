// Motions turned into a model object's bone data: the local matrices of the bones a motion's channels
// name, or a pose (one record per pose bone). First-format channels find their bones through the skeleton's
// id map and a channel whose bone the model lacks is skipped; second-format channels map their bones only
// with the motion's map flag, and the first channel whose bone is missing ends the pass. Blends pair the
// channels of two motions by position. Per-bone selectors are indexed by the global bone id (first format)
// or the local bone (second format): 1 motion A alone, 2 motion B alone (for poses: the sample replaces
// the record), 3 the blend, anything else leaves the bone. Nothing allocates; the worker thread of the
// model update channel calls these.
#pragma once

#include <cstdint>

#include "engine/scene/model_object.h"
#include "engine/scene/motion_data.h"

namespace zuno {

// One pose edit: a global bone id, an operation (1-3 translation =, +=, x=; 4-6 scale =, +=, x=; 7 rotation
// =, 8 rotation x value, 9 value x rotation) and its value (three or four floats).
struct S_POSE_EDIT {
    std::uint16_t bone;
    std::uint8_t operation;
    const float* value;
};

void SampleMotion(S_MODEL_OBJECT* object, const CMotionData* motion, float time, std::uint32_t track);
void BlendMotions(S_MODEL_OBJECT* object, const CMotionData* a, const CMotionData* b, float timeA,
                  float timeB, float weight, std::uint32_t trackA, std::uint32_t trackB);
void BlendMotionsPerBone(S_MODEL_OBJECT* object, const CMotionData* a, const CMotionData* b,
                         const std::uint8_t* selectors, float timeA, float timeB, float weight,
                         std::uint32_t trackA, std::uint32_t trackB);
void SampleMotion2(S_MODEL_OBJECT* object, const CMotionData2* motion, float time);
void BlendMotions2(S_MODEL_OBJECT* object, const CMotionData2* a, const CMotionData2* b, float timeA,
                   float timeB, float weight);

void PoseSample(S_MODEL_OBJECT* object, S_POSE_BONE* pose, const CMotionData* motion, float time,
                std::uint32_t track);
void PoseBlend(S_MODEL_OBJECT* object, S_POSE_BONE* pose, const CMotionData* motion, float time, float weight,
               std::uint32_t track);
void PoseBlendPerBone(S_MODEL_OBJECT* object, S_POSE_BONE* pose, const CMotionData* motion,
                      const std::uint8_t* selectors, float time, float weight, std::uint32_t track);
void PoseSample2(S_MODEL_OBJECT* object, S_POSE_BONE* pose, const CMotionData2* motion, float time);
void PoseBlend2(S_MODEL_OBJECT* object, S_POSE_BONE* pose, const CMotionData2* motion, float time,
                float weight);
void PoseBlend2PerBone(S_MODEL_OBJECT* object, S_POSE_BONE* pose, const CMotionData2* motion,
                       const std::uint8_t* selectors, float time, float weight);
// A copy of the skeleton's bone records.
void PoseFromBind(S_MODEL_OBJECT* object, S_POSE_BONE* pose);
void EditPose(S_MODEL_OBJECT* object, S_POSE_BONE* pose, std::uint32_t count, const S_POSE_EDIT* entries);

void RotationVectorPoseSample2(S_MODEL_OBJECT* object, S_POSE_BONE* pose, const CMotionData2* motion,
                               float time);
void RotationVectorPoseBlend2(S_MODEL_OBJECT* object, S_POSE_BONE* pose, const CMotionData2* motion,
                              float time, float weight);
// The bind pose with each rotation as a rotation vector.
void RotationVectorPoseFromBind(S_MODEL_OBJECT* object, S_POSE_BONE* pose);

}  // namespace zuno
