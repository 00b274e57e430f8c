// A program's constant binding list: what each parameter slot of a shader's tables is called in one
// compiled program. The shader framework builds one list per vertex and per pixel program.
#pragma once

#include <cstdint>

namespace zuno {

class CDX9ShaderConstTable;

// Register word: bits 0-11 the register index, bits 12-15 the register set (0 bool, 1 int, 2 float).
inline constexpr std::uint16_t kNoShaderRegister = 0xFFFF;
inline constexpr std::uint16_t kShaderRegisterSetBool = 0;
inline constexpr std::uint16_t kShaderRegisterSetInt = 1;
inline constexpr std::uint16_t kShaderRegisterSetFloat = 2;

constexpr std::uint16_t ShaderRegisterIndex(std::uint16_t registerWord) {
    return registerWord & 0x0FFF;
}
constexpr std::uint16_t ShaderRegisterSet(std::uint16_t registerWord) {
    return registerWord >> 12;
}

struct S_SHADER_CONSTANT_RECORD {
    std::uint32_t handle;  // in the program's constant table; 0 when the program does not use the slot
    std::uint16_t registerWord;
    std::uint16_t registerCount;
};
static_assert(sizeof(S_SHADER_CONSTANT_RECORD) == 8);

// Records run in slot order over the shader's tables: object, material, light, camera, the draw table's
// active parameters, then the shader's tables 0 to 4. A table's base is the slot total of those before it.
struct S_SHADER_CONSTANT_BINDING {
    CDX9ShaderConstTable* program;  // the vertex or pixel program the list belongs to
    std::uint32_t recordCount;
    const S_SHADER_CONSTANT_RECORD* records;
};

}  // namespace zuno
