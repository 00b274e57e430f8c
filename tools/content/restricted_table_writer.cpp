/*
 * Marks every id in the table's range with 1, then clears the listed ones to 0, so repeated ids do
 * no harm and an empty list leaves the whole range barred.
 */
#include "tools/content/restricted_table_writer.h"

#include "game/sound/restricted_table_format.h"

namespace content {

std::vector<std::uint8_t> WriteRestrictedTable(std::span<const std::uint8_t> allowedIds) {
    std::vector<std::uint8_t> table(SRestrictedTableLayout::kBytes, 0);
    for (std::uint32_t id = 0; id < SRestrictedTableLayout::kIdCount; ++id)
        table[SRestrictedTableLayout::kFirstId + id] = 1;
    for (const std::uint8_t id : allowedIds) {
        if (id < SRestrictedTableLayout::kIdCount) table[SRestrictedTableLayout::kFirstId + id] = 0;
    }
    return table;
}

}  // namespace content
