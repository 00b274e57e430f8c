// Texture animation accessories: per texture channel a scroll (speed u, speed v, start u, start v) and a
// flip-book (columns, rows, seconds per frame, start frame), turned each draw into the channel's texture
// coordinate offset in the state manager's coordinate transforms. "TexAnimationAll" animates every channel;
// the twelve one-channel accessories animate one.
#pragma once

#include <cstdint>

#include "engine/render/shader_accessory.h"

namespace zuno {

// Channels in the order of the one-channel creators' types.
enum ETextureAnimationChannel : std::int32_t {
    kTexAnimColor0 = 0,  // to 3
    kTexAnimNormal = 4,
    kTexAnimShader0 = 5,  // to 8
    kTexAnimEmissive = 9,
    kTexAnimGlossiness = 10,
    kTexAnimOcclusion = 11,
    kTexAnimChannelCount = 12,
};

// Writes the animated offset of one channel into its coordinate register r (0 to 7): state-manager
// parameter 14 + r / 2 holds two registers, the even one in its first half. time is the timer's (x, y, z).
void AnimateTextureChannel(CShaderParameterTable* state, std::int32_t r, const float* time,
                           const float* scroll, const float* flipBook);
// The (u, v) offset alone.
void ComputeTextureAnimation(const float* time, const float* scroll, const float* flipBook, float* u,
                             float* v);

class CGeneralTexAnimationAccessory : public CParameterShaderAccessory {
public:
    CGeneralTexAnimationAccessory();

    bool Setup(CShader* shader) override;
    void Apply(CShader* shader) override;
    // Colour channels take the material's stages in order, the others the register words of the binding
    // description's entries of their codes.
    void OnRegister(CShader* shader) override;

    std::int32_t registers[kTexAnimChannelCount];  // coordinate register per channel, -1 none
};

// One channel, 0 to 11.
class CTextureAnimationAccessory : public CParameterShaderAccessory {
public:
    enum EParameter : std::int32_t { kScroll = 0, kFlipBook = 1 };

    bool Setup(CShader* shader) override;
    void Apply(CShader* shader) override;

    std::int32_t channel;
    std::int32_t coordinateRegister;  // -1 none

protected:
    CTextureAnimationAccessory(std::int32_t channel, std::int32_t coordinateRegister);
};

// Colour channel k animates coordinate register k; both of its parameters start at zero.
template <std::int32_t K>
class CColorTexAnimationAccTemplate : public CTextureAnimationAccessory {
public:
    CColorTexAnimationAccTemplate() : CTextureAnimationAccessory(kTexAnimColor0 + K, K) {}

    bool Setup(CShader* shader) override;
};

// The channel of binding code N takes its register from the first binding-description entry of that code
// (for occlusion, code 5 or 11); its flip-book keeps the value it has.
template <std::uint16_t N>
class CShaderTexAnimationAccTemplate : public CTextureAnimationAccessory {
public:
    explicit CShaderTexAnimationAccTemplate(std::int32_t channel) : CTextureAnimationAccessory(channel, -1) {}

    void OnRegister(CShader* shader) override;
};

class CGeneralTextureAnimationAccessoryCreator : public CShaderAccessoryCreator {
public:
    CGeneralTextureAnimationAccessoryCreator() : CShaderAccessoryCreator("TexAnimationAll") {}

    std::int32_t CountParameters(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    std::int32_t GetSize(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    CShaderAccessory* Create(void* buffer, const S_SHADER_ACCESSORY_HEAD& entry) const override;
};

class CTextureAnimationAccessoryCreator : public CShaderAccessoryCreator {
public:
    // "TexAnimationColor0" .. "TexAnimationOcclusionMap" for channels 0 to 11.
    static const char* GetChannelName(std::int32_t channel);

    explicit CTextureAnimationAccessoryCreator(std::int32_t channel);

    std::int32_t CountParameters(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    std::int32_t GetSize(const S_SHADER_ACCESSORY_HEAD& entry) const override;
    CShaderAccessory* Create(void* buffer, const S_SHADER_ACCESSORY_HEAD& entry) const override;

    // Registers the twelve one-channel creators once; ReleaseAll unregisters them.
    static void RegisterAll();
    static void ReleaseAll();

    std::int32_t channel;
};

}  // namespace zuno
