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

// Who a scene's character ids may stand for: key 0 the local player's officer, key 1 the other player's (two
// players only), key 2 the request's anchor; each with its costume, character -1 when missing.
struct SSceneCharacterKeys {
    static constexpr int kCount = 3;
    std::int32_t character[kCount] = {-1, -1, -1};
    std::int32_t costume[kCount] = {};
};

// Substitutes the scene character *id through the substitution table (event_scene_format.h; null: none) for
// each key in turn, skipping entries of mode 1 outside kind-1 scenes and entries whose tag the scene row
// excludes (row null: none); answers the costume of the key whose character is the final id, the anchor's
// before the players', 0 when none is.
std::int32_t ResolveSceneCharacter(std::int32_t* id, const SSceneCharacterKeys& keys, const std::uint8_t* table,
                                   std::uint32_t tableSize, std::int32_t sceneKind, const std::uint8_t* row);

class CSceneCharacterModel {
public:
    // The model's scale against the camera's view depth.
    static void UpdateDistanceScale(CUnitModel& model, float viewDepth);
    // Stores the visible-part mask in the model instance's current half and refreshes its part state.
    static void SetMotionIndex(CUnitModel& model, std::uint32_t mask);
};
