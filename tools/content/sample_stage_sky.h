// The sample stage's sky model (file 3185, the model of sky set 0) and its texture set (3186): a quad far
// larger than the view's far distance in a single mesh group of one mesh.
#pragma once

#include <cstdint>

#include "tools/content/archive_writer.h"
#include "tools/content/model_writer.h"

namespace content {

inline constexpr std::uint32_t kSampleSkyModelFileId = 3185;
inline constexpr std::uint32_t kSampleSkyTextureFileId = 3186;
// Half the sky quad's width.
inline constexpr float kSampleSkyExtent = 40000.0f;

SModelContent SampleSkyModelContent();
void AddSampleStageSky(ArchiveContent& archives);

}  // namespace content
