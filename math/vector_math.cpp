/*
 * Does float arithmetic on vectors and quaternions held in the caller's storage: componentwise
 * sums, cross products, normalisation, rotations and a damped spring step. Nothing is kept between
 * calls. A result is worked out from the old values before it is stored, which is what lets the
 * output alias an input. The rotations take sine and cosine from SinCos. The normalisers differ on
 * zero length: one leaves a vector of zeros alone, one takes a fallback, and two leave it to the
 * caller to keep such input away.
 */
#include "math/vector_math.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "math/math_constants.h"
#include "math/trigonometry.h"

namespace {

// Works on the bit pattern, so it does not depend on how the compiler treats NaN comparisons.
// 0x7F800000 (infinity) has a zero mantissa and gives false; 0x7FC00000 gives true.
bool IsNaNBits(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
}

// The spring may bring a coordinate up to the anchor's but never past it.
float ClampToAnchor(float result, float point, float anchor) {
    // The side the point started on picks the bound: with point 1 and anchor 3, a result of 5
    // becomes 3, while -2 stays, since moving away is allowed. A NaN result fails either
    // comparison and becomes the anchor.
    if (anchor > point) return result < anchor ? result : anchor;
    return result > anchor ? result : anchor;
}

}  // namespace

zuno::S_VECTOR4* MakeVector4(zuno::S_VECTOR4* out, float x, float y, float z) {
    *out = {x, y, z, 0.0f};
    return out;
}

zuno::S_VECTOR4* Vec4Subtract(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* a, const zuno::S_VECTOR4* b) {
    *out = {a->x - b->x, a->y - b->y, a->z - b->z, a->w - b->w};
    return out;
}

zuno::S_VECTOR4* ScaleVector4(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* v, float s) {
    *out = {v->x * s, v->y * s, v->z * s, v->w * s};
    return out;
}

// The output is the second parameter here, not the first as in the neighbouring functions; swapped
// arguments can still compile when the pointers are non-const.
zuno::S_VECTOR4* AddVector4(const zuno::S_VECTOR4* a, zuno::S_VECTOR4* out, const zuno::S_VECTOR4* b) {
    *out = {a->x + b->x, a->y + b->y, a->z + b->z, a->w + b->w};
    return out;
}

zuno::S_VECTOR4* ClearVector4W(zuno::S_VECTOR4* v) {
    v->w = 0.0f;
    return v;
}

zuno::S_VECTOR2* SubtractVector2(zuno::S_VECTOR2* out, const zuno::S_VECTOR2* a, const zuno::S_VECTOR2* b) {
    *out = {a->x - b->x, a->z - b->z};
    return out;
}

zuno::S_VECTOR4* Vec4DivideByScalar(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* v, float s) {
    // One division serves three products, so a result may differ in the last bit from dividing
    // each component. With s = 0 the inverse is infinite: non-zero components become infinite and
    // zero ones NaN.
    const float inverse = 1.0f / s;
    *out = {v->x * inverse, v->y * inverse, v->z * inverse, v->w};
    return out;
}

bool Vec4Equal(const zuno::S_VECTOR4* a, const zuno::S_VECTOR4* b) {
    return a->x == b->x && a->y == b->y && a->z == b->z && a->w == b->w;
}

bool IsZeroVector4(const zuno::S_VECTOR4* v) {
    return v->x == 0.0f && v->y == 0.0f && v->z == 0.0f && v->w == 0.0f;
}

bool HasNaN4(const zuno::S_VECTOR4* v) {
    return IsNaNBits(v->x) || IsNaNBits(v->y) || IsNaNBits(v->z) || IsNaNBits(v->w);
}

// The order of the operands matters: X cross Y gives +Z, and swapping a and b negates the result.
zuno::S_VECTOR4* CrossVector3(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* a, const zuno::S_VECTOR4* b) {
    *out = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x, 0.0f};
    return out;
}

zuno::S_VECTOR4* PerpendicularOf(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* v) {
    const float ax = std::fabs(v->x);
    const float ay = std::fabs(v->y);
    const float az = std::fabs(v->z);
    zuno::S_VECTOR4 across;
    // Leaving out the smallest component keeps the two largest, so the result has a usable length
    // whenever v has one. (0, 3, 4) gives (0, 4, -3), then (0, 0.8, -0.6). Ties fall through to
    // the later branches: (1, 1, 1) ends in the last one.
    if (ax < ay && ax <= az) {
        across = {0.0f, v->z, -v->y, 0.0f};
    } else if (ay < az) {
        across = {-v->z, 0.0f, v->x, 0.0f};
    } else {
        across = {v->y, -v->x, 0.0f, 0.0f};
    }
    *out = across;
    // w is 0 in every branch, so the zero test in NormalizeVector3 depends on x, y and z alone. A
    // zero v therefore comes back as a zero vector rather than NaN.
    return NormalizeVector3(out);
}

zuno::S_VECTOR4* NormalizeVector3(zuno::S_VECTOR4* v) {
    if (IsZeroVector4(v)) return v;
    const float k = 1.0f / std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    v->x = v->x * k;
    v->y = v->y * k;
    v->z = v->z * k;
    return v;
}

zuno::S_VECTOR4* NormalizeVector3To(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* v) {
    const float k = 1.0f / std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    *out = {v->x * k, v->y * k, v->z * k, v->w};
    return out;
}

zuno::S_VECTOR4* NormalizeVectorXZ(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* v,
                                   const zuno::S_VECTOR4* fallback) {
    // The squared length is compared, so the limit on the length itself is about 0.00345. (3, 7,
    // 4, 1) has q = 25 and k = 0.2 and gives (0.6, 0, 0.8, 0.2). A NaN in q fails the test and
    // reaches the output instead of the fallback.
    const float q = v->x * v->x + v->z * v->z;
    if (q < kMathSmallLength) {
        *out = *fallback;
        return out;
    }
    const float k = 1.0f / std::sqrt(q);
    *out = {v->x * k, 0.0f, v->z * k, v->w * k};
    return out;
}

zuno::S_VECTOR4* NormalizeQuaternion(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* q) {
    const float k = 1.0f / std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
    *out = {q->x * k, q->y * k, q->z * k, q->w * k};
    return out;
}

zuno::S_VECTOR4* RotateVectorY(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* v, float angle) {
    float s;
    float c;
    SinCos(angle, &s, &c);
    // At a quarter turn s is 1 and c is 0, so +Z turns to +X and +X to -Z.
    const zuno::S_VECTOR4 in = *v;
    *out = {in.x * c + in.z * s, in.y, in.z * c - in.x * s, in.w};
    return out;
}

zuno::S_VECTOR4* RotateVectorAroundAxis(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* v,
                                        const zuno::S_VECTOR4* axis, float angle) {
    float s;
    float c;
    SinCos(angle, &s, &c);
    const zuno::S_VECTOR4 in = *v;
    const zuno::S_VECTOR4 k = *axis;
    zuno::S_VECTOR4 cross;
    // The cross product has the axis first, which sets the direction of the turn: about +Y it
    // agrees with RotateVectorY. A vector along the axis has no cross part, and c + (1 - c) leaves
    // it unchanged. An axis that is not of unit length would distort the result.
    CrossVector3(&cross, &k, &in);
    const float dot = k.x * in.x + k.y * in.y + k.z * in.z;
    const float oneMinusC = 1.0f - c;
    *out = {in.x * c + cross.x * s + k.x * dot * oneMinusC, in.y * c + cross.y * s + k.y * dot * oneMinusC,
            in.z * c + cross.z * s + k.z * dot * oneMinusC, in.w};
    return out;
}

zuno::S_VECTOR4* SpringStepTowards(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* point,
                                   const zuno::S_VECTOR4* anchor, const zuno::S_VECTOR4* reference,
                                   float step, float stiffness, float damping, float restLength) {
    const zuno::S_VECTOR4 p = *point;
    const zuno::S_VECTOR4 q = *anchor;
    const zuno::S_VECTOR4 d = {p.x - q.x, p.y - q.y, p.z - q.z, p.w - q.w};
    const float lengthSquared = d.x * d.x + d.y * d.y + d.z * d.z;
    // Must come before the divisions by length below, which would blow up at zero distance. The
    // anchor's w is taken over too.
    if (lengthSquared < kMathSmallLength) {
        *out = q;
        return out;
    }
    const float length = static_cast<float>(std::sqrt(static_cast<double>(lengthSquared)));
    const float rx = reference->x - q.x;
    const float ry = reference->y - q.y;
    const float rz = reference->z - q.z;
    const float along = ry * step * d.y + rx * step * d.x + rz * step * d.z;
    // t scales the offset from the anchor, so a negative t pulls the point in. With d = (3, 0, 0),
    // rest length 1, stiffness 0.5, step 1 and no damping, t is (1 - 3) * 0.5 / 3 = -1/3 and x
    // goes from 3 to 2. Closer than the rest length, the spring term pushes outwards. The clamp
    // covers x, y and z; w moves by t unclamped.
    const float t = ((along * damping / length) + (restLength - length) * stiffness) * step / length;
    *out = {ClampToAnchor(p.x + t * d.x, p.x, q.x), ClampToAnchor(p.y + t * d.y, p.y, q.y),
            ClampToAnchor(p.z + t * d.z, p.z, q.z), p.w + t * d.w};
    return out;
}
