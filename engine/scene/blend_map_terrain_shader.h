// The shader that draws the blend-map terrain: per patch the world matrix and height scaling, per draw
// batch up to three layer textures with their tiling, the layers' second textures and specular vectors and
// the extra textures the batch's flags ask for, per pass mode the device states of the opaque colour pass
// and the blended pass. The terrain hands over its records as they lie in the terrain file
// (engine/scene/terrain_format.h). Render thread only.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "engine/render/physically_based_shader_base.h"
#include "engine/render/shader.h"

namespace zuno {

class CDX9GraphicsDevice;
class CDX9TexContext;
class CDX9Texture;
class CShaderFile;
class CShaderRegisterTable;
class IMemoryAllocator;
struct S_SHADER_PARAMETER_DESC_NODE;
struct S_TEXTURE_RECORD;
template <class T>
class CShaderDecorator;

// The terrain drawing state the terrain shader keeps between the terrain's calls; it has no operations of
// its own.
class ITerrainRenderer {
public:
    static constexpr std::int32_t kTextureSlots = 10;
    static constexpr std::int32_t kRegisterSets = 2;
    static constexpr std::int32_t kLayers = 3;

    const std::uint8_t* layers = nullptr;  // layer descriptors of the terrain being drawn, 32 bytes each
    std::uint32_t layerCount = 0;
    bool inverseWorldReady = false;
    S_MATRIX44 inverseWorld{};
    S_MATRIX44 biasedViewProjection{};
    S_MATRIX44 unbiasedViewProjection{};
    bool normalMatrixReady = false;
    S_MATRIX44 normalMatrix{};  // rows 0 to 2 reach "mNormalL2V"
    const S_TEXTURE_RECORD* textures[kTextureSlots] = {};
    // One reference each while held.
    CDX9TexContext* pack1 = nullptr;
    CDX9TexContext* pack2 = nullptr;
    CDX9TexContext* pack3 = nullptr;
    CDX9Texture* renderTarget1 = nullptr;
    CDX9Texture* renderTarget2 = nullptr;
    CDX9TexContext* pack4 = nullptr;
    CShaderRegisterTable* registerSets[kRegisterSets] = {};
    float tiling[kLayers][2] = {};  // (u, v) of layers 0 to 2
    std::int32_t passMode = 0x7FFFFFFF;
    std::int32_t patchLevel = 0x7FFFFFFF;
    std::int32_t forcedBlock = -1;
    bool physicallyBasedTerrain = false;
    bool twoRenderTargets = false;
    // Device states saved at Begin and restored at End.
    std::uint32_t savedAlphaFunction = 0;
    std::uint32_t savedAlphaReference = 0;
    std::uint32_t savedBlendState = 0;
    std::uint32_t savedAlphaBlend[2] = {};
    std::uint32_t savedAlphaTest = 0;
    std::uint32_t savedDepthWrite = 0;
    bool biasedInForce = false;
};

class CBlendMapTerrainShader : public CShader, public ITerrainRenderer {
public:
    // Parameters of the terrain shader's own description, in order.
    enum EParameter : std::int32_t {
        kScale = 0,
        kMorphRange,
        kTexSize0,
        kTexSize1,
        kBlendMapSize,
        kClipToRtt,
        kSpecular0,
        kSpecular1,
        kTexSizeFar,
        kNormalL2V,
        kParameterCount
    };
    // Keys of the terrain's reserved blocks; batch key 0 reads as the first.
    static constexpr std::uint32_t kBaseBlockKey = 0x10000000;
    static constexpr std::uint32_t kSecondBlockKey = 0x30000000;
    // Effect parameter kind that hands over texture pack 4's texture.
    static constexpr std::int32_t kEffectSetTexture = 17;

    CBlendMapTerrainShader();
    ~CBlendMapTerrainShader() override;

    // ---- the framework's slots ----
    bool Begin() override;
    void End() override;
    bool CommitChanges() override;
    bool InitializeParameters() override;
    // True exactly when the blocks' keys (their first 32-bit words) are equal.
    bool IsParameterBlockCompatible(const std::uint8_t* a, const std::uint8_t* b) override;

    // ---- what the terrain's draw passes call, in this order per pass ----
    // Mode 0 the opaque colour pass, 1 the blended pass; other modes are only stored.
    void SetPassMode(CDX9GraphicsDevice* device, std::int32_t mode);
    // Prepares the biased and unbiased view-projections of the blended pass; bias <= 0 biases nothing.
    void SetDepthBias(float bias);
    // The patch's level of detail and its morph constant ("gMrpRng").
    void SetPatchLevel(std::int32_t level);
    void SetMorphConstant(const S_VECTOR4& constant);
    // layerSet: the patch's 48-byte layer set record.
    void SetPatchConstants(float textureScale, const std::uint8_t* layerSet, const S_MATRIX44& world);
    // position: the batch's place in the patch's blend range. Always true.
    bool PrepareBlendBatch(CDX9GraphicsDevice* device, std::int32_t position);
    // batch: the 24-byte draw batch record whose key field holds the parameter block index.
    void SetBatchMaterial(const std::uint8_t* batch, const std::uint8_t* layerSet);

    // ---- what the terrain hands over around its passes; each texture set or texture gains one
    // reference here and loses it when replaced or cleared (null) ----
    // Per pass: pack 1 and the layer descriptor table (layerCount records of 32 bytes), and whether the
    // terrain is a physically based one.
    void SetTerrainTextures(CDX9TexContext* texturePack1, const std::uint8_t* layerTable,
                            std::uint32_t layerTableCount);
    void SetPhysicallyBasedTerrain(bool on) { physicallyBasedTerrain = on; }
    // Around a pass: packs 2, 3 and 4 and the two render-target textures (any may be null).
    void SetPassTextures(CDX9TexContext* texturePack2, CDX9TexContext* texturePack3,
                         CDX9Texture* renderTargetTexture1, CDX9Texture* renderTargetTexture2,
                         CDX9TexContext* texturePack4);

    // ---- what binding a terrain reads ----
    // Whether this is the physically based kind.
    bool IsPhysicallyBasedKind() const { return physicallyBasedKind; }
    // Index of the archive's parameter block with this 32-bit key; -1 when none has it.
    std::int32_t FindBlockByKey(std::uint32_t key) const;
    // Key of parameter block i; 0xFFFF for an index outside the blocks.
    std::uint32_t GetBlockKey(std::int32_t index) const;

    // The shader's own parameter description (the terrain's ten parameters).
    static const S_SHADER_PARAMETER_DESC_NODE* GetParameterDescription();

protected:
    // The texture a pack holds at a file index; null for a missing pack or an index outside it.
    static const S_TEXTURE_RECORD* PackTexture(const CDX9TexContext* pack, std::int32_t index);
    // Layer descriptor i of the table; null past it.
    const std::uint8_t* Layer(std::uint32_t index) const;
    // Makes the matrix the view-projection of the constant block when it differs.
    void UploadViewProjection(const S_MATRIX44& matrix);
    // Register set 0 or 1: every combination of variants whose block suits the set, its registers
    // collected; null when the shader has no slots.
    CShaderRegisterTable* BuildRegisterTable(std::int32_t set);
    // The sampler stage of a role in the current binding description; 16 when the variant lacks it.
    std::int32_t SamplerStageOfRole(std::int32_t role) const;
    void BindSlots(std::uint32_t key);

    bool physicallyBasedKind = false;
    // The light arrays were last packed in terrain space.
    bool lightsInTerrainSpace = false;
    // Sampler stages bound from the slots since Begin.
    std::uint32_t boundStages = 0;
};

// The physically based terrain shader: an environment texture and up to eight ambient-specular maps on top
// of the terrain shader. Only terrains flagged physically based accept it.
class CPhysicallyBasedBlendMapTerrainShader : public CPhysicallyBasedShaderBase<CBlendMapTerrainShader> {
public:
    CPhysicallyBasedBlendMapTerrainShader();
    ~CPhysicallyBasedBlendMapTerrainShader() override;

    bool InitializeParameters() override;
    bool CommitChanges() override;
    void SetEffectParameter(std::int32_t kind, const S_TEXTURE_RECORD* texture,
                            CDX9TexContext* owner) override;
    // Clears the environment texture and the eight maps, then frees the shader.
    void Destroy() override;

    // The terrain's ten parameters, then the four physically based ones.
    static const S_SHADER_PARAMETER_DESC_NODE* GetParameterDescription();

    enum EPhysicallyBasedParameter : std::int32_t {
        kAmbientParameters = kParameterCount,
        kOcclusionRatios,
        kAmbientSpecularWeights,
        kAmbientSpecularCount,
        kPhysicallyBasedParameterCount
    };
    // Effect parameter kinds this variant takes.
    static constexpr std::int32_t kEffectEnvironment = 26;
    static constexpr std::int32_t kEffectAmbientSpecular = 27;
    static constexpr std::int32_t kEffectAmbientSpecularFirst = 6;

    float environmentFactor = 0.0f;
    S_VECTOR4 occlusionRatios = {1.0f, 0.0f, 1.0f, 0.0f};

private:
    void ReleaseMaps();
};

// Shaders made from a shader archive, with one reference, the archive's material accessories built
// behind them by the registered creators; null when the archive does not suit (a required accessory
// without creator, a refused set-up) or memory runs out. The shader takes its own reference on the
// archive. Allocator null: the engine's default.
CShaderDecorator<CBlendMapTerrainShader>* CreateBlendMapTerrainShader(CDX9GraphicsDevice* device,
                                                                      CShaderFile* archive,
                                                                      IMemoryAllocator* allocator);
CShaderDecorator<CPhysicallyBasedBlendMapTerrainShader>* CreatePhysicallyBasedBlendMapTerrainShader(
    CDX9GraphicsDevice* device, CShaderFile* archive, IMemoryAllocator* allocator);

}  // namespace zuno
