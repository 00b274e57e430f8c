// The mesh draw helpers: the walk over one mesh's submeshes that keeps the shader's skinning, material and
// material block in step with each submesh, commits the shader and issues the submesh's draws. The game's
// draw passes own the context and fill in its per-model fields; the skinning, object-constant and
// preparation steps are theirs (the engine's defaults do nothing).
#pragma once

#include <cstdint>

namespace zuno {

class CDX9GraphicsDevice;
class CDX9IndexStream;
class CDX9TexContext;
class CModelData;
class CScene;
class CShader;
struct S_MATERIAL_BLOCK;
struct S_SUBMESH;

// A mesh's material record: the 64 bytes the shader's material binding takes, whose word 7 is the feature
// word and whose byte 62 is the alpha-test reference.
struct S_MESH_MATERIAL {
    std::uint32_t words[16];

    std::uint32_t FeatureWord() const { return words[7]; }
    std::uint8_t AlphaReference() const { return reinterpret_cast<const std::uint8_t*>(words)[62]; }
};
static_assert(sizeof(S_MESH_MATERIAL) == 64);

// One mesh set as the helpers read it: a model's submeshes, vertex layouts and buffers, index buffers, bone
// palettes and material blocks, and the material records and morph tables its owner keeps beside them.
struct S_MESH_SET {
    static constexpr std::uint32_t kMorphWords = 15;
    static constexpr std::uint32_t kExtendedMorphSize = 116;

    const CModelData* model = nullptr;
    const S_MESH_MATERIAL* materials = nullptr;
    std::uint32_t materialCount = 0;
    const std::uint32_t* morphs = nullptr;  // morphCount records of kMorphWords words
    std::uint32_t morphCount = 0;
    const std::uint8_t* extendedMorphs = nullptr;  // extendedMorphCount records of kExtendedMorphSize bytes
    std::uint32_t extendedMorphCount = 0;
};

class CMeshDrawContext {
public:
    // Morph codes from this value (in their low 15 bits) index the extended morph table.
    static constexpr std::uint32_t kExtendedMorphBase = 10000;

    CMeshDrawContext() = default;
    CMeshDrawContext(const CMeshDrawContext&) = delete;
    CMeshDrawContext& operator=(const CMeshDrawContext&) = delete;
    // Gives back the reference on the index buffer it bound last.
    virtual ~CMeshDrawContext();

    // Draw the mesh of the draw list with the shader; the morph forms hand the skinning step the morph
    // record of the list's morph code, the alpha-test forms set the device's alpha test in pass kind 1.
    void DrawWithShader(CScene* scene, CShader* shader);
    void DrawWithShaderMorph(CScene* scene, CShader* shader);
    void DrawWithShaderAlphaTest(CScene* scene, CShader* shader);
    void DrawWithShaderMorphAlphaTest(CScene* scene, CShader* shader);
    // The draws of one submesh of the set: its vertex declaration, index buffer and streams, then one draw
    // per draw range (or one instanced draw of the whole index buffer per range when the model is
    // instanced). False, drawing nothing, when the submesh names a layout or buffer the set lacks.
    bool DrawSubmeshPrimitives(const S_SUBMESH* submesh, CDX9GraphicsDevice* device, const S_MESH_SET* set);

    // The morph record of a morph code (top bit: the secondary set's table); null when the code lies
    // outside its table.
    const void* FindMorph(std::uint32_t morphCode) const;

    // ---- the mesh draw list ----
    std::uint32_t submeshCount = 0;
    const std::uint32_t* submeshes = nullptr;  // indices into the primary set's submesh table
    std::uint32_t matrixStrideFactor = 0;
    std::uint16_t morphCode = 0;
    // ---- the model's resources ----
    const S_MESH_SET* primarySet = nullptr;
    const S_MESH_SET* secondarySet = nullptr;  // optional
    CDX9TexContext* textureSet = nullptr;
    std::int32_t textureOffset = 0;
    bool instanced = false;
    // ---- the model instance ----
    std::uint16_t instanceCounts[2] = {};  // one per pass kind
    std::uint8_t matrixStride = 0;
    const std::uint8_t* boneMatrices = nullptr;  // null when the model has no matrices
    // 0 or 1.
    std::uint32_t passKind = 0;
    // ---- what was bound last, to skip redundant work ----
    const S_MESH_MATERIAL* lastMaterial = nullptr;
    const S_MATERIAL_BLOCK* lastBlock = nullptr;
    CDX9TexContext* lastTextureSet = nullptr;
    CShader* lastShader = nullptr;
    std::int32_t lastTextureOffset = 0;
    CDX9IndexStream* boundIndices = nullptr;  // one reference

protected:
    // The owner's steps. Prepare binds the model's vertex textures of the current pass kind; the skinning
    // steps set the shader's skinning for the submesh, upload its palette's matrices and advance *cursor;
    // SetupObjectConstants sets the submesh's own parameters on the shader.
    virtual void Prepare(CScene* /*scene*/) {}
    virtual void SetupSkinning(const S_SUBMESH& /*submesh*/, CShader* /*shader*/, const S_MESH_SET& /*set*/,
                               const S_MESH_SET* /*secondary*/, const std::uint8_t** /*cursor*/) {}
    virtual void SetupSkinningMorph(const S_SUBMESH& /*submesh*/, CShader* /*shader*/,
                                    const S_MESH_SET& /*set*/, const S_MESH_SET* /*secondary*/,
                                    const std::uint8_t** /*cursor*/, const void* /*morph*/) {}
    virtual void SetupObjectConstants(const S_SUBMESH& /*submesh*/, CShader* /*shader*/,
                                      const S_MESH_SET& /*set*/) {}

private:
    void DrawMesh(CScene* scene, CShader* shader, bool morph, bool alphaTest);
};

}  // namespace zuno
