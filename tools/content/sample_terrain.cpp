/*
 * Builds a small terrain in memory and writes it, with its shader file, as one archive entry of
 * two sections. Nodes, patches, batches, vertices and indices are separate lists tied together by
 * position: a leaf names its patch, a patch its first batch and its byte offsets into the vertex
 * and index data, and a batch its indices. The lists must therefore be filled in the same patch
 * order. SampleTerrainImage can be called alone to get the same terrain before it is written.
 */
#include "tools/content/sample_terrain.h"

#include <cstring>

#include "tools/content/height_field_writer.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/shader_file_writer.h"
#include "tools/content/texture_writer.h"

namespace content {

namespace {

constexpr std::uint32_t kPatches = 5;

std::vector<std::uint8_t> LayerTextures() {
    STextureImage image;
    image.log2Width = 2;
    image.log2Height = 2;
    std::vector<STextureImage> images(2, image);
    for (std::size_t i = 0; i < images.size(); ++i) {
        images[i].levelData.assign(TextureLevelDataSize(images[i]),
                                   static_cast<std::uint8_t>(0x40 * (i + 1)));
    }
    return WriteTextureFile("0600", images);
}

std::vector<std::uint8_t> GroundHeights() {
    SHeightFieldImage field;
    field.cellsX = 2;
    field.cellsZ = 2;
    field.cellSize = 200.0f;
    field.minHeight = -10.0f;
    field.maxHeight = 40.0f;
    // Three by three corner heights for 2 x 2 cells; at 200 units a cell they span the root's 400
    // units. Heights are quantised over -10 to 40, so a new one has to stay in that range.
    for (const float height : {0.0f, 5.0f, 0.0f, 10.0f, 30.0f, 10.0f, 0.0f, 5.0f, -10.0f}) {
        field.heights.push_back(QuantiseHeight(height, field.minHeight, field.maxHeight));
    }
    return WriteHeightField(field);
}

// The argument's type sets how many bytes are added: a float adds 4, so three make the 12-byte
// stride, and a uint16_t adds 2. A double or a plain int would shift everything behind it.
template <class T>
void Append(std::vector<std::uint8_t>& out, T value) {
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

}  // namespace

STerrainImage SampleTerrainImage() {
    STerrainImage image;
    image.colour = {1.0f, 1.0f, 1.0f, 1.0f};
    image.textureScale = 0.5f;
    image.finestPatchSize = 100.0f;
    image.levels = 2;
    image.indexSize = 2;
    image.vertexStride = kSampleTerrainStride;
    image.elements = {{0, 0, 2, 0, 0, 0}};  // FLOAT3 position
    image.layers = {{0, -1, 0, 4.0f, 4.0f, {}},
                    {1, 0, zuno::STerrainLayerLayout::kFlagSecondTexture, 2.0f, 8.0f, {}},
                    {1, -1, zuno::STerrainLayerLayout::kFlagSpecular, 1.0f, 1.0f, {0.5f, 0.5f, 0.5f, 8.0f}}};
    image.layerSets = {{1.0f, 0.0f, -1, 0, {1.0f, 1.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.0f, 0.0f}}};

    STerrainNode root;
    root.halfExtents = {200.0f, 50.0f, 200.0f};
    root.flags = zuno::STerrainNodeLayout::kFlagInner;
    root.children = {1, 2, 3, 4};
    image.nodes.push_back(root);
    const float corners[4][2] = {{-100.0f, -100.0f}, {100.0f, -100.0f}, {-100.0f, 100.0f}, {100.0f, 100.0f}};
    for (std::uint32_t i = 0; i < 4; ++i) {
        STerrainNode leaf;
        leaf.centre = {corners[i][0], 0.0f, corners[i][1], 1.0f};
        leaf.halfExtents = {100.0f, 50.0f, 100.0f};
        // Leaf i is node i + 1 and owns patch i + 1, so corners must keep the order of
        // patchCentres[1] to patchCentres[4].
        leaf.patch = i + 1;
        image.nodes.push_back(leaf);
    }

    const float patchCentres[kPatches][2] = {
        {0.0f, 0.0f}, {-100.0f, -100.0f}, {100.0f, -100.0f}, {-100.0f, 100.0f}, {100.0f, 100.0f}};
    for (std::uint32_t p = 0; p < kPatches; ++p) {
        STerrainPatch patch;
        patch.firstBatch = p * kSampleTerrainBatchesPerPatch;
        patch.end = kSampleTerrainBatchesPerPatch;
        patch.split1 = 2;
        patch.split2 = 3;
        patch.split3 = 4;
        patch.level = p == 0 ? 0 : 1;
        patch.flags = zuno::STerrainPatchLayout::kFlagBlendBatches |
                      zuno::STerrainPatchLayout::kFlagColourRange1 |
                      zuno::STerrainPatchLayout::kFlagColourRange2;
        // Both offsets are in bytes: patch 3 starts at vertex byte 3 * 4 * 12 = 144 and at index
        // byte 3 * 5 * 4 * 2 = 120, the last 2 being indexSize.
        patch.vertexOffset = p * kSampleTerrainVerticesPerPatch * kSampleTerrainStride;
        patch.indexOffset = p * kSampleTerrainBatchesPerPatch * kSampleTerrainIndicesPerBatch * 2;
        image.patches.push_back(patch);
        const float half = p == 0 ? 200.0f : 100.0f;
        for (const float dz : {-half, half}) {
            for (const float dx : {-half, half}) {
                Append(image.vertexData, patchCentres[p][0] + dx);
                Append(image.vertexData, 0.0f);
                Append(image.vertexData, patchCentres[p][1] + dz);
            }
        }
        for (std::uint32_t j = 0; j < kSampleTerrainBatchesPerPatch; ++j) {
            STerrainBatch batch;
            const bool third = j == kSampleTerrainBatchesPerPatch - 1;
            batch.key = third ? kSampleTerrainLayerKey : 0;
            batch.layerCount = third ? 3 : 2;
            batch.layers = {0, 1, 2};
            batch.vertexCount = kSampleTerrainVerticesPerPatch;
            batch.firstIndex = j * kSampleTerrainIndicesPerBatch;
            batch.indexCount = kSampleTerrainIndicesPerBatch;
            image.batches.push_back(batch);
            // Each batch repeats indices 0 to 3, counted from the patch's own vertices; the loop
            // variable's type keeps them at two bytes.
            for (const std::uint16_t index : {0, 1, 2, 3}) Append(image.indexData, index);
        }
    }
    image.texturePack1 = LayerTextures();
    image.heightField = GroundHeights();
    return image;
}

void AddSampleTerrain(ArchiveContent& archives) {
    archives[kSampleStageTerrainFileId] = {
        WriteSectionFile({WriteTerrain(SampleTerrainImage()), WriteShaderFile(SampleTerrainShaderFile())})};
}

}  // namespace content
