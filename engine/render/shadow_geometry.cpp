/*
 * Builds boxes and frustums as corner and plane sets, intersects two of them into a point set, and
 * turns points into bounds, tangents and projections. The volume builders write one common corner
 * and plane order, because the edge tables and the intersection code index into both.
 * IntersectWithMasks is the core: it classifies the corners of each volume against the planes of
 * the other, gathers the corners that lie inside, then adds the edge cuts. The Grow functions only
 * extend bounds that already exist, so the caller starts those with MakeEmptyAabb or a first
 * point. Nothing here keeps state between calls.
 */
#include "engine/render/shadow_geometry.h"

#include <algorithm>
#include <cmath>

#include "platform/d3d9/d3dx9_math.h"

namespace zuno {

namespace {

// Edges as vertex pairs; edge e also lies on the plane pair kEdgePlanes[e].
constexpr std::uint8_t kEdgeVertices[12][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}, {4, 5}, {6, 7},
                                               {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
// Edge 0 joins corners 0 and 1, both at minimum x and minimum y, hence planes 0 and 2. The two
// tables and the corner numbering have to change together, since OpenVolume turns planes into edge
// bits that AddEdgeCuts reads as corner pairs.
constexpr std::uint8_t kEdgePlanes[12][2] = {{0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 2}, {1, 3},
                                             {1, 4}, {1, 5}, {2, 4}, {2, 5}, {3, 4}, {3, 5}};

float Dot3(const S_VECTOR4& a, const S_VECTOR4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

S_VECTOR4 Cross3(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

S_VECTOR4 Normalize3(const S_VECTOR4& v) {
    const float length = std::sqrt(Dot3(v, v));
    // Skipping the division keeps a zero vector at zero instead of turning it into NaN.
    if (length <= kShadowEpsilon) return {v.x, v.y, v.z, 0.0f};
    return {v.x / length, v.y / length, v.z / length, 0.0f};
}

// Scales w as well, which the perspective divide and the plane renormalisation rely on: a plane's
// offset has to shrink together with its normal.
S_VECTOR4 Scaled(const S_VECTOR4& v, float s) {
    return {v.x * s, v.y * s, v.z * s, v.w * s};
}

S_VECTOR4 Sum(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

// A true distance only while the normal has unit length. p.w is not read and counts as 1: plane
// (1, 0, 0, -2) and a point at x = 5 give 3.
float PlaneDistance(const S_VECTOR4& plane, const S_VECTOR4& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

// Solves n . p + d = 0 for d, so the point lies on the plane: normal (0, 1, 0) through y = 3 gives
// d = -3.
S_VECTOR4 PlaneThrough(const S_VECTOR4& normal, const S_VECTOR4& point) {
    return {normal.x, normal.y, normal.z, -Dot3(normal, point)};
}

S_VECTOR4 Lerp(const S_VECTOR4& a, const S_VECTOR4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

// Refuses a point past the capacity and reports it, which lets AddEdgeCuts stop early.
bool Add(S_POINT_SET* out, const S_VECTOR4& p) {
    if (out->count >= S_POINT_SET::kCapacity) return false;
    out->points[out->count++] = p;
    return true;
}

// distances[v][j]: vertex v of one volume against plane j of the other; codes[v] bit j set when the vertex
// is on the inside of plane j or the plane does not count.
void Classify(const S_CONVEX_VOLUME& volume, const S_CONVEX_VOLUME& other, std::uint32_t otherPlanes,
              float (*distances)[6], std::uint32_t* codes) {
    for (std::int32_t v = 0; v < 8; ++v) {
        codes[v] = 0;
        for (std::int32_t j = 0; j < 6; ++j) {
            distances[v][j] = PlaneDistance(other.planes[j], volume.vertices[v]);
            // A point exactly on the plane counts as inside. Setting the bit for planes that do
            // not count lets the callers compare with kAllPlanes whatever the mask is: with mask
            // 0x37, bit 3 is set for every corner.
            if (distances[v][j] >= 0.0f || (otherPlanes >> j & 1u) == 0) codes[v] |= 1u << j;
        }
    }
}

// Adds the vertices of volume whose code is complete; true when every counted one was added.
bool AddInsideVertices(const S_CONVEX_VOLUME& volume, std::uint32_t vertexMask, const std::uint32_t* codes,
                       S_POINT_SET* out) {
    bool all = true;
    for (std::int32_t v = 0; v < 8; ++v) {
        if ((vertexMask >> v & 1u) == 0) continue;
        if (codes[v] == kAllPlanes) {
            // The result can be ignored: the set starts empty and two volumes offer at most 16
            // corners, below the capacity of 24.
            Add(out, volume.vertices[v]);
        } else {
            all = false;
        }
    }
    return all;
}

bool InsideOtherPlanes(const S_CONVEX_VOLUME& volume, std::uint32_t planeMask, std::int32_t skip,
                       const S_VECTOR4& p) {
    for (std::int32_t k = 0; k < 6; ++k) {
        // The point was computed to lie on plane skip, so rounding could put it a hair outside and
        // reject a valid cut.
        if (k == skip || (planeMask >> k & 1u) == 0) continue;
        if (PlaneDistance(volume.planes[k], p) < 0.0f) return false;
    }
    return true;
}

// The cut of each counted edge of volume against each counted plane of other.
void AddEdgeCuts(const S_CONVEX_VOLUME& volume, std::uint32_t edgeMask, const S_CONVEX_VOLUME& other,
                 std::uint32_t otherPlanes, const float (*distances)[6], const std::uint32_t* codes,
                 bool requireCrossing, S_POINT_SET* out) {
    for (std::int32_t e = 0; e < 12 && out->count < S_POINT_SET::kCapacity; ++e) {
        if ((edgeMask >> e & 1u) == 0) continue;
        const std::int32_t v0 = kEdgeVertices[e][0];
        const std::int32_t v1 = kEdgeVertices[e][1];
        const bool oneInside = (codes[v0] == kAllPlanes) != (codes[v1] == kAllPlanes);
        for (std::int32_t j = 0; j < 6; ++j) {
            if ((otherPlanes >> j & 1u) == 0) continue;
            const bool differ = ((codes[v0] ^ codes[v1]) >> j & 1u) != 0;
            // For full volumes only a change of side counts. With masks, an edge with exactly one
            // end inside goes on as well, which matters when an end just touches the plane: d0 = 2
            // and d1 = 0 are both on the inside, yet t comes out as 1 and gives v1.
            if (requireCrossing ? !differ : !(oneInside || differ)) continue;
            const float d0 = distances[v0][j];
            const float d1 = distances[v1][j];
            // An edge almost parallel to the plane has no stable cut, and the division below would
            // blow up.
            if (std::fabs(d0 - d1) <= kShadowEpsilon) continue;
            const float t = d0 / (d0 - d1);
            // Distances 3 and -1 give t = 0.75, a real cut; 3 and 1 give 1.5, beyond the edge. t =
            // 0 is left out because v0 then lies on the plane and already counts as inside it. t =
            // 1 is kept, so an edge that ends on the plane can repeat a corner the set already
            // holds.
            if (!(t > 0.0f && t <= 1.0f)) continue;
            const S_VECTOR4 p = Lerp(volume.vertices[v0], volume.vertices[v1], t);
            // The cut lies on the unbounded plane j and belongs to the other volume only if its
            // remaining counted planes accept it. A full set ends the whole search.
            if (InsideOtherPlanes(other, otherPlanes, j, p) && !Add(out, p)) return;
        }
    }
}

// The points come out in no geometric order and may repeat, so the result suits bounds rather than
// outlines.
void IntersectWithMasks(const S_CONVEX_VOLUME& a, const S_CONVEX_VOLUME& b, bool useMasks, S_POINT_SET* out) {
    out->count = 0;
    const std::uint32_t planesA = useMasks ? a.planeMask : kAllPlanes;
    const std::uint32_t planesB = useMasks ? b.planeMask : kAllPlanes;
    float distA[8][6];
    float distB[8][6];
    std::uint32_t codesA[8];
    std::uint32_t codesB[8];
    Classify(a, b, planesB, distA, codesA);
    Classify(b, a, planesA, distB, codesB);
    const bool allA = AddInsideVertices(a, useMasks ? a.vertexMask : kAllVertices, codesA, out);
    const bool allB = AddInsideVertices(b, useMasks ? b.vertexMask : kAllVertices, codesB, out);
    // When all counted corners of a full volume lie inside the other, convexity puts the whole
    // volume there, and its corners already describe the intersection.
    if (allA || allB) return;
    // Both directions are needed: an edge of a can pierce a face of b while no edge of b meets a.
    AddEdgeCuts(a, useMasks ? a.edgeMask : kAllEdges, b, planesB, distA, codesA, !useMasks, out);
    AddEdgeCuts(b, useMasks ? b.edgeMask : kAllEdges, a, planesA, distB, codesB, !useMasks, out);
}

void SetFullMasks(S_CONVEX_VOLUME* volume) {
    volume->planeMask = kAllPlanes;
    volume->edgeMask = kAllEdges;
    volume->vertexMask = kAllVertices;
}

// The bound is the first argument of min and max, so a NaN coordinate compares false and leaves
// the bound as it was. w is not taken from p.
void GrowBy(S_AABB* box, const S_VECTOR4& p) {
    box->min = {std::min(box->min.x, p.x), std::min(box->min.y, p.y), std::min(box->min.z, p.z), 1.0f};
    box->max = {std::max(box->max.x, p.x), std::max(box->max.y, p.y), std::max(box->max.z, p.z), 1.0f};
}

S_VECTOR4 Row(const S_MATRIX44& m, std::int32_t r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]};
}

}  // namespace

// The minimum starts far above the maximum on purpose: the first point grown into the box replaces
// both sides.
void MakeEmptyAabb(S_AABB* box) {
    box->min = {kEmptyBoundMin, kEmptyBoundMin, kEmptyBoundMin, 1.0f};
    box->max = {kEmptyBoundMax, kEmptyBoundMax, kEmptyBoundMax, 1.0f};
}

// The casts rely on S_MATRIX44 having the layout of D3DXMATRIX, sixteen floats row by row. With
// row vectors the product applies a first and b second.
void MultiplyMatrix44(S_MATRIX44* out, const S_MATRIX44& a, const S_MATRIX44& b) {
    d3d9::D3DXMatrixMultiply(reinterpret_cast<d3d9::D3DXMATRIX*>(out),
                             reinterpret_cast<const d3d9::D3DXMATRIX*>(&a),
                             reinterpret_cast<const d3d9::D3DXMATRIX*>(&b));
}

// w decides how much of the translation row is added: 1 for points, 0 for directions. Planes are
// also sent through here as plain four-component rows. The result is a separate value, so callers
// may assign it back to v.
S_VECTOR4 TransformPoint4(const S_VECTOR4& v, const S_MATRIX44& m) {
    S_VECTOR4 r;
    r.x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0];
    r.y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1];
    r.z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2];
    r.w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3];
    return r;
}

S_MATRIX44 ProductMatrix44(const S_MATRIX44& a, const S_MATRIX44& b) {
    S_MATRIX44 out;
    MultiplyMatrix44(&out, a, b);
    return out;
}

S_MATRIX44 TranslationMatrix44(float x, float y, float z) {
    S_MATRIX44 m = IdentityMatrix44();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

S_MATRIX44 TransposeMatrix44(const S_MATRIX44& m) {
    S_MATRIX44 t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t.m[r][c] = m.m[c][r];
    return t;
}

S_VECTOR4 NormalizeDirection3(const S_VECTOR4& v) {
    return Normalize3(v);
}

S_VECTOR4 CrossDirection3(const S_VECTOR4& a, const S_VECTOR4& b) {
    return Cross3(a, b);
}

S_MATRIX44 IdentityMatrix44() {
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

// w and h act as half extents: x = w lands on -1 and y = h on 1. Depth runs from 0 at n to 1 at f,
// so n = 10 and f = 60 put z = 35 at 0.5.
void MakeOrthoProjection(S_MATRIX44* out, float w, float h, float n, float f) {
    if (std::fabs(w) <= kShadowEpsilon || std::fabs(h) <= kShadowEpsilon) return;
    float d = f - n;
    if (std::fabs(d) <= kShadowEpsilon) d = 0.01f;
    *out = {};
    out->m[0][0] = -1.0f / w;
    out->m[1][1] = 1.0f / h;
    out->m[2][2] = 1.0f / d;
    out->m[3][2] = -n / d;
    out->m[3][3] = 1.0f;
}

// After the divide by w, which equals view z, nearZ lands on depth 0 and farZ on 1; the two must
// differ. With nearZ 1 and farZ 101 the depth terms are 1.01 and -1.01, so z = 2 already reaches
// 1.01 / 2 = 0.505.
void MakePerspectiveProjection(S_MATRIX44* out, const S_FRUSTUM_DESC& frustum, float k) {
    const float aspect = std::fabs(frustum.tanY) <= kShadowEpsilon ? 1.0f : frustum.tanX / frustum.tanY;
    *out = {};
    out->m[0][0] = -1.0f / (aspect * k * frustum.tanY);
    out->m[1][1] = 1.0f / frustum.tanY;
    out->m[2][2] = frustum.farZ / (frustum.farZ - frustum.nearZ);
    out->m[2][3] = 1.0f;
    out->m[3][2] = frustum.farZ * frustum.nearZ / (frustum.nearZ - frustum.farZ);
}

// x and y only scale, while z and w mix with each other alone, so five terms give the inverse
// without a general inversion. View z comes back from clip w. The result is built in r first, so
// out may be the same matrix as p.
void InvertPerspectiveProjection(S_MATRIX44* out, const S_MATRIX44& p) {
    S_MATRIX44 r{};
    r.m[0][0] = 1.0f / p.m[0][0];
    r.m[1][1] = 1.0f / p.m[1][1];
    r.m[2][3] = 1.0f / p.m[3][2];
    r.m[3][2] = 1.0f / p.m[2][3];
    r.m[3][3] = -p.m[2][2] / (p.m[2][3] * p.m[3][2]);
    *out = r;
}

// d is used as given and has to be a unit vector. u only steers the roll and must not be parallel
// to d, or x and y collapse towards zero. With u = (0, 1, 0) and d = (0, 0, 1), x is (1, 0, 0) and
// y is (0, 1, 0). The last row moves e to the origin.
void BuildLookAlongView(S_MATRIX44* out, const S_VECTOR4& d, const S_VECTOR4& u, const S_VECTOR4& e) {
    const S_VECTOR4 x = Normalize3(Cross3(u, d));
    const S_VECTOR4 y = Normalize3(Cross3(d, x));
    *out = {{{x.x, y.x, d.x, 0.0f},
             {x.y, y.y, d.y, 0.0f},
             {x.z, y.z, d.z, 0.0f},
             {-Dot3(e, x), -Dot3(e, y), -Dot3(e, d), 1.0f}}};
}

// For a unit d this is the inverse of the BuildLookAlongView matrix with the same arguments. That
// holds only while both derive x and y in the same way, so change them together.
void BuildBasis(S_MATRIX44* out, const S_VECTOR4& d, const S_VECTOR4& u, const S_VECTOR4& e) {
    const S_VECTOR4 x = Normalize3(Cross3(u, d));
    const S_VECTOR4 y = Normalize3(Cross3(d, x));
    *out = {{{x.x, x.y, x.z, 0.0f}, {y.x, y.y, y.z, 0.0f}, {d.x, d.y, d.z, 0.0f}, {e.x, e.y, e.z, 1.0f}}};
}

void BuildBasisAndView(S_MATRIX44* basis, S_MATRIX44* view, const S_VECTOR4& d, const S_VECTOR4& u,
                       const S_VECTOR4& e) {
    BuildBasis(basis, d, u, e);
    BuildLookAlongView(view, d, u, e);
}

// Leaving out the smallest component keeps c well above zero for a d that is not tiny; a zero d
// would divide by zero. d need not have unit length, since la and lb carry its length. d = (0, -1,
// 0) takes the first branch with c = la = lb = 1 and gives a = (0, 0, 1) and b = (-1, 0, 0).
void BuildPerpendicularAxes(const S_VECTOR4& d, S_VECTOR4* a, S_VECTOR4* b) {
    const float ax = std::fabs(d.x);
    const float ay = std::fabs(d.y);
    const float az = std::fabs(d.z);
    if (ax < ay && ax <= az) {
        const float c = d.y * d.y + d.z * d.z;
        const float la = std::sqrt(c);
        const float lb = std::sqrt((d.x * d.x + c) * c);
        *a = {0.0f, d.z / la, -d.y / la, 0.0f};
        *b = {-c / lb, d.x * d.y / lb, d.x * d.z / lb, 0.0f};
    } else if (ay < az) {
        const float c = d.x * d.x + d.z * d.z;
        const float la = std::sqrt(c);
        const float lb = std::sqrt((d.y * d.y + c) * c);
        *a = {-d.z / la, 0.0f, d.x / la, 0.0f};
        *b = {d.x * d.y / lb, -c / lb, d.z * d.y / lb, 0.0f};
    } else {
        // Full ties end up here too: (1, 1, 1) gives c = 2.
        const float c = d.x * d.x + d.y * d.y;
        const float la = std::sqrt(c);
        const float lb = std::sqrt((d.z * d.z + c) * c);
        *a = {d.y / la, -d.x / la, 0.0f, 0.0f};
        *b = {d.x * d.z / lb, d.y * d.z / lb, -c / lb, 0.0f};
    }
}

void ComputeBoxCorners(const S_MATRIX44& m, S_VECTOR4* corners) {
    for (std::int32_t i = 0; i < 8; ++i) {
        const S_VECTOR4 unit = {(i & 4) != 0 ? 1.0f : -1.0f, (i & 2) != 0 ? 1.0f : -1.0f,
                                (i & 1) != 0 ? 1.0f : -1.0f, 1.0f};
        corners[i] = TransformPoint4(unit, m);
    }
}

// The corners are in view space with z forward, and the cross section grows with depth. Corner 5
// has bits 2 and 0 set: (tanX * farZ, -tanY * farZ, farZ).
void FrustumCorners(const S_FRUSTUM_DESC& frustum, S_VECTOR4* corners) {
    for (std::int32_t i = 0; i < 8; ++i) {
        const float t = (i & 1) != 0 ? frustum.farZ : frustum.nearZ;
        corners[i] = {((i & 4) != 0 ? 1.0f : -1.0f) * frustum.tanX * t,
                      ((i & 2) != 0 ? 1.0f : -1.0f) * frustum.tanY * t, t, 1.0f};
    }
}

void AabbCorners(const S_AABB& box, S_VECTOR4* corners) {
    for (std::int32_t i = 0; i < 8; ++i) {
        corners[i] = {(i & 4) != 0 ? box.max.x : box.min.x, (i & 2) != 0 ? box.max.y : box.min.y,
                      (i & 1) != 0 ? box.max.z : box.min.z, 1.0f};
    }
}

void BuildAabbVolume(S_CONVEX_VOLUME* out, const S_AABB& box) {
    AabbCorners(box, out->vertices);
    out->planes[0] = {1, 0, 0, -box.min.x};
    out->planes[1] = {-1, 0, 0, box.max.x};
    out->planes[2] = {0, 1, 0, -box.min.y};
    out->planes[3] = {0, -1, 0, box.max.y};
    out->planes[4] = {0, 0, 1, -box.min.z};
    out->planes[5] = {0, 0, -1, box.max.z};
    SetFullMasks(out);
}

// Corner 0 lies on all three minimum faces and corner 7 on all three maximum faces, so these two
// fix the six planes. The half-axes have to be perpendicular to each other, because each one
// doubles as a face normal.
void BuildBoxVolume(S_CONVEX_VOLUME* out, const S_MATRIX44& box) {
    ComputeBoxCorners(box, out->vertices);
    for (std::int32_t r = 0; r < 3; ++r) {
        const S_VECTOR4 axis = Normalize3(Row(box, r));
        out->planes[2 * r] = PlaneThrough(axis, out->vertices[0]);
        out->planes[2 * r + 1] = PlaneThrough(Scaled(axis, -1.0f), out->vertices[7]);
    }
    SetFullMasks(out);
}

// For the planes to stay on the transformed faces, b has to be the inverse transpose of a.
void BuildTransformedBoxVolume(S_CONVEX_VOLUME* out, const S_AABB& box, const S_MATRIX44& a,
                               const S_MATRIX44& b) {
    BuildAabbVolume(out, box);
    for (S_VECTOR4& v : out->vertices) {
        v = TransformPoint4(v, a);
        // A corner with w near zero has no finite projection and stays undivided.
        if (std::fabs(v.w) > kShadowEpsilon) v = Scaled(v, 1.0f / v.w);
    }
    for (S_VECTOR4& plane : out->planes) {
        plane = TransformPoint4(plane, b);
        const float squared = Dot3(plane, plane);
        if (squared > kShadowEpsilon) plane = Scaled(plane, 1.0f / std::sqrt(squared));
    }
}

// forward, up and right have to be perpendicular unit vectors. The four side planes pass through
// the eye. The left normal is right + forward * tanX: against the left edge's direction, forward -
// right * tanX, it gives -tanX + tanX = 0.
void BuildFrustumVolume(S_CONVEX_VOLUME* out, const S_VECTOR4& eye, const S_VECTOR4& forward,
                        const S_VECTOR4& up, const S_VECTOR4& right, float nearZ, float farZ, float tanX,
                        float tanY) {
    for (std::int32_t i = 0; i < 8; ++i) {
        const float t = (i & 1) != 0 ? farZ : nearZ;
        const float sx = (i & 4) != 0 ? tanX * t : -tanX * t;
        const float sy = (i & 2) != 0 ? tanY * t : -tanY * t;
        S_VECTOR4 p = Sum(Sum(eye, Scaled(forward, t)), Sum(Scaled(right, sx), Scaled(up, sy)));
        // Sum and Scaled work on w too, so it is put back to 1 for a point.
        p.w = 1.0f;
        out->vertices[i] = p;
    }
    out->planes[0] = PlaneThrough(Normalize3(Sum(right, Scaled(forward, tanX))), eye);
    out->planes[1] = PlaneThrough(Normalize3(Sum(Scaled(right, -1.0f), Scaled(forward, tanX))), eye);
    out->planes[2] = PlaneThrough(Normalize3(Sum(up, Scaled(forward, tanY))), eye);
    out->planes[3] = PlaneThrough(Normalize3(Sum(Scaled(up, -1.0f), Scaled(forward, tanY))), eye);
    // Bit 0 of the index selects depth, so corner 0 is on the near plane and corner 1 on the far
    // plane.
    out->planes[4] = PlaneThrough(forward, out->vertices[0]);
    out->planes[5] = PlaneThrough(Scaled(forward, -1.0f), out->vertices[1]);
    SetFullMasks(out);
}

// 0x37 clears bit 3, and 0x33 keeps the corners at minimum y. The loop ends with edgeMask 0x3DD,
// having dropped edges 1, 5, 10 and 11. Edge 2 stays although its corner 2 no longer counts, so
// cuts along it are still found.
void OpenVolume(S_CONVEX_VOLUME* volume) {
    volume->planeMask = 0x37;
    volume->vertexMask = 0x33;
    volume->edgeMask = 0;
    for (std::int32_t e = 0; e < 12; ++e) {
        if ((volume->planeMask >> kEdgePlanes[e][0] & 1u) != 0 &&
            (volume->planeMask >> kEdgePlanes[e][1] & 1u) != 0)
            volume->edgeMask |= 1u << e;
    }
}

void IntersectVolumes(const S_CONVEX_VOLUME& a, const S_CONVEX_VOLUME& b, S_POINT_SET* out) {
    IntersectWithMasks(a, b, true, out);
}

void ClipVolumes(const S_CONVEX_VOLUME& a, const S_CONVEX_VOLUME& b, S_POINT_SET* out) {
    IntersectWithMasks(a, b, false, out);
}

void ClipBoxAgainst(const S_MATRIX44& box, const S_CONVEX_VOLUME& volume, S_POINT_SET* out) {
    S_CONVEX_VOLUME boxVolume;
    BuildBoxVolume(&boxVolume, box);
    ClipVolumes(boxVolume, volume, out);
}

// other has to hold at least one point: the inverted bounds of an empty box would stretch this one
// to 3.3e33 on both sides.
void GrowAabbByAabb(S_AABB* box, const S_AABB& other) {
    GrowBy(box, other.min);
    GrowBy(box, other.max);
}

// There is no lower limit in z, so an object far in front of the receivers still passes. The
// comparisons are strict: x ranges 0 to 2 and 2 to 5 only touch and give false.
bool InShadowRegion(const S_AABB& object, const S_AABB& receivers) {
    if (!(object.min.z < receivers.max.z)) return false;
    return std::max(object.min.x, receivers.min.x) < std::min(object.max.x, receivers.max.x) &&
           std::max(object.min.y, receivers.min.y) < std::min(object.max.y, receivers.max.y);
}

// Does not divide by w, so m has to be affine; GrowAabbProjected is the one for projections.
void GrowAabb(S_AABB* box, const S_VECTOR4* points, std::int32_t count, const S_MATRIX44& m) {
    for (std::int32_t i = 0; i < count; ++i) GrowBy(box, TransformPoint4(points[i], m));
}

void GrowAabbProjected(S_AABB* box, const S_VECTOR4* points, std::int32_t count, const S_MATRIX44& m) {
    for (std::int32_t i = 0; i < count; ++i) {
        S_VECTOR4 p = TransformPoint4(points[i], m);
        if (std::fabs(p.w) > kShadowEpsilon) p = Scaled(p, 1.0f / p.w);
        GrowBy(box, p);
    }
}

// Sums the absolute projections of the three half-axes onto each light axis instead of
// transforming eight corners. Half-axes of length 3, 2 and 1 along x, y and z against the light
// axis (0.6, 0.8, 0) give 1.8 + 1.6 + 0 = 3.4. The view has to be rigid, so that the rows of its
// inverse are unit axes.
void ComputeLightSpaceBoxBounds(S_AABB* out, const S_MATRIX44& box, const S_MATRIX44& view,
                                const S_MATRIX44& inverseView) {
    const S_VECTOR4 centre = TransformPoint4(Row(box, 3), view);
    float half[3];
    for (std::int32_t k = 0; k < 3; ++k) {
        const S_VECTOR4 axis = Row(inverseView, k);
        half[k] = std::fabs(Dot3(Row(box, 0), axis)) + std::fabs(Dot3(Row(box, 1), axis)) +
                  std::fabs(Dot3(Row(box, 2), axis));
    }
    out->min = {centre.x - half[0], centre.y - half[1], centre.z - half[2], 1.0f};
    out->max = {centre.x + half[0], centre.y + half[1], centre.z + half[2], 1.0f};
}

// Each outlying point moves the sphere just far enough to hold both the old sphere and the point.
// Centre 0 with radius 1 and a point at x = 3 give d = 3, radius 2 and k = 2/3, so the centre
// moves to x = 1 and the sphere spans -1 to 3. The result depends on the order of the points and
// need not be the smallest sphere.
void GrowBoundingSphere(S_VECTOR4* centre, float* radius, const S_VECTOR4* points, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        const S_VECTOR4 offset = {points[i].x - centre->x, points[i].y - centre->y, points[i].z - centre->z,
                                  0};
        const float d = std::sqrt(Dot3(offset, offset));
        // Also guards the division below: with a radius that starts at zero or more, d is positive
        // past this line.
        if (d <= *radius) continue;
        const float grown = (*radius + d) * 0.5f;
        const float k = grown / d;
        centre->x = k * centre->x + (1.0f - k) * points[i].x;
        centre->y = k * centre->y + (1.0f - k) * points[i].y;
        centre->z = k * centre->z + (1.0f - k) * points[i].z;
        *radius = grown;
    }
}

// Only widens what out already holds, so the caller has to set start values first. The point (2,
// -3, 4) offers the tangents 0.5 and 0.75.
void FoldPointTangents(S_FRUSTUM_DESC* out, const S_VECTOR4* points, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        const S_VECTOR4& p = points[i];
        // A point level with the eye has no finite tangent but still extends the depth range.
        if (std::fabs(p.z) > kShadowEpsilon) {
            out->tanX = std::max(out->tanX, std::fabs(p.x / p.z));
            out->tanY = std::max(out->tanY, std::fabs(p.y / p.z));
        }
        out->nearZ = std::min(out->nearZ, p.z);
        out->farZ = std::max(out->farZ, p.z);
    }
}

void ComputeBoxTangents(S_FRUSTUM_DESC* out, const S_AABB& box, const S_MATRIX44& view) {
    S_VECTOR4 corners[8];
    AabbCorners(box, corners);
    for (S_VECTOR4& corner : corners) corner = TransformPoint4(corner, view);
    *out = {0.0f, 0.0f, kEmptyBoundMin, kEmptyBoundMax};
    FoldPointTangents(out, corners, 8);
}

}  // namespace zuno
