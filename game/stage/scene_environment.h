// Least form: no environment or view is set up, a view's frame only keeps the area it was given, and a
// captured view state is all zeros; the table and the controllers keep what the session code reads.
// The scene-environment table (BattleManagerTable slot 27) and the per-player view controllers kept inside
// the game-system manager.
#pragma once

#include <cstdint>

#include "game/camera/game_camera.h"

class CUnit;

namespace zuno {
class CSceneContext;
class IMemoryAllocator;
}

class CSceneEnvironmentTable {
public:
    static constexpr std::int32_t kBytes = 44;

    // Sets the table up with its data and scene allocators; 0 on failure.
    int Setup(zuno::IMemoryAllocator* dataAllocator, zuno::IMemoryAllocator* sceneAllocator);

    zuno::IMemoryAllocator* owner = nullptr;
    zuno::IMemoryAllocator* dataAllocator = nullptr;
    zuno::IMemoryAllocator* sceneAllocator = nullptr;
    // The view settings of the session's view layout.
    std::int32_t viewSettings[3] = {};
};

// Creates the table in slot 27 once and tells it its owner allocator; null on failure.
CSceneEnvironmentTable* CreateSceneEnvironmentTable(zuno::IMemoryAllocator* allocator);
void ReleaseSceneEnvironmentTable();
CSceneEnvironmentTable* GetSceneEnvironmentTable();

// One player's view of the stage.
// What the model, effect and post-effect code read of one view each frame.
struct ViewSnapshot {
    zuno::S_MATRIX44 viewProjection;
    zuno::S_VECTOR4 eye;
    zuno::S_VECTOR4 lightDirection;
    zuno::S_VECTOR4 reference;
    zuno::S_VECTOR4 smoothed;
    // The decaying-intensity group: the intensity and the two words after it.
    float intensity;
    std::uint32_t intensityWords[2];
    float shadowFadeEnd;
    float shadowFadeStart;
    float ranges[3];
};

class CSceneEnvironmentController {
public:
    virtual ~CSceneEnvironmentController() = default;
    // Sets the view up with a configuration number; 0 on failure.
    virtual int Setup(std::int32_t configuration);
    // Back to the state of a view with no session.
    virtual void Reset();

    std::int32_t values[3] = {};
    // The session's stage table (past nothing: the whole image), or null.
    const std::uint8_t* stageTable = nullptr;
    // The view's scene light record: the stage's lights at the view's focus, which its units copy; null
    // until the stage gives it one.
    zuno::CSceneContext* lightSet = nullptr;
    void* cameraBlock = nullptr;
    void* effectData = nullptr;
    // What the view shows this frame: the unit its player's camera follows and that camera.
    const CUnit* viewUnit = nullptr;
    const CGameCamera* viewCamera = nullptr;
    // The camera the view draws with this frame, copied from its player's camera.
    CGameCamera currentCamera;

    // Fills entry `index` of the snapshot array with this view's state.
    void CaptureState(ViewSnapshot* snapshots, std::int32_t index) const;
    // The view's frame: the stage area at its focus, the step in seconds, and the game-system hold flag.
    void Update(std::int32_t area, float step, std::int32_t hold);
    // Written by the frame driver each frame: 0 or 1.
    std::int32_t viewIndex = 0;
    // The area of the last frame.
    std::int32_t lastArea = 0;
};

// Every game camera's look-at set-up: eye and target, up +y, field of view pi/6, near 64, far 45000, roll,
// extra value and baseMode 0, the aspect in both aspect fields; the matrices are rebuilt at once.
void SetupLookAtCamera(CGameCamera& camera, float aspect, const zuno::S_VECTOR4& eye,
                       const zuno::S_VECTOR4& target);
// Rebuilds the camera's view (when stale or forced, with its rotation) and always its projection and
// view-projection, from the requested aspect. An eye straight above or below the target is nudged 1 along z
// first, so the look-at stays defined. Returns 1 (something was rebuilt).
int UpdateCameraMatrices(CGameCamera& camera, bool forceView, bool forceProjection);
