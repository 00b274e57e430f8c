// The camera every battle view draws with: an engine camera that also keeps its camera-to-world rotation
// and the aspect ratio the game asked for. Its matrices are rebuilt by the stage's UpdateCameraMatrices.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/scene/camera.h"

class CGameCamera : public zuno::CCamera {
public:
    // The camera event an area capture posts to the capturing player's view.
    static constexpr std::int32_t kAreaCaptureEvent = 7;

    CGameCamera() = default;
    // A new camera with the source's record (its four flag bytes too), rotation, requested aspect and the
    // two words after it; baseMode starts at 0.
    CGameCamera(const CGameCamera& source);
    // What a view takes of another camera: the same fields, keeping this camera's baseMode.
    CGameCamera& operator=(const CGameCamera& source);
    // Only the engine camera part of `source`: its record and flag bytes.
    void CopyCameraBase(const zuno::CCamera& source);

    // The eye's distance to the target in the ground plane.
    float GetHorizontalEyeDistance() const;
    // Whether the point (a row vector) falls outside the clip volume of the view-projection matrix.
    bool IsOutsideViewVolume(const zuno::S_VECTOR4& point) const;
    // Takes the event when the event slot is free; false when another event holds it.
    bool PostEvent(std::int32_t event);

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
    // A camera event waiting for the view (0: none), and a short shake strength the view plays once.
    std::int32_t eventSlot = 0;
    float shortShake = 0.0f;
};
