// Small vector and matrix helpers shared by every cloth kind: wind turbulence noise, the rotation vector of
// a bone's per-step turn, and the point and matrix copies of the cloth base frame.
#pragma once

#include "math/math_types.h"

namespace zuno {

// Gradient noise over a 256-periodic lattice with the twelve cube-edge gradients; about -1 .. 1, 0 at
// every lattice point.
float GradientNoise3(float x, float y, float z);

// Axis x angle (w = 0) of the rotation in the upper 3x3 of m; a half turn whose axis cannot be read from the
// antisymmetric part answers (k.x, pi, k.z).
S_VECTOR4* RotationVectorFromMatrix(S_VECTOR4* out, const S_MATRIX44* m);

// x, y, z copied, w = 1.
void SetPoint(S_VECTOR4* dst, const S_VECTOR4* src);
// x, y, z negated by their sign bits; w kept.
void NegateXYZ(S_VECTOR4* v);
// A copy with the fourth column forced to (0, 0, 0, 1).
void CopyAffine(S_MATRIX44* dst, const S_MATRIX44* src);

// The full four-component product v x m.
inline S_VECTOR4 TransformVector4(const S_VECTOR4& v, const S_MATRIX44& m) {
    S_VECTOR4 out;
    float* o = &out.x;
    for (int c = 0; c < 4; ++c) o[c] = v.x * m.m[0][c] + v.y * m.m[1][c] + v.z * m.m[2][c] + v.w * m.m[3][c];
    return out;
}
// x, y, z times the upper 3x3 of m; w carried unchanged.
inline S_VECTOR4 TransformDirection(const S_VECTOR4& v, const S_MATRIX44& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], v.w};
}
// a x b: a applies first.
inline S_MATRIX44 MultiplyMatrix(const S_MATRIX44& a, const S_MATRIX44& b) {
    S_MATRIX44 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return out;
}
inline float Dot3(const S_VECTOR4& a, const S_VECTOR4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// a x b on x, y, z; w = 0.
inline S_VECTOR4 Cross3(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

}  // namespace zuno
