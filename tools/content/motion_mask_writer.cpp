/*
 * Sizes and zeroes the whole image once, after which SetMask patches single 16-bit masks in place,
 * low byte first, in any order.
 */
#include "tools/content/motion_mask_writer.h"

#include "tools/content/game_database_writer.h"

namespace content {

CMotionMaskWriter::CMotionMaskWriter(std::uint32_t count)
    : image(SDatabaseHeaderLayout::kBytes + std::size_t{count} * SMotionMaskLayout::kBytes) {
    for (std::uint32_t i = 0; i < 4; ++i)
        image[SDatabaseHeaderLayout::kCount + i] = static_cast<std::uint8_t>(count >> (8 * i));
}

void CMotionMaskWriter::SetMask(std::uint32_t motion, std::uint32_t set, std::uint16_t mask) {
    constexpr std::size_t kMask = SMotionMaskLayout::kMaskBytes;
    const std::size_t at =
        SDatabaseHeaderLayout::kBytes + std::size_t{motion} * SMotionMaskLayout::kBytes + kMask * set;
    // The first test keeps a high set from landing in the next motion's record; the second drops
    // motions past the count.
    if (kMask * set + kMask > SMotionMaskLayout::kBytes || at + kMask > image.size()) return;
    image[at] = static_cast<std::uint8_t>(mask);
    image[at + 1] = static_cast<std::uint8_t>(mask >> 8);
}

}  // namespace content
