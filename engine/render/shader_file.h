// The compiled shader archive, as far as the shader state manager reads it.
#pragma once

#include <cstdint>

namespace zuno {

class CShaderFile {
public:
    // Bit i: the archive's programs use entry i of the state manager's draw table.
    std::uint64_t builtInConstantMask = 0;
};

}  // namespace zuno
