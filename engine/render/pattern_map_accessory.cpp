/*
 * Feeds a projected texture and its blend values to a shader. Setup binds the matrix and plane
 * values to the parameter table, OnRegister finds the texture's sampler in the pass's binding
 * description, and SetEffectParameter keeps the texture that Apply sets on that sampler.
 * BuildPatternMatrix is a static helper that touches no member, so its caller has to store the
 * result in worldToPattern.
 */
#include "engine/render/pattern_map_accessory.h"

#include <new>

#include "engine/render/shader_param_setters.h"
#include "platform/d3d9/d3dx9_math.h"

namespace zuno {
namespace {

// The order must match EParameter, because Index() picks a description by its position, and kCount
// must match the number of rows.
constexpr S_SHADER_PARAMETER_DESC kParameters[] = {
    DescribeAccessoryParameter("mW2Pt", 0x703),
    DescribeAccessoryParameter("fPtn", 0x102),
    DescribeAccessoryParameter("fPtnPlSub", 0x20402),
    DescribeAccessoryParameter("fPtn1", 0x202),
};
constexpr std::uint32_t kCount = 4;

constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

S_MATRIX44* Multiply(S_MATRIX44* out, const S_MATRIX44* a, const S_MATRIX44* b) {
    d3d9::D3DXMatrixMultiply(reinterpret_cast<d3d9::D3DXMATRIX*>(out),
                             reinterpret_cast<const d3d9::D3DXMATRIX*>(a),
                             reinterpret_cast<const d3d9::D3DXMATRIX*>(b));
    return out;
}

}  // namespace

CPatternMapAccessory::CPatternMapAccessory(const S_SHADER_ACCESSORY_HEAD& entry)
    : CParameterShaderAccessory(kParameters, kCount), mapType(GetAccessoryOption(entry, "MapType", 0)) {}

bool CPatternMapAccessory::Setup(CShader* shader) {
    CShaderParameterTable* table = GetAccessoryParameterTable(shader);
    if (table == nullptr) return false;
    // Setup puts the defaults back (identity matrix, "fPtn" of 1, zero plane values), so anything
    // stored in these members earlier is lost.
    worldToPattern = kIdentity;
    table->BindArrayKind2(Index(kW2Pt), &worldToPattern, sizeof(worldToPattern));
    const float one = 1.0f;
    SetShaderParamFloats(table, Index(kPattern), &one, 1);
    planeSub[0] = {};
    planeSub[1] = {};
    table->BindArrayKind2(Index(kPlaneSub), planeSub, sizeof(planeSub));
    return true;
}

void CPatternMapAccessory::Apply(CShader* shader) {
    CShaderParameterTable* table = GetAccessoryParameterTable(shader);
    if (table == nullptr) return;
    // "fPtn1" repeats x and y of the first plane value, so it is refreshed only while "fPtnPlSub"
    // is dirty; changing planeSub without marking it dirty leaves "fPtn1" stale.
    if (IsUsed(table, Index(kPattern1)) && IsDirty(table, Index(kPlaneSub))) {
        SetShaderParamFloat2(table, Index(kPattern1), planeSub[0].x, planeSub[0].y);
    }
    SetAccessorySamplerTexture(shader, sampler, texture.Get());
}

void CPatternMapAccessory::OnRegister(CShader* shader) {
    const S_SHADER_BINDING_HEAD* description = GetAccessoryBindingDescription(shader);
    if (description == nullptr) return;
    const auto* entries = reinterpret_cast<const S_SHADER_BINDING_ENTRY*>(description + 1);
    // The first entry with the texture's code decides; without one, sampler keeps its earlier
    // value, which starts as -1.
    for (std::uint32_t i = 0; i < description->entryCount; ++i) {
        if (entries[i].primaryCode != kTextureCode) continue;
        const std::int32_t word = entries[i].samplerWord;
        sampler = word < 0 ? -1 : (word & kSamplerWordStageFlag) != 0 ? 64 - word : word;
        return;
    }
}

void CPatternMapAccessory::SetEffectParameter(std::int32_t kind, const S_TEXTURE_RECORD* given,
                                              CDX9TexContext* owner, CShader*) {
    if (kind == kTextureCode) texture.Keep(given, owner);
}

S_MATRIX44* CPatternMapAccessory::BuildPatternMatrix(S_MATRIX44* out, const S_VECTOR4* centre, float width,
                                                     const S_MATRIX44* vp, float height, float offsetU,
                                                     float offsetV) {
    // Leaves out the matrix's fourth row and centre->w, so the centre is transformed as a
    // direction, without translation.
    const auto column = [vp, centre](int c) {
        return centre->x * vp->m[0][c] + centre->y * vp->m[1][c] + centre->z * vp->m[2][c];
    };
    const float t = column(2);
    // Vectors are rows here, so x becomes -x + z * column(0) / t. The centre, with x = column(0)
    // and z = t, lands on 0. t is a divisor and must not be zero.
    const S_MATRIX44 flatten = {{{-1.0f, 0.0f, 0.0f, 0.0f},
                                 {0.0f, -1.0f, 0.0f, 0.0f},
                                 {column(0) / t, column(1) / t, t < 0.0f ? -1.0f : 1.0f, 0.0f},
                                 {0.0f, 0.0f, 0.0f, 1.0f}}};
    // Maps the flattened extent to texture space with the centre at 0.5: with a width of 100 and
    // no offset, x = 25 gives 0.25 + 0.5 = 0.75.
    const S_MATRIX44 scaleOffset = {{{1.0f / width, 0.0f, 0.0f, 0.0f},
                                     {0.0f, 1.0f / height, 0.0f, 0.0f},
                                     {0.0f, 0.0f, 1.0f, 0.0f},
                                     {offsetU + 0.5f, offsetV + 0.5f, 0.0f, 1.0f}}};
    S_MATRIX44 projected;
    Multiply(&projected, vp, &flatten);
    return Multiply(out, &projected, &scaleOffset);
}

std::int32_t CPatternMapAccessoryCreator::CountParameters(const S_SHADER_ACCESSORY_HEAD&) const {
    return kCount;
}

std::int32_t CPatternMapAccessoryCreator::GetSize(const S_SHADER_ACCESSORY_HEAD&) const {
    return sizeof(CPatternMapAccessory);
}

CShaderAccessory* CPatternMapAccessoryCreator::Create(void* buffer,
                                                      const S_SHADER_ACCESSORY_HEAD& entry) const {
    std::int32_t mapType = 0;
    // The constructor reads the option again with a default of 0, but an entry lacking it is
    // already turned away here.
    if (!FindAccessoryOption(entry, "MapType", &mapType)) return nullptr;
    return new (buffer) CPatternMapAccessory(entry);
}

}  // namespace zuno
