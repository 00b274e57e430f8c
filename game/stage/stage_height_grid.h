// The stage's height grid: a header of two u16 sizes (w x h cells), (w + 1) x (h + 1) s16 heights row by
// row, a further block kept as it stands, and the lowest and highest height. It points into the stage's
// main data, which outlives it.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

class CStageHeightGrid {
public:
    static constexpr std::uint32_t kAllocationTag = 43;

    void Release();
    // Bit 0 of header byte 6; 0 when the header is shorter.
    bool HeaderFlag() const;

    zuno::IMemoryAllocator* allocator = nullptr;
    const std::uint8_t* header = nullptr;
    std::uint32_t headerSize = 0;
    const std::uint8_t* block = nullptr;
    const std::uint8_t* heights = nullptr;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int16_t minimumHeight = 0;
    std::int16_t maximumHeight = 0;
};

// A grid from a section {count 1: {count 3: header (u16 w, h), heights (s16 (w+1)(h+1)), further block}} of
// size bytes; null for any other shape, heights beyond their section, or without memory.
CStageHeightGrid* CreateStageHeightGrid(const std::uint8_t* section, std::uint32_t size,
                                        zuno::IMemoryAllocator* allocator);
