/*
 * Carries camera state from one view to another and answers small queries on it: ground-plane eye
 * distance, clip-volume test, and a one-place event slot that refuses a new event while it holds a
 * non-zero one.
 */
#include "game/camera/game_camera.h"

#include <cmath>

CGameCamera::CGameCamera(const CGameCamera& source) : zuno::CCamera() {
    *this = source;
}

CGameCamera& CGameCamera::operator=(const CGameCamera& source) {
    CopyCameraBase(source);
    rotation = source.rotation;
    requestedAspect = source.requestedAspect;
    carriedWord = source.carriedWord;
    rotationValid = source.rotationValid;
    return *this;
}

void CGameCamera::CopyCameraBase(const zuno::CCamera& source) {
    CopyCameraData(source);
}

float CGameCamera::GetHorizontalEyeDistance() const {
    const float dx = camera.target.x - camera.eye.x;
    const float dz = camera.target.z - camera.eye.z;
    return std::sqrt(dx * dx + dz * dz);
}

bool CGameCamera::IsOutsideViewVolume(const zuno::S_VECTOR4& point) const {
    const zuno::S_MATRIX44& m = camera.viewProjection;
    float clip[4];
    for (int column = 0; column < 4; ++column) {
        clip[column] = point.x * m.m[0][column] + point.y * m.m[1][column] + point.z * m.m[2][column] +
                       point.w * m.m[3][column];
    }
    // Depth runs from 0 to |w|, while x and y run from -|w| to |w|: at w = 2, x = -1.5 is inside
    // but z = -0.1 is outside.
    const float w = std::fabs(clip[3]);
    return clip[0] > w || clip[0] < -w || clip[1] > w || clip[1] < -w || clip[2] > w || clip[2] < 0.0f;
}

bool CGameCamera::PostEvent(std::int32_t event) {
    if (eventSlot != 0) return false;
    eventSlot = event;
    return true;
}
