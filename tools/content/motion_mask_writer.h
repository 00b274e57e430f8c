// The motion mask table (archive file 20): a 16-byte head whose first word is the motion count, then one
// 176-byte record per motion; the 16-bit mask of motion i for motion set s lies at 16 + 176 i + 2 s.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

inline constexpr std::uint32_t kMotionMaskFileId = 20;
inline constexpr std::uint32_t kMotionMaskRecordBytes = 176;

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
