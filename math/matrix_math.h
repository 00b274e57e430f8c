// Builders, products and inverses of 4x4 matrices (row vectors, translation in row 3) and quaternion
// functions. Each writes its result through the output pointer and returns it (or returns the scalar);
// none allocates or fails. The output may be one of the inputs. Rotations follow the usual row-vector
// conventions: RotX(a) = [1 0 0; 0 c s; 0 -s c], RotY(a) = [c 0 -s; 0 1 0; s 0 c], RotZ(a) = [c s 0; -s c 0;
// 0 0 1], with s and c from SinCos.
#pragma once

#include "math/math_types.h"

// Identity with row 3 = (t.x, t.y, t.z, 1).
zuno::S_MATRIX44* MakeTranslationMatrix(zuno::S_MATRIX44* out, const zuno::S_VECTOR4* translation);
// m translated by p afterwards: each row's x, y and z grow by p times that row's w.
zuno::S_MATRIX44* TranslateMatrix(zuno::S_MATRIX44* out, const zuno::S_MATRIX44* m, const zuno::S_VECTOR4* p);
// Diagonal (s.x, s.y, s.z, 1).
zuno::S_MATRIX44* MakeScaleMatrix(zuno::S_MATRIX44* out, const zuno::S_VECTOR4* scale);
// RotY(angle).
zuno::S_MATRIX44* MatrixRotationY(zuno::S_MATRIX44* out, float angle);
// m x RotX(angle), m x RotY(angle), m x RotZ(angle).
zuno::S_MATRIX44* MatrixPostRotateX(zuno::S_MATRIX44* out, const zuno::S_MATRIX44* m, float angle);
zuno::S_MATRIX44* MatrixPostRotateY(zuno::S_MATRIX44* out, const zuno::S_MATRIX44* m, float angle);
zuno::S_MATRIX44* MatrixPostRotateZ(zuno::S_MATRIX44* out, const zuno::S_MATRIX44* m, float angle);

// The frame in turned by angle about its own first row: rows 1 and 2 rotate towards each other, rows 0 and 3
// are kept; the fourth column becomes (0, 0, 0, 1).
zuno::S_MATRIX44* RotateMatrixAboutX(zuno::S_MATRIX44* out, const zuno::S_MATRIX44* in, float angle);

// Scale(scale) x RotX(angles.x) x RotY(angles.y) x RotZ(angles.z), translated.
zuno::S_MATRIX44* MakeMatrixFromScaleEulerTranslation(zuno::S_MATRIX44* out, const zuno::S_VECTOR4* scale,
                                                      const zuno::S_VECTOR4* angles,
                                                      const zuno::S_VECTOR4* translation);
// Scale(scale) x the rotation of the unit quaternion, translated.
zuno::S_MATRIX44* MakeMatrixFromScaleQuatTranslation(zuno::S_MATRIX44* out, const zuno::S_VECTOR4* scale,
                                                     const zuno::S_VECTOR4* quaternion,
                                                     const zuno::S_VECTOR4* translation);
// The rotation of the unit quaternion (x, y, z, w); no translation.
zuno::S_MATRIX44* MatrixFromQuaternion(zuno::S_MATRIX44* out, const zuno::S_VECTOR4* quaternion);
// The Hamilton product a * b.
zuno::S_VECTOR4* QuaternionMultiply(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* a, const zuno::S_VECTOR4* b);
// The quaternion of m's rotation part (rows and columns 0 to 2), built from its largest diagonal term so
// that no division is by a small number; its length is 1 only as far as m is a pure rotation.
zuno::S_VECTOR4* QuaternionFromRotationMatrix(zuno::S_VECTOR4* out, const zuno::S_MATRIX44* m);
// The unit quaternion of the shortest turn of unit vector from onto unit vector to; nearly opposite vectors
// give a half turn about an axis perpendicular to from.
zuno::S_VECTOR4* QuaternionFromTwoVectors(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* from,
                                          const zuno::S_VECTOR4* to);
// a x wa + b x wb (b negated when a . b < 0), the weights a polynomial stand-in for sin(t theta) / sin theta
// (plain 1 - t and t when |a . b| >= 0.9); not normalised.
zuno::S_VECTOR4* QuaternionSlerpApprox(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* a,
                                       const zuno::S_VECTOR4* b, float t);
// b x a of the 3x3 rotation parts; no translation.
zuno::S_MATRIX44* MatrixMultiplyRotation(zuno::S_MATRIX44* out, const zuno::S_MATRIX44* a,
                                         const zuno::S_MATRIX44* b);
// A frame whose Z axis is the normalised direction, X axis the normalised up x direction and Y axis Z x X,
// at the translation. The direction must be non-zero and not parallel to up.
zuno::S_MATRIX44* MakeBasisFromDirection(zuno::S_MATRIX44* out, const zuno::S_VECTOR4* direction,
                                         const zuno::S_VECTOR4* up, const zuno::S_VECTOR4* translation);

// MakeBasisFromDirection without a translation: fourth row (0, 0, 0, 1).
zuno::S_MATRIX44* MakeLookRotation(zuno::S_MATRIX44* out, const zuno::S_VECTOR4* direction,
                                   const zuno::S_VECTOR4* up);
// The rotation about the axis by the angle whose sine and cosine are given (rotating (1, 0, 0) about
// (0, 0, 1) by a quarter turn gives (0, 1, 0)); no translation. An axis whose squared length lies outside
// [0.9999881, 1.0000119] is normalised first.
zuno::S_MATRIX44* MakeAxisAngleMatrix(zuno::S_MATRIX44* out, const zuno::S_VECTOR4* axis, float sine, float cosine);
// Inverse of a rotation plus translation.
zuno::S_MATRIX44* InvertRigidMatrix(zuno::S_MATRIX44* out, const zuno::S_MATRIX44* m);
// Inverse of a matrix whose rows 0 to 2 are orthogonal, of any non-zero lengths, plus translation.
zuno::S_MATRIX44* InvertScaledRotationMatrix(zuno::S_MATRIX44* out, const zuno::S_MATRIX44* m);
// General inverse of an affine matrix; out is left untouched when the determinant is exactly 0.
zuno::S_MATRIX44* InvertAffineMatrix(zuno::S_MATRIX44* out, const zuno::S_MATRIX44* m);

// The angles (x, y, z, 0) that MakeMatrixFromScaleEulerTranslation needs to build the rotation m. At the
// poles (y = +-pi/2) z is 0 and x takes the whole turn about the remaining axis.
zuno::S_VECTOR4* MatrixToEulerAngles(zuno::S_VECTOR4* out, const zuno::S_MATRIX44* m);

// All sixteen elements compare equal (a NaN anywhere makes it false).
bool CompareMatrix44(const zuno::S_MATRIX44* a, const zuno::S_MATRIX44* b);
