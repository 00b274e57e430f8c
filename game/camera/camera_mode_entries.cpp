// The entries into the camera modes: the stage's camera events, the queued requests, the camera table that
// units' actions name, unit shots and the battle camera motion. Each weighs its priority against the set's,
// recognises a repeated request, loads the camera its mode shows and enters the mode; the mode machine keeps
// the mode alive and ends it.
#include "game/camera/camera_director.h"

#include <cmath>
#include <cstring>

#include "spine/game_system_manager.h"
#include "game/battle/battle_manager.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/camera_table_row.h"
#include "game/data/battle_progress.h"
#include "game/data/character_resource_loader.h"
#include "game/data/game_database.h"
#include "game/data/progress_record.h"
#include "game/unit/unit.h"

namespace {

// Equals the highest step of ImportancePriority. StartBattleCameraMotion refuses when the set's
// priority is above this value, so the battle motion can displace a table row at 136, while a
// paired move at 256 keeps the view.
constexpr std::uint32_t kBattleMotionPriority = 136;
constexpr std::uint32_t kPairedMovePriority = 256;
constexpr std::uint32_t kNoEventCameraAbove = 0xFFFE;
constexpr float kStageMoveTime = 1.0f;
constexpr float kInstantFocusMoveTime = 1.0f / 60.0f;
constexpr float kFollowReturnBlend = 0.25f;
constexpr float kLevelReturnSlopeTime = 2.0f;
constexpr float kTallUnitHeight = 350.0f;
constexpr std::int32_t kUnitShotBone = 6;
// A preset's subject this far or farther from the camera's target is not shown.
constexpr float kPresetSubjectReach = 3000.0f;

// Row flags read here.
constexpr std::uint32_t kRowInstantReturn = 0x100;
constexpr std::uint32_t kRowNoOption8 = 0x400;
constexpr std::uint32_t kRowKeepBelowGround = 0x2000;
constexpr std::uint32_t kRowGroundPosition = 0x10000;
constexpr std::uint32_t kRowPlayerFocus = 0x40000;
constexpr std::uint32_t kRowNeedsFollowedStatus = CCameraTableRow::kFlagNeedsStatus;
constexpr std::uint32_t kRowFollowUnit = 0x10000000;
constexpr std::uint32_t kRowRelativeToStart = 0x20000000;
constexpr std::uint32_t kRowScaleHeight = 0x40000000;
constexpr std::uint32_t kRowAddUnitHeight = 0x2000000;

bool InPairedMove(const CUnit* unit) {
    return unit != nullptr && unit->pairedMove != 0;
}

// A table row's event camera can only play in a view of its own: a two-player battle refuses it while the
// screen is split, and before the frame driver exists.
bool IsSplitTwoPlayerScreen() {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || (record->battle.progressFlags & kProgressFlagTwoViews) == 0) return false;
    const CStageFrameDriver* driver = GetStageFrameDriver();
    return driver == nullptr || driver->layoutInForce != 0;
}

// The result rises with importance in steps: 19 gives 128, the default 20 gives 129, 59 gives 132,
// and 80 or more gives 136. Entries refuse a priority lower than the set's and accept an equal
// one, so rows of the same step can replace each other. A row of importance 60 weighs 134 and so
// beats a unit shot requested at 132.
std::uint32_t ImportancePriority(std::uint32_t importance) {
    if (importance < 20) return 128;
    if (importance < 40) return 129;
    if (importance < 60) return 132;
    if (importance < 80) return 134;
    return 136;
}

// The fields by which a repeated unit or battle motion shot is recognised.
bool SameShot(const CUnitMotionShot& a, const CUnitMotionShot& b) {
    return a.unit == b.unit && std::memcmp(a.words, b.words, sizeof(a.words)) == 0 && a.kind == b.kind &&
           a.tall == b.tall && a.boneIndex == b.boneIndex && a.extraWords[0] == b.extraWords[0] &&
           a.extraWords[1] == b.extraWords[1];
}

// The view the camera shows now, every entry taken from it.
CCameraPositionSlot PresentView(const CGameCamera* active, const CFollowCamera& follow) {
    CCameraPositionSlot slot;
    if (active != nullptr)
        slot.FillFromCamera(*active);
    else
        slot.FillFromFollowPreset(follow);
    return slot;
}

// The event camera data of the character resources' camera list, the loader made first when there is none;
// null beyond the list.
const zuno::CMotionData* EventCameraMotion(zuno::IMemoryAllocator* allocator, std::uint32_t index) {
    const CCharacterResourceLoader* loader = CreateCharacterResourceLoader(allocator);
    return loader != nullptr ? loader->GetEventCamera(index) : nullptr;
}

// The bone the event camera is placed on: the unit table cell of the unit's type in the row's column.
std::int32_t RowBone(const CCameraTableRow& row, const CUnit* unit, std::int32_t otherwise) {
    // A column of -1 leaves the caller's bone in force. Once a column is named, a missing
    // database, a missing unit or a cell of -1 gives bone 0, not the caller's value.
    if (row.boneColumn == -1) return otherwise;
    const CGameDatabase* database = GetGameDatabase();
    const std::int32_t cell = database != nullptr && unit != nullptr
                                  ? database->GetUnitTableCell(unit->identity.typeId, row.boneColumn)
                                  : -1;
    return cell == -1 ? 0 : cell;
}

}  // namespace

float CCameraDirector::AspectForViewLayout(const CGameSystemManager* manager) {
    constexpr float kWide = 16.0f / 9.0f;
    // A null manager counts as layout 0. Layouts 1 and 4 halve the wide ratio to about 0.89,
    // layout 2 doubles it to about 3.56, and the remaining ones keep about 1.78.
    const std::int32_t layout = manager != nullptr ? manager->viewLayout : 0;
    if (layout == 1 || layout == 4) return kWide * 0.5f;
    if (layout == 2) return kWide * 2.0f;
    return kWide;
}

void CCameraDirector::DefaultTableRow(CCameraTableRow* row) {
    row->flags = 0;
    row->eventCamera = 0xFFFFFFFF;
    // The float values are filled through a pointer that starts at startYaw, so kValueCount floats
    // must lie there without a gap. A field of another type among them, or a count that no longer
    // fits, makes this loop write to the wrong fields.
    float* values = &row->startYaw;
    for (int i = 0; i < CCameraTableRow::kValueCount; ++i) values[i] = CCameraTableRow::kNotGiven;
    row->next = CCameraTableRow::kNoRow;
    row->boneColumn = -1;
    row->importance = 20;
}

// ---- stage-driven entries ----

int CCameraDirector::StartStageCamera(std::int32_t player, const SStagePresetShot& stageCamera,
                                      std::uint32_t priority) {
    CPlayerCameraSet* set = PlayerSet(player);
    // An equal priority passes, which lets the stage repeat its request while its own priority is
    // already stored. The result 0 stands for a refusal and for a recognised repeat alike; 1 means
    // that the preset was newly entered.
    if (set == nullptr || priority < set->priority) return 0;
    // Priority and kFlagHandled are written before the repeat test. The transition step goes back
    // to the follow camera when nothing raised the flag for the frame, so a repeat that returns
    // early must have raised it by then.
    set->priority = priority;
    set->flags |= kFlagHandled;
    CFollowCamera& follow = set->followCamera;
    SStagePresetShot request = stageCamera;
    // Unset values are filled before the comparison because the stored preset was filled too.
    // Comparing the raw request would make one with unset values look new and restart the shot.
    follow.FillUnsetFromPreset(request.values);
    if (set->mode == kCameraModeStagePreset &&
        std::memcmp(&request, &set->stageShots.preset, sizeof(request)) == 0)
        return 0;
    follow.ResetShot();
    if ((set->flags & kFlagInstant) != 0) {
        follow.SetStagePreset(request.values, request.params, request.words[0], request.words[1], 1);
        follow.SnapToUnit();
    } else {
        // The follow camera takes the view over and reaches the preset by its own smoothing.
        float taken[kCameraPoseValueCount];
        follow.TakeOverCamera(taken, *GetActiveCamera(player));
        follow.SetStagePreset(request.values, request.params, request.words[0], request.words[1], 0);
    }
    set->stageShots.preset = request;
    SetMode(player, kCameraModeStagePreset);
    return 1;
}

int CCameraDirector::StartStageFollow(std::int32_t player, const SStageFollowShot& stageFollow,
                                      std::uint32_t priority) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr || priority < set->priority) return 0;
    set->priority = priority;
    set->flags |= kFlagHandled;
    const CGameCamera* active = GetActiveCamera(player);
    const CCameraPositionSlot start = PresentView(active, set->followCamera);
    const SStageFollowShot& stored = set->stageShots.follow;
    // Point and preset row alone identify a repeat. Roll, extra value and field of view are
    // overwritten below with those of the present view, so they could differ from what the stage
    // passes.
    if (set->mode == kCameraModeStageFollow &&
        std::memcmp(&stageFollow.point, &stored.point, sizeof(stored.point)) == 0 &&
        stageFollow.presetRow == stored.presetRow)
        return 0;
    SStageFollowShot request = stageFollow;
    request.values[CFollowCamera::kRoll] = active->camera.roll;
    request.values[CFollowCamera::kExtra] = active->camera.extraValue;
    request.values[CFollowCamera::kFov] = active->camera.fieldOfView;
    set->followCamera.ResetShot();
    CMotionCamera& motion = set->motionCamera;
    motion.target = nullptr;
    motion.targetPosition = request.point;
    motion.SetShot(request.values, start, request.presetRow);
    motion.flags &= static_cast<std::uint8_t>(~CMotionCamera::kLockedTarget);
    set->stageShots.follow = request;
    SetMode(player, kCameraModeStageFollow);
    return 1;
}

void CCameraDirector::LeaveStageFollow(std::int32_t player) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return;
    set->followCamera.presetIndex = 0;
    SetMode(player, kCameraModeFollow);
}

int CCameraDirector::StartLineCamera(std::int32_t player, const SLineCameraRequest& lineRequest,
                                     std::uint32_t priority) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr || priority < set->priority) return 0;
    set->priority = priority;
    set->flags |= kFlagHandled;
    set->followCamera.ResetShot();
    CCameraPositionSlot end;
    if (lineRequest.slot != nullptr) {
        end = *lineRequest.slot;
    } else {
        end.FillFromFollowPreset(set->followCamera);
        end.eye = lineRequest.point;
    }
    if (set->mode == kCameraModeStageLine && CCameraPositionSlot::Equals(end, set->stageShots.linePoint))
        return 0;
    const bool instant = (set->flags & kFlagInstant) != 0;
    const CCameraPositionSlot start = instant ? end : PresentView(GetActiveCamera(player), set->followCamera);
    set->lineCamera.SetupPointMove(instant ? 0.0f : kStageMoveTime, start, end, GetPlayerUnit(player));
    set->stageShots.linePoint = end;
    SetMode(player, kCameraModeStageLine);
    return 1;
}

int CCameraDirector::StartFocusCamera(std::int32_t player, const SFocusCameraRequest& focusRequest,
                                      std::int32_t instant, std::uint32_t priority) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return 0;
    set->followCamera.ResetShot();
    set->flags |= kFlagHandled;
    const CBattleManager* battle = GetBattleManager();
    const CUnit* battleUnit = battle != nullptr ? battle->playerUnit[player > 1 ? 0 : player] : nullptr;
    if (InPairedMove(GetPlayerUnit(player)) || InPairedMove(battleUnit) || priority < set->priority) return 0;
    set->priority = priority;
    CCameraPositionSlot end;
    if (focusRequest.slot != nullptr) {
        end = *focusRequest.slot;
    } else {
        end.FillFromFollowPreset(set->followCamera);
        end.eye = focusRequest.eye;
        end.target = focusRequest.target;
    }
    if (set->mode == kCameraModeStageFocus && CCameraPositionSlot::Equals(end, set->stageShots.focusPoint))
        return 0;
    // Folds the set's instant flag into the argument. EnterFollowMode applies the same flag
    // itself, so the start pose and move time chosen below agree with the way the return is made.
    if ((set->flags & kFlagInstant) != 0) instant = 1;
    // The old mode is left first, before the line camera is set up. The last argument 0 keeps the
    // priority stored above; resetting it to the default would let weaker requests interrupt the
    // focus.
    ReturnToDefaultCamera(player, instant, nullptr, 0);
    // After the return the active camera is the follow camera.
    const CCameraPositionSlot start =
        instant != 0 ? end : PresentView(GetActiveCamera(player), set->followCamera);
    set->lineCamera.SetupFocusMove(instant != 0 ? kInstantFocusMoveTime : kStageMoveTime, start, end,
                                   GetPlayerUnit(player));
    set->flags = focusRequest.hold != 0 ? set->flags | kFlagSpecial : set->flags & ~kFlagSpecial;
    set->stageShots.focusPoint = end;
    SetMode(player, kCameraModeStageFocus);
    return 1;
}

// ---- the camera table ----

int CCameraDirector::StartTableCamera(std::int32_t player, const CCameraTableRow* row, CUnit* unit) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr || row == nullptr) return 0;
    const bool hasEventCamera = row->eventCamera <= kNoEventCameraAbove;
    if (hasEventCamera && IsSplitTwoPlayerScreen()) return 0;
    CFollowCamera& follow = set->followCamera;
    if ((row->flags & kRowNeedsFollowedStatus) != 0 &&
        (follow.unit == nullptr || !follow.unit->status.statusFlags.HasAny(CUnitStatus::kCameraRows, 0)))
        return 0;
    CUnit* rowUnit = unit != nullptr ? unit : follow.unit;
    const std::uint32_t priority =
        InPairedMove(rowUnit) ? kPairedMovePriority : ImportancePriority(row->importance);
    if (priority < set->priority) return 0;
    set->priority = priority;
    // The return resets the priority to the default, hence the second assignment after it; without
    // that, weaker requests could replace the new shot. It also clears the active and applied
    // rows, which is why they are recorded at the end. A follow row gets the other unit as focus
    // here, an event camera gets it through the setting.
    ReturnToDefaultCamera(player, 0, hasEventCamera ? nullptr : unit, 1);
    set->priority = priority;

    ECameraMode mode = kCameraModeTableFollow;
    if (!hasEventCamera) {
        if (follow.StartFollowShot(*row) == 0) return 0;
    } else {
        if (follow.shotActive != 0) follow.ApplyPreset();
        CCameraSetting setting;
        setting.motion = EventCameraMotion(allocator, row->eventCamera);
        if (std::isfinite(row->speed)) setting.speed = row->speed;
        // Turns a row flag into 0 or 1. The two options written as 1 - bit are on by default and a
        // set flag switches them off: flags of 0x2000 give keepAboveGround 0 and leave option8 at
        // 1.
        const auto bit = [&](std::uint32_t mask) { return (row->flags & mask) != 0 ? 1 : 0; };
        setting.followUnit = bit(kRowFollowUnit);
        setting.instantReturn = bit(kRowInstantReturn);
        setting.relativeToMotionStart = bit(kRowRelativeToStart);
        setting.option8 = 1 - bit(kRowNoOption8);
        setting.useGroundPosition = bit(kRowGroundPosition);
        setting.keepAboveGround = 1 - bit(kRowKeepBelowGround);
        setting.unitIsPlayerFocus = bit(kRowPlayerFocus);
        setting.scaleHeightByUnitSize = bit(kRowScaleHeight);
        setting.addUnitHeight = bit(kRowAddUnitHeight);
        setting.boneIndex = RowBone(*row, rowUnit, setting.boneIndex);
        setting.aspect = AspectForViewLayout(GetGameSystemManager());
        setting.unit = rowUnit;
        // These units override the row: the ground limit is dropped and the camera holds at the
        // end of its motion. The test must stay after the flags are copied, or the row's own bit
        // could switch the limit on again.
        if (InPairedMove(rowUnit) ||
            (rowUnit != nullptr && rowUnit->TestActionAttributes(CUnit::kAttr20Word0, 0))) {
            setting.keepAboveGround = 0;
            setting.holdAtEnd = 1;
        }
        // When the event camera does not start, the priority falls back so that the set is not
        // left blocked at the row's value, and the default shot plays in its place. The failed row
        // is not recorded as applied.
        if (set->eventCamera.Start(setting) == 0) {
            set->priority = CPlayerCameraSet::kDefaultPriority;
            return StartDefaultTableShot(player);
        }
        // While this flag is set, the transition step ignores the rows of the player's own unit
        // until another unit hands one over or ReturnToDefaultCamera clears it. A unit in a paired
        // move leaves it off.
        set->flags = unit != nullptr && !InPairedMove(unit) ? set->flags | kFlagOtherUnit
                                                            : set->flags & ~kFlagOtherUnit;
        mode = kCameraModeTableEvent;
    }
    SetMode(player, mode);
    set->flags |= kFlagHandled;
    // The row is kept by pointer and must outlive the shot. The active row supplies the next row
    // and the per-frame flags; the applied row tells a repeat from a new request.
    set->activeRequest = row;
    set->appliedRequest = row;
    if (unit != nullptr && unit->IsActive()) {
        const CBattleManager* battle = GetBattleManager();
        ResetModelViewFade(static_cast<CModelInstance*>(unit->model.instance), battle->cameraSet[player]);
    }
    return 1;
}

int CCameraDirector::StartDefaultTableShot(std::int32_t player) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return 0;
    // The row is a local, so it is not recorded as active or applied as in StartTableCamera; that
    // pointer would dangle after the return. Values not set below stay at kNotGiven.
    CCameraTableRow row = {};
    DefaultTableRow(&row);
    row.flags = 0x804;
    row.endYaw = 0.0f;
    row.duration = 0.15f;
    row.hold = 0.0f;
    row.returnTime = 0.4f;
    if (set->followCamera.StartFollowShot(row) == 0) return 0;
    SetMode(player, kCameraModeTableFollow);
    set->flags |= kFlagHandled;
    return 1;
}

// ---- queued requests ----

int CCameraDirector::StartPathCamera(std::int32_t player, const CCameraKeyframeSet& keyframeSet,
                                     std::uint32_t priority) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr || priority < set->priority) return 0;
    set->flags |= kFlagHandled;
    CCameraKeyframeSet path;
    path.ClearForPath();
    const std::int32_t count = keyframeSet.count < 0 ? 0
                                                     : (keyframeSet.count > CCameraKeyframeSet::kMaxKeys
                                                            ? CCameraKeyframeSet::kMaxKeys
                                                            : keyframeSet.count);
    for (std::int32_t i = 0; i < count; ++i) {
        CCameraKeyframe& key = path.keys[i];
        key = keyframeSet.keys[i];
        key.from.FillFromFollowPreset(set->followCamera);
        key.to.FillFromFollowPreset(set->followCamera);
    }
    // The first key's start is emptied before the fill, so that the present view replaces what the
    // key and the follow preset put there, and the path begins without a jump.
    if (keyframeSet.startFromView != 0) {
        CCameraPositionSlot& from = path.keys[0].from;
        from.Reset();
        from.FillFromCamera(*GetActiveCamera(player));
    }
    path.count = count;
    path.instantReturn = keyframeSet.instantReturn;
    set->pathCamera.Start(path);
    SetMode(player, kCameraModePath);
    return 1;
}

int CCameraDirector::StartSettingEventCamera(std::int32_t player, const CCameraRequest& request,
                                             std::uint32_t priority) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr || priority < set->priority) return 0;
    set->flags |= kFlagHandled;
    CCameraSetting setting = request.setting;
    setting.aspect = AspectForViewLayout(GetGameSystemManager());
    // The end blend gets the pose of the camera that shows the current mode, so the event can
    // close on the view it took over. In the path and event modes nothing is filled and the
    // request's own end blend stands.
    if (request.fillFromCamera != 0) {
        const ECameraMode mode = set->mode;
        if (IsMotionCameraMode(mode))
            setting.endBlend.FillFromCamera(set->motionCamera);
        else if (IsLineCameraMode(mode))
            setting.endBlend.FillFromCamera(set->lineCamera);
        else if (mode != kCameraModePath && !IsEventCameraMode(mode))
            setting.endBlend.FillFromCamera(set->followCamera);
    }
    if (set->eventCamera.Start(setting) == 0) {
        set->priority = CPlayerCameraSet::kDefaultPriority;
        return StartDefaultTableShot(player);
    }
    SetMode(player, kCameraModeSettingEvent);
    // The transition step points this at the set's own event camera, which has just been started
    // anew. Left in place, the closing blend would mix in the new shot as if it were the old one
    // ending.
    set->blendOutEventCamera = nullptr;
    return 1;
}

// ---- unit shots and the battle camera motion ----

CUnitMotionShot CCameraDirector::BuildUnitShotRequest(float blend, CUnit* unit) {
    CUnitMotionShot shot;
    shot.Reset();
    shot.unit = unit;
    shot.kind = 1;
    // The comparison is strict: a height of exactly 350 does not count as tall, and neither does a
    // missing unit.
    shot.tall = unit != nullptr && unit->identity.height > kTallUnitHeight ? 1 : 0;
    shot.boneIndex = kUnitShotBone;
    shot.blendTime = blend;
    shot.extraWords[0] = 1;
    shot.extraWords[1] = 0;
    return shot;
}

int CCameraDirector::RequestUnitShot(std::int32_t player, const CUnitMotionShot& shot,
                                     std::uint32_t priority) {
    // This entry does not move a camera. It stores the shot and raises kFlagUnitShotWaiting;
    // UpdateTransitions then calls StartUnitShot, which weighs the stored priority again. A
    // further accepted request before that point overwrites the stored shot, so the last one is
    // shown.
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return 0;
    if (shot.unit != nullptr && shot.unit->stateFlags.HasAny(CUnit::kStateNoCameraShot, 0)) return 0;
    if (priority < set->priority) return 0;
    set->priority = priority;
    CUnitMotionShot request = shot;
    request.priority = static_cast<std::int32_t>(priority);
    set->flags |= kFlagHandled;
    // The table row is cleared before the repeat test, so even the renewal of a running unit shot
    // cancels the row's view hold, its next row and its per-frame flags.
    ClearActiveRequest(player);
    if (set->mode == kCameraModeUnitShot && SameShot(request, set->stageShots.unitShot)) return 0;
    const zuno::S_CAMERA& view = GetActiveCamera(player)->camera;
    request.values[6] = view.roll;
    request.values[7] = view.extraValue;
    request.values[8] = view.fieldOfView;
    set->stageShots.unitShot = request;
    set->flags |= kFlagUnitShotWaiting;
    return 1;
}

int CCameraDirector::StartUnitShot(std::int32_t player) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return 0;
    const CUnitMotionShot& shot = set->stageShots.unitShot;
    if (static_cast<std::uint32_t>(shot.priority) < set->priority) return 0;
    set->priority = static_cast<std::uint32_t>(shot.priority);
    const CCameraPositionSlot start = PresentView(GetActiveCamera(player), set->followCamera);
    if (shot.unit != nullptr) {
        set->followCamera.ResetShot();
        if (shot.blendTime > 0.0f)
            set->motionCamera.SetLockedTarget(shot.unit, shot.values, start, shot.tall, shot.blendTime,
                                              shot.boneIndex);
        else
            set->motionCamera.SetTarget(shot.unit, shot.values, start, shot.tall, shot.boneIndex);
    }
    SetMode(player, kCameraModeUnitShot);
    return 1;
}

int CCameraDirector::StartPreset(std::int32_t player, std::int32_t preset, float frames, float value,
                                 CUnit* subject, std::uint32_t priority) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr || priority < set->priority) return 0;
    const CGameCamera* active = GetActiveCamera(player);
    if (subject != nullptr && active != nullptr) {
        // The distance is measured to the point the view looks at, not to the eye, and compared as
        // squares. Offsets of 1800 and 2400 on two axes give 3240000 + 5760000 = 9000000, exactly
        // the limit, so the request is refused with the priority unchanged. Without a subject the
        // test is skipped.
        const zuno::S_VECTOR4& target = active->camera.target;
        const float dx = subject->position.x - target.x;
        const float dy = subject->position.y - target.y;
        const float dz = subject->position.z - target.z;
        if (dx * dx + dy * dy + dz * dz >= kPresetSubjectReach * kPresetSubjectReach) return 0;
    }
    const std::int32_t row = preset >= 0 && preset < kMotionCameraRows ? preset : 0;
    const CCameraPositionSlot start = PresentView(active, set->followCamera);
    float values[kMotionCameraValueCount];
    for (float& v : values) v = kCameraValueUnset;
    set->followCamera.ResetShot();
    set->motionCamera.SetLockedTarget(subject, values, start, row, frames / 60.0f, 0);
    set->motionCamera.targetValue = static_cast<std::int32_t>(value);
    set->priority = priority;
    SetMode(player, kCameraModeUnitShot);
    return 1;
}

int CCameraDirector::StartBattleCameraMotion(std::int32_t player, const CUnitMotionShot& shot) {
    CPlayerCameraSet* set = PlayerSet(player);
    // An equal priority has to pass, because the transition step repeats the running motion each
    // frame at the priority this function stored.
    if (set == nullptr || set->priority > kBattleMotionPriority) return 0;
    set->priority = kBattleMotionPriority;
    const CCameraPositionSlot start = PresentView(GetActiveCamera(player), set->followCamera);
    set->flags |= kFlagHandled;
    if (set->mode == kCameraModeBattleMotion && SameShot(shot, set->stageShots.battleShot)) return 0;
    // The old view is saved before the start, since StartBattleMotion takes over the motion camera
    // that a unit shot may be using. EndBattleCameraMotion reads it back. A repeat returns above
    // this line; otherwise the saved mode would become the battle motion itself.
    set->savedModes = {set->mode, GetMotionCameraShot(player), GetActivePitch(player), GetActiveYaw(player)};
    if (shot.unit == nullptr) return 0;
    const int started = set->motionCamera.StartBattleMotion(shot.blendTime, shot.unit, start,
                                                            shot.useStraightLine, shot.usePartnerDirection);
    if (started != 0) {
        SetMode(player, kCameraModeBattleMotion);
        set->stageShots.battleShot = shot;
    }
    return started;
}

void CCameraDirector::EndBattleCameraMotion(std::int32_t player, std::int32_t level) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return;
    CMotionCamera& motion = set->motionCamera;
    motion.elapsed = 0.0f;
    motion.duration = 0.0f;
    motion.partner = nullptr;
    motion.flags &= static_cast<std::uint8_t>(
        ~(CMotionCamera::kLockedTarget | CMotionCamera::kLockedOption | CMotionCamera::kBattleEyePlaced));
    const SSavedCameraModes& saved = set->savedModes;
    const float pitch = WrapCameraAngle(saved.pitch);
    const float yaw = WrapCameraAngle(saved.yaw);
    if (saved.mode == kCameraModeUnitShot) {
        // The battle motion interrupted a unit shot: the shot resumes where it was.
        motion.shotIndex = saved.shotWord;
        // The three copies get the same angles, so no easing is left between them, and the zero
        // step after the loop places the camera without moving the shot on in time.
        for (float* values : {motion.current, motion.start, motion.targetValues}) {
            values[CFollowCamera::kPitch] = pitch;
            values[CFollowCamera::kYaw] = yaw;
        }
        if (motion.HasValidTarget()) motion.StepShot(0.0f);
        set->flags |= kFlagHandled;
        set->priority = CPlayerCameraSet::kDefaultPriority;
        SetMode(player, kCameraModeUnitShot);
    } else if (saved.mode == kCameraModeFollow && level == 0) {
        // The instant return settles the follow camera on preset 0 and loses the saved direction.
        // The loop puts pitch and yaw back into the four copies, and a second snap moves the
        // camera to them. The blend time has no effect on an instant return.
        EnterFollowMode(player, {0, 0, 0, kFollowReturnBlend}, 1, 1);
        CFollowCamera& follow = set->followCamera;
        for (float* values : {follow.current, follow.smoothed, follow.target, follow.previousTarget}) {
            values[CFollowCamera::kPitch] = pitch;
            values[CFollowCamera::kYaw] = yaw;
        }
        follow.SnapToUnit();
    } else {
        // Other saved modes come here, and so does a follow view with a nonzero level. Level 0
        // cuts to the follow camera; another level blends back and starts the slope timer at 2.
        EnterFollowMode(player, {0, 0, level, kFollowReturnBlend}, level == 0 ? 1 : 0, 1);
        if (level != 0) set->followCamera.slopeTimer = kLevelReturnSlopeTime;
    }
}
