/*
 * Expands each key's variant mask into one byte per variant, behind a zero-filled header that
 * starts with the little-endian count of those bytes.
 */
#include "tools/content/icon_availability_writer.h"

#include "ui/resources/icon_availability_format.h"

namespace content {

std::vector<std::uint8_t> WriteIconAvailability(const std::vector<std::uint8_t>& variantMasks) {
    const auto byteCount = static_cast<std::uint32_t>(variantMasks.size() * kIconVariantsPerKey);
    std::vector<std::uint8_t> bytes(kIconAvailabilityHeaderBytes);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(byteCount >> (8 * i));
    for (const std::uint8_t mask : variantMasks) {
        // Lowest bit first: mask 5 gives 1, 0, 1, then zeros.
        for (std::uint32_t variant = 0; variant < kIconVariantsPerKey; ++variant)
            bytes.push_back(static_cast<std::uint8_t>((mask >> variant) & 1u));
    }
    return bytes;
}

}  // namespace content
