// Least form: the binder keeps the entry it is handed and counts the draws; it binds no materials and draws
// no sub-meshes, and leaves the draw context's skinning, object-constant and preparation steps empty.
// The draw context of the mesh-range draw: what the entry being drawn binds through its shader.
#pragma once

#include <cstdint>

#include "engine/render/mesh_draw_context.h"

namespace zuno {
class CScene;
struct S_MESH_ENTRY;
}  // namespace zuno
struct SDrawBatchRecord;

class CMeshShaderBinder : public zuno::CMeshDrawContext {
public:
    // Draws the sub-draw's sub-meshes with the current shader.
    void DrawSubMeshes(zuno::CScene* scene);
    // The same for a sub-draw whose matrix list was uploaded first.
    void DrawSubMeshesWithSecondSet(zuno::CScene* scene);

    const zuno::S_MESH_ENTRY* subDraw = nullptr;
    const SDrawBatchRecord* item = nullptr;
    const SDrawBatchRecord* previousItem = nullptr;
    // Cleared, and set to -1, at every shader change.
    std::uint32_t shaderBlock[6] = {};
    std::int32_t shaderWord = -1;
    // 0 or 1: selects the items' double-sided flag (0x20 or 0x40) and their count and start pair.
    std::uint32_t rangeFlag = 0;
    // Sub-draws handed to the two draws since construction.
    std::uint32_t drawCount = 0;
};
