// The resident form of a post-effect file's shader pack: its tables, the live parameter values and the
// texture table the passes bind from. Functors look descriptions up here and push values in, from the
// game's parameter container or directly. Render thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/resource.h"
#include "engine/render/post_effect_pack.h"

namespace zuno {

class CDX9GraphicsDevice;
class CPostEffectParamContainer;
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

class CPostEffectShader : public CResource {
public:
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
    void SetHexDofRenderWeight(float value);
    // Copies every dirty value node into its parameter and every dirty texture node into the texture
    // table, clearing the flags; the first node of an index counts.
    void ApplyContainerValues(CPostEffectParamContainer* container);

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

    IMemoryAllocator* allocator = nullptr;
    CDX9GraphicsDevice* device = nullptr;  // counted
    CPostEffectPack pack;
    std::vector<const S_TEXTURE_RECORD*> textureTable;
};

}  // namespace zuno
