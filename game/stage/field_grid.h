// Least form: the field grid is its cell pointer and size with two link tables; no reader fills them.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

struct FieldGridLinkTable {
    const std::uint8_t* records = nullptr;
    std::uint16_t count = 0;
};

struct FieldGrid {
    static constexpr std::uint32_t kLinkRecordBytes = 8;

    const std::uint8_t* cells = nullptr;
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    FieldGridLinkTable links[2];
    // Arrays the link reader allocates.
    void* arrays = nullptr;
};

// The stage's field grid record.
FieldGrid* GetFieldGrid();
// Frees the arrays and clears the record.
void FreeFieldGrid(zuno::IMemoryAllocator* allocator);
// A record of table 0 or 1; the table's first when the index is not below its count; null for 65535 or a
// table above 1.
const std::uint8_t* GetFieldGridLinkRecord(std::uint32_t index, std::uint32_t table);
