/*
 * Joins byte blobs into one file that is indexed by offset.
 */
#include "tools/content/texture_pack_writer.h"

#include "ui/resources/texture_pack_format.h"

namespace content {

namespace {

void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> WriteTexturePack(const std::vector<std::vector<std::uint8_t>>& items) {
    std::vector<std::uint8_t> bytes(kTexturePackCountBytes + items.size() * kTexturePackOffsetBytes);
    PutU32(bytes, 0, static_cast<std::uint32_t>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The offset counts from the file's start and is taken before the item is appended. An
        // empty item therefore gets the same offset as the one after it, and only the count tells
        // how many there are.
        PutU32(bytes, kTexturePackCountBytes + i * kTexturePackOffsetBytes,
               static_cast<std::uint32_t>(bytes.size()));
        bytes.insert(bytes.end(), items[i].begin(), items[i].end());
    }
    return bytes;
}

}  // namespace content
