// The matrix, quaternion and plane helpers the engine takes from the D3DX library. Single precision with
// row vectors (v' = v x M), translation in the fourth row; every function writes its result through the
// output pointer, which may alias an input, and returns it.
#pragma once

#include "platform/d3d9/d3d9_types.h"

namespace d3d9 {

using FLOAT = float;

struct D3DXVECTOR3 : D3DVECTOR {
    D3DXVECTOR3() = default;
    D3DXVECTOR3(FLOAT x, FLOAT y, FLOAT z) : D3DVECTOR{x, y, z} {}
};

struct D3DXVECTOR4 {
    FLOAT x;
    FLOAT y;
    FLOAT z;
    FLOAT w;
};

struct D3DXMATRIX : D3DMATRIX {
    D3DXMATRIX() = default;
    D3DXMATRIX(FLOAT m00, FLOAT m01, FLOAT m02, FLOAT m03, FLOAT m10, FLOAT m11, FLOAT m12, FLOAT m13,
               FLOAT m20, FLOAT m21, FLOAT m22, FLOAT m23, FLOAT m30, FLOAT m31, FLOAT m32, FLOAT m33)
        : D3DMATRIX{
              {{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}}} {}
};

// The plane a x + b y + c z + d = 0.
struct D3DXPLANE {
    FLOAT a;
    FLOAT b;
    FLOAT c;
    FLOAT d;
};

// x, y, z: the vector part; w: the scalar part.
struct D3DXQUATERNION {
    FLOAT x;
    FLOAT y;
    FLOAT z;
    FLOAT w;
};

// out = m1 x m2: m1 is applied first.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2);

// The general inverse. determinant (may be null) receives m's determinant. A singular matrix answers null
// and leaves out untouched.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, FLOAT* determinant, const D3DXMATRIX* m);

// Right-handed view matrix: the camera looks down its -Z axis from eye towards at.
D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);

// Rotation by angle radians about axis (normalised here); about X it is [1 0 0; 0 c s; 0 -s c].
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, FLOAT angle);

// The unit quaternion of the rotation part of m (rows 0 to 2, columns 0 to 2).
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m);

// The plane through three points: unit normal of (p2 - p1) x (p3 - p1), d = -normal . p1. Points on one
// line give a zero normal.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                               const D3DXVECTOR3* p3);

}  // namespace d3d9
