// The stage's mesh drawing: the loop that draws one mesh run of a model through the scene's shader table,
// the mesh coordinator that the stage environment's sky and water drawing objects derive from, and the
// coordinators that only end the scene's current shader between passes. Render step of the main thread.
#pragma once

#include <cstdint>

#include "engine/scene/scene.h"

namespace zuno {
class CDX9TexContext;
class CModelData;
class CSafeResource;
class CSceneContext;
class IMemoryAllocator;
struct S_MESH_GROUP;
}  // namespace zuno
struct SMeshRangeEntry;

// What a mesh run is drawn with.
struct SStageMeshDrawParams {
    // Two-sided drawing of a mesh in the first and in the second draw mode.
    static constexpr std::uint32_t kTwoSidedFirst = 0x20;
    static constexpr std::uint32_t kTwoSidedSecond = 0x40;

    // Added to each mesh's shader slot before the scene's stride and offset apply.
    std::int32_t meshBase = 0;
    // Null: the scene's base light set.
    zuno::CSceneContext* lightSet = nullptr;
    // Four floats; null: (1, 1, 1, 1).
    const float* colour = nullptr;
    std::uint32_t drawFlags = 0;
    // 0 first, 1 second.
    std::uint32_t drawMode = 0;
    zuno::CDX9TexContext* textureSet = nullptr;
};

// Draws every mesh of the run: a mesh's shader is the scene's slot (shader slot + base) x pass + slot offset;
// the current shader is ended and the new one begun when it changes, and the meshes of a shader that fails
// to begin are skipped. A shader that draws each object over all its passes does so mesh by mesh; any other
// runs each pass over the following meshes of the same shader. The device's cull mode is the same
// afterwards as before.
void DrawMeshList(zuno::CScene* scene, const zuno::S_MESH_GROUP* run, const SStageMeshDrawParams& params,
                  const zuno::CModelData* model);

// A range of a mesh block's entries.
struct SStageMeshRange {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
};

// The base of the stage environment's drawing objects: a scene coordinator owning a block of mesh-range
// entries, which it frees when destroyed. Each derived coordinator draws in its own Execute.
class CStageMeshCoordinator : public zuno::ISceneCoordinator {
public:
    CStageMeshCoordinator() = default;
    CStageMeshCoordinator(const CStageMeshCoordinator&) = delete;
    CStageMeshCoordinator& operator=(const CStageMeshCoordinator&) = delete;
    ~CStageMeshCoordinator() override;

    // Frees the block; the coordinator is empty again (index -1).
    void ReleaseMeshBlock();

    zuno::IMemoryAllocator* allocator = nullptr;
    void* block = nullptr;
    std::uint32_t count = 0;
    std::int32_t index = -1;
    SMeshRangeEntry* entries = nullptr;
    SStageMeshRange opaqueRange;
    SStageMeshRange alphaTestRange;
};

// Ends the scene's current shader, when there is one, and clears it: placed between passes that draw with
// their own shaders.
class CShaderEndCoordinator final : public zuno::ISceneCoordinator {
public:
    void Execute(zuno::CScene* scene) override;

    std::int32_t index = 0;
};

// The battle's three shader-end coordinators with the resource they keep a reference on.
class CShaderEndCoordinatorSet {
public:
    static constexpr int kCoordinatorCount = 3;

    // Numbers the coordinators 0, 1 and 2.
    void Initialize();
    // Drops the reference on the resource.
    void Release();

    zuno::CSafeResource* resource = nullptr;
    CShaderEndCoordinator coordinators[kCoordinatorCount];
    void* owner = nullptr;
    std::uint32_t dataWord = 0;
};
