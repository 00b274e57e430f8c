// The "_M1G" model file: magic numbers, versions, record sizes and the sizing formula of the G1MF chunk,
// shared by the model reader and its writer. Little-endian throughout; magics and versions are compared
// as 32-bit words of their four bytes, so a newer version is a larger word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuno::model_format {

inline constexpr std::uint32_t kMagic = 0x47314D5F;         // "_M1G"
inline constexpr std::uint32_t kFirstVersion = 0x30303333;  // "3300"
inline constexpr std::uint32_t kLastVersion = 0x30303336;   // "6300"
// u32 magic, u32 version, u32 file size, u32 first chunk offset, u32 (not read), u32 chunk count.
inline constexpr std::uint32_t kHeaderBytes = 24;
// u32 magic, u32 version, u32 size of the whole chunk.
inline constexpr std::uint32_t kChunkHeadBytes = 12;

// Chunk magics.
inline constexpr std::uint32_t kSizing = 0x47314D46;     // G1MF: element counts, the first chunk
inline constexpr std::uint32_t kSkeleton = 0x47314D53;   // G1MS
inline constexpr std::uint32_t kMatrices = 0x47314D4D;   // G1MM
inline constexpr std::uint32_t kGeometry = 0x47314D47;   // G1MG
inline constexpr std::uint32_t kCollision = 0x434F4C4C;  // COLL
inline constexpr std::uint32_t kCloth = 0x4E554E4F;      // NUNO
inline constexpr std::uint32_t kVerlet = 0x4E554E56;     // NUNV
inline constexpr std::uint32_t kSkinned = 0x4E554E53;    // NUNS
inline constexpr std::uint32_t kHair = 0x48414952;       // HAIR
inline constexpr std::uint32_t kExtra = 0x45585452;      // EXTR

// ---- G1MF ----
inline constexpr std::uint32_t kSizingCounts = 48;
// Payload bytes by chunk version; any other version carries all 192.
inline constexpr std::uint32_t SizingPayloadBytes(std::uint32_t version) {
    switch (version) {
        case 0x30303230:
            return 128;
        case 0x30303231:
            return 132;
        case 0x30303232:
            return 148;
        default:
            return 4 * kSizingCounts;
    }
}
// The byte total of every material parameter value.
inline constexpr std::uint32_t kParameterValueCount = 9;
// Adds bytes to the block without naming any element.
inline constexpr std::uint32_t kSpareBytesCount = 42;

// The model block size the counts describe, in unsigned 32-bit arithmetic (the terms that subtract 1
// assume at least one element of their kind).
inline constexpr std::uint32_t BlockSize(const std::uint32_t (&c)[kSizingCounts]) {
    const std::uint32_t a = c[14] + 2 * (c[7] - c[6] + c[19]) + c[10] - c[13] + c[11] - 1;
    const std::uint32_t e = 3 * a + 5 * (c[17] + 10 * (c[5] - 1) - c[16]) + 2 * (c[15] + 2 * c[13]) - 2 +
                            7 * (c[6] + 2 * c[16]) + 11 * c[18] + c[20] + c[12] + c[16] + c[13] + c[6];
    const std::uint32_t t1 = c[8] + 4 * e + 404;
    const std::uint32_t t2 = 12 * (c[21] - 1) + 16;
    const std::uint32_t t3 = 4 * (22 * (c[23] - 1) + c[24]) + 92;
    const std::uint32_t t4 = 4 * (c[30] + 6 * (c[28] + 5 * (c[26] - 1)) + c[27]) + 124;
    const std::uint32_t t5 = (31 * c[2] + 2 * (c[31] - c[2] + c[0])) & ~15u;
    const std::uint32_t t6 = 4 * (29 * (c[33] - 1) + 6 * c[35] + 30 + c[34]);
    const std::uint32_t t7 =
        4 * (9 * c[39] + 2 * ((c[37] > c[43] ? c[37] : c[43]) + 2 * (3 * c[40] + 14 * (c[37] - 1) + c[41])) +
             c[38]) +
        228;
    const std::uint32_t t8 = c[44] == 0 ? 0 : 4 * (16 * (c[44] - 1) + 3 * c[47] + 7 * c[45] + c[46]) + 68;
    const std::uint32_t d =
        3 * (c[1] * c[2] + 2 * c[22] + c[36] + c[32] + c[29]) + 2 * (c[25] + 2 * (c[3] + c[4]) - 4) + 10;
    return 16 * ((t1 + t2 + t3 + t4 + t5 + t6 + t7 + t8 + 27) / 16 + c[39] + d + (c[9] + 15) / 16 + c[35] +
                 c[28]) +
           c[42];
}

// ---- G1MS ----
// After the chunk head: u32 offset of the bone records from the chunk start, u32 flags (bit 0 scaled
// bones, bits 1-15 the layer count - 1), u16 bone count,
// u16 id-map length, u16 layer-table length, u16 (not read), then the u16 id map and layer table padded to
// a multiple of 4 bytes.
inline constexpr std::uint32_t kSkeletonTableOffset = 28;
inline constexpr std::uint32_t kBoneRecordBytes = 48;
inline constexpr std::uint32_t kMaxSkeletons = 8;

// ---- G1MM and G1MG section 1 ----
inline constexpr std::uint32_t kMatrixBytes = 64;

// ---- G1MG ----
// After the chunk head: two u32 (not read), the bounding box minimum and maximum (x, y, z each), u32
// section count. Each section: u32 id (its low 16 bits the type), u32 size counting its 8-byte head.
inline constexpr std::uint32_t kGeometryHeadBytes = 36;
inline constexpr std::uint32_t kSectionHeadBytes = 8;
enum ESection : std::uint32_t {
    kSectionMatrices = 1,
    kSectionMaterials = 2,
    kSectionParameterSets = 3,
    kSectionVertexBuffers = 4,
    kSectionVertexLayouts = 5,
    kSectionBonePalettes = 6,
    kSectionIndexBuffers = 7,
    kSectionSubmeshes = 8,
    kSectionMeshGroups = 9,
};
// Materials: u32 lead (byte 0 technique flags, byte 1 second flags), u32 texture count, u32 a, u32 b, then
// the 12-byte texture entries.
inline constexpr std::uint32_t kMaterialHeadBytes = 16;
inline constexpr std::uint32_t kTextureEntryBytes = 12;
inline constexpr std::uint32_t kMaxTextures = 16;
// A parameter: u32 total size (16 + name length + value size), u32 name length (NUL included), u32 word
// A, u32 word B (its low 16 bits the value type), the name, the value.
inline constexpr std::uint32_t kParameterHeadBytes = 16;
inline constexpr std::uint32_t kValueTypeFloat4 = 4;
inline constexpr std::uint32_t kValueTypeMatrix = 7;
// Vertex buffers: u32 (not read), u32 stride, u32 vertex count, u32 usage; chunk versions up to kLongHeads
// store no usage word.
inline constexpr std::uint32_t kVertexBufferHeadBytes = 16;
inline constexpr std::uint32_t kShortVertexBufferHeadBytes = 12;
// Index buffers: u32 index count, u32 bits per index (16 or 32), u32 flags; chunk versions up to
// kLongHeads store no flags word. The data is padded to a multiple of 4 bytes.
inline constexpr std::uint32_t kIndexBufferHeadBytes = 12;
inline constexpr std::uint32_t kShortIndexBufferHeadBytes = 8;
inline constexpr std::uint32_t kLongHeads = 0x30303430;
// Vertex layouts: u32 buffer count, the u32 buffer indices, u32 element count, 8-byte elements.
inline constexpr std::uint32_t kVertexElementBytes = 8;
inline constexpr std::uint32_t kMaxLayoutElements = 16;
inline constexpr std::uint32_t kMaxLayoutBuffers = 16;
// Bone palettes: u32 entry count, 12-byte entries {bone reference, first matrix, second matrix}.
inline constexpr std::uint32_t kPaletteEntryBytes = 12;
inline constexpr std::uint32_t kLinkedBone = 0x80000000;
// Submeshes: nine u32 (the ninth the draw-range count), then 20-byte draw ranges.
inline constexpr std::uint32_t kSubmeshHeadBytes = 36;
inline constexpr std::uint32_t kDrawRangeBytes = 20;
inline constexpr std::uint32_t kLastPrimitiveType = 5;
// Mesh groups: u32 skeleton index, u32 list id (bit 31 a flag), u32 (not read), u32 first-kind entries,
// u32 second-kind entries, and from kBoneRangeHeads on four u32 bone-range words.
inline constexpr std::uint32_t kGroupHeadBytes = 36;
inline constexpr std::uint32_t kShortGroupHeadBytes = 20;
inline constexpr std::uint32_t kBoneRangeHeads = 0x30303432;
inline constexpr std::uint32_t kGroupFlag = 0x80000000;
// A mesh entry: the shader name in 16 bytes, u16 kind, u8 a, u8 b, u16 c, 2 bytes, u32 submesh count, then
// the u32 submesh indices. Kind 1 is a cloth mesh (c its cloth id); kind 3, from chunk versions above
// kPaletteLessEntries, an entry without a bone palette.
inline constexpr std::uint32_t kEntryNameBytes = 16;
inline constexpr std::uint32_t kEntryHeadBytes = 28;
inline constexpr std::uint16_t kEntryKindNoPalette = 3;
inline constexpr std::uint32_t kPaletteLessEntries = 0x30303431;
// Chunk versions below this one leave the list-1 entries' byte b to the reader.
inline constexpr std::uint32_t kStoredListPositions = 0x30303434;

// ---- COLL ----
// u32 X (0: no collision data), 8 bytes, u32 group count; per group u32 first word, u32 shape count, then
// 96-byte shapes: u32 type, u32 bone, 2 words, three extents, a word, the 4x4 local matrix.
inline constexpr std::uint32_t kCollisionSkipBytes = 8;
inline constexpr std::uint32_t kCollisionShapeBytes = 96;

// ---- sub-sections of EXTR, NUNO, NUNV, NUNS and HAIR ----
// u32 sub-section count; each sub-section u16 type, u16 (not read), u32 size S counting from the type
// word, u32 record count, the records. A type the chunk does not know is only its type word.
inline constexpr std::uint32_t kSubSectionHeadBytes = 12;
inline constexpr std::uint16_t kSubSectionFirst = 1;   // EXTR, NUNO cloth, NUNV, NUNS, HAIR
inline constexpr std::uint16_t kSubSectionSecond = 2;  // NUNO ponytails
inline constexpr std::uint32_t kExtraRecordBytes = 48;

// Header words of the cloth records: NUNO cloth objects 25 (21 up to kShortClothHeads), NUNO ponytails 20
// (16 up to kShortClothHeads), NUNV 25, NUNS 48.
inline constexpr std::uint32_t kShortClothHeads = 0x30303233;
inline constexpr std::uint32_t kClothHeadWords = 25;
inline constexpr std::uint32_t kShortClothHeadWords = 21;
inline constexpr std::uint32_t kPonytailHeadWords = 20;
inline constexpr std::uint32_t kShortPonytailHeadWords = 16;
// A ponytail node descriptor: s32 bone id, f32 rest length and the two section half-axes; the rest not read.
inline constexpr std::uint32_t kPonytailNodeBytes = 32;
inline constexpr std::uint32_t kPonytailNodeBone = 0;
inline constexpr std::uint32_t kPonytailNodeRestLength = 16;
inline constexpr std::uint32_t kPonytailNodeHalfAxisA = 20;
inline constexpr std::uint32_t kPonytailNodeHalfAxisB = 24;
inline constexpr std::uint32_t kVerletHeadWords = 25;
inline constexpr std::uint32_t kSkinnedHeadWords = 48;
// NUNS arrays: a neighbour record (left, right, up, down s32, horizontal and vertical rest length, flags, a
// word not read), a skin record (point u32, influence count u32, four s32 influences, four f32 weights, two
// words not read) and a tag entry (tag u32, byte offset into the data block u32, two words not read). The tag
// below marks the per-point blend weights (the bytes "0WLB" in the file).
inline constexpr std::uint32_t kSkinnedNeighbourBytes = 32;
inline constexpr std::uint32_t kSkinnedDrivenFlag = 0x1;
inline constexpr std::uint32_t kClothSkinRecordBytes = 48;
inline constexpr std::uint32_t kClothSkinInfluences = 4;
inline constexpr std::uint32_t kSkinnedTagBytes = 16;
inline constexpr std::uint32_t kBlendWeightTag = 0x424C5730;
// HAIR: version 0x30303130 stores 12 header words (the thirteenth reads 20), 0x30303131 all 13; the
// arrays are W1 records of 28 bytes, W2 u32 values and W3 records of 12 bytes.
inline constexpr std::uint32_t kHairShortVersion = 0x30303130;
inline constexpr std::uint32_t kHairVersion = 0x30303131;
inline constexpr std::uint32_t kHairHeadWords = 13;
inline constexpr std::uint32_t kHairShortHeadWords = 12;
inline constexpr std::uint32_t kHairShortLastWord = 20;
inline constexpr std::uint32_t kHairRecordBytes = 28;
inline constexpr std::uint32_t kHairLinkBytes = 12;

}  // namespace zuno::model_format

namespace zuno {

// One texture of a material: the texture it binds and where.
struct S_MATERIAL_TEXTURE_ENTRY {
    std::int16_t textureIndex;  // into the material's texture set
    std::uint16_t coordinateSet;
    std::uint16_t primaryCode;    // binding codes of the shader's register table
    std::uint16_t secondaryCode;
    std::uint16_t layoutWords[2];  // the fifth and sixth words, compared with the texture-layout records
};
static_assert(sizeof(S_MATERIAL_TEXTURE_ENTRY) == 12);

// A material as the model keeps it (one 200-byte record per material of the G1MG materials section) and as
// the shader binds it: entries 0 .. stageCount - 1 are the textures in stage order, the entries from
// stageCount on are bound through their binding codes. The file's head words are the entry count, the
// stage-entry count and the default entry; its leading word gives the two flag bytes.
struct S_MATERIAL_BLOCK {
    static constexpr std::uint32_t kMaxEntries = 16;
    std::uint16_t entryCount;
    std::uint16_t stageCount;
    std::int16_t defaultEntry;  // the specular texture; negative = none
    // Ask a character material for a status look (0x1 rim, 0x2 stone, 0x4 ice, 0x8 ash).
    std::uint8_t techniqueFlags;
    // 0x2 keeps a rim-flagged material on its own technique.
    std::uint8_t secondFlags;
    S_MATERIAL_TEXTURE_ENTRY entries[kMaxEntries];
};
static_assert(sizeof(S_MATERIAL_BLOCK) == 200);
static_assert(offsetof(S_MATERIAL_BLOCK, entries) == 8);

}  // namespace zuno
