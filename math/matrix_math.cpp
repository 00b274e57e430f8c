/*
 * Builds, combines, inverts and decomposes row-vector transforms, and converts rotations between
 * matrix, quaternion and Euler form. Inputs are copied, or everything needed from them is
 * computed, before the output is overwritten, which is what lets a caller pass the same object as
 * input and output. Many matrix routines fill the 3x3 part and then call SetAffineEdges for the
 * fourth column and the translation row. MatrixToEulerAngles undoes the angle order of
 * MakeMatrixFromScaleEulerTranslation, so a sign or order changed in one must change in the other.
 */
#include "math/matrix_math.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "math/math_constants.h"
#include "math/trigonometry.h"
#include "math/vector_math.h"

namespace {

// |sin y| within this window counts as a pole of the Euler decomposition.
constexpr float kPoleLow = std::bit_cast<float>(std::uint32_t{0x3F7FFF38});   // 0.999988
constexpr float kPoleHigh = std::bit_cast<float>(std::uint32_t{0x3F800064});  // 1.0000119
// Below this, m12^2 + m22^2 is too small to give the X angle by itself.
constexpr float kEulerXRowMinimum = std::bit_cast<float>(std::uint32_t{0x3A9C4000});  // 0.0011920929

constexpr zuno::S_MATRIX44 kIdentity = {
    {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};

// Taking both arguments, not their quotient, keeps the quadrant: y = 1, x = -1 gives 3pi/4, where
// atan(y / x) would give -pi/4.
float Atan2F(float y, float x) {
    return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

// Both ends of the window are inclusive and a NaN is not near zero. The tolerance is applied here
// to a single matrix element, not to a squared length.
bool IsNearZero(float value) {
    return value >= -kMathSmallLength && value <= kMathSmallLength;
}

// Stands in for Atan2F(sign, x) when x is close to 0. A sign of 0, including -0.0f, gives +pi/2.
float SignedHalfPi(float sign) {
    return sign >= 0.0f ? kMathHalfPi : -kMathHalfPi;
}

// Writes the seven elements outside the 3x3 part and nothing else, so it may run before or after
// that part is filled.
void SetAffineEdges(zuno::S_MATRIX44* out, float tx, float ty, float tz) {
    out->m[0][3] = 0.0f;
    out->m[1][3] = 0.0f;
    out->m[2][3] = 0.0f;
    out->m[3][0] = tx;
    out->m[3][1] = ty;
    out->m[3][2] = tz;
    out->m[3][3] = 1.0f;
}

}  // namespace

zuno::S_MATRIX44* MakeTranslationMatrix(zuno::S_MATRIX44* out, const zuno::S_VECTOR4* translation) {
    const zuno::S_VECTOR4 t = *translation;
    *out = kIdentity;
    SetAffineEdges(out, t.x, t.y, t.z);
    return out;
}

zuno::S_MATRIX44* TranslateMatrix(zuno::S_MATRIX44* out, const zuno::S_MATRIX44* m, const zuno::S_VECTOR4* p) {
    const zuno::S_VECTOR4 t = *p;
    const zuno::S_MATRIX44 in = *m;
    for (int row = 0; row < 4; ++row) {
        // In an affine matrix w is 0 for rows 0 to 2 and 1 for row 3, so only the translation
        // moves: (1, 2, 3, 1) with p = (10, 0, 0) becomes (11, 2, 3, 1). A projective matrix
        // changes in each row whose w is not 0.
        const float w = in.m[row][3];
        out->m[row][0] = in.m[row][0] + t.x * w;
        out->m[row][1] = in.m[row][1] + t.y * w;
        out->m[row][2] = in.m[row][2] + t.z * w;
        out->m[row][3] = w;
    }
    return out;
}

zuno::S_MATRIX44* MakeScaleMatrix(zuno::S_MATRIX44* out, const zuno::S_VECTOR4* scale) {
    const zuno::S_VECTOR4 s = *scale;
    *out = {{{s.x, 0.0f, 0.0f, 0.0f},
             {0.0f, s.y, 0.0f, 0.0f},
             {0.0f, 0.0f, s.z, 0.0f},
             {0.0f, 0.0f, 0.0f, 1.0f}}};
    return out;
}

// A quarter turn takes the X axis to (0, 0, -1) and the Z axis to (1, 0, 0).
zuno::S_MATRIX44* MatrixRotationY(zuno::S_MATRIX44* out, float angle) {
    float s;
    float c;
    SinCos(angle, &s, &c);
    *out = {{{c, 0.0f, -s, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {s, 0.0f, c, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
    return out;
}

// Multiplying on the right mixes columns 1 and 2 in all four rows, so the translation swings round
// the origin too: row 3 = (0, 1, 0, 1) turned by a quarter becomes (0, 0, 1, 1).
// RotateMatrixAboutX, in contrast, mixes rows and leaves the position alone.
zuno::S_MATRIX44* MatrixPostRotateX(zuno::S_MATRIX44* out, const zuno::S_MATRIX44* m, float angle) {
    float s;
    float c;
    SinCos(angle, &s, &c);
    // Each new column needs both old ones, so they are read from a copy; the whole assignment
    // below carries over columns 0 and 3.
    const zuno::S_MATRIX44 in = *m;
    *out = in;
    for (int r = 0; r < 4; ++r) {
        out->m[r][1] = in.m[r][1] * c - in.m[r][2] * s;
        out->m[r][2] = in.m[r][1] * s + in.m[r][2] * c;
    }
    return out;
}

// Mixes columns 0 and 2 of all four rows. The sine signs are the reverse of the X and Z versions:
// a quarter turn takes (0, 0, 1) to (1, 0, 0).
zuno::S_MATRIX44* MatrixPostRotateY(zuno::S_MATRIX44* out, const zuno::S_MATRIX44* m, float angle) {
    float s;
    float c;
    SinCos(angle, &s, &c);
    const zuno::S_MATRIX44 in = *m;
    *out = in;
    for (int r = 0; r < 4; ++r) {
        out->m[r][0] = in.m[r][0] * c + in.m[r][2] * s;
        out->m[r][2] = in.m[r][2] * c - in.m[r][0] * s;
    }
    return out;
}

// Mixes columns 0 and 1 of all four rows; a quarter turn takes (1, 0, 0) to (0, 1, 0).
zuno::S_MATRIX44* MatrixPostRotateZ(zuno::S_MATRIX44* out, const zuno::S_MATRIX44* m, float angle) {
    float s;
    float c;
    SinCos(angle, &s, &c);
    const zuno::S_MATRIX44 in = *m;
    *out = in;
    for (int r = 0; r < 4; ++r) {
        out->m[r][0] = in.m[r][0] * c - in.m[r][1] * s;
        out->m[r][1] = in.m[r][0] * s + in.m[r][1] * c;
    }
    return out;
}

zuno::S_MATRIX44* MakeMatrixFromScaleEulerTranslation(zuno::S_MATRIX44* out, const zuno::S_VECTOR4* scale,
                                                      const zuno::S_VECTOR4* angles,
                                                      const zuno::S_VECTOR4* translation) {
    const zuno::S_VECTOR4 k = *scale;
    const zuno::S_VECTOR4 t = *translation;
    const float xyz[3] = {angles->x, angles->y, angles->z};
    float sines[3];
    float cosines[3];
    SinCosArray(xyz, sines, cosines, 3);
    const float sx = sines[0], sy = sines[1], sz = sines[2];
    const float cx = cosines[0], cy = cosines[1], cz = cosines[2];
    // The product of the scale and the three rotations, multiplied out. A row vector meets the
    // scale first, then X, Y and Z, so each scale factor multiplies a whole row. With unit scale,
    // element [0][2] is just -sin y, the entry from which MatrixToEulerAngles starts.
    out->m[0][0] = k.x * (cy * cz);
    out->m[0][1] = k.x * (cy * sz);
    out->m[0][2] = k.x * -sy;
    out->m[1][0] = k.y * (sx * sy * cz - cx * sz);
    out->m[1][1] = k.y * (sx * sy * sz + cx * cz);
    out->m[1][2] = k.y * (sx * cy);
    out->m[2][0] = k.z * (cx * sy * cz + sx * sz);
    out->m[2][1] = k.z * (cx * sy * sz - sx * cz);
    out->m[2][2] = k.z * (cx * cy);
    SetAffineEdges(out, t.x, t.y, t.z);
    return out;
}

zuno::S_MATRIX44* MakeMatrixFromScaleQuatTranslation(zuno::S_MATRIX44* out, const zuno::S_VECTOR4* scale,
                                                     const zuno::S_VECTOR4* quaternion,
                                                     const zuno::S_VECTOR4* translation) {
    const zuno::S_VECTOR4 s = *scale;
    const zuno::S_VECTOR4 t = *translation;
    // This overwrites all sixteen elements of out, so scale and translation had to be copied
    // beforehand in case either lies inside it.
    MatrixFromQuaternion(out, quaternion);
    const float rowScale[3] = {s.x, s.y, s.z};
    for (int r = 0; r < 3; ++r) {
        // Scaling rows, not columns, stretches along the object's own axes before the rotation: a
        // scale of (2, 1, 1) doubles row 0 only.
        for (int c = 0; c < 3; ++c) out->m[r][c] = out->m[r][c] * rowScale[r];
    }
    SetAffineEdges(out, t.x, t.y, t.z);
    return out;
}

// Each varying term is a product of two components, so q and -q give the same matrix. For (0, 0,
// 0.7071, 0.7071), row 0 comes out as (0, 1, 0): a quarter turn from X to Y. A quaternion that is
// not of unit length gives rows that are not orthonormal.
zuno::S_MATRIX44* MatrixFromQuaternion(zuno::S_MATRIX44* out, const zuno::S_VECTOR4* quaternion) {
    const float x = quaternion->x;
    const float y = quaternion->y;
    const float z = quaternion->z;
    const float w = quaternion->w;
    *out = {
        {{1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y + 2.0f * w * z, 2.0f * x * z - 2.0f * w * y, 0.0f},
         {2.0f * x * y - 2.0f * w * z, 1.0f - 2.0f * z * z - 2.0f * x * x, 2.0f * y * z + 2.0f * w * x, 0.0f},
         {2.0f * x * z + 2.0f * w * y, 2.0f * y * z - 2.0f * w * x, 1.0f - 2.0f * x * x - 2.0f * y * y, 0.0f},
         {0.0f, 0.0f, 0.0f, 1.0f}}};
    return out;
}

// Computes RotX(angle) x in, with the rotation on the left. Row 3 is kept, so the frame turns in
// place; from the identity, a quarter turn makes row 1 (0, 0, 1) and row 2 (0, -1, 0).
zuno::S_MATRIX44* RotateMatrixAboutX(zuno::S_MATRIX44* out, const zuno::S_MATRIX44* in, float angle) {
    float s;
    float c;
    SinCos(angle, &s, &c);
    const zuno::S_MATRIX44 m = *in;
    for (int k = 0; k < 3; ++k) {
        out->m[0][k] = m.m[0][k];
        out->m[1][k] = m.m[1][k] * c + m.m[2][k] * s;
        out->m[2][k] = m.m[2][k] * c - m.m[1][k] * s;
        out->m[3][k] = m.m[3][k];
    }
    out->m[0][3] = 0.0f;
    out->m[1][3] = 0.0f;
    out->m[2][3] = 0.0f;
    out->m[3][3] = 1.0f;
    return out;
}

zuno::S_VECTOR4* QuaternionFromRotationMatrix(zuno::S_VECTOR4* out, const zuno::S_MATRIX44* m) {
    const auto& a = m->m;
    const float trace = a[0][0] + a[1][1] + a[2][2];
    // For a pure rotation the trace is 4w^2 - 1, so this branch means |w| > 0.5 and r = 2|w| is
    // above 1. Each off-diagonal difference is 4w times a component, which k = 1 / (4w) undoes.
    // The identity has trace 3, r = 2 and w = 1.
    if (trace > 0.0f) {
        const float r = std::sqrt(trace + 1.0f);
        const float k = 0.5f / r;
        *out = {(a[1][2] - a[2][1]) * k, (a[2][0] - a[0][2]) * k, (a[0][1] - a[1][0]) * k, 0.5f * r};
        return out;
    }
    // The largest of x, y, z is taken from its diagonal term; the other three follow from sums and
    // differences of the off-diagonal pairs.
    int i = 0;
    // The second test compares against the winner of the first. A half turn about Y has the
    // diagonal (-1, 1, -1), which picks i = 1 and gives r = 2, y = 1.
    if (a[1][1] > a[i][i]) i = 1;
    if (a[2][2] > a[i][i]) i = 2;
    // The cyclic order i, j, k gives the difference a[j][k] - a[k][j] the right sign for w
    // whichever axis was chosen.
    const int j = (i + 1) % 3;
    const int k = (i + 2) % 3;
    const float r = std::sqrt(1.0f + a[i][i] - a[j][j] - a[k][k]);
    const float s = 0.5f / r;
    float v[3];
    v[i] = 0.5f * r;
    v[j] = (a[i][j] + a[j][i]) * s;
    v[k] = (a[i][k] + a[k][i]) * s;
    *out = {v[0], v[1], v[2], (a[j][k] - a[k][j]) * s};
    return out;
}

zuno::S_VECTOR4* QuaternionFromTwoVectors(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* from,
                                          const zuno::S_VECTOR4* to) {
    const zuno::S_VECTOR4 f = *from;
    const zuno::S_VECTOR4 t = *to;
    const float cx = f.y * t.z - f.z * t.y;
    const float cy = f.z * t.x - f.x * t.z;
    const float cz = f.x * t.y - f.y * t.x;
    const float d = f.x * t.x + f.y * t.y + f.z * t.z;
    constexpr float kParallel = 1.1920929e-05f;
    const bool parallel = std::fabs(cx) <= kParallel && std::fabs(cy) <= kParallel && std::fabs(cz) <= kParallel;
    // Rounding can push the dot product of equal unit vectors above 1. Parallel vectors need no
    // turn; a zero vector also lands here, with cross and dot both 0.
    if (d > 1.0f || (parallel && d >= 0.0f)) {
        *out = {0.0f, 0.0f, 0.0f, 1.0f};
        return out;
    }
    // With d = cos(angle), s is the cosine of the half angle, and cross / (2s) has the sine of the
    // half angle as its length. X onto Y gives d = 0 and (0, 0, 0.7071, 0.7071). The limit on d
    // keeps s above about 0.024, so the division stays well conditioned.
    if (!parallel && d >= -0.9988079f) {
        const float s = std::sqrt((d + 1.0f) * 0.5f);
        const float k = 1.0f / (2.0f * s);
        *out = {cx * k, cy * k, cz * k, s};
        return out;
    }
    // Nearly opposite: turn half way round a coordinate axis that is far from parallel to from.
    const float ax = std::fabs(f.x);
    const float ay = std::fabs(f.y);
    const float az = std::fabs(f.z);
    zuno::S_VECTOR4 e = {0.0f, 0.0f, 1.0f, 0.0f};
    // Chooses the axis on which from has its smallest component. For from = (1, 0, 0) the Z axis
    // stays chosen, and the cross product below gives a half turn about Y.
    if (ay > ax) {
        if (az > ax) e = {1.0f, 0.0f, 0.0f, 0.0f};
    } else if (az > ay) {
        e = {0.0f, 1.0f, 0.0f, 0.0f};
    }
    zuno::S_VECTOR4 axis = {e.y * f.z - e.z * f.y, e.z * f.x - e.x * f.z, e.x * f.y - e.y * f.x, 0.0f};
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // The axis goes out with w = 0, which is the cosine of half of a half turn. It must have unit
    // length for the result to be a unit quaternion.
    if (length > 0.0f) axis = {axis.x / length, axis.y / length, axis.z / length, 0.0f};
    *out = axis;
    return out;
}

// As a rotation the product applies b first and then a, the same order in which
// MatrixMultiplyRotation combines its arguments. Nothing is renormalised, so rounding drift builds
// up over long chains.
zuno::S_VECTOR4* QuaternionMultiply(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* a,
                                    const zuno::S_VECTOR4* b) {
    const zuno::S_VECTOR4 p = *a;
    const zuno::S_VECTOR4 q = *b;
    *out = {p.w * q.x + q.w * p.x + (p.y * q.z - p.z * q.y), p.w * q.y + q.w * p.y + (p.z * q.x - p.x * q.z),
            p.w * q.z + q.w * p.z + (p.x * q.y - p.y * q.x), p.w * q.w - (p.x * q.x + p.y * q.y + p.z * q.z)};
    return out;
}

zuno::S_VECTOR4* QuaternionSlerpApprox(zuno::S_VECTOR4* out, const zuno::S_VECTOR4* a,
                                       const zuno::S_VECTOR4* b, float t) {
    const zuno::S_VECTOR4 p = *a;
    zuno::S_VECTOR4 q = *b;
    const float d = p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w;
    float wa = 1.0f - t;
    float wb = t;
    // Closer than this the plain linear weights are used. The result then falls slightly short of
    // unit length: at d = 0.9 and t = 0.5 it is about 0.975.
    if (d > -0.9f && d < 0.9f) {
        const float g = d * d;
        // The angle between them, from a series for acos; the far side of the sphere folds back.
        float theta =
            1.5707964f - ((((g * 0.041791946f + 0.04464286f) * g + 0.075f) * g + 0.16666667f) * g + 1.0f) * d;
        // A negative d is folded to match the negation of b further down: d = -0.5 gives 2.094,
        // which becomes 1.047. The fold and the negation must stay together, or the weights would
        // belong to the wrong arc.
        if (theta >= 1.5707964f) theta = 3.1415927f - theta;
        const float squared = theta * theta;
        // sin(x) is taken as x(x^4 - 20x^2 + 120) / 120. In sin(t theta) / sin(theta) the 120 and
        // one theta cancel, leaving the factor t. After the fold theta is at most about pi/2, so
        // the divisor stays above 76. At t = 0 the weights are 1 and 0, at t = 1 they are 0 and 1,
        // up to rounding.
        const float m = 1.0f / ((squared - 20.0f) * squared + 120.0f);
        const float l = t * t * squared;
        const float k = (1.0f - t) * (1.0f - t) * squared;
        wb = (l * (l - 20.0f) + 120.0f) * t * m;
        wa = (k * (k - 20.0f) + 120.0f) * (1.0f - t) * m;
    }
    if (d < 0.0f) q = {-q.x, -q.y, -q.z, -q.w};
    *out = {p.x * wa + q.x * wb, p.y * wa + q.y * wb, p.z * wa + q.z * wb, p.w * wa + q.w * wb};
    return out;
}

zuno::S_MATRIX44* MatrixMultiplyRotation(zuno::S_MATRIX44* out, const zuno::S_MATRIX44* a,
                                         const zuno::S_MATRIX44* b) {
    // The first argument is the right-hand factor, so a row vector is turned by b and then by a.
    const zuno::S_MATRIX44 right = *a;
    const zuno::S_MATRIX44 left = *b;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out->m[r][c] =
                left.m[r][0] * right.m[0][c] + left.m[r][1] * right.m[1][c] + left.m[r][2] * right.m[2][c];
        }
    }
    SetAffineEdges(out, 0.0f, 0.0f, 0.0f);
    return out;
}

zuno::S_MATRIX44* MakeBasisFromDirection(zuno::S_MATRIX44* out, const zuno::S_VECTOR4* direction,
                                         const zuno::S_VECTOR4* up, const zuno::S_VECTOR4* translation) {
    const zuno::S_VECTOR4 t = *translation;
    zuno::S_VECTOR4 axisZ;
    NormalizeVector3To(&axisZ, direction);
    zuno::S_VECTOR4 axisX;
    // The unnormalised direction will do here because the length is removed on the next line. Up
    // need not be perpendicular to it or of unit length, but if the two are parallel the cross
    // product is zero and there is no X axis to normalise.
    CrossVector3(&axisX, up, direction);
    NormalizeVector3To(&axisX, &axisX);
    zuno::S_VECTOR4 axisY;
    // Z and X are perpendicular unit vectors, so Y needs no normalising. Direction (0, 0, 1) with
    // up (0, 1, 0) gives the identity rotation.
    CrossVector3(&axisY, &axisZ, &axisX);
    *out = {{{axisX.x, axisX.y, axisX.z, 0.0f},
             {axisY.x, axisY.y, axisY.z, 0.0f},
             {axisZ.x, axisZ.y, axisZ.z, 0.0f},
             {t.x, t.y, t.z, 1.0f}}};
    return out;
}

zuno::S_MATRIX44* MakeLookRotation(zuno::S_MATRIX44* out, const zuno::S_VECTOR4* direction,
                                   const zuno::S_VECTOR4* up) {
    constexpr zuno::S_VECTOR4 kOrigin = {0.0f, 0.0f, 0.0f, 1.0f};
    return MakeBasisFromDirection(out, direction, up, &kOrigin);
}

zuno::S_MATRIX44* InvertRigidMatrix(zuno::S_MATRIX44* out, const zuno::S_MATRIX44* m) {
    const zuno::S_MATRIX44 in = *m;
    const float* t = in.m[3];
    for (int r = 0; r < 3; ++r) {
        // The transpose is the inverse only while the rows are orthonormal; scaled rows need
        // InvertScaledRotationMatrix.
        for (int c = 0; c < 3; ++c) out->m[r][c] = in.m[c][r];
    }
    // The new translation is the old one negated and taken through the transpose. For a quarter
    // turn about Z with translation (5, 0, 0) it is (0, 5, 0).
    SetAffineEdges(out, -(t[0] * in.m[0][0] + t[1] * in.m[0][1] + t[2] * in.m[0][2]),
                   -(t[0] * in.m[1][0] + t[1] * in.m[1][1] + t[2] * in.m[1][2]),
                   -(t[0] * in.m[2][0] + t[1] * in.m[2][1] + t[2] * in.m[2][2]));
    return out;
}

zuno::S_MATRIX44* InvertScaledRotationMatrix(zuno::S_MATRIX44* out, const zuno::S_MATRIX44* m) {
    const zuno::S_MATRIX44 in = *m;
    const float* t = in.m[3];
    float moved[3];
    for (int j = 0; j < 3; ++j) {
        const float* row = in.m[j];
        const float lengthSquared = row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
        // Row j becomes column j. Dividing by the squared length removes the row's scale once and
        // applies its reciprocal once: (2, 0, 0) gives 0.5, and a translation of (6, 0, 0) becomes
        // -3.
        for (int i = 0; i < 3; ++i) out->m[i][j] = row[i] / lengthSquared;
        moved[j] = -(t[0] * row[0] + t[1] * row[1] + t[2] * row[2]) / lengthSquared;
    }
    SetAffineEdges(out, moved[0], moved[1], moved[2]);
    return out;
}

zuno::S_MATRIX44* MakeAxisAngleMatrix(zuno::S_MATRIX44* out, const zuno::S_VECTOR4* axis, float sine, float cosine) {
    float x = axis->x;
    float y = axis->y;
    float z = axis->z;
    const float squared = x * x + y * y + z * z;
    // An axis already close to unit length skips the square root. The axis must not be zero, since
    // the division has no guard; only the local copies are scaled.
    if (squared < 0.9999881f || squared > 1.0000119f) {
        const float inverse = 1.0f / std::sqrt(squared);
        x *= inverse;
        y *= inverse;
        z *= inverse;
    }
    const float t = 1.0f - cosine;
    out->m[0][0] = x * x * t + cosine;
    out->m[0][1] = x * y * t + z * sine;
    out->m[0][2] = x * z * t - y * sine;
    out->m[1][0] = x * y * t - z * sine;
    out->m[1][1] = y * y * t + cosine;
    out->m[1][2] = y * z * t + x * sine;
    out->m[2][0] = x * z * t + y * sine;
    out->m[2][1] = y * z * t - x * sine;
    out->m[2][2] = z * z * t + cosine;
    SetAffineEdges(out, 0.0f, 0.0f, 0.0f);
    return out;
}

zuno::S_MATRIX44* InvertAffineMatrix(zuno::S_MATRIX44* out, const zuno::S_MATRIX44* m) {
    // This is a reference, not a copy, so the adjugate, the determinant and the new translation
    // must all be finished before the first write to out, which may be the same matrix.
    const auto& a = m->m;
    // The adjugate of the 3x3 part: element [i][j] is the cofactor of a[j][i].
    const float adjugate[3][3] = {
        {a[1][1] * a[2][2] - a[1][2] * a[2][1], a[0][2] * a[2][1] - a[0][1] * a[2][2],
         a[0][1] * a[1][2] - a[0][2] * a[1][1]},
        {a[1][2] * a[2][0] - a[1][0] * a[2][2], a[0][0] * a[2][2] - a[0][2] * a[2][0],
         a[0][2] * a[1][0] - a[0][0] * a[1][2]},
        {a[1][0] * a[2][1] - a[1][1] * a[2][0], a[0][1] * a[2][0] - a[0][0] * a[2][1],
         a[0][0] * a[1][1] - a[0][1] * a[1][0]},
    };
    // Expands along the first column, whose cofactors are already in the adjugate's first row.
    const float determinant = a[0][0] * adjugate[0][0] + a[1][0] * adjugate[0][1] + a[2][0] * adjugate[0][2];
    // The returned pointer is the same either way, so a caller cannot tell from it that no inverse
    // was written.
    if (determinant == 0.0f) return out;
    const float inverse = 1.0f / determinant;
    const float* t = a[3];
    float moved[3];
    for (int c = 0; c < 3; ++c) {
        moved[c] = -(t[0] * adjugate[0][c] + t[1] * adjugate[1][c] + t[2] * adjugate[2][c]) * inverse;
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out->m[r][c] = adjugate[r][c] * inverse;
    }
    SetAffineEdges(out, moved[0], moved[1], moved[2]);
    return out;
}

zuno::S_VECTOR4* MatrixToEulerAngles(zuno::S_VECTOR4* out, const zuno::S_MATRIX44* m) {
    const auto& a = m->m;
    // For a rotation built by MakeMatrixFromScaleEulerTranslation this is sin y. The clamp below
    // keeps a rounded value such as 1.0000001 from turning asin into NaN.
    float s = -a[0][2];
    if (s > 1.0f) s = 1.0f;
    if (s < -1.0f) s = -1.0f;
    const float magnitude = std::fabs(s);
    float x;
    float y;
    float z;
    // At a pole the X and Z turns share one axis, so only their combination can be recovered. With
    // y = pi/2, x = 0.3 and z = 0.1 the result is x = 0.2, z = 0.
    if (magnitude >= kPoleLow && magnitude <= kPoleHigh) {
        y = SignedHalfPi(s);
        z = 0.0f;
        x = IsNearZero(a[1][1]) ? SignedHalfPi(-a[2][1]) : Atan2F(-a[2][1], a[1][1]);
    } else {
        y = static_cast<float>(std::asin(static_cast<double>(s)));
        // asin keeps y within +-pi/2, so cos y is not negative and the common factor cos y in both
        // elements leaves the quadrant unchanged.
        z = IsNearZero(a[0][0]) ? SignedHalfPi(a[0][1]) : Atan2F(a[0][1], a[0][0]);
        if (IsNearZero(a[2][2])) {
            x = SignedHalfPi(a[1][2]);
        } else if (a[1][2] * a[1][2] + a[2][2] * a[2][2] > kEulerXRowMinimum) {
            x = Atan2F(a[1][2], a[2][2]);
        } else {
            // cos y is nearly 0 but outside the pole window: rows 1 and 2 still carry x through z.
            float sz;
            float cz;
            SinCos(z, &sz, &cz);
            // Both arguments work out to the same positive factor, s^2 cz^2 + sz^2, times sin x
            // and cos x, so atan2 cancels it. This needs z, which is why z is found before x.
            x = Atan2F(a[1][0] * cz * s + a[2][0] * sz, a[2][0] * cz * s - a[1][0] * sz);
        }
    }
    *out = {x, y, z, 0.0f};
    return out;
}

bool CompareMatrix44(const zuno::S_MATRIX44* a, const zuno::S_MATRIX44* b) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // The comparison is exact, with no tolerance, but 0.0f and -0.0f count as equal, which
            // a byte comparison would not allow.
            if (!(a->m[r][c] == b->m[r][c])) return false;
        }
    }
    return true;
}
