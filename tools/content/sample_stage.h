// The sample tree's stage 0: its base file (3025) with a map-object block whose texture set holds one
// texture, its main data (3026) stored as a "BTSC" image, and its stage texture (3121). Its terrain file
// (3027) is tools/content/sample_terrain.h's.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/content/archive_writer.h"

namespace content {

inline constexpr std::uint32_t kSampleStageBaseFileId = 3025;
inline constexpr std::uint32_t kSampleStageMainDataFileId = 3026;
inline constexpr std::uint32_t kSampleStageTextureFileId = 3121;

// The main data image before its compression: the sections the stage data is built from.
std::vector<std::uint8_t> SampleStageMainData();
// The base file's section 0: the stage model block that the sample's map objects name their types by.
std::vector<std::uint8_t> SampleStageModelBlock();
void AddSampleStage(ArchiveContent& archives);

}  // namespace content
