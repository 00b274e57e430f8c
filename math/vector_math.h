// Functions on four-float vectors and quaternions. Each writes its result through the output pointer and
// returns it (or returns the scalar); none allocates or fails. The output may be one of the inputs.
#pragma once

#include "math/math_types.h"

// (x, y, z, 0).
zuno::S_VECTOR4* MakeVector4(zuno::S_VECTOR4* out, float x, float y, float z);
// a - b on all four components.
zuno::S_VECTOR4* Vec4Subtract(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* a, const zuno::S_VECTOR4* b);
// v x s on all four components.
zuno::S_VECTOR4* ScaleVector4(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* v, float s);
// a + b on all four components; out may be a or b.
zuno::S_VECTOR4* AddVector4(const zuno::S_VECTOR4* a, zuno::S_VECTOR4* out, const zuno::S_VECTOR4* b);
// In place: w = 0, turning a point into a direction.
zuno::S_VECTOR4* ClearVector4W(zuno::S_VECTOR4* v);
// a - b on the ground plane.
zuno::S_VECTOR2* SubtractVector2(zuno::S_VECTOR2* out, const zuno::S_VECTOR2* a, const zuno::S_VECTOR2* b);
// x, y and z multiplied by 1 / s; w copied.
zuno::S_VECTOR4* Vec4DivideByScalar(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* v, float s);
// All four components compare equal (a NaN makes it false).
bool Vec4Equal(const zuno::S_VECTOR4* a, const zuno::S_VECTOR4* b);
// All four components are 0 of either sign.
bool IsZeroVector4(const zuno::S_VECTOR4* v);
// Any component is a NaN (exponent all ones, mantissa non-zero); infinities are not.
bool HasNaN4(const zuno::S_VECTOR4* v);
// a x b on x, y, z; w = 0.
zuno::S_VECTOR4* CrossVector3(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* a, const zuno::S_VECTOR4* b);

// A unit vector perpendicular to v's x, y, z, w = 0, taken across its smallest component: |x| smallest
// gives (0, z, -y), else |y| below |z| gives (-z, 0, x), else (y, -x, 0), each normalised.
zuno::S_VECTOR4* PerpendicularOf(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* v);

// In place: x, y, z scaled to unit length; w untouched. A vector of four exact zeros stays as it is.
zuno::S_VECTOR4* NormalizeVector3(zuno::S_VECTOR4* v);
// A copy of v with x, y, z scaled to unit length and w copied. v must not have zero length.
zuno::S_VECTOR4* NormalizeVector3To(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* v);
// The horizontal direction (x k, 0, z k, w k) with k = 1 / sqrt(x^2 + z^2); the whole fallback vector when
// x^2 + z^2 is below 1.1920929e-5 (kMathSmallLength).
zuno::S_VECTOR4* NormalizeVectorXZ(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* v,
                                   const zuno::S_VECTOR4* fallback);
// All four components scaled to unit length. q must not have zero length.
zuno::S_VECTOR4* NormalizeQuaternion(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* q);

// v turned by the angle about the Y axis (v x RotY(angle)); y and w kept.
zuno::S_VECTOR4* RotateVectorY(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* v, float angle);
// v turned by the angle about the unit axis (Rodrigues); w of v kept.
zuno::S_VECTOR4* RotateVectorAroundAxis(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* v,
                                        const zuno::S_VECTOR4* axis, float angle);

// One step of a damped spring that pulls point towards anchor; the damping term follows reference - anchor
// (callers pass the anchor's previous place). The result never passes the anchor on x, y or z; within a
// squared distance of 1.1920929e-5 it is the anchor itself.
zuno::S_VECTOR4* SpringStepTowards(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* point,
                                   const zuno::S_VECTOR4* anchor, const zuno::S_VECTOR4* reference,
                                   float step, float stiffness, float damping, float restLength);
