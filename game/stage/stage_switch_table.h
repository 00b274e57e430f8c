// The stage's switches: elements that events toggle or turn a quarter at a time, filled from the stage's
// switch sources, kept across a restart and saved with the battle. Held by the stage manager; main thread.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

class CStageSwitchTable {
public:
    static constexpr std::uint32_t kToggle = 0;
    static constexpr std::uint32_t kRotateForward = 1;
    static constexpr std::uint32_t kRotateBack = 2;

    struct SEntry {
        std::uint16_t key = 0;
        std::uint8_t index = 0;
        std::uint32_t param = 0;
        std::uint32_t kind = 0;
        std::uint32_t state = 0;
        std::uint16_t valueA = 0;
        std::uint16_t valueB = 0;
        std::int16_t angle = 0;
    };

    // An empty table on the allocator, reading its entries from the source list (u32 count, 12-byte records)
    // when rebuilt; null when the allocation fails.
    static CStageSwitchTable* Create(zuno::IMemoryAllocator* allocator, const std::uint8_t* sources,
                                     std::uint32_t sourceSize);
    void Release();

    // Fills the entries from the sources, allocating them on first use; later calls refill them while the
    // source count still equals the table's and is not 0. Nothing when the sources run past their data.
    void Rebuild();
    // The first entry with the key: a toggle flips its state, a rotation turns its angle a quarter; the new
    // state or angle. The entry count when no entry has the key.
    std::uint32_t Operate(std::uint16_t key);

    std::uint8_t* Save(std::uint8_t* out) const;
    // Null, with nothing changed, when the saved count is not the table's or the record runs past end.
    const std::uint8_t* Load(const std::uint8_t* in, const std::uint8_t* end);
    // The most bytes Save writes.
    std::uint32_t GetSaveBound() const;

    zuno::IMemoryAllocator* allocator = nullptr;
    const std::uint8_t* sources = nullptr;
    std::uint32_t sourceSize = 0;
    std::uint32_t count = 0;
    SEntry* entries = nullptr;
};
