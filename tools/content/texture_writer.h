// "GT1G" texture files (engine/core/gt1g_format.h) as the engine's texture loader and the resource pools
// read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/gt1g_format.h"

namespace content {

// 4 + 4n bytes in the attribute area: the word, n, the last-block byte (the loader writes it) and n words.
struct STextureAttributeBlock {
    std::uint16_t word = 0;
    std::vector<std::uint32_t> values;  // at most 255
};

struct STextureImage {
    std::uint32_t kind = zuno::kTextureKind2D;  // 2D, cube, volume; another kind owns no level data
    std::uint32_t format = 1;     // engine format code
    std::uint32_t log2Width = 0;  // the edge of a cube; each log2 size 0 to 15
    std::uint32_t log2Height = 0;
    std::uint32_t log2Depth = 0;
    std::uint32_t levels = 1;  // 0 to 15
    std::uint32_t addressU = 0;
    std::uint32_t addressV = 0;
    std::uint32_t magFilter = 1;
    std::uint32_t minFilter = 1;
    std::uint32_t mipFilter = 0;
    std::uint32_t maxAnisotropy = 0;
    // Word B bits 28-31. Versions "0600" and "1600" follow the record with the extension when it is not
    // 0; older versions keep the bits and write no extension, as the loader reads none.
    std::uint32_t extensionFlag = 0;
    float mipLodBias = 0.0f;
    std::uint8_t maxMipLevel = 0;  // 0 to 15
    std::uint8_t srgb = 0;
    // Word A bits 28-31 count them (at most 15); their bytes go to the attribute area from "0500" on.
    std::vector<STextureAttributeBlock> attributes;
    // Written as given; TextureLevelSizes says what the loader reads.
    std::vector<std::uint8_t> levelData;
};

// Bytes of each level's data as the loader reads it, largest level first: w x (bits / 8) x h per plane
// ((w x (bits / 2) x h) / 4 for block-compressed formats), six planes per cube level, and for volumes one
// byte per texel of each slice ((w x h) / 4 for block-compressed formats). Empty for other kinds.
std::vector<std::uint64_t> TextureLevelSizes(const STextureImage& image);
// The sum of TextureLevelSizes.
std::uint64_t TextureLevelDataSize(const STextureImage& image);

// One level of the block-compressed format 6 in a single opaque colour (RGB 565): every 4 x 4 block takes
// its first colour.
STextureImage SolidBlockImage(std::uint32_t log2Width, std::uint32_t log2Height, std::uint16_t rgb565);

// The whole file. headerSize 0 writes the version's own header (20 bytes before "0500", 28 from it); a
// larger one pads the header with zeros. Empty for a version that is not four characters long or that the
// loader does not know, a header size below the version's own, or a field that does not fit its bits.
std::vector<std::uint8_t> WriteTextureFile(const std::string& version,
                                           const std::vector<STextureImage>& images,
                                           std::uint32_t headerSize = 0);

}  // namespace content
