/*
 * Builds matrices, quaternions and planes from plain float arithmetic, with small file-local
 * vector helpers beneath the public functions. The helpers return D3DVECTOR by value, so axes and
 * normals are worked out in locals before anything reaches the caller. Multiply and inverse
 * likewise fill a local D3DMATRIX and copy it out as their last step, which is what lets the
 * output be one of the inputs. Nothing is kept between calls.
 */
#include "platform/d3d9/d3dx9_math.h"

#include <cmath>

namespace d3d9 {
namespace {

// Gives the vector that points from b to a, so the argument order sets the direction of the axes
// and normals built from it.
D3DVECTOR Subtract(const D3DVECTOR& a, const D3DVECTOR& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The order matters: X x Y gives +Z, and Y x X gives -Z.
D3DVECTOR Cross(const D3DVECTOR& a, const D3DVECTOR& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

FLOAT Dot(const D3DVECTOR& a, const D3DVECTOR& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A zero vector stays zero rather than turning into NaNs.
D3DVECTOR Normalize(const D3DVECTOR& v) {
    const FLOAT length = std::sqrt(Dot(v, v));
    if (length == 0.0f) return {0.0f, 0.0f, 0.0f};
    const FLOAT inverse = 1.0f / length;
    return {v.x * inverse, v.y * inverse, v.z * inverse};
}

}  // namespace

// Each entry is row r of m1 times column c of m2. The sums go to a local because out may be m1 or
// m2, whose entries later rounds still read.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2) {
    D3DMATRIX product;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            product.m[r][c] = m1->m[r][0] * m2->m[0][c] + m1->m[r][1] * m2->m[1][c] +
                              m1->m[r][2] * m2->m[2][c] + m1->m[r][3] * m2->m[3][c];
        }
    }
    static_cast<D3DMATRIX&>(*out) = product;
    return out;
}

// Expands the determinant along the top and bottom row pairs, then divides the adjugate by it. For
// the diagonal matrix (2, 4, 5, 1), s0 = 8 and c5 = 5, so det = 40 and b[0][0] = 4 * 5 / 40 = 0.5.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, FLOAT* determinant, const D3DXMATRIX* m) {
    const auto& a = m->m;
    // 2x2 minors of the top two rows (s) and of the bottom two rows (c), by column pair.
    const FLOAT s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const FLOAT s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const FLOAT s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const FLOAT s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const FLOAT s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const FLOAT s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const FLOAT c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const FLOAT c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const FLOAT c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const FLOAT c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const FLOAT c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const FLOAT c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    const FLOAT det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Stored before the singularity test, so the caller receives the 0 even when the function
    // returns null.
    if (determinant != nullptr) *determinant = det;
    // Only an exact zero counts as singular; a tiny determinant still goes through and yields very
    // large entries.
    if (det == 0.0f) return nullptr;

    const FLOAT k = 1.0f / det;
    D3DMATRIX inverse;
    auto& b = inverse.m;
    b[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * k;
    b[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * k;
    b[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * k;
    b[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * k;
    b[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * k;
    b[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * k;
    b[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * k;
    b[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * k;
    b[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * k;
    b[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * k;
    b[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * k;
    b[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * k;
    b[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * k;
    b[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * k;
    b[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * k;
    b[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * k;
    // Copied last because a refers to m's own storage, which may also be out.
    static_cast<D3DMATRIX&>(*out) = inverse;
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
    // Points from the target back to the eye, which puts the view direction on -Z. With eye (0, 0,
    // 5), at the origin and up +Y, the axes come out as X, Y and Z, and the fourth row holds -5 in
    // z.
    const D3DVECTOR zAxis = Normalize(Subtract(*eye, *at));
    // When up is parallel to the view direction the cross product is zero, and both xAxis and
    // yAxis stay zero.
    const D3DVECTOR xAxis = Normalize(Cross(*up, zAxis));
    // Needs no normalising: zAxis and xAxis are perpendicular unit vectors, so their product
    // already has length 1.
    const D3DVECTOR yAxis = Cross(zAxis, xAxis);
    *out = D3DXMATRIX(xAxis.x, yAxis.x, zAxis.x, 0.0f,  //
                      xAxis.y, yAxis.y, zAxis.y, 0.0f,  //
                      xAxis.z, yAxis.z, zAxis.z, 0.0f,  //
                      -Dot(xAxis, *eye), -Dot(yAxis, *eye), -Dot(zAxis, *eye), 1.0f);
    return out;
}

// Rodrigues' formula with t = 1 - cos. A quarter turn about X gives the second row [0 0 1 0], so
// +Y turns into +Z.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, FLOAT angle) {
    const D3DVECTOR v = Normalize(*axis);
    const FLOAT s = std::sin(angle);
    const FLOAT c = std::cos(angle);
    const FLOAT t = 1.0f - c;
    *out = D3DXMATRIX(t * v.x * v.x + c, t * v.x * v.y + s * v.z, t * v.x * v.z - s * v.y, 0.0f,  //
                      t * v.x * v.y - s * v.z, t * v.y * v.y + c, t * v.y * v.z + s * v.x, 0.0f,  //
                      t * v.x * v.z + s * v.y, t * v.y * v.z - s * v.x, t * v.z * v.z + c, 0.0f,  //
                      0.0f, 0.0f, 0.0f, 1.0f);
    return out;
}

// Expects a rotation without scale, since the formulas rely on the diagonal of an orthonormal
// matrix. In each branch s is four times the component being extracted.
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) {
    const auto& a = m->m;
    const FLOAT trace = a[0][0] + a[1][1] + a[2][2];
    D3DXQUATERNION q;
    // Take the square root of the largest of w, x, y, z so that the divisions stay well conditioned.
    if (trace > 0.0f) {
        // Here s = 4w. A quarter turn about X has trace 1, so s = 2.828, x = 2 / 2.828 = 0.707 and
        // w = 0.707.
        const FLOAT s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(a[1][2] - a[2][1]) / s, (a[2][0] - a[0][2]) / s, (a[0][1] - a[1][0]) / s, 0.25f * s};
    } else if (a[0][0] > a[1][1] && a[0][0] > a[2][2]) {
        // Here s = 4x. A half turn about X has the diagonal (1, -1, -1), so s = 4, x = 1 and w =
        // 0.
        const FLOAT s = std::sqrt(1.0f + a[0][0] - a[1][1] - a[2][2]) * 2.0f;
        q = {0.25f * s, (a[0][1] + a[1][0]) / s, (a[0][2] + a[2][0]) / s, (a[1][2] - a[2][1]) / s};
    } else if (a[1][1] > a[2][2]) {
        const FLOAT s = std::sqrt(1.0f + a[1][1] - a[0][0] - a[2][2]) * 2.0f;
        q = {(a[0][1] + a[1][0]) / s, 0.25f * s, (a[1][2] + a[2][1]) / s, (a[2][0] - a[0][2]) / s};
    } else {
        const FLOAT s = std::sqrt(1.0f + a[2][2] - a[0][0] - a[1][1]) * 2.0f;
        q = {(a[0][2] + a[2][0]) / s, (a[1][2] + a[2][1]) / s, 0.25f * s, (a[0][1] - a[1][0]) / s};
    }
    *out = q;
    return out;
}

D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                               const D3DXVECTOR3* p3) {
    // The order of the points picks the side the normal faces; swapping p2 and p3 negates the
    // whole plane. Points (0, 0, 2), (1, 0, 2), (0, 1, 2) give normal (0, 0, 1) and d = -2.
    const D3DVECTOR normal = Normalize(Cross(Subtract(*p2, *p1), Subtract(*p3, *p1)));
    *out = {normal.x, normal.y, normal.z, -Dot(normal, *p1)};
    return out;
}

}  // namespace d3d9
