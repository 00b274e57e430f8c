// Size tables (draw2d/size_table_format.h): an entry count, 12 unused bytes, then {width, height} pairs.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

struct SSizeTableEntry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

std::vector<std::uint8_t> WriteSizeTable(const std::vector<SSizeTableEntry>& entries);

}  // namespace content
