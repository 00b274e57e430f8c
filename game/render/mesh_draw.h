// The loop that draws a range of queued meshes with their shaders: the model draw passes and the stage's
// own scene coordinators call it with a window of a draw list. Runs of consecutive entries that map to the
// same shader are drawn inside one Begin/End of that shader, pass-major, so shaders are switched only when
// the shader index changes. Render step of the main thread only.
#pragma once

#include <cstdint>

namespace zuno {
class CScene;
}
class CMeshShaderBinder;
struct SMeshRangeEntry;

// Mesh kinds of a sub-draw.
inline constexpr std::uint16_t kMeshKindPlain = 0;
inline constexpr std::uint16_t kMeshKindMatrixList = 1;
inline constexpr std::uint16_t kMeshKindPlainSecond = 2;

// Draws count entries with the scene's shader table and selectors; the device's cull mode is the same
// afterwards as before.
void DrawMeshRange(zuno::CScene* scene, std::uint32_t count, const SMeshRangeEntry* entries,
                   CMeshShaderBinder* context);
// The per-entry states before an entry is drawn; defaultCullMode is the cull mode the range started with.
void SetMeshEntryState(zuno::CScene* scene, const SMeshRangeEntry& entry, const CMeshShaderBinder& context,
                       std::uint32_t defaultCullMode);
