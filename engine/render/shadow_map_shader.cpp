/*
 * Selects the shadow caster programs and their parameters for whichever shadow pass is running.
 * GetPassCount and Begin set the alpha and format keys through SetKey, which marks the parameter
 * block as changed; CommitChanges works off such flags before it sends the constants. For the bind
 * itself, Begin lends the active mapper's parameter block to this shader and then puts the owner
 * mapper's block back.
 */
#include "engine/render/shadow_map_shader.h"

#include <cstring>

#include "engine/core/dx9_graphics_device.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shadow_mapper.h"

namespace zuno {

CShadowMapShader::CShadowMapShader() {
    // Casters bind no material textures.
    flags |= kFlagOwnMaterialForm;
}

void CShadowMapShader::Destroy() {
    // Release only counts down; whoever drops the last reference has to call Destroy.
    if (ownerMapper != nullptr && ownerMapper->Release() == 0) ownerMapper->Destroy();
    ownerMapper = nullptr;
    CShader::Destroy();
}

void CShadowMapShader::SetOwnerMapper(CShadowMapper* mapper) {
    // Taking the new reference first lets the same mapper be set again: its count goes from 1 to 2
    // and back, never to 0.
    if (mapper != nullptr) mapper->AddRef();
    if (ownerMapper != nullptr && ownerMapper->Release() == 0) ownerMapper->Destroy();
    ownerMapper = mapper;
}

void CShadowMapShader::SetKey(std::uint32_t* key, std::int32_t word, std::uint32_t value) {
    *key = value;
    flags |= kFlagBlockChanged;
    // The block is written only if it is long enough: word 1 needs a blockSize of at least 8.
    // Otherwise just the member holds the key.
    if (workingBlock != nullptr && archive != nullptr &&
        archive->Header().blockSize >= static_cast<std::uint32_t>(4 * (word + 1))) {
        std::memcpy(workingBlock + 4 * word, &value, sizeof value);
    }
}

bool CShadowMapShader::Begin() {
    if (stateManager == nullptr) return false;
    CShadowMapper* active = ownerMapper != nullptr ? *ownerMapper->currentSlot : CShadowMapper::GetCurrent();
    if (active == nullptr) return false;
    // A depth map keeps the key of the last colour format: its programs write no colour anyway.
    const std::int32_t formatClass = active->formatClass;
    if (static_cast<std::uint32_t>(formatClass) != formatKey &&
        formatClass != CShadowMapper::kFormatClassDepth)
        SetKey(&formatKey, 0, static_cast<std::uint32_t>(formatClass));

    CShaderStateManager* manager = stateManager;
    CShaderParameterTable** swapped = nullptr;
    if (active != ownerMapper && ownerMapper != nullptr) {
        for (std::int32_t i = 1; i <= kMaxExtraTables; ++i) {
            if (parameterTables[i] != nullptr && parameterTables[i] == ownerMapper->parameterBlock) {
                swapped = &parameterTables[i];
                break;
            }
        }
        // The slot is lent for the bind only. With the owner's block put back afterwards, the next
        // Begin finds the slot again by the same comparison.
        if (swapped != nullptr) *swapped = active->parameterBlock;
    }
    // Bound with another mapper's block (the previous pass's): bind afresh, or that block would stay.
    if (manager->currentShader == this) {
        bool stale = false;
        for (std::int32_t i = 0; i <= kMaxExtraTables; ++i)
            stale = stale || manager->shaderTables[i] != parameterTables[i];
        if (stale) {
            manager->BindShader(nullptr);
            manager->BindVertexProgram(nullptr);
            manager->BindPixelProgram(nullptr);
        }
    }
    manager->BindShader(this);
    if (swapped != nullptr) *swapped = ownerMapper->parameterBlock;
    if ((flags & kFlagMakePrograms) != 0 && !CreateVariantPrograms()) {
        manager->BindShader(nullptr);
        return false;
    }
    return ApplyPassPrograms(0);
}

std::int32_t CShadowMapShader::GetPassCount() {
    // Both states are read before blending is switched off below; the other order would give
    // blended casters the opaque variant.
    const bool blending = device != nullptr && device->GetAlphaBlendEnable(0) != 0;
    const bool testing = device != nullptr && device->GetAlphaTestEnable() != 0;
    const std::uint32_t alpha = (testing || blending || forceAlpha != 0) ? 1u : 0u;
    if (alpha != alphaKey) SetKey(&alphaKey, 1, alpha);
    if (blending) device->SetAlphaBlendEnable(0, 0);
    return CShader::GetPassCount();
}

bool CShadowMapShader::CommitChanges() {
    if (stateManager == nullptr) return false;
    // Each flag is tested after the step before it has run, so a flag raised by that step is still
    // handled in this call.
    if ((flags & kFlagBlockChanged) != 0) ResolveParameterBlock();
    if ((flags & kFlagCombinationChanged) != 0) RefreshCombination();
    if ((flags & kFlagMakePrograms) != 0) ApplyPassPrograms(currentPass >= 0 ? currentPass : 0);
    stateManager->CommitConstants();
    return true;
}

bool CShadowMapShader::IsParameterBlockCompatible(const std::uint8_t* a, const std::uint8_t* b) {
    if (a == nullptr || b == nullptr) return a == b;
    // Blocks too short for a second word have nothing to tell apart.
    if (archive == nullptr || archive->Header().blockSize < 8) return true;
    std::uint32_t wordA = 0;
    std::uint32_t wordB = 0;
    std::memcpy(&wordA, a + 4, sizeof wordA);
    std::memcpy(&wordB, b + 4, sizeof wordB);
    // Word 0, the format key, is not compared, so blocks that differ only there still match.
    return wordA == wordB;
}

}  // namespace zuno
