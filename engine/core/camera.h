// The camera record: the look-at vectors, the matrices derived from them and the projection values. The
// fields from the eye through the extra value are the camera data that scenes copy.
#pragma once

#include <cstdint>

#include "math/math_types.h"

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
    float orthographicScale;  // its reciprocal is the orthographic matrix's element [3][3]
    std::uint32_t flags;      // kCameraOrthographic, kCameraReversedDepth
    float extraValue;
    std::uint8_t viewDirty;
    std::uint8_t projectionDirty;
    std::uint8_t carriedFlags[2];  // copied with the camera, not read by it
};

inline constexpr std::uint32_t kCameraOrthographic = 0x1;
// Near and far exchanged when the projection is built.
inline constexpr std::uint32_t kCameraReversedDepth = 0x2;

}  // namespace zuno
