// The sample tree's water files: the normal maps of the sea (3310, and 3311 which stage 9 uses), each four
// frames, and stage 0's water region file (3345) and water colour file (3312). Stage 0's sea is one added
// rectangle west of the field, one tile of kSampleSeaTile units, with the still water at the base height.
#pragma once

#include <cstdint>

#include "game/stage/water_format.h"
#include "tools/content/archive_writer.h"
#include "tools/content/water_file_writer.h"

namespace content {

inline constexpr std::uint32_t kSampleWaterNormalMapFileId = 3310;
inline constexpr std::uint32_t kSampleStage9WaterNormalMapFileId = 3311;
inline constexpr std::uint32_t kSampleNormalMapFrames = 4;
inline constexpr std::int32_t kSampleSeaTile = 10000;
inline constexpr S_WATER_REGION kSampleSea = {-kSampleSeaTile,      0, 0, kSampleSeaTile,
                                              S_WATER_REGION::kAdd, 0, 0, 0};
inline constexpr SWaterColour kSampleWaterColourA = {0.2f, 0.4f, 0.6f, 0.5f};
inline constexpr SWaterColour kSampleWaterColourB = {0.05f, 0.1f, 0.2f, 0.5f};

void AddSampleStageWater(ArchiveContent& archives);

}  // namespace content
