// The follow camera's stage queries over a flat stage without walls: the ground is at height 0 everywhere
// and nothing blocks the view.
#pragma once

#include "math/math_types.h"
#include "game/camera/follow_camera.h"

class CFlatCameraStage : public CFollowCameraStage {
public:
    bool HasStage() const override { return true; }
    float GetGroundHeight(const zuno::S_VECTOR4&) const override { return 0.0f; }
    bool IsBlocked(const zuno::S_VECTOR4&) const override { return false; }
    bool TestSegment(const zuno::S_VECTOR4&, const zuno::S_VECTOR4&, float, zuno::S_VECTOR4*) const override {
        return false;
    }
};
