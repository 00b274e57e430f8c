// The matrices a game camera must end with, built independently of the camera code: the right-handed look-at
// of its eye, target and up, turned about z by -roll, times the perspective projection.
#pragma once

#include <cmath>

#include <gtest/gtest.h>

#include "math/math_types.h"
#include "engine/core/camera.h"
#include "platform/d3d9/d3dx9_math.h"

inline zuno::S_MATRIX44 ReferenceViewProjection(const zuno::S_CAMERA& camera) {
    const d3d9::D3DXVECTOR3 eye(camera.eye.x, camera.eye.y, camera.eye.z);
    const d3d9::D3DXVECTOR3 target(camera.target.x, camera.target.y, camera.target.z);
    const d3d9::D3DXVECTOR3 up(camera.up.x, camera.up.y, camera.up.z);
    d3d9::D3DXMATRIX lookAt;
    d3d9::D3DXMatrixLookAtRH(&lookAt, &eye, &target, &up);
    const d3d9::D3DXVECTOR3 zAxis(0.0f, 0.0f, 1.0f);
    d3d9::D3DXMATRIX turn;
    d3d9::D3DXMatrixRotationAxis(&turn, &zAxis, -camera.roll);
    d3d9::D3DXMATRIX view;
    d3d9::D3DXMatrixMultiply(&view, &lookAt, &turn);
    const double yScale = 1.0 / std::tan(camera.fieldOfView * 0.5);
    const double zn = camera.nearClip;
    const double zf = camera.farClip;
    d3d9::D3DXMATRIX projection = {};
    projection.m[0][0] = static_cast<float>(yScale / camera.aspect);
    projection.m[1][1] = static_cast<float>(yScale);
    projection.m[2][2] = static_cast<float>(zf / (zn - zf));
    projection.m[2][3] = -1.0f;
    projection.m[3][2] = static_cast<float>(zn * zf / (zn - zf));
    d3d9::D3DXMATRIX product;
    d3d9::D3DXMatrixMultiply(&product, &view, &projection);
    zuno::S_MATRIX44 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out.m[r][c] = product.m[r][c];
    }
    return out;
}

// Element by element within a tolerance relative to the element's size.
inline ::testing::AssertionResult MatricesNear(const zuno::S_MATRIX44& actual, const zuno::S_MATRIX44& expected) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const float tolerance = 1e-4f * std::fmax(1.0f, std::fabs(expected.m[r][c]));
            if (!(std::fabs(actual.m[r][c] - expected.m[r][c]) <= tolerance)) {
                return ::testing::AssertionFailure() << "element [" << r << "][" << c << "] is " << actual.m[r][c]
                                                     << ", expected " << expected.m[r][c];
            }
        }
    }
    return ::testing::AssertionSuccess();
}
