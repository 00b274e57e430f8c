/*
 * Looks up the byte under a world point by turning x into a column and z into a row, both held
 * inside the map.
 */
#include "game/event/stage_byte_map.h"

#include "math/byte_reader.h"

namespace {

constexpr std::uint32_t kHeaderBytes = 4;

// The cell of a coordinate, limited to 0 .. count - 1 and truncated toward zero (a NaN gives 0).
std::uint32_t CellOf(float coordinate, std::uint32_t count) {
    const float cell = coordinate / CStageByteMap::kCellSize;
    if (!(cell > 0.0f)) return 0;
    // With a count of 4, coordinate 1600 gives 3.2 and becomes cell 3, while 1499 gives 2.998 and
    // truncates to 2.
    if (cell >= static_cast<float>(count - 1)) return count - 1;
    return static_cast<std::uint32_t>(cell);
}

}  // namespace

std::uint8_t CStageByteMap::ValueAt(const float* point) const {
    if (bytes == nullptr || size < kHeaderBytes) return 0;
    const std::uint32_t width = zuno::LoadU16(bytes);
    const std::uint32_t height = zuno::LoadU16(bytes + 2);
    // The subtraction cannot wrap because size was checked against the header above.
    if (width == 0 || height == 0 || size - kHeaderBytes < width * height) return 0;
    const std::uint32_t cx = CellOf(point[0], width);
    const std::uint32_t cz = CellOf(point[2], height);
    return bytes[kHeaderBytes + cz * width + cx];
}
