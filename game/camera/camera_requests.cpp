// The per-player queue of scripted camera requests: paths of keyframes, event camera settings and return
// entries, filled by mission actions, units and event scenes and started one after the other by the mode
// machine. The queue never wraps: at most 9 entries fit between two clears.
#include "game/camera/camera_director.h"

#include <cstdint>
#include <iterator>

#include "math/vector_math.h"
#include "engine/scene/motion_data.h"
#include "game/camera/path_camera.h"
#include "game/camera/unit_model.h"
#include "game/sound/se_manager.h"
#include "game/unit/unit.h"

namespace {

// The sound a starting request plays (bank 0).
constexpr std::uint32_t kRequestSoundCode = 37;
// How long the flight of an on-bone or return entry takes.
constexpr float kFlightSeconds = 0.5f;
// The unit's state bit that turns its frame to the alternative facing.
constexpr std::uint32_t kStateAlternativeFacing = 0x8;

zuno::S_VECTOR4 TransformPoint(const zuno::S_VECTOR4& v, const zuno::S_MATRIX44& m) {
    zuno::S_VECTOR4 out;
    float* o = &out.x;
    for (int c = 0; c < 4; ++c) o[c] = v.x * m.m[0][c] + v.y * m.m[1][c] + v.z * m.m[2][c] + m.m[3][c];
    return out;
}

// The origin of an on-bone flight: the bone's world position, or the unit's position for bone 0 and below,
// for a unit on its way out of the battle, and for a bone the unit's tables do not hold.
zuno::S_VECTOR4 BoneOrigin(const CUnit& unit, std::int32_t boneIndex) {
    const bool leaving = (unit.model.CurrentHalf().flags & CUnitModel::kFrameRemove) != 0;
    if (boneIndex >= 1 && !leaving && unit.boneMatrices != nullptr &&
        boneIndex < static_cast<std::int32_t>(std::size(unit.boneRemap))) {
        const std::int16_t bone = unit.boneRemap[boneIndex];
        if (bone >= 0 && bone < unit.identity.boneCount) {
            const float* row = unit.boneMatrices[bone].m[3];
            return {row[0], row[1], row[2], 1.0f};
        }
    }
    return {unit.position.x, unit.position.y, unit.position.z, 1.0f};
}

// The frame of an on-bone flight: the setting's placement without a unit; with one, upright at its bone and
// turned with its facing.
zuno::S_MATRIX44 PlacementFrame(const CCameraSetting& setting) {
    if (setting.unit == nullptr) return setting.placement;
    const CUnit& unit = *setting.unit;
    const zuno::S_VECTOR4 origin = BoneOrigin(unit, setting.boneIndex);
    const bool alternative = (unit.stateFlags.words[0] & kStateAlternativeFacing) != 0;
    zuno::S_VECTOR4 forward = alternative ? unit.alternateFacing : unit.facing;
    forward.w = 0.0f;
    const zuno::S_VECTOR4 up{0.0f, 1.0f, 0.0f, 0.0f};
    zuno::S_VECTOR4 right;
    CrossVector3(&right, &up, &forward);
    zuno::S_MATRIX44 frame = {};
    frame.m[0][0] = right.x;
    frame.m[0][1] = right.y;
    frame.m[0][2] = right.z;
    frame.m[1][1] = 1.0f;
    frame.m[2][0] = forward.x;
    frame.m[2][1] = forward.y;
    frame.m[2][2] = forward.z;
    frame.m[3][0] = origin.x;
    frame.m[3][1] = origin.y;
    frame.m[3][2] = origin.z;
    frame.m[3][3] = 1.0f;
    return frame;
}

// A path of one keyframe from the present view to `to`, flown in half a second.
void BeginFlight(CCameraKeyframeSet& path) {
    path.Reset();
    path.count = 1;
    path.startFromView = 1;
    CCameraKeyframe& key = path.keys[0];
    key.duration = kFlightSeconds;
    key.hold = 0.0f;
    key.kind = 0;
}

// The first keyframe's target shot: the setting's camera motion at frame 0, placed in its frame.
void AimAtMotionStart(const CCameraSetting& setting, CCameraPositionSlot& to) {
    zuno::S_VECTOR4 eye = {0.0f, 0.0f, 0.0f, 1.0f};
    zuno::S_VECTOR4 target = {0.0f, 0.0f, 0.0f, 1.0f};
    float roll = 0.0f;
    float fov = 0.0f;
    float extra = 0.0f;
    setting.motion->SampleCameraMotion(&eye, &target, &roll, &fov, &extra, 0.0f);
    if (setting.relativeToMotionStart != 0) {
        eye = {eye.x - target.x, eye.y - target.y, eye.z - target.z, 1.0f};
        target = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    eye.w = 1.0f;
    target.w = 1.0f;
    const zuno::S_MATRIX44 frame = PlacementFrame(setting);
    to.eye = TransformPoint(eye, frame);
    to.target = TransformPoint(target, frame);
    to.roll = roll;
    to.fov = fov;
    to.extraValue = extra;
}

// The next free entry, or null when 9 are queued.
CCameraRequest* NextEntry(CPlayerCameraSet& set) {
    if (set.requestCount < 0 || set.requestCount >= CPlayerCameraSet::kRequests) return nullptr;
    return &set.requests[set.requestCount];
}

void PlayRequestSound() {
    GetSeManager().PlaySeByCode(kRequestSoundCode);
}

}  // namespace

int CCameraDirector::BeginCameraRequests(std::int32_t player, std::int32_t priority, std::int32_t keepYaw) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return 0;
    set->requestReadIndex = 0;
    set->requestCount = 0;
    set->requestPriority = priority;
    set->returnYawPending = keepYaw != 0 ? 1 : 0;
    if (keepYaw != 0) set->returnYaw = set->followCamera.GetViewYaw();
    return 1;
}

int CCameraDirector::QueueKeyframeRequest(std::int32_t player, const CCameraKeyframeSet& keyframes) {
    CPlayerCameraSet* set = PlayerSet(player);
    CCameraRequest* entry = set != nullptr ? NextEntry(*set) : nullptr;
    if (entry == nullptr) return 0;
    entry->keyframes = keyframes;
    entry->isSetting = 0;
    entry->isReturn = 0;
    ++set->requestCount;
    return 1;
}

int CCameraDirector::QueueReturnRequest(std::int32_t player) {
    CPlayerCameraSet* set = PlayerSet(player);
    CCameraRequest* entry = set != nullptr ? NextEntry(*set) : nullptr;
    if (entry == nullptr) return 0;
    entry->isSetting = 0;
    entry->isReturn = 1;
    ++set->requestCount;
    return 1;
}

int CCameraDirector::QueueCameraRequest(const CCameraRequest& request) {
    // Always player 0: online, that is the local player, or nobody.
    CPlayerCameraSet* set = PlayerSet(0);
    if (set == nullptr) return 0;
    // Without a camera motion there is no first frame to fly to; the setting goes in alone.
    if (request.onBone != 0 && request.setting.motion != nullptr) {
        CCameraKeyframeSet path;
        BeginFlight(path);
        AimAtMotionStart(request.setting, path.keys[0].to);
        if (QueueKeyframeRequest(0, path) == 0) return 0;
    }
    CCameraRequest* entry = NextEntry(*set);
    if (entry == nullptr) return 0;
    entry->setting = request.setting;
    entry->fillFromCamera = request.fillFromCamera;
    entry->onBone = request.onBone;
    entry->word0 = request.word0;
    entry->playSound = request.playSound;
    entry->isSetting = 1;
    entry->isReturn = 0;
    ++set->requestCount;
    return 1;
}

int CCameraDirector::ClearCameraRequests(std::int32_t player) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return 0;
    set->requestReadIndex = 0;
    set->requestCount = 0;
    return 1;
}

bool CCameraDirector::HasPendingCameraRequest(std::int32_t player) const {
    const CPlayerCameraSet* set = PlayerSet(player);
    return set != nullptr && set->requestReadIndex < set->requestCount;
}

int CCameraDirector::DispatchNextRequest(std::int32_t player) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr || set->requestReadIndex >= set->requestCount) return 0;
    if (set->requestReadIndex < 0 || set->requestReadIndex >= CPlayerCameraSet::kRequests) {
        ClearCameraRequests(player);
        return 0;
    }
    const CCameraRequest& entry = set->requests[set->requestReadIndex];
    const std::uint32_t priority = static_cast<std::uint32_t>(set->requestPriority);
    int started = 0;
    if (entry.isReturn != 0) {
        // Back to where the follow camera will be: its preset restarted behind the unit, or along the yaw
        // kept when the sequence began.
        CFollowCamera& follow = set->followCamera;
        follow.ResetForRequest();
        const float* preset = follow.presets[follow.presetIndex == 1 ? 1 : 0];
        const float yaw = set->returnYawPending != 0 ? WrapCameraAngle(set->returnYaw)
                                                     : WrapCameraAngle(follow.GetUnitFacing());
        for (float* copy : {follow.current, follow.smoothed, follow.target, follow.previousTarget}) {
            for (int channel : {CFollowCamera::kDistance, CFollowCamera::kRight, CFollowCamera::kHeight,
                                CFollowCamera::kForward, CFollowCamera::kExtra, CFollowCamera::kFov}) {
                copy[channel] = preset[channel];
            }
            copy[CFollowCamera::kRoll] = WrapCameraAngle(preset[CFollowCamera::kRoll]);
            copy[CFollowCamera::kPitch] = WrapCameraAngle(preset[CFollowCamera::kPitch]);
            copy[CFollowCamera::kYaw] = yaw;
        }
        follow.SnapToUnit();
        CCameraKeyframeSet path;
        BeginFlight(path);
        path.keys[0].to.FillFromCamera(follow);
        started = StartPathCamera(player, path, priority);
    } else if (entry.isSetting != 0) {
        if (entry.playSound != 0) PlayRequestSound();
        started = StartSettingEventCamera(player, entry, priority);
    } else {
        if (entry.keyframes.playSound != 0) PlayRequestSound();
        started = StartPathCamera(player, entry.keyframes, priority);
    }
    if (started == 0) {
        ClearCameraRequests(player);
        return 0;
    }
    ClearActiveRequest(player);
    ++set->requestReadIndex;
    return 1;
}
