/*
 * Builds the water region and water colour files as byte buffers. Both writers size a zeroed
 * buffer from the layout constants and copy four-byte fields into it at fixed offsets.
 */
#include "tools/content/water_file_writer.h"

#include <cstring>

namespace content {

namespace {

template <class T>
void Put(std::vector<std::uint8_t>& out, std::size_t at, T value) {
    // A value of another width, such as a size_t, fails to compile instead of overrunning the next
    // field.
    static_assert(sizeof(T) == 4);
    // The game's files are little-endian, like the hosts the writers run on.
    std::memcpy(out.data() + at, &value, sizeof(T));
}

void PutColour(std::vector<std::uint8_t>& out, std::size_t at, const SWaterColour& colour) {
    for (std::size_t i = 0; i < colour.size(); ++i) Put(out, at + 4 * i, colour[i]);
}

}  // namespace

std::vector<std::uint8_t> WriteWaterRegionFile(const std::vector<S_WATER_REGION>& entries) {
    return WriteWaterRegionFile(entries, static_cast<std::int32_t>(entries.size()));
}

std::vector<std::uint8_t> WriteWaterRegionFile(const std::vector<S_WATER_REGION>& entries,
                                               std::int32_t count) {
    using L = SWaterRegionFileLayout;
    std::vector<std::uint8_t> out(L::kHeaderBytes + entries.size() * L::kEntryBytes, 0);
    // The count is written as given, while the buffer size and the loop follow the entries, so the
    // two may differ.
    Put(out, L::kCount, count);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t at = L::kHeaderBytes + i * L::kEntryBytes;
        const S_WATER_REGION& e = entries[i];
        Put(out, at + L::kMinX, e.minX);
        Put(out, at + L::kMinZ, e.minZ);
        Put(out, at + L::kMaxX, e.maxX);
        Put(out, at + L::kMaxZ, e.maxZ);
        Put(out, at + L::kMode, e.mode);
        Put(out, at + L::kOffsetX, e.offsetX);
        Put(out, at + L::kOffsetY, e.offsetY);
        Put(out, at + L::kOffsetZ, e.offsetZ);
    }
    return out;
}

std::vector<std::uint8_t> WriteWaterColourFile(const SWaterColour& colourA, const SWaterColour& colourB) {
    using L = SWaterColourFileLayout;
    std::vector<std::uint8_t> out(L::kHeaderBytes + L::kRecordBytes, 0);
    Put(out, 0, std::uint32_t{1});
    // Holds the byte offset of the record, which starts right behind the header; both colours are
    // placed relative to that same offset.
    Put(out, L::kRecordOffset, L::kHeaderBytes);
    PutColour(out, L::kHeaderBytes + L::kColourB, colourB);
    PutColour(out, L::kHeaderBytes + L::kColourA, colourA);
    return out;
}

}  // namespace content
