// Least form: the navigation grid reads its size and per-cell area masks from its section; gates, paths
// and its save are a fixed word.
#pragma once

#include <cstdint>

class CStageManager;
namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

class CNavigationGrid {
public:
    // The grid over main data section 0 (null section: an empty grid), or null without memory or when the
    // section is too short for its record and masks.
    static CNavigationGrid* Create(const std::uint8_t* section, std::uint32_t size, CStageManager* manager,
                                   zuno::IMemoryAllocator* allocator);
    void Release();
    void UpdateGates();
    void Clear();
    std::uint8_t* SaveState(std::uint8_t* buffer) const;
    const std::uint8_t* RestoreState(const std::uint8_t* buffer, const std::uint8_t* end);
    // The cell's area mask, 0 outside the grid.
    std::uint16_t GetAreaMask(std::uint32_t x, std::uint32_t z) const;

    zuno::IMemoryAllocator* allocator = nullptr;
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    const std::uint16_t* areaMasks = nullptr;
    std::uint32_t gateWord = 0;
};
