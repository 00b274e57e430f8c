// Effect mesh files ("ME1G"): a 16-byte head, then the geometry records, each followed by its vertex and
// index data, then the draw parts. Little-endian throughout.
// Shared by the reader (effect_mesh_container.cpp) and the writer in tools/content/.
#pragma once

#include <cstdint>

namespace zuno::effect_mesh_format {

// Head.
inline constexpr std::uint32_t kMagic = 0x4731454D;  // "ME1G"
inline constexpr std::uint32_t kVersion = 0;
inline constexpr std::uint32_t kHeadMagic = 0;
inline constexpr std::uint32_t kHeadVersion = 4;
inline constexpr std::uint32_t kHeadUnused = 8;
inline constexpr std::uint32_t kHeadGeometryCount = 12;  // u16
inline constexpr std::uint32_t kHeadPartCount = 14;      // u16
inline constexpr std::uint32_t kHeadSize = 16;

// Geometry record: u32 element count, the elements, the vertex information block (vertex count, vertex
// size), the index information block (index count, index format); then count x size bytes of vertices and
// count x index size bytes of indices.
inline constexpr std::uint32_t kMaxElements = 11;
inline constexpr std::uint32_t kElementSize = 8;
// Element: u16 stream (read as 0), u16 offset, i8 type, u8 method, u8 usage, u8 usage index.
inline constexpr std::uint32_t kElementStream = 0;
inline constexpr std::uint32_t kElementOffset = 2;
inline constexpr std::uint32_t kElementType = 4;
inline constexpr std::uint32_t kElementMethod = 5;
inline constexpr std::uint32_t kElementUsage = 6;
inline constexpr std::uint32_t kElementUsageIndex = 7;
inline constexpr std::uint32_t kInfoSize = 8;  // u32, u32
// Index formats: 1 is 16-bit, 2 is 32-bit.
inline constexpr std::uint32_t kIndexFormat16 = 1;
inline constexpr std::uint32_t kIndexFormat32 = 2;

constexpr std::uint32_t IndexBytes(std::uint32_t format) {
    return format == kIndexFormat32 ? 4u : format == kIndexFormat16 ? 2u : 0u;
}

// The bytes of an element of an engine type code that names a device type (0 to 3 FLOAT1 to FLOAT4,
// 5 UBYTE4, 6 SHORT2, 7 SHORT4, 10 FLOAT16_2, 11 FLOAT16_4, 13 UBYTE4N, 14 D3DCOLOR); 0 for any other code.
constexpr std::uint32_t ElementBytes(std::int32_t type) {
    switch (type) {
        case 0:
        case 5:
        case 6:
        case 10:
        case 13:
        case 14:
            return 4;
        case 1:
        case 7:
        case 11:
            return 8;
        case 2:
            return 12;
        case 3:
            return 16;
        default:
            return 0;
    }
}

// What a geometry record and a draw part take at the least, to hold stated counts against the file's size.
inline constexpr std::uint32_t kMinGeometrySize = 4 + 2 * kInfoSize;

// Draw part: u32 geometry index, u32 primitive type (0 to 5), u16 lowest vertex, u16 vertex count,
// u16 first index, u16 index count.
inline constexpr std::uint32_t kPartGeometry = 0;
inline constexpr std::uint32_t kPartPrimitiveType = 4;
inline constexpr std::uint32_t kPartLowestVertex = 8;
inline constexpr std::uint32_t kPartVertexCount = 10;
inline constexpr std::uint32_t kPartFirstIndex = 12;
inline constexpr std::uint32_t kPartIndexCount = 14;
inline constexpr std::uint32_t kPartSize = 16;
inline constexpr std::uint32_t kPrimitiveTypeCount = 6;

}  // namespace zuno::effect_mesh_format
