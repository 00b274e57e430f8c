// The resident form of a post-effect file's shader pack: its tables, the live parameter values and the
// texture table the passes bind from. Functors look descriptions up here and push values in, from the
// game's parameter container or directly. Render thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/resource.h"
#include "engine/render/post_effect_pack.h"
#include "platform/d3d9/d3dx9_shader.h"

namespace zuno {

class CDX9GraphicsDevice;
class CDX9HLPixelShader;
class CDX9Surface;
class CDX9Texture;
class CPostEffectFunctor;
class CPostEffectParamContainer;
class CPostEffectTextureList;
class CPostEffectVertexShader;
class IInputStream;
class IMemoryAllocator;
struct S_TEXTURE_RECORD;

struct SPostEffectParamDescription {
    const char* name;
    const char* semantic;  // null without one
    std::uint32_t word16;
    std::uint32_t typeCode;
    std::uint8_t bytes24[4];  // the element count is bytes24[2]
    bool hasRegister;
    std::uint32_t valueSize;
};

struct SPostEffectTextureDescription {
    const char* name;
    const char* semantic;
    bool hasTargetDescription;
};

// A pass's texture-coordinate transform: scale x, scale y, offset x, offset y.
struct SPostEffectTexCoordMapping {
    float scaleU;
    float scaleV;
    float offsetU;
    float offsetV;
};

struct SPostEffectRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// Maps (0, 0, 1, 1) through a pass's input rectangle over its W x H texture and widens it by how far the
// output rectangle reaches outside its target; either may be absent (null).
SPostEffectTexCoordMapping MapPostEffectTexCoords(const SPostEffectRect* input, std::uint32_t inputWidth,
                                                  std::uint32_t inputHeight, const SPostEffectRect* output,
                                                  std::uint32_t outputWidth, std::uint32_t outputHeight);

inline constexpr std::uint32_t kPostEffectMaxSamplingOffsets = 16;  // vectors of the scaled copy

// Pixel offsets (x, y, z, w per vector) to texture-coordinate offsets: x and z over width, y and w over
// height. At most the value's vectors and 16; answers how many were written to out.
std::uint32_t ScalePostEffectSamplingOffsets(const std::uint8_t* value, std::uint32_t valueSize,
                                             std::uint32_t elementCount, float width, float height,
                                             float (*out)[4]);

// A parameter a pass uses: its constant in each program (0: absent) and the element count the program
// declares.
struct SPostEffectUsedParam {
    std::uint16_t index;
    std::uint16_t elementCount;
    std::uint32_t typeCode;
    d3d9::D3DXHANDLE vertexHandle;
    d3d9::D3DXHANDLE pixelHandle;
};

// A sampler a pass uses: found when the pixel program declares it, then bound on its register.
struct SPostEffectUsedSampler {
    std::uint16_t index;
    std::uint8_t found;
    std::uint32_t samplerRegister;
};

// The programs of a pass and what it uploads and binds.
struct SPostEffectRunPass {
    CDX9HLPixelShader* pixelShader = nullptr;         // one reference
    CPostEffectVertexShader* vertexShader = nullptr;  // one reference
    std::vector<SPostEffectUsedParam> params;
    std::vector<SPostEffectUsedSampler> samplers;
};

class CPostEffectShader : public CResource {
public:
    static constexpr std::uint32_t kMaxPassTargets = 4;

    // Reads the pack from the stream; null (everything released) when it is refused.
    static CPostEffectShader* CreatePostEffectShader(IMemoryAllocator* allocator, CDX9GraphicsDevice* device,
                                                     IInputStream* stream);

    void Destroy() override;

    bool GetParameterDescription(std::uint32_t index, SPostEffectParamDescription* out) const;
    bool GetTextureDescription(std::uint32_t index, SPostEffectTextureDescription* out) const;
    bool GetTargetDescription(std::uint32_t textureIndex, S_POST_EFFECT_TARGET_DESC* out) const;
    bool FindTargetDescriptionByName(const char* name, S_POST_EFFECT_TARGET_DESC* out) const;
    // -1 when the pass has no description (or is out of range).
    std::int32_t GetPassOutputTargetId(std::uint32_t technique, std::uint32_t pass) const;
    // The texture the pass's first used sampler reads; -1 when it uses none.
    std::int32_t GetPassInputTexture(std::uint32_t technique, std::uint32_t pass) const;

    bool SetParameterValue(std::uint32_t index, const void* data, std::uint32_t size);
    bool SetParameterByName(const char* name, const void* data, std::uint32_t size);
    // The weight into every parameter of semantic "HEX_DOF_PARAM_RENDER_WEIGHT"; false when none holds it.
    bool SetHexDofRenderWeight(float value);
    // Copies every dirty value node into its parameter and every dirty texture node into the texture
    // table, clearing the flags; the first node of an index counts.
    void ApplyContainerValues(CPostEffectParamContainer* container);

    // Draws the next pass with the override's blending in place of the pass's blend record.
    void SetBlendOverride(bool enable, std::uint8_t alphaBlend, std::uint32_t blendWord);
    // Texture-table entry index samples the texture from now on (null: nothing); refused past the table.
    bool SetTableTexture(std::uint32_t index, const CDX9Texture* texture);
    // Every texture index but the external ones takes the texture the list holds for it, when it holds one.
    void BindContainerTargets(const CPostEffectTextureList* textures);
    // The size the effect's textures are measured against: the override when set, else the back buffer's.
    void SetBaseSizeOverride(bool enable, std::uint32_t width, std::uint32_t height);
    void GetBaseSize(std::uint32_t* width, std::uint32_t* height) const;

    // ---- loading: the programs of a pass (each gains a reference), then the constants of every pass ----
    bool AttachPassPrograms(std::uint32_t pass, CDX9HLPixelShader* pixel, CPostEffectVertexShader* vertex);
    void BindPassConstants();
    const SPostEffectRunPass& GetRunPass(std::uint32_t pass) const { return runPasses[pass]; }

    // ---- drawing a pass, in this order ----
    // Makes pass `pass` of the technique current for the functor (which gains a reference): pushes the
    // given output targets (each gains a reference), clears when the pass asks and allowClear is set,
    // sets blending, alpha test and the pass's programs. False, drawing nothing, without a functor, for a
    // pass out of range, on a lost device or when the targets cannot be pushed.
    bool BeginPass(CPostEffectFunctor* functor, std::uint32_t technique, std::uint32_t pass,
                   CDX9Texture* const* targets, std::uint32_t targetCount, bool allowClear);
    // The input rectangle, the viewport widened by the output margins (scissor on) and the pass's
    // texture-coordinate mapping handed to its vertex shader.
    void SetupPassViewport();
    // The pass's sampling-offset parameter in texture coordinates, handed to its vertex shader.
    void ScaleSamplingOffsets(float width, float height);
    // The vertex shader's constants, every used parameter to the programs that name it and every found
    // sampler's texture with the pass's sampling.
    void UploadPassConstants();
    void DrawQuad();
    // Undoes the pass: scissor, targets, the functor's reference, the samplers; the override goes.
    void EndPass();
    std::int32_t GetCurrentPass() const { return currentPass; }

    const CPostEffectPack& GetPack() const { return pack; }
    CPostEffectPack& GetPack() { return pack; }
    const S_TEXTURE_RECORD* GetTableTexture(std::uint32_t index) const {
        return index < textureTable.size() ? textureTable[index] : nullptr;
    }

private:
    CPostEffectShader() = default;
    ~CPostEffectShader() override;

    // The pass index over the whole table, or -1.
    std::int32_t PassIndex(std::uint32_t technique, std::uint32_t pass) const;
    // The description of the current pass; null without one.
    const S_POST_EFFECT_PASS_DESC* CurrentDesc() const;
    void ReleaseTargets();
    void UploadParam(const SPostEffectUsedParam& used, d3d9::ID3DXConstantTable* table,
                     d3d9::D3DXHANDLE handle) const;

    IMemoryAllocator* allocator = nullptr;
    CDX9GraphicsDevice* device = nullptr;  // counted
    CPostEffectPack pack;
    std::vector<const S_TEXTURE_RECORD*> textureTable;
    std::vector<SPostEffectRunPass> runPasses;
    // Which parameters, then which textures, a container walk has met; kept so that frames allocate
    // nothing.
    std::vector<bool> seenIndices;

    // ---- the pass being drawn ----
    std::int32_t currentPass = -1;
    CPostEffectFunctor* owner = nullptr;  // one reference
    CDX9Texture* targets[kMaxPassTargets] = {};  // one reference each
    std::uint32_t targetCount = 0;
    bool targetsPushed = false;
    bool scissorOn = false;
    // ---- the blend override of the next pass ----
    bool blendOverride = false;
    std::uint8_t overrideAlphaBlend = 0;
    std::uint32_t overrideBlendWord = 0;
    // ---- the base size override ----
    bool baseSizeOverride = false;
    std::uint32_t baseWidth = 0;
    std::uint32_t baseHeight = 0;
};

}  // namespace zuno
