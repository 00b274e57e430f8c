#include "engine/scene/frustum.h"

#include <cmath>

#include "math/vector_math.h"
#include "platform/d3d9/d3dx9_math.h"

namespace zuno {

namespace {

// Column i of a row-vector matrix as a plane: clip coordinate i of a point is its dot with it.
S_VECTOR4 Column(const S_MATRIX44& m, int i) {
    return {m.m[0][i], m.m[1][i], m.m[2][i], m.m[3][i]};
}

S_VECTOR4 Subtract(const S_VECTOR4& a, const S_VECTOR4& b) {
    S_VECTOR4 out;
    Vec4Subtract(&out, &a, &b);
    return out;
}

S_VECTOR4 Negate(const S_VECTOR4& a) {
    return {-a.x, -a.y, -a.z, -a.w};
}

void NormalizePlane(S_VECTOR4* plane) {
    plane->Scale(1.0f / std::sqrt(plane->x * plane->x + plane->y * plane->y + plane->z * plane->z));
}

// The three planes that meet at each corner.
constexpr S_FRUSTUM::EPlane kCornerPlanes[8][3] = {
    {S_FRUSTUM::kNear, S_FRUSTUM::kLeft, S_FRUSTUM::kTop},
    {S_FRUSTUM::kNear, S_FRUSTUM::kRight, S_FRUSTUM::kTop},
    {S_FRUSTUM::kFar, S_FRUSTUM::kRight, S_FRUSTUM::kTop},
    {S_FRUSTUM::kFar, S_FRUSTUM::kLeft, S_FRUSTUM::kTop},
    {S_FRUSTUM::kNear, S_FRUSTUM::kLeft, S_FRUSTUM::kBottom},
    {S_FRUSTUM::kNear, S_FRUSTUM::kRight, S_FRUSTUM::kBottom},
    {S_FRUSTUM::kFar, S_FRUSTUM::kRight, S_FRUSTUM::kBottom},
    {S_FRUSTUM::kFar, S_FRUSTUM::kLeft, S_FRUSTUM::kBottom},
};

}  // namespace

void S_BOUNDING_BOX::SeparateFlatAxes() {
    constexpr float kThickness = 0.0011920929f;
    if (min.x == max.x) min.x -= kThickness;
    if (min.y == max.y) min.y -= kThickness;
    if (min.z == max.z) min.z -= kThickness;
}

void S_FRUSTUM::SetFromMatrix(const S_MATRIX44& viewProjection, std::uint8_t reversedDepth,
                              std::uint32_t flags) {
    const S_VECTOR4 cx = Column(viewProjection, 0);
    const S_VECTOR4 cy = Column(viewProjection, 1);
    const S_VECTOR4 cz = Column(viewProjection, 2);
    const S_VECTOR4 cw = Column(viewProjection, 3);
    planes[kLeft] = Subtract(Negate(cw), cx);
    planes[kRight] = Subtract(cx, cw);
    planes[kBottom] = Subtract(Negate(cw), cy);
    planes[kTop] = Subtract(cy, cw);
    const S_VECTOR4 upper = Subtract(cz, cw);  // z <= w
    const S_VECTOR4 lower = (flags & kDepthFromZero) != 0 ? Negate(cz) : Subtract(Negate(cw), cz);
    planes[kNear] = reversedDepth != 0 ? upper : lower;
    planes[kFar] = reversedDepth != 0 ? lower : upper;
    for (S_VECTOR4& plane : planes) NormalizePlane(&plane);
}

void S_FRUSTUM::UpdateSignMasks() {
    for (int i = 0; i < kPlaneCount; ++i) {
        signMasks[i][0] = planes[i].x < 0.0f ? 1 : 0;
        signMasks[i][1] = planes[i].y < 0.0f ? 1 : 0;
        signMasks[i][2] = planes[i].z < 0.0f ? 1 : 0;
    }
}

void S_FRUSTUM::GetCorners(S_VECTOR4* corners) const {
    for (int corner = 0; corner < 8; ++corner) {
        d3d9::D3DXMATRIX normals(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
        S_VECTOR4 point = {0.0f, 0.0f, 0.0f, 1.0f};
        float* const pointParts[3] = {&point.x, &point.y, &point.z};
        for (int k = 0; k < 3; ++k) {
            const S_VECTOR4& plane = planes[kCornerPlanes[corner][k]];
            normals.m[0][k] = plane.x;
            normals.m[1][k] = plane.y;
            normals.m[2][k] = plane.z;
            *pointParts[k] = -plane.w;
        }
        d3d9::D3DXMATRIX inverse;
        if (d3d9::D3DXMatrixInverse(&inverse, nullptr, &normals) == nullptr) {
            corners[corner] = point;
            continue;
        }
        const float in[4] = {point.x, point.y, point.z, 1.0f};
        float out[4];
        for (int c = 0; c < 4; ++c) {
            out[c] = in[0] * inverse.m[0][c] + in[1] * inverse.m[1][c] + in[2] * inverse.m[2][c] +
                     in[3] * inverse.m[3][c];
        }
        corners[corner] = {out[0], out[1], out[2], 1.0f};
    }
}

bool S_FRUSTUM::IsBoxVisible(const S_BOUNDING_BOX& box) const {
    // Planes are combined in two groups without branching inside them: the side planes, which reject most
    // boxes a camera does not see, then the other four. A box's fate is a coin toss to the branch
    // predictor, and a mispredicted exit after each plane costs more than measuring the rest of a group.
    // The corner selections branch on the masks, which stay the same from box to box.
    const auto outside = [this, &box](EPlane i) {
        const S_VECTOR4& plane = planes[i];
        const std::uint8_t* mask = signMasks[i];
        const float x = mask[0] != 0 ? box.max.x : box.min.x;
        const float y = mask[1] != 0 ? box.max.y : box.min.y;
        const float z = mask[2] != 0 ? box.max.z : box.min.z;
        return plane.x * x + plane.y * y + plane.z * z + plane.w >= 0.0f;
    };
    if (outside(kLeft) | outside(kRight)) return false;
    return !(outside(kNear) | outside(kBottom) | outside(kTop) | outside(kFar));
}

}  // namespace zuno
