/*
 * Fills the archives with the sample water: two sets of normal map frames, one region file and one
 * colour file, each under its own id.
 */
#include "tools/content/sample_stage_water.h"

#include "tools/content/texture_writer.h"
#include "tools/content/water_file_writer.h"

namespace content {

namespace {

std::vector<std::uint8_t> NormalMap(std::uint8_t fill) {
    std::vector<STextureImage> frames(kSampleNormalMapFrames);
    for (std::uint32_t i = 0; i < kSampleNormalMapFrames; ++i) {
        frames[i].log2Width = 2;
        frames[i].log2Height = 2;
        // Each frame gets its own byte, so frames can be told apart: fill 0x80 gives 0x80 to 0x83,
        // fill 0x90 gives 0x90 to 0x93.
        frames[i].levelData.assign(TextureLevelDataSize(frames[i]), static_cast<std::uint8_t>(fill + i));
    }
    return WriteTextureFile("0600", frames);
}

}  // namespace

void AddSampleStageWater(ArchiveContent& archives) {
    archives[kSampleWaterNormalMapFileId] = {NormalMap(0x80)};
    archives[kSampleStage9WaterNormalMapFileId] = {NormalMap(0x90)};
    archives[SWaterRegionFileLayout::kFirstFile] = {WriteWaterRegionFile({kSampleSea})};
    archives[SWaterColourFileLayout::kFirstFile] = {
        WriteWaterColourFile(kSampleWaterColourA, kSampleWaterColourB)};
}

}  // namespace content
