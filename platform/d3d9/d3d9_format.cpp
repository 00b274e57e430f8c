/*
 * Looks up the fixed traits of a pixel format and turns clear values into that format's bytes. A
 * caller first finds the table entry for a format, then hands that entry to the size helpers,
 * which count in texels or in 4x4 blocks, or to the packers, which write one texel in place.
 * Colour packing splits an ARGB value into 8-bit channels and rescales them by integer or
 * half-float conversion, while depth packing merges into what the texel already holds. Apart from
 * the constant table no state is shared.
 */
#include "platform/d3d9/d3d9_format_local.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace d3d9 {

namespace {

// format, bytes, block-compressed, depth, stencil, render target, multisample, sRGB read, sRGB write
constexpr SFormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, 4, false, false, false, true, true, true, true},
    {D3DFMT_X8R8G8B8, 4, false, false, false, true, true, true, true},
    {D3DFMT_R5G6B5, 2, false, false, false, true, true, false, false},
    {D3DFMT_A1R5G5B5, 2, false, false, false, true, true, false, false},
    {D3DFMT_A4R4G4B4, 2, false, false, false, true, false, false, false},
    {D3DFMT_A8, 1, false, false, false, false, false, false, false},
    {D3DFMT_A2B10G10R10, 4, false, false, false, true, true, false, false},
    {D3DFMT_A8B8G8R8, 4, false, false, false, true, true, true, false},
    {D3DFMT_G16R16, 4, false, false, false, true, false, false, false},
    {D3DFMT_A16B16G16R16, 8, false, false, false, true, false, false, false},
    {D3DFMT_D24S8, 4, false, true, true, false, true, false, false},
    {D3DFMT_D16, 2, false, true, false, false, true, false, false},
    {D3DFMT_D24FS8, 4, false, true, true, false, true, false, false},
    {D3DFMT_R16F, 2, false, false, false, true, false, false, false},
    {D3DFMT_G16R16F, 4, false, false, false, true, false, false, false},
    {D3DFMT_A16B16G16R16F, 8, false, false, false, true, false, false, false},
    {D3DFMT_R32F, 4, false, false, false, true, false, false, false},
    {D3DFMT_G32R32F, 8, false, false, false, true, false, false, false},
    {D3DFMT_A32B32G32R32F, 16, false, false, false, true, false, false, false},
    {D3DFMT_DXT1, 8, true, false, false, false, false, true, false},
    {D3DFMT_DXT3, 16, true, false, false, false, false, true, false},
    {D3DFMT_DXT5, 16, true, false, false, false, false, true, false},
};

// Round to nearest even, as the hardware converts.
std::uint16_t FloatToHalf(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    // Moves the sign from bit 31 to bit 15; every return path ORs it back in, so negative zero
    // keeps its sign.
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
    // All exponent bits set means infinity or NaN. A NaN gets 0x200 so that its mantissa cannot
    // become zero and turn it into infinity; the rest of its payload is dropped.
    if (magnitude >= 0x7F800000u) {
        return static_cast<std::uint16_t>(sign | 0x7C00u | (magnitude > 0x7F800000u ? 0x200u : 0u));
    }
    // 0x477FF000 is 65520, halfway between the largest finite half, 65504, and 65536. The tie
    // rounds to even, so infinity starts exactly here.
    if (magnitude >= 0x477FF000u) {
        return static_cast<std::uint16_t>(sign | 0x7C00u);
    }
    if (magnitude < 0x38800000u) {
        // Subnormal half: shift the full mantissa into place with rounding.
        const std::uint32_t exponent = magnitude >> 23;
        // Below 2^-25, less than half the smallest subnormal, everything rounds to zero. This also
        // caps the shift below at 24.
        if (exponent < 102) {
            return static_cast<std::uint16_t>(sign);
        }
        const std::uint32_t mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
        // Makes the result count units of 2^-24: for 2^-24 itself the exponent is 103, the shift
        // 23, and 0x800000 >> 23 gives 1.
        const std::uint32_t shift = 126 - exponent;
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1u) != 0)) {
            ++half;
        }
        return static_cast<std::uint16_t>(sign | half);
    }
    // Rebiases the exponent from 127 to 15 by subtracting 112 << 23, then drops 13 mantissa bits:
    // 1.0 is 0x3F800000, leaving 0x07800000, which shifts to 0x3C00. A carry from rounding up runs
    // into the exponent, which is the correct next value.
    std::uint32_t half = ((magnitude - 0x38000000u) >> 13);
    const std::uint32_t rest = magnitude & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u) != 0)) {
        ++half;
    }
    return static_cast<std::uint16_t>(sign | half);
}

// Rescales 0..255 to 0..maximum, rounded to nearest: 128 with maximum 31 gives (3968 + 127) / 255
// = 16, and 255 always gives the maximum itself.
std::uint32_t Scale(std::uint32_t channel, std::uint32_t maximum) {
    return (channel * maximum + 127) / 255;
}

void Store16(BYTE* out, std::uint32_t value) {
    const std::uint16_t word = static_cast<std::uint16_t>(value);
    std::memcpy(out, &word, sizeof(word));
}

void Store32(BYTE* out, std::uint32_t value) {
    std::memcpy(out, &value, sizeof(value));
}

}  // namespace

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed.
const SFormatInfo* FindFormat(D3DFORMAT format) {
    const auto found = std::find_if(std::begin(kFormats), std::end(kFormats),
                                    [format](const SFormatInfo& info) { return info.format == format; });
    return found == std::end(kFormats) ? nullptr : found;
}

UINT PackedRowBytes(const SFormatInfo& info, UINT width) {
    // Partial blocks count as whole ones: a DXT1 row 5 texels wide takes 2 blocks, 16 bytes.
    return info.blockCompressed ? ((width + 3) / 4) * info.bytes : width * info.bytes;
}

UINT RowCount(const SFormatInfo& info, UINT height) {
    return info.blockCompressed ? (height + 3) / 4 : height;
}

void PackColor(const SFormatInfo& info, D3DCOLOR color, BYTE* texel) {
    const std::uint32_t a = color >> 24;
    const std::uint32_t r = (color >> 16) & 0xFF;
    const std::uint32_t g = (color >> 8) & 0xFF;
    const std::uint32_t b = color & 0xFF;
    // Ordered red, green, blue, alpha so that formats with fewer channels can take just the
    // leading entries.
    const float channels[4] = {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                               static_cast<float>(b) / 255.0f, static_cast<float>(a) / 255.0f};
    switch (info.format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            Store32(texel, color);
            break;
        case D3DFMT_A8B8G8R8:
            Store32(texel, (a << 24) | (b << 16) | (g << 8) | r);
            break;
        case D3DFMT_R5G6B5:
            Store16(texel, (Scale(r, 31) << 11) | (Scale(g, 63) << 5) | Scale(b, 31));
            break;
        case D3DFMT_A1R5G5B5:
            // One bit of alpha, set from 128 up, which is the nearest-value rounding of a / 255.
            Store16(texel,
                    (a >= 128 ? 0x8000u : 0u) | (Scale(r, 31) << 10) | (Scale(g, 31) << 5) | Scale(b, 31));
            break;
        case D3DFMT_A4R4G4B4:
            Store16(texel, (Scale(a, 15) << 12) | (Scale(r, 15) << 8) | (Scale(g, 15) << 4) | Scale(b, 15));
            break;
        case D3DFMT_A2B10G10R10:
            Store32(texel,
                    (Scale(a, 3) << 30) | (Scale(b, 1023) << 20) | (Scale(g, 1023) << 10) | Scale(r, 1023));
            break;
        case D3DFMT_G16R16:
            // Multiplying by 257 repeats the byte in both halves, so 255 becomes exactly 65535.
            Store32(texel, (g * 257) << 16 | (r * 257));
            break;
        case D3DFMT_A16B16G16R16:
            for (int i = 0; i < 4; ++i) {
                const std::uint32_t channel = i == 0 ? r : i == 1 ? g : i == 2 ? b : a;
                Store16(texel + 2 * i, channel * 257);
            }
            break;
        case D3DFMT_R16F:
        case D3DFMT_G16R16F:
        case D3DFMT_A16B16G16R16F:
            // Two bytes per channel, so the texel size gives the channel count: 1, 2 or 4.
            for (UINT i = 0; i < info.bytes / 2; ++i) {
                Store16(texel + 2 * i, FloatToHalf(channels[i]));
            }
            break;
        case D3DFMT_R32F:
        case D3DFMT_G32R32F:
        case D3DFMT_A32B32G32R32F:
            std::memcpy(texel, channels, info.bytes);
            break;
        // Formats without a case leave the texel untouched.
        default:
            break;
    }
}

void PackDepthStencil(const SFormatInfo& info, bool writeDepth, float z, bool writeStencil, DWORD stencil,
                      BYTE* texel) {
    // Clamping keeps the scaled depth within its 16 or 24 bits, and double holds the 24-bit
    // product without float's rounding: 0.5 becomes 8388607.5, stored as 8388608.
    const double clamped = std::clamp(static_cast<double>(z), 0.0, 1.0);
    if (info.format == D3DFMT_D16) {
        if (writeDepth) {
            Store16(texel, static_cast<std::uint32_t>(std::lround(clamped * 65535.0)));
        }
        // A D16 texel is two bytes and has no stencil, so it must not reach the four-byte read and
        // write below.
        return;
    }
    // D24S8 and D24FS8 alike: depth in the upper 24 bits as an unsigned fraction, stencil in the low byte.
    std::uint32_t value = 0;
    // Reads the current texel first, so that whichever part is not being written survives the
    // store.
    std::memcpy(&value, texel, sizeof(value));
    if (writeDepth) {
        value = (value & 0xFFu) | (static_cast<std::uint32_t>(std::lround(clamped * 16777215.0)) << 8);
    }
    if (writeStencil && info.stencil) {
        value = (value & ~0xFFu) | (stencil & 0xFFu);
    }
    Store32(texel, value);
}

}  // namespace d3d9
