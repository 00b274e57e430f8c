// Least form: posing samples no motion: a pose only takes the model's bone matrices from the arena and
// writes the world matrix into every one of them; the distance scale is left as it is.
// The posing routines of a presentation's character models: a model posed from its motion at a time (or
// blended from its last pose into it), its distance scale from the scene camera, and its visible parts.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CUnitModel;
struct SBumpArena;
struct SPresentationMotion;

// Bytes of one bone matrix taken from a display scene's frame arena.
inline constexpr std::uint32_t kSceneBoneMatrixBytes = 48;

// Poses the model at `time` seconds of the motion (null: its bind pose) under the world matrix, with the
// bone matrices from the arena and the pose parameters (four floats); false when the arena is full.
bool ApplyModelPose(CUnitModel& model, const SPresentationMotion* motion, float time,
                    const zuno::S_MATRIX44& world, SBumpArena* arena, const float* poseParameters);
// The same, blended from the model's last pose with weight 0..1 toward the new one.
bool ApplyModelPoseBlended(CUnitModel& model, const SPresentationMotion* motion, float time, float weight,
                           const zuno::S_MATRIX44& world, SBumpArena* arena, const float* poseParameters);

class CSceneCharacterModel {
public:
    // The model's scale against the camera's view depth.
    static void UpdateDistanceScale(CUnitModel& model, float viewDepth);
    // Stores the visible-part mask in the model instance's current half and refreshes its part state.
    static void SetMotionIndex(CUnitModel& model, std::uint32_t mask);
};
