// The game's own material accessories for the character shaders: its environment map (registered under
// the engine's "EnvMap" name, so whichever creator was registered later wins), a ramp texture with an
// optional mask, an albedo texture, the additional-texture and emissive parameters, and tear drops.
// Each creator reports the size the archives were laid out for; where the object is larger with 64-bit
// pointers the larger of the two is reported, as the shader's block must hold the object.
#pragma once

#include <cstdint>

#include "engine/render/env_map_accessory.h"
#include "engine/render/shader_accessory.h"

// The engine's environment map with the game's own Fresnel encoding and reflection colour; its options
// are read at creation but only name the archive's program variants.
class CGameEnvMapAccessory : public zuno::CEnvMapAccessory {
public:
    explicit CGameEnvMapAccessory(const zuno::S_SHADER_ACCESSORY_HEAD& entry) : CEnvMapAccessory(entry) {}

    void Apply(zuno::CShader* shader) override;
};

// A ramp texture looked up by the programs, and an optional mask over it.
class CVHRampAccessory : public zuno::CParameterShaderAccessory {
public:
    enum EParameter : std::int32_t { kSpScale = 0, kMaskRotCS, kMaskScale, kParameterCount };
    static constexpr std::uint16_t kRampCode = 134;
    static constexpr std::uint16_t kMaskCode = 135;

    explicit CVHRampAccessory(std::int32_t additionalMask);

    bool Setup(zuno::CShader* shader) override;
    void Apply(zuno::CShader* shader) override;
    // Kinds 16, 128 and 134 give the ramp, 129 and 135 the mask; a texture without its set is kept as none.
    void SetEffectParameter(std::int32_t kind, const zuno::S_TEXTURE_RECORD* texture,
                            zuno::CDX9TexContext* owner, zuno::CShader* shader) override;

    const zuno::S_TEXTURE_RECORD* GetRamp() const { return ramp.Get(); }
    const zuno::S_TEXTURE_RECORD* GetMask() const { return mask.Get(); }

    // Option "AdditionalMask": non-zero binds the mask.
    std::int32_t additionalMask;

private:
    zuno::CAccessoryTexture ramp;
    zuno::CAccessoryTexture mask;
};

// The shared set-up of the accessories whose first parameter starts at 1.0.
class CAccessorySetupScalarOne : public zuno::CParameterShaderAccessory {
public:
    using CParameterShaderAccessory::CParameterShaderAccessory;

    bool Setup(zuno::CShader* shader) override;
};

// An albedo texture and its coordinate scale.
class CRepAccessory : public CAccessorySetupScalarOne {
public:
    enum EParameter : std::int32_t { kAlbedoUVScale = 0, kParameterCount };
    static constexpr std::uint16_t kTextureCode = 130;

    CRepAccessory();

    void Apply(zuno::CShader* shader) override;
    // Kind 130 only; a texture without its set is kept as none.
    void SetEffectParameter(std::int32_t kind, const zuno::S_TEXTURE_RECORD* texture,
                            zuno::CDX9TexContext* owner, zuno::CShader* shader) override;

    const zuno::S_TEXTURE_RECORD* GetTexture() const { return texture.Get(); }

private:
    zuno::CAccessoryTexture texture;
};

// The pixel parameters of the additional-texture and emissive effect. Its two texture pairs are part of
// the record but no operation gives them textures.
class CRgAccessory : public CAccessorySetupScalarOne {
public:
    enum EParameter : std::int32_t {
        kFluxaThreshold = 0,
        kFluxaAdditionalTexThreshold,
        kAdditionalTexUVScale,
        kFluxaAdditionalTexOffset,
        kFluxaEmissive,
        kFluxaMaskBlendScale,
        kParameterCount
    };

    CRgAccessory();

private:
    zuno::CAccessoryTexture first;
    zuno::CAccessoryTexture second;
};

// The tear colour and its texture coordinate transform; the material sets both.
class CTearsDropAccessory : public zuno::CParameterShaderAccessory {
public:
    enum EParameter : std::int32_t { kTears = 0, kUvTransform, kParameterCount };

    CTearsDropAccessory();
};

class CGameEnvMapAccessoryCreator : public zuno::CShaderAccessoryCreator {
public:
    static constexpr std::int32_t kReportedBytes = 48;
    static constexpr std::int32_t kTransformReportedBytes = 128;

    CGameEnvMapAccessoryCreator() : CShaderAccessoryCreator("EnvMap") {}

    // Seven with a non-zero "Transform" (the seventh is reserved, never linked), else six.
    std::int32_t CountParameters(const zuno::S_SHADER_ACCESSORY_HEAD& entry) const override;
    std::int32_t GetSize(const zuno::S_SHADER_ACCESSORY_HEAD& entry) const override;
    // Null unless "MapType", "Reflection", "Transform" and "RGBS" are all given.
    zuno::CShaderAccessory* Create(void* buffer, const zuno::S_SHADER_ACCESSORY_HEAD& entry) const override;
};

class CVHRampAccessoryCreator : public zuno::CShaderAccessoryCreator {
public:
    static constexpr std::int32_t kReportedBytes = 48;

    CVHRampAccessoryCreator() : CShaderAccessoryCreator("VHRamp") {}

    std::int32_t CountParameters(const zuno::S_SHADER_ACCESSORY_HEAD& entry) const override;
    std::int32_t GetSize(const zuno::S_SHADER_ACCESSORY_HEAD& entry) const override;
    // Null unless "AdditionalMask" is given.
    zuno::CShaderAccessory* Create(void* buffer, const zuno::S_SHADER_ACCESSORY_HEAD& entry) const override;
};

class CRepAccessoryCreator : public zuno::CShaderAccessoryCreator {
public:
    static constexpr std::int32_t kReportedBytes = 36;

    CRepAccessoryCreator() : CShaderAccessoryCreator("Rep") {}

    std::int32_t CountParameters(const zuno::S_SHADER_ACCESSORY_HEAD& entry) const override;
    std::int32_t GetSize(const zuno::S_SHADER_ACCESSORY_HEAD& entry) const override;
    zuno::CShaderAccessory* Create(void* buffer, const zuno::S_SHADER_ACCESSORY_HEAD& entry) const override;
};

class CRgAccessoryCreator : public zuno::CShaderAccessoryCreator {
public:
    static constexpr std::int32_t kReportedBytes = 44;

    CRgAccessoryCreator() : CShaderAccessoryCreator("Rg") {}

    std::int32_t CountParameters(const zuno::S_SHADER_ACCESSORY_HEAD& entry) const override;
    std::int32_t GetSize(const zuno::S_SHADER_ACCESSORY_HEAD& entry) const override;
    zuno::CShaderAccessory* Create(void* buffer, const zuno::S_SHADER_ACCESSORY_HEAD& entry) const override;
};

class CTearsDropAccessoryCreator : public zuno::CShaderAccessoryCreator {
public:
    static constexpr std::int32_t kReportedBytes = 28;

    CTearsDropAccessoryCreator() : CShaderAccessoryCreator("TearsDrop") {}

    std::int32_t CountParameters(const zuno::S_SHADER_ACCESSORY_HEAD& entry) const override;
    std::int32_t GetSize(const zuno::S_SHADER_ACCESSORY_HEAD& entry) const override;
    zuno::CShaderAccessory* Create(void* buffer, const zuno::S_SHADER_ACCESSORY_HEAD& entry) const override;
};
