/*
 * Turns raw water file images into a region count, region records, a sea shape and two colours,
 * reading through a byte reader whose error flag reports a short image. A caller asks for the
 * count first and passes at most that many entries to the decoder, which does no count check of
 * its own. The sea shape takes the same two steps on entry 0 alone. No state is kept between
 * calls.
 */
#include "game/stage/water_file_reader.h"

#include <initializer_list>

#include "math/byte_reader.h"

namespace {

zuno::S_VECTOR4 ReadColour(zuno::CByteReader& reader) {
    zuno::S_VECTOR4 colour;
    colour.x = reader.ReadF32();
    colour.y = reader.ReadF32();
    colour.z = reader.ReadF32();
    colour.w = reader.ReadF32();
    return colour;
}

// The offset of the grid against a rectangle's lower edge: within half a tile either way.
std::int32_t GridOffset(std::int32_t edge, std::int32_t size) {
    // The size must not be zero; the caller passes only positive spans. Edge 7000 with size 10000
    // leaves 7000, which is over 5000, so the result is -3000.
    std::int32_t offset = edge - (edge / size) * size;
    if (offset > size / 2) offset -= size;
    return offset;
}

}  // namespace

std::int32_t CountWaterRegions(const void* image, std::uint32_t size) {
    using L = SWaterRegionFileLayout;
    zuno::CByteReader reader(image, size);
    const auto count = static_cast<std::int32_t>(reader.ReadU32());
    if (reader.HasError() || count <= 0 || size < L::kHeaderBytes) return 0;
    // The header test above keeps this subtraction from wrapping. An image of 100 bytes holds (100
    // - 16) / 32 = 2 whole entries, so a count of 5 is clipped to 2.
    const std::uint32_t present = (size - L::kHeaderBytes) / L::kEntryBytes;
    return static_cast<std::uint32_t>(count) < present ? count : static_cast<std::int32_t>(present);
}

void ReadWaterRegions(const void* image, std::uint32_t size, S_WATER_REGION* out, std::int32_t count) {
    using L = SWaterRegionFileLayout;
    zuno::CByteReader reader(image, size);
    reader.Skip(L::kHeaderBytes);
    for (std::int32_t i = 0; i < count; ++i) {
        S_WATER_REGION& region = out[i];
        for (std::int32_t* field : {&region.minX, &region.minZ, &region.maxX, &region.maxZ, &region.mode,
                                    &region.offsetX, &region.offsetY, &region.offsetZ}) {
            *field = static_cast<std::int32_t>(reader.ReadU32());
        }
    }
}

SStageSeaShape ReadStageSeaShape(const void* image, std::uint32_t size) {
    SStageSeaShape shape;
    if (CountWaterRegions(image, size) == 0) return shape;
    S_WATER_REGION first;
    ReadWaterRegions(image, size, &first, 1);
    // A rectangle without width or depth would leave the tile without a size: the defaults stand.
    const std::int64_t width = std::int64_t{first.maxX} - first.minX;
    // The spans are taken in 64 bits because two s32 edges can lie further apart than an s32
    // holds; such a span is refused below, before the narrowing casts.
    const std::int64_t depth = std::int64_t{first.maxZ} - first.minZ;
    if (width <= 0 || depth <= 0 || width > INT32_MAX || depth > INT32_MAX) return shape;
    const auto sizeX = static_cast<std::int32_t>(width);
    const auto sizeZ = static_cast<std::int32_t>(depth);
    shape.tileX = static_cast<float>(sizeX);
    shape.tileZ = static_cast<float>(sizeZ);
    shape.offsetX = static_cast<float>(GridOffset(first.minX, sizeX));
    shape.offsetZ = static_cast<float>(GridOffset(first.minZ, sizeZ));
    // Removing or moving needs water to be there already, so a first entry of either mode leaves
    // water everywhere by default.
    shape.defaultWater = first.mode != S_WATER_REGION::kAdd ? 1 : 0;
    shape.fromRecord = true;
    return shape;
}

bool ReadWaterColours(const void* image, std::uint32_t size, zuno::S_VECTOR4* colourA,
                      zuno::S_VECTOR4* colourB) {
    using L = SWaterColourFileLayout;
    zuno::CByteReader header(image, size);
    header.Skip(L::kRecordOffset);
    const std::uint32_t offset = header.ReadU32();
    // The offset is compared with the size first, since size - offset would wrap for an offset
    // past the end.
    if (header.HasError() || offset > size || size - offset < L::kRecordBytes) return false;
    zuno::CByteReader record(static_cast<const std::uint8_t*>(image) + offset, L::kRecordBytes);
    // Colour B lies directly before colour A in the record, so one skip serves both, but the two
    // reads must keep this order.
    record.Skip(L::kColourB);
    *colourB = ReadColour(record);
    *colourA = ReadColour(record);
    return !record.HasError();
}
