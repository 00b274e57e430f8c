// Least form: the point list keeps its entries as saved; nothing fills it from the object lists yet.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

struct StagePointList {
    static constexpr std::uint32_t kEntryWords = 4;

    static StagePointList* Create(zuno::IMemoryAllocator* allocator);
    // Frees the entries and the record.
    void Release();
    // Count (u32) then four u16 per entry, padded to 4 bytes; null when given null.
    std::uint8_t* Save(std::uint8_t* buffer) const;
    const std::uint8_t* Restore(const std::uint8_t* buffer, const std::uint8_t* end);

    zuno::IMemoryAllocator* allocator = nullptr;
    std::uint16_t* entries = nullptr;
    std::uint32_t count = 0;
};
