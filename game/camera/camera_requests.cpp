// The per-player queue of scripted camera requests: paths of keyframes, event camera settings and return
// entries, started one after the other by the mode machine. The queue never wraps: at most 9 entries fit
// between two clears.
#include <cstdint>

#include "game/camera/camera_director.h"
#include "game/sound/se_manager.h"

namespace {

// The sound a starting request plays.
constexpr std::uint32_t kRequestSoundCode = 37;
// How long the flight of a return entry takes.
constexpr float kReturnFlightSeconds = 0.5f;

constexpr int kPlainChannels[] = {CFollowCamera::kDistance, CFollowCamera::kRight, CFollowCamera::kHeight,
                                  CFollowCamera::kForward,  CFollowCamera::kExtra, CFollowCamera::kFov};

}  // namespace

int CCameraDirector::BeginCameraRequests(std::int32_t player, std::int32_t priority, std::int32_t keepYaw) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr) return 0;
    ClearCameraRequests(player);
    set->requestPriority = priority;
    set->returnYawPending = keepYaw != 0 ? 1 : 0;
    if (keepYaw != 0) set->returnYaw = set->followCamera.GetViewYaw();
    return 1;
}

int CCameraDirector::QueueKeyframeRequest(std::int32_t player, const CCameraKeyframeSet& keyframes) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr || set->requestCount >= CPlayerCameraSet::kRequests) return 0;
    CCameraRequest& entry = set->requests[set->requestCount++];
    entry.keyframes = keyframes;
    entry.isSetting = 0;
    entry.isReturn = 0;
    return 1;
}

int CCameraDirector::QueueReturnRequest(std::int32_t player) {
    CPlayerCameraSet* set = PlayerSet(player);
    if (set == nullptr || set->requestCount >= CPlayerCameraSet::kRequests) return 0;
    CCameraRequest& entry = set->requests[set->requestCount++];
    entry.isSetting = 0;
    entry.isReturn = 1;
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
    const CCameraRequest& entry = set->requests[set->requestReadIndex];
    const auto priority = static_cast<std::uint32_t>(set->requestPriority);
    int started = 0;
    if (entry.isReturn != 0) {
        // The follow camera restarts where it will stand, and a short path flies there from the view.
        CFollowCamera& follow = set->followCamera;
        follow.ResetForRequest();
        const float* row = follow.presets[follow.presetIndex];
        const float yaw =
            WrapCameraAngle(set->returnYawPending != 0 ? set->returnYaw : follow.GetUnitFacing());
        for (float* copy : {follow.current, follow.smoothed, follow.target, follow.previousTarget}) {
            for (int ch : kPlainChannels) copy[ch] = row[ch];
            copy[CFollowCamera::kRoll] = WrapCameraAngle(row[CFollowCamera::kRoll]);
            copy[CFollowCamera::kPitch] = WrapCameraAngle(row[CFollowCamera::kPitch]);
            copy[CFollowCamera::kYaw] = yaw;
        }
        follow.SnapToUnit();
        CCameraKeyframeSet path;
        path.count = 1;
        path.startFromView = 1;
        CCameraKeyframe& key = path.keys[0];
        key.to.FillFromCamera(follow);
        key.duration = kReturnFlightSeconds;
        key.hold = 0.0f;
        key.kind = 0;
        started = StartPathCamera(player, path, priority);
    } else if (entry.isSetting != 0) {
        if (entry.playSound != 0) GetSeManager().PlaySeByCode(kRequestSoundCode);
        started = StartSettingEventCamera(player, entry, priority);
    } else {
        if (entry.keyframes.playSound != 0) GetSeManager().PlaySeByCode(kRequestSoundCode);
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
