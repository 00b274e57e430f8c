// A graphics device on the headless stand-in with compiled programs made by the content writer, and the
// binding lists the shader framework would build for them from their constant tables.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/math/math_types.h"
#include "engine/core/dx9_shader.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_constant_binding.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/shader_code_writer.h"

namespace zuno {
class CShaderStateManager;
}

namespace zuno_test {

// Constants as the compiler declares them: a float4, float, float2 or float3 vector array, a float4x4
// array (column-major, one column per register, unless told otherwise), an int or a bool array; elements
// 1 is a single value.
content::SShaderConstant VectorConstant(const char* name, std::uint16_t reg, std::uint16_t elements = 1,
                                        std::uint16_t columns = 4);
content::SShaderConstant MatrixConstant(const char* name, std::uint16_t reg, std::uint16_t elements = 1,
                                        bool columnMajor = true);
content::SShaderConstant IntConstant(const char* name, std::uint16_t reg, std::uint16_t elements = 1,
                                     content::EShaderRegisterSet set = content::EShaderRegisterSet::Int4);
content::SShaderConstant BoolConstant(const char* name, std::uint16_t reg, std::uint16_t elements = 1,
                                      content::EShaderRegisterSet set = content::EShaderRegisterSet::Bool);

// A list with its records; the list points into the records.
struct SProgramBinding {
    std::vector<zuno::S_SHADER_CONSTANT_RECORD> records;
    zuno::S_SHADER_CONSTANT_BINDING list{};
};

// The parameter names of a table's vertex (or pixel) slots in slot order; the draw table's are those of
// its active list.
void AppendSlotNames(std::vector<const char*>* names, const zuno::CShaderParameterTable* table, bool vertex,
                     bool active);
// The slot names of the state manager's tables and a shader's tables, in binding-list order.
std::vector<const char*> ManagerSlotNames(const zuno::CShaderStateManager* manager,
                                          zuno::CShaderParameterTable* const* shaderTables, bool vertex);

class ShaderConstantsTest : public GraphicsDeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    zuno::CDX9HLVertexShader* MakeVertexProgram(const std::vector<content::SShaderConstant>& constants);
    zuno::CDX9HLPixelShader* MakePixelProgram(const std::vector<content::SShaderConstant>& constants);
    // One record per slot name: the program's handle, register word and element count for the name, or
    // handle 0 when the program does not declare it (or the name is null).
    std::unique_ptr<SProgramBinding> Bind(zuno::CDX9ShaderConstTable* program,
                                          const std::vector<const char*>& slots);

    zuno::S_VECTOR4 VertexFloat(std::uint32_t reg) const;
    zuno::S_VECTOR4 PixelFloat(std::uint32_t reg) const;
    // Fills the float registers of both stages with a value no upload writes.
    void PoisonFloatRegisters() const;

    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::CShaderStateManager* manager = nullptr;  // released by TearDown when a test makes one

private:
    std::vector<zuno::CDX9ShaderConstTable*> programs;
};

inline constexpr float kPoison = -12345.0f;

}  // namespace zuno_test
