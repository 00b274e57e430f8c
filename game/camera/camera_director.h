// The camera director: which camera mode each player's view runs, by request priority.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "game/camera/camera_mode.h"
#include "game/camera/camera_request.h"
#include "game/camera/camera_setting.h"
#include "game/camera/event_camera.h"
#include "game/camera/follow_camera.h"
#include "game/camera/game_camera.h"
#include "game/camera/line_camera.h"
#include "game/camera/motion_camera.h"
#include "game/camera/path_camera.h"

namespace zuno {
class IMemoryAllocator;
}
class CGameSystemManager;
class CUnit;
class CModelInstance;
class CFollowCameraStage;

// A stage focus request (kCameraModeStageFocus): the point looked at, the eye, five words the director does
// not read, the pose to end on (null: made from the eye and target) and whether the focus holds the player.
struct SFocusCameraRequest {
    zuno::S_VECTOR4 target = {};
    zuno::S_VECTOR4 eye = {};
    float limits[3] = {};
    float values[2] = {};
    const CCameraPositionSlot* slot = nullptr;
    std::int32_t hold = 0;
};

// A stage line-point request (kCameraModeStageLine): the eye's point, five words the director does not read,
// the pose to end on (null: made from the point) and a last word it does not read either.
struct SLineCameraRequest {
    zuno::S_VECTOR4 point = {};
    float bounds[3] = {};
    float limits[2] = {};
    const CCameraPositionSlot* slot = nullptr;
    float scale = 0.0f;
};

struct CCameraTableRow;

// A stage preset request (kCameraModeStagePreset): the nine follow camera values (100000.0: the present
// preset's), a row of follow parameters and the two switches that keep the preset's yaw and pitch against the
// stick.
struct SStagePresetShot {
    float values[kCameraPoseValueCount];
    float params[kCameraFollowSettingCount];
    std::int32_t words[2];
};

// A stage follow request (kCameraModeStageFollow): the motion camera looks at the point from its preset row
// with the nine values over it, while the follow camera stays the camera shown.
struct SStageFollowShot {
    zuno::S_VECTOR4 point;
    // The motion camera preset row it uses.
    std::int32_t presetRow;
    std::int32_t word;
    float values[kCameraPoseValueCount];
    std::int32_t lastWord;
};

// The most recent stage-driven request of each kind, so that a repeated request is recognised.
struct SCameraStageShots {
    // Every pose unset, the preset's values unset over the follow camera's constructed parameters, the
    // follow record zero with preset row 3 and its values unset.
    void Reset();

    CCameraPositionSlot linePoint;
    CCameraPositionSlot focusPoint;
    SStagePresetShot preset;
    CUnitMotionShot unitShot;
    CUnitMotionShot battleShot;
    SStageFollowShot follow;
};

// What a battle camera motion saved when it started.
struct SSavedCameraModes {
    ECameraMode mode;
    std::int32_t shotWord;
    float pitch;
    float yaw;
};

// The obstruction step's state.
struct SCameraClampState {
    std::int32_t clampActive;
    float clampBlend;
    float clampRise;
    std::int32_t clampTurned;
    float clampTurn;
};

// Every camera one player's view can be shown through, its request queue, its mode and priority, its
// shake and the far-distance blend.
class CPlayerCameraSet {
public:
    static constexpr std::int32_t kRequests = 9;
    static constexpr std::uint32_t kDefaultPriority = 128;

    // Requests and stage shots reset, the five cameras constructed, no flags.
    CPlayerCameraSet();
    // Each request's setting and keyframes back to their defaults, its words zero.
    void ResetRequests();

    CCameraRequest requests[kRequests];
    std::int32_t returnYawPending = 0;
    float returnYaw = 0.0f;
    std::int32_t requestPriority = 0;
    // The queue holds requests while requestReadIndex < requestCount.
    std::int32_t requestReadIndex = 0;
    std::int32_t requestCount = 0;
    // The follow modes.
    CFollowCamera followCamera;
    // The motion modes.
    CMotionCamera motionCamera;
    // The line modes, the path and the event modes.
    CLineCamera lineCamera;
    CPathCamera pathCamera;
    CEventCamera eventCamera;
    SCameraStageShots stageShots;
    ECameraMode previousMode = kCameraModeFollow;
    SSavedCameraModes savedModes = {};
    // The set's own event camera while it plays on under the return blend; null otherwise.
    CEventCamera* blendOutEventCamera = nullptr;
    CUnit* secondaryTargetUnit = nullptr;
    const CCameraTableRow* secondaryTargetRow = nullptr;
    zuno::S_VECTOR4 clampEye = {};
    float clampDistance = 0.0f;
    const CCameraTableRow* activeRequest = nullptr;
    const CCameraTableRow* appliedRequest = nullptr;
    SCameraClampState clampState = {};
    // 1 while the active row holds the player.
    std::int32_t holdsPlayer = 0;
    std::int32_t spareWords[2] = {};
    // See CCameraDirector::GetActiveCamera.
    ECameraMode mode = kCameraModeFollow;
    // The mode at the end of the last update; kCameraModeNone after a return to the follow camera.
    ECameraMode lastFrameMode = kCameraModeFollow;
    // Requests of a lower priority (compared unsigned) are refused.
    std::uint32_t priority = kDefaultPriority;
    // 0x4000: the mode's special target or focus is on.
    std::uint32_t flags = 0;
    // Kind 5's step vector and the drift it has added up.
    zuno::S_VECTOR4 shakeVelocity = {};
    zuno::S_VECTOR4 shakeDrift = {};
    std::int32_t shakeKind = 0;
    // Every writer leaves it 0: the shake takes the battle step.
    std::int32_t shakeUseFrameStep = 0;
    float shakeTimeLeft = 0.0f;
    float shakeDuration = 0.0f;
    float shakeAmplitude = 0.0f;
    // -1: no shake.
    std::int32_t shakePriority = -1;
    // farCurrent goes into the cameras' far distance; farBlend runs from 0 to 1, 1 when no blend runs.
    float farStart = 0.0f;
    float farTarget = 0.0f;
    float farCurrent = 0.0f;
    float farBlend = 1.0f;

    // What the mode machine's callers keep in the set until it is built.
    // The view's aspect ratio and the viewport entry it draws into.
    float aspect = 16.0f / 9.0f;
    std::int32_t viewportEntry = 0;
    // Non-zero while the set keeps its locked unit; the unit that owns the lock, if any.
    std::int32_t lockOn = 0;
    CUnit* lockOwner = nullptr;
    CUnit* lockedUnit = nullptr;

    // --- mode machine ---
    //
    // --- mode entries ---
    //
    // --- requests and shake ---
    //
    // --- motion playback and obstruction ---
    //
};

// Its part files:
//   game/camera/camera_director.cpp      the sets and the per-player lookups
//   game/camera/camera_mode_machine.cpp  the mode machine and the per-frame update
//   game/camera/camera_mode_entries.cpp  the entries into the modes
//   game/camera/camera_requests.cpp      the queue of scripted requests
//   game/camera/camera_shake.cpp         the camera shake
//   game/camera/camera_obstruction.cpp   the obstruction step and the ground clamp
class CCameraDirector {
public:
    static constexpr std::int32_t kMaxSets = 2;

    static constexpr std::uint32_t kFlagSpecial = 0x4000;
    static constexpr float kFarDistance = 45000.0f;
    // The far start of a split two-player battle.
    static constexpr float kSplitFarDistance = 25000.0f;

    // Both sets constructed and initialised; no set in use until the creator sets setCount.
    CCameraDirector();

    // Every set back to follow mode at the default priority with no request, shake or clamp; the line, path
    // and event cameras become look-at cameras; the far distance starts shorter in a split two-player
    // battle (or before the stage frame driver exists).
    void InitPlayerSets();

    // Per-player lookups: the player's camera set comes from the battle manager. A set index outside the sets
    // in use, or online a player other than the local one, answers false, null or 0.
    bool HasPlayerCamera(std::int32_t player) const;
    // Online, null for a remote player; otherwise the set at the player's set index, unchecked (ask
    // HasPlayerCamera first).
    CPlayerCameraSet* GetPlayerCameraSet(std::int32_t player);
    // Whether the player's set holds request priority 133, the priority of the lock-on view; false without
    // a set.
    bool IsPlayerCameraMode133(std::int32_t player) const;
    // The camera of the set's mode: the follow camera in the follow modes and any unknown mode, else the
    // motion, line, path or event camera of the mode.
    CGameCamera* GetActiveCamera(std::int32_t player);
    // The follow camera's yaw and pitch in the follow modes, the motion camera's in the motion modes; else 0.
    float GetActiveYaw(std::int32_t player) const;
    float GetActivePitch(std::int32_t player) const;
    // The motion camera's shot word in the motion modes; else 0.
    std::int32_t GetMotionCameraShot(std::int32_t player) const;
    // The unit the player's view shows: the event camera's unit in kCameraModeTableEvent while its flag
    // 0x4000 is set, else the follow camera's followed unit.
    CUnit* GetPlayerUnit(std::int32_t player) const;
    // holdsPlayer of the player's set; 0 without one.
    std::int32_t GetPlayerCameraHold(std::int32_t player) const;
    // The mode of the player's set; kCameraModeNone without one.
    ECameraMode GetMode(std::int32_t player) const;
    // Whether player 0 has a camera set in a camera-table mode (kCameraModeTableFollow or kCameraModeTableEvent).
    bool IsInEventMode() const;
    // Whether the player's set is in kCameraModeStageFocus with flag 0x4000.
    bool IsStageFocusActive(std::int32_t player) const;
    // False without a camera set and in kCameraModePath and kCameraModeSettingEvent.
    bool IsPlayerFreeCamera(std::int32_t player) const;
    // The obstruction clamp starts again from the active camera: no blend, its eye and its eye distance.
    void ResetPlayerCamera(std::int32_t player);
    // Clears the obstruction clamp of the player's set.
    void ClearClampState(std::int32_t player);
    // Stops the shakes of both sets.
    void ClearShakes();

    // The player's follow and motion cameras start again around the unit with the aspect ratio, and the
    // obstruction clamp from the active camera. `context` is the battle's frame context.
    void ResetPlayerCameras(std::int32_t player, CUnit* unit, float aspect, void* context);
    // The player's follow and motion cameras take the unit and its presets; snap non-zero places the follow
    // camera behind the unit at once, else it turns there by its own smoothing.
    void BindPlayerUnit(std::int32_t player, CUnit* unit, std::int32_t snap);

    zuno::IMemoryAllocator* allocator = nullptr;
    CPlayerCameraSet sets[kMaxSets];
    std::int32_t setCount = 0;

    // The pad buttons that pause the battle.
    std::uint32_t pauseMask = 0x800;

    // --- mode machine ---
    // Set flags of the mode machine (kFlagSpecial is the focus hold).
    static constexpr std::uint32_t kFlagEndRequest = 0x8;
    static constexpr std::uint32_t kFlagInstant = 0x10;
    static constexpr std::uint32_t kFlagHandled = 0x40;
    static constexpr std::uint32_t kFlagStartQueued = 0x100;
    static constexpr std::uint32_t kFlagOtherUnit = 0x400;
    static constexpr std::uint32_t kFlagBlendingOut = 0x1000;
    static constexpr std::uint32_t kFlagUnitShotWaiting = 0x2000;
    static constexpr std::uint16_t kNoCameraRow = 0xFFFF;

    // How the view goes back to the follow camera: behind the unit or along the present view, a restart
    // without a blend, a level pitch, and the blend's length in seconds.
    struct FollowReturn {
        std::int32_t faceUnit;
        std::int32_t noBlend;
        std::int32_t levelPitch;
        float blendTime;
    };

    // One frame of the player's view: transitions, the mode's camera with its clamps, the blends, the shake,
    // the far distance and the matrices. The battle step is scaled by slow motion (0 while paused), the frame
    // step is not; the stage answers the collision queries and may be null.
    void UpdatePlayer(std::int32_t player, float battleStep, float frameStep, const CFollowCameraStage* stage);
    // The pad turns the follow camera in the follow modes or looks around in kCameraModeUnitShot.
    void HandlePlayerInput(std::int32_t player, float battleStep);
    // Keeps the running mode alive, ends it, starts queued and unit requests, and applies the camera row of
    // the player's unit's action.
    void UpdateTransitions(std::int32_t player);
    // Back to the follow camera with the blend that the ending mode asks for; the active row is dropped and
    // the priority goes back to 128 when resetPriority is set. Nothing in kCameraModePath and
    // kCameraModeTableEvent while the player's unit has a follow-up action pending.
    void ReturnToDefaultCamera(std::int32_t player, std::int32_t instant, CUnit* focusOverride,
                               std::int32_t resetPriority);
    // Restarts the follow camera on its first preset, at once or blended from the active camera. Returns 1.
    int EnterFollowMode(std::int32_t player, const FollowReturn& r, std::int32_t instant, std::int32_t fromActive);
    // Follow mode at once, ending any path.
    void ForceFollowMode(std::int32_t player);
    // The only writer of the mode: the previous mode is kept when it was below kCameraModePath.
    void SetMode(std::int32_t player, ECameraMode mode);
    // The requested aspect ratio of the player's five cameras.
    void SetPlayerAspectRatio(std::int32_t player, float aspect);
    // A camera row for the next transition step to apply once, with the unit it follows.
    void SetSecondaryTarget(std::int32_t player, CUnit* unit, const CCameraTableRow* row);
    void ClearSecondaryTarget(std::int32_t player);
    // No active or applied camera row.
    void ClearActiveRequest(std::int32_t player);
    // The time of player 0's event camera; 0 without a set.
    int SetEventCameraTime(float time);
    // The model shows fully in the view at once: its budget fade in, full, and its faded bit of the view
    // cleared.
    static void ResetModelViewFade(CModelInstance* instance, std::int32_t view);
    //
    // --- mode entries ---
    // Each takes the player first and answers 0 without its camera set; 1 when the mode was entered or
    // re-requested, 0 when refused. A request below the set's priority (unsigned) is refused. The stage's
    // requests store their priority and keep their mode alive when they repeat the stored one, answering 0.
    int StartStageCamera(std::int32_t player, const SStagePresetShot& stageCamera, std::uint32_t priority);
    int StartStageFollow(std::int32_t player, const SStageFollowShot& stageFollow, std::uint32_t priority);
    // kCameraModeStageFollow ends without a blend: the follow camera was shown all along.
    void LeaveStageFollow(std::int32_t player);
    int StartLineCamera(std::int32_t player, const SLineCameraRequest& lineRequest, std::uint32_t priority);
    int StartFocusCamera(std::int32_t player, const SFocusCameraRequest& focusRequest, std::int32_t instant,
                         std::uint32_t priority);
    // A unit action's camera-table row on the follow camera (kCameraModeTableFollow) or as an event camera;
    // the priority comes from the row's importance. `unit` is the row's unit when it is not the player's.
    int StartTableCamera(std::int32_t player, const CCameraTableRow* row, CUnit* unit);
    int StartDefaultTableShot(std::int32_t player);
    // A row with every value not given, no event camera, no next row, no bone column and importance 20; the
    // final float is left as it is.
    static void DefaultTableRow(CCameraTableRow* row);
    // The unit shot a blend (seconds) and a unit ask for, as the transition step requests it.
    static CUnitMotionShot BuildUnitShotRequest(float blend, CUnit* unit);
    // Stores the shot to start at the next transition step (kCameraModeUnitShot).
    int RequestUnitShot(std::int32_t player, const CUnitMotionShot& shot, std::uint32_t priority);
    int StartUnitShot(std::int32_t player);
    // The battle manager's motion framing the player's unit and a partner (kCameraModeBattleMotion); always
    // at priority 136.
    int StartBattleCameraMotion(std::int32_t player, const CUnitMotionShot& shot);
    // Back to the unit shot it interrupted, or to the follow camera on the yaw and pitch it saved.
    void EndBattleCameraMotion(std::int32_t player, std::int32_t level);
    // Shows the unit through motion camera preset `preset` (a unit shot) for `frames` 60ths of a second, the
    // shot's target value `value`. 0, and nothing started, without a camera set, below the set's priority
    // (unsigned), or for a subject 3,000 or more from the active camera's target; else the set takes the
    // priority and 1.
    int StartPreset(std::int32_t player, std::int32_t preset, float frames, float value, CUnit* subject,
                    std::uint32_t priority);
    // Queued requests (kCameraModePath and kCameraModeSettingEvent).
    int StartPathCamera(std::int32_t player, const CCameraKeyframeSet& keyframeSet, std::uint32_t priority);
    int StartSettingEventCamera(std::int32_t player, const CCameraRequest& request, std::uint32_t priority);
    // 16:9, halved for view layouts 1 and 4 and doubled for layout 2.
    static float AspectForViewLayout(const CGameSystemManager* manager);
    // --- requests and shake ---
    // A sequence of requests: clears the player's queue, keeps the priority its entries start with and,
    // with keepYaw, the follow camera's viewing yaw for a return entry. 1; 0 without a camera set.
    int BeginCameraRequests(std::int32_t player, std::int32_t priority, std::int32_t keepYaw);
    // Queues a setting request for player 0 (online, the local player must be player 0); an on-bone request
    // first queues the flight from the present view to the first frame of its camera motion. 1 when the
    // setting went in; 0 without player 0's set or with a full queue.
    int QueueCameraRequest(const CCameraRequest& request);
    // Queues a path of keyframes (the whole set is copied). 0 when the queue is full or there is no set.
    int QueueKeyframeRequest(std::int32_t player, const CCameraKeyframeSet& keyframes);
    // Queues a flight back to where the follow camera will be. 0 when the queue is full or there is no set.
    int QueueReturnRequest(std::int32_t player);
    // Empties the player's queue. 1; 0 without a camera set.
    int ClearCameraRequests(std::int32_t player);
    // Whether entries wait to be started; the one playing no longer counts.
    bool HasPendingCameraRequest(std::int32_t player) const;
    // Starts the next queued entry at the sequence's priority; 1 when one started. A refused or failed start
    // empties the queue.
    int DispatchNextRequest(std::int32_t player);

    // Shakes the player's view for `frames` 60ths of a second unless a shake of higher priority runs; a
    // source point (may be null) 3000 or more from the eye takes the priority but does not shake. `unused`
    // is not read.
    void StartCameraShake(float frames, std::int32_t player, std::int32_t kind, float amplitude,
                          const zuno::S_VECTOR4* source, std::int32_t unused, std::int32_t priority);
    // Applies the running shake to the active camera after the mode's step; a used-up shake or a paused
    // battle (step about 0) clears it.
    void UpdateCameraShake(std::int32_t player, float step);
    // No shake and no shake priority on the player's set.
    void ClearShake(std::int32_t player);
    // --- motion playback and obstruction ---
    // The line of sight from the active camera's target to its eye in the modes that follow the player's
    // unit: the eye is pulled in front of what blocks it and raised toward the unit's aim height, the near
    // distance shortens while the eye is close, and in a blocked cell of the stage's grid the follow camera
    // turns up instead. 1 when the line of sight was blocked this frame; 0 without a camera set. `stage`
    // answers the collision queries; null (or one without a stage) only mends a degenerate eye.
    std::int32_t ResolveFollowObstruction(std::int32_t player, float battleStep,
                                          const CFollowCameraStage* stage);
    // Keeps the active camera's eye 64 above the ground under it (above 64 without a stage); while obstructed
    // it leaves an eye whose ground lies more than 200 above the target. Always 0.
    std::int32_t ClampEyeAboveGround(std::int32_t player, std::int32_t obstructed,
                                     const CFollowCameraStage* stage);

private:
    // The player's set when HasPlayerCamera, else null.
    const CPlayerCameraSet* PlayerSet(std::int32_t player) const;
    CPlayerCameraSet* PlayerSet(std::int32_t player);
};
