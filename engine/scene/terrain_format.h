// Terrain files "WJPF", little-endian, read in order without gaps: magic, version ("0420" to "0620" as an
// unsigned word), a flags block of seven words F0-F6 (24 bytes, no F6, for "0420"), a counts block of
// eight words C0-C7, the 80-byte material record, the 28-byte vertex format block, C0 layer descriptors,
// C1 layer sets, C2 nodes (C3 of them leaves), C4 patch heads, C5 draw batches, C4 stream-offset records,
// C6 vertex bytes, C7 index bytes, then texture packs 1 to 3 (F2-F4), the height field "HVPN" (F5) and
// texture pack 4 (F6), each only when its flag word is not 0.
#pragma once

#include <cstdint>

namespace zuno {

inline constexpr std::uint32_t kTerrainMagic = 0x46504A57;         // "WJPF"
inline constexpr std::uint32_t kTerrainVersionFirst = 0x30323430;  // "0420": the short flags block
inline constexpr std::uint32_t kTerrainVersionLast = 0x30323630;   // "0620"
inline constexpr std::uint32_t kTerrainAllocationTag = 21;

struct STerrainFlagsLayout {
    static constexpr std::uint32_t kWords = 7;
    static constexpr std::uint32_t kShortWords = 6;
    static constexpr std::uint32_t kTexturePack1 = 2;
    static constexpr std::uint32_t kTexturePack2 = 3;
    static constexpr std::uint32_t kTexturePack3 = 4;
    static constexpr std::uint32_t kHeightField = 5;
    static constexpr std::uint32_t kTexturePack4 = 6;
};

struct STerrainCountsLayout {
    static constexpr std::uint32_t kWords = 8;
    static constexpr std::uint32_t kLayerDescriptors = 0;
    static constexpr std::uint32_t kLayerSets = 1;
    static constexpr std::uint32_t kNodes = 2;
    static constexpr std::uint32_t kLeaves = 3;
    static constexpr std::uint32_t kPatches = 4;
    static constexpr std::uint32_t kBatches = 5;
    static constexpr std::uint32_t kVertexBytes = 6;
    static constexpr std::uint32_t kIndexBytes = 7;
};

struct STerrainMaterialLayout {
    static constexpr std::uint32_t kBytes = 80;
    static constexpr std::uint32_t kMaterialData = 0;
    static constexpr std::uint32_t kMaterialDataBytes = 28;
    static constexpr std::uint32_t kFeatureWord = 28;
    static constexpr std::uint32_t kColour = 32;
    static constexpr std::uint32_t kTextureScale = 60;
    static constexpr std::uint32_t kFinestPatchSize = 64;
    static constexpr std::uint32_t kLevels = 76;
    static constexpr std::uint32_t kIndexSize = 78;
    static constexpr std::uint32_t kPhysicallyBased = 79;
};

struct STerrainVertexFormatLayout {
    static constexpr std::uint32_t kBytes = 28;
    static constexpr std::uint32_t kStride = 0;
    static constexpr std::uint32_t kElementCount = 1;
    static constexpr std::uint32_t kElements = 4;
    static constexpr std::uint32_t kElementBytes = 8;
    // The block holds three elements; a larger count names elements it does not hold.
    static constexpr std::uint32_t kMaxElements = 3;
    static constexpr std::uint32_t kElementStream = 0;
    static constexpr std::uint32_t kElementOffset = 2;
    static constexpr std::uint32_t kElementType = 4;
    static constexpr std::uint32_t kElementMethod = 5;
    static constexpr std::uint32_t kElementUsage = 6;
    static constexpr std::uint32_t kElementUsageIndex = 7;
};

struct STerrainLayerLayout {
    static constexpr std::uint32_t kBytes = 32;
    static constexpr std::uint32_t kTexture = 0;
    static constexpr std::uint32_t kSecondTexture = 2;
    static constexpr std::uint32_t kFlags = 4;
    static constexpr std::uint32_t kTilingU = 8;
    static constexpr std::uint32_t kTilingV = 12;
    static constexpr std::uint32_t kSpecular = 16;
    static constexpr std::uint8_t kFlagSecondTexture = 0x01;
    static constexpr std::uint8_t kFlagSpecular = 0x04;
};

struct STerrainLayerSetLayout {
    static constexpr std::uint32_t kBytes = 48;
    static constexpr std::uint32_t kHeightScale = 0;
    static constexpr std::uint32_t kHeightOffset = 4;
    static constexpr std::uint32_t kPackIndex = 8;
    static constexpr std::uint32_t kPack2Base = 10;
    static constexpr std::uint32_t kTexSizeFar = 16;
    static constexpr std::uint32_t kBlendMapSize = 32;
};

struct STerrainNodeLayout {
    static constexpr std::uint32_t kHeadBytes = 40;
    static constexpr std::uint32_t kInnerTailBytes = 36;
    static constexpr std::uint32_t kLeafTailBytes = 20;
    static constexpr std::uint32_t kCentre = 0;
    static constexpr std::uint32_t kHalfExtents = 16;
    static constexpr std::uint32_t kPatch = 32;
    static constexpr std::uint32_t kFlags = 37;
    // Within an inner node's tail: four i32 child node indices, negative for none.
    static constexpr std::uint32_t kChildren = 20;
    static constexpr std::uint32_t kChildCount = 4;
    static constexpr std::uint8_t kFlagInner = 0x01;
    static constexpr std::uint8_t kFlagNoGeometry = 0x04;
};

struct STerrainPatchLayout {
    static constexpr std::uint32_t kBytes = 16;
    static constexpr std::uint32_t kFirstBatch = 0;
    static constexpr std::uint32_t kEnd = 4;
    static constexpr std::uint32_t kSplit1 = 6;
    static constexpr std::uint32_t kSplit2 = 8;
    static constexpr std::uint32_t kSplit3 = 10;
    static constexpr std::uint32_t kLayerSet = 12;
    static constexpr std::uint32_t kLevel = 14;
    static constexpr std::uint32_t kFlags = 15;
    static constexpr std::uint32_t kStreamOffsetBytes = 8;
    static constexpr std::uint8_t kFlagBlendBatches = 0x01;
    static constexpr std::uint8_t kFlagColourRange1 = 0x02;
    static constexpr std::uint8_t kFlagColourRange2 = 0x04;
};

struct STerrainBatchLayout {
    static constexpr std::uint32_t kBytes = 24;
    static constexpr std::uint32_t kKey = 0;
    static constexpr std::uint32_t kFlags = 2;
    static constexpr std::uint32_t kPack2Offset = 3;
    static constexpr std::uint32_t kLayerCount = 4;
    static constexpr std::uint32_t kLayers = 5;
    static constexpr std::uint32_t kMaxLayers = 3;
    static constexpr std::uint32_t kMinVertex = 8;
    static constexpr std::uint32_t kVertexCount = 12;
    static constexpr std::uint32_t kFirstIndex = 16;
    static constexpr std::uint32_t kIndexCount = 20;
    static constexpr std::uint8_t kFlagRenderTarget = 0x02;
    static constexpr std::uint8_t kFlagPack2 = 0x04;
    static constexpr std::uint8_t kFlagPack3 = 0x08;
};

// Bytes of the flags block for a version.
constexpr std::uint32_t TerrainFlagsBytes(std::uint32_t version) {
    return (version == kTerrainVersionFirst ? STerrainFlagsLayout::kShortWords
                                            : STerrainFlagsLayout::kWords) *
           4;
}

// Byte offset of the counts block, the material record and the vertex format block for a version.
constexpr std::uint32_t TerrainCountsOffset(std::uint32_t version) {
    return 8 + TerrainFlagsBytes(version);
}
constexpr std::uint32_t TerrainMaterialOffset(std::uint32_t version) {
    return TerrainCountsOffset(version) + STerrainCountsLayout::kWords * 4;
}
constexpr std::uint32_t TerrainVertexFormatOffset(std::uint32_t version) {
    return TerrainMaterialOffset(version) + STerrainMaterialLayout::kBytes;
}

}  // namespace zuno
