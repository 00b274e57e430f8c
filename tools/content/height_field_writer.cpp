/*
 * Writes a height field as a fixed header and one word per vertex that packs the quantised height
 * with the cell's flag. QuantiseHeight turns a real height into the step number that callers store
 * in the image, and must be given the same minimum and maximum as the header.
 */
#include "tools/content/height_field_writer.h"

#include <bit>
#include <cmath>

#include "engine/scene/height_field_format.h"

namespace content {

namespace {

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutF32(std::vector<std::uint8_t>& out, float value) {
    PutU32(out, std::bit_cast<std::uint32_t>(value));
}

}  // namespace

std::vector<std::uint8_t> WriteHeightField(const SHeightFieldImage& image) {
    using L = zuno::SHeightFieldLayout;
    const std::uint64_t size = zuno::HeightFieldImageSize(image.cellsX, image.cellsZ);
    std::vector<std::uint8_t> out;
    out.reserve(size);
    PutU32(out, zuno::kHeightFieldMagic);
    PutU32(out, zuno::kHeightFieldVersion);
    PutU32(out, 0);
    PutU32(out, static_cast<std::uint32_t>(size));
    PutU16(out, image.cellsX);
    PutU16(out, image.cellsZ);
    PutF32(out, image.cellSize);
    PutF32(out, image.minHeight);
    PutF32(out, image.maxHeight);
    // Cells share corners, so 2 x 3 cells have 3 x 4 = 12 vertices.
    const std::size_t vertices = std::size_t{image.cellsX + 1u} * (image.cellsZ + 1u);
    for (std::size_t i = 0; i < vertices; ++i) {
        const std::uint32_t height = i < image.heights.size() ? image.heights[i] : 0;
        const std::uint8_t flag = i < image.flags.size() ? image.flags[i] : 0;
        // The height is not masked here, so it must already fit in 24 bits.
        PutU32(out, (height << L::kHeightShift) | flag);
    }
    return out;
}

std::uint32_t QuantiseHeight(float height, float minHeight, float maxHeight) {
    const float quantum = (maxHeight - minHeight) * zuno::kHeightFieldQuantumScale;
    // The negated test also catches a NaN range; a flat or inverted range gives 0 and avoids the
    // division.
    if (!(quantum > 0.0f)) return 0;
    // Subtracting in double keeps low bits that a float difference could round away.
    const double steps = std::round((static_cast<double>(height) - minHeight) / quantum);
    // Heights outside the range clamp to its ends.
    return steps <= 0.0 ? 0u : (steps >= 0xFFFFFF ? 0xFFFFFFu : static_cast<std::uint32_t>(steps));
}

}  // namespace content
