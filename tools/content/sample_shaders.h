// The sample tree's shader archives: the shadow-map shader (2197) and the sky shader (12939), plain, and
// the stage material shader (12916) with the light-map and pattern-map accessories.
#pragma once

#include <cstdint>

#include "tools/content/archive_writer.h"
#include "tools/content/post_effect_writer.h"
#include "tools/content/shader_file_writer.h"

namespace content {

inline constexpr std::uint32_t kSampleShadowMapShaderId = 2197;
inline constexpr std::uint32_t kSampleSkyShaderId = 12939;
inline constexpr std::uint32_t kSampleStageShaderId = 12916;
inline constexpr std::uint32_t kSamplePostEffectId = 2195;

// The archive of one of the three ids (an empty description for any other id).
SShaderFile SampleShaderFile(std::uint32_t fileId);
// A blend-map terrain shader archive: blocks keyed for the terrain's base block (0x10000000), the plain
// two-layer batch (0), the third layer (0x1000) and the render-target textures (0x2110), one pass whose
// programs read every terrain constant and sample every terrain sampler role.
SShaderFile SampleTerrainShaderFile();
// The sample post effect (2195): one exposed float4 "g_vColor", the scene texture "sScene" (kind 0, the
// back buffer's size) read by one sampler, and technique 0 of two passes into the current target: the
// default functor, then "BrightnessAndContrast" with (0.5, 0, 0.5); one blend record; one vertex record
// of kind 4, class 0.
SPostEffectFile SamplePostEffectFile();
// The shader archives and the post effect.
void AddSampleShaders(ArchiveContent& archives);

}  // namespace content
