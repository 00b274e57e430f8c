// Compiled shader code for test fixtures and the sample content: the version token, one comment block
// holding a constant table, the instructions given, the end token.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace content {

enum class EShaderStage { Vertex, Pixel };

// Register sets, classes and types keep the numbers the constant table stores.
enum class EShaderRegisterSet : std::uint16_t { Bool = 0, Int4 = 1, Float4 = 2, Sampler = 3 };

enum class EShaderConstantClass : std::uint16_t {
    Scalar = 0,
    Vector = 1,
    MatrixRows = 2,
    MatrixColumns = 3,
    Object = 4,
};

enum class EShaderConstantType : std::uint16_t {
    Bool = 1,
    Int = 2,
    Float = 3,
    Sampler = 10,
    Sampler1D = 11,
    Sampler2D = 12,
    Sampler3D = 13,
    SamplerCube = 14,
};

struct SShaderConstant {
    std::string name;
    EShaderRegisterSet registerSet;
    std::uint16_t registerIndex;
    std::uint16_t registerCount;
    EShaderConstantClass constantClass;
    EShaderConstantType type;
    std::uint16_t rows;
    std::uint16_t columns;
    std::uint16_t elements;  // 1 for a single value
};

class CShaderCodeWriter {
public:
    // Shader model major.minor of the given stage; the instruction lengths written need 2.0 or later.
    CShaderCodeWriter(EShaderStage stage, std::uint32_t major, std::uint32_t minor);

    void AddConstant(const SShaderConstant& constant);

    // One instruction: its opcode and parameter tokens (at most 15, whose count the instruction token
    // carries). False, and nothing added, for more parameters or an opcode that marks a comment or the end.
    bool AddInstruction(std::uint16_t opcode, const std::vector<std::uint32_t>& parameters);

    // The code's words; empty when the constant table does not fit in one comment block.
    std::vector<std::uint32_t> Write() const;

private:
    EShaderStage stage;
    std::uint32_t major;
    std::uint32_t minor;
    std::vector<SShaderConstant> constants;
    std::vector<std::uint32_t> instructions;
};

}  // namespace content
