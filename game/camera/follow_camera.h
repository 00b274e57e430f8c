// Least form: the camera only remembers the unit and aspect it was set up for; it follows and draws nothing.
// The game camera that follows a unit.
#pragma once

class CUnit;

class CFollowCamera {
public:
    // Sets the camera up for the unit at the view's aspect ratio.
    void AttachToUnit(float aspect, CUnit* target);

    CUnit* unit = nullptr;
    float aspectRatio = 0.0f;
};
