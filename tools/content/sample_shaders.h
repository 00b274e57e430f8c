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
void AddSampleShaders(ArchiveContent& archives);

}  // namespace content
