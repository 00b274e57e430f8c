/*
 * Builds the sample stage's sky from the common sample model: its quad is stretched into a distant
 * wall, its bounds and mesh groups are replaced, and model and texture go into the archives under
 * their own ids.
 */
#include "tools/content/sample_stage_sky.h"

#include <cstring>

#include "tools/content/texture_writer.h"

namespace content {

SModelContent SampleSkyModelContent() {
    SModelContent model = SampleModelContent();
    // The sample quad's vertices (position, colour, texture coordinates) moved out to a wall across +z.
    std::vector<std::uint8_t>& vertices = model.geometry.vertexBuffers[0].data;
    const std::uint32_t stride = model.geometry.vertexBuffers[0].stride;
    for (std::uint32_t v = 0; v < 4; ++v) {
        // Bit 0 of v picks the side and bit 1 the height: vertex 1 lands at (40000, 0, 40000),
        // vertex 2 at (-40000, 40000, 40000).
        const float position[3] = {v % 2 == 0 ? -kSampleSkyExtent : kSampleSkyExtent,
                                   v < 2 ? 0.0f : kSampleSkyExtent, kSampleSkyExtent};
        // The bytes after the 12 of the position keep the sample quad's values.
        std::memcpy(vertices.data() + v * stride, position, sizeof(position));
    }
    model.geometry.boundsMin = {-kSampleSkyExtent, 0.0f, -kSampleSkyExtent};
    model.geometry.boundsMax = {kSampleSkyExtent, kSampleSkyExtent, kSampleSkyExtent};
    model.geometry.groups = {{0, 0, {}, {{"ObjectSTD", 0, 0, 0, 0, {0}}}, {}}};
    return model;
}

void AddSampleStageSky(ArchiveContent& archives) {
    archives[kSampleSkyModelFileId] = {WriteModel(ModelFileOf(SampleSkyModelContent()))};
    STextureImage sky;
    sky.log2Width = 3;
    sky.log2Height = 3;
    sky.levelData.assign(TextureLevelDataSize(sky), 0xA0);
    archives[kSampleSkyTextureFileId] = {WriteTextureFile("0600", {sky})};
}

}  // namespace content
