/*
 * Serialises rectangles into a layout file: a zeroed header with the tag and count patched in,
 * then the entries appended in input order. The one flag sets both the tag and the entry size, so
 * the two agree.
 */
#include "tools/content/texture_set_layout_writer.h"

#include "draw2d/texture_set_format.h"

namespace content {

namespace {

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::vector<std::uint8_t> BuildTextureSetLayout(const std::vector<STextureSetLayoutEntry>& entries,
                                                bool wide) {
    std::vector<std::uint8_t> out(kLayoutEntriesOffset, 0);
    out[0] = wide ? kLayoutWideTag : 0;
    const auto count = static_cast<std::uint32_t>(entries.size());
    for (int i = 0; i < 4; ++i) out[kLayoutCountOffset + i] = static_cast<std::uint8_t>(count >> (8 * i));
    for (const STextureSetLayoutEntry& entry : entries) {
        // The casts keep the two's complement bits, so -1 is written as FF FF FF FF.
        PutU32(out, static_cast<std::uint32_t>(entry.x));
        PutU32(out, static_cast<std::uint32_t>(entry.y));
        PutU32(out, static_cast<std::uint32_t>(entry.width));
        PutU32(out, static_cast<std::uint32_t>(entry.height));
        if (wide) PutU32(out, static_cast<std::uint32_t>(entry.extra));
    }
    return out;
}

}  // namespace content
