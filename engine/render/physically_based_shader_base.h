// The physically based shaders' base over a shader class T (the plain shader or the fur shader): an
// environment texture and eight ambient-specular maps, each map with its weight, a scale and two enable
// words, cleared at construction. The game's wrappers read and bind them; the two kinds below differ only
// in which parameter blocks they take for one another.
#pragma once

#include <cstdint>

#include "engine/render/fur_util_shader.h"
#include "engine/render/shader.h"
#include "engine/render/shader_parameter_table.h"

namespace zuno {

class CDX9TexContext;
struct S_TEXTURE_RECORD;

template <class T>
class CPhysicallyBasedShaderBase : public T {
public:
    static constexpr std::int32_t kAmbientSpecularMaps = 8;

    // A texture held with one reference on the texture set it lies in.
    struct S_HELD_TEXTURE {
        const S_TEXTURE_RECORD* texture = nullptr;
        CDX9TexContext* owner = nullptr;
    };

    S_HELD_TEXTURE ambientSpecularMaps[kAmbientSpecularMaps] = {};
    float ambientSpecularWeights[kAmbientSpecularMaps] = {};
    S_HELD_TEXTURE environmentTexture{};
    float scale = 1.0f;
    std::uint32_t enableWords[2] = {1, 1};
    std::uint16_t mapCount = 0;  // maps the shader loops over
    std::uint16_t branch = 0;    // nonzero: the shader is told the last non-empty map + 1
};

// Whether the first `words` 32-bit words of two blocks agree, counting only words the archive's blocks hold.
bool CompareBlockWords(const CShaderFile* archive, const std::uint8_t* a, const std::uint8_t* b,
                       std::uint32_t words);

class CPhysicallyBasedStandardShader : public CPhysicallyBasedShaderBase<CShader> {
public:
    // "vAmbParam", "vAmbOccRat", "vAmbSpcWgt" (two float4s), "nAmbSpcNum" from index 0.
    static const S_SHADER_PARAMETER_DESC_NODE* GetParameterDescription();
    // The first four words agree and, in blocks of at least 20 bytes, the fifth.
    bool IsParameterBlockCompatible(const std::uint8_t* a, const std::uint8_t* b) override;
};

class CPhysicallyBasedFurShader : public CPhysicallyBasedShaderBase<CFurUtilShader> {
public:
    // The first three words agree.
    bool IsParameterBlockCompatible(const std::uint8_t* a, const std::uint8_t* b) override;
};

}  // namespace zuno
