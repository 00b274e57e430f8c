// The camera record: the look-at vectors, the matrices derived from them and the projection values.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"

namespace zuno {

struct S_CAMERA {
    S_VECTOR4 eye;
    S_VECTOR4 target;
    S_VECTOR4 up;
    S_MATRIX44 lookAt;  // right-handed look-at of eye, target and up
    S_MATRIX44 view;    // the look-at matrix rolled; the one the projection uses
    S_MATRIX44 projection;
    S_MATRIX44 viewProjection;  // view x projection
    float nearClip;
    float farClip;
    float fieldOfView;  // vertical, radians
    float aspect;       // width / height
    float roll;
    float orthographicScale;
    std::uint32_t flags;
    float extraValue;
};

}  // namespace zuno
