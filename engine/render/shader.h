// Least form: no archive set-up, programs, variants, passes or accessories; owners free their shaders.
// The base of every engine and game shader, as far as the shader state manager reads it: its parameter
// tables, its archive's draw-parameter mask and the light capacities it declares; the draw bracket, the
// per-draw commit and the binding of a model's material parameter names.
#pragma once

#include <cstdint>

namespace zuno {

class CShaderFile;
class CShaderParameterTable;
class CShaderStateManager;
struct S_MATERIAL_PARAMETER_SET;

class CShader {
public:
    // Bit of lightCapacityFlags: the shader declares light capacities.
    static constexpr std::uint32_t kDeclaresLightCapacities = 1;
    // The code a parameter name takes when no table of the shader knows it.
    static constexpr std::uint16_t kUnboundParameter = 0xFFFF;

    // Plain count, render thread only.
    std::int32_t AddRef() { return ++refCount; }
    std::int32_t Release() { return --refCount; }

    // Makes the shader current on its state manager; false without one (nothing can be drawn then).
    bool Begin();
    void End() {}
    // Resolves each parameter name of a model's material parameter set to the code of its entry: the own
    // table's (trying the code already there as a hint), else an extra table's, tagged with the table.
    void BindParameterSet(S_MATERIAL_PARAMETER_SET* set) const;

    // The draw-table parameters the shader's programs use; 0 without an archive.
    std::uint64_t GetDrawParameterMask() const;
    // Per draw: repacks the light arrays when the lights changed, then commits every dirty constant.
    void CommitChanges();

    std::int32_t refCount = 1;
    CShaderStateManager* stateManager = nullptr;
    CShaderParameterTable* parameterTables[5] = {};  // the own table, then up to four extra ones
    const CShaderFile* archive = nullptr;
    std::uint32_t lightCapacityFlags = 0;
    std::uint32_t lightCapacities[4] = {};  // directional, point, spot, hemisphere
};

}  // namespace zuno
