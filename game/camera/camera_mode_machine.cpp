// The camera mode machine: which camera each player's view shows, how a mode stays alive from frame to frame,
// how it ends and how the view goes back to the follow camera; the per-frame update of a player's cameras,
// the camera input step and the binding of a player's unit.
#include "game/camera/camera_director.h"

#include <algorithm>
#include <cstdint>

#include "app/pad_state.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_table_row.h"
#include "game/data/game_database.h"
#include "game/render/model_instance.h"
#include "game/stage/scene_environment.h"
#include "game/unit/unit.h"

namespace {

// Channels that presets carry as they are; pitch and roll are wrapped, the yaw has its own rule.
constexpr int kPlainChannels[] = {CFollowCamera::kDistance, CFollowCamera::kRight, CFollowCamera::kHeight,
                                  CFollowCamera::kForward,  CFollowCamera::kExtra, CFollowCamera::kFov};

// Priority of the transition step's own unit shots.
constexpr std::int32_t kUnitShotPriority = 132;

// Camera-table row flags read here.
constexpr std::uint32_t kRowHoldView = 0x10;
constexpr std::uint32_t kRowRecentre = 0x800;
constexpr std::uint32_t kRowNoRestart = 0x1000;
// The same bit clears keepAboveGround for an event camera row. On a row shown through the follow
// camera it makes UpdatePlayer skip both the obstruction and the ground step.
constexpr std::uint32_t kRowNoClamps = 0x2000;
constexpr std::uint32_t kRowAnyUnit = 0x8000;
constexpr std::uint32_t kRowHoldsPlayer = 0x800000;
constexpr std::uint32_t kRowDisabled = 0x4000000;
constexpr std::uint32_t kRowNoEventCamera = 0xFFFFFFFFu;

constexpr float kUnitShotReturn = 0.25f;
constexpr float kStageReturn = 0.6f;
constexpr float kPathReturn = 0.25f;
constexpr float kResetBlendTime = 0.1f;

bool RowHas(const CCameraTableRow* row, std::uint32_t flag) {
    return row != nullptr && (row->flags & flag) != 0;
}

// The camera shown by a mode's step, for the event-camera blend; null in the modes that take no blend.
CGameCamera* BlendedCamera(CPlayerCameraSet& set) {
    const ECameraMode mode = set.mode;
    if (IsFollowCameraMode(mode)) return &set.followCamera;
    if (mode == kCameraModeUnitShot) return &set.motionCamera;
    if (IsLineCameraMode(mode)) return &set.lineCamera;
    if (mode == kCameraModePath) return &set.pathCamera;
    return nullptr;
}

// A row of the game database's camera table; none for kNoCameraRow or an index past the table.
const CCameraTableRow* TableRow(std::uint32_t index) {
    const CGameDatabase* database = GetGameDatabase();
    if (database == nullptr || index == CCameraDirector::kNoCameraRow) return nullptr;
    return database->GetCameraTableRow(static_cast<std::int32_t>(index));
}

// The row played when `row` ends; none when it names none or a row past the table.
const CCameraTableRow* NextRow(const CCameraTableRow* row) {
    return row != nullptr ? TableRow(row->next) : nullptr;
}

zuno::S_VECTOR4 Mix(const zuno::S_VECTOR4& from, const zuno::S_VECTOR4& own, float w) {
    return {from.x * (1.0f - w) + own.x * w, from.y * (1.0f - w) + own.y * w, from.z * (1.0f - w) + own.z * w,
            from.w};
}

// The ending event camera shows through the mode's camera until its closing blend has run.
void BlendFromEventCamera(const CEventCamera& event, CGameCamera& own, bool followCamera) {
    // The factor runs from the event camera at 0 to the mode's own camera at 1: with fields of
    // view of 40 and 60, a factor of 0.25 gives 45. Vectors use the raw factor and would pass
    // their goal if it left that range, while the scalars use the clamped one.
    const float w = event.GetEndBlendFactor();
    const float c = std::clamp(w, 0.0f, 1.0f);
    const zuno::S_CAMERA& e = event.camera;
    zuno::S_CAMERA& o = own.camera;
    o.eye = Mix(e.eye, o.eye, w);
    o.target = Mix(e.target, o.target, w);
    o.up = Mix(e.up, o.up, w);
    o.fieldOfView = e.fieldOfView + c * (o.fieldOfView - e.fieldOfView);
    o.roll = e.roll + c * (o.roll - e.roll);
    if (!followCamera) return;
    o.nearClip = e.nearClip + c * (o.nearClip - e.nearClip);
    o.farClip = e.farClip + c * (o.farClip - e.farClip);
    o.aspect = e.aspect + c * (o.aspect - e.aspect);
    o.extraValue = e.extraValue + c * (o.extraValue - e.extraValue);
}

// Every copy of the follow camera's state takes the preset row, its pitch level when asked, and the yaw.
void SettlePreset(CFollowCamera& camera, const float* row, bool levelPitch, float yaw) {
    // Current, smoothed and goal values are made equal, so the camera has no distance left to ease
    // over. The yaw is stored as given; the callers wrap it first.
    for (float* copy : {camera.current, camera.smoothed, camera.target, camera.previousTarget}) {
        for (int ch : kPlainChannels) copy[ch] = row[ch];
        copy[CFollowCamera::kRoll] = WrapCameraAngle(row[CFollowCamera::kRoll]);
        copy[CFollowCamera::kPitch] = levelPitch ? 0.0f : WrapCameraAngle(row[CFollowCamera::kPitch]);
        copy[CFollowCamera::kYaw] = yaw;
    }
}

}  // namespace

// ---- per frame ----

void CCameraDirector::UpdatePlayer(std::int32_t player, float battleStep, float frameStep,
                                   const CFollowCameraStage* stage) {
    CPlayerCameraSet* found = PlayerSet(player);
    if (found == nullptr) return;
    CPlayerCameraSet& set = *found;
    // Transitions run first, so the mode read below is the one settled for this frame. An event
    // camera that is blending out is stepped right after them, because its own case no longer runs
    // once the mode has gone back to the follow camera.
    UpdateTransitions(player);
    if (set.blendOutEventCamera != nullptr && (set.flags & kFlagBlendingOut) != 0)
        set.blendOutEventCamera->Update(battleStep, frameStep);

    const CBattleManager* battle = GetBattleManager();
    const std::int32_t padSlot = battle->padSlot[player];
    const ECameraMode mode = set.mode;
    switch (mode) {
        case kCameraModeFollow:
        case kCameraModeTableFollow:
            set.followCamera.Update(frameStep, padSlot);
            if (!RowHas(set.activeRequest, kRowNoClamps))
                ClampEyeAboveGround(player, ResolveFollowObstruction(player, battleStep, stage), stage);
            break;
        case kCameraModeUnitShot:
            set.motionCamera.Update(frameStep);
            ClampEyeAboveGround(player, ResolveFollowObstruction(player, battleStep, stage), stage);
            break;
        case kCameraModeStageFollow:
        case kCameraModeStagePreset: {
            set.followCamera.Update(frameStep, padSlot);
            const std::int32_t obstructed = ResolveFollowObstruction(player, battleStep, stage);
            // The stage follow keeps the eye where the obstruction put it on the frames it acted.
            if (mode == kCameraModeStagePreset)
                ClampEyeAboveGround(player, obstructed, stage);
            else if (obstructed == 0)
                ClampEyeAboveGround(player, 0, stage);
            break;
        }
        case kCameraModeBattleMotion:
            ClearClampState(player);
            set.motionCamera.Update(frameStep);
            break;
        case kCameraModeSpareLine5:
        case kCameraModeSpareLine6:
        case kCameraModeSpareLine7:
        case kCameraModeStageLine:
        case kCameraModeStageFocus:
            ClearClampState(player);
            set.lineCamera.Update(frameStep);
            break;
        case kCameraModePath:
            set.flags &= ~kFlagBlendingOut;
            ClearClampState(player);
            // A path that is not in its playing phase is marked finished, which lets the next
            // transition step start a queued request or return to the follow camera.
            if (set.pathCamera.phase == CPathCamera::kPhasePlaying)
                set.pathCamera.Step(frameStep);
            else
                set.pathCamera.finished = 1;
            break;
        case kCameraModeSettingEvent:
        case kCameraModeTableEvent: {
            // Dropping the flag keeps later frames from stepping the blended-out event camera at
            // the top of this function. In these modes that is the same camera, which would
            // otherwise advance twice in a frame.
            set.flags &= ~kFlagBlendingOut;
            ClearClampState(player);
            CUnit* shown = set.eventCamera.unit;
            if (shown != nullptr && shown->IsActive())
                ResetModelViewFade(static_cast<CModelInstance*>(shown->model.instance),
                                   battle->cameraSet[player]);
            set.eventCamera.Update(battleStep, frameStep);
            if ((set.eventCamera.flags & CEventCamera::kKeepAboveGround) != 0)
                ClampEyeAboveGround(player, 0, stage);
            break;
        }
        default:
            break;
    }
    if (set.blendOutEventCamera != nullptr) {
        if (CGameCamera* own = BlendedCamera(set))
            BlendFromEventCamera(*set.blendOutEventCamera, *own, IsFollowCameraMode(set.mode));
    }

    // The hold outlasts its row. After the row ends it stays while the follow camera blends back,
    // and it ends when another mode is shown, no blend was set or the remaining blend time falls
    // below zero. At exactly zero it still holds.
    if (RowHas(set.activeRequest, kRowHoldsPlayer)) {
        set.holdsPlayer = 1;
    } else if (set.holdsPlayer == 1 &&
               (set.mode != kCameraModeFollow || !(set.followCamera.blendDuration > 0.0f) ||
                set.followCamera.blendRemaining < 0.0f)) {
        set.holdsPlayer = 0;
    }

    UpdateCameraShake(player, set.shakeUseFrameStep != 0 ? frameStep : battleStep);

    // The far clip moves linearly from farStart to farTarget as farBlend rises to 1: between 1000
    // and 3000 it stands at 2000 when farBlend is 0.5. Setting farBlend below 1 with a new start
    // and target begins another move.
    if (set.farBlend < 1.0f) {
        set.farBlend = std::min(set.farBlend + battleStep, 1.0f);
        set.farCurrent = set.farStart + std::clamp(set.farBlend, 0.0f, 1.0f) * (set.farTarget - set.farStart);
    } else {
        set.farCurrent = set.farTarget;
    }
    // Written after the event blend, so this far clip replaces the blended one. The event camera
    // keeps its own when it has no unit or its unit is in a paired move.
    for (CGameCamera* camera :
         {static_cast<CGameCamera*>(&set.followCamera), static_cast<CGameCamera*>(&set.motionCamera),
          static_cast<CGameCamera*>(&set.lineCamera), static_cast<CGameCamera*>(&set.pathCamera)})
        camera->camera.farClip = set.farCurrent;
    if (set.eventCamera.unit != nullptr && set.eventCamera.unit->pairedMove == 0)
        set.eventCamera.camera.farClip = set.farCurrent;

    // The matrices are built from the finished camera. A step that changes the pose or the far
    // clip has to come before this line to show in the same frame.
    UpdateCameraMatrices(*GetActiveCamera(player), false, false);
    set.lastFrameMode = set.mode;
}

void CCameraDirector::HandlePlayerInput(std::int32_t player, float battleStep) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return;
    const CBattleManager* battle = GetBattleManager();
    const std::int32_t padSlot = battle->padSlot[player];
    const CPadState& pad = GetPadState(padSlot);
    const std::uint32_t resetMask = battle->cameraResetMask[player];
    if (IsFollowCameraMode(set->mode)) {
        set->followCamera.ApplyStick(battleStep, padSlot);
        // In the follow modes the reset button acts on the press, but a row with the recentre flag
        // recentres on each call for as long as it is active.
        if ((pad.pressed & resetMask) != 0 || RowHas(set->activeRequest, kRowRecentre))
            set->followCamera.Recentre();
    } else if (set->mode == kCameraModeUnitShot) {
        CMotionCamera& motion = set->motionCamera;
        motion.HandleLookInput(battleStep, padSlot);
        // Here holding the button is enough: the blend time is cut to 0.1 unless the player has
        // looked around.
        if ((pad.held & resetMask) != 0 && (motion.flags & CMotionCamera::kLookedAround) == 0)
            motion.blendTime = kResetBlendTime;
    }
}

// ---- transitions ----

void CCameraDirector::UpdateTransitions(std::int32_t player) {
    // A mode survives a frame when something raises kFlagHandled: an entry called since the last
    // step, or the mode's own case below. If nothing did, the view goes back to the follow camera.
    // The flag is then cleared, so it must be raised again for the next frame. Table rows come
    // last and are weighed against the mode and priority that remain.
    CPlayerCameraSet* found = PlayerSet(player);
    if (found == nullptr) return;
    CPlayerCameraSet& set = *found;
    CUnit* playerUnit = GetPlayerUnit(player);
    const CCameraTableRow* unitRow =
        playerUnit != nullptr ? TableRow(playerUnit->GetActionCameraRow()) : nullptr;

    if ((set.flags & kFlagStartQueued) != 0) {
        DispatchNextRequest(player);
        set.flags &= ~kFlagStartQueued;
    }

    CEventCamera& event = set.eventCamera;
    switch (set.mode) {
        case kCameraModeFollow:
        case kCameraModeStageFollow:
            // Requests still waiting in these modes are dropped. The queued start above must run
            // before this, or its request would be gone before it had a turn.
            ClearCameraRequests(player);
            break;
        case kCameraModeUnitShot:
            // A locked shot renews itself by requesting the stored shot again; recognised as a
            // repeat, it raises kFlagHandled and runs on. Once it stops playing, nothing here
            // renews it and the fallback below returns the view. A shot that is not locked depends
            // on requests made elsewhere.
            if ((set.motionCamera.flags & CMotionCamera::kLockedTarget) != 0) {
                if (set.motionCamera.IsPlaying())
                    RequestUnitShot(player, set.stageShots.unitShot, kUnitShotPriority);
                else
                    set.motionCamera.ClearTarget();
            }
            break;
        case kCameraModeBattleMotion:
            if (set.motionCamera.IsPlaying())
                StartBattleCameraMotion(player, set.stageShots.battleShot);
            else
                EndBattleCameraMotion(player, 0);
            break;
        case kCameraModePath:
            if (!set.pathCamera.IsFinished()) {
                set.flags |= kFlagHandled;
            } else if (DispatchNextRequest(player) == 0) {
                ReturnToDefaultCamera(player, set.pathCamera.instantReturn, nullptr, 1);
            }
            break;
        case kCameraModeSettingEvent:
        case kCameraModeTableEvent:
            // The closing blend belongs to the event camera, so the follow camera is put in its
            // final place at once and UpdatePlayer mixes the two. A blended return here would add
            // a second easing under the first.
            if (event.IsInEndBlend()) {
                set.blendOutEventCamera = &event;
                set.flags |= kFlagBlendingOut;
                ReturnToDefaultCamera(player, 1, nullptr, 1);
            } else if (event.HasEnded() || (set.blendOutEventCamera == nullptr &&
                                            (set.flags & (kFlagEndRequest | kFlagInstant)) != 0)) {
                const CCameraTableRow* active = set.activeRequest;
                // What follows the event camera is chosen in this order: the next row, a row that
                // holds its view, a queued request, and last the return.
                if (const CCameraTableRow* next = NextRow(active)) {
                    StartTableCamera(player, next, nullptr);
                } else if (RowHas(active, kRowHoldView)) {
                    set.flags |= kFlagHandled;
                } else if (DispatchNextRequest(player) == 0) {
                    // With an end request the set's instant flag decides, otherwise the event
                    // camera's own flag does. If kFlagInstant is set alone, EnterFollowMode still
                    // makes the return instant.
                    const std::int32_t instant =
                        (set.flags & kFlagEndRequest) != 0
                            ? ((set.flags & kFlagInstant) != 0 ? 1 : 0)
                            : ((event.flags & CEventCamera::kInstantReturn) != 0 ? 1 : 0);
                    ReturnToDefaultCamera(player, instant, nullptr, 1);
                }
            } else {
                set.flags |= kFlagHandled;
            }
            break;
        case kCameraModeTableFollow:
            if (!set.followCamera.IsShotFinished() &&
                (set.blendOutEventCamera != nullptr || (set.flags & (kFlagEndRequest | kFlagInstant)) == 0)) {
                set.flags |= kFlagHandled;
            } else {
                set.followCamera.ApplyPreset();
                if (const CCameraTableRow* next = NextRow(set.activeRequest))
                    StartTableCamera(player, next, nullptr);
                else
                    ReturnToDefaultCamera(player, 0, nullptr, 1);
            }
            break;
        default:
            // The stage-driven modes live on the stage's repeated request.
            break;
    }

    CUnit* followed = set.followCamera.GetFollowedUnit();
    if (followed != nullptr && followed->actionKind == CUnit::kActionHandsCamera &&
        (set.followCamera.flags & CFollowCamera::kFlagFrozen) == 0) {
        if (CUnit* linked = followed->GetTopLinkedUnit())
            RequestUnitShot(player, BuildUnitShotRequest(0.0f, linked), kUnitShotPriority);
    }
    // A one-time hand-over: the unit is cleared even when the request was refused, so that shot is
    // not tried again. Its blend time of 1.5 gives a locked shot, whereas the linked unit's shot
    // above uses 0 and is requested anew while the action lasts.
    if (set.mode != kCameraModeUnitShot && followed != nullptr && followed->shotUnit != nullptr) {
        RequestUnitShot(player, BuildUnitShotRequest(1.5f, followed->shotUnit), kUnitShotPriority);
        followed->shotUnit = nullptr;
    }
    // Runs after both requests above, so a shot accepted in this call starts in the same frame.
    // Both ask at the same priority, so the later one overwrites the earlier.
    if ((set.flags & kFlagUnitShotWaiting) != 0) {
        StartUnitShot(player);
        set.flags &= ~kFlagUnitShotWaiting;
    }
    if (set.blendOutEventCamera != nullptr &&
        (set.blendOutEventCamera->HasEnded() || (set.flags & (kFlagEndRequest | kFlagInstant)) != 0))
        set.blendOutEventCamera = nullptr;
    if ((set.flags & kFlagHandled) == 0) ReturnToDefaultCamera(player, 0, nullptr, 1);
    set.flags &= ~(kFlagEndRequest | kFlagInstant | kFlagHandled);

    // A camera row of the unit's action, or one handed over once by another unit.
    const CCameraTableRow* row = nullptr;
    // The unit is copied first because ClearSecondaryTarget empties both fields, which makes the
    // hand-over count once. If it brought no row, the action's own row is used without a focus
    // unit.
    CUnit* secondaryUnit = set.secondaryTargetUnit;
    bool fromSecondary = false;
    if (secondaryUnit != nullptr) {
        row = set.secondaryTargetRow;
        ClearSecondaryTarget(player);
        fromSecondary = row != nullptr;
    }
    if (row == nullptr) row = unitRow;
    if (RowHas(row, kRowDisabled)) row = nullptr;
    if ((set.flags & kFlagOtherUnit) != 0 && secondaryUnit == nullptr) return;
    const bool unitTakesRows =
        playerUnit != nullptr && (playerUnit->cameraRowFlags & CUnit::kFlagActionCameraRows) != 0;
    if (!unitTakesRows && !RowHas(row, kRowAnyUnit) && !fromSecondary) return;
    const CCameraTableRow* applied = set.appliedRequest;
    if (row != nullptr) {
        // The applied row is not started again when it runs on the follow camera or carries the
        // no-restart flag; an event camera row without that flag is. During a paired move the
        // comparison does not count and the row is requested each time.
        if (applied == nullptr || (playerUnit != nullptr && playerUnit->pairedMove != 0) ||
            (!RowHas(applied, kRowNoRestart) && applied->eventCamera != kRowNoEventCamera) || row != applied)
            StartTableCamera(player, row, fromSecondary ? secondaryUnit : nullptr);
    } else if (applied != nullptr) {
        // The action no longer names a row, so the applied one is ended. A running follow shot is
        // closed and blended back; otherwise the event camera's own flag chooses between cut and
        // blend.
        std::int32_t instant = 0;
        if (set.mode == kCameraModeTableFollow && set.followCamera.shotActive != 0)
            set.followCamera.ApplyPreset();
        else
            instant = (event.flags & CEventCamera::kInstantReturn) != 0 ? 1 : 0;
        ReturnToDefaultCamera(player, instant, nullptr, 1);
        // ReturnToDefaultCamera clears both itself, except when it leaves early for a pending
        // follow-up action. They are cleared here so that this case is covered too.
        set.appliedRequest = nullptr;
        set.activeRequest = nullptr;
    }
}

// ---- back to the follow camera ----

void CCameraDirector::ReturnToDefaultCamera(std::int32_t player, std::int32_t instant, CUnit* focusOverride,
                                            std::int32_t resetPriority) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return;
    switch (set->mode) {
        case kCameraModeUnitShot:
        case kCameraModeBattleMotion:
            EnterFollowMode(player, {0, 0, 0, kUnitShotReturn}, instant, 1);
            break;
        case kCameraModeStageFollow:
            LeaveStageFollow(player);
            break;
        case kCameraModeStagePreset:
        case kCameraModeSpareLine5:
        case kCameraModeSpareLine6:
        case kCameraModeSpareLine7:
        case kCameraModeStageLine:
        case kCameraModeStageFocus:
            EnterFollowMode(player, {0, 0, 0, kStageReturn}, instant, 1);
            break;
        case kCameraModePath:
        case kCameraModeTableEvent: {
            // The unit's next action takes the view over; the next frame tries again.
            const CUnit* unit = GetPlayerUnit(player);
            // Leaving here keeps mode, priority and active row as they are, so a caller must not
            // take the follow mode for granted after the call.
            if (unit != nullptr && unit->pendingFollowUpAction != CUnit::kNoFollowUpAction) return;
            EnterFollowMode(player, {0, 0, 0, kPathReturn}, instant,
                            RowHas(set->activeRequest, kRowHoldsPlayer) ? 0 : 1);
            break;
        }
        case kCameraModeSettingEvent:
            EnterFollowMode(player, {0, 0, 0, 0.0f}, instant, 1);
            break;
        case kCameraModeFollow:
        case kCameraModeTableFollow:
        case kCameraModeNone:
            break;
    }
    set->followCamera.overrideUnit = focusOverride;
    ClearActiveRequest(player);
    set->flags &= ~kFlagOtherUnit;
    SetMode(player, kCameraModeFollow);
    // StartFocusCamera passes 0 because it has already stored its own priority. Otherwise the set
    // falls back to the default, so that weaker requests are accepted again.
    if (resetPriority != 0) set->priority = CPlayerCameraSet::kDefaultPriority;
    set->lastFrameMode = kCameraModeNone;
}

int CCameraDirector::EnterFollowMode(std::int32_t player, const FollowReturn& r, std::int32_t instant,
                                     std::int32_t fromActive) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return 0;
    set->flags |= kFlagHandled;
    if ((set->flags & kFlagInstant) != 0) instant = 1;
    CFollowCamera& follow = set->followCamera;
    // The view shown when the mode ends; the follow camera may be that camera and moves below.
    CGameCamera shown;
    shown.CopyCameraBase(*GetActiveCamera(player));
    follow.presetIndex = 0;
    follow.ApplyPreset();
    follow.ResetForRequest();
    if (instant != 0) {
        // An instant return takes the values of preset 0 but keeps the yaw the follow camera looks
        // along, so the view does not swing round to the unit's facing.
        SettlePreset(follow, follow.presets[0], r.levelPitch != 0, WrapCameraAngle(follow.GetViewYaw()));
        follow.SnapToUnit();
    } else {
        float values[kCameraPoseValueCount];
        if (fromActive != 0) follow.TakeOverCamera(values, shown);
        follow.SetPresetValues(true, r.faceUnit != 0, false, r.levelPitch != 0);
        if (r.noBlend == 0) {
            // The follow camera is first snapped to its goal. A scratch camera bound to the same
            // followed unit then turns the shown pose into follow values, and the blend starts
            // from those. With another unit, or none, the values would not describe the shown pose
            // relative to the same subject.
            follow.SnapToUnit();
            CFollowCamera from;
            from.unit = follow.GetFollowedUnit();
            from.TakeOverCamera(values, shown);
            follow.BeginValueBlend(values, shown.camera.target, shown.camera.eye, r.blendTime);
        }
    }
    SetMode(player, kCameraModeFollow);
    return 1;
}

void CCameraDirector::ForceFollowMode(std::int32_t player) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return;
    // Unlike ReturnToDefaultCamera, this neither settles nor blends the follow camera, and it
    // leaves the priority, the active row and the set's flags alone.
    set->pathCamera.finished = 1;
    set->followCamera.presetIndex = 0;
    SetMode(player, kCameraModeFollow);
}

void CCameraDirector::SetMode(std::int32_t player, ECameraMode mode) {
    // Going from follow (0) to a path (10) and on to an event camera (11) leaves previousMode at
    // 0, because modes from 10 up are not recorded.
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return;
    // The path and event modes are never gone back to.
    if (set->mode < kCameraModePath) set->previousMode = set->mode;
    set->mode = mode;
}

// ---- binding and small setters ----

void CCameraDirector::BindPlayerUnit(std::int32_t player, CUnit* unit, std::int32_t snap) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return;
    CFollowCamera& follow = set->followCamera;
    follow.unit = unit;
    if (unit != nullptr) follow.SetUnitPresets(unit);
    const float* row = follow.presets[follow.presetIndex];
    if (snap != 0) {
        // A snap takes the yaw from the unit's facing. Without it the present view yaw is kept and
        // the pitch eases: its goal is the new preset, while the smoothed value starts from the
        // current one.
        SettlePreset(follow, row, false, WrapCameraAngle(follow.GetUnitFacing()));
        follow.SnapToUnit();
    } else {
        follow.LoadPresetRow(false);
        follow.target[CFollowCamera::kPitch] = follow.previousTarget[CFollowCamera::kPitch] =
            WrapCameraAngle(row[CFollowCamera::kPitch]);
        follow.smoothed[CFollowCamera::kPitch] = follow.current[CFollowCamera::kPitch];
        follow.SetYawTarget(follow.GetViewYaw(), false);
    }
    if (unit != nullptr) {
        set->motionCamera.unit = unit;
        set->motionCamera.SetUnitPresets(unit);
    } else {
        set->motionCamera.ClearTarget();
    }
}

void CCameraDirector::ResetPlayerCameras(std::int32_t player, CUnit* unit, float aspect, void* context) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return;
    set->followCamera.AttachToUnit(aspect, unit, context);
    set->motionCamera.Setup(aspect, unit);
    ResetPlayerCamera(player);
}

void CCameraDirector::SetPlayerAspectRatio(std::int32_t player, float aspect) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return;
    set->aspect = aspect;
    for (CGameCamera* camera :
         {static_cast<CGameCamera*>(&set->followCamera), static_cast<CGameCamera*>(&set->motionCamera),
          static_cast<CGameCamera*>(&set->lineCamera), static_cast<CGameCamera*>(&set->pathCamera),
          static_cast<CGameCamera*>(&set->eventCamera)})
        camera->requestedAspect = aspect;
}

void CCameraDirector::SetSecondaryTarget(std::int32_t player, CUnit* unit, const CCameraTableRow* row) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return;
    // Held until the next UpdateTransitions consumes it; a second call before that replaces the
    // first.
    set->secondaryTargetUnit = unit;
    set->secondaryTargetRow = row;
}

void CCameraDirector::ClearSecondaryTarget(std::int32_t player) {
    SetSecondaryTarget(player, nullptr, nullptr);
}

void CCameraDirector::ClearActiveRequest(std::int32_t player) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return;
    // Without an active row, the next row, the view hold and the per-frame row flags no longer
    // apply; without an applied row, the same row can be started again. The mode itself is not
    // changed.
    set->activeRequest = nullptr;
    set->appliedRequest = nullptr;
}

int CCameraDirector::SetEventCameraTime(float time) {
    CPlayerCameraSet* set = PlayerSet(0);
    if (set == nullptr) return 0;
    set->eventCamera.time = time;
    return 1;
}

void CCameraDirector::ResetModelViewFade(CModelInstance* instance, std::int32_t view) {
    if (instance == nullptr || view < 0 || view > 1) return;
    // The fade entries are indexed by view, hence the range test above. The budget goes to its
    // full value with the fade-in state set, and the faded flag is cleared in the instance's
    // current half only.
    SModelViewFade& fade = instance->fades[view];
    fade.budgetFadingOut = 0;
    fade.budgetFadingIn = 1;
    fade.budget = 1.0f;
    fade.timer = CModelInstance::kBudgetFadeSeconds;
    instance->CurrentHalf().flags &= ~CModelInstance::kFrameBudgetFaded[view];
}
