/*
 * Converts a turn between axis rows, quaternions and matrices, with a matrix as the middle step
 * between rows and quaternions. The quaternion made from rows is normalized at the end, so
 * rounding in the rows does not change its length.
 */
#include "engine/scene/orientation.h"

#include "math/matrix_math.h"
#include "math/vector_math.h"

namespace zuno {

S_VECTOR4* OrientationQuaternionFromRows(S_VECTOR4* out, const S_VECTOR4* rows) {
    S_MATRIX44 m{};
    for (int r = 0; r < 3; ++r) {
        m.m[r][0] = rows[r].x;
        m.m[r][1] = rows[r].y;
        m.m[r][2] = rows[r].z;
    }
    m.m[3][3] = 1.0f;
    QuaternionFromRotationMatrix(out, &m);
    return NormalizeQuaternion(out, out);
}

void OrientationRowsFromQuaternion(S_VECTOR4* rows, const S_VECTOR4* quaternion) {
    S_MATRIX44 m;
    MatrixFromQuaternion(&m, quaternion);
    for (int r = 0; r < 3; ++r) rows[r] = {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

S_MATRIX44* MakeRotationTranslationMatrix(S_MATRIX44* out, const S_VECTOR4* quaternion,
                                          const S_VECTOR4* translation) {
    // Copied before out is written, so the translation may lie inside out.
    const S_VECTOR4 t = *translation;
    MatrixFromQuaternion(out, quaternion);
    out->m[3][0] = t.x;
    out->m[3][1] = t.y;
    out->m[3][2] = t.z;
    out->m[3][3] = 1.0f;
    return out;
}

}  // namespace zuno
