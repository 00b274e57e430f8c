// A program's binding slots: what each parameter slot of a shader's tables is called in one compiled
// program. The shader framework builds one entry per vertex and per pixel program.
#pragma once

#include <cstdint>

namespace zuno {

class CDX9ShaderConstTable;
class CShaderParameterTable;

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

// A program with its binding slots: records run in slot order over the shader's tables: object,
// material, light, camera, the draw table's active parameters, then the shader's tables 0 to 4. A table's
// base is the slot total of those before it. Entries the shader makes hold the program (one reference)
// and keep their records right behind the entry.
struct CShaderProgramEntry {
    CDX9ShaderConstTable* program;  // the vertex or pixel program the list belongs to
    std::uint32_t recordCount;
    S_SHADER_CONSTANT_RECORD* records;

    // Fills the next records from firstSlot on, one per entry of the table that has the stage and is
    // selected by the mask (every entry for a mask of ~0; entries from 64 on only then), in index order,
    // from the program's constant table by the entry's name: the handle, the register word and the element
    // count, or 0, 0xFFFF and 0 when the program has no such constant. *next receives the slot after the
    // last one filled. False when the records run out.
    bool LinkVertexTable(const CShaderParameterTable* table, std::uint32_t firstSlot, std::uint64_t mask,
                         std::uint32_t* next);
    bool LinkPixelTable(const CShaderParameterTable* table, std::uint32_t firstSlot, std::uint64_t mask,
                        std::uint32_t* next);
};

}  // namespace zuno
