// Readers of the stage's water files (game/stage/water_format.h). Both check every offset and count the file
// gives against its size: nothing outside the image is read.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "game/stage/water_format.h"

// The region file's entries that can be read: its count clipped to the whole entries after the header; 0 for
// a negative count or an image shorter than its header.
std::int32_t CountWaterRegions(const void* image, std::uint32_t size);
// Decodes the first count entries (count at most CountWaterRegions) into out.
void ReadWaterRegions(const void* image, std::uint32_t size, S_WATER_REGION* out, std::int32_t count);
// The sea's shape that a water region file gives: entry 0's rectangle sets the tile size and the grid offset
// (within half a tile of its lower edges), and an added rectangle (mode 1) puts water only where regions
// say. Without a usable entry (none, or one without width or depth): 10000-unit tiles, no offset, water
// everywhere, and no region list.
struct SStageSeaShape {
    float tileX = 10000.0f;
    float tileZ = 10000.0f;
    float offsetX = 0.0f;
    float offsetZ = 0.0f;
    std::int32_t defaultWater = 1;
    bool fromRecord = false;
};
SStageSeaShape ReadStageSeaShape(const void* image, std::uint32_t size);

// Colour A and colour B of a colour file; false, with nothing written, when the header or the record it
// points at does not lie wholly inside the image.
bool ReadWaterColours(const void* image, std::uint32_t size, zuno::S_VECTOR4* colourA,
                      zuno::S_VECTOR4* colourB);
