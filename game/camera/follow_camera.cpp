#include "game/camera/follow_camera.h"

#include <algorithm>
#include <iterator>

#include "game/seams/seam_log.h"

void InitCameraFollowSettings(float* settings) {
    static constexpr float kDefaults[kCameraFollowSettingCount] = {
        32.0f, 24.0f, 32.0f, -0.08726646f, 0.78539819f, 10.0f, 0.25f, 8.0f, 5.0f, 0.25f, 4.0f, 0.25f};
    std::copy(std::begin(kDefaults), std::end(kDefaults), settings);
}

CFollowCamera::CFollowCamera() {
    for (float* row : presets) std::fill(row, row + kCameraPoseValueCount, kCameraValueUnset);
    for (float* row : paramRows) InitCameraFollowSettings(row);
}

void CFollowCamera::AttachToUnit(float aspect, CUnit* target) {
    RecordSeamCall("CFollowCamera::AttachToUnit");
    unit = target;
    aspectRatio = aspect;
}

void CFollowCamera::SetStagePreset(const float* pose, const float* settings, std::int32_t keepYaw,
                                   std::int32_t keepPitch, std::int32_t instant) {
    presetIndex = 1;
    std::copy(pose, pose + kCameraPoseValueCount, presets[1]);
    std::copy(settings, settings + kCameraFollowSettingCount, paramRows[1]);
    flags = keepPitch != 0 ? flags | kFlagKeepPresetPitch : flags & ~kFlagKeepPresetPitch;
    flags = keepYaw != 0 ? flags | kFlagKeepPresetYaw : flags & ~kFlagKeepPresetYaw;
    flags |= kFlagReloadPreset;
    flags = instant != 0 ? flags | kFlagSnapPresets : flags & ~kFlagSnapPresets;
}

CUnit* CFollowCamera::GetFollowedUnit() const {
    return unit;
}

float CFollowCamera::GetYaw() const {
    return 0.0f;
}

float CFollowCamera::GetPitch() const {
    return 0.0f;
}
