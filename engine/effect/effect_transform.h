// The transform block of effect data: what moves an emission (an emission controller, a region, a
// sub-emitter's child placement, a force field's frame) keeps its matrix here. A block either follows up to
// two attachments of its container (built from their positions and orientations, for example attached to one
// bone and aimed at another) or a matrix its owner hands it; every update also records the inverse and the
// velocity matrix, the rate at which a point moving with the block changes position.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

class IModelAttachment;

struct S_EFFECT_TRANSFORM {
    static constexpr std::uint32_t kSize = 224;
    static constexpr std::int16_t kFollowAttachments = 0;
    static constexpr std::int16_t kFollowMatrix = 1;
    // Sources of the mode word.
    static constexpr std::uint32_t kSourceNone = 0;
    static constexpr std::uint32_t kSourceA = 1;
    static constexpr std::uint32_t kSourceB = 2;
    // Rotation modes.
    static constexpr std::uint32_t kRotateNone = 0;
    static constexpr std::uint32_t kRotateAsA = 1;
    static constexpr std::uint32_t kRotateAsB = 2;
    static constexpr std::uint32_t kRotateAimAtB = 3;
    static constexpr std::uint32_t kRotateLookAtB = 4;

    static constexpr std::uint16_t MakeMode(std::uint32_t scale, std::uint32_t rotation,
                                            std::uint32_t translation) {
        return static_cast<std::uint16_t>((scale & 0xF) | (rotation & 0xF) << 4 | (translation & 0xF) << 8);
    }

    // A run-time block: follows no matrix yet, identity, zero velocity.
    void Init();
    // Evaluates the matrix by the kind and records inverse and velocity (zero unless dt > 0).
    void Update(float dt);
    // Picks the attachments the slot indices name among the container's slots (an index outside them names
    // none); when they changed, stores them and updates with step 0. Answers whether they changed.
    bool Rebind(IModelAttachment* const* slots, std::uint32_t slotCount);
    // The block follows m from now on: zero velocity the first time, the velocity of the change after that
    // (dt > 0). A block that follows attachments takes m as its matrix until its next update.
    void SetMatrix(const S_MATRIX44* m, float dt);
    // p times the velocity matrix: the velocity of a point that moves with the block.
    S_VECTOR4 PointVelocity(const S_VECTOR4& p) const;

    std::uint32_t ScaleSource() const { return mode & 0xF; }
    std::uint32_t RotationMode() const { return (mode >> 4) & 0xF; }
    std::uint32_t TranslationSource() const { return (mode >> 8) & 0xF; }

    std::uint32_t size;
    std::int16_t kind;
    std::uint16_t mode;
    std::uint32_t referenceWord;
    // Between the two attachment points, written by the aiming rotation modes.
    float distance;
    S_MATRIX44 current;
    S_MATRIX44 inverse;
    S_MATRIX44 velocity;
    // Attachment A for a block that follows attachments, the followed matrix for one that follows a matrix.
    union {
        IModelAttachment* attachmentA;
        const S_MATRIX44* followed;
    };
    IModelAttachment* attachmentB;
    std::int32_t slotA;
    std::int32_t pointA;
    std::int32_t slotB;
    std::int32_t pointB;

private:
    void EvaluateAttachments(S_MATRIX44* out);
    void Record(const S_MATRIX44& m, float dt);
};
static_assert(sizeof(S_EFFECT_TRANSFORM) == S_EFFECT_TRANSFORM::kSize + 16);

}  // namespace zuno
