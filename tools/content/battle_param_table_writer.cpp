/*
 * Packs (index, float) pairs into a dense little-endian table behind a zeroed header, so their
 * order is free and a repeated index keeps its last value.
 */
#include "tools/content/battle_param_table_writer.h"

#include <algorithm>
#include <bit>

namespace content {

std::vector<std::uint8_t> WriteBattleParamTable(const std::vector<std::pair<std::uint32_t, float>>& values) {
    using Layout = SBattleParamTableLayout;
    std::uint32_t count = 0;
    // Indices 0 and 5 give a count of 6; no pairs give the header alone.
    for (const auto& [index, value] : values) count = std::max(count, index + 1);
    std::vector<std::uint8_t> image(Layout::kHeaderBytes + Layout::kValueBytes * count);
    for (const auto& [index, value] : values) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        for (std::uint32_t b = 0; b < Layout::kValueBytes; ++b)
            image[Layout::kHeaderBytes + Layout::kValueBytes * index + b] =
                static_cast<std::uint8_t>(bits >> (8 * b));
    }
    return image;
}

}  // namespace content
