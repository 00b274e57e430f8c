/*
 * Writes a new particle's placement, velocities, base sizes and start rotation from the spawn
 * context, with a variant number choosing which spaces are involved. Attributes the emitter record
 * lacks are skipped. Some placement variants multiply the parent's matrix into the stored data,
 * while others keep the data local to the parent. ResetPlacement rebuilds the world results from
 * that stored data and the owner's current matrix, so it has to read each variant number the way
 * SpawnPlacement does. Vectors are rows, and matrices apply from left to right.
 */
#include "engine/effect/particles/spawn_placement.h"

#include <cmath>

#include "engine/effect/effect_transform.h"
#include "engine/effect/particles/emission_controller.h"
#include "engine/effect/particles/emitter_shape.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "math/matrix_math.h"
#include "platform/d3d9/d3dx9_math.h"

namespace zuno {

namespace {

namespace fmt = effect_format;
namespace slot = effect_format::slot;
namespace inst = effect_format::instance;
using namespace particle_data;

// b applied first, then d.
S_MATRIX44 Multiply(const S_MATRIX44& b, const S_MATRIX44& d) {
    S_MATRIX44 out;
    d3d9::D3DXMatrixMultiply(reinterpret_cast<d3d9::D3DXMATRIX*>(&out),
                             reinterpret_cast<const d3d9::D3DXMATRIX*>(&b),
                             reinterpret_cast<const d3d9::D3DXMATRIX*>(&d));
    return out;
}

// The full four-component product: w = 1 picks up the translation in row 3 and w = 0 leaves it
// out. The result is not divided by w.
S_VECTOR4 Transform(const S_VECTOR4& a, const S_MATRIX44& b) {
    const float in[4] = {a.x, a.y, a.z, a.w};
    float out[4];
    for (int c = 0; c < 4; ++c)
        out[c] = in[0] * b.m[0][c] + in[1] * b.m[1][c] + in[2] * b.m[2][c] + in[3] * b.m[3][c];
    return {out[0], out[1], out[2], out[3]};
}

// (a.x, a.y, a.z) times the upper-left 3x3 of b; w kept.
S_VECTOR4 Rotate(const S_VECTOR4& a, const S_MATRIX44& b) {
    S_VECTOR4 out = a;
    out.x = a.x * b.m[0][0] + a.y * b.m[1][0] + a.z * b.m[2][0];
    out.y = a.x * b.m[0][1] + a.y * b.m[1][1] + a.z * b.m[2][1];
    out.z = a.x * b.m[0][2] + a.y * b.m[1][2] + a.z * b.m[2][2];
    return out;
}

float RowDot(const S_VECTOR4& p, const S_MATRIX44& b, int row) {
    return p.x * b.m[row][0] + p.y * b.m[row][1] + p.z * b.m[row][2];
}
float RowLength(const S_MATRIX44& b, int row) {
    return std::sqrt(b.m[row][0] * b.m[row][0] + b.m[row][1] * b.m[row][1] + b.m[row][2] * b.m[row][2]);
}

// p against b's rows taken as orthonormal.
S_VECTOR4 InFrame(const S_VECTOR4& p, const S_MATRIX44& b) {
    const S_VECTOR4 t = {b.m[3][0], b.m[3][1], b.m[3][2], 0.0f};
    float c[3];
    // Projecting p less the frame's origin onto each row undoes a rigid frame without inverting
    // it. With identity rows and the origin at (10, 0, 0), the point (12, 0, 0, 1) becomes (2, 0,
    // 0, 1). Multiplying by p.w leaves the origin out for a direction.
    for (int i = 0; i < 3; ++i) c[i] = RowDot(p, b, i) - p.w * RowDot(t, b, i);
    return {c[0], c[1], c[2], p.w};
}

void SetRow3(S_MATRIX44& m, const S_VECTOR4& p) {
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    m.m[3][3] = p.w;
}

// The first three rows each divided by its length.
S_MATRIX44 NormalizedRows(const S_MATRIX44& m) {
    S_MATRIX44 out = m;
    for (int r = 0; r < 3; ++r) {
        const float length = RowLength(m, r);
        // Divides with no test for zero, so each of the three rows must have some length.
        for (int c = 0; c < 4; ++c) out.m[r][c] = m.m[r][c] / length;
    }
    return out;
}

std::uint8_t* Attr(const std::uint8_t* record, std::uint8_t* particle, int s) {
    const std::int32_t o = SlotOffset(record, s);
    // Null stands for an attribute the emitter record does not have; Set and the other callers
    // test for it.
    return o < 0 ? nullptr : particle + o;
}

template <class T>
void Set(const std::uint8_t* record, std::uint8_t* particle, int s, const T& value) {
    if (std::uint8_t* at = Attr(record, particle, s)) Store(at, value);
}

// The parent placement a particle refers to through its owner slot (set by kind 4), or null.
const S_EFFECT_TRANSFORM* OwnerOf(const std::uint8_t* record, std::uint8_t* particle) {
    const std::uint8_t* at = Attr(record, particle, slot::kOwner);
    return at == nullptr ? nullptr : Load<const S_EFFECT_TRANSFORM*>(at);
}

}  // namespace

void SpawnPlacement(std::uint8_t* record, std::uint8_t* particle, const SpawnContext& context, int variant) {
    const S_MATRIX44& m = *context.matrix;
    const S_VECTOR4& p = *context.position;
    // Null when there is no parent; timesQ then returns its input, so one path serves both cases.
    const S_MATRIX44* q = context.parent != nullptr ? &context.parent->current : nullptr;
    auto timesQ = [q](const S_MATRIX44& x) { return q != nullptr ? Multiply(x, *q) : x; };

    if (variant == 8 || variant == 9) {
        S_MATRIX44 spin;
        EmitterInstance::MakeSpinMatrix(context.instance, &spin);
        S_MATRIX44 x = Multiply(spin, m);
        // The product's own translation is replaced, so the particle sits exactly at p.
        SetRow3(x, p);
        if (variant == 8) {
            // Variant 8 stores the matrix with the parent already in it, and ResetPlacement leaves
            // it alone. Variant 9 keeps the orientation local to the parent, so the world matrix
            // can be rebuilt from it when the owner moves.
            x = timesQ(x);
            Set(record, particle, slot::kWorldMatrix, x);
            if (SlotOffset(record, slot::kOrientation) != SlotOffset(record, slot::kWorldMatrix)) {
                Set(record, particle, slot::kOrientation, x);
            }
        } else {
            Set(record, particle, slot::kOrientation, x);
            Set(record, particle, slot::kWorldMatrix, timesQ(x));
        }
        return;
    }

    const bool spinStep = variant >= 10;
    // Variants 2 to 7 and 10 to 15 run through the three forms twice, first with the parent
    // multiplied into the frame and then without: variant 6 is form 1 without the parent, and 12
    // is form 2 with it. Variants 0 and 1 give a negative number here but return before it is
    // used.
    const int form = spinStep ? (variant - 10) % 3 : (variant - 2) % 3;  // 0: at p, 1: M, 2: M's rotation
    const bool frameTimesQ = spinStep ? variant <= 12 : variant <= 4;

    if (spinStep) {
        S_MATRIX44 x;
        EmitterInstance::MakeSpinMatrix(context.instance, &x);
        if (SlotOffset(record, slot::kOrientation) >= 0 &&
            SlotOffset(record, slot::kOrientation) != SlotOffset(record, slot::kWorldMatrix)) {
            // Stores the bare spin, before the emitter matrix joins it, because ResetPlacement
            // multiplies the orientation by the frame. It is skipped when both slots share
            // storage, which the world matrix below takes.
            Set(record, particle, slot::kOrientation, x);
        }
        x = Multiply(x, m);
        SetRow3(x, p);
        Set(record, particle, slot::kWorldMatrix, timesQ(x));
    } else {
        Set(record, particle, slot::kWorldPosition, q != nullptr ? Transform(p, *q) : p);
        // Variant 1 also keeps the position in the parent's space, which is what ResetPlacement
        // carries through the owner again.
        if (variant == 1) Set(record, particle, slot::kSimulatedPosition, p);
        if (variant <= 1) return;
    }

    S_MATRIX44 f = m;
    // Form 0 moves the frame's origin to the particle, so the simulated position starts at (0, 0,
    // 0, 1) and the product of the two is p again.
    if (form == 0) SetRow3(f, p);
    // Form 2 drops the emitter's translation, so the frame contributes rotation and scale but no
    // origin.
    if (form == 2) SetRow3(f, {0.0f, 0.0f, 0.0f, 1.0f});
    if (frameTimesQ) f = timesQ(f);
    // The simulated position is p in the frame the particle follows.
    if (form == 0 && !spinStep)
        Set(record, particle, slot::kSimulatedPosition, S_VECTOR4{0.0f, 0.0f, 0.0f, 1.0f});
    // Measured against the emitter matrix before the parent is multiplied in, since p is given in
    // that same space.
    if (form == 1) Set(record, particle, slot::kSimulatedPosition, InFrame(p, m));
    if (form == 2) Set(record, particle, slot::kSimulatedPosition, InFrame(p, f));
    Set(record, particle, slot::kFrameMatrix, f);
}

// Variants 0 and 8 have no branch here and keep their world attributes. A missing input attribute
// also leaves the old result in place.
void ResetPlacement(std::uint8_t* record, std::uint8_t* particle, int variant) {
    const S_EFFECT_TRANSFORM* owner = OwnerOf(record, particle);
    const std::uint8_t* l = Attr(record, particle, slot::kSimulatedPosition);
    const std::uint8_t* s = Attr(record, particle, slot::kOrientation);
    const std::uint8_t* f = Attr(record, particle, slot::kFrameMatrix);
    if (variant == 1) {
        if (owner != nullptr && l != nullptr)
            Set(record, particle, slot::kWorldPosition, Transform(Load<S_VECTOR4>(l), owner->current));
    } else if (variant >= 2 && variant <= 7) {
        if (l == nullptr || f == nullptr) return;
        S_VECTOR4 position = Transform(Load<S_VECTOR4>(l), Load<S_MATRIX44>(f));
        // From variant 5 on the frame was stored without the parent, so the owner is applied here;
        // for 2 to 4 it would count twice. In variant 6, a position (2, 0, 0, 1), a frame shifted
        // by 10 along x and an owner shifted by 100 give x = 112.
        if (variant >= 5 && owner != nullptr) position = Transform(position, owner->current);
        Set(record, particle, slot::kWorldPosition, position);
    } else if (variant == 9) {
        if (owner != nullptr && s != nullptr)
            Set(record, particle, slot::kWorldMatrix, Multiply(Load<S_MATRIX44>(s), owner->current));
    } else if (variant >= 10) {
        if (s == nullptr || f == nullptr) return;
        S_MATRIX44 world = Multiply(Load<S_MATRIX44>(s), Load<S_MATRIX44>(f));
        // The same split as above for the matrix variants: 10 to 12 already hold the parent in
        // their frame, and 13 to 15 do not.
        if (variant >= 13 && owner != nullptr) world = Multiply(world, owner->current);
        Set(record, particle, slot::kWorldMatrix, world);
    }
}

void SpawnVelocity(std::uint8_t* record, std::uint8_t* particle, const SpawnContext& context, int variant) {
    const S_EMITTER_SHAPE* shape = EmitterInstance::GetShape(context.instance, inst::kShape);
    // Without a shape or a velocity attribute there is nothing to do, so the shape is not sampled.
    if (shape == nullptr || SlotOffset(record, slot::kVelocity) < 0) return;
    S_VECTOR4 v;
    GetEmitterShapeRow(shape->kind).sample(*shape, &v);
    v = Rotate(v, *context.matrix);
    const float scale = Load<float>(context.instance + inst::kVelocityScale);
    const auto offset = Load<S_VECTOR4>(context.instance + inst::kVelocityOffset);
    // The offset joins after the emitter's rotation and the scale, so only the later turn in
    // variants 0 and 2 affects it. With an identity matrix, sample (1, 0, 0), scale 3 and offset
    // (0, 2, 0) give (3, 2, 0).
    v = {v.x * scale + offset.x, v.y * scale + offset.y, v.z * scale + offset.z, 0.0f};
    if (variant == 0 && context.parent != nullptr) v = Rotate(v, context.parent->current);
    if (variant == 2) v = Rotate(v, *context.matrix);
    Set(record, particle, slot::kVelocity, v);
}

void SpawnAngularVelocity(std::uint8_t* record, std::uint8_t* particle, const SpawnContext& context,
                          int variant) {
    const S_EMITTER_SHAPE* shape = EmitterInstance::GetShape(context.instance, inst::kSecondShape);
    if (shape == nullptr || SlotOffset(record, slot::kAngularVelocity) < 0) return;
    S_VECTOR4 o;
    GetEmitterShapeRow(shape->kind).sample(*shape, &o);
    o.Scale(EmitterInstance::EvalParam(context.instance, inst::kAngularScale));
    // Variants above 1 leave the sample in the shape's own axes.
    if (variant <= 1) o = Rotate(o, *context.matrix);
    // The parent's rows are brought to unit length first, so a scaled parent redirects the spin
    // without speeding it up.
    if (variant == 0 && context.parent != nullptr) o = Rotate(o, NormalizedRows(context.parent->current));
    Set(record, particle, slot::kAngularVelocity, o);
}

void SpawnParentScaledSizes(std::uint8_t* record, std::uint8_t* particle, const SpawnContext& context,
                            int variant) {
    std::uint8_t* base0 = Attr(record, particle, slot::kBaseSize0);
    std::uint8_t* base1 = Attr(record, particle, slot::kBaseSize1);
    if (variant <= 1) {
        if (context.parent == nullptr) return;
        const S_MATRIX44& q = context.parent->current;
        // Scales the stored value in place, so the base size must already be set and a second call
        // would scale it again. A base of 2 with a parent row of length 3 becomes 6. Variants 0
        // and 2 deal with the first size alone; 1 and 3 take both.
        if (base0 != nullptr) Store(base0, Load<float>(base0) * RowLength(q, 0));
        if (variant == 1 && base1 != nullptr) Store(base1, Load<float>(base1) * RowLength(q, 1));
        return;
    }
    const std::uint8_t* size0 = Attr(record, particle, slot::kSize0);
    const std::uint8_t* size1 = Attr(record, particle, slot::kSize1);
    // These variants leave the parent out and take the current size as the new base.
    if (base0 != nullptr && size0 != nullptr) std::memcpy(base0, size0, 4);
    if (variant == 3 && base1 != nullptr && size1 != nullptr) std::memcpy(base1, size1, 4);
}

void SpawnStartRotationInverse(std::uint8_t* record, std::uint8_t* particle, const SpawnContext& context,
                               int variant) {
    // Unit rows are needed for the transpose below to act as an inverse, which also assumes the
    // rows are perpendicular.
    S_MATRIX44 n = NormalizedRows(*context.matrix);
    if (variant == 0 && context.parent != nullptr) {
        const S_MATRIX44 qn = NormalizedRows(context.parent->current);
        MatrixMultiplyRotation(&n, &qn, &n);
    }
    S_MATRIX44 r{};
    for (int i = 0; i < 3; ++i) {
        // The transpose of a rotation undoes it. Spin kinds 17 and 18 multiply by the result, so a
        // particle's turn is counted from its orientation at spawn.
        for (int j = 0; j < 3; ++j) r.m[i][j] = n.m[j][i];
    }
    r.m[3][3] = 1.0f;
    Set(record, particle, slot::kStartRotationInverse, r);
}

}  // namespace zuno
