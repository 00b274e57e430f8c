// The battle parameter table of a test: values 0..99, all 0 but those a test gives, in an image the test
// keeps.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "game/battle/battle_param_table.h"

// The table (made on pool 1 when none exists) reads `image`, which holds the given values; the test keeps
// the image alive while the table is in use and clears the table's data before destroying it.
inline void SetTestBattleParams(std::vector<std::uint8_t>& image,
                                const std::vector<std::pair<std::int32_t, float>>& values) {
    CBattleParamTable* table = CreateBattleParamTable(GetPool(1), GetPool(1));
    ASSERT_NE(table, nullptr);
    image.assign(16 + 4 * 100, 0);
    for (const auto& [i, value] : values) std::memcpy(&image[16 + 4 * i], &value, sizeof(value));
    table->data = image.data();
    table->size = static_cast<std::uint32_t>(image.size());
    table->loaded = 1;
}
