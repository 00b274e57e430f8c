// The sample tree's shader archives: the shadow-map shader (2197) and the sky shader (12939), plain, and
// the stage material shader (12916) with the light-map and pattern-map accessories.
#pragma once

#include <cstdint>

#include "tools/content/archive_writer.h"
#include "tools/content/shader_file_writer.h"

namespace content {

inline constexpr std::uint32_t kSampleShadowMapShaderId = 2197;
inline constexpr std::uint32_t kSampleSkyShaderId = 12939;
inline constexpr std::uint32_t kSampleStageShaderId = 12916;

// The archive of one of the three ids (an empty description for any other id).
SShaderFile SampleShaderFile(std::uint32_t fileId);
// A blend-map terrain shader archive: blocks keyed for the terrain's base block (0x10000000), the plain
// two-layer batch (0), the third layer (0x1000) and the render-target textures (0x2110), one pass whose
// programs read every terrain constant and sample every terrain sampler role.
SShaderFile SampleTerrainShaderFile();
void AddSampleShaders(ArchiveContent& archives);

}  // namespace content
