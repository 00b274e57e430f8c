#include "game/stage/scene_environment.h"

#include "app/game_singleton.h"
#include "game/battle/battle_manager.h"
#include "game/seams/seam_log.h"

namespace {

constexpr float kLookAtFieldOfView = 0.5235988f;
constexpr float kLookAtNear = 64.0f;
constexpr float kLookAtFar = 45000.0f;
// Below this squared length a vector counts as zero.
constexpr float kCameraEpsilon = 1.1920929e-05f;

}  // namespace

int CSceneEnvironmentTable::Setup(zuno::IMemoryAllocator* data, zuno::IMemoryAllocator* scene) {
    RecordSeamCall("CSceneEnvironmentTable::Setup");
    dataAllocator = data;
    sceneAllocator = scene;
    return data != nullptr && scene != nullptr ? 1 : 0;
}

CSceneEnvironmentTable* CreateSceneEnvironmentTable(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateSceneEnvironmentTable");
    return CreateGameSingleton<CSceneEnvironmentTable>(BattleManagerTable[kSceneEnvironmentTableSlot],
                                                       allocator);
}

void ReleaseSceneEnvironmentTable() {
    ReleaseGameSingleton<CSceneEnvironmentTable>(
        BattleManagerTable[kSceneEnvironmentTableSlot],
        [](CSceneEnvironmentTable*) { RecordSeamCall("ReleaseSceneEnvironmentTable"); });
}

CSceneEnvironmentTable* GetSceneEnvironmentTable() {
    return static_cast<CSceneEnvironmentTable*>(BattleManagerTable[kSceneEnvironmentTableSlot]);
}

int CSceneEnvironmentController::Setup(std::int32_t /*configuration*/) {
    RecordSeamCall("CSceneEnvironmentController::Setup");
    return 1;
}

void CSceneEnvironmentController::Reset() {
    RecordSeamCall("CSceneEnvironmentController::Reset");
}

void CSceneEnvironmentController::CaptureState(ViewSnapshot* snapshots, std::int32_t index) const {
    RecordSeamCall("CSceneEnvironmentController::CaptureState");
    snapshots[index] = ViewSnapshot{};
}

void CSceneEnvironmentController::Update(std::int32_t area, float /*step*/, std::int32_t /*hold*/) {
    RecordSeamCall("CSceneEnvironmentController::Update");
    lastArea = area;
}

void SetupLookAtCamera(CGameCamera& camera, float aspect, const zuno::S_VECTOR4& eye,
                       const zuno::S_VECTOR4& target) {
    zuno::S_CAMERA& c = camera.camera;
    c.eye = eye;
    c.target = target;
    c.up = {0.0f, 1.0f, 0.0f, 0.0f};
    c.fieldOfView = kLookAtFieldOfView;
    c.nearClip = kLookAtNear;
    c.farClip = kLookAtFar;
    c.roll = 0.0f;
    c.extraValue = 0.0f;
    c.aspect = aspect;
    camera.requestedAspect = aspect;
    camera.baseMode = 0;
    c.viewDirty = 1;
    c.projectionDirty = 1;
    UpdateCameraMatrices(camera, true, true);
}

int UpdateCameraMatrices(CGameCamera& camera, bool forceView, bool /*forceProjection*/) {
    zuno::S_CAMERA& c = camera.camera;
    const float dx = c.target.x - c.eye.x;
    const float dz = c.target.z - c.eye.z;
    if (dx * dx + dz * dz < kCameraEpsilon) c.eye.z += 1.0f;
    c.aspect = camera.requestedAspect;
    const bool viewStale = c.viewDirty != 0 || forceView;
    camera.Update(viewStale, true);
    if (viewStale) {
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) camera.rotation.m[r][col] = c.lookAt.m[col][r];
            camera.rotation.m[r][3] = 0.0f;
        }
        camera.rotation.m[3][0] = 0.0f;
        camera.rotation.m[3][1] = 0.0f;
        camera.rotation.m[3][2] = 0.0f;
        camera.rotation.m[3][3] = c.lookAt.m[3][3];
        camera.rotationValid = 1;
    }
    return 1;
}
