// Least form: the camera only remembers the unit and aspect it was reset for, and whether it is locked; it
// plays no camera motion.
// The camera that plays a unit's motion camera tracks.
#pragma once

#include <cstdint>

#include "game/camera/game_camera.h"

class CUnit;

class CMotionCamera : public CGameCamera {
public:
    // Resets the camera for the unit at the view's aspect ratio.
    void Setup(float aspect, CUnit* target);

    CUnit* unit = nullptr;
    float aspectRatio = 0.0f;

    // Drops the target unless the camera is locked on it.
    void ClearTarget();

    std::int32_t locked = 0;

    // 0 to 4 the preset in use, 5 a battle camera motion.
    std::int32_t shotIndex = 0;
    // Channels as the follow camera's: yaw, distance, pitch, three look-at offsets, roll, extra value, field
    // of view.
    float current[9] = {};
};
