#include "tools/content/size_table_writer.h"

#include "draw2d/size_table_format.h"

namespace content {

namespace {

void PutU32(std::uint8_t* at, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) *at++ = static_cast<std::uint8_t>(value >> shift);
}

}  // namespace

std::vector<std::uint8_t> WriteSizeTable(const std::vector<SSizeTableEntry>& entries) {
    // Sized once: the head (count, then unused bytes) and two words per entry.
    std::vector<std::uint8_t> out(kSizeTableHeadBytes + 8 * entries.size(), 0);
    PutU32(out.data(), static_cast<std::uint32_t>(entries.size()));
    std::uint8_t* at = out.data() + kSizeTableHeadBytes;
    for (const SSizeTableEntry& entry : entries) {
        PutU32(at, entry.width);
        PutU32(at + 4, entry.height);
        at += 8;
    }
    return out;
}

}  // namespace content
