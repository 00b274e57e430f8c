// The stage's files, little-endian. A stage is three archive entries from a table of 32 base ids (the base
// file B, the main data B + 1, the terrain B + 2) and the stage texture file 3121 + stage index. Every file
// and several of its sections are cut by section tables: {u32 count n, n u32 offsets from the start of the
// table's range}; section i runs from its offset to the next one's, the last to the range's end. Any of the
// three files may be stored as a chunk-compressed "BTSC" image: a 2,012-byte header, then 4 MB chunks, each
// stored at its offset as a word the reader skips and one zlib stream.
#pragma once

#include <cstdint>

// ---- the file set ----
inline constexpr std::uint32_t kStageTableCount = 32;
// Entry i is 3025 + 3 i, but entry 24, which names stage 22's files.
inline constexpr std::uint32_t kStageBaseFileIds[kStageTableCount] = {
    3025, 3028, 3031, 3034, 3037, 3040, 3043, 3046, 3049, 3052, 3055, 3058, 3061, 3064, 3067, 3070,
    3073, 3076, 3079, 3082, 3085, 3088, 3091, 3094, 3091, 3100, 3103, 3106, 3109, 3112, 3115, 3118};
inline constexpr std::uint32_t kStageMainDataFileDelta = 1;
inline constexpr std::uint32_t kStageTerrainFileDelta = 2;
inline constexpr std::uint32_t kStageTextureFileId = 3121;

// A stage index outside 0..31 uses entry 0 of every per-stage table.
constexpr std::uint32_t StageTableEntry(std::int32_t stageIndex) {
    return stageIndex >= 0 && stageIndex < static_cast<std::int32_t>(kStageTableCount)
               ? static_cast<std::uint32_t>(stageIndex)
               : 0;
}
constexpr std::uint32_t StageBaseFileId(std::int32_t stageIndex) {
    return kStageBaseFileIds[StageTableEntry(stageIndex)];
}
constexpr std::uint32_t StageTextureFileId(std::int32_t stageIndex) {
    return kStageTextureFileId + StageTableEntry(stageIndex);
}

// ---- section tables ----
struct SStageSectionTableLayout {
    static constexpr std::uint32_t kCountOffset = 0;
    static constexpr std::uint32_t kOffsetsOffset = 4;
    static constexpr std::uint32_t kOffsetBytes = 4;
};
// Rooms of the tables kept in fixed records; a stored count above its room (or, for the map-object block,
// other than 3) fails the load.
inline constexpr std::uint32_t kStageBaseSectionRoom = 2;
inline constexpr std::uint32_t kStageBaseSection1Room = 2;
inline constexpr std::uint32_t kStageMapObjectPartCount = 3;
inline constexpr std::uint32_t kStageTerrainSectionRoom = 4;

// ---- the base file: two sections; section 0 is the stage model block, section 1's table holds the
// map-object block as its entry 1 ----
inline constexpr std::uint32_t kStageModelBlockSection = 0;
inline constexpr std::uint32_t kStageBaseMapObjectSection = 1;
inline constexpr std::uint32_t kStageMapObjectBlockEntry = 1;
// The block's three parts: a texture set, the map-object data, and the motions {u32 count, images}.
inline constexpr std::uint32_t kStageMapObjectTexturePart = 0;
inline constexpr std::uint32_t kStageMapObjectDataPart = 1;
inline constexpr std::uint32_t kStageMapObjectMotionPart = 2;

// ---- the main data: sections 3 and 4 are not read ----
inline constexpr std::uint32_t kStageNavigationSection = 0;
inline constexpr std::uint32_t kStageCellGridSection = 1;
inline constexpr std::uint32_t kStageFieldGridSection = 2;
inline constexpr std::uint32_t kStageObjectSection = 5;
inline constexpr std::uint32_t kStageHeightGridSection = 6;
// The map cell grid has five 500-unit cells per 2,500-unit navigation cell each way.
inline constexpr std::uint32_t kStageCellsPerNavigationCell = 5;
// The field grid section: u32 offset of its cells from the section's start, then width and height bytes. The
// cells are 8 bytes each, in rows of width + 1 cells.
struct SStageFieldGridLayout {
    static constexpr std::uint32_t kCellsOffset = 0;
    static constexpr std::uint32_t kWidthByte = 4;
    static constexpr std::uint32_t kHeightByte = 5;
    static constexpr std::uint32_t kCellBytes = 8;
    // The cell's flags (FieldGrid::kPlacementFlag among them).
    static constexpr std::uint32_t kFlagsByte = 1;
    // One bit per side of the cell, bit k the wall whose outward normal is direction k (0 +x, 2 -z, 4 -x,
    // 6 +z; the odd bits the diagonals): the walls units meet, and the cell's shape, which cameras meet.
    static constexpr std::uint32_t kWallsByte = 4;
    static constexpr std::uint32_t kShapeBitsByte = 5;
};
// The object section carries its own section table; sub-section 4 holds the field grid's link tables.
inline constexpr std::uint32_t kStageFieldLinkSubsection = 4;

// ---- the terrain file: the terrain, its shader, then with three sections the variant texture, with four
// the pattern texture pack (section 2 of such a file is not read) ----
inline constexpr std::uint32_t kStageTerrainSection = 0;
inline constexpr std::uint32_t kStageTerrainShaderSection = 1;
inline constexpr std::uint32_t kStageTerrainVariantSection = 2;
inline constexpr std::uint32_t kStageTerrainPatternSection = 3;

// ---- the chunk-compressed image ----
struct SStageCompressedLayout {
    static constexpr std::uint32_t kMagic = 0x43535442;  // "BTSC" in file order
    static constexpr std::uint32_t kMagicOffset = 0;
    static constexpr std::uint32_t kSizeOffset = 4;
    static constexpr std::uint32_t kUnusedOffset = 8;
    static constexpr std::uint32_t kChunkOffsetsOffset = 12;
    static constexpr std::uint32_t kMaxChunks = 500;
    static constexpr std::uint32_t kHeaderBytes = kChunkOffsetsOffset + 4 * kMaxChunks;
    static constexpr std::uint32_t kChunkShift = 22;
    static constexpr std::uint32_t kChunkBytes = 1u << kChunkShift;
    static constexpr std::uint32_t kChunkPrefixBytes = 4;
};
static_assert(SStageCompressedLayout::kHeaderBytes == 2012);

// ---- reading ----
// The loader's two buffers; the base and terrain files read through 4 MB windows, the main data through 1 MB.
inline constexpr std::uint32_t kStageBufferBytes = 4194304;
inline constexpr std::uint32_t kStageMainDataWindowBytes = 1048576;
inline constexpr std::uint32_t kStageWindowGranule = 2048;
// Inflating a chunk reads its stored bytes 448 KB at a time; zlib's state lives in a heap of its own.
inline constexpr std::uint32_t kStageInflateInputBytes = 0x70000;
inline constexpr std::uint32_t kStageInflateHeapBytes = 65536;
