// Least form: only the fields the physically based terrain shader reads; the base's own slots are not built.
// The physically based shaders' base over a shader class T: an environment texture and eight
// ambient-specular maps, each map with its weight, cleared at construction.
#pragma once

#include <cstdint>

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

}  // namespace zuno
