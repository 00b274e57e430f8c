// The camera emitters project and cull their particles with: the view's camera record, and the
// far-normalised projection whose clip w is the view depth over the far distance, so |w| runs from
// near / far at the near plane to 1 at the far plane.
#pragma once

#include "engine/scene/camera.h"
#include "math/math_types.h"

namespace zuno {

class CEffectCamera : public CCamera {
public:
    // Takes the record, rebuilds its view and projection, then the far-normalised matrices.
    void SetFromCamera(const S_CAMERA& record);

    S_MATRIX44 farProjection{};
    S_MATRIX44 farViewProjection{};  // view x farProjection
    // The far-normalised projection's x and y scales: a particle's clip extents are its half size times
    // these.
    float scaleX = 0.0f;
    float scaleY = 0.0f;
};

}  // namespace zuno
