/*
 * Checks a pack's offset table once, then hands out items as pointers into the caller's image.
 * Nothing is copied, so the image must outlive the pack and every item taken from it.
 */
#include "ui/resources/texture_pack.h"

#include "math/byte_reader.h"
#include "ui/resources/texture_pack_format.h"

int CTexturePack::Read(const void* image, std::uint32_t imageSize) {
    data = nullptr;
    size = 0;
    count = 0;
    zuno::CByteReader reader(image, imageSize);
    const std::uint32_t items = reader.ReadU32();
    if (reader.HasError()) return 0;
    // Dividing instead of multiplying keeps a huge count from overflowing. A 20-byte image has
    // room for (20 - 4) / 4 = 4 offsets at most.
    if (items > (imageSize - kTexturePackCountBytes) / kTexturePackOffsetBytes) return 0;
    const std::uint32_t tableEnd = kTexturePackCountBytes + items * kTexturePackOffsetBytes;
    std::uint32_t previous = tableEnd;
    for (std::uint32_t i = 0; i < items; ++i) {
        const std::uint32_t offset = reader.ReadU32();
        // Each item starts past the one before: a falling offset or an empty item means a damaged table.
        if (i > 0 && offset <= previous) return 0;
        // The first item may begin right at the table's end: with 2 items that is 4 + 2 * 4 = 12.
        if (offset < tableEnd || offset >= imageSize) return 0;
        previous = offset;
    }
    if (reader.HasError()) return 0;
    data = static_cast<const std::uint8_t*>(image);
    size = imageSize;
    count = items;
    return 1;
}

CTexturePack::SItem CTexturePack::GetItem(std::uint32_t index) const {
    if (index >= count) return {nullptr, 0};
    const std::uint32_t start =
        zuno::LoadU32(data + kTexturePackCountBytes + index * kTexturePackOffsetBytes);
    const std::uint32_t end =
        index + 1 == count
            ? size
            : zuno::LoadU32(data + kTexturePackCountBytes + (index + 1) * kTexturePackOffsetBytes);
    return {data + start, end - start};
}
