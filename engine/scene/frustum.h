// The view frustum as six outward planes taken from a view-projection matrix, with per-plane sign masks
// that test an axis-aligned box against one corner per plane, and the box it tests. Plain records; any
// thread may use its own.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

// An axis-aligned box: the maximum corner first, then the minimum corner (w is not used).
struct S_BOUNDING_BOX {
    // On each axis where the minimum equals the maximum, lowers the minimum by 0.0011920929 so that the
    // box has a thickness; a NaN leaves its axis alone.
    void SeparateFlatAxes();

    S_VECTOR4 max;
    S_VECTOR4 min;
};
static_assert(sizeof(S_BOUNDING_BOX) == 32);

struct S_FRUSTUM {
    enum EPlane : std::int32_t { kLeft = 0, kRight, kBottom, kTop, kNear, kFar, kPlaneCount };
    // Depth-range flag: clip z runs from 0 to w (else from -w to w).
    static constexpr std::uint32_t kDepthFromZero = 2;

    // The six planes of a row-vector view-projection matrix, each scaled to a unit normal. With
    // reversedDepth the z <= w plane is the near one. The sign masks are left as they are.
    void SetFromMatrix(const S_MATRIX44& viewProjection, std::uint8_t reversedDepth, std::uint32_t flags);
    // The sign masks of the current planes; needed before IsBoxVisible after each SetFromMatrix.
    void UpdateSignMasks();
    // Corners 0 to 3: near-left-top, near-right-top, far-right-top, far-left-top; 4 to 7 the same at the
    // bottom; each (x, y, z, 1).
    void GetCorners(S_VECTOR4* corners) const;
    // False when the box lies wholly outside one plane; a box whose innermost corner lies exactly on a
    // plane counts as outside.
    bool IsBoxVisible(const S_BOUNDING_BOX& box) const;

    // (a, b, c, d): a point is outside when a x + b y + c z + d > 0.
    S_VECTOR4 planes[kPlaneCount];
    // Per plane: 1 where a, b, c respectively is negative.
    std::uint8_t signMasks[kPlaneCount][3];
};

}  // namespace zuno
