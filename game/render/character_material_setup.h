// Least form: no materials or per-map textures are set up and no accessory creators registered; the setup
// makes the character shaders with their shared textures, keeps the context it is bound to and the texture
// variant the battle frame selects, and does no pending variant work.
// The characters' material set-up with its per-map texture slots.
#pragma once

#include <cstdint>

#include "game/render/character_shader_set.h"

namespace zuno {
class IMemoryAllocator;
}

class CCharacterMaterialSetup {
public:
    static constexpr std::int32_t kBytes = 5720;

    // Binds the setup to the render settings' material context and makes the character shaders with their
    // shared textures; 0 on failure, with nothing of them kept (shaderSet.failedFileId names the file).
    int Bind(void* materialContext);
    // Selects the materials of a map.
    void SelectMap(std::int32_t map);
    // Hands the map's two stage textures to the two material slots of the kind.
    void AssignStageTextures(std::int32_t kind);
    // On session release and at shutdown.
    void ReleaseSessionTextures();
    // At shutdown: the six shared textures, then the 74 shaders.
    void ReleaseSharedTextures();
    void ReleaseShaderObject();

    zuno::IMemoryAllocator* owner = nullptr;
    void* materialContext = nullptr;
    std::int32_t bound = 0;
    CCharacterShaderSet shaderSet;

    // The battle frame's choice of the characters' texture variant (1 while player 0's camera is in its
    // close mode), and the variant work it left for later in the frame.
    void SelectTextureVariant(std::int32_t variant);
    void RunPendingVariantWork();
    std::int32_t textureVariant = 0;

    // Used by the model draw passes: the state draws select mode 0, the two-pass draws mode 1 (the
    // characters' parameter block of that index).
    void SetDrawMode(std::int32_t mode);
    std::int32_t drawMode = 0;
};

// Creates the setup once on the allocator and tells it its owner; null on failure.
CCharacterMaterialSetup* CreateCharacterMaterialSetup(zuno::IMemoryAllocator* allocator);
// Frees it; nothing when there is none.
void ReleaseCharacterMaterialSetup();
CCharacterMaterialSetup* GetCharacterMaterialSetup();
