/*
 * Keeps the camera's view, projection and view-projection matrices in step with its eye, target,
 * up vector and lens values. Setters and movers only change the values and raise a stale mark;
 * Update turns stale marks into matrices, and the movers call it first because they read their
 * axes from the view matrix. The matrix getters return what was last built and do not call Update
 * themselves, so a caller that has just changed the camera updates it before asking.
 */
#include "engine/scene/camera.h"

#include <cmath>
#include <initializer_list>

#include "math/matrix_math.h"
#include "platform/d3d9/d3dx9_math.h"

namespace zuno {

namespace {

// The cast needs S_MATRIX44 to have D3DXMATRIX's layout: sixteen floats, row by row.
d3d9::D3DXMATRIX* AsD3D(S_MATRIX44* m) {
    return reinterpret_cast<d3d9::D3DXMATRIX*>(m);
}

d3d9::D3DXVECTOR3 Xyz(const S_VECTOR4& v) {
    return d3d9::D3DXVECTOR3(v.x, v.y, v.z);
}

// Vectors are rows here, so the product applies a first and then b; translations sit in row 3.
void Multiply(S_MATRIX44* out, const S_MATRIX44& a, const S_MATRIX44& b) {
    d3d9::D3DXMatrixMultiply(AsD3D(out), reinterpret_cast<const d3d9::D3DXMATRIX*>(&a),
                             reinterpret_cast<const d3d9::D3DXMATRIX*>(&b));
}

}  // namespace

void CCamera::SetLookAt(const S_VECTOR4* eye, const S_VECTOR4* target, const S_VECTOR4* up, float roll,
                        float fov, float nearClip, float farClip, float aspect) {
    camera.eye = *eye;
    camera.target = *target;
    camera.up = *up;
    camera.roll = roll;
    camera.fieldOfView = fov;
    camera.nearClip = nearClip;
    camera.farClip = farClip;
    camera.aspect = aspect;
    camera.viewDirty = 1;
    camera.projectionDirty = 1;
}

void CCamera::SetLookAtAndUpdate(const S_VECTOR4* eye, const S_VECTOR4* target, const S_VECTOR4* up,
                                 float roll, float fov, float nearClip, float farClip, float aspect,
                                 float extra) {
    // Set before the update because MakeOrthographic reads it, and SetLookAt leaves it as it was.
    camera.orthographicScale = 1.0f;
    SetLookAt(eye, target, up, roll, fov, nearClip, farClip, aspect);
    camera.extraValue = extra;
    Update(false, false);
}

void CCamera::Update(bool forceView, bool forceProjection) {
    bool rebuilt = false;
    if (camera.viewDirty != 0 || forceView) {
        camera.viewDirty = 0;
        const d3d9::D3DXVECTOR3 eye = Xyz(camera.eye);
        const d3d9::D3DXVECTOR3 target = Xyz(camera.target);
        const d3d9::D3DXVECTOR3 up = Xyz(camera.up);
        d3d9::D3DXMatrixLookAtRH(AsD3D(&camera.lookAt), &eye, &target, &up);
        if (camera.roll != 0.0f) {
            // Rolling after the look-at turns the picture about the viewing axis. It mixes only
            // the x and y columns, so the third column, which MoveForward reads, does not depend
            // on the roll.
            MatrixPostRotateZ(&camera.view, &camera.lookAt, -camera.roll);
        } else {
            camera.view = camera.lookAt;
        }
        rebuilt = true;
    }
    if (camera.projectionDirty != 0 || forceProjection) {
        camera.projectionDirty = 0;
        UpdateProjection();
        rebuilt = true;
    }
    // One product serves both cases, since either matrix changing makes the old view-projection
    // wrong.
    if (rebuilt) Multiply(&camera.viewProjection, camera.view, camera.projection);
}

void CCamera::UpdateProjection() {
    float zn = camera.nearClip;
    float zf = camera.farClip;
    // Swapping the planes is all that reversed depth takes: the formulas below then give depth 1
    // at the near plane and 0 at the far one.
    if ((camera.flags & kCameraReversedDepth) != 0) {
        zn = camera.farClip;
        zf = camera.nearClip;
    }
    if ((camera.flags & kCameraOrthographic) != 0) {
        MakeOrthographic(zn, zf);
        return;
    }
    // With near 1 and far 101 the depth terms are both -1.01: a point at z -1 gets (1.01 - 1.01) /
    // 1 = 0, one at z -101 gets (102.01 - 1.01) / 101 = 1. The planes must differ and the aspect
    // must not be zero.
    const float yScale = 1.0f / std::tan(camera.fieldOfView * 0.5f);
    camera.projection = {};
    camera.projection.m[0][0] = yScale / camera.aspect;
    camera.projection.m[1][1] = yScale;
    camera.projection.m[2][2] = zf / (zn - zf);
    camera.projection.m[2][3] = -1.0f;
    camera.projection.m[3][2] = zn * zf / (zn - zf);
}

void CCamera::MakeOrthographic(float zn, float zf) {
    const double dx = double{camera.target.x} - camera.eye.x;
    const double dy = double{camera.target.y} - camera.eye.y;
    const double dz = double{camera.target.z} - camera.eye.z;
    const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The height a perspective view of the same angle shows at the target's distance, so things at
    // the target keep their size. At distance 10 and 90 degrees it is 20. Eye and target must not
    // coincide, or the divisions below are by zero.
    const auto height = static_cast<float>(2.0 * distance * std::tan(double{camera.fieldOfView} * 0.5));
    const float width = camera.aspect * height;
    camera.projection = {};
    camera.projection.m[0][0] = 2.0f / width;
    camera.projection.m[1][1] = 2.0f / height;
    camera.projection.m[2][2] = 1.0f / (zn - zf);
    camera.projection.m[3][2] = zn / (zn - zf);
    // The scale works through w: scale 2 gives w 0.5, and the divide by w doubles x and y on
    // screen.
    camera.projection.m[3][3] = camera.orthographicScale == 1.0f ? 1.0f : 1.0f / camera.orthographicScale;
}

void CCamera::MoveForward(float distance) {
    Update(false, false);
    // The view matrix's third column is the backward axis in world space.
    const S_VECTOR4 backward = {camera.view.m[0][2], camera.view.m[1][2], camera.view.m[2][2], 0.0f};
    const float dx = -backward.x * distance;
    const float dy = -backward.y * distance;
    const float dz = -backward.z * distance;
    if (distance > 0.0f) {
        const float tx = camera.target.x - camera.eye.x;
        const float ty = camera.target.y - camera.eye.y;
        const float tz = camera.target.z - camera.eye.z;
        // Equality counts too, since an eye exactly on the target has no viewing direction. With
        // the target 5 ahead and a move of 8, both points move 8 and the target stays 5 ahead.
        if (distance * distance >= tx * tx + ty * ty + tz * tz) {
            camera.target.x += dx;
            camera.target.y += dy;
            camera.target.z += dz;
        }
    }
    camera.eye.x += dx;
    camera.eye.y += dy;
    camera.eye.z += dz;
    camera.viewDirty = 1;
}

void CCamera::Pan(float dx, float dy) {
    Update(false, false);
    const S_MATRIX44& v = camera.view;
    // The view matrix's first two columns are the right and up axes in world space, roll included,
    // so dx and dy follow the picture's own axes.
    const float mx = v.m[0][0] * dx + v.m[0][1] * dy;
    const float my = v.m[1][0] * dx + v.m[1][1] * dy;
    const float mz = v.m[2][0] * dx + v.m[2][1] * dy;
    for (S_VECTOR4* point : {&camera.eye, &camera.target}) {
        point->x += mx;
        point->y += my;
        point->z += mz;
    }
    camera.viewDirty = 1;
}

// The matrices and stale marks come along, so a camera copied while stale rebuilds at its own next
// Update.
void CCamera::CopyCameraData(const CCamera& other) {
    camera = other.camera;
}

// Transposing inverts the rotation, and the eye is the translation, so no general inverse is
// needed. The eye's w becomes the corner element and should be 1 for an ordinary world matrix.
void CCamera::GetMatrix(std::uint32_t, S_MATRIX44* out) {
    const S_MATRIX44& v = camera.view;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out->m[r][c] = v.m[c][r];
        out->m[r][3] = 0.0f;
    }
    out->m[3][0] = camera.eye.x;
    out->m[3][1] = camera.eye.y;
    out->m[3][2] = camera.eye.z;
    out->m[3][3] = camera.eye.w;
}

void CCamera::GetInverseMatrix(std::uint32_t, S_MATRIX44* out) {
    *out = camera.view;
}

void CCamera::MultiplyMatrix(std::uint32_t index, S_MATRIX44* out, const S_MATRIX44* in) {
    S_MATRIX44 world;
    GetMatrix(index, &world);
    // The copy lets in and out be the same matrix.
    const S_MATRIX44 left = *in;
    Multiply(out, left, world);
}

S_MATRIX44* CCamera::GetBindMatrix(std::uint32_t index, S_MATRIX44* out) {
    GetMatrix(index, out);
    return out;
}

S_MATRIX44* CCamera::GetMatrixPointer(std::uint32_t) {
    return nullptr;
}

}  // namespace zuno
