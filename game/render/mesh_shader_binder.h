// The draw context of the mesh-range draw: per primitive of the entry being drawn it binds the bone
// matrices, the character values of the part, the material block and the material's named parameters on
// the current shader, commits the shader and draws the primitive. Every step compares with what it bound
// last, so repeated primitives of one part cost only the comparisons. Render step of the main thread only.
#pragma once

#include <cstdint>

#include "engine/render/mesh_draw_context.h"

namespace zuno {
class CDX9GraphicsDevice;
class CModelData;
class CScene;
class CShader;
class CShaderParameterTable;
struct S_MESH_ENTRY;
struct S_SUBMESH;
}  // namespace zuno
class CPooledModelObject;
struct SDrawBatchRecord;

// The entry of a parameter key in a table: the key's low byte is a direct index hint, accepted when it lies
// inside the table and (with a name) the entry has that name; otherwise bits 8-13 give an index within each
// node of the table's description, accepted on a name match. Without a name only the hint is tried; no name
// search beyond these places. -1 when none fits.
std::int32_t FindParameterIndex(const zuno::CShaderParameterTable* table, std::uint32_t key,
                                const char* name);
// Sets a material parameter on the shader: keys above 0x3FFF name an extra table and are tried there by name
// first; otherwise (or when that fails) the key is looked up in the shader's accessory table. count values
// of the type are read from value. False, changing nothing, when neither knows the key.
bool SetShaderParameter(zuno::CShader* shader, std::uint32_t key, std::int32_t type, std::int32_t count,
                        const void* value, const char* name);
// Binds count bone matrices (three float4 each; twice as many when the shader's skinning variant takes the
// previous frame's too) as the shader's bone constants and marks them for upload. Nothing is copied: the
// matrices must stay valid until the draw. False without a state manager.
bool UploadBoneMatrices(zuno::CShader* shader, std::uint32_t count, const void* matrices);

class CMeshShaderBinder : public zuno::CMeshDrawContext {
public:
    // The bone constants hold this many matrices; larger palettes are refused.
    static constexpr std::uint32_t kMaxBones = 128;
    // Skinning modes handed to the shader: plain 3x4 palettes, and dual quaternions with three or six rows.
    static constexpr std::uint32_t kSkinPalette = 32;
    static constexpr std::uint32_t kSkinDualQuaternion = 96;
    static constexpr std::uint32_t kSkinScaledDualQuaternion = 160;

    // Draws the sub-draw's primitives with the scene's current shader.
    void DrawSubMeshes(zuno::CScene* scene);
    // The same for a sub-draw of the matrix-list kind, whose palettes may name the linked bone set.
    void DrawSubMeshesWithSecondSet(zuno::CScene* scene);

    // A batched draw's textures: the current variant's textures of the part's draw group at their stages,
    // each bound (with its gamma bit from its flag 0x80) only when the device has another texture or
    // sampler part there.
    void BindPassTextures(zuno::CDX9GraphicsDevice* device);
    // The skinning variant of the primitive, then its palette's matrices (skipped when the draw item, the
    // palette and the shader are those of the last call); *cursor, when set, points at the primitive's
    // matrices in the item's output stream and is advanced past them.
    void BindSkinning(const zuno::S_SUBMESH& primitive, zuno::CShader* shader, const zuno::CModelData& model,
                      const zuno::CModelData* second, const std::uint8_t** cursor);
    // The character values of the part (parameter row, rim colour, alternate texture, mask scale, exposure
    // stencil, outline parameters); nothing when nothing changed since the last call and the part does not
    // ask to be bound always, or when the part is no character part.
    void ApplyCharacterParameters(const zuno::S_SUBMESH& primitive, zuno::CShader* shader,
                                  const zuno::CModelData& model, const zuno::CModelData* second);
    // The primitive's material parameters, unless they are the ones set last on the shader.
    void ApplyParameterBindings(const zuno::S_SUBMESH& primitive, zuno::CShader* shader,
                                const zuno::CModelData& model);
    // The mesh-range draw changed the shader: the skinning key and the bound material block no longer hold.
    void ForgetShaderState();

    const zuno::S_MESH_ENTRY* subDraw = nullptr;
    const SDrawBatchRecord* item = nullptr;
    const SDrawBatchRecord* previousItem = nullptr;
    // 0 or 1: selects the items' double-sided flag (0x20 or 0x40) and their count and start pair.
    std::uint32_t rangeFlag = 0;

    // The skinning key: bone matrices are bound again only when one of them changes.
    const SDrawBatchRecord* skinnedItem = nullptr;
    const void* skinnedPalette = nullptr;
    const zuno::CShader* skinnedShader = nullptr;

    // The material parameters last set, and on which shader.
    const void* boundParameters = nullptr;
    const zuno::CShader* boundParameterShader = nullptr;

    // The character hook's cache.
    struct SCharacterCache {
        const void* record = nullptr;
        const zuno::CShader* shader = nullptr;
        std::int32_t pattern = -1;
        std::int32_t drawMode = -1;
        std::int32_t textureChoice = -1;
        std::int32_t exposureGroup = 0;
        float maskScale = 0.0f;
        // The "maskScale" entry of the shader's accessory table (-1: none), found once per shader.
        const zuno::CShader* maskShader = nullptr;
        std::int32_t maskIndex = -1;
    };
    SCharacterCache character;

protected:
    void SetupSkinning(const zuno::S_SUBMESH& submesh, zuno::CShader* shader, const zuno::S_MESH_SET& set,
                       const zuno::S_MESH_SET* secondary, const std::uint8_t** cursor) override;
    void SetupSkinningMorph(const zuno::S_SUBMESH& submesh, zuno::CShader* shader,
                            const zuno::S_MESH_SET& set, const zuno::S_MESH_SET* secondary,
                            const std::uint8_t** cursor, const void* morph) override;
    void SetupObjectConstants(const zuno::S_SUBMESH& submesh, zuno::CShader* shader,
                              const zuno::S_MESH_SET& set) override;

private:
    void DrawPrimitives(zuno::CScene* scene);
    // The slow paths, kept out of the per-primitive loop's code.
    [[gnu::noinline]] void BindPaletteMatrices(const void* palette, zuno::CShader* shader,
                                               const zuno::CModelData& model, const zuno::CModelData* second,
                                               const std::uint8_t** cursor);
    [[gnu::noinline]] void BindCharacterValues(const CPooledModelObject& part,
                                               const zuno::S_MESH_MATERIAL* record, zuno::CShader* shader);
    [[gnu::noinline]] void BindStaticBones(const void* palette, std::uint32_t count, zuno::CShader* shader,
                                           const zuno::CModelData& model, const zuno::CModelData* second);
};
