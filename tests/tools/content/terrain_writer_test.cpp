/*
 * Checks the terrain writer by building a small quadtree terrain, writing it and walking the bytes
 * section by section. QuadTerrain fills the source with values that can be told apart, and the
 * tests find them again through the offsets and sizes of the engine's format header. The same
 * source is written in two versions to show what the shorter flags block leaves out, and a nearly
 * empty source shows what remains when the optional sections are absent.
 */
#include "tools/content/terrain_writer.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scene/terrain_format.h"

namespace {

constexpr std::uint32_t kVersion0420 = zuno::kTerrainVersionFirst;
// Stored low byte first, this number is the text "0520", which the test below finds at byte 4.
constexpr std::uint32_t kVersion0520 = 0x30323530;

std::uint32_t U32At(const std::vector<std::uint8_t>& image, std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, image.data() + at, sizeof(value));
    return value;
}

std::uint16_t U16At(const std::vector<std::uint8_t>& image, std::size_t at) {
    std::uint16_t value;
    std::memcpy(&value, image.data() + at, sizeof(value));
    return value;
}

// One root over four leaves, a layer, a layer set, two patches and three batches, every optional section.
content::STerrainImage QuadTerrain(std::uint32_t version) {
    content::STerrainImage image;
    image.version = version;
    image.indexSize = 2;
    image.levels = 2;
    image.physicallyBased = 1;
    image.textureScale = 0.25f;
    image.vertexStride = 24;
    // The second element starts at byte 12 of the vertex; the test looks for that 12 in the second
    // element record.
    image.elements = {{0, 0, 2, 0, 0, 0}, {0, 12, 2, 0, 3, 0}};
    image.layers.push_back({3, 4, zuno::STerrainLayerLayout::kFlagSecondTexture, 2.0f, 8.0f, {1, 2, 3, 4}});
    image.layerSets.push_back({1.5f, -2.0f, 1, 6, {}, {}});
    content::STerrainNode root;
    root.flags = zuno::STerrainNodeLayout::kFlagInner;
    root.children = {1, 2, 3, 4};
    image.nodes.push_back(root);
    for (std::uint32_t i = 0; i < 4; ++i) {
        content::STerrainNode leaf;
        // Leaves take patches 0, 1, 0, 1, so the last leaf refers to patch 1.
        leaf.patch = i % 2;
        image.nodes.push_back(leaf);
    }
    image.patches.push_back({0, 2, 1, 1, 2, 0, 1, 0x06, 0, 0});
    // The closing 48 and 8 are this patch's stream offsets, which the file keeps apart from the
    // patch record.
    image.patches.push_back({2, 1, 1, 1, 1, 0, 1, 0, 48, 8});
    image.batches.resize(3);
    image.batches[1].key = 0x1234;
    image.batches[2].indexCount = 4;
    // The two fill bytes differ, so a check at the border between vertex and index data shows
    // where one ends and the other begins. The packs and the height field below differ in the same
    // way.
    image.vertexData.assign(96, 0xAA);
    image.indexData.assign(16, 0xBB);
    image.texturePack1 = {1, 1};
    image.texturePack2 = {2};
    image.texturePack3 = {3};
    image.heightField = {5, 5, 5};
    image.texturePack4 = {4, 4, 4, 4};
    return image;
}

TEST(TerrainWriterTest, SectionsFollowOneAnotherWithTheCountsTheyHold) {
    const content::STerrainImage source = QuadTerrain(kVersion0520);
    const std::vector<std::uint8_t> image = content::WriteTerrain(source);
    using C = zuno::STerrainCountsLayout;
    // Magic and version take 8 bytes and the flags block the next 28, which puts the counts at 36.
    const std::uint32_t counts = zuno::TerrainCountsOffset(kVersion0520);
    EXPECT_EQ(U32At(image, 0), zuno::kTerrainMagic);
    EXPECT_EQ(std::memcmp(image.data() + 4, "0520", 4), 0);
    EXPECT_EQ(counts, 36u);
    for (std::uint32_t flag = zuno::STerrainFlagsLayout::kTexturePack1;
         flag <= zuno::STerrainFlagsLayout::kTexturePack4; ++flag)
        EXPECT_EQ(U32At(image, 8 + 4 * flag), 1u) << flag;
    // Among these are the 5 nodes (the root and four leaves), 2 patches, 3 batches, 96 vertex
    // bytes and 16 index bytes.
    const std::uint32_t expected[C::kWords] = {1, 1, 5, 4, 2, 3, 96, 16};
    for (std::uint32_t i = 0; i < C::kWords; ++i) EXPECT_EQ(U32At(image, counts + 4 * i), expected[i]) << i;

    const std::uint32_t material = zuno::TerrainMaterialOffset(kVersion0520);
    EXPECT_EQ(std::bit_cast<float>(U32At(image, material + zuno::STerrainMaterialLayout::kTextureScale)),
              0.25f);
    EXPECT_EQ(image[material + zuno::STerrainMaterialLayout::kLevels], 2);
    EXPECT_EQ(image[material + zuno::STerrainMaterialLayout::kIndexSize], 2);
    EXPECT_EQ(image[material + zuno::STerrainMaterialLayout::kPhysicallyBased], 1);
    const std::uint32_t format = zuno::TerrainVertexFormatOffset(kVersion0520);
    EXPECT_EQ(image[format + zuno::STerrainVertexFormatLayout::kStride], 24);
    EXPECT_EQ(image[format + zuno::STerrainVertexFormatLayout::kElementCount], 2);
    EXPECT_EQ(U16At(image, format + zuno::STerrainVertexFormatLayout::kElements +
                               zuno::STerrainVertexFormatLayout::kElementBytes +
                               zuno::STerrainVertexFormatLayout::kElementOffset),
              12);

    // From here on each section's start is worked out from the end of the one before. A section
    // written with the wrong size therefore shifts every later check, and the first failure points
    // nearest to the cause.
    const std::uint32_t layers = format + zuno::STerrainVertexFormatLayout::kBytes;
    EXPECT_EQ(U16At(image, layers + zuno::STerrainLayerLayout::kSecondTexture), 4);
    EXPECT_EQ(std::bit_cast<float>(U32At(image, layers + zuno::STerrainLayerLayout::kTilingV)), 8.0f);
    const std::uint32_t sets = layers + zuno::STerrainLayerLayout::kBytes;
    EXPECT_EQ(U16At(image, sets + zuno::STerrainLayerSetLayout::kPack2Base), 6);

    // The root carries the long tail with its children, each leaf the short one.
    using N = zuno::STerrainNodeLayout;
    const std::uint32_t root = sets + zuno::STerrainLayerSetLayout::kBytes;
    EXPECT_EQ(image[root + N::kFlags], N::kFlagInner);
    for (std::uint32_t i = 0; i < N::kChildCount; ++i)
        EXPECT_EQ(U32At(image, root + N::kHeadBytes + N::kChildren + 4 * i), i + 1) << i;
    // Skips the root with its longer tail and then three whole leaves, which lands on the fourth
    // leaf, the one with patch 3 % 2 = 1.
    const std::uint32_t leaf3 =
        root + N::kHeadBytes + N::kInnerTailBytes + 3 * (N::kHeadBytes + N::kLeafTailBytes);
    EXPECT_EQ(U32At(image, leaf3 + N::kPatch), 1u);

    const std::uint32_t patches = leaf3 + N::kHeadBytes + N::kLeafTailBytes;
    EXPECT_EQ(image[patches + zuno::STerrainPatchLayout::kFlags], 0x06);
    // Both patch records are stepped over, and the key is then read one batch further on, since
    // only batches[1] was given 0x1234.
    const std::uint32_t batches = patches + 2 * zuno::STerrainPatchLayout::kBytes;
    EXPECT_EQ(U16At(image, batches + zuno::STerrainBatchLayout::kBytes + zuno::STerrainBatchLayout::kKey),
              0x1234);
    // The stream offsets form a table of their own after the batches, with one entry per patch.
    // Stepping over the first entry reaches the second patch's 48 and 8.
    const std::uint32_t streams = batches + 3 * zuno::STerrainBatchLayout::kBytes;
    EXPECT_EQ(U32At(image, streams + zuno::STerrainPatchLayout::kStreamOffsetBytes), 48u);
    EXPECT_EQ(U32At(image, streams + zuno::STerrainPatchLayout::kStreamOffsetBytes + 4), 8u);

    const std::uint32_t vertices = streams + 2 * zuno::STerrainPatchLayout::kStreamOffsetBytes;
    EXPECT_EQ(image[vertices], 0xAA);
    EXPECT_EQ(image[vertices + 96], 0xBB);
    // After 96 vertex bytes and 16 index bytes come packs 1, 2 and 3, then the height field, then
    // pack 4. The packs are thus not stored side by side.
    const std::vector<std::uint8_t> tail(image.begin() + vertices + 96 + 16, image.end());
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{1, 1, 2, 3, 5, 5, 5, 4, 4, 4, 4}));
}

// The source holds a fourth pack in both cases, but the older version has no flag for it, so the
// writer drops the data too. The counts move up to 32, and the file ends with the height field,
// whose last byte is 5.
TEST(TerrainWriterTest, ShortFlagsBlockCarriesNoFourthPack) {
    const std::vector<std::uint8_t> image = content::WriteTerrain(QuadTerrain(kVersion0420));
    const std::vector<std::uint8_t> full = content::WriteTerrain(QuadTerrain(kVersion0520));
    EXPECT_EQ(zuno::TerrainCountsOffset(kVersion0420), 32u);
    EXPECT_EQ(U32At(image, zuno::TerrainCountsOffset(kVersion0420) + 4 * zuno::STerrainCountsLayout::kNodes),
              5u);
    // Four bytes less flags block, four bytes less pack 4.
    EXPECT_EQ(image.size() + 4 + 4, full.size());
    EXPECT_EQ(image.back(), 5);
}

// Five elements go in and the count comes out as 3, so the writer caps the elements at three. The
// vertex format block keeps its fixed size, and with no layers, nodes or patches the file ends
// right after it.
TEST(TerrainWriterTest, AbsentSectionsLeaveTheirFlagsClear) {
    content::STerrainImage source;
    source.elements.resize(5);
    const std::vector<std::uint8_t> image = content::WriteTerrain(source);
    for (std::uint32_t flag = 0; flag < zuno::STerrainFlagsLayout::kWords; ++flag)
        EXPECT_EQ(U32At(image, 8 + 4 * flag), 0u) << flag;
    const std::uint32_t format = zuno::TerrainVertexFormatOffset(source.version);
    EXPECT_EQ(image[format + zuno::STerrainVertexFormatLayout::kElementCount], 3);
    EXPECT_EQ(image.size(), format + zuno::STerrainVertexFormatLayout::kBytes);
}

}  // namespace
