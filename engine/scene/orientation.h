// Orientation blocks: a 16-byte head followed by three rotation rows of four floats (w of each 0), the form
// in which scene and effect records keep a turn. These convert between such rows, quaternions and matrices.
#pragma once

#include "math/math_types.h"

namespace zuno {

// The unit quaternion of the rotation the three rows (x, y and z axes) describe.
S_VECTOR4* OrientationQuaternionFromRows(S_VECTOR4* out, const S_VECTOR4* rows);
// Writes the three rows of the quaternion's rotation, w of each 0.
void OrientationRowsFromQuaternion(S_VECTOR4* rows, const S_VECTOR4* quaternion);
// The rotation of the quaternion (x, y, z, w) with row 3 = (t.x, t.y, t.z, 1).
S_MATRIX44* MakeRotationTranslationMatrix(S_MATRIX44* out, const S_VECTOR4* quaternion,
                                          const S_VECTOR4* translation);

}  // namespace zuno
