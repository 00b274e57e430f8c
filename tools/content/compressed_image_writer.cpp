#include "tools/content/compressed_image_writer.h"

#include <algorithm>
#include <cstddef>

#include <zlib.h>

namespace content {

namespace {

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> WriteCompressedImage(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> image(kCompressedLeadBytes, 0);
    std::vector<std::uint8_t> packed(compressBound(kCompressedChunkBytes));
    for (std::size_t at = 0; at < data.size(); at += kCompressedChunkBytes) {
        const std::size_t length = std::min<std::size_t>(kCompressedChunkBytes, data.size() - at);
        uLongf packedSize = static_cast<uLongf>(packed.size());
        // Level 9: the game reads each image many times and writes it once. Stored blocks bound the
        // worst case (about 32,800 bytes), far inside the reader's limit.
        if (compress2(packed.data(), &packedSize, data.data() + at, static_cast<uLong>(length), 9) != Z_OK) {
            return {};
        }
        PutU32(image, static_cast<std::uint32_t>(packedSize));
        image.insert(image.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packedSize));
    }
    PutU32(image, 0);
    return image;
}

}  // namespace content
