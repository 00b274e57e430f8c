// Lookup by key in the keyed tables that presentations and event scenes load (a 32-bit count, then from
// byte 16 entries of 24 bytes whose first 16-bit field is the key, such as a model id).
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kKeyedTableHeadSize = 16;
inline constexpr std::uint32_t kKeyedTableEntrySize = 24;

// What a lookup found: the entry and its index, or a null entry and the number of entries searched.
struct STableEntryHit {
    const std::uint8_t* entry;
    std::uint32_t index;
};

// The first entry whose key matches. Only the entries that lie whole inside the table's size bytes are
// searched, whatever its count says; a table shorter than its head holds none.
STableEntryHit FindTableEntryByKey(const void* table, std::uint32_t size, std::uint16_t key);
