// Least form: only the record and its copies; nothing rebuilds the rotation with the matrices, and the
// horizontal eye distance and the view-volume test are not here yet.
// The camera every battle view draws with: an engine camera that also keeps its camera-to-world rotation
// and the aspect ratio the game asked for.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"
#include "engine/scene/camera.h"

class CGameCamera : public zuno::CCamera {
public:
    CGameCamera() = default;
    // A new camera with the source's record (its four flag bytes too), rotation, requested aspect and the
    // two words after it; baseMode starts at 0.
    CGameCamera(const CGameCamera& source);
    // What a view takes of another camera: the same fields, keeping this camera's baseMode.
    CGameCamera& operator=(const CGameCamera& source);
    // Only the engine camera part of `source`: its record and flag bytes.
    void CopyCameraBase(const zuno::CCamera& source);

    // The camera-to-world rotation: the transposed 3x3 part of the look-at, last row (0, 0, 0, 1).
    zuno::S_MATRIX44 rotation = {};
    // Copied into the aspect each time the matrices are rebuilt.
    float requestedAspect = 16.0f / 9.0f;
    // Carried into views with the camera.
    std::int32_t carriedWord = 0;
    // 0 until the matrices were first rebuilt.
    std::int32_t rotationValid = 0;
    // Non-zero keeps the obstruction step away from the camera.
    std::int32_t baseMode = 0;
};
