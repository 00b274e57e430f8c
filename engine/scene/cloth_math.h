// Small vector and matrix helpers shared by every cloth kind: wind turbulence noise, the rotation vector of
// a bone's per-step turn, and the point and matrix copies of the cloth base frame.
#pragma once

#include "app/math/math_types.h"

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

}  // namespace zuno
