/*
 * Supplies a repeating three-dimensional gradient noise, a conversion from rotation matrix to
 * rotation vector, and small vector and matrix helpers. The public functions are independent of
 * each other and keep no state; the noise draws on a constant table through the local helpers.
 */
#include "engine/scene/cloth_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "math/math_constants.h"

namespace zuno {

namespace {

constexpr std::uint8_t kPermutation[256] = {
    225, 155, 210, 108, 175, 199, 221, 144, 203, 116, 70,  213, 69,  158, 33,  252,
    79,  55,  183, 152, 103, 94,  49,  84,  90,  78,  109, 170, 18,  145, 117, 71,
    195, 153, 217, 86,  177, 186, 246, 22,  245, 248, 154, 10,  165, 178, 182, 206,
    63,  102, 48,  2,   139, 235, 1,   28,  197, 85,  27,  75,  52,  8,   218, 4,
    15,  129, 31,  76,  233, 174, 35,  243, 196, 54,  255, 247, 57,  62,  43,  14,
    163, 42,  160, 185, 149, 38,  150, 9,   0,   198, 134, 17,  176, 222, 29,  188,
    39,  120, 119, 209, 89,  80,  242, 26,  228, 51,  34,  240, 161, 192, 47,  91,
    179, 135, 123, 87,  239, 205, 214, 114, 234, 72,  125, 143, 147, 169, 227, 212,
    220, 122, 201, 231, 142, 136, 77,  172, 105, 107, 81,  180, 50,  157, 106, 13,
    215, 12,  97,  37,  45,  74,  132, 164, 200, 167, 126, 112, 53,  111, 88,  61,
    254, 133, 60,  68,  224, 127, 236, 223, 83,  146, 6,   118, 32,  159, 82,  173,
    93,  238, 7,   237, 232, 20,  104, 67,  137, 121, 19,  249, 168, 30,  241, 219,
    56,  46,  250, 24,  100, 187, 64,  244, 101, 211, 11,  156, 226, 181, 16,  21,
    207, 113, 25,  5,   44,  124, 130, 202, 171, 166, 190, 98,  41,  110, 194, 141,
    99,  23,  95,  58,  184, 131, 65,  138, 208, 253, 73,  40,  3,   128, 36,  92,
    204, 115, 216, 191, 193, 148, 230, 59,  162, 96,  66,  140, 189, 151, 229, 251,
};

// The mask wraps the index, so callers may pass sums such as Perm(X) + Y + 1 that run past 255.
int Perm(int i) {
    return kPermutation[i & 255];
}

// Its slope and curvature are zero at 0 and 1, so neighbouring noise cells join without creases;
// Fade(0.5) is 0.5.
float Fade(float t) {
    return ((6.0f * t - 15.0f) * t + 10.0f) * t * t * t;
}

float Lerp(float t, float a, float b) {
    return a + t * (b - a);
}

// Picks one of 12 directions, each using two of the three coordinates with either sign. Hash 7
// gives k = 7, which selects x and z and negates both: -x - z.
float Gradient(int hash, float x, float y, float z) {
    const int k = hash % 12;
    float first = x;
    float second = y;
    if (k / 4 == 1) {
        second = z;
    } else if (k / 4 == 2) {
        first = y;
        second = z;
    }
    if ((k & 1) != 0) first = -first;
    if ((k & 2) != 0) second = -second;
    return first + second;
}

}  // namespace

float GradientNoise3(float x, float y, float z) {
    // Rounding down, not towards zero, keeps the fractions between 0 and 1 for negative input: x =
    // -0.25 gives cell 255 and fx = 0.75.
    const float flx = std::floor(x);
    const float fly = std::floor(y);
    const float flz = std::floor(z);
    // The lattice index wraps at 256 whatever the float's size, so the noise repeats every 256 units.
    const int X = static_cast<int>(static_cast<std::int64_t>(flx) & 255);
    const int Y = static_cast<int>(static_cast<std::int64_t>(fly) & 255);
    const int Z = static_cast<int>(static_cast<std::int64_t>(flz) & 255);
    const float fx = x - flx;
    const float fy = y - fly;
    const float fz = z - flz;
    const float u = Fade(fx);
    const float v = Fade(fy);
    const float w = Fade(fz);
    // Chained lookups hash the cell's corners: A and B stand for X and X + 1, the second letter
    // for Y and Y + 1, and adding 1 before the last lookup selects Z + 1.
    const int A = Perm(X) + Y;
    const int AA = Perm(A) + Z;
    const int AB = Perm(A + 1) + Z;
    const int B = Perm(X + 1) + Y;
    const int BA = Perm(B) + Z;
    const int BB = Perm(B + 1) + Z;
    // Each corner's gradient is evaluated at the offset from that corner, hence the - 1 terms,
    // then blended along x, y and z. At a lattice point the result is zero.
    return Lerp(w,
                Lerp(v, Lerp(u, Gradient(Perm(AA), fx, fy, fz), Gradient(Perm(BA), fx - 1, fy, fz)),
                     Lerp(u, Gradient(Perm(AB), fx, fy - 1, fz), Gradient(Perm(BB), fx - 1, fy - 1, fz))),
                Lerp(v,
                     Lerp(u, Gradient(Perm(AA + 1), fx, fy, fz - 1), Gradient(Perm(BA + 1), fx - 1, fy, fz - 1)),
                     Lerp(u, Gradient(Perm(AB + 1), fx, fy - 1, fz - 1),
                          Gradient(Perm(BB + 1), fx - 1, fy - 1, fz - 1))));
}

S_VECTOR4* RotationVectorFromMatrix(S_VECTOR4* out, const S_MATRIX44* m) {
    // For a rotation by angle t, a is 2 + 2 cos t and the differences below are 2 sin t times the
    // axis.
    const float a = m->m[0][0] + m->m[1][1] + m->m[2][2] + 1.0f;
    const float kx = m->m[1][2] - m->m[2][1];
    const float ky = m->m[2][0] - m->m[0][2];
    const float kz = m->m[0][1] - m->m[1][0];
    const float pi = kMathPi;
    float scale;
    // Close to a half turn the differences vanish with sin t. If they are too small to give an
    // axis, y is used with length pi; otherwise they are scaled to length pi.
    if (a < 1e-6f) {
        const float k2 = kx * kx + ky * ky + kz * kz;
        if (k2 <= 1e-6f) {
            *out = {kx, pi, kz, 0.0f};
            return out;
        }
        scale = pi / std::sqrt(k2);
    } else if (a < 2.478f) {
        // The divisor is 2 sin t and the numerator approximates the angle: 90 degrees gives a = 2
        // and a length of 1.727, against 1.571 exactly. The simpler formula below gives 2 tan(t /
        // 2), and the two meet near a = 2.478 at a length of about 1.57.
        scale = (pi - std::sqrt(a)) / std::sqrt((4.0f - a) * a);
    } else {
        scale = 2.0f / a;
    }
    *out = {kx * scale, ky * scale, kz * scale, 0.0f};
    return out;
}

void SetPoint(S_VECTOR4* dst, const S_VECTOR4* src) {
    *dst = {src->x, src->y, src->z, 1.0f};
}

void NegateXYZ(S_VECTOR4* v) {
    v->x = -v->x;
    v->y = -v->y;
    v->z = -v->z;
}

void CopyAffine(S_MATRIX44* dst, const S_MATRIX44* src) {
    // The last column is then overwritten, so whatever src holds there is dropped. memcpy requires
    // that dst and src do not overlap.
    std::memcpy(dst, src, sizeof(S_MATRIX44));
    dst->m[0][3] = 0.0f;
    dst->m[1][3] = 0.0f;
    dst->m[2][3] = 0.0f;
    dst->m[3][3] = 1.0f;
}

}  // namespace zuno
