/*
 * Moves a camera from a start pose to an end pose on an eased clock. A setup call stores both
 * poses and rewinds the clock; each update then evaluates the blended view at the present clock,
 * shows it directly or chases it with springs, and moves the clock on. The end of a point move is
 * read from the unit again at each evaluation, so a walking unit is followed and must outlive the
 * move.
 */
#include "game/camera/line_camera.h"

#include <algorithm>
#include <cmath>

#include "math/math_constants.h"
#include "math/vector_math.h"
#include "game/unit/unit.h"

namespace {

// The slot's eye, target and values in an aim shot; distance, pitch and yaw stay 0.
CCameraAimShot ShotOfSlot(const CCameraPositionSlot& slot) {
    CCameraAimShot shot = {};
    shot.eye = slot.eye;
    shot.target = slot.target;
    shot.roll = slot.roll;
    shot.extraValue = slot.extraValue;
    shot.fov = slot.fov;
    shot.farZ = slot.farZ;
    shot.nearZ = slot.nearZ;
    return shot;
}

zuno::S_VECTOR4 Lerp3(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b, float w) {
    return {a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.z + (b.z - a.z) * w, a.w};
}

// The present point pulled into the box of half widths `box` around `centre`.
zuno::S_VECTOR4 IntoBox(const zuno::S_VECTOR4& present, const zuno::S_VECTOR4& centre, const float* box) {
    return {std::clamp(present.x, centre.x - box[0], centre.x + box[0]),
            std::clamp(present.y, centre.y - box[1], centre.y + box[1]),
            std::clamp(present.z, centre.z - box[2], centre.z + box[2]), present.w};
}

}  // namespace

int CLineCamera::SetupPointMove(float moveTime, const CCameraPositionSlot& startSlot,
                                const CCameraPositionSlot& endSlot, CUnit* target) {
    startShot = ShotOfSlot(startSlot);
    endShot = ShotOfSlot(endSlot);
    camera.eye = startSlot.eye;
    camera.target = startSlot.target;
    unit = target;
    duration = moveTime;
    clock = 0.0f;
    moveKind = kPointMove;
    firstFrame = 1;
    return 1;
}

int CLineCamera::SetupFocusMove(float moveTime, const CCameraPositionSlot& startSlot,
                                const CCameraPositionSlot& endSlot, CUnit* target) {
    startShot.FromSlot(startSlot);
    startShot.target = startSlot.target;
    endShot.FromSlot(endSlot);
    camera.eye = startSlot.eye;
    camera.target = startSlot.target;
    // From here on the end yaw is the wrapped turn from the start yaw, no longer an absolute
    // angle.
    endShot.yaw = WrapCameraAngle(endShot.yaw - startShot.yaw);
    duration = moveTime;
    unit = target;
    clock = 0.0f;
    moveKind = kFocusMove;
    firstFrame = 1;
    return 1;
}

CCameraAimShot CLineCamera::Evaluate() {
    // A duration near 0 counts as finished, which avoids the division and gives the end view at
    // once. The ease starts fast and settles: halfway through the time, at t 0.5, w is already
    // 0.75.
    const float t = std::fabs(duration) < kMathSmallLength ? 1.0f : std::min(clock / duration, 1.0f);
    const float w = 1.0f - (1.0f - t) * (1.0f - t);
    if (moveKind == kFocusMove) {
        endShot.target = {0.0f, 0.0f, 1.0f, 0.0f};
        return CCameraAimShot::Blend(startShot, endShot, w);
    }
    // Without a unit the end slot's own target stands.
    if (unit != nullptr) endShot.target = unit->position;
    const float c = std::clamp(w, 0.0f, 1.0f);
    const auto lerp = [c](float a, float b) { return a + (b - a) * c; };
    CCameraAimShot v = startShot;
    v.eye = Lerp3(startShot.eye, endShot.eye, w);
    v.target = Lerp3(startShot.target, endShot.target, w);
    v.roll = WrapCameraAngle(lerp(startShot.roll, endShot.roll));
    v.extraValue = lerp(startShot.extraValue, endShot.extraValue);
    v.fov = lerp(startShot.fov, endShot.fov);
    v.farZ = lerp(startShot.farZ, endShot.farZ);
    v.nearZ = lerp(startShot.nearZ, endShot.nearZ);
    return v;
}

void CLineCamera::Update(float step) {
    const CCameraAimShot v = Evaluate();
    if (firstFrame != 0) {
        // No earlier goals exist on the first frame, so the springs' record starts from the view
        // itself.
        smoothTarget = v.target;
        smoothEye = v.eye;
    }
    const zuno::S_VECTOR4 up{0.0f, 1.0f, 0.0f, 0.0f};
    zuno::S_VECTOR4 eyeGoal = v.eye;
    zuno::S_VECTOR4 targetGoal = v.target;
    if (firstFrame != 0 || moveKind == kFocusMove) {
        SetLookAt(&v.eye, &v.target, &up, v.roll, v.fov, v.nearZ, v.farZ, requestedAspect);
    } else {
        // The camera stays put while the view it should show stays inside the dead zone around it.
        eyeGoal = IntoBox(camera.eye, v.eye, deadZone);
        // With a half width of 64 on x, a camera at 0 and a view at 100 give a goal of 36, the
        // near face of the box; a camera already at 80 is its own goal.
        targetGoal = IntoBox(camera.target, v.target, deadZone);
        zuno::S_VECTOR4 eye;
        zuno::S_VECTOR4 target;
        SpringStepTowards(&eye, &camera.eye, &eyeGoal, &smoothEye, step, springStiffness, springLead, 0.0f);
        SpringStepTowards(&target, &camera.target, &targetGoal, &smoothTarget, step, springStiffness,
                          springLead, 0.0f);
        SetLookAt(&eye, &target, &up, v.roll, v.fov, v.nearZ, v.farZ, requestedAspect);
    }
    camera.extraValue = v.extraValue;
    // Moved on after the view was evaluated, so the first update of a timed move shows its start.
    clock += step;
    smoothTarget = targetGoal;
    smoothEye = eyeGoal;
    camera.viewDirty = 1;
    firstFrame = 0;
}
