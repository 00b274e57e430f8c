/*
 * Draws random points from geometric shapes, measures their extent, tests whether a point lies
 * inside and folds escaped points back in. Each shape kind is a small set of free functions over
 * one record, and MakeRow packs them into a constant table that the record's own methods reach
 * through GetEmitterShapeRow. Prepare has to run before the other operations of a kind that caches
 * derived values, because they read those slots instead of recomputing them. Sampling returns
 * points already moved by the placement, whereas containment and folding take points in shape
 * space and never look at the placement.
 */
#include "engine/effect/particles/emitter_shape.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/effect/effect_format.h"
#include "engine/effect/effect_random.h"

namespace zuno {

namespace {

namespace fmt = effect_format::shape;
// The record is also addressed by raw byte offset further down, so the struct layout and the
// format constants must agree. Moving a field stops the build here instead of corrupting data at
// run time.
static_assert(offsetof(S_EMITTER_SHAPE, kind) == fmt::kKind);
static_assert(offsetof(S_EMITTER_SHAPE, row) == fmt::kRow);
static_assert(offsetof(S_EMITTER_SHAPE, placement) == fmt::kPlacement);
static_assert(offsetof(S_EMITTER_SHAPE, params) == fmt::kParams);
static_assert(sizeof(S_EMITTER_SHAPE) == fmt::kRecordSize);

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
// Just under 2 pi: a longitude range this wide does not limit the shape.
constexpr float kFullTurn = 6.2831736f;
// Just under 2: a polar range this wide does not limit the sphere sector.
constexpr float kFullPolar = 1.9999881f;

float P(const S_EMITTER_SHAPE& s, int i) {
    return s.params[i];
}

// Row-vector convention: the translation sits in the fourth row and the input counts as having w =
// 1. With a fourth column of 0, 0, 0, 1 the result's w is 1 as well.
S_VECTOR4* Place(const S_EMITTER_SHAPE& s, float x, float y, float z, S_VECTOR4* out) {
    const auto& m = s.placement.m;
    out->x = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
    out->y = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
    out->z = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
    out->w = x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3];
    return out;
}

// The volume scale of the placement's upper 3x3 part. Axis scales of 2, 3 and 4 give 24; the
// absolute value keeps a mirrored placement from producing a negative volume.
float AbsDeterminant3(const S_MATRIX44& p) {
    const auto& m = p.m;
    const float d = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                    m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                    m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    return std::fabs(d);
}

// The length a unit step along shape axis r has after placement. The product of two such lengths
// is the exact area scale when the two rows are perpendicular.
float RowLength(const S_MATRIX44& p, int r) {
    const auto& m = p.m;
    return std::sqrt(m[r][0] * m[r][0] + m[r][1] * m[r][1] + m[r][2] * m[r][2]);
}

float Lerp(float a, float b, float u) {
    return a + u * (b - a);
}

// An angle brought into [-pi, pi] by steps of pi, as the stored tangents were made; "near" is within pi/2.
bool Near(float angle) {
    // The step count is bounded: a wild angle is not walked down one pi at a time.
    if (!(std::fabs(angle) < 1.0e6f)) return false;
    while (angle > kPi) angle -= kPi;
    while (angle < -kPi) angle += kPi;
    return std::fabs(angle) < kHalfPi;
}

// Longitude test of the sector kinds: t0 and t1 are the stored tangents of phi0 and phi1.
bool InsideLongitude(float x, float z, float phi0, float phi1, float t0, float t1) {
    // With x = d sin(phi) and z = d cos(phi), an edge test becomes x against tan(phi) * z, with no
    // arctangent needed. Multiplying by a negative cosine reverses the inequality, which is why
    // the near flags pick the comparison. For phi0 = 0 and phi1 = pi/4 the tangents are 0 and 1: x
    // = 1, z = 2 passes both tests, while x = 2, z = 1 fails the second because 2 > 1.
    const float range = phi1 - phi0;
    const bool near0 = Near(phi0);
    const bool near1 = Near(phi1);
    if (range < kPi) {
        if (near0 ? x < t0 * z : x > t0 * z) return false;
        if (near1 ? x > t1 * z : x < t1 * z) return false;
        return true;
    }
    // From half a turn upwards the sector is the union of two half-planes, not their intersection,
    // so passing either edge test is enough. For -135 to 135 degrees the tangents are 1 and -1: x
    // = 0, z = 1 is accepted by the first test, and x = 0, z = -1 fails both.
    if (range < kFullTurn) {
        if (near0 ? x >= t0 * z : x <= t0 * z) return true;
        return near1 ? x <= t1 * z : x >= t1 * z;
    }
    return true;
}

// A coordinate past half its size comes back in from the other side, once.
float WrapCoordinate(float c, float size) {
    // With size 10 the limit is 5, so 6 becomes -4. Only one size is taken off, so 16 becomes 6
    // and is still outside.
    if (std::fabs(c) > size * 0.5f) return c > 0.0f ? c - size : c + size;
    return c;
}

// The radial fold of the sphere and cylinder sectors: the factor by which the point is mirrored.
float RadialFold(float d, float r0, float r1) {
    // The distance d is reflected at the radius it crossed, and dividing by d turns the new
    // distance into a scale for the coordinates. With r0 = 2 and r1 = 5, d = 6 gives 4/6 and lands
    // at distance 4, while d = 1 gives 3 and lands at distance 3. The test for d > 0 keeps a point
    // at the centre from dividing by zero.
    if (d > 0.0f && d < r0) return (2.0f * r0 - d) / d;
    if (d > r1) return (2.0f * r1 - d) / d;
    return 1.0f;
}

// Samplers that draw more than once do so in separate statements, which fixes the order of the
// draws. Several calls inside one argument list would be evaluated in an unspecified order.
float U() {
    return EffectRandom::Unsigned();
}

// ---- per-kind operations ------------------------------------------------------------------------------

// Sphere sector: 0 r0, 1 r1, 2 phi0, 3 phi1, 4 theta a, 5 theta b; 6 r1^3-r0^3, 7 cos b, 8 cos a, 9 tan phi1,
// 10 tan phi0.
S_VECTOR4* SampleSphereSector(const S_EMITTER_SHAPE& s, S_VECTOR4* out) {
    // Uniform by volume: the cosine of the polar angle is drawn evenly, not the angle itself,
    // which would crowd points at the poles.
    const float phi = Lerp(P(s, 2), P(s, 3), U());
    const float c = Lerp(P(s, 7), P(s, 8), U());
    // Rounding can push c * c slightly above 1; the clamp keeps the root from returning NaN.
    const float sn = std::sqrt(std::fmax(0.0f, 1.0f - c * c));
    const float u3 = U();
    const float r1 = P(s, 1);
    float r = 0.0f;
    // A zero outer radius would divide by zero, so the shape collapses to its centre.
    if (r1 != 0.0f) {
        const float q = P(s, 0) / r1;
        const float k = q * q * q;
        // The cube root offsets the growth of shell volume with radius. For r0 = 1, r1 = 2 and a
        // draw of 0.5, k is 0.125, the root is taken of 0.5625 and r is about 1.65, beyond the
        // middle radius of 1.5.
        r = r1 * std::cbrt(k + u3 * (1.0f - k));
    }
    return Place(s, r * sn * std::sin(phi), r * c, r * sn * std::cos(phi), out);
}
float MeasureSphereSector(const S_EMITTER_SHAPE& s) {
    // A full unit sphere has 1 for the cubes, 2 for the cosines and 2 pi for the longitudes,
    // giving 4 pi / 3 before the placement's scale.
    return AbsDeterminant3(s.placement) * P(s, 6) * (P(s, 8) - P(s, 7)) * (P(s, 3) - P(s, 2)) / 3.0f;
}
bool ContainsSphereSector(const S_EMITTER_SHAPE& s, const S_VECTOR4& p) {
    const float d2 = p.x * p.x + p.y * p.y + p.z * p.z;
    if (d2 > P(s, 1) * P(s, 1) || d2 < P(s, 0) * P(s, 0)) return false;
    // The polar test compares y with d times the stored cosines, so it needs no arccosine. The
    // root is taken only when the polar range really limits the shape.
    if (P(s, 8) - P(s, 7) < kFullPolar) {
        const float d = std::sqrt(d2);
        if (p.y < d * P(s, 7) || p.y > d * P(s, 8)) return false;
    }
    // The tangent of phi1 is stored before that of phi0, hence slot 10 ahead of slot 9 here.
    return InsideLongitude(p.x, p.z, P(s, 2), P(s, 3), P(s, 10), P(s, 9));
}
void PrepareSphereSector(S_EMITTER_SHAPE& s) {
    const float r0 = P(s, 0);
    const float r1 = P(s, 1);
    // These slots are a cache of the authored values and go stale when a radius or an angle
    // changes, so this must run again after such a change. Cosine falls as the angle grows, so
    // slot 7, from theta b, is the lower bound when theta b is the larger angle.
    s.params[6] = r1 * r1 * r1 - r0 * r0 * r0;
    s.params[7] = std::cos(P(s, 5));
    s.params[8] = std::cos(P(s, 4));
    s.params[9] = std::tan(P(s, 3));
    s.params[10] = std::tan(P(s, 2));
}
S_VECTOR4* WrapSphereSector(const S_EMITTER_SHAPE& s, S_VECTOR4* out, const S_VECTOR4& p) {
    // The negated factor sends the point through the centre to the opposite side. A point already
    // inside has factor 1 and is still mirrored, so this is meant for points that failed the
    // containment test. The result is complete before it is stored, so out may be p itself.
    const float d = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    const float f = RadialFold(d, P(s, 0), P(s, 1));
    *out = {-f * p.x, -f * p.y, -f * p.z, p.w};
    return out;
}

// Box: 0 size x, 1 size y, 2 size z.
S_VECTOR4* SampleBox(const S_EMITTER_SHAPE& s, S_VECTOR4* out) {
    const float x = (U() - 0.5f) * P(s, 0);
    const float y = (U() - 0.5f) * P(s, 1);
    const float z = (U() - 0.5f) * P(s, 2);
    return Place(s, x, y, z, out);
}
float MeasureBox(const S_EMITTER_SHAPE& s) {
    return AbsDeterminant3(s.placement) * P(s, 0) * P(s, 1) * P(s, 2);
}
bool ContainsBox(const S_EMITTER_SHAPE& s, const S_VECTOR4& p) {
    // The comparisons are strict: a point exactly on a face is outside, and a box with a zero size
    // contains nothing.
    return std::fabs(p.x) < P(s, 0) * 0.5f && std::fabs(p.y) < P(s, 1) * 0.5f &&
           std::fabs(p.z) < P(s, 2) * 0.5f;
}
S_VECTOR4* WrapBox(const S_EMITTER_SHAPE& s, S_VECTOR4* out, const S_VECTOR4& p) {
    *out = {WrapCoordinate(p.x, P(s, 0)), WrapCoordinate(p.y, P(s, 1)), WrapCoordinate(p.z, P(s, 2)), p.w};
    return out;
}

// Cylinder sector: 0 r0, 1 r1, 2 phi0, 3 phi1, 4 h; 5 r1^2-r0^2, 6 tan phi1, 7 tan phi0.
S_VECTOR4* SampleCylinderSector(const S_EMITTER_SHAPE& s, S_VECTOR4* out) {
    const float phi = Lerp(P(s, 2), P(s, 3), U());
    const float y = (U() - 0.5f) * P(s, 4);
    // Taking the root of an evenly drawn squared radius spreads points evenly over the disc. For
    // r0 = 1, r1 = 3 and a draw of 0.5 this is the root of 0.5 * 8 + 1, about 2.24.
    const float rho = std::sqrt(std::fmax(0.0f, U() * P(s, 5) + P(s, 0) * P(s, 0)));
    return Place(s, rho * std::sin(phi), y, rho * std::cos(phi), out);
}
float MeasureCylinderSector(const S_EMITTER_SHAPE& s) {
    return AbsDeterminant3(s.placement) * P(s, 5) * P(s, 4) * (P(s, 3) - P(s, 2)) / 2.0f;
}
bool ContainsCylinderSector(const S_EMITTER_SHAPE& s, const S_VECTOR4& p) {
    const float h = P(s, 4) * 0.5f;
    if (p.y < -h || p.y > h) return false;
    const float d2 = p.x * p.x + p.z * p.z;
    if (d2 > P(s, 1) * P(s, 1) || d2 < P(s, 0) * P(s, 0)) return false;
    return InsideLongitude(p.x, p.z, P(s, 2), P(s, 3), P(s, 7), P(s, 6));
}
void PrepareCylinderSector(S_EMITTER_SHAPE& s) {
    s.params[5] = P(s, 1) * P(s, 1) - P(s, 0) * P(s, 0);
    s.params[6] = std::tan(P(s, 3));
    s.params[7] = std::tan(P(s, 2));
}
S_VECTOR4* WrapCylinderSector(const S_EMITTER_SHAPE& s, S_VECTOR4* out, const S_VECTOR4& p) {
    // Radius and height fold independently. With r0 = 0, r1 = 2 and h = 10, the point (3, 6, 0)
    // has factor 1/3 and becomes (-1, -4, 0).
    const float d = std::sqrt(p.x * p.x + p.z * p.z);
    const float f = RadialFold(d, P(s, 0), P(s, 1));
    *out = {-f * p.x, WrapCoordinate(p.y, P(s, 4)), -f * p.z, p.w};
    return out;
}

// Sphere patch: 0 r, 1 phi0, 2 phi1, 3 theta a, 4 theta b; 5 cos b, 6 cos a.
S_VECTOR4* SampleSpherePatch(const S_EMITTER_SHAPE& s, S_VECTOR4* out) {
    const float phi = Lerp(P(s, 1), P(s, 2), U());
    const float c = Lerp(P(s, 5), P(s, 6), U());
    const float sn = std::sqrt(std::fmax(0.0f, 1.0f - c * c));
    const float r = P(s, 0);
    return Place(s, r * sn * std::sin(phi), r * c, r * sn * std::cos(phi), out);
}
float MeasureSpherePatch(const S_EMITTER_SHAPE& s) {
    // The absolute value keeps the area positive when either pair of angles is stored in
    // descending order.
    return std::fabs((P(s, 6) - P(s, 5)) * (P(s, 2) - P(s, 1))) * P(s, 0) * P(s, 0);
}
void PrepareSpherePatch(S_EMITTER_SHAPE& s) {
    s.params[5] = std::cos(P(s, 4));
    s.params[6] = std::cos(P(s, 3));
}

// Annulus sector in the x-z plane: 0 r0, 1 r1, 2 phi0, 3 phi1; 4 r1^2-r0^2, 5 tan phi1, 6 tan phi0.
S_VECTOR4* SampleAnnulusSector(const S_EMITTER_SHAPE& s, S_VECTOR4* out) {
    const float phi = Lerp(P(s, 2), P(s, 3), U());
    const float rho = std::sqrt(std::fmax(0.0f, U() * P(s, 4) + P(s, 0) * P(s, 0)));
    return Place(s, rho * std::sin(phi), 0.0f, rho * std::cos(phi), out);
}
float MeasureAnnulusSector(const S_EMITTER_SHAPE& s) {
    // The annulus lies in the x-z plane, so only placement rows 0 and 2 scale its area.
    return RowLength(s.placement, 0) * RowLength(s.placement, 2) * P(s, 4) * (P(s, 3) - P(s, 2)) / 2.0f;
}
bool ContainsAnnulusSector(const S_EMITTER_SHAPE& s, const S_VECTOR4& p) {
    // Height is ignored: a point far above or below the plane still counts as inside when its x
    // and z fit.
    const float d2 = p.x * p.x + p.z * p.z;
    if (d2 > P(s, 1) * P(s, 1) || d2 < P(s, 0) * P(s, 0)) return false;
    return InsideLongitude(p.x, p.z, P(s, 2), P(s, 3), P(s, 6), P(s, 5));
}
void PrepareAnnulusSector(S_EMITTER_SHAPE& s) {
    s.params[4] = P(s, 1) * P(s, 1) - P(s, 0) * P(s, 0);
    s.params[5] = std::tan(P(s, 3));
    s.params[6] = std::tan(P(s, 2));
}
S_VECTOR4* WrapAnnulusSector(const S_EMITTER_SHAPE& s, S_VECTOR4* out, const S_VECTOR4& p) {
    const float d = std::sqrt(p.x * p.x + p.z * p.z);
    const float f = RadialFold(d, P(s, 0), P(s, 1));
    *out = {-f * p.x, p.y, -f * p.z, p.w};
    return out;
}

// Rectangle in the x-z plane: 0 size x, 1 size z.
S_VECTOR4* SampleRectangle(const S_EMITTER_SHAPE& s, S_VECTOR4* out) {
    const float x = (U() - 0.5f) * P(s, 0);
    const float z = (U() - 0.5f) * P(s, 1);
    return Place(s, x, 0.0f, z, out);
}
float MeasureRectangle(const S_EMITTER_SHAPE& s) {
    return RowLength(s.placement, 0) * RowLength(s.placement, 2) * P(s, 0) * P(s, 1);
}
bool ContainsRectangle(const S_EMITTER_SHAPE& s, const S_VECTOR4& p) {
    // As with the annulus, y takes no part, so the region acts as an endless column over the
    // rectangle.
    return std::fabs(p.x) < P(s, 0) * 0.5f && std::fabs(p.z) < P(s, 1) * 0.5f;
}
S_VECTOR4* WrapRectangle(const S_EMITTER_SHAPE& s, S_VECTOR4* out, const S_VECTOR4& p) {
    *out = {WrapCoordinate(p.x, P(s, 0)), p.y, WrapCoordinate(p.z, P(s, 1)), p.w};
    return out;
}

// Cylinder side: 0 r, 1 phi0, 2 phi1, 3 h.
S_VECTOR4* SampleCylinderSide(const S_EMITTER_SHAPE& s, S_VECTOR4* out) {
    const float phi = Lerp(P(s, 1), P(s, 2), U());
    const float y = (U() - 0.5f) * P(s, 3);
    return Place(s, P(s, 0) * std::sin(phi), y, P(s, 0) * std::cos(phi), out);
}
float MeasureCylinderSide(const S_EMITTER_SHAPE& s) {
    return std::fabs((P(s, 2) - P(s, 1)) * P(s, 3) * P(s, 0));
}

// Cone side about +y: 0 r0, 1 r1, 2 phi0, 3 phi1, 4 half-angle; 5 r1^2-r0^2, 6 cos of the half-angle.
S_VECTOR4* SampleConeSide(const S_EMITTER_SHAPE& s, S_VECTOR4* out) {
    const float phi = Lerp(P(s, 2), P(s, 3), U());
    // Here rho is the distance from the apex along the slanted side, not from the axis. With a
    // half-angle of 30 degrees and rho = 2 the point is 1 from the axis and about 1.73 up.
    const float rho = std::sqrt(std::fmax(0.0f, U() * P(s, 5) + P(s, 0) * P(s, 0)));
    const float c = P(s, 6);
    const float sn = std::sqrt(std::fmax(0.0f, 1.0f - c * c));
    return Place(s, rho * sn * std::sin(phi), rho * c, rho * sn * std::cos(phi), out);
}
float MeasureConeSide(const S_EMITTER_SHAPE& s) {
    return std::fabs(std::sin(P(s, 4)) * P(s, 5) * (P(s, 3) - P(s, 2)) / 2.0f);
}
void PrepareConeSide(S_EMITTER_SHAPE& s) {
    s.params[5] = P(s, 1) * P(s, 1) - P(s, 0) * P(s, 0);
    s.params[6] = std::cos(P(s, 4));
}

// Arc in the x-z plane: 0 r, 1 phi0, 2 phi1.
S_VECTOR4* SampleArc(const S_EMITTER_SHAPE& s, S_VECTOR4* out) {
    const float phi = Lerp(P(s, 1), P(s, 2), U());
    return Place(s, P(s, 0) * std::sin(phi), 0.0f, P(s, 0) * std::cos(phi), out);
}
float MeasureArc(const S_EMITTER_SHAPE& s) {
    return std::fabs((P(s, 2) - P(s, 1)) * P(s, 0));
}

// Segment along y: 0 length.
S_VECTOR4* SampleSegment(const S_EMITTER_SHAPE& s, S_VECTOR4* out) {
    return Place(s, 0.0f, (U() - 0.5f) * P(s, 0), 0.0f, out);
}
float MeasureSegment(const S_EMITTER_SHAPE& s) {
    return RowLength(s.placement, 1) * P(s, 0);
}
bool ContainsSegment(const S_EMITTER_SHAPE& s, const S_VECTOR4& p) {
    // Only y is tested, so the region is the slab between the two end heights, whatever x and z
    // are.
    return std::fabs(p.y) < P(s, 0) * 0.5f;
}
S_VECTOR4* WrapSegment(const S_EMITTER_SHAPE& s, S_VECTOR4* out, const S_VECTOR4& p) {
    *out = {p.x, WrapCoordinate(p.y, P(s, 0)), p.z, p.w};
    return out;
}

// The point kinds: the placement's fourth row as stored, w included.
S_VECTOR4* SamplePoint(const S_EMITTER_SHAPE& s, S_VECTOR4* out) {
    // The row is copied without going through Place, and no random number is drawn, so repeated
    // samples are identical.
    const auto& m = s.placement.m;
    *out = {m[3][0], m[3][1], m[3][2], m[3][3]};
    return out;
}
float MeasurePoint(const S_EMITTER_SHAPE&) {
    return 1.0f;
}

// Takes one count per filled slot, so a texture held in both slots is counted twice. Each call
// needs a matching release.
void AcquireTextureRefs(S_EMITTER_SHAPE& s) {
    for (int i = 0; i < 2; ++i) {
        if (CCountedResource* texture = s.GetTextureRef(i)) texture->AddRef();
    }
}
void ReleaseTextureRefs(S_EMITTER_SHAPE& s) {
    for (int i = 0; i < 2; ++i) {
        if (CCountedResource* texture = s.GetTextureRef(i)) {
            // The slot is emptied before the count is dropped, so the record never holds a pointer
            // to a texture that this release may destroy. A second call finds null and does
            // nothing.
            s.SetTextureRef(i, nullptr);
            texture->Release();
        }
    }
}

// ---- shared row entries --------------------------------------------------------------------------------

template <int N>
int Constant(const S_EMITTER_SHAPE&) {
    return N;
}
// The sampler is a template argument, so a batch goes through the row once and not once per point.
// The caller provides room for count vectors; a count of zero writes nothing.
template <S_VECTOR4* (*Sample)(const S_EMITTER_SHAPE&, S_VECTOR4*)>
void SampleManyOf(const S_EMITTER_SHAPE& s, std::uint32_t count, S_VECTOR4* out) {
    for (std::uint32_t i = 0; i < count; ++i) Sample(s, out + i);
}
// This and the next two functions fill the entries a kind has no use for. No entry in the table is
// null, so callers can invoke any operation without checking.
bool Never(const S_EMITTER_SHAPE&, const S_VECTOR4&) {
    return false;
}
void Nothing(S_EMITTER_SHAPE&) {}
S_VECTOR4* Unchanged(const S_EMITTER_SHAPE&, S_VECTOR4* out, const S_VECTOR4& p) {
    *out = p;
    return out;
}

// The initialiser below is positional and must follow the field order of S_EMITTER_SHAPE_ROW.
// Params counts authored and derived values together: the sphere sector has 11, of which the first
// 6 are authored and 5 are filled in by its prepare step.
template <int Dim, float (*Measure)(const S_EMITTER_SHAPE&),
          S_VECTOR4* (*Sample)(const S_EMITTER_SHAPE&, S_VECTOR4*),
          bool (*Contains)(const S_EMITTER_SHAPE&, const S_VECTOR4&), void (*Prepare)(S_EMITTER_SHAPE&),
          int Params, int Authored, S_VECTOR4* (*Wrap)(const S_EMITTER_SHAPE&, S_VECTOR4*, const S_VECTOR4&),
          void (*Acquire)(S_EMITTER_SHAPE&) = Nothing, void (*Release)(S_EMITTER_SHAPE&) = Nothing>
constexpr S_EMITTER_SHAPE_ROW MakeRow() {
    return {Constant<Dim>, Measure, Sample,           SampleManyOf<Sample>,
            Contains,      Prepare, Constant<Params>, Constant<Authored>,
            Wrap,          Acquire, Release};
}

// The position in this array is the kind number, so the order must match EEmitterShapeKind. A
// forgotten row would still compile and leave null function pointers at the end. The last kind
// samples like a point but reports no parameters, since its parameter space holds references, not
// floats.
constexpr S_EMITTER_SHAPE_ROW kRows[kEmitterShapeKindCount] = {
    MakeRow<3, MeasureSphereSector, SampleSphereSector, ContainsSphereSector, PrepareSphereSector, 11, 6,
            WrapSphereSector>(),
    MakeRow<3, MeasureBox, SampleBox, ContainsBox, Nothing, 3, 3, WrapBox>(),
    MakeRow<3, MeasureCylinderSector, SampleCylinderSector, ContainsCylinderSector, PrepareCylinderSector, 8,
            5, WrapCylinderSector>(),
    MakeRow<2, MeasureSpherePatch, SampleSpherePatch, Never, PrepareSpherePatch, 7, 5, Unchanged>(),
    MakeRow<2, MeasureAnnulusSector, SampleAnnulusSector, ContainsAnnulusSector, PrepareAnnulusSector, 7, 4,
            WrapAnnulusSector>(),
    MakeRow<2, MeasureRectangle, SampleRectangle, ContainsRectangle, Nothing, 2, 2, WrapRectangle>(),
    MakeRow<2, MeasureCylinderSide, SampleCylinderSide, Never, Nothing, 4, 4, Unchanged>(),
    MakeRow<2, MeasureConeSide, SampleConeSide, Never, PrepareConeSide, 7, 5, Unchanged>(),
    MakeRow<1, MeasureArc, SampleArc, Never, Nothing, 3, 3, Unchanged>(),
    MakeRow<1, MeasureSegment, SampleSegment, ContainsSegment, Nothing, 1, 1, WrapSegment>(),
    MakeRow<0, MeasurePoint, SamplePoint, Never, Nothing, 0, 0, Unchanged>(),
    MakeRow<0, MeasurePoint, SamplePoint, Never, Nothing, 0, 0, Unchanged, AcquireTextureRefs,
            ReleaseTextureRefs>(),
};

}  // namespace

// The index is not checked here; a kind of 12 or more reads past the table, so callers must have
// bound a valid one.
const S_EMITTER_SHAPE_ROW& GetEmitterShapeRow(std::uint32_t kind) {
    return kRows[kind];
}

// The pointers occupy the bytes of the first four params. The record is only guaranteed 4-byte
// alignment, so the copy through memcpy avoids a misaligned read and reading floats as a pointer.
CCountedResource* S_EMITTER_SHAPE::GetTextureRef(int i) const {
    CCountedResource* texture = nullptr;
    std::memcpy(&texture, reinterpret_cast<const std::uint8_t*>(this) + fmt::kTextureRef0 + 8 * i,
                sizeof(texture));
    return texture;
}

// A plain store that changes no reference count. The caller has to add or release the count
// itself, and an old pointer that is overwritten is not released.
void S_EMITTER_SHAPE::SetTextureRef(int i, CCountedResource* texture) {
    std::memcpy(reinterpret_cast<std::uint8_t*>(this) + fmt::kTextureRef0 + 8 * i, &texture, sizeof(texture));
}

}  // namespace zuno
