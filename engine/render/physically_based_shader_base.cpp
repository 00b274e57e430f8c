#include "engine/render/physically_based_shader_base.h"

#include <algorithm>
#include <cstring>

#include "engine/render/shader_file.h"

namespace zuno {

bool CompareBlockWords(const CShaderFile* archive, const std::uint8_t* a, const std::uint8_t* b,
                       std::uint32_t words) {
    if (a == nullptr || b == nullptr) return a == b;
    const std::uint32_t held = archive != nullptr ? archive->Header().blockSize / 4 : 0;
    return std::memcmp(a, b, 4 * std::min(words, held)) == 0;
}

bool CPhysicallyBasedStandardShader::IsParameterBlockCompatible(const std::uint8_t* a,
                                                                const std::uint8_t* b) {
    const bool fifth = archive != nullptr && archive->Header().blockSize >= 20;
    return CompareBlockWords(archive, a, b, fifth ? 5 : 4);
}

bool CPhysicallyBasedFurShader::IsParameterBlockCompatible(const std::uint8_t* a, const std::uint8_t* b) {
    return CompareBlockWords(archive, a, b, 3);
}

}  // namespace zuno
