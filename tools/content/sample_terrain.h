// The sample tree's terrain: stage 0's terrain file (3027), cut by a section table into the terrain itself
// and the terrain shader's archive. The terrain is one root over four leaves, each leaf a patch of five
// draw batches, with a 2 x 2 height field and the layer textures in texture pack 1; tests read the same
// terrain.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/content/archive_writer.h"
#include "tools/content/stage_file_writer.h"
#include "tools/content/terrain_writer.h"

namespace content {

inline constexpr std::uint32_t kSampleStageTerrainFileId = 3027;

// The batch key the sample terrain uses besides 0: the variant with a third layer, a block of the sample
// terrain shader's archive (tools/content/sample_shaders.h).
inline constexpr std::uint16_t kSampleTerrainLayerKey = 0x1000;

// Leaf patches 1 to 4 lie under root patch 0; each has kSampleTerrainBatchesPerPatch batches, every batch
// one strip of 4 indices over the patch's 4 vertices.
inline constexpr std::uint32_t kSampleTerrainBatchesPerPatch = 5;
inline constexpr std::uint32_t kSampleTerrainIndicesPerBatch = 4;
inline constexpr std::uint32_t kSampleTerrainVerticesPerPatch = 4;
inline constexpr std::uint8_t kSampleTerrainStride = 12;

STerrainImage SampleTerrainImage();
void AddSampleTerrain(ArchiveContent& archives);

}  // namespace content
