// What the area, site and gate files share: the little-endian block codec of their snapshot records and the
// table-index lookups of the roster.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "math/byte_reader.h"
#include "app/ptr_array.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"

namespace area_detail {

// Entry i of a roster table; null outside it.
template <typename T>
T* Entry(const CPtrArray& table, std::int32_t i) {
    return i >= 0 && i < table.count ? static_cast<T*>(table.items[i]) : nullptr;
}

// Writes or reads the fields it is given in order, little-endian; one visitor serves both directions.

struct SBlockWriter {
    std::uint8_t* at;
    void operator()(const std::uint8_t& v) { *at++ = v; }
    void operator()(const std::int8_t& v) { *at++ = static_cast<std::uint8_t>(v); }
    void operator()(const std::uint16_t& v) { Put(v, 2); }
    void operator()(const std::int16_t& v) { Put(static_cast<std::uint16_t>(v), 2); }
    void operator()(const std::uint32_t& v) { Put(v, 4); }
    void operator()(const std::int32_t& v) { Put(static_cast<std::uint32_t>(v), 4); }
    void operator()(const float& v) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof(bits));
        Put(bits, 4);
    }
    template <typename T, std::size_t N>
    void operator()(const T (&values)[N]) {
        for (const T& v : values) (*this)(v);
    }
    void Put(std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) *at++ = static_cast<std::uint8_t>(v >> (8 * i));
    }
};

struct SBlockReader {
    zuno::CByteReader& in;
    void operator()(std::uint8_t& v) { v = in.ReadU8(); }
    void operator()(std::int8_t& v) { v = static_cast<std::int8_t>(in.ReadU8()); }
    void operator()(std::uint16_t& v) { v = in.ReadU16(); }
    void operator()(std::int16_t& v) { v = static_cast<std::int16_t>(in.ReadU16()); }
    void operator()(std::uint32_t& v) { v = in.ReadU32(); }
    void operator()(std::int32_t& v) { v = static_cast<std::int32_t>(in.ReadU32()); }
    void operator()(float& v) { v = in.ReadF32(); }
    template <typename T, std::size_t N>
    void operator()(T (&values)[N]) {
        for (T& v : values) (*this)(v);
    }
};

// A roster object's table index as a snapshot field; -1 (255 for bytes) for none or one outside the table.
template <typename T>
std::int32_t IndexIn(const CPtrArray& table, const T* object) {
    if (object == nullptr) return -1;
    // An object that keeps its own index is found there without a search.
    if constexpr (requires { object->ownIndex; }) {
        const auto own = static_cast<std::int64_t>(object->ownIndex);
        if (own >= 0 && own < table.count && table.items[own] == object) return static_cast<std::int32_t>(own);
    }
    for (std::int32_t i = 0; i < table.count; ++i) {
        if (table.items[i] == object) return i;
    }
    return -1;
}

inline std::int32_t OfficerIndex(const COfficer* officer) {
    return officer != nullptr && officer->ownIndex != COfficer::kNone16 ? static_cast<std::int32_t>(officer->ownIndex)
                                                                         : -1;
}

inline const CPtrArray* RosterTable(CPtrArray CBattleRoster::*table) {
    const CBattleRoster* roster = GetBattleRoster();
    return roster != nullptr ? &(roster->*table) : nullptr;
}

// The table entry of a snapshot index; null for a negative index, one past the table, or without a roster.
template <typename T>
T* FromIndex(CPtrArray CBattleRoster::*table, std::int32_t index) {
    const CPtrArray* items = RosterTable(table);
    return items != nullptr ? Entry<T>(*items, index) : nullptr;
}

}  // namespace area_detail
