// The base of every engine and game shader, as far as the shader state manager reads it: its parameter
// tables, its archive's draw-parameter mask and the light capacities it declares; and its per-draw commit.
#pragma once

#include <cstdint>

namespace zuno {

class CShaderFile;
class CShaderParameterTable;
class CShaderStateManager;

class CShader {
public:
    // Bit of lightCapacityFlags: the shader declares light capacities.
    static constexpr std::uint32_t kDeclaresLightCapacities = 1;

    // The draw-table parameters the shader's programs use; 0 without an archive.
    std::uint64_t GetDrawParameterMask() const;
    // Per draw: repacks the light arrays when the lights changed, then commits every dirty constant.
    void CommitChanges();

    CShaderStateManager* stateManager = nullptr;
    CShaderParameterTable* parameterTables[5] = {};  // the own table, then up to four extra ones
    const CShaderFile* archive = nullptr;
    std::uint32_t lightCapacityFlags = 0;
    std::uint32_t lightCapacities[4] = {};  // directional, point, spot, hemisphere
};

}  // namespace zuno
