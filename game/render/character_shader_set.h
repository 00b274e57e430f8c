// The character shaders: the 74 shaders the character materials, the model draw passes and the effect
// shader address by index (67 is the outline shader), made at start-up from the shader archives of the
// character shader table, and the six shared textures they are given. Main thread only.
#pragma once

#include <cstdint>

#include "game/render/character_shader_table_format.h"

namespace zuno {
class CDX9TexContext;
class CShader;
class IMemoryAllocator;
}  // namespace zuno

class CCharacterShaderSet {
public:
    static constexpr std::int32_t kSharedTextureCount = 6;
    // Texture 5 is loaded and released with the others but given to no shader.
    static constexpr std::uint32_t kSharedTextureFiles[kSharedTextureCount] = {2280, 2281, 2282,
                                                                               2277, 2284, 2283};
    static constexpr float kCharacterShadowNear = 1000.0f;
    static constexpr float kCharacterShadowFar = 10000.0f;

    CCharacterShaderSet() = default;
    ~CCharacterShaderSet() {
        ReleaseShaders();
        ReleaseSharedTextures();
    }
    CCharacterShaderSet(const CCharacterShaderSet&) = delete;
    CCharacterShaderSet& operator=(const CCharacterShaderSet&) = delete;

    // Every shader of the table in order, each given its shared textures; 0 at the first that cannot be
    // made (the shaders made before it stay).
    int CreateAll();
    // Shader i from its archive; null without an allocator, for an index outside the table, a record that
    // is not to be made, or an archive that is missing or refused.
    zuno::CShader* CreateShader(std::int32_t index);
    // Kind 130 from the shared texture record i's flags B name.
    void BindAlbedoTextures(std::int32_t index);
    // 1, or 0 when a present file makes no texture (the ones made before it are released). A missing or
    // empty file leaves its texture null.
    int LoadSharedTextures();
    void ReleaseSharedTextures();
    // Destroys every shader made.
    void ReleaseShaders();

    zuno::CShader* GetShader(std::int32_t index) const {
        return index >= 0 && index < kCharacterShaderCount ? shaders[index] : nullptr;
    }

    zuno::IMemoryAllocator* allocator = nullptr;
    zuno::CShader* shaders[kCharacterShaderCount] = {};
    zuno::CDX9TexContext* sharedTextures[kSharedTextureCount] = {};
    // The file the last failed creation or texture load was reading; 0 after none.
    std::uint32_t failedFileId = 0;
};
