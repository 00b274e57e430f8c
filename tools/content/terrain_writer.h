// Terrain files "WJPF" as the engine's terrain reads them (engine/scene/terrain_format.h).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/scene/terrain_format.h"

namespace content {

struct STerrainVertexElement {
    std::uint16_t stream = 0;
    std::uint16_t offset = 0;
    std::uint8_t type = 0;
    std::uint8_t method = 0;
    std::uint8_t usage = 0;
    std::uint8_t usageIndex = 0;
};

struct STerrainLayer {
    std::int16_t texture = -1;
    std::int16_t secondTexture = -1;
    std::uint8_t flags = 0;
    float tilingU = 1.0f;
    float tilingV = 1.0f;
    std::array<float, 4> specular{};
};

struct STerrainLayerSet {
    float heightScale = 1.0f;
    float heightOffset = 0.0f;
    std::int16_t packIndex = -1;
    std::int16_t pack2Base = 0;
    std::array<float, 4> texSizeFar{};
    std::array<float, 4> blendMapSize{};
};

// An inner node (flags bit 0) is written with its four children; a leaf without them.
struct STerrainNode {
    std::array<float, 4> centre{0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 3> halfExtents{};
    std::uint32_t patch = 0;
    std::uint8_t flags = 0;
    std::array<std::int32_t, 4> children{-1, -1, -1, -1};
};

// A patch head with its stream offsets (the index offset in bytes).
struct STerrainPatch {
    std::uint32_t firstBatch = 0;
    std::uint16_t end = 0;
    std::uint16_t split1 = 0;
    std::uint16_t split2 = 0;
    std::uint16_t split3 = 0;
    std::int16_t layerSet = 0;
    std::uint8_t level = 0;
    std::uint8_t flags = 0;
    std::uint32_t vertexOffset = 0;
    std::uint32_t indexOffset = 0;
};

struct STerrainBatch {
    std::uint16_t key = 0;
    std::uint8_t flags = 0;
    std::uint8_t pack2Offset = 0;
    std::uint8_t layerCount = 0;
    std::array<std::uint8_t, 3> layers{};
    std::uint32_t minVertex = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
};

struct STerrainImage {
    std::uint32_t version = 0x30323530;  // "0520"
    std::array<std::uint8_t, 28> materialData{};
    std::uint32_t featureWord = 0;
    std::array<float, 4> colour{};
    float textureScale = 1.0f;
    float finestPatchSize = 100.0f;
    std::uint8_t levels = 1;
    std::uint8_t indexSize = 2;
    std::uint8_t physicallyBased = 0;
    std::uint8_t vertexStride = 0;
    // At most three are written; the element count is their number.
    std::vector<STerrainVertexElement> elements;
    std::vector<STerrainLayer> layers;
    std::vector<STerrainLayerSet> layerSets;
    // The root first; the leaf count is the number of nodes without flags bit 0.
    std::vector<STerrainNode> nodes;
    std::vector<STerrainPatch> patches;
    std::vector<STerrainBatch> batches;
    std::vector<std::uint8_t> vertexData;
    std::vector<std::uint8_t> indexData;
    // Texture-pack images and the "HVPN" image; an empty one is absent (its flag word 0). Version "0420"
    // has no flag word for pack 4, so pack 4 is not written there.
    std::vector<std::uint8_t> texturePack1;
    std::vector<std::uint8_t> texturePack2;
    std::vector<std::uint8_t> texturePack3;
    std::vector<std::uint8_t> heightField;
    std::vector<std::uint8_t> texturePack4;
};

std::vector<std::uint8_t> WriteTerrain(const STerrainImage& image);

}  // namespace content
