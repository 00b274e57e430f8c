#include "engine/render/shader.h"

#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shader_file.h"

namespace zuno {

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
