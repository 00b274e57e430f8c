#include "game/scene/scene_character_model.h"

#include <cstring>

#include "game/camera/unit_model.h"
#include "game/render/frame_arenas.h"
#include "game/render/model_instance.h"
#include "game/seams/seam_log.h"

namespace {

bool TakePose(CUnitModel& model, const zuno::S_MATRIX44& world, SBumpArena* arena) {
    auto* instance = static_cast<CModelInstance*>(model.instance);
    const std::int32_t bones = instance != nullptr ? instance->binding.boneCount : 0;
    const std::uint32_t count = bones > 0 ? static_cast<std::uint32_t>(bones) : 1u;
    auto* block =
        static_cast<float*>(arena != nullptr ? arena->Take(count * kSceneBoneMatrixBytes) : nullptr);
    if (block == nullptr) return false;
    // Three rows per bone: the world's rotation and position rows without the fourth column.
    for (std::uint32_t bone = 0; bone < count; ++bone)
        for (int row = 0; row < 3; ++row) {
            float* out = block + bone * 12 + row * 4;
            out[0] = world.m[row][0];
            out[1] = world.m[row][1];
            out[2] = world.m[row][2];
            out[3] = world.m[3][row];
        }
    if (instance != nullptr) instance->JobHalf().matrices[1] = world;
    return true;
}

}  // namespace

bool ApplyModelPose(CUnitModel& model, const SPresentationMotion* /*motion*/, float /*time*/,
                    const zuno::S_MATRIX44& world, SBumpArena* arena, const float* /*poseParameters*/) {
    RecordSeamCall("ApplyModelPose");
    return TakePose(model, world, arena);
}

bool ApplyModelPoseBlended(CUnitModel& model, const SPresentationMotion* /*motion*/, float /*time*/,
                           float /*weight*/, const zuno::S_MATRIX44& world, SBumpArena* arena,
                           const float* /*poseParameters*/) {
    RecordSeamCall("ApplyModelPoseBlended");
    return TakePose(model, world, arena);
}

void CSceneCharacterModel::UpdateDistanceScale(CUnitModel& /*model*/, float /*viewDepth*/) {
    RecordSeamCall("CSceneCharacterModel::UpdateDistanceScale");
}

void CSceneCharacterModel::SetMotionIndex(CUnitModel& model, std::uint32_t mask) {
    RecordSeamCall("CSceneCharacterModel::SetMotionIndex");
    auto* instance = static_cast<CModelInstance*>(model.instance);
    if (instance != nullptr) instance->CurrentHalf().visibleParts = mask;
}
