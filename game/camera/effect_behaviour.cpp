/*
 * Computes an effect instance's placement matrix from bones, a followed matrix or the ground
 * height. SetBehaviour stores one of the three placement functions in the instance; each takes the
 * instance, ignores the time step and writes placementMatrix. Matrices work on row vectors with
 * the translation in the fourth row, so the left factor of a product acts first.
 */
#include "game/camera/effect_behaviour.h"

#include <cmath>

#include "game/camera/effect_instance_pool.h"
#include "game/seams/seam_log.h"
#include "game/stage/stage_manager.h"
#include "math/matrix_math.h"

namespace {

using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

constexpr float kUnitsPerStretch = 1000.0f;
// The cosine of kMaxTilt: the first decides whether to tilt, the second by how much, so change
// both together.
constexpr float kCosMaxTilt = 0.8660255f;  // 30 degrees
constexpr float kMaxTilt = 0.5235988f;

// The result is built in a local, so a caller may assign it to one of its own operands.
S_MATRIX44 Multiply(const S_MATRIX44& a, const S_MATRIX44& b) {
    S_MATRIX44 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return out;
}

S_MATRIX44 Identity() {
    S_MATRIX44 m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// Starts from identity, so whatever GetMatrix leaves unwritten is still defined. Callers check
// boneSource for null first.
S_MATRIX44 BoneMatrix(CEffectInstance* instance, std::int32_t bone) {
    S_MATRIX44 m = Identity();
    instance->boneSource->GetMatrix(static_cast<std::uint32_t>(bone), &m);
    return m;
}

}  // namespace

void StretchBetweenBones(CEffectInstance* instance, float) {
    if (instance->boneSource == nullptr) return;
    const S_MATRIX44 a = Multiply(instance->localMatrix, BoneMatrix(instance, instance->boneIndex));
    const S_MATRIX44 b = BoneMatrix(instance, instance->secondBoneIndex);
    S_VECTOR4 d{b.m[3][0] - a.m[3][0], b.m[3][1] - a.m[3][1], b.m[3][2] - a.m[3][2], 0.0f};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    S_MATRIX44 r = a;
    // When both points coincide there is no direction to look along: the first bone's rotation
    // stays and the z scale below becomes 0.
    if (length > 0.0f) {
        const S_VECTOR4 u{d.x / length, d.y / length, d.z / length, 0.0f};
        const S_VECTOR4 up{0.0f, 1.0f, 0.0f, 0.0f};
        MakeLookRotation(&r, &u, &up);
    }
    for (int i = 0; i < 3; ++i) r.m[3][i] = a.m[3][i];
    r.m[3][3] = 1.0f;
    S_MATRIX44 stretch = Identity();
    // Bones 2500 units apart give a z scale of 2.5. As the left factor, the stretch acts along the
    // effect's own z before the rotation.
    stretch.m[2][2] = length / kUnitsPerStretch;
    S_MATRIX44 placed = Multiply(stretch, r);
    // The local matrix's offset is applied again by the components: take it back out.
    const float* t = instance->localMatrix.m[3];
    // The offset goes through the stretched axes, as it will when it is applied again: an offset
    // of 10 along z with a stretch of 2.5 moves the origin back 25 units.
    for (int c = 0; c < 3; ++c)
        placed.m[3][c] -= t[0] * placed.m[0][c] + t[1] * placed.m[1][c] + t[2] * placed.m[2][c];
    instance->placementMatrix = placed;
}

void AlignToGround(CEffectInstance* instance, float) {
    S_MATRIX44& m = instance->placementMatrix;
    // The bone wins when both flags are set and both sources exist; with no usable source the
    // present placement is the starting point.
    if ((instance->flags & CEffectInstance::kFlagFollowsBone) != 0 && instance->boneSource != nullptr) {
        m = BoneMatrix(instance, instance->boneIndex);
    } else if ((instance->flags & CEffectInstance::kFlagFollowsTransform) != 0 && instance->transformSource != nullptr) {
        m = *instance->transformSource;
    }
    float height = 0.0f;
    if (const CStageManager* stage = GetStageManager()) {
        height = stage->defaultHeight;
        // A position that is not finite never reaches the height query; it gets the stage's
        // default height, as does a point where the query returns 0. Without a stage the height is
        // 0.
        if (std::isfinite(m.m[3][0]) && std::isfinite(m.m[3][2])) {
            const float point[3] = {m.m[3][0], m.m[3][1], m.m[3][2]};
            float found = height;
            if (stage->QueryHeight(point, &found) != 0) height = found;
        }
    }
    m.m[3][1] = height;
    // Kept because the products below also rotate the translation row about the world origin; it
    // is written back at the end.
    const S_VECTOR4 position{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};

    S_VECTOR4 y{m.m[1][0], m.m[1][1], m.m[1][2], 0.0f};
    const float ly = std::sqrt(y.x * y.x + y.y * y.y + y.z * y.z);
    if (ly > 0.0f) y = {y.x / ly, y.y / ly, y.z / ly, 0.0f};
    const S_VECTOR4 up{0.0f, 1.0f, 0.0f, 0.0f};
    S_VECTOR4 q;
    QuaternionFromTwoVectors(&q, &y, &up);
    S_MATRIX44 turn;
    MatrixFromQuaternion(&turn, &q);
    m = Multiply(m, turn);

    S_VECTOR4 ny{m.m[1][0], m.m[1][1], m.m[1][2], 0.0f};
    const float ln = std::sqrt(ny.x * ny.x + ny.y * ny.y + ny.z * ny.z);
    if (ln > 0.0f) ny = {ny.x / ln, ny.y / ln, ny.z / ln, 0.0f};
    if (ny.y < kCosMaxTilt) {
        const S_VECTOR4 axis{ny.z, 0.0f, -ny.x, 0.0f};
        // The angle beyond the limit, negated: an ny.y of 0.5 is 60 degrees, which gives -30.
        const float angle = -(std::acos(std::fmax(-1.0f, std::fmin(1.0f, ny.y))) - kMaxTilt);
        S_MATRIX44 tilt;
        MakeAxisAngleMatrix(&tilt, &axis, std::sin(angle), std::cos(angle));
        m = Multiply(m, tilt);
    }
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    m.m[3][3] = 1.0f;
}

void PlaceAtSecondBone(CEffectInstance* instance, float) {
    if (instance->boneSource == nullptr) return;
    const S_MATRIX44 first = BoneMatrix(instance, instance->boneIndex);
    S_MATRIX44 placed = BoneMatrix(instance, instance->secondBoneIndex);
    for (int i = 0; i < 3; ++i) placed.m[3][i] = first.m[3][i];
    instance->placementMatrix = placed;
}

// A null effect or a kind of 5 or more, 255 included, leaves the installed behaviour as it was.
void CEffectInstance::SetBehaviour(std::uint8_t kind) {
    if (effect == nullptr || kind >= kEffectBehaviourCount) return;
    // Indexed by kind; a null entry installs nothing and ends in the recorded call.
    static constexpr Behaviour kPerFrame[kEffectBehaviourCount] = {nullptr, nullptr, StretchBetweenBones,
                                                                   AlignToGround, PlaceAtSecondBone};
    if (kPerFrame[kind] != nullptr) {
        behaviour = kPerFrame[kind];
        flags |= kFlagRereadPlacement;
        return;
    }
    RecordSeamCall("CEffectInstance::SetBehaviour");
}
