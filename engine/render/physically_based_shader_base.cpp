/*
 * Decides when two parameter blocks may stand in for one another, and describes the standard
 * shader's ambient parameters. Both IsParameterBlockCompatible overrides rest on CompareBlockWords
 * and differ in how many leading words they ask for.
 */
#include "engine/render/physically_based_shader_base.h"

#include <algorithm>
#include <cstring>

#include "engine/render/shader_file.h"

namespace zuno {

namespace {

constexpr S_SHADER_PARAMETER_DESC kAmbientParameters[] = {
    {"vAmbParam", kShaderStagePixel, kShaderParamFloat4, 0},
    {"vAmbOccRat", kShaderStagePixel, kShaderParamFloat4, 0},
    {"vAmbSpcWgt", kShaderStagePixel, kShaderParamFloat4, 2},
    {"nAmbSpcNum", kShaderStagePixel, kShaderParamInt, 0},
};
constexpr S_SHADER_PARAMETER_DESC_NODE kStandardDescription = {nullptr, 0, 4, kAmbientParameters};

}  // namespace

const S_SHADER_PARAMETER_DESC_NODE* CPhysicallyBasedStandardShader::GetParameterDescription() {
    return &kStandardDescription;
}

bool CompareBlockWords(const CShaderFile* archive, const std::uint8_t* a, const std::uint8_t* b,
                       std::uint32_t words) {
    // Two null blocks agree; a null and a real one do not.
    if (a == nullptr || b == nullptr) return a == b;
    // A 12-byte block holds 3 words, so asking for 4 compares 12 bytes. Without an archive nothing
    // is compared, and two non-null blocks agree.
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
