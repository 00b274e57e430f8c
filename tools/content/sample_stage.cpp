#include "tools/content/sample_stage.h"

#include "tools/content/stage_file_writer.h"
#include "tools/content/texture_writer.h"

namespace content {

namespace {

std::vector<std::uint8_t> SmallTexture(std::uint8_t fill) {
    STextureImage image;
    image.log2Width = 2;
    image.log2Height = 2;
    image.levelData.assign(TextureLevelDataSize(image), fill);
    return WriteTextureFile("0600", {image});
}

}  // namespace

void AddSampleStage(ArchiveContent& archives) {
    SStageBaseFile base;
    base.textureSet = SmallTexture(0x80);
    archives[kSampleStageBaseFileId] = {WriteStageBaseFile(base)};
    archives[kSampleStageMainDataFileId] = {WriteStageCompressedImage(SampleStageMainData())};
    archives[kSampleStageTextureFileId] = {SmallTexture(0x40)};
}

}  // namespace content
