/*
 * Gives the plain vector, matrix and placement records their small operations, leaning on the
 * shared matrix and vector routines for the harder ones. A placement's rotation rows pass through
 * a temporary 4x4 matrix on their way to and from a quaternion.
 */
#include "math/math_types.h"

#include "math/matrix_math.h"
#include "math/vector_math.h"

namespace zuno {

void S_VECTOR4::Normalize3() {
    NormalizeVector3To(this, this);
}

S_VECTOR4 S_VECTOR4::Negate3() const {
    return {-x, -y, -z, 0.0f};
}

void S_VECTOR4::Scale(float s) {
    x *= s;
    y *= s;
    z *= s;
    w *= s;
}

S_VECTOR4 S_MATRIX44::GetTranslation() const {
    return {m[3][0], m[3][1], m[3][2], 0.0f};
}

S_VECTOR4 S_TRANSFORM::GetRotation() const {
    S_MATRIX44 rotation = {};
    for (int r = 0; r < 3; ++r) {
        // The rows' fourth components are left out, so whatever they hold cannot reach the
        // quaternion.
        rotation.m[r][0] = rows[r].x;
        rotation.m[r][1] = rows[r].y;
        rotation.m[r][2] = rows[r].z;
    }
    rotation.m[3][3] = 1.0f;
    S_VECTOR4 q;
    QuaternionFromRotationMatrix(&q, &rotation);
    // Rows that carry a little scale or drift still give a unit quaternion.
    NormalizeQuaternion(&q, &q);
    return q;
}

void S_TRANSFORM::SetRotation(const S_VECTOR4& quaternion) {
    S_MATRIX44 rotation;
    MatrixFromQuaternion(&rotation, &quaternion);
    for (int r = 0; r < 3; ++r) rows[r] = {rotation.m[r][0], rotation.m[r][1], rotation.m[r][2], 0.0f};
}

}  // namespace zuno
