// The camera modes of a player's camera set: which camera the view is shown through and what keeps it there.
#pragma once

#include <cstdint>

enum ECameraMode : std::int32_t {
    // The follow camera behind the player's unit; the mode every other one returns to.
    kCameraModeFollow = 0,
    // A unit's motion shot on the motion camera.
    kCameraModeUnitShot = 1,
    // The stage's follow shot; it and the stage's preset, line and focus modes live only while the stage
    // repeats its request every frame.
    kCameraModeStageFollow = 2,
    // The battle manager's motion framing the player's unit and a partner, on the motion camera.
    kCameraModeBattleMotion = 3,
    kCameraModeStagePreset = 4,
    // Nothing enters 5 to 7; they are shown through the line camera like the stage's line and focus modes.
    kCameraModeSpareLine5 = 5,
    kCameraModeSpareLine6 = 6,
    kCameraModeSpareLine7 = 7,
    kCameraModeStageLine = 8,
    kCameraModeStageFocus = 9,
    // A queued path on the path camera.
    kCameraModePath = 10,
    // The event camera started from a queued camera setting.
    kCameraModeSettingEvent = 11,
    // A camera-table row on the follow camera, and one that names an event camera.
    kCameraModeTableFollow = 12,
    kCameraModeTableEvent = 13,
    // No mode: the last frame's mode after a return to the follow camera, and a player without a camera set.
    kCameraModeNone = 14,
};

// The modes shown through the follow camera.
constexpr bool IsFollowCameraMode(ECameraMode mode) {
    return mode == kCameraModeFollow || mode == kCameraModeStageFollow || mode == kCameraModeStagePreset ||
           mode == kCameraModeTableFollow;
}

// The modes shown through the motion camera.
constexpr bool IsMotionCameraMode(ECameraMode mode) {
    return mode == kCameraModeUnitShot || mode == kCameraModeBattleMotion;
}

// The modes shown through the line camera.
constexpr bool IsLineCameraMode(ECameraMode mode) {
    return mode >= kCameraModeSpareLine5 && mode <= kCameraModeStageFocus;
}

// The modes shown through the event camera.
constexpr bool IsEventCameraMode(ECameraMode mode) {
    return mode == kCameraModeSettingEvent || mode == kCameraModeTableEvent;
}
