// Least form: the camera only remembers the unit and aspect it was set up for and keeps its preset and parameter
// rows; it follows and draws nothing.
// The game camera that follows a unit.
#pragma once

#include <cstdint>

#include "game/camera/game_camera.h"

class CUnit;

inline constexpr int kCameraPoseValueCount = 9;
inline constexpr int kCameraFollowSettingCount = 12;
// A preset channel value not set.
inline constexpr float kCameraValueUnset = 100000.0f;

// The defaults of a follow-settings record: dead-zone box 32 x 24 x 32, pitch from -5 to 45 degrees, the
// approach rates and the target-motion coefficient.
void InitCameraFollowSettings(float* settings);

class CFollowCamera : public CGameCamera {
public:
    static constexpr std::uint32_t kFlagSnapPresets = 0x400;
    static constexpr std::uint32_t kFlagKeepPresetYaw = 0x800;
    static constexpr std::uint32_t kFlagKeepPresetPitch = 0x1000;
    static constexpr std::uint32_t kFlagReloadPreset = 0x2000;

    // Both parameter rows at the defaults, every preset value unset.
    CFollowCamera();

    // Sets the camera up for the unit at the view's aspect ratio.
    void AttachToUnit(float aspect, CUnit* target);

    // A camera request: preset row 1 becomes the pose (nine channel values) and parameter row 1 the
    // settings, and the camera turns to them at its next update, snapping when `instant` is set; the two
    // switches keep the preset's yaw and pitch against the stick.
    void SetStagePreset(const float* pose, const float* settings, std::int32_t keepYaw, std::int32_t keepPitch,
                        std::int32_t instant);

    CUnit* unit = nullptr;
    float aspectRatio = 0.0f;
    // 0 or 1: the row of presets and paramRows in force.
    std::int32_t presetIndex = 0;
    std::uint32_t flags = 0;
    float presets[2][kCameraPoseValueCount];
    float paramRows[2][kCameraFollowSettingCount];

    // The unit the camera follows; its blended yaw and pitch.
    CUnit* GetFollowedUnit() const;
    float GetYaw() const;
    float GetPitch() const;
};
