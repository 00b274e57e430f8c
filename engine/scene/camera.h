// The engine's camera: a look-at camera whose matrices are rebuilt lazily from its eye, target, up vector
// and projection values, and an attach point for effects and models. Built in place by its users (game
// cameras derive from it); a scene copies its record when a view begins.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/core/camera.h"
#include "engine/scene/model_attachment.h"

namespace zuno {

class CCamera : public IModelAttachment {
public:
    CCamera() = default;

    // Copies the vectors (four floats each) and the values and marks both matrices stale; builds nothing.
    void SetLookAt(const S_VECTOR4* eye, const S_VECTOR4* target, const S_VECTOR4* up, float roll, float fov,
                   float nearClip, float farClip, float aspect);
    // Orthographic scale 1, SetLookAt, the extra value, then Update(false, false).
    void SetLookAtAndUpdate(const S_VECTOR4* eye, const S_VECTOR4* target, const S_VECTOR4* up, float roll,
                            float fov, float nearClip, float farClip, float aspect, float extra);
    // Rebuilds the view and projection matrices that are stale or forced, then the view-projection.
    void Update(bool forceView, bool forceProjection);
    // Moves the eye along the viewing direction; a forward move that would pass the target moves the target
    // as far first.
    void MoveForward(float distance);
    // Moves eye and target together along the camera's right and up axes.
    void Pan(float dx, float dy);
    void UpdateProjection();
    // The camera data and the four flag bytes of another camera.
    void CopyCameraData(const CCamera& other);

    // The world matrix: rows 0-2 the transposed rotation of the view matrix, row 3 the eye. Every index
    // names the camera itself.
    void GetMatrix(std::uint32_t index, S_MATRIX44* out) override;
    // The view matrix.
    void GetInverseMatrix(std::uint32_t index, S_MATRIX44* out) override;
    void MultiplyMatrix(std::uint32_t index, S_MATRIX44* out, const S_MATRIX44* in) override;
    S_MATRIX44* GetBindMatrix(std::uint32_t index, S_MATRIX44* out) override;
    // Null: the camera keeps no world matrix.
    S_MATRIX44* GetMatrixPointer(std::uint32_t index) override;

    S_CAMERA camera{};

private:
    void MakeOrthographic(float zn, float zf);
};

}  // namespace zuno
