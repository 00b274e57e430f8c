// The few vector and matrix operations the effect code repeats in its inner loops, inline so that each step
// keeps them in registers: row vectors times row-major matrices, as the effect records store them.
#pragma once

#include "math/math_types.h"

namespace zuno::effect_math {

inline S_MATRIX44 Identity() {
    S_MATRIX44 m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

inline S_VECTOR4 Row(const S_MATRIX44& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]};
}

inline void SetRow(S_MATRIX44& m, int r, const S_VECTOR4& v) {
    m.m[r][0] = v.x;
    m.m[r][1] = v.y;
    m.m[r][2] = v.z;
    m.m[r][3] = v.w;
}

inline float Dot3(const S_VECTOR4& a, const S_VECTOR4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// x, y, z of a x b; w 0.
inline S_VECTOR4 Cross(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

inline S_VECTOR4 Sum(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

inline S_VECTOR4 Scaled(const S_VECTOR4& v, float s) {
    return {v.x * s, v.y * s, v.z * s, v.w * s};
}

// A point as a row vector times the whole matrix.
inline S_VECTOR4 Times(const S_VECTOR4& p, const S_MATRIX44& m) {
    S_VECTOR4 out;
    float* o = &out.x;
    for (int c = 0; c < 4; ++c) o[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + p.w * m.m[3][c];
    return out;
}

// x, y, z turned by the upper 3 x 3; w unchanged.
inline S_VECTOR4 Turned(const S_VECTOR4& v, const S_MATRIX44& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], v.w};
}

inline S_MATRIX44 Product(const S_MATRIX44& a, const S_MATRIX44& b) {
    S_MATRIX44 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] =
                a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return out;
}

}  // namespace zuno::effect_math
