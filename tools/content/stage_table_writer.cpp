/*
 * Builds two kinds of stage table in memory: lighting preset files whose record bytes follow a
 * counting pattern, and camera tables left to CDatabaseFileWriter.
 */
#include "tools/content/stage_table_writer.h"

#include "tools/content/game_database_writer.h"

namespace content {

std::vector<std::uint8_t> WriteStageTable(std::uint32_t count, std::uint8_t seed) {
    // The vector starts zeroed, so header bytes other than the count stay 0.
    std::vector<std::uint8_t> image(SDatabaseHeaderLayout::kBytes + std::size_t{count} * kLightingPresetBytes);
    for (std::uint32_t i = 0; i < 4; ++i)
        image[SDatabaseHeaderLayout::kCount + i] = static_cast<std::uint8_t>(count >> (8 * i));
    for (std::uint32_t record = 0; record < count; ++record) {
        for (std::uint32_t j = 0; j < kLightingPresetBytes; ++j) {
            // The sum wraps at a byte: seed 250, record 3 and j 4 give 257, stored as 1.
            image[SDatabaseHeaderLayout::kBytes + std::size_t{record} * kLightingPresetBytes + j] =
                static_cast<std::uint8_t>(seed + record + j);
        }
    }
    return image;
}

std::vector<std::uint8_t> WriteStageCameraTable(std::uint32_t count) {
    return CDatabaseFileWriter(count, kStageCameraRecordBytes).Image();
}

}  // namespace content
