// A graphics device on the headless stand-in with compiled programs made by the content writer, and the
// binding lists the shader framework would build for them from their constant tables.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "math/math_types.h"
#include "engine/core/dx9_shader.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader.h"
#include "engine/render/shader_program_entry.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/shader_code_writer.h"

namespace zuno {
class CShaderFile;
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

// A shader model 3.0 program of one move instruction whose constant table names the constants given.
std::vector<std::uint32_t> ProgramCode(content::EShaderStage stage,
                                       const std::vector<content::SShaderConstant>& constants);

// An archive read from a written image with the system's allocator for both parts, holding one reference
// for the caller; null when the reader refuses it.
zuno::CShaderFile* ReadShaderArchive(const std::vector<std::uint8_t>& image);
// An archive without variants or programs whose programs use the draw-table parameters of the mask.
zuno::CShaderFile* MaskArchive(std::uint64_t mask);
// The shader takes a reference on the archive (null: none) and drops the one it held.
void GiveArchive(zuno::CShader* shader, zuno::CShaderFile* archive);

// A shader set up on the current device over an archive read from a written description, with the program
// tables and the block buffer it needs; the programs are left to be made. Releases the archive last.
struct SBuiltShader {
    ~SBuiltShader();
    std::unique_ptr<zuno::CShader> shader;
    zuno::CShaderFile* archive = nullptr;
    std::vector<zuno::CShaderProgramEntry*> vertexPrograms;
    std::vector<zuno::CShaderProgramEntry*> pixelPrograms;
    std::vector<std::uint8_t> blocks;
    bool setUp = false;
};
std::unique_ptr<SBuiltShader> BuildShader(zuno::CDX9GraphicsDevice* device, const std::vector<std::uint8_t>& image,
                                          std::unique_ptr<zuno::CShader> shader = nullptr,
                                          std::int32_t extraCount = 0,
                                          zuno::CShaderParameterTable* const* extraTables = nullptr);

// A list with its records; the list points into the records.
struct SProgramBinding {
    std::vector<zuno::S_SHADER_CONSTANT_RECORD> records;
    zuno::CShaderProgramEntry list{};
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
