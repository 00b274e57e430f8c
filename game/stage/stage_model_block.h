// The stage model block: the type, node class and material class tables of the stage's base file that the
// map objects are built by. The stage object holds it from the object-section step until the stage goes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

// One table of the block: count entries of a fixed size.
struct StageModelTable {
    const std::uint8_t* entries = nullptr;
    std::uint32_t count = 0;
};

// Entry `index` of a table of `bytes`-sized entries; null past its count.
inline const std::uint8_t* GetStageModelEntry(const StageModelTable& table, std::uint32_t index, std::uint32_t bytes) {
    return table.entries != nullptr && index < table.count ? table.entries + std::size_t{index} * bytes : nullptr;
}

class CStageModelBlock {
public:
    // The block from a copy of its bytes (taken over: freed by Release) on the allocator (tag 43); null when
    // a table's count reaches past its data or memory runs out, the bytes then freed too. An absent table is
    // empty.
    static CStageModelBlock* Create(std::uint8_t* data, std::uint32_t size,
                                    zuno::IMemoryAllocator* allocator);
    void Release();

    zuno::IMemoryAllocator* allocator = nullptr;
    std::uint8_t* data = nullptr;
    StageModelTable types;
    StageModelTable nodeClasses;
    StageModelTable materialClasses;
    StageModelTable gateDefinitions;
    StageModelTable effectSets;
    StageModelTable soundSets;
};
