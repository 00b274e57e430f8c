/*
 * Supplies environment reflection parameters and picks the environment texture. Setup writes the
 * defaults, and Apply later derives the Fresnel values from the refractive index, falls back to a
 * texture given through SetEffectParameter when the material has none, and passes on the scale
 * stored in the chosen texture. The creator selects between a plain accessory and one with an
 * added matrix, using the same option test for count, size and construction.
 */
#include "engine/render/env_map_accessory.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "engine/core/dx9_texture.h"
#include "engine/core/gt1g_format.h"
#include "engine/render/shader_param_setters.h"

namespace zuno {
namespace {

// The order must match EParameter, with mW2E last: the plain kind takes the first six entries of
// this table and the transform kind takes all seven.
constexpr S_SHADER_PARAMETER_DESC kParameters[] = {
    DescribeAccessoryParameter("cRl", 0x403),     DescribeAccessoryParameter("cF0", 0x403),
    DescribeAccessoryParameter("cRefr", 0x403),   DescribeAccessoryParameter("rRefIdx", 0x403),
    DescribeAccessoryParameter("cRefIdx", 0x400), DescribeAccessoryParameter("cRefl", 0x400),
    DescribeAccessoryParameter("mW2E", 0x30403),
};
constexpr std::uint32_t kPlainCount = 6;
constexpr std::uint32_t kTransformCount = 7;

constexpr S_VECTOR4 kOne = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr S_VECTOR4 kDefaultIndex = {1.4f, 1.4f, 1.4f, 1.0f};
constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// A missing option counts as 0, which selects the plain kind.
bool HasTransform(const S_SHADER_ACCESSORY_HEAD& entry) {
    return GetAccessoryOption(entry, "Transform", 0) != 0;
}

// An index of 1.4 gives 0.4 / 2.4 = 0.167 in the old form and its square, about 0.028, in the
// other.
float FresnelOf(float index, bool oldFresnel) {
    const float f = (index - 1.0f) / (index + 1.0f);
    return oldFresnel ? f : f * f;
}

// Copying the bytes avoids an unaligned or wrongly typed read from the raw block data.
std::uint32_t ReadU32(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

}  // namespace

CEnvMapAccessory::CEnvMapAccessory(const S_SHADER_ACCESSORY_HEAD& entry)
    : CEnvMapAccessory(entry, kParameters, kPlainCount) {}

CEnvMapAccessory::CEnvMapAccessory(const S_SHADER_ACCESSORY_HEAD& entry,
                                   const S_SHADER_PARAMETER_DESC* descriptions, std::uint32_t count)
    : CParameterShaderAccessory(descriptions, count),
      mapType(GetAccessoryOption(entry, "MapType", 0)),
      reflection(GetAccessoryOption(entry, "Reflection", 0)),
      transform(GetAccessoryOption(entry, "Transform", 0)),
      rgbs(GetAccessoryOption(entry, "RGBS", 0)),
      oldFresnel(GetAccessoryOption(entry, "OldFresnel", 0)) {}

bool CEnvMapAccessory::Setup(CShader* shader) {
    CShaderParameterTable* table = GetAccessoryParameterTable(shader);
    if (table == nullptr) return false;
    SetShaderParamFloat4(table, Index(kRefl), &kOne);
    SetShaderParamFloat4(table, Index(kRefr), &kOne);
    SetShaderParamFloat4(table, Index(kRefIdx), &kDefaultIndex);
    SetShaderParamFloat4(table, Index(kRl), &kDefaultIndex);
    return true;
}

// With w equal to 1 the channels are handled separately and the fourth result is the inverse of
// their mean: 1.4, 1.4, 1.4 gives 3 / 4.2 = 0.714. With w = 1.5 the first three results come from
// 1.5 alone and the fourth is 0.667.
S_VECTOR4 CEnvMapAccessory::ComputeFresnel(const S_VECTOR4& index, bool oldFresnel) {
    if (index.w != 1.0f) {
        const float f = FresnelOf(index.w, oldFresnel);
        return {f, f, f, 1.0f / index.w};
    }
    return {FresnelOf(index.x, oldFresnel), FresnelOf(index.y, oldFresnel), FresnelOf(index.z, oldFresnel),
            3.0f / (index.x + index.y + index.z)};
}

float CEnvMapAccessory::GetReflectionScale(const S_TEXTURE_RECORD* record) {
    const std::uint8_t* block = record != nullptr ? record->attributeBlocks : nullptr;
    // The texture loader checked the run of blocks and marked its last one.
    while (block != nullptr) {
        // The tag is put together from two bytes, low byte first, whatever the alignment of the
        // block.
        const std::uint16_t tag = static_cast<std::uint16_t>(block[0] | (block[1] << 8));
        const std::uint8_t words = block[SGt1gAttributeBlockLayout::kCount];
        const std::uint8_t* data = block + SGt1gAttributeBlockLayout::kHeadBytes;
        // At least two words are required because the scale is read from the second one, four
        // bytes into the data.
        if (tag == 0 && words >= 2 && (ReadU32(data) & 1u) != 0) {
            float scale;
            std::memcpy(&scale, data + 4, sizeof(scale));
            return scale;
        }
        if (block[SGt1gAttributeBlockLayout::kLast] != 0) break;
        // The next block starts right after this one's data, whose length is counted in four-byte
        // words; a block with 3 words moves on by 12 bytes past its head.
        block = data + 4u * words;
    }
    return 1.0f;
}

void CEnvMapAccessory::Apply(CShader* shader) {
    CShaderParameterTable* table = GetAccessoryParameterTable(shader);
    if (table == nullptr) return;
    // The Fresnel value is worked out again only when the refractive index has changed and the
    // shader uses cF0; otherwise the stored result stands.
    if (IsUsed(table, Index(kF0)) && IsDirty(table, Index(kRefIdx))) {
        const float* index = table->Entry(Index(kRefIdx)).value.floats;
        const S_VECTOR4 refractiveIndex = {index[0], index[1], index[2], index[3]};
        const S_VECTOR4 fresnel = ComputeFresnel(refractiveIndex, oldFresnel != 0);
        SetShaderParamFloat4(table, Index(kF0), &fresnel);
        // This sits inside the cF0 branch because the fourth value is shared with the Fresnel
        // result just computed.
        if (IsUsed(table, Index(kRRefIdx))) {
            const S_VECTOR4 inverse = {1.0f / refractiveIndex.x, 1.0f / refractiveIndex.y,
                                       1.0f / refractiveIndex.z, fresnel.w};
            SetShaderParamFloat4(table, Index(kRRefIdx), &inverse);
        }
    }

    // A texture from the material takes precedence; the given one is bound to the stage only when
    // the material has none, and it may itself be null.
    const S_TEXTURE_RECORD* environment = FindAccessoryMaterialTexture(shader, kTextureCode);
    if (environment == nullptr) {
        environment = texture.Get();
        SetAccessoryStageTexture(shader, kTextureCode, environment);
    }
    if (environment != nullptr) {
        const float* reflect = table->Entry(Index(kRefl)).value.floats;
        // The reflection colour goes into the first three values, and the fourth carries the
        // texture's own scale, 1 when its blocks hold none.
        const S_VECTOR4 rl = {reflect[0], reflect[1], reflect[2], GetReflectionScale(environment)};
        SetShaderParamFloat4(table, Index(kRl), &rl);
    }
}

void CEnvMapAccessory::SetEffectParameter(std::int32_t kind, const S_TEXTURE_RECORD* given,
                                          CDX9TexContext* owner, CShader*) {
    // Other kinds are ignored, so a call meant for another accessory leaves the kept texture
    // alone.
    if (kind == kTextureCode) texture.Keep(given, owner);
}

CTransformEnvMapAccessory::CTransformEnvMapAccessory(const S_SHADER_ACCESSORY_HEAD& entry)
    : CEnvMapAccessory(entry, kParameters, kTransformCount) {}

bool CTransformEnvMapAccessory::Setup(CShader* shader) {
    // The base set-up must succeed first: it proves that the parameter table exists, and the table
    // is used below without another check.
    if (!CEnvMapAccessory::Setup(shader)) return false;
    worldToEnvironment = kIdentity;
    // The table receives the address of this object's matrix, which ties the binding to the
    // accessory's own storage.
    GetAccessoryParameterTable(shader)->BindArrayKind2(Index(kW2E), &worldToEnvironment,
                                                       sizeof(worldToEnvironment));
    return true;
}

std::int32_t CEnvMapAccessoryCreator::CountParameters(const S_SHADER_ACCESSORY_HEAD& entry) const {
    return HasTransform(entry) ? kTransformCount : kPlainCount;
}

std::int32_t CEnvMapAccessoryCreator::GetSize(const S_SHADER_ACCESSORY_HEAD& entry) const {
    return HasTransform(entry) ? sizeof(CTransformEnvMapAccessory) : sizeof(CEnvMapAccessory);
}

CShaderAccessory* CEnvMapAccessoryCreator::Create(void* buffer, const S_SHADER_ACCESSORY_HEAD& entry) const {
    std::int32_t value = 0;
    // The values found here are dropped, as the loop only tests presence; the constructor reads
    // the options again. OldFresnel is not in the list because it may be absent and then counts as
    // 0.
    for (const char* key : {"MapType", "Reflection", "Transform", "RGBS"}) {
        if (!FindAccessoryOption(entry, key, &value)) return nullptr;
    }
    if (HasTransform(entry)) return new (buffer) CTransformEnvMapAccessory(entry);
    return new (buffer) CEnvMapAccessory(entry);
}

}  // namespace zuno
