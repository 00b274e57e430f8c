// The line camera of the stage-driven line-point and focus shots: it travels from the present view to the
// stage's shot in one second (or at once), then follows the player's unit lazily inside a dead zone.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "game/camera/camera_setting.h"
#include "game/camera/game_camera.h"
#include "game/camera/path_camera.h"

class CUnit;

class CLineCamera : public CGameCamera {
public:
    static constexpr std::int32_t kPointMove = 1;
    static constexpr std::int32_t kFocusMove = 2;

    // A line-point move: from the start pose to the end pose's eye, aiming at the unit. Returns 1.
    int SetupPointMove(float moveTime, const CCameraPositionSlot& startSlot,
                       const CCameraPositionSlot& endSlot, CUnit* target);
    // A focus move: from the start pose to the end pose, turning the view direction on the way. Returns 1.
    int SetupFocusMove(float moveTime, const CCameraPositionSlot& startSlot,
                       const CCameraPositionSlot& endSlot, CUnit* target);
    // One frame of the move; `step` in seconds.
    void Update(float step);

    // The goals of the previous frame, for the spring's damping.
    zuno::S_VECTOR4 smoothTarget = {};
    zuno::S_VECTOR4 smoothEye = {};
    CCameraAimShot startShot = {};
    CCameraAimShot endShot = {};
    // Half widths on x, y and z of the box the unit may wander in before the camera follows.
    float deadZone[3] = {64.0f, 32.0f, 64.0f};
    float springStiffness = 8.0f;
    float springLead = 0.25f;
    std::int32_t moveKind = kPointMove;
    float duration = 0.0f;
    float clock = 0.0f;
    // The unit a line-point move aims at (borrowed).
    CUnit* unit = nullptr;
    std::int32_t firstFrame = 1;

private:
    // The move's view at the present clock.
    CCameraAimShot Evaluate();
};
