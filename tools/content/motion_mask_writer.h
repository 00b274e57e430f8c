// The motion mask table (game/data/motion_mask_format.h).
#pragma once

#include <cstdint>
#include <vector>

#include "game/data/motion_mask_format.h"

namespace content {

class CMotionMaskWriter {
public:
    // count motions, every mask 0.
    explicit CMotionMaskWriter(std::uint32_t count);
    // A set past the record is ignored.
    void SetMask(std::uint32_t motion, std::uint32_t set, std::uint16_t mask);
    const std::vector<std::uint8_t>& Image() const { return image; }

private:
    std::vector<std::uint8_t> image;
};

}  // namespace content
