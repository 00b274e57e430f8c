/*
 * Translates engine format codes to Direct3D formats and answers questions about their size and
 * class. Formats and sizes come from linear searches of two tables, while the depth and
 * block-compressed classes are bit masks that also hold codes absent from the tables.
 */
#include "engine/core/dx9_format.h"

#include "platform/d3d9/d3d9_types.h"

namespace zuno {

namespace {

// One row ties an engine code to its Direct3D format and its bits per texel.
struct SFormatEntry {
    std::uint8_t code;
    d3d9::D3DFORMAT format;
    std::uint8_t bits;
};

// Rows are found by code, so gaps are fine. A DXT1 block of 4x4 texels takes 64 bits, hence 4 per
// texel; DXT3 and DXT5 take 128, hence 8.
constexpr SFormatEntry kFormats[] = {
    {0, d3d9::D3DFMT_A8B8G8R8, 32},       {1, d3d9::D3DFMT_A8R8G8B8, 32},
    {2, d3d9::D3DFMT_R32F, 32},           {3, d3d9::D3DFMT_A16B16G16R16F, 64},
    {4, d3d9::D3DFMT_A32B32G32R32F, 128}, {5, d3d9::D3DFMT_D24S8, 32},
    {6, d3d9::D3DFMT_DXT1, 4},            {7, d3d9::D3DFMT_DXT3, 8},
    {8, d3d9::D3DFMT_DXT5, 8},            {15, d3d9::D3DFMT_A8, 8},
    {20, d3d9::D3DFMT_D16, 16},           {25, d3d9::D3DFMT_R5G6B5, 16},
    {26, d3d9::D3DFMT_A1R5G5B5, 16},      {27, d3d9::D3DFMT_A4R4G4B4, 16},
    {31, d3d9::D3DFMT_D24FS8, 32},        {33, d3d9::D3DFMT_X8R8G8B8, 32},
    {35, d3d9::D3DFMT_G16R16, 32},        {64, d3d9::D3DFMT_A2B10G10R10, 32},
    {65, d3d9::D3DFMT_A16B16G16R16, 64},  {76, d3d9::D3DFMT_G32R32F, 64},
    {105, d3d9::D3DFMT_G16R16F, 32},      {106, d3d9::D3DFMT_R16F, 16},
};

// Codes of the size table that have no Direct3D format here.
constexpr SFormatEntry kSizeOnlyFormats[] = {
    {22, d3d9::D3DFMT_UNKNOWN, 16}, {23, d3d9::D3DFMT_UNKNOWN, 16}, {24, d3d9::D3DFMT_UNKNOWN, 8},
    {28, d3d9::D3DFMT_UNKNOWN, 16}, {29, d3d9::D3DFMT_UNKNOWN, 16}, {30, d3d9::D3DFMT_UNKNOWN, 16},
};

// The class sets as 128-bit masks, low word first.
constexpr std::uint64_t Bit(std::uint32_t code) {
    // Gives the position inside one word only; the caller picks the word. Code 71 is bit 7 of the
    // high word, so it must be listed in the second element.
    return std::uint64_t{1} << (code & 63);
}
constexpr std::uint64_t kBlockCompressedMask[2] = {
    Bit(6) | Bit(7) | Bit(8) | Bit(16) | Bit(17) | Bit(18),
    Bit(71) | Bit(72) | Bit(80) | Bit(81) | Bit(82) | Bit(83) | Bit(86) | Bit(87) | Bit(88) | Bit(89) |
        Bit(90) | Bit(91) | Bit(92) | Bit(93) | Bit(94) | Bit(95) | Bit(96) | Bit(97) | Bit(98) | Bit(99) |
        Bit(100) | Bit(101) | Bit(102),
};
constexpr std::uint64_t kDepthMask[2] = {
    Bit(5) | Bit(19) | Bit(20) | Bit(21) | Bit(31) | Bit(32) | Bit(47) | Bit(48),
    Bit(74) | Bit(75) | Bit(78) | Bit(79) | Bit(108) | Bit(109) | Bit(110),
};

}  // namespace

std::uint32_t GetD3DFormat(std::uint32_t format) {
    for (const SFormatEntry& entry : kFormats) {
        if (entry.code == format) return entry.format;
    }
    return d3d9::D3DFMT_UNKNOWN;
}

bool IsDepthFormat(std::uint32_t format) {
    // The range test comes first because it keeps the word index at 0 or 1. Code 74 reads word 1,
    // bit 10.
    return format < 128 && (kDepthMask[format >> 6] & Bit(format)) != 0;
}

std::uint32_t GetFormatBits(std::uint32_t format) {
    for (const SFormatEntry& entry : kFormats) {
        if (entry.code == format) return entry.bits;
    }
    for (const SFormatEntry& entry : kSizeOnlyFormats) {
        if (entry.code == format) return entry.bits;
    }
    return 0;
}

bool IsBlockCompressedFormat(std::uint32_t format) {
    return format < 128 && (kBlockCompressedMask[format >> 6] & Bit(format)) != 0;
}

}  // namespace zuno
