// The engine's two math records, shared by the game, the engine and the shader constant uploads.
#pragma once

namespace zuno {

// A point, a direction or a quaternion (x, y, z the vector part, w the scalar part).
struct S_VECTOR4 {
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
    float m[4][4];
};
static_assert(sizeof(S_MATRIX44) == 64);

}  // namespace zuno
