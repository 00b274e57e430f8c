// The game's pooled drawable model part: an engine model object whose attach points read a bone-matrix
// array of its own (the block the model draw manager draws this frame) and which owns the part's cloth set,
// with the per-part draw settings that the character shaders read and its links in the motion-object pool.
#pragma once

#include <cstdint>

#include "engine/scene/model_object.h"

namespace zuno {
class CDX9TexContext;
struct S_CLOTH_SET;
}

// The draw settings of one part (64 bytes, cleared when the pool builds the part; the unit model sets the
// defaults). Four of the floats are bound by name to material parameters.
struct SPartDrawSettings {
    float colorWeight;
    float colorLevel;
    float alphaLevel;
    float scrollU;
    float scrollV;
    float maskScale;  // from the view distance, 20 near to 60 far
    float channelColor[3];
    float blinkAlpha;  // scales the rim colour
    float patternStrength;
    std::uint8_t drawMode;  // 0 the default rim colour, n rim colour row n
    std::uint8_t pattern;   // 0 the material's own parameters, n parameter row n
    std::uint8_t defaultPattern;
    std::uint8_t textureChoice;  // 0 or 1 one of the two alternate textures, 2 none
    std::uint16_t appliedDrawWord;
    std::uint8_t exposureGroup;  // 1 player unit, 2 partner, 3 other; the stencil reference when drawn
    std::uint8_t reserved0;
    std::uint16_t characterId;
    std::uint16_t reserved1;
    std::uint32_t partFlags;
    std::uint32_t reserved2;
};
static_assert(sizeof(SPartDrawSettings) == 64);

class CPooledModelObject : public zuno::CModelObject {
public:
    // partFlags.
    static constexpr std::uint32_t kPartRebindAlways = 0x1;
    static constexpr std::uint32_t kPartDrawModeLocked = 0x2;
    static constexpr std::uint32_t kPartPlayer = 0x4;
    // objectFlags: the part is drawn with the character values of its settings.
    static constexpr std::uint32_t kObjectCharacter = 0x1;

    // The index (bit 31 cleared) selects a matrix of the drawn array directly; identity without one.
    void GetMatrix(std::uint32_t index, zuno::S_MATRIX44* out) override;
    void GetInverseMatrix(std::uint32_t index, zuno::S_MATRIX44* out) override;
    // Nothing without a drawn array.
    void MultiplyMatrix(std::uint32_t index, zuno::S_MATRIX44* out, const zuno::S_MATRIX44* in) override;
    // The linked record's bind matrix of the index mapped through its id map; the identity and null
    // without a linked record.
    zuno::S_MATRIX44* GetBindMatrix(std::uint32_t index, zuno::S_MATRIX44* out) override;
    // Null without a drawn array.
    zuno::S_MATRIX44* GetMatrixPointer(std::uint32_t index) override;
    // Releases the cloth set and the texture set first.
    void ReleaseModel() override;
    // Holds a reference to `set` (null: none) in place of the one held.
    void SetTextureSet(zuno::CDX9TexContext* set);

    zuno::S_CLOTH_SET* clothSet = nullptr;
    // The textures the part is drawn with; one reference held.
    zuno::CDX9TexContext* textureSet = nullptr;
    zuno::S_MATRIX44* drawnMatrices = nullptr;  // set by the model draw manager
    // Handed over by the instance each time the part is queued.
    std::uint32_t queueValue = 0;
    SPartDrawSettings settings = {};
    std::uint32_t objectFlags = 0;
    // Links in the motion-object pool.
    CPooledModelObject* next = nullptr;
    CPooledModelObject* previous = nullptr;
};

// The bone set (level of detail) the part's next motion job computes and its draw uses.
void SelectModelObjectBoneSet(CPooledModelObject* part, std::uint32_t boneSet);
