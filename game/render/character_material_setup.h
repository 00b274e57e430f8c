// The characters' material set-up: makes the character shaders usable by the scene (the accessory creators
// their archives need, the 74 shaders, the 61 technique keys and each technique's shader), switches their
// parameter blocks for the draw passes, advances their clock, swaps techniques to the stage variants,
// re-maps techniques for status looks, supplies the outline parameter sets and holds the per-stage
// textures of the event-object shaders. One, made at start-up; main thread only.
#pragma once

#include <cstdint>

#include "game/render/character_shader_set.h"

namespace zuno {
class CDX9GraphicsDevice;
class CDX9TexContext;
class CScene;
class CShader;
class IMemoryAllocator;
}  // namespace zuno

// Pairs {shader index, technique row} in ascending shader order; a new pair goes in front of the pairs of
// its shader.
class CTechniqueByShaderIndex {
public:
    static constexpr std::int32_t kCapacity = 256;

    void Clear() { count = 0; }
    // False when full.
    bool Add(std::int32_t shader, std::int32_t row);
    // The first pair {shader, row}; false when there is none.
    bool Remove(std::int32_t shader, std::int32_t row);
    // The rows listed under a shader, in index order; returns how many (at most max).
    std::int32_t RowsOf(std::int32_t shader, std::int32_t* rows, std::int32_t max) const;
    std::int32_t Count() const { return count; }

private:
    std::int32_t LowerBound(std::int32_t shader) const;

    struct SPair {
        std::uint8_t shader;
        std::uint8_t row;
    };
    SPair pairs[kCapacity] = {};
    std::int32_t count = 0;
};

// A row of the character technique table; 74 (kNoShader) stands for none.
struct SCharacterTechnique {
    const char* name;
    std::uint8_t flags;  // 1 character technique, 2 event-object technique
    std::uint8_t shader;
    std::uint8_t rim;
    std::uint8_t stone;
    std::uint8_t ice;
    std::uint8_t ash;
};

struct SOutlineParameters {
    float intensity;
    float thicknessLimit[2];
    float zSensitivity;
    float lightAccentMin;
};

class CCharacterMaterialSetup {
public:
    static constexpr std::int32_t kBytes = 5720;
    static constexpr std::int32_t kNoShader = kCharacterShaderCount;
    static constexpr std::int32_t kTechniqueCount = 61;
    static constexpr std::int32_t kTechniqueRows = 256;
    static constexpr std::int32_t kStageCount = 32;
    static constexpr std::int32_t kOutlineShader = 67;
    // The event-object shaders that take the stage texture, and its kind.
    static constexpr std::int32_t kStageTextureShaders[2] = {70, 71};
    static constexpr std::int32_t kStageTextureKind = 6;
    // Status flags of the technique re-map.
    static constexpr std::uint32_t kStatusRim = 0x1;
    static constexpr std::uint32_t kStatusStone = 0x2;
    static constexpr std::uint32_t kStatusIce = 0x4;
    static constexpr std::uint32_t kStatusAsh = 0x8;

    static const SCharacterTechnique kTechniques[kTechniqueCount];
    static const SOutlineParameters kOutlineRows[5];
    // The 11 shader pairs (base, variant) the texture variant swaps.
    static constexpr std::uint8_t kVariantPairs[11][2] = {{23, 55}, {24, 56}, {25, 57}, {26, 58},
                                                          {27, 59}, {28, 60}, {29, 61}, {30, 62},
                                                          {31, 63}, {33, 65}, {34, 66}};

    CCharacterMaterialSetup();
    ~CCharacterMaterialSetup() { Release(); }
    CCharacterMaterialSetup(const CCharacterMaterialSetup&) = delete;
    CCharacterMaterialSetup& operator=(const CCharacterMaterialSetup&) = delete;

    // Holds the scene, makes the shared textures, the creators, the shaders and the techniques; 0 on any
    // failure, released to the empty state (shaderSet.failedFileId names a file that failed).
    int Setup(zuno::CScene* scene);
    // The shaders, the shared and the stage textures, and the scene; nothing when not set up.
    void Release();
    // Once per run; the creators live until ReleaseCharacterAccessoryCreators.
    static void RegisterAccessoryCreators();
    int BuildTechniques();
    void AssignShaderToTechnique(std::int32_t row, std::int32_t shader);
    // The row of the status look the flags ask for (stone over ice over ash over rim), or the row itself.
    static std::int32_t RemapTechnique(std::uint32_t statusFlags, std::int32_t row);
    // 0 selects the shaders' parameter block 0 (state draws), 1 block 1 (two-pass draws).
    void SetDrawMode(std::int32_t mode);
    // Steps the shaders' shared clock, then applies the changed mask and albedo parameters.
    void AdvanceTime(float step);
    // 1 swaps the 11 variant techniques in, 0 back; nothing when unchanged.
    void SelectTextureVariant(std::int32_t variant);
    // The stage frame's later work on the chosen variant: the swap runs in SelectTextureVariant.
    void RunPendingVariantWork() {}
    // The outline parameters of a character id (5 and above, or below 0, take row 0).
    static void ApplyOutlineParameters(std::int32_t characterId, bool invisible, zuno::CShader* shader);
    static const SOutlineParameters& OutlineRow(std::int32_t characterId);
    void ApplyMaskParameters();
    void ApplyAlbedoUVScales();
    // The stage's texture to shaders 70 and 71; 0 for a stage outside the table or a present file that makes
    // no texture (the stage textures released); 1 otherwise, a missing file included.
    int LoadStageTexture(std::int32_t stage);
    static std::uint32_t StageTextureFile(std::int32_t stage);
    void ReleaseStageTextures();
    void ReleaseShaders();

    // Kind 6 of shaders 70 and 71 (null takes it away).
    void GiveStageShaders(zuno::CDX9TexContext* texture);

    std::int32_t TechniqueShader(std::int32_t row) const {
        return row >= 0 && row < kTechniqueRows ? techniqueShader[row] : kNoShader;
    }

    CCharacterShaderSet shaderSet;
    float maskRotCS[2] = {};
    float maskScale = 0.0f;
    float albedoUVScales[3] = {};  // stone, ice, ash
    std::int32_t drawMode = 0;
    // Held between Setup and Release: the scene's device stands for the default texture set.
    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::IMemoryAllocator* owner = nullptr;
    zuno::CScene* scene = nullptr;
    bool maskChanged = false;
    bool albedoChanged[3] = {};
    std::int32_t textureVariant = 0;
    zuno::CDX9TexContext* stageTextures[kStageCount] = {};
    CTechniqueByShaderIndex techniqueIndex;
    CTechniqueByShaderIndex baseTechniqueIndex;
    std::uint8_t techniqueShader[kTechniqueRows];
};

// Creates the setup once on the allocator and tells it its owner; null on failure.
CCharacterMaterialSetup* CreateCharacterMaterialSetup(zuno::IMemoryAllocator* allocator);
// Frees it; nothing when there is none.
void ReleaseCharacterMaterialSetup();
CCharacterMaterialSetup* GetCharacterMaterialSetup();
// Frees the creators RegisterAccessoryCreators made (at exit; tests between runs).
void ReleaseCharacterAccessoryCreators();
bool AreCharacterAccessoryCreatorsRegistered();
