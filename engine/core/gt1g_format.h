// "GT1G" texture files, little-endian: the magic, a version ("0200" to "1600"), the file size, the header
// size, the image count and, from "0500" on, a reserved word and the attribute-area size; the header is
// padded to its size. Then the image offset table (a u32 per image), the attribute area (from "0500"), and
// per image its two record words, from "0600" on a 12-byte extension when the record's extension flag is
// set, and its level data, largest level first.
#pragma once

#include <cstdint>

namespace zuno {

// Four characters read as one little-endian word.
constexpr std::uint32_t Gt1gFourCC(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[0])) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[3])) << 24);
}

inline constexpr std::uint32_t kGt1gMagic = Gt1gFourCC("GT1G");
// The versions the loader knows, oldest first. Versions compare as little-endian numbers, so "1600" counts
// as later than "0600".
inline constexpr char kGt1gVersionNames[][5] = {"0200", "0300", "0400", "0500", "0600", "1600"};
constexpr bool IsKnownGt1gVersion(std::uint32_t version) {
    for (const auto& name : kGt1gVersionNames) {
        if (Gt1gFourCC(name) == version) return true;
    }
    return false;
}
inline constexpr std::uint32_t kGt1gFirstLongHeaderVersion = Gt1gFourCC("0500");
inline constexpr std::uint32_t kGt1gFirstExtensionVersion = Gt1gFourCC("0600");

struct SGt1gHeaderLayout {
    static constexpr std::uint32_t kMagic = 0;
    static constexpr std::uint32_t kVersion = 4;
    static constexpr std::uint32_t kFileSize = 8;
    static constexpr std::uint32_t kHeaderSize = 12;
    static constexpr std::uint32_t kImageCount = 16;
    static constexpr std::uint32_t kShortBytes = 20;
    static constexpr std::uint32_t kAttributeSize = 24;
    static constexpr std::uint32_t kLongBytes = 28;
    static constexpr std::uint32_t kImageOffsetBytes = 4;
};

// An attribute block: u16 word, u8 count n, u8 last-block flag (the loader sets it), then n u32.
struct SGt1gAttributeBlockLayout {
    static constexpr std::uint32_t kHeadBytes = 4;
    static constexpr std::uint32_t kCount = 2;
    static constexpr std::uint32_t kLast = 3;
    static constexpr std::uint32_t kMaxCount = 255;
};

// Image kinds; other kinds own no level data.
inline constexpr std::uint32_t kTextureKind2D = 0;
inline constexpr std::uint32_t kTextureKindCube = 1;
inline constexpr std::uint32_t kTextureKindVolume = 2;
inline constexpr std::uint32_t kCubeFaces = 6;

// A field of an image record word.
struct SGt1gField {
    std::uint32_t shift;
    std::uint32_t bits;

    constexpr std::uint32_t Get(std::uint32_t word) const { return (word >> shift) & ((1u << bits) - 1); }
    constexpr std::uint32_t Put(std::uint32_t value) const { return value << shift; }
    constexpr bool Fits(std::uint32_t value) const { return value < (1u << bits); }
};

// The two record words: A {kind, levels, format, log2 width (the edge of a cube), log2 height, log2 depth,
// attribute-block count}, B {address U, address V, mag, min and mip filters, max anisotropy, extension flag}.
struct SGt1gImageRecordLayout {
    static constexpr std::uint32_t kWordA = 0;
    static constexpr std::uint32_t kWordB = 4;
    static constexpr std::uint32_t kBytes = 8;
    static constexpr SGt1gField kKind = {0, 4};
    static constexpr SGt1gField kLevels = {4, 4};
    static constexpr SGt1gField kFormat = {8, 8};
    static constexpr SGt1gField kLog2Width = {16, 4};
    static constexpr SGt1gField kLog2Height = {20, 4};
    static constexpr SGt1gField kLog2Depth = {24, 4};
    static constexpr SGt1gField kAttributeBlocks = {28, 4};
    static constexpr SGt1gField kAddressU = {0, 4};
    static constexpr SGt1gField kAddressV = {4, 4};
    static constexpr SGt1gField kMagFilter = {12, 4};
    static constexpr SGt1gField kMinFilter = {16, 4};
    static constexpr SGt1gField kMipFilter = {20, 4};
    static constexpr SGt1gField kMaxAnisotropy = {24, 4};
    static constexpr SGt1gField kExtension = {28, 4};
};

// The extension: a reserved word, the f32 LOD bias, the max mip level (low four bits), two reserved bytes
// and the sRGB flag.
struct SGt1gExtensionLayout {
    static constexpr std::uint32_t kBytes = 12;
    static constexpr std::uint32_t kMipLodBias = 4;
    static constexpr std::uint32_t kMaxMipLevel = 8;
    static constexpr std::uint32_t kMaxMipLevelMask = 0xF;
    static constexpr std::uint32_t kSrgb = 11;
};

}  // namespace zuno
