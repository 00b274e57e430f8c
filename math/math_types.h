// The engine's two math records, shared by the game, the engine and the shader constant uploads.
#pragma once

namespace zuno {

// A point, a direction or a quaternion (x, y, z the vector part, w the scalar part).
struct S_VECTOR4 {
    // In place: x, y, z scaled to unit length, w untouched. The length must not be 0.
    void Normalize3();
    // (-x, -y, -z, 0).
    S_VECTOR4 Negate3() const;
    // In place: all four components times s.
    void Scale(float s);

    float x;
    float y;
    float z;
    float w;
};
static_assert(sizeof(S_VECTOR4) == 16);

// A point or a direction on the ground plane.
struct S_VECTOR2 {
    float x;
    float z;
};
static_assert(sizeof(S_VECTOR2) == 8);

// Row-major, element m[r][c] at index 4r + c. Vectors are row vectors multiplied on the left (v' = v x M):
// rows 0 to 2 are the images of the X, Y and Z axes and row 3 holds the translation.
struct S_MATRIX44 {
    // (m30, m31, m32, 0): the fourth row.
    S_VECTOR4 GetTranslation() const;

    float m[4][4];
};
static_assert(sizeof(S_MATRIX44) == 64);

// A placement: the translation, then the three rotation rows (the first three rows of a row-vector matrix).
struct S_TRANSFORM {
    // The unit quaternion (x, y, z, w) of the rotation rows.
    S_VECTOR4 GetRotation() const;
    // The rotation rows of a unit quaternion, each row's fourth component 0; the translation is kept.
    void SetRotation(const S_VECTOR4& quaternion);

    S_VECTOR4 translation;
    S_VECTOR4 rows[3];
};
static_assert(sizeof(S_TRANSFORM) == 64);

}  // namespace zuno
