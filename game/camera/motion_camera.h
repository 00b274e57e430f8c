// Least form: the camera only remembers the unit and aspect it was reset for, and whether it is locked; it
// plays no camera motion.
// The camera that plays a unit's motion camera tracks.
#pragma once

#include <cstdint>

class CUnit;

class CMotionCamera {
public:
    // Resets the camera for the unit at the view's aspect ratio.
    void Setup(float aspect, CUnit* target);

    CUnit* unit = nullptr;
    float aspectRatio = 0.0f;

    // Drops the target unless the camera is locked on it.
    void ClearTarget();

    std::int32_t locked = 0;
};
