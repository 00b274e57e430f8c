#include "engine/core/dx9_format.h"

#include "platform/d3d9/d3d9_types.h"

namespace zuno {

namespace {

struct SFormatEntry {
    std::uint8_t code;
    d3d9::D3DFORMAT format;
};

constexpr SFormatEntry kFormats[] = {
    {0, d3d9::D3DFMT_A8B8G8R8},      {1, d3d9::D3DFMT_A8R8G8B8},      {2, d3d9::D3DFMT_R32F},
    {3, d3d9::D3DFMT_A16B16G16R16F}, {4, d3d9::D3DFMT_A32B32G32R32F}, {5, d3d9::D3DFMT_D24S8},
    {6, d3d9::D3DFMT_DXT1},          {7, d3d9::D3DFMT_DXT3},          {8, d3d9::D3DFMT_DXT5},
    {15, d3d9::D3DFMT_A8},           {20, d3d9::D3DFMT_D16},          {25, d3d9::D3DFMT_R5G6B5},
    {26, d3d9::D3DFMT_A1R5G5B5},     {27, d3d9::D3DFMT_A4R4G4B4},     {31, d3d9::D3DFMT_D24FS8},
    {33, d3d9::D3DFMT_X8R8G8B8},     {35, d3d9::D3DFMT_G16R16},       {64, d3d9::D3DFMT_A2B10G10R10},
    {65, d3d9::D3DFMT_A16B16G16R16}, {76, d3d9::D3DFMT_G32R32F},      {105, d3d9::D3DFMT_G16R16F},
    {106, d3d9::D3DFMT_R16F},
};

// The depth class as a 128-bit mask, low word first.
constexpr std::uint64_t Bit(std::uint32_t code) {
    return std::uint64_t{1} << (code & 63);
}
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
    return format < 128 && (kDepthMask[format >> 6] & Bit(format)) != 0;
}

}  // namespace zuno
