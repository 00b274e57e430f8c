/*
 * Walks the entries from the front with a bounds-checked reader; a hit points into the caller's
 * table, so it lasts no longer than that memory.
 */
#include "game/data/table_entry_lookup.h"

#include "math/byte_reader.h"

STableEntryHit FindTableEntryByKey(const void* table, std::uint32_t size, std::uint16_t key) {
    if (table == nullptr || size < kKeyedTableHeadSize) return {nullptr, 0};
    zuno::CByteReader reader(table, size);
    const std::uint32_t count = reader.ReadU32();
    // The count used 4 of the 16 head bytes, so 12 more reach the first entry.
    reader.Skip(kKeyedTableHeadSize - 4);
    const auto* bytes = static_cast<const std::uint8_t*>(table);
    std::uint32_t index = 0;
    // A count larger than the data stops at its last whole entry.
    for (; index < count && reader.GetRemaining() >= kKeyedTableEntrySize; ++index) {
        const std::uint8_t* entry = bytes + reader.GetOffset();
        if (reader.ReadU16() == key) return {entry, index};
        reader.Skip(kKeyedTableEntrySize - 2);
    }
    return {nullptr, index};
}
