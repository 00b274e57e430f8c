/*
 * Supplies shader accessories, which add parameters and stage textures to a shader, and the
 * creators that build them. A creator reports the parameter count and byte size for an accessory
 * entry, then constructs the object in a buffer given by the caller. Setup writes default
 * parameter values, SetEffectParameter stores textures together with their owning set, and Apply
 * puts the textures on the shader's stages. The environment map's Apply also derives some
 * parameters from others.
 */
#include "game/render/game_accessories.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <new>

#include "engine/core/dx9_tex_context.h"
#include "engine/render/shader.h"
#include "engine/render/shader_param_setters.h"

namespace {

using zuno::DescribeAccessoryParameter;
using zuno::S_SHADER_ACCESSORY_HEAD;
using zuno::S_SHADER_PARAMETER_DESC;
using zuno::S_TEXTURE_RECORD;
using zuno::S_VECTOR4;

// Descriptor words: type in bits 8-15 (1 to 4 floats), stages in bits 0-7 (1 vertex, 2 pixel).
constexpr S_SHADER_PARAMETER_DESC kRampParameters[] = {
    DescribeAccessoryParameter("spScale", 0x202),
    DescribeAccessoryParameter("maskRotCS", 0x202),
    DescribeAccessoryParameter("maskScale", 0x102),
};
// 0x102 is one float for the pixel stage.
constexpr S_SHADER_PARAMETER_DESC kRepParameters[] = {DescribeAccessoryParameter("albedoUVScale", 0x102)};
constexpr S_SHADER_PARAMETER_DESC kRgParameters[] = {
    DescribeAccessoryParameter("fFluxaThreshold", 0x102),
    DescribeAccessoryParameter("fFluxaAdditionalTexThreshold", 0x102),
    DescribeAccessoryParameter("fAdditionalTexUVScale", 0x102),
    DescribeAccessoryParameter("f2FluxaAdditionalTexOffset", 0x202),
    DescribeAccessoryParameter("f3FluxaEmissive", 0x302),
    DescribeAccessoryParameter("f3FluxaMaskBlendScale", 0x302),
};
// 0x402 is four floats for the pixel stage.
constexpr S_SHADER_PARAMETER_DESC kTearsParameters[] = {
    DescribeAccessoryParameter("clTears", 0x402),
    DescribeAccessoryParameter("uvTransform", 0x402),
};
// These catch a table whose length no longer matches its class's count, but not a changed order,
// which would send values to the wrong parameter because the code addresses them by index.
static_assert(std::size(kRampParameters) == CVHRampAccessory::kParameterCount);
static_assert(std::size(kRepParameters) == CRepAccessory::kParameterCount);
static_assert(std::size(kRgParameters) == CRgAccessory::kParameterCount);
static_assert(std::size(kTearsParameters) == CTearsDropAccessory::kParameterCount);

constexpr std::int32_t kEnvMapTransformParameters = 7;

// The parameter count and the size both use this test, so they agree about the same entry.
bool HasTransform(const S_SHADER_ACCESSORY_HEAD& entry) {
    return zuno::GetAccessoryOption(entry, "Transform", 0) != 0;
}

// The size an archive was laid out for, or the object's own when that is larger.
template <class TAccessory>
std::int32_t SizeFor(std::int32_t reported) {
    // Create constructs the object in a buffer of this size, so a smaller reported size must not
    // win: 64 reported for an 80-byte object gives 80.
    return std::max(reported, static_cast<std::int32_t>(sizeof(TAccessory)));
}

// A texture is kept only together with the set that owns it.
void KeepOwned(zuno::CAccessoryTexture* pair, const S_TEXTURE_RECORD* texture, zuno::CDX9TexContext* owner) {
    // Without an owner a null texture is passed on, rather than a pointer whose lifetime nobody
    // holds.
    pair->Keep(owner != nullptr ? texture : nullptr, owner);
}

}  // namespace

void CGameEnvMapAccessory::Apply(zuno::CShader* shader) {
    zuno::CShaderParameterTable* table = zuno::GetAccessoryParameterTable(shader);
    if (table == nullptr) return;
    // The Fresnel term follows the refractive index only when the index changed and a program reads it.
    if (IsUsed(table, Index(kF0)) && IsDirty(table, Index(kRefIdx))) {
        const float* index = table->Entry(Index(kRefIdx)).value.floats;
        const float x = index[0];
        const float y = index[1];
        const float z = index[2];
        // Built from the index's y, with x and z passed through: for y = 1.5 the first two values
        // are 0.5 and 0.25.
        const S_VECTOR4 fresnel = {y - 1.0f, 1.0f - y / 2.0f, x, z};
        zuno::SetShaderParamFloat4(table, Index(kF0), &fresnel);
        if (IsUsed(table, Index(kRRefIdx))) {
            // The fourth value is z itself, not an inverse.
            const S_VECTOR4 inverse = {1.0f / x, 1.0f / y, 1.0f / z, z};
            zuno::SetShaderParamFloat4(table, Index(kRRefIdx), &inverse);
        }
    }
    const float* reflect = table->Entry(Index(kRefl)).value.floats;
    // Takes the first three values from kRefl but keeps kRl's own fourth: (0.2, 0.3, 0.4) with a
    // fourth value of 5 gives (0.2, 0.3, 0.4, 5).
    const S_VECTOR4 rl = {reflect[0], reflect[1], reflect[2], table->Entry(Index(kRl)).value.floats[3]};
    zuno::SetShaderParamFloat4(table, Index(kRl), &rl);
    zuno::SetAccessoryStageTexture(shader, kTextureCode, GivenTexture());
}

CVHRampAccessory::CVHRampAccessory(std::int32_t additionalMask)
    : CParameterShaderAccessory(kRampParameters, kParameterCount), additionalMask(additionalMask) {}

// Writes starting values for the three parameters, each with as many floats as its descriptor
// declares; false when the shader has no parameter table.
bool CVHRampAccessory::Setup(zuno::CShader* shader) {
    zuno::CShaderParameterTable* table = zuno::GetAccessoryParameterTable(shader);
    if (table == nullptr) return false;
    zuno::SetShaderParamFloat2(table, Index(kSpScale), 10.0f, 0.1f);
    zuno::SetShaderParamFloat2(table, Index(kMaskRotCS), 1.0f, 0.0f);
    const float one = 1.0f;
    zuno::SetShaderParamFloats(table, Index(kMaskScale), &one, 1);
    return true;
}

// A ramp stored by SetEffectParameter takes precedence over the material's own.
void CVHRampAccessory::Apply(zuno::CShader* shader) {
    if (ramp.Get() != nullptr) {
        zuno::SetAccessoryStageTexture(shader, kRampCode, ramp.Get());
    } else {
        // The material's own ramp: its first binding entry of a ramp kind. SetMaterialBlock keeps no
        // block of more than 16 entries or with more stage entries than entries.
        const zuno::S_MATERIAL_BLOCK& block = shader->materialBlock;
        // Stage entries come first and are skipped: with 3 of them among 5 entries, entries 3 and
        // 4 are searched. When none matches, the ramp stage is not touched.
        for (std::uint32_t i = block.stageCount; i < block.entryCount; ++i) {
            const zuno::S_MATERIAL_TEXTURE_ENTRY& entry = block.entries[i];
            if (entry.primaryCode != 16 && entry.primaryCode != 128 && entry.primaryCode != kRampCode)
                continue;
            const zuno::CDX9TexContext* set = shader->textureSet;
            // A shader without a texture set still has its ramp stage set, with a null texture.
            const S_TEXTURE_RECORD* texture =
                set != nullptr ? set->GetRecord(static_cast<std::uint16_t>(entry.textureIndex)) : nullptr;
            // Bound under kRampCode whichever of the three codes the entry carried.
            zuno::SetAccessoryStageTexture(shader, kRampCode, texture);
            break;
        }
    }
    // The mask stage is set even when no mask was given, but not at all when the option is 0.
    if (additionalMask != 0) zuno::SetAccessoryStageTexture(shader, kMaskCode, mask.Get());
}

// Sorts a texture into ramp or mask by its kind and ignores other kinds. The ramp kinds are the
// same three that Apply looks for in the material block.
void CVHRampAccessory::SetEffectParameter(std::int32_t kind, const S_TEXTURE_RECORD* texture,
                                          zuno::CDX9TexContext* owner, zuno::CShader*) {
    switch (kind) {
        case 16:
        case 128:
        case kRampCode:
            KeepOwned(&ramp, texture, owner);
            break;
        case 129:
        case kMaskCode:
            KeepOwned(&mask, texture, owner);
            break;
        default:
            break;
    }
}

// Writes 1 to the parameter at index 0 and leaves the rest alone. The tables of CRepAccessory and
// CRgAccessory, which build on this class, both start with a one-float parameter, and a new first
// entry would receive the value instead.
bool CAccessorySetupScalarOne::Setup(zuno::CShader* shader) {
    zuno::CShaderParameterTable* table = zuno::GetAccessoryParameterTable(shader);
    if (table == nullptr) return false;
    const float one = 1.0f;
    zuno::SetShaderParamFloats(table, Index(0), &one, 1);
    return true;
}

CRepAccessory::CRepAccessory() : CAccessorySetupScalarOne(kRepParameters, kParameterCount) {}

void CRepAccessory::Apply(zuno::CShader* shader) {
    // There is no fallback to the material here: the stage gets whatever texture is held.
    zuno::SetAccessoryStageTexture(shader, kTextureCode, texture.Get());
}

void CRepAccessory::SetEffectParameter(std::int32_t kind, const S_TEXTURE_RECORD* given,
                                       zuno::CDX9TexContext* owner, zuno::CShader*) {
    // Other kinds leave the held texture as it was.
    if (kind == kTextureCode) KeepOwned(&texture, given, owner);
}

CRgAccessory::CRgAccessory() : CAccessorySetupScalarOne(kRgParameters, kParameterCount) {}

// Its first parameter has four floats, so it builds on the plain parameter base and not on the
// one-float setup.
CTearsDropAccessory::CTearsDropAccessory() : CParameterShaderAccessory(kTearsParameters, kParameterCount) {}

std::int32_t CGameEnvMapAccessoryCreator::CountParameters(const S_SHADER_ACCESSORY_HEAD& entry) const {
    // Without a transform the parameters end at kRefl, hence its index plus one.
    return HasTransform(entry) ? kEnvMapTransformParameters : CGameEnvMapAccessory::kRefl + 1;
}

std::int32_t CGameEnvMapAccessoryCreator::GetSize(const S_SHADER_ACCESSORY_HEAD& entry) const {
    // The transform form reports a size of its own, which is still raised to the object's size if
    // needed.
    return SizeFor<CGameEnvMapAccessory>(HasTransform(entry) ? kTransformReportedBytes : kReportedBytes);
}

zuno::CShaderAccessory* CGameEnvMapAccessoryCreator::Create(void* buffer,
                                                            const S_SHADER_ACCESSORY_HEAD& entry) const {
    std::int32_t value = 0;
    // All four options must be present, whatever their values: Transform set to 0 passes,
    // Transform left out makes Create return null before the buffer is touched. The values are
    // dropped because the constructor receives the entry itself.
    for (const char* key : {"MapType", "Reflection", "Transform", "RGBS"}) {
        if (!zuno::FindAccessoryOption(entry, key, &value)) return nullptr;
    }
    return new (buffer) CGameEnvMapAccessory(entry);
}

std::int32_t CVHRampAccessoryCreator::CountParameters(const S_SHADER_ACCESSORY_HEAD&) const {
    return CVHRampAccessory::kParameterCount;
}

std::int32_t CVHRampAccessoryCreator::GetSize(const S_SHADER_ACCESSORY_HEAD&) const {
    return SizeFor<CVHRampAccessory>(kReportedBytes);
}

zuno::CShaderAccessory* CVHRampAccessoryCreator::Create(void* buffer,
                                                        const S_SHADER_ACCESSORY_HEAD& entry) const {
    std::int32_t additionalMask = 0;
    // A missing option refuses the accessory, while a present 0 is accepted and turns the mask
    // stage off in Apply.
    if (!zuno::FindAccessoryOption(entry, "AdditionalMask", &additionalMask)) return nullptr;
    return new (buffer) CVHRampAccessory(additionalMask);
}

std::int32_t CRepAccessoryCreator::CountParameters(const S_SHADER_ACCESSORY_HEAD&) const {
    return CRepAccessory::kParameterCount;
}

std::int32_t CRepAccessoryCreator::GetSize(const S_SHADER_ACCESSORY_HEAD&) const {
    return SizeFor<CRepAccessory>(kReportedBytes);
}

// No option is read, so unlike the two creators above it has no refusal path. The buffer must hold
// at least GetSize bytes.
zuno::CShaderAccessory* CRepAccessoryCreator::Create(void* buffer, const S_SHADER_ACCESSORY_HEAD&) const {
    return new (buffer) CRepAccessory();
}

std::int32_t CRgAccessoryCreator::CountParameters(const S_SHADER_ACCESSORY_HEAD&) const {
    return CRgAccessory::kParameterCount;
}

// The size does not depend on the entry, as this accessory has a single layout.
std::int32_t CRgAccessoryCreator::GetSize(const S_SHADER_ACCESSORY_HEAD&) const {
    return SizeFor<CRgAccessory>(kReportedBytes);
}

zuno::CShaderAccessory* CRgAccessoryCreator::Create(void* buffer, const S_SHADER_ACCESSORY_HEAD&) const {
    return new (buffer) CRgAccessory();
}

std::int32_t CTearsDropAccessoryCreator::CountParameters(const S_SHADER_ACCESSORY_HEAD&) const {
    return CTearsDropAccessory::kParameterCount;
}

std::int32_t CTearsDropAccessoryCreator::GetSize(const S_SHADER_ACCESSORY_HEAD&) const {
    return SizeFor<CTearsDropAccessory>(kReportedBytes);
}

// Constructs in place, so the memory remains the caller's to provide and free.
zuno::CShaderAccessory* CTearsDropAccessoryCreator::Create(void* buffer,
                                                           const S_SHADER_ACCESSORY_HEAD&) const {
    return new (buffer) CTearsDropAccessory();
}
