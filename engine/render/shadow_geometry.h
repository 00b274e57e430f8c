// The geometry the shadow mappers work with: convex volumes of eight vertices and six planes (boxes and
// frustums), their intersection as a point set, bounds of point sets, bases and view matrices, and the
// projections of the shadow maps. Row vectors times row-major matrices, translation in the fourth row.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

// Below this a divisor or a length counts as zero.
inline constexpr float kShadowEpsilon = 1.1920929e-5f;
// The bounds of an empty box.
inline constexpr float kEmptyBoundMin = 3.3e33f;
inline constexpr float kEmptyBoundMax = -3.3e33f;

// Vertex i takes x from the maximum side when bit 2 is set, y with bit 1, z with bit 0 (a frustum: right,
// top, far). Planes have unit normals pointing inwards (inside: n . p + d >= 0), ordered x min, x max, y min,
// y max, z min, z max (a frustum: left, right, bottom, top, near, far). The masks say which parts count.
struct S_CONVEX_VOLUME {
    S_VECTOR4 vertices[8];
    S_VECTOR4 planes[6];
    std::uint32_t planeMask;
    std::uint32_t edgeMask;
    std::uint32_t vertexMask;
};

inline constexpr std::uint32_t kAllPlanes = 63;
inline constexpr std::uint32_t kAllEdges = 4095;
inline constexpr std::uint32_t kAllVertices = 255;

struct S_POINT_SET {
    static constexpr std::int32_t kCapacity = 24;
    S_VECTOR4 points[kCapacity];
    std::int32_t count;
};

struct S_FRUSTUM_DESC {
    float tanX;
    float tanY;
    float nearZ;
    float farZ;
};

// (min x, min y, min z, 1) and (max x, max y, max z, 1).
struct S_AABB {
    S_VECTOR4 min;
    S_VECTOR4 max;
};

void MakeEmptyAabb(S_AABB* box);
void MultiplyMatrix44(S_MATRIX44* out, const S_MATRIX44& a, const S_MATRIX44& b);
S_MATRIX44 ProductMatrix44(const S_MATRIX44& a, const S_MATRIX44& b);
S_MATRIX44 TranslationMatrix44(float x, float y, float z);
S_MATRIX44 TransposeMatrix44(const S_MATRIX44& m);
S_VECTOR4 TransformPoint4(const S_VECTOR4& v, const S_MATRIX44& m);
S_MATRIX44 IdentityMatrix44();
// x, y and z only, w = 0; a vector at or below the tolerance in length is returned as it is.
S_VECTOR4 NormalizeDirection3(const S_VECTOR4& v);
S_VECTOR4 CrossDirection3(const S_VECTOR4& a, const S_VECTOR4& b);

// ---- matrices and bases ----
// Mirrors x. Leaves out untouched when |w| or |h| is at or below the tolerance; a depth range at or below
// it counts as 0.01.
void MakeOrthoProjection(S_MATRIX44* out, float w, float h, float n, float f);
// Aspect tanX / tanY (1 for a zero tanY), times the factor k.
void MakePerspectiveProjection(S_MATRIX44* out, const S_FRUSTUM_DESC& frustum, float k);
// For a matrix of MakePerspectiveProjection's form.
void InvertPerspectiveProjection(S_MATRIX44* out, const S_MATRIX44& p);
// Columns x = normalize(u x d), y = normalize(d x x), d; fourth row the eye taken into that basis.
void BuildLookAlongView(S_MATRIX44* out, const S_VECTOR4& d, const S_VECTOR4& u, const S_VECTOR4& e);
// Rows x, y, d, e (camera to world).
void BuildBasis(S_MATRIX44* out, const S_VECTOR4& d, const S_VECTOR4& u, const S_VECTOR4& e);
void BuildBasisAndView(S_MATRIX44* basis, S_MATRIX44* view, const S_VECTOR4& d, const S_VECTOR4& u,
                       const S_VECTOR4& e);
// Two unit vectors perpendicular to d (w = 0), built from its smallest-magnitude component.
void BuildPerpendicularAxes(const S_VECTOR4& d, S_VECTOR4* a, S_VECTOR4* b);

// ---- corner sets, in vertex order ----
// The cube [-1, 1]^3 through m.
void ComputeBoxCorners(const S_MATRIX44& m, S_VECTOR4* corners);
void FrustumCorners(const S_FRUSTUM_DESC& frustum, S_VECTOR4* corners);
void AabbCorners(const S_AABB& box, S_VECTOR4* corners);

// ---- volumes (all full: every plane, edge and vertex active) ----
void BuildAabbVolume(S_CONVEX_VOLUME* out, const S_AABB& box);
// For a box matrix whose first three rows are half-axes and whose fourth row is the centre.
void BuildBoxVolume(S_CONVEX_VOLUME* out, const S_MATRIX44& box);
// The box's corners through a (divided by w), its planes through b (renormalised).
void BuildTransformedBoxVolume(S_CONVEX_VOLUME* out, const S_AABB& box, const S_MATRIX44& a,
                               const S_MATRIX44& b);
void BuildFrustumVolume(S_CONVEX_VOLUME* out, const S_VECTOR4& eye, const S_VECTOR4& forward,
                        const S_VECTOR4& up, const S_VECTOR4& right, float nearZ, float farZ, float tanX,
                        float tanY);
// Drops the y-maximum plane and keeps vertices 0, 1, 4 and 5, and the edges both of whose planes remain.
void OpenVolume(S_CONVEX_VOLUME* volume);

// ---- intersections: at most 24 points ----
// Honours the masks of both volumes.
void IntersectVolumes(const S_CONVEX_VOLUME& a, const S_CONVEX_VOLUME& b, S_POINT_SET* out);
// For two full volumes, masks not read.
void ClipVolumes(const S_CONVEX_VOLUME& a, const S_CONVEX_VOLUME& b, S_POINT_SET* out);

// The points of a box matrix's volume inside a full volume.
void ClipBoxAgainst(const S_MATRIX44& box, const S_CONVEX_VOLUME& volume, S_POINT_SET* out);

// ---- bounds ----
void GrowAabbByAabb(S_AABB* box, const S_AABB& other);
// Whether an object's light-space box lies in front of the receivers' box (its min z below their max z)
// and overlaps it in x and in y with a non-empty intersection.
bool InShadowRegion(const S_AABB& object, const S_AABB& receivers);
void GrowAabb(S_AABB* box, const S_VECTOR4* points, std::int32_t count, const S_MATRIX44& m);
void GrowAabbProjected(S_AABB* box, const S_VECTOR4* points, std::int32_t count, const S_MATRIX44& m);
// The light-space AABB of a box matrix, with the view and its inverse.
void ComputeLightSpaceBoxBounds(S_AABB* out, const S_MATRIX44& box, const S_MATRIX44& view,
                                const S_MATRIX44& inverseView);
void GrowBoundingSphere(S_VECTOR4* centre, float* radius, const S_VECTOR4* points, std::int32_t count);
// Over the corners of the box in the view's space: the largest |x/z| and |y/z|, smallest and largest z.
void ComputeBoxTangents(S_FRUSTUM_DESC* out, const S_AABB& box, const S_MATRIX44& view);
// Folds points (already in view space) into tangents and a depth range.
void FoldPointTangents(S_FRUSTUM_DESC* out, const S_VECTOR4* points, std::int32_t count);

}  // namespace zuno
