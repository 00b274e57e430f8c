/*
 * Draws with blending switched on, using bone matrices, three further matrices and one texture on
 * stage 0. GetPassCount and EndPasses bracket the drawing: the first saves and replaces the
 * device's blend state and the second puts it back, so they must be paired. CommitChanges belongs
 * between them, once the parameters and texture are set.
 */
#include "engine/render/motion_blur_shader.h"

#include <cstring>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "engine/render/physically_based_shader_base.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"

namespace zuno {

CMotionBlurShader::~CMotionBlurShader() {
    SetTexture(nullptr);
}

void CMotionBlurShader::Destroy() {
    SetTexture(nullptr);
    CShader::Destroy();
}

void CMotionBlurShader::SetTexture(CDX9Texture* value) {
    // Taking the new reference first keeps the texture alive when the same one is set again.
    if (value != nullptr) value->AddRef();
    if (texture != nullptr) texture->Release();
    texture = value;
}

bool CMotionBlurShader::InitializeParameters() {
    CShaderParameterTable* table = parameterTables[0];
    // A table with fewer than four entries is left unbound and still counts as success.
    if (table == nullptr || table->entryCount < 4) return true;
    table->BindArrayKind2(0, boneMatrices, sizeof boneMatrices);
    for (std::int32_t i = 0; i < 3; ++i) table->BindArrayKind4(1 + i, &matrices[i], sizeof matrices[i]);
    return true;
}

void CMotionBlurShader::SetBoneMatrices(const S_VECTOR4* bones, std::int32_t count) {
    CShaderParameterTable* table = parameterTables[0];
    if (table == nullptr || table->entryCount < 1 || bones == nullptr || count <= 0 || count > kMaxBones)
        return;
    // Each bone takes 48 bytes, three float4 of 16, so 20 bones bind 960 bytes and mark 60 vectors
    // dirty. A rejected count leaves the earlier binding in place.
    table->BindArrayKind4(0, const_cast<S_VECTOR4*>(bones), static_cast<std::uint32_t>(count) * 48u);
    MarkShaderConstantRangeDirty(table, 0, 0, static_cast<std::uint32_t>(3 * count));
}

// More than a query: a second call before EndPasses would overwrite the saved state with this
// shader's own.
std::int32_t CMotionBlurShader::GetPassCount() {
    for (std::int32_t stage = 0; stage < kSamplerStages; ++stage) device->SetTexture(stage, nullptr);
    savedAlphaBlend = device->GetAlphaBlendEnable(0);
    savedBlendWord = device->GetBlendState();
    device->SetAlphaBlendEnable(0, 1);
    device->SetBlendState(kBlendWord);
    return 1;
}

void CMotionBlurShader::EndPasses() {
    device->SetAlphaBlendEnable(0, savedAlphaBlend);
    device->SetBlendState(savedBlendWord);
}

bool CMotionBlurShader::CommitChanges() {
    if (stateManager == nullptr) return false;
    // The block is resolved and the programs applied before the constants are committed; a
    // negative current pass selects pass 0.
    if ((flags & kFlagBlockChanged) != 0) ResolveParameterBlock();
    if ((flags & kFlagMakePrograms) != 0) ApplyPassPrograms(currentPass >= 0 ? currentPass : 0);
    device->SetTexture(0, texture != nullptr ? texture->GetRecord() : nullptr);
    stateManager->CommitConstants();
    return true;
}

bool CMotionBlurShader::IsParameterBlockCompatible(const std::uint8_t* a, const std::uint8_t* b) {
    return CompareBlockWords(archive, a, b, 1);
}

}  // namespace zuno
