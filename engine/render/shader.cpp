#include "engine/render/shader.h"

#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shader_file.h"
#include "engine/scene/model_data.h"

namespace zuno {

namespace {

constexpr std::int32_t kExtraTables = 4;
constexpr std::uint32_t kExtraTableIndexMask = 0x3FFF;
constexpr std::uint32_t kExtraTableShift = 14;

}  // namespace

bool CShader::Begin() {
    if (stateManager == nullptr) return false;
    stateManager->BindShader(this);
    return true;
}

void CShader::BindParameterSet(S_MATERIAL_PARAMETER_SET* set) const {
    if (set == nullptr) return;
    for (std::uint32_t i = 0; i < set->count; ++i) {
        S_MATERIAL_PARAMETER& parameter = (*set)[i];
        if (parameter.name == nullptr) continue;
        std::int32_t code = -1;
        if (parameterTables[0] != nullptr) {
            // The code already there is the hint: its low byte an index, bits 8-13 a place in a node.
            code = parameterTables[0]->FindParameterWithHint(parameter.Code(), parameter.name);
        }
        for (std::int32_t t = 0; code < 0 && t < kExtraTables; ++t) {
            const CShaderParameterTable* table = parameterTables[1 + t];
            const std::int32_t index =
                table != nullptr ? FindShaderParameterIndex(table->description, parameter.name) : -1;
            if (index >= 0) {
                code = static_cast<std::int32_t>((static_cast<std::uint32_t>(index) & kExtraTableIndexMask) +
                                                 ((static_cast<std::uint32_t>(t) + 1) << kExtraTableShift));
            }
        }
        parameter.SetCode(code < 0 ? kUnboundParameter : static_cast<std::uint16_t>(code));
    }
}

std::uint64_t CShader::GetDrawParameterMask() const {
    return archive != nullptr ? archive->builtInConstantMask : 0;
}

void CShader::CommitChanges() {
    constexpr std::uint64_t kLightArrays = 0x1F8;  // litDir to litCos
    constexpr std::uint64_t kLightSources = 0xF;   // the four light kinds
    CShaderStateManager* manager = stateManager;
    if ((manager->lightTable->dirty & kLightArrays) != 0 ||
        (manager->lightSourceTable->dirty & kLightSources) != 0) {
        manager->PackLightConstants(lightCapacities);
        manager->lightTable->dirty &= ~kLightArrays;
        manager->lightSourceTable->dirty &= ~kLightSources;
    }
    manager->CommitConstants();
}

}  // namespace zuno
