// The sample tree's terrain: stage 0's terrain file (3027), cut by a section table into the terrain itself
// and the terrain shader's archive. The terrain is one root over four leaves, each leaf a patch of five
// draw batches, with a 2 x 2 height field and the layer textures in texture pack 1; tests read the same
// terrain and archive.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/content/archive_writer.h"
#include "tools/content/shader_file_writer.h"
#include "tools/content/terrain_writer.h"

namespace content {

inline constexpr std::uint32_t kSampleStageTerrainFileId = 3027;

// Parameter-block keys of the sample terrain shader's archive: the terrain's two reserved keys, then the
// one batch key the sample terrain uses besides 0 (a variant with a third layer).
inline constexpr std::uint32_t kSampleTerrainOpaqueKey = 0x10000000;
inline constexpr std::uint32_t kSampleTerrainBlendKey = 0x30000000;
inline constexpr std::uint16_t kSampleTerrainLayerKey = 0x1000;

// Leaf patches 1 to 4 lie under root patch 0; each has kSampleTerrainBatchesPerPatch batches, every batch
// one strip of 4 indices over the patch's 4 vertices.
inline constexpr std::uint32_t kSampleTerrainBatchesPerPatch = 5;
inline constexpr std::uint32_t kSampleTerrainIndicesPerBatch = 4;
inline constexpr std::uint32_t kSampleTerrainVerticesPerPatch = 4;
inline constexpr std::uint8_t kSampleTerrainStride = 12;

STerrainImage SampleTerrainImage();
// The archive's blocks carry the given keys, one block each, in that order.
SShaderFile SampleTerrainShaderFile(const std::vector<std::uint32_t>& blockKeys = {kSampleTerrainOpaqueKey,
                                                                                   kSampleTerrainBlendKey,
                                                                                   kSampleTerrainLayerKey});
// The section table {u32 n, n u32 offsets from the file's start} and the sections one after the other.
std::vector<std::uint8_t> WriteSectionFile(const std::vector<std::vector<std::uint8_t>>& sections);
void AddSampleTerrain(ArchiveContent& archives);

}  // namespace content
