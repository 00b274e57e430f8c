// The physically based shaders' base over a shader class T (the plain shader or the fur shader): image-based
// ambient light from one ambient map and up to eight specular maps blended by weights, the number of maps
// and whether the programs are told how many are present chosen by the archive's "MultiAmbientSpecularMap"
// options. The two kinds below differ in their base and in which parameter blocks they take for one
// another. Render thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/resource.h"
#include "engine/render/fur_util_shader.h"
#include "engine/render/shader.h"
#include "engine/render/shader_accessory.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"

namespace zuno {

template <class T>
class CPhysicallyBasedShaderBase : public T {
public:
    static constexpr std::int32_t kAmbientSpecularMaps = 8;
    // Effect parameter kinds: the ambient map, and specular map 0 (kind 6 too, through SetTexture).
    static constexpr std::int32_t kAmbientMapKind = 26;
    static constexpr std::int32_t kSpecularMapKind = 27;
    static constexpr std::int32_t kSpecularMapTextureKind = 6;
    // Offsets of "vAmbParam", "vAmbOccRat", "vAmbSpcWgt" and "nAmbSpcNum" from the first parameter.
    static constexpr std::int32_t kAmbientParameters = 0;
    static constexpr std::int32_t kOcclusionRatios = 1;
    static constexpr std::int32_t kSpecularWeights = 2;
    static constexpr std::int32_t kSpecularCount = 3;

    // A texture held with one reference on the texture set it lies in.
    struct S_HELD_TEXTURE {
        const S_TEXTURE_RECORD* texture = nullptr;
        CDX9TexContext* owner = nullptr;
    };

    ~CPhysicallyBasedShaderBase() override { ReleaseMaps(); }

    // Clears the ambient map through the shader's own SetEffectParameter (a decorated shader's accessories
    // see it) and the eight specular maps, then destroys the shader as T does.
    void Destroy() override {
        this->SetEffectParameter(kAmbientMapKind, nullptr, nullptr);
        for (std::int32_t i = 0; i < kAmbientSpecularMaps; ++i) SetSpecularMap(i, nullptr, nullptr, 0.0f);
        HoldOwner<CCountedResource>(&ambientParameterObject, nullptr);
        T::Destroy();
    }

    bool CommitChanges() override {
        if ((this->flags & CShader::kFlagBlockChanged) != 0) this->ResolveParameterBlock();
        this->RefreshTechnique();
        this->BindTextureAtKind(kAmbientMapKind, 0, environmentTexture.texture);
        for (std::int32_t i = 0; i < mapCount; ++i)
            this->BindTextureAtKind(kSpecularMapKind, i, ambientSpecularMaps[i].texture);
        CShaderParameterTable* table = this->parameterTables[0];
        if (table != nullptr &&
            static_cast<std::int64_t>(table->entryCount) > firstParameter + kSpecularCount) {
            const S_VECTOR4 ambient = {ambientEnabled, scale, specularMipBias, specularTexelScale};
            const S_VECTOR4 occlusion = {1.0f, 0.0f, 1.0f, 0.0f};
            SetShaderParamFloat4(table, firstParameter + kAmbientParameters, &ambient);
            SetShaderParamFloat4(table, firstParameter + kOcclusionRatios, &occlusion);
            if (weightsDirty) {
                MarkShaderConstantRangeDirty(table, firstParameter + kSpecularWeights, 0,
                                             static_cast<std::uint32_t>(weightRegisters));
                weightsDirty = false;
            }
            if (branch != 0) {
                std::int32_t present = 0;
                for (std::int32_t i = 0; i < mapCount; ++i) {
                    if (ambientSpecularMaps[i].texture != nullptr) present = i + 1;
                }
                SetShaderParamInt(table, firstParameter + kSpecularCount, present);
            }
        }
        return T::CommitChanges();
    }

    void SetEffectParameter(std::int32_t kind, const S_TEXTURE_RECORD* texture,
                            CDX9TexContext* owner) override {
        if (kind == kAmbientMapKind) {
            environmentTexture.texture = texture;
            HoldOwner(&environmentTexture.owner, owner);
            ambientEnabled = texture != nullptr ? 1.0f : 0.0f;
        } else if (kind == kSpecularMapKind) {
            SetSpecularMap(0, texture, owner, 1.0f);
        }
    }

    void SetTexture(std::int32_t kind, const S_TEXTURE_RECORD* texture, CDX9TexContext* owner) override {
        if (kind == kSpecularMapTextureKind || kind == kSpecularMapKind) {
            SetSpecularMap(0, texture, owner, 1.0f);
        } else if (kind == kAmbientMapKind) {
            CPhysicallyBasedShaderBase::SetEffectParameter(kind, texture, owner);
        } else {
            this->SetEffectParameter(kind, texture, owner);
        }
    }

    bool InitializeParameters() override {
        if (!T::InitializeParameters()) return false;
        firstParameter = kFirstParameter;
        ReadSpecularMapOptions();
        CShaderParameterTable* table = this->parameterTables[0];
        if (table != nullptr &&
            static_cast<std::int64_t>(table->entryCount) > firstParameter + kSpecularWeights) {
            table->BindArrayKind4(firstParameter + kSpecularWeights, ambientSpecularWeights,
                                  sizeof(ambientSpecularWeights));
        }
        return true;
    }

    // Map i (0 to 7) with its owner and weight; 1 when the weight changed. A new map 0 sets the mip bias
    // and texel scale the programs pick a level with.
    std::int32_t SetSpecularMap(std::int32_t i, const S_TEXTURE_RECORD* texture, CDX9TexContext* owner,
                                float weight) {
        if (i < 0 || i >= kAmbientSpecularMaps) return 0;
        S_HELD_TEXTURE& map = ambientSpecularMaps[i];
        if (i == 0 && texture != map.texture) {
            specularMipBias = texture != nullptr ? static_cast<float>(texture->GetLevelCount()) - 1.0f : 0.0f;
            specularTexelScale =
                texture != nullptr && texture->width != 0 ? 1.0f / static_cast<float>(texture->width) : 0.0f;
        }
        map.texture = texture;
        HoldOwner(&map.owner, owner);
        // Written as a negated equality so that a NaN on either side counts as a change.
        const bool changed = !(weight == ambientSpecularWeights[i]);
        if (changed) weightsDirty = true;
        ambientSpecularWeights[i] = weight;
        return changed ? 1 : 0;
    }

    // The "Count" and "Branch" options of the archive's first "MultiAmbientSpecularMap" entry. The count
    // is held to the eight map slots: a larger one would bind past them.
    void ReadSpecularMapOptions() {
        const CShaderFile* file = this->archive;
        if (file == nullptr) return;
        for (std::uint32_t i = 0; i < file->Header().accessoryCount; ++i) {
            const S_SHADER_ACCESSORY_HEAD* entry = file->Accessory(i);
            if (entry == nullptr ||
                std::strcmp(CShaderFile::AccessoryName(entry), "MultiAmbientSpecularMap") != 0)
                continue;
            std::int32_t value = 0;
            if (FindAccessoryOption(*entry, "Count", &value)) {
                mapCount = static_cast<std::uint16_t>(std::clamp(value, 0, kAmbientSpecularMaps));
                weightRegisters = (mapCount + 3) / 4;
            }
            if (FindAccessoryOption(*entry, "Branch", &value)) branch = value != 0 ? 1 : 0;
            return;
        }
    }

    S_HELD_TEXTURE ambientSpecularMaps[kAmbientSpecularMaps] = {};
    float ambientSpecularWeights[kAmbientSpecularMaps] = {};
    S_HELD_TEXTURE environmentTexture{};  // the ambient map
    float ambientEnabled = 0.0f;
    float scale = 1.0f;  // the ambient scale
    float specularMipBias = 0.0f;
    float specularTexelScale = 0.0f;
    std::uint32_t enableWords[2] = {1, 1};
    std::int32_t firstParameter = 0;   // of "vAmbParam" in the own table
    std::uint16_t mapCount = 0;        // the specular maps bound, "Count"
    std::int32_t weightRegisters = 0;  // float4 registers the weights take
    std::uint16_t branch = 0;          // nonzero: the programs are told the last present map + 1
    bool weightsDirty = false;
    // Nothing attaches one; released with the shader.
    CCountedResource* ambientParameterObject = nullptr;

protected:
    // The fur variant's parameters follow the fur base's fourteen.
    static constexpr std::int32_t kFirstParameter =
        std::is_base_of_v<CFurUtilShader, T> ? static_cast<std::int32_t>(CFurUtilShader::kFurParameterCount)
                                             : 0;

    // A new owner is referenced before the old one is released: they may be the same set.
    template <class R>
    static void HoldOwner(R** held, R* incoming) {
        if (incoming != nullptr) incoming->AddRef();
        if (*held != nullptr) (*held)->Release();
        *held = incoming;
    }

    void ReleaseMaps() {
        HoldOwner<CDX9TexContext>(&environmentTexture.owner, nullptr);
        environmentTexture.texture = nullptr;
        for (S_HELD_TEXTURE& map : ambientSpecularMaps) {
            HoldOwner<CDX9TexContext>(&map.owner, nullptr);
            map.texture = nullptr;
        }
        HoldOwner<CCountedResource>(&ambientParameterObject, nullptr);
    }
};

// Whether the first `words` 32-bit words of two blocks agree, counting only words the archive's blocks hold.
bool CompareBlockWords(const CShaderFile* archive, const std::uint8_t* a, const std::uint8_t* b,
                       std::uint32_t words);

class CPhysicallyBasedStandardShader : public CPhysicallyBasedShaderBase<CShader> {
public:
    // "vAmbParam", "vAmbOccRat", "vAmbSpcWgt" (two float4s), "nAmbSpcNum" from index 0.
    static const S_SHADER_PARAMETER_DESC_NODE* GetParameterDescription();
    // The first four words agree and, in blocks of at least 20 bytes, the fifth.
    bool IsParameterBlockCompatible(const std::uint8_t* a, const std::uint8_t* b) override;
};

class CPhysicallyBasedFurShader : public CPhysicallyBasedShaderBase<CFurUtilShader> {
public:
    // The first three words agree.
    bool IsParameterBlockCompatible(const std::uint8_t* a, const std::uint8_t* b) override;
};

}  // namespace zuno
