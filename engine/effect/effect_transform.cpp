/*
 * Computes a block's matrix, either from two attachments or from a matrix its caller supplies, and
 * derives the inverse and the velocity from each new value. Update chooses the source by kind; it
 * and SetMatrix both end in Record, which compares the new matrix with the stored one before
 * replacing it. Rebind swaps attachments and evaluates again with step 0, so a swap gives no
 * velocity. Attachment A and the followed matrix share one field, so kind decides how that field
 * may be read. Vectors are rows multiplied from the left, with the translation in row 3.
 */
#include "engine/effect/effect_transform.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "engine/effect/effect_format.h"
#include "engine/effect/effect_vector_math.h"
#include "engine/scene/model_attachment.h"
#include "math/matrix_math.h"
#include "math/vector_math.h"

namespace zuno {

namespace {

using effect_math::Dot3;
using effect_math::Identity;
using effect_math::Row;
using effect_math::SetRow;
using effect_math::Times;

// The offsets have to agree with the effect data format, so a moved field stops the build instead
// of misreading data. slotA at 224 follows two pointers from 208, which requires 8-byte pointers.
static_assert(offsetof(S_EFFECT_TRANSFORM, distance) == 12);
static_assert(offsetof(S_EFFECT_TRANSFORM, current) == 16);
static_assert(offsetof(S_EFFECT_TRANSFORM, inverse) == 80);
static_assert(offsetof(S_EFFECT_TRANSFORM, velocity) == 144);
static_assert(offsetof(S_EFFECT_TRANSFORM, attachmentA) == 208);
static_assert(offsetof(S_EFFECT_TRANSFORM, attachmentB) == 216);
static_assert(offsetof(S_EFFECT_TRANSFORM, slotA) == 224);
static_assert(offsetof(S_EFFECT_TRANSFORM, kind) == effect_format::transform::kKind);
static_assert(offsetof(S_EFFECT_TRANSFORM, mode) == effect_format::transform::kMode);
static_assert(offsetof(S_EFFECT_TRANSFORM, slotA) == effect_format::transform::kSlotA);
static_assert(offsetof(S_EFFECT_TRANSFORM, pointA) == effect_format::transform::kPointA);
static_assert(S_EFFECT_TRANSFORM::kFollowAttachments == effect_format::transform::kFollowAttachments);
static_assert(S_EFFECT_TRANSFORM::MakeMode(S_EFFECT_TRANSFORM::kSourceA, S_EFFECT_TRANSFORM::kRotateAsA,
                                           S_EFFECT_TRANSFORM::kSourceA) == effect_format::transform::kModeAllFromA);

// Squared lengths and cosine gaps at or below these count as zero.
constexpr float kSmallLengthSq = 0.000011920929f;
// A cosine within 0.00119 of 1 is an angle of about 2.8 degrees; aims closer than that count as
// aligned.
constexpr float kSmallCosine = 0.0011920929f;

float Length3(const S_VECTOR4& v) {
    return std::sqrt(Dot3(v, v));
}

// x, y, z to unit length, w kept; a row of zero length stays as it is.
S_VECTOR4 Normalized(S_VECTOR4 v) {
    const float len = Length3(v);
    if (len > 0.0f) {
        v.x /= len;
        v.y /= len;
        v.z /= len;
    }
    return v;
}

// Does not set w itself, unlike effect_math::Cross, so callers that store the result as a matrix
// row clear w.
S_VECTOR4 Cross(const S_VECTOR4& a, const S_VECTOR4& b) {
    S_VECTOR4 out;
    CrossVector3(&out, &a, &b);
    return out;
}

void Multiply(S_MATRIX44* out, const S_MATRIX44& a, const S_MATRIX44& b) {
    S_MATRIX44 r;
    // The rows are built in a local matrix, so out may also be one of the inputs.
    for (int i = 0; i < 4; ++i) SetRow(r, i, Times(Row(a, i), b));
    *out = r;
}

void CopyNormalizedRows(S_MATRIX44* r, const S_MATRIX44& from) {
    for (int i = 0; i < 3; ++i) SetRow(*r, i, Normalized(Row(from, i)));
}

}  // namespace

void S_EFFECT_TRANSFORM::Init() {
    size = kSize;
    kind = kFollowMatrix;
    mode = 0;
    referenceWord = 1;
    distance = 0.0f;
    current = Identity();
    inverse = Identity();
    velocity = S_MATRIX44{};
    followed = nullptr;
}

void S_EFFECT_TRANSFORM::EvaluateAttachments(S_MATRIX44* out) {
    const std::uint32_t scaleSource = ScaleSource();
    const std::uint32_t rotation = RotationMode();
    const std::uint32_t translation = TranslationSource();

    S_MATRIX44 ma = Identity();
    if (attachmentA != nullptr) attachmentA->GetMatrix(static_cast<std::uint32_t>(pointA), &ma);
    S_MATRIX44 mb = Identity();
    // B is asked for its matrix only when some part of the mode uses it. A missing attachment
    // counts as the identity, that is, a point at the origin.
    const bool needB = translation == kSourceB || scaleSource == kSourceB || rotation == kRotateAsB ||
                       rotation == kRotateAimAtB || rotation == kRotateLookAtB;
    if (needB && attachmentB != nullptr) attachmentB->GetMatrix(static_cast<std::uint32_t>(pointB), &mb);

    S_MATRIX44 r = Identity();
    bool scaled = false;
    const bool sameAttachment = attachmentA == attachmentB && pointA == pointB;
    switch (rotation) {
        case kRotateAsA:
        case kRotateAsB: {
            const S_MATRIX44& from = rotation == kRotateAsA ? ma : mb;
            // Scale sources and the two copying rotation modes share the values 1 and 2, so
            // equality means both come from one attachment and its rows can be taken whole.
            // Otherwise the rows are made unit length and scaled further down.
            if (scaleSource == rotation) {
                for (int i = 0; i < 3; ++i) SetRow(r, i, Row(from, i));
                scaled = true;
            } else {
                CopyNormalizedRows(&r, from);
            }
            break;
        }
        case kRotateAimAtB: {
            if (sameAttachment) {
                distance = 0.0f;
                CopyNormalizedRows(&r, ma);
                break;
            }
            S_VECTOR4 d = Row(mb, 3);
            const S_VECTOR4 a = Row(ma, 3);
            d = {d.x - a.x, d.y - a.y, d.z - a.z, 0.0f};
            const float d2 = Dot3(d, d);
            if (d2 < kSmallLengthSq) {
                distance = d2;
                CopyNormalizedRows(&r, ma);
                break;
            }
            distance = std::sqrt(d2);
            d = Normalized(d);
            const S_VECTOR4 axisZ = Normalized(Row(ma, 2));
            const float c = Dot3(d, axisZ);
            // Near cosine 1 or -1 the cross product almost vanishes and gives no usable axis, so
            // both ends are handled without one.
            if (1.0f - c < kSmallCosine) {
                CopyNormalizedRows(&r, ma);
            } else if (c + 1.0f < kSmallCosine) {
                // B straight behind: a half turn, rows 0 and 2 flipped.
                CopyNormalizedRows(&r, ma);
                for (int i : {0, 2}) {
                    for (float& e : r.m[i]) e = -e;
                }
            } else {
                // Both inputs have unit length, so the cross product's length is the sine and c
                // the cosine. With axisZ (0,0,1) and d (1,0,0) the axis is (0,1,0), sine 1, cosine
                // 0: a quarter turn.
                const S_VECTOR4 cross = Cross(axisZ, d);
                const S_VECTOR4 axis = Normalized(cross);
                S_MATRIX44 turn;
                MakeAxisAngleMatrix(&turn, &axis, Length3(cross), c);
                for (int i = 0; i < 3; ++i) SetRow(r, i, Times(Row(ma, i), turn));
            }
            break;
        }
        case kRotateLookAtB: {
            if (sameAttachment) {
                distance = 0.0f;
                CopyNormalizedRows(&r, ma);
                break;
            }
            const S_VECTOR4 a = Row(ma, 3);
            const S_VECTOR4 b = Row(mb, 3);
            const S_VECTOR4 d = {b.x - a.x, b.y - a.y, b.z - a.z, 0.0f};
            if (Dot3(d, d) < kSmallLengthSq) {
                distance = Dot3(d, Row(r, 2));
                break;
            }
            // A's up axis is kept and the block turns only about it, so distance is measured along
            // forward and not straight to B. With up (0,1,0) and d (3,4,0), side is (0,0,-1),
            // forward (1,0,0) and distance 3, not 5.
            const S_VECTOR4 up = Normalized(Row(ma, 1));
            S_VECTOR4 side = Normalized(Cross(up, d));
            side.w = 0.0f;
            S_VECTOR4 forward = Cross(side, up);
            forward.w = 0.0f;
            SetRow(r, 0, side);
            SetRow(r, 1, up);
            SetRow(r, 2, forward);
            distance = Dot3(forward, d);
            break;
        }
        default:
            break;
    }

    // Skipped when the rows were copied whole, since their lengths would then be applied twice.
    if (!scaled && (scaleSource == kSourceA || scaleSource == kSourceB)) {
        const S_MATRIX44& from = scaleSource == kSourceA ? ma : mb;
        for (int i = 0; i < 3; ++i) {
            const float k = Length3(Row(from, i));
            for (float& e : r.m[i]) e *= k;
        }
    }
    if (translation == kSourceA) SetRow(r, 3, Row(ma, 3));
    if (translation == kSourceB) SetRow(r, 3, Row(mb, 3));
    *out = r;
}

void S_EFFECT_TRANSFORM::Record(const S_MATRIX44& m, float dt) {
    InvertAffineMatrix(&inverse, &m);
    if (dt > 0.0f) {
        // The old matrix times the new inverse: the identity when nothing moved.
        S_MATRIX44 t;
        Multiply(&t, current, inverse);
        // The product holds the step backwards, hence the minus sign. Moving from x = 1 to x = 3
        // in 0.5 s gives -2 in row 3, and k = -2 turns it into a velocity of 4.
        const float k = -1.0f / dt;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) velocity.m[i][j] = (t.m[i][j] - (i == j ? 1.0f : 0.0f)) * k;
        }
    } else {
        velocity = S_MATRIX44{};
    }
    // Stored last, because the velocity above still needs the previous matrix.
    current = m;
}

void S_EFFECT_TRANSFORM::Update(float dt) {
    // Starting from current means that a block with nothing to follow keeps its matrix.
    S_MATRIX44 m = current;
    if (kind == kFollowAttachments) {
        EvaluateAttachments(&m);
    } else if (followed != nullptr) {
        // The matrix is read again at each update, so it must stay valid for as long as the block
        // follows it.
        std::memcpy(&m, followed, sizeof(m));
    }
    Record(m, dt);
}

bool S_EFFECT_TRANSFORM::Rebind(IModelAttachment* const* slots, std::uint32_t slotCount) {
    const auto pick = [&](std::int32_t index) -> IModelAttachment* {
        return index >= 0 && static_cast<std::uint32_t>(index) < slotCount ? slots[index] : nullptr;
    };
    IModelAttachment* a = pick(slotA);
    IModelAttachment* b = pick(slotB);
    // This compares and stores through the shared field, so it is meant for blocks that follow
    // attachments; on a kFollowMatrix block it would replace the followed matrix pointer.
    if (a == attachmentA && b == attachmentB) return false;
    attachmentA = a;
    attachmentB = b;
    Update(0.0f);
    return true;
}

void S_EFFECT_TRANSFORM::SetMatrix(const S_MATRIX44* m, float dt) {
    const S_MATRIX44 next = *m;
    // Has to be read before followed changes. The first matrix is then recorded with step 0, and
    // the jump from the initial matrix does not count as motion.
    const bool following = kind == kFollowMatrix && followed != nullptr;
    // A block that follows attachments keeps them: its field holds attachment A, not a matrix.
    if (kind == kFollowMatrix) followed = m;
    Record(next, following ? dt : 0.0f);
}

S_VECTOR4 S_EFFECT_TRANSFORM::PointVelocity(const S_VECTOR4& p) const {
    return Times(p, velocity);
}

}  // namespace zuno
