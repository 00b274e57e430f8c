// Least form: the link table keeps one gate state per cell link, all "no gate" after creation.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

class CStageLinkTable {
public:
    static constexpr std::uint32_t kCells = 32;
    static constexpr std::uint32_t kDirections = 4;
    static constexpr std::uint8_t kNoGate = 4;

    static CStageLinkTable* Create(zuno::IMemoryAllocator* allocator);
    void Release();
    void Reset();
    // 4 no gate, 2 closed, 3 open.
    std::int32_t GetLinkGateState(std::uint32_t cell, std::uint32_t direction) const;
    void SetLinkGateState(std::uint32_t cell, std::uint32_t direction, std::uint8_t state);

    zuno::IMemoryAllocator* allocator = nullptr;
    std::uint8_t states[kCells * kCells][kDirections] = {};
};
