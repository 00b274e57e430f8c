// Least form: the director keeps the last focus, stage, line and posted request it accepted and its camera
// sets' words; no camera mode runs or blends, and no shake or camera effect plays: the input step and the
// camera update only count their runs, a camera reset only takes the aspect and the default eye and target,
// and binding a unit only makes it the target.
// The camera director: which camera mode each player's view runs, by request priority.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"
#include "game/camera/game_camera.h"
#include "game/camera/motion_camera.h"

namespace zuno {
class IMemoryAllocator;
}
class CUnit;

// Where a focus camera looks from and at.
struct SFocusCameraRequest {
    zuno::S_VECTOR4 target = {};
    zuno::S_VECTOR4 eye = {};
    float limits[3] = {};
    float values[2] = {};
    float spare[2] = {};
};

// A stage zone's camera: an orbit at a pitch and distance (yaw 0 and no flags), or at a fixed yaw with three
// further values, five constants and two flags. Limits are radians.
struct SStageCameraRequest {
    float yaw = 0.0f;
    float pitch = 0.0f;
    float distance = 0.0f;
    float values[3] = {};
    float minPitch = 0.0f;
    float maxPitch = 0.0f;
    std::int32_t constants[5] = {};
    std::uint32_t flags = 0;
};
inline constexpr std::uint32_t kStageCameraFixedYaw = 0x1;
inline constexpr std::uint32_t kStageCameraSecondFlag = 0x2;

// A line camera through a point, with its bounds.
struct SLineCameraRequest {
    zuno::S_VECTOR4 point = {};
    float bounds[3] = {};
    float limits[2] = {};
    float value = 0.0f;
    float scale = 0.0f;
};

// A camera effect: its priority, kind, a word the kinds leave 0, its two durations (seconds) and strength.
struct SCameraEffect {
    std::int32_t priority = 0;
    std::int32_t kind = 0;
    std::int32_t word = 0;
    float durations[2] = {};
    float strength = 0.0f;
};

// A camera request: its kind and the unit it follows; kCameraRequestWideView widens the view for a large
// unit.
struct SCameraRequest {
    std::int32_t kind = 0;
    CUnit* unit = nullptr;
    std::uint32_t flags = 0;
};
inline constexpr std::int32_t kCameraRequestFollowUnit = 6;
inline constexpr std::uint32_t kCameraRequestWideView = 0x1;

// The cameras of one player view.
struct SCameraSet {
    // Modes 1 and 13 keep their target when a unit is attached; 9, 10, 11 and 13 are request modes.
    std::int32_t mode = 0;
    // 0x4000: the mode's special target or focus is on.
    std::uint32_t flags = 0;
    // Non-zero while a camera request holds the set.
    std::int32_t holdWord = 0;
    std::int32_t queuedRequests = 0;
    // Non-zero while the set keeps its locked unit; the unit that owns the lock, if any.
    std::int32_t lockOn = 0;
    CUnit* lockOwner = nullptr;
    CUnit* targetUnit = nullptr;
    CUnit* lockedUnit = nullptr;
    CUnit* specialTarget = nullptr;
    CUnit* focusUnit = nullptr;
    zuno::S_VECTOR4 defaultEye = {};
    zuno::S_VECTOR4 defaultTarget = {};
    // The camera the player's view draws with, and its eye-to-target distance.
    CGameCamera gameCamera;
    float distance = 0.0f;
    // Non-zero while the game camera blends towards a new camera.
    std::int32_t blendWord = 0;
    float aspect = 16.0f / 9.0f;
    // The viewport entry the view draws into.
    std::int32_t viewportEntry = 0;
    std::int32_t shakes = 0;
    // Runs of the input step and of the camera update, and the player the set last ran for.
    std::int32_t inputSteps = 0;
    std::int32_t cameraUpdates = 0;
    std::int32_t lastPlayer = -1;

    // The set's camera effect slot: a new effect takes it only at a priority at least the running one's.
    SCameraEffect effect;
    // The camera that plays motion camera tracks for the set.
    CMotionCamera motionCamera;
    // The last camera request posted to the set, its id, and how many were posted.
    SCameraRequest postedRequest;
    std::int32_t postedRequestId = -1;
    std::int32_t postedRequests = 0;
    // The unit the set's motion camera tracks; null for none.
    CUnit* motionCameraTarget = nullptr;
};

class CCameraDirector {
public:
    static constexpr std::int32_t kMaxSets = 2;

    static constexpr std::uint32_t kFlagSpecial = 0x4000;
    static constexpr std::int32_t kNoCameraMode = 14;

    // Per-player queries: the player's camera set comes from the battle manager, and a player without one
    // (or a remote player online) answers null, 0 or false.
    // The unit the player's set follows: the special target, the locked unit, the target or the focus unit.
    CUnit* GetPlayerUnit(std::int32_t player) const;
    std::int32_t GetPlayerCameraHold(std::int32_t player) const;
    // The mode word of the player's camera set; 14 for a player without one.
    std::int32_t GetMode(std::int32_t player) const;
    bool IsPlayerInFocusMode(std::int32_t player) const;
    bool IsPlayerFreeCamera(std::int32_t player) const;
    // The player's game camera goes back to the set's default eye and target, without a blend.
    void ResetPlayerCamera(std::int32_t player);
    // The player's camera set; null for a player without one or a remote player online.
    SCameraSet* GetPlayerCameraSet(std::int32_t player);
    // The player's cameras start again around the unit with the aspect ratio.
    void ResetPlayerCameras(std::int32_t player, CUnit* unit, float aspect, void* context);
    // The player's cameras follow the unit; snap non-zero jumps there at once.
    void BindPlayerUnit(std::int32_t player, CUnit* unit, std::int32_t snap);

    // The pad input of `player` turns camera set `set`.
    void StepInput(std::int32_t set, std::int32_t player, float step);
    // Camera set `set` runs its mode for `player` over the frame.
    void UpdateCamera(std::int32_t set, std::int32_t player, float step, float realStep, void* stage);

    // Drops every camera request and shake.
    void Release();
    // Stops the shakes of every set.
    void ClearShakes();
    // Set `set` goes back to its default camera, drops its queued requests and follows the unit.
    void FollowUnit(std::int32_t set, CUnit* unit);

    // Enters the focus camera mode of the view unless a request of higher priority holds it; blend non-zero
    // blends from the current camera.
    void StartFocusCamera(std::int32_t view, const SFocusCameraRequest& request, std::int32_t blend,
                          std::int32_t priority);

    // Stage zone requests of a player's view; refused (0) while a request of higher priority holds it.
    int StartStageCamera(std::int32_t player, const SStageCameraRequest& request, std::int32_t priority);
    int StartLineCamera(std::int32_t player, const SLineCameraRequest& request, std::int32_t priority);

    zuno::IMemoryAllocator* allocator = nullptr;
    std::int32_t setCount = 0;
    SCameraSet sets[kMaxSets];
    SFocusCameraRequest focus;
    std::int32_t focusPriority = -1;
    std::int32_t focusStarts = 0;
    SStageCameraRequest stageRequest;
    std::int32_t stagePlayer = -1;
    std::int32_t stagePriority = -1;
    std::int32_t stageStarts = 0;
    SLineCameraRequest lineRequest;
    std::int32_t linePlayer = -1;
    std::int32_t lineStarts = 0;

    // The pad buttons that pause the battle.
    std::uint32_t pauseMask = 0x800;

private:
    const SCameraSet* PlayerSet(std::int32_t player) const;
    SCameraSet* PlayerSet(std::int32_t player);

public:
    // Whether the player has a camera set (online, only the local player has).
    bool HasPlayerCamera(std::int32_t player) const;
    // Posts a camera request with its id to the player's camera set; nothing for a player without one.
    void PostCameraRequest(std::int32_t player, const SCameraRequest& request, std::int32_t id);
};
