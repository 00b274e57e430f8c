// The stage's sky model: a model of the stage's surroundings drawn around each player view's camera with a
// camera of its own, turned by the stage's yaw and scaled and raised by the view's current sky values. The
// stage object keeps one sky view per player view and draws it from its extra-model coordinator. Main
// thread (update and render step).
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "game/camera/game_camera.h"

namespace zuno {
class CDX9TexContext;
class CModelData;
class CScene;
class CShaderStateManager;
class IMemoryAllocator;
}  // namespace zuno
class CStageParamTable;
class CStageViewData;

class CStageSkyView {
public:
    static constexpr std::uint32_t kAllocationTag = 43;
    static constexpr float kNear = 128.0f;
    static constexpr float kFar = 50000.0f;
    // The sky camera's near plane while the model draws.
    static constexpr float kDrawNear = 1024.0f;
    // The stages whose sky is turned: stage 10 by -94 degrees, stage 12 by a quarter turn.
    static constexpr std::int32_t kTurnedStage = 10;
    static constexpr float kTurnedStageYaw = -1.6406095f;
    static constexpr std::int32_t kQuarterTurnStage = 12;
    static constexpr float kQuarterTurnYaw = 1.5707964f;
    static constexpr float kDefaultSkyValues[2] = {0.0f, 30.0f};

    // Null without memory.
    static CStageSkyView* Create(zuno::IMemoryAllocator* allocator);
    void Release();

    // The stage's values: yaw, the sky values of the stage's settings row (when the table exists) and the
    // sky camera looking along +z from the origin with the aspect of the view layout.
    void Setup(std::int32_t stageIndex, const CStageParamTable* table);
    // The sky camera takes the view camera's look-at, projection values and aspect; its matrices are rebuilt.
    void FollowCamera(const CGameCamera& viewCamera);

    zuno::IMemoryAllocator* allocator = nullptr;
    CGameCamera camera;
    float unit = 1.0f;
    float yaw = 0.0f;
    float skyValues[2] = {kDefaultSkyValues[0], kDefaultSkyValues[1]};
    float nearClip = kNear;
    float farClip = kFar;
    std::uint32_t words[2] = {};
    // The sky model's textures, set by the stage object; not owned.
    zuno::CDX9TexContext* textureSet = nullptr;
    // The sky camera as the last draw used it (near and far plane widened for the model), and the model's
    // transform of that draw (scale, turn, position).
    CGameCamera drawCamera;
    zuno::S_MATRIX44 world = {};
};

// The quaternion of the angles (a, b, c): a about x, b about y, c about z.
zuno::S_VECTOR4 MakeEulerQuaternion(float a, float b, float c);

// The matrix, transposed, into the shader state's view constant; its three registers are marked for upload.
void UploadViewMatrix(zuno::CShaderStateManager* manager, const zuno::S_MATRIX44& matrix);

// The sky of view v (player view v's current environment; view 0's in the single-view battle mode): the
// model around the sky camera when it has one and its first mesh group holds at most one entry, then,
// always, the scene camera's depth range, view-projection and view matrix back in the shader state.
void DrawStageSky(CStageSkyView* sky, const CStageViewData* viewData, zuno::CScene* scene,
                  const zuno::CModelData* model, std::int32_t view);
