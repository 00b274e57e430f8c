/*
 * Serialises a terrain image into one byte stream by appending field after field in file order.
 * WriteTerrain writes the version, the presence words and the counts, then the material and vertex
 * format, the record arrays, and last the raw vertex, index, texture pack and height field data.
 * The small Put helpers write integers low byte first, and one helper per record type fixes that
 * record's field order and padding. Nothing is patched afterwards, so the order of the calls is
 * the file format, and adding or moving one shifts everything behind it.
 */
#include "tools/content/terrain_writer.h"

#include <algorithm>
#include <bit>

namespace content {

namespace {

void PutU8(std::vector<std::uint8_t>& out, std::uint8_t value) {
    out.push_back(value);
}

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutF32(std::vector<std::uint8_t>& out, float value) {
    PutU32(out, std::bit_cast<std::uint32_t>(value));
}

void PutZeros(std::vector<std::uint8_t>& out, std::size_t count) {
    out.insert(out.end(), count, 0);
}

void PutBytes(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// materialData goes out at its own length without padding, so the position of everything after it
// depends on that length.
void PutMaterial(std::vector<std::uint8_t>& out, const STerrainImage& image) {
    out.insert(out.end(), image.materialData.begin(), image.materialData.end());
    PutU32(out, image.featureWord);
    for (const float value : image.colour) PutF32(out, value);
    PutZeros(out, 12);
    PutF32(out, image.textureScale);
    PutF32(out, image.finestPatchSize);
    PutZeros(out, 8);
    PutU8(out, image.levels);
    PutU8(out, 0);
    PutU8(out, image.indexSize);
    PutU8(out, image.physicallyBased);
}

// The block has the same size for any number of elements: the count byte says how many are real,
// and the remaining slots up to kMaxElements are filled with default elements.
void PutVertexFormat(std::vector<std::uint8_t>& out, const STerrainImage& image) {
    using L = zuno::STerrainVertexFormatLayout;
    // Elements past kMaxElements are dropped, and the count byte is taken from the clamped value
    // so that it agrees with the slots.
    const std::size_t count = std::min<std::size_t>(image.elements.size(), L::kMaxElements);
    PutU8(out, image.vertexStride);
    PutU8(out, static_cast<std::uint8_t>(count));
    PutZeros(out, 2);
    for (std::size_t i = 0; i < L::kMaxElements; ++i) {
        const STerrainVertexElement element = i < count ? image.elements[i] : STerrainVertexElement{};
        PutU16(out, element.stream);
        PutU16(out, element.offset);
        PutU8(out, element.type);
        PutU8(out, element.method);
        PutU8(out, element.usage);
        PutU8(out, element.usageIndex);
    }
}

void PutLayer(std::vector<std::uint8_t>& out, const STerrainLayer& layer) {
    PutU16(out, static_cast<std::uint16_t>(layer.texture));
    PutU16(out, static_cast<std::uint16_t>(layer.secondTexture));
    PutU8(out, layer.flags);
    // Pads the two 16-bit indices and the flag byte to 8 bytes, so the floats start on a 4-byte
    // boundary.
    PutZeros(out, 3);
    PutF32(out, layer.tilingU);
    PutF32(out, layer.tilingV);
    for (const float value : layer.specular) PutF32(out, value);
}

void PutLayerSet(std::vector<std::uint8_t>& out, const STerrainLayerSet& set) {
    PutF32(out, set.heightScale);
    PutF32(out, set.heightOffset);
    PutU16(out, static_cast<std::uint16_t>(set.packIndex));
    PutU16(out, static_cast<std::uint16_t>(set.pack2Base));
    // Brings the fields so far to 16 bytes before the size arrays.
    PutZeros(out, 4);
    for (const float value : set.texSizeFar) PutF32(out, value);
    for (const float value : set.blendMapSize) PutF32(out, value);
}

void PutNode(std::vector<std::uint8_t>& out, const STerrainNode& node) {
    using L = zuno::STerrainNodeLayout;
    for (const float value : node.centre) PutF32(out, value);
    for (const float value : node.halfExtents) PutF32(out, value);
    PutU32(out, 0);
    PutU32(out, node.patch);
    PutU8(out, 0);
    PutU8(out, node.flags);
    PutZeros(out, 2);
    // The inner flag selects the node's tail. A leaf gets kLeafTailBytes of zeros and its children
    // are ignored; an inner node gets its child indices after kChildren bytes of zeros.
    if ((node.flags & L::kFlagInner) == 0) {
        PutZeros(out, L::kLeafTailBytes);
        return;
    }
    PutZeros(out, L::kChildren);
    for (const std::int32_t child : node.children) PutU32(out, static_cast<std::uint32_t>(child));
}

// Holds only part of a patch. Its vertex and index offsets are written by WriteTerrain in a
// separate pass after the batches.
void PutPatchHead(std::vector<std::uint8_t>& out, const STerrainPatch& patch) {
    PutU32(out, patch.firstBatch);
    PutU16(out, patch.end);
    PutU16(out, patch.split1);
    PutU16(out, patch.split2);
    PutU16(out, patch.split3);
    PutU16(out, static_cast<std::uint16_t>(patch.layerSet));
    PutU8(out, patch.level);
    PutU8(out, patch.flags);
}

void PutBatch(std::vector<std::uint8_t>& out, const STerrainBatch& batch) {
    PutU16(out, batch.key);
    PutU8(out, batch.flags);
    PutU8(out, batch.pack2Offset);
    PutU8(out, batch.layerCount);
    for (const std::uint8_t layer : batch.layers) PutU8(out, layer);
    PutU32(out, batch.minVertex);
    PutU32(out, batch.vertexCount);
    PutU32(out, batch.firstIndex);
    PutU32(out, batch.indexCount);
}

}  // namespace

std::vector<std::uint8_t> WriteTerrain(const STerrainImage& image) {
    // The first version has four presence words and every other version five. The same flag guards
    // the fourth texture pack's data at the end, so in the first version that pack is left out
    // entirely.
    const bool shortFlags = image.version == zuno::kTerrainVersionFirst;
    // Uses the same flag test as PutNode, so the stored leaf count matches the number of leaf
    // tails written.
    const std::uint32_t leaves = static_cast<std::uint32_t>(std::count_if(
        image.nodes.begin(), image.nodes.end(),
        [](const STerrainNode& node) { return (node.flags & zuno::STerrainNodeLayout::kFlagInner) == 0; }));
    std::vector<std::uint8_t> out;
    PutU32(out, zuno::kTerrainMagic);
    PutU32(out, image.version);
    PutU32(out, 0);
    PutU32(out, 0);
    // These words say only whether a block is present, as 0 or 1, and carry no length. An empty
    // block adds no bytes at the end, which agrees with its 0.
    PutU32(out, image.texturePack1.empty() ? 0 : 1);
    PutU32(out, image.texturePack2.empty() ? 0 : 1);
    PutU32(out, image.texturePack3.empty() ? 0 : 1);
    PutU32(out, image.heightField.empty() ? 0 : 1);
    if (!shortFlags) PutU32(out, image.texturePack4.empty() ? 0 : 1);

    // The counts for the record arrays written further down. Leaves are counted within the nodes
    // and have no array of their own; the last two values are sizes in bytes, not numbers of
    // vertices or indices.
    PutU32(out, static_cast<std::uint32_t>(image.layers.size()));
    PutU32(out, static_cast<std::uint32_t>(image.layerSets.size()));
    PutU32(out, static_cast<std::uint32_t>(image.nodes.size()));
    PutU32(out, leaves);
    PutU32(out, static_cast<std::uint32_t>(image.patches.size()));
    PutU32(out, static_cast<std::uint32_t>(image.batches.size()));
    PutU32(out, static_cast<std::uint32_t>(image.vertexData.size()));
    PutU32(out, static_cast<std::uint32_t>(image.indexData.size()));

    PutMaterial(out, image);
    PutVertexFormat(out, image);
    for (const STerrainLayer& layer : image.layers) PutLayer(out, layer);
    for (const STerrainLayerSet& set : image.layerSets) PutLayerSet(out, set);
    for (const STerrainNode& node : image.nodes) PutNode(out, node);
    for (const STerrainPatch& patch : image.patches) PutPatchHead(out, patch);
    for (const STerrainBatch& batch : image.batches) PutBatch(out, batch);
    // Second pass over the patches, in the same order as their heads, so pair i belongs to patch
    // i.
    for (const STerrainPatch& patch : image.patches) {
        PutU32(out, patch.vertexOffset);
        PutU32(out, patch.indexOffset);
    }
    PutBytes(out, image.vertexData);
    PutBytes(out, image.indexData);
    // The blocks follow one another with no separator, in the order of their presence words.
    PutBytes(out, image.texturePack1);
    PutBytes(out, image.texturePack2);
    PutBytes(out, image.texturePack3);
    PutBytes(out, image.heightField);
    if (!shortFlags) PutBytes(out, image.texturePack4);
    return out;
}

}  // namespace content
